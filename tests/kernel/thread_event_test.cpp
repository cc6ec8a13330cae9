#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "kernel/event.h"
#include "kernel/safe.h"
#include "kernel/service_clock.h"
#include "kernel/thread.h"

namespace {

using namespace std::chrono_literals;

TEST(Event, ManualResetStaysSetAutoResetIsConsumed)
{
    QxRef<IQxEvent> manual;
    QxRef<IQxEvent> autoReset;
    ASSERT_TRUE(QxKernel::QxCreateEvent(true, false, manual.Out()));
    ASSERT_TRUE(QxKernel::QxCreateEvent(false, true, autoReset.Out()));
    EXPECT_FALSE(manual->Wait(0));
    manual->Set();
    EXPECT_TRUE(manual->Wait(0));
    EXPECT_TRUE(manual->Wait(0));
    manual->Reset();
    EXPECT_FALSE(manual->Wait(10));

    EXPECT_TRUE(autoReset->Wait(0));
    EXPECT_FALSE(autoReset->Wait(0));
}

TEST(Event, WaitWakesWhenAnotherThreadSets)
{
    QxRef<IQxEvent> ev;
    ASSERT_TRUE(QxKernel::QxCreateEvent(true, false, ev.Out()));
    std::thread setter([&] {
        std::this_thread::sleep_for(20ms);
        ev->Set();
    });
    EXPECT_TRUE(ev->Wait(-1));
    setter.join();
}

TEST(Signal, StatesAreRaisedCancelledOrPending)
{
    QxRef<IQxSignal> sig;
    ASSERT_TRUE(QxKernel::QxCreateSignal(sig.Out()));
    EXPECT_EQ(sig->GetState(0), IQxSignal::kePending);
    EXPECT_EQ(sig->GetState(5), 3);
    sig->Raise();
    EXPECT_EQ(sig->GetState(0), 1);
    sig->Reset();
    sig->Cancel();
    EXPECT_EQ(sig->GetState(0), 2);

    QxRef<IQxSignal> late;
    ASSERT_TRUE(QxKernel::QxCreateSignal(late.Out()));
    std::thread raiser([&] {
        std::this_thread::sleep_for(20ms);
        late->Raise();
    });
    EXPECT_EQ(late->GetState(-1), 1);
    raiser.join();
}

TEST(Thread, StopsWithinTheWaitAndPassesItsParameter)
{
    QxRef<IQxThread> th;
    ASSERT_TRUE(QxKernel::QxCreateThread(th.Out(), 0xFFFFFFFF));
    std::atomic<int> nPasses{0};
    int nParam = 42;
    std::atomic<int> nSeen{0};
    th->SetThreadProc(
        [&](void* p, IQxEvent* pStop) -> unsigned {
            nSeen = *static_cast<int*>(p);
            while (!pStop->Wait(1)) {
                ++nPasses;
            }
            return 0;
        },
        "std::bind(&CQxTest::_OnLoop, this)", &nParam);
    EXPECT_TRUE(th->Start(0));
    EXPECT_FALSE(th->Start(0));  // already running
    while (nPasses.load() < 3) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(th->IsRunning());
    th->Stop();
    EXPECT_TRUE(th->Wait(2000));
    EXPECT_FALSE(th->IsRunning());
    EXPECT_EQ(nSeen.load(), 42);
}

TEST(Thread, WaitTimesOutWhileTheProcedureRunsAndReleaseJoins)
{
    QxRef<IQxThread> th;
    ASSERT_TRUE(QxKernel::QxCreateThread(th.Out(), 0xFFFFFFFF));
    std::atomic<bool> bEnded{false};
    th->SetThreadProc(
        [&](void*, IQxEvent* pStop) -> unsigned {
            pStop->Wait(-1);
            std::this_thread::sleep_for(50ms);
            bEnded = true;
            return 0;
        },
        "slow", nullptr);
    ASSERT_TRUE(th->Start(0));
    EXPECT_FALSE(th->Wait(10));
    th.Reset();  // sets the stop event and joins
    EXPECT_TRUE(bEnded.load());
}

// A procedure that drops the last reference to its own thread object: the object cannot join
// the thread it runs on, so it sets the stop event and lets the thread end by itself, with what
// the thread still uses kept alive.
TEST(Thread, ReleasedFromItsOwnProcedureTheThreadEndsByItself)
{
    struct SShared {
        std::mutex oLock;
        std::condition_variable cv;
        bool bGo = false;
        bool bDone = false;
        bool bStopSeen = false;
        IQxThread* pIThread = nullptr;  // the last reference, the procedure's once it runs
    };
    auto pShared = std::make_shared<SShared>();
    ASSERT_TRUE(QxKernel::QxCreateThread(&pShared->pIThread, 0xFFFFFFFF));
    pShared->pIThread->SetThreadProc(
        [pShared](void*, IQxEvent* pStop) -> unsigned {
            IQxThread* pIOwn = nullptr;
            {
                std::unique_lock<std::mutex> lock(pShared->oLock);
                pShared->cv.wait(lock, [&] { return pShared->bGo; });
                pIOwn = pShared->pIThread;
                pShared->pIThread = nullptr;
            }
            SafeRelease(&pIOwn);
            const bool bStopSeen = pStop->Wait(0);
            std::lock_guard<std::mutex> guard(pShared->oLock);
            pShared->bStopSeen = bStopSeen;
            pShared->bDone = true;
            pShared->cv.notify_all();
            return 0;
        },
        "self", nullptr);
    ASSERT_TRUE(pShared->pIThread->Start(0));
    std::unique_lock<std::mutex> lock(pShared->oLock);
    pShared->bGo = true;  // from here the reference is the procedure's
    pShared->cv.notify_all();
    ASSERT_TRUE(pShared->cv.wait_for(lock, 10s, [&] { return pShared->bDone; }));
    EXPECT_TRUE(pShared->bStopSeen);
}

TEST(Thread, StartWithoutProcedureFails)
{
    QxRef<IQxThread> th;
    ASSERT_TRUE(QxKernel::QxCreateThread(th.Out(), 0xFFFFFFFF));
    EXPECT_FALSE(th->Start(0));
    EXPECT_TRUE(th->Wait(0));
}

// A waker hears every set, raise or cancel from then on (at once when already set), and none
// after its removal.
TEST(Event, WakersHearSetsUntilRemoved)
{
    QxRef<IQxEvent> ev;
    ASSERT_TRUE(QxKernel::QxCreateEvent(true, false, ev.Out()));
    std::atomic<int> nWakes{0};
    const uint64_t nId = ev->AddWaker([&] { ++nWakes; });
    EXPECT_EQ(nWakes.load(), 0);
    std::thread([&] { ev->Set(); }).join();
    EXPECT_EQ(nWakes.load(), 1);
    const uint64_t nLate = ev->AddWaker([&] { nWakes += 10; });  // already set
    EXPECT_EQ(nWakes.load(), 11);
    ev->RemoveWaker(nId);
    ev->RemoveWaker(nLate);
    ev->Reset();
    ev->Set();
    EXPECT_EQ(nWakes.load(), 11);

    QxRef<IQxSignal> sig;
    ASSERT_TRUE(QxKernel::QxCreateSignal(sig.Out()));
    std::atomic<int> nSignalWakes{0};
    const uint64_t nSignalId = sig->AddWaker([&] { ++nSignalWakes; });
    sig->Cancel();
    EXPECT_EQ(nSignalWakes.load(), 1);
    sig->RemoveWaker(nSignalId);
    sig->Raise();
    EXPECT_EQ(nSignalWakes.load(), 1);
}

// The service thread's sleep: a later due time leaves it asleep, a sooner one or a wake-up
// ends it, and one that came between the ticket and the sleep is not lost.
TEST(ServiceClock, SoonerDueTimesAndWakeUpsEndTheSleep)
{
    using Clock = std::chrono::steady_clock;
    for (int nWay = 0; nWay < 2; ++nWay) {
        SCOPED_TRACE(nWay == 0 ? "due sooner" : "woken");
        const uint64_t nTicket = QxServiceClock::Ticket();
        auto fut = std::async(std::launch::async, [&] { return QxServiceClock::SleepUntil(Clock::now() + 60s, nTicket); });
        while (!QxServiceClock::Sleeping()) {
            std::this_thread::yield();
        }
        QxServiceClock::DueAt(Clock::now() + 120s);  // later than planned: no reason to wake
        EXPECT_EQ(fut.wait_for(100ms), std::future_status::timeout);
        if (nWay == 0) {
            QxServiceClock::DueAt(Clock::now() + 1s);
        } else {
            QxServiceClock::Wake();
        }
        ASSERT_EQ(fut.wait_for(10s), std::future_status::ready);
        EXPECT_TRUE(fut.get()) << "woken before its time";
    }
    const uint64_t nTicket = QxServiceClock::Ticket();
    QxServiceClock::Wake();  // before the sleep begins
    EXPECT_TRUE(QxServiceClock::SleepUntil(Clock::now() + 60s, nTicket));
    EXPECT_FALSE(QxServiceClock::SleepUntil(Clock::now() + 10ms, QxServiceClock::Ticket())) << "slept its time";
}

}  // namespace
