// Two pieces of work at once: the other piece runs on the runner's own thread while the caller
// runs its piece, a second caller meanwhile runs both itself, and the runner ends its thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "kernel/pair_runner.h"

namespace pair_runner_test {

// Each side waits until the other has started: only pieces that overlap both get through.
class CMeeting {
public:
    bool Arrive(int nMs)
    {
        std::unique_lock<std::mutex> lock(m_oLock);
        ++m_nArrived;
        m_cv.notify_all();
        return m_cv.wait_for(lock, std::chrono::milliseconds(nMs), [this] { return m_nArrived >= 2; });
    }

private:
    std::mutex m_oLock;
    std::condition_variable m_cv;
    int m_nArrived = 0;
};

TEST(PairRunner, TheOtherPieceRunsOnItsOwnThreadAtTheSameTime)
{
    CQxPairRunner runner;
    for (int nRound = 0; nRound < 3; ++nRound) {
        CMeeting meeting;
        std::thread::id idHere;
        std::thread::id idOther;
        bool bHereMet = false;
        bool bOtherMet = false;
        runner.RunBoth(
            [&] {
                idHere = std::this_thread::get_id();
                bHereMet = meeting.Arrive(5000);
            },
            [&] {
                idOther = std::this_thread::get_id();
                bOtherMet = meeting.Arrive(5000);
            });
        // Both pieces are done when RunBoth returns.
        EXPECT_TRUE(bHereMet);
        EXPECT_TRUE(bOtherMet);
        EXPECT_EQ(idHere, std::this_thread::get_id());
        EXPECT_NE(idOther, std::this_thread::get_id());
    }
}

TEST(PairRunner, ASecondCallerRunsBothItselfWhileTheThreadIsTaken)
{
    CQxPairRunner runner;
    std::mutex oLock;
    std::condition_variable cv;
    bool bHeld = false;
    bool bRelease = false;
    std::thread first([&] {
        runner.RunBoth([] {},
                       [&] {
                           std::unique_lock<std::mutex> lock(oLock);
                           bHeld = true;
                           cv.notify_all();
                           cv.wait(lock, [&] { return bRelease; });
                       });
    });
    {
        std::unique_lock<std::mutex> lock(oLock);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(5), [&] { return bHeld; }));
    }
    std::thread::id idOther;
    int nOrder = 0;
    int nHereAt = 0;
    int nOtherAt = 0;
    runner.RunBoth([&] { nHereAt = ++nOrder; },
                   [&] {
                       idOther = std::this_thread::get_id();
                       nOtherAt = ++nOrder;
                   });
    EXPECT_EQ(idOther, std::this_thread::get_id());
    EXPECT_EQ(nHereAt, 1);
    EXPECT_EQ(nOtherAt, 2);
    {
        std::lock_guard<std::mutex> guard(oLock);
        bRelease = true;
    }
    cv.notify_all();
    first.join();
}

TEST(PairRunner, EndsWithItsThreadUnusedOrUsed)
{
    { CQxPairRunner unused; }
    std::atomic<int> nRuns{0};
    {
        CQxPairRunner used;
        used.RunBoth([&] { ++nRuns; }, [&] { ++nRuns; });
    }
    EXPECT_EQ(nRuns.load(), 2);
}

// A piece that throws: RunBoth waits for the other piece before the exception leaves it (the
// pieces live in the caller's frame), and the runner goes on working.
TEST(PairRunner, AnExceptionComesOutOnlyAfterBothPiecesEnded)
{
    CQxPairRunner runner;
    std::atomic<bool> bOtherDone{false};
    EXPECT_THROW(runner.RunBoth([] { throw std::runtime_error("here"); },
                                [&] {
                                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                    bOtherDone = true;
                                }),
                 std::runtime_error);
    EXPECT_TRUE(bOtherDone);

    bool bHere = false;
    try {
        runner.RunBoth([&] { bHere = true; }, [] { throw std::length_error("other"); });
        ADD_FAILURE() << "the other piece's exception was lost";
    } catch (const std::length_error&) {
    }
    EXPECT_TRUE(bHere);

    std::thread::id idOther;
    runner.RunBoth([] {}, [&] { idOther = std::this_thread::get_id(); });
    EXPECT_NE(idOther, std::this_thread::get_id()) << "the runner's thread ended with the exception";
}

}  // namespace pair_runner_test
