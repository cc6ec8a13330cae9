// The aggregate and grain tools ended by the host from inside their own result callback: the
// callback runs on the tool's processing thread, which the end would have to join. The end is
// refused there with a log line, the tool goes on, and an end from the host's thread ends it.
// An end from another thread while an export called from the callback still holds the tool
// ends it once that export and the callback returned.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

#include <qxld/qxld_aggregate.h>
#include <qxld/qxld_grain.h>

#include "capi/tool_rows.h"

namespace bulk_end_in_callback_test {

using namespace qxtoolrows;
using namespace std::chrono_literals;

struct SEnder {
    void* hDevice = nullptr;
    void (*fnEnd)(QxLdDeviceHandle) = nullptr;
    std::atomic<int> nCalls{0};
    std::atomic<bool> bEndReturned{false};
    // Ends the tool once, from the first result its processing thread delivers.
    void OnResult()
    {
        if (nCalls.fetch_add(1) == 0) {
            fnEnd(hDevice);
            bEndReturned.store(true);
        }
    }
};

void OnAggregate(int32_t nState, const SQxLd3DPosition*, uint32_t, void* pUser)
{
    if (nState == QXLD_WORK_STATE_WORK) {  // the start's announcement comes from the host's thread
        static_cast<SEnder*>(pUser)->OnResult();
    }
}
void OnGrains(const SQxLdResultList*, const SQxLdResultList*, int32_t, const SQxLdResultList*, void* pUser)
{
    static_cast<SEnder*>(pUser)->OnResult();
}

struct STool {
    const char* szName;
    int (*fnBegin)(QxLdDeviceHandle);
    void (*fnEnd)(QxLdDeviceHandle);
    int (*fnStart)(void* hDevice, SEnder* pEnder);
    int (*fnStop)(QxLdDeviceHandle);
    const char* szRefusal;
};

const STool kTools[] = {
    {"Aggregate", QxLd_BeginDetectAggregate, QxLd_EndDetectAggregates,
     [](void* h, SEnder* p) {
         // Switch one: every frame is delivered.
         const int n = QxLd_SwitchAggragateDetect(h, 1);
         return n != 0 ? n : QxLd_StartAutoDetectAggregates(h, 0, OnAggregate, p);
     },
     QxLd_StopAutoDetectAggregates, "QxLd_EndDetectAggregates: refused on the tool's own result thread"},
    {"Grain", QxLd_BeginDetectGrains, QxLd_EndDetectGrains,
     [](void* h, SEnder* p) { return QxLd_StartAutoDetectGrains(h, 0, OnGrains, p); }, QxLd_StopAutoDetectGrains,
     "QxLd_EndDetectGrains: refused on the tool's own result thread"},
};

class BulkEndInCallback : public BulkHeadExportTest, public ::testing::WithParamInterface<STool> {
protected:
    static std::string LogText()
    {
        std::ifstream in("QuilmLog/QxLdSDK.log");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

INSTANTIATE_TEST_SUITE_P(Tools, BulkEndInCallback, ::testing::ValuesIn(kTools),
                         [](const ::testing::TestParamInfo<STool>& i) { return std::string(i.param.szName); });

TEST_P(BulkEndInCallback, AnEndFromTheToolsOwnCallbackIsRefusedAndTheToolGoesOn)
{
    const STool& t = GetParam();
    ASSERT_EQ(t.fnBegin(m_hKestrin), 0);
    SEnder ender;
    ender.hDevice = m_hKestrin;
    ender.fnEnd = t.fnEnd;
    ASSERT_EQ(t.fnStart(m_hKestrin, &ender), 0);
    ASSERT_TRUE(qxtest::WaitUntil([&] { return ender.bEndReturned.load(); }, 10s));
    // The tool still delivers, and answers the host.
    const int nAtEnd = ender.nCalls.load();
    EXPECT_TRUE(qxtest::WaitUntil([&] { return ender.nCalls.load() > nAtEnd + 3; }, 10s));
    EXPECT_EQ(t.fnStop(m_hKestrin), 0);
    EXPECT_NE(LogText().find(t.szRefusal), std::string::npos);
    // From the host's own thread the end goes through.
    t.fnEnd(m_hKestrin);
    EXPECT_EQ(t.fnStop(m_hKestrin), kNoTool);
}

// The host ends the aggregate tool from another thread while an export called from the tool's
// callback still holds the tool: the stop called there announces End Work to the same callback,
// which waits until the test lets it go. The end takes the tool out of the table at once, returns
// only after the callback did, and the tool is gone when it returns.
struct SStopInCallback {
    void* hDevice = nullptr;
    std::mutex oLock;
    std::condition_variable cv;
    bool bHolding = false;
    bool bLet = false;
    std::atomic<bool> bStopping{false};
    std::atomic<bool> bStopReturned{false};
    std::atomic<int> nStop{1};
    std::atomic<int> nLateResults{0};

    void Hold()
    {
        std::unique_lock<std::mutex> lock(oLock);
        bHolding = true;
        cv.notify_all();
        cv.wait(lock, [&] { return bLet; });
    }
    bool WaitHolding()
    {
        std::unique_lock<std::mutex> lock(oLock);
        return cv.wait_for(lock, 10s, [&] { return bHolding; });
    }
    void Let()
    {
        std::lock_guard<std::mutex> guard(oLock);
        bLet = true;
        cv.notify_all();
    }
};

void OnAggregateStopping(int32_t nState, const SQxLd3DPosition*, uint32_t, void* pUser)
{
    auto* p = static_cast<SStopInCallback*>(pUser);
    if (p->bStopReturned.load()) {
        ++p->nLateResults;
    } else if (nState == QXLD_WORK_STATE_WORK && !p->bStopping.exchange(true)) {
        p->nStop.store(QxLd_StopAutoDetectAggregates(p->hDevice));
        p->bStopReturned.store(true);
    } else if (nState == QXLD_WORK_STATE_END && p->bStopping.load()) {
        p->Hold();  // inside the stop, which holds the tool
    }
}

class BulkEndBesideCallbackExport : public BulkHeadExportTest {};

TEST_F(BulkEndBesideCallbackExport, TheToolEndsAfterTheExportInItsCallbackReturned)
{
    ASSERT_EQ(QxLd_BeginDetectAggregate(m_hKestrin), 0);
    const auto fnLive = AggregateHook<int (*)()>("fakeAggregateLive");
    ASSERT_EQ(fnLive(), 1);
    SStopInCallback s;
    s.hDevice = m_hKestrin;
    ASSERT_EQ(QxLd_SwitchAggragateDetect(m_hKestrin, 1), 0);
    ASSERT_EQ(QxLd_StartAutoDetectAggregates(m_hKestrin, 0, OnAggregateStopping, &s), 0);
    ASSERT_TRUE(s.WaitHolding());
    std::atomic<bool> bEndReturned{false};
    std::thread oEnder([&] {
        QxLd_EndDetectAggregates(m_hKestrin);
        bEndReturned.store(true);
    });
    // A tool export finds no tool once the end took it out (a stop, or a switch of what a run
    // does, is a control of the tool and would wait for the end, which waits for the callback).
    EXPECT_TRUE(qxtest::WaitUntil([&] { return QxLd_ConfigAggregatesFilterHeight(m_hKestrin, 1.0) == kNoTool; }, 10s));
    EXPECT_FALSE(bEndReturned.load()) << "the end returned while its callback ran";
    EXPECT_FALSE(s.bStopReturned.load());
    s.Let();
    oEnder.join();
    EXPECT_TRUE(s.bStopReturned.load()) << "the end returned before its callback";
    EXPECT_EQ(s.nStop.load(), 0);
    EXPECT_TRUE(qxtest::WaitUntil([&] { return fnLive() == 0; }, 10s)) << "the tool never ended";
    EXPECT_EQ(s.nLateResults.load(), 0);
}

}  // namespace bulk_end_in_callback_test
