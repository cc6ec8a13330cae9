// The colour-mark tool on a fake Corvane device: single detections, automatic detection on
// its processing thread, and the frames it skips or keeps.
#include <gtest/gtest.h>

#include <thread>

#include "capture/data_capture_engine.h"
#include "color_mark_fixture.h"
#include "detect/detect_color_mark.h"
#include "detect/eye_device_sink.h"
#include "qxld/qxld_errors.h"
#include "tools/colormark/corvane_detect_color_mark.h"

namespace qxcolormark {
namespace {

using namespace std::chrono_literals;

// Per result: the left image's frame index and the marks.
class MarkSink final : public IQxEyeDeviceSink {
public:
    struct Frame {
        // ~0 when the result carried no left image, so it can't be taken for a queued pair's
        // index.
        uint64_t nIndex;
        std::vector<SQxLdColorMarkResult> vetMarks;
    };
    // Adds one entry for each delivery, even when the result is of another type, so that Wait()
    // counts deliveries and not just usable results. The result is read before the lock is taken;
    // only the append is guarded.
    void OnDetectResult(IQxDetectResult* pIResult) override
    {
        auto* pIMarks = dynamic_cast<IQxDetectColorMarkResult*>(pIResult);
        Frame s{~0ull, {}};
        QxRef<IQxSurface> left;
        if (pIMarks != nullptr && pIMarks->GetLRSurface(left.Out(), nullptr) && left) {
            s.nIndex = left->GetFrameIndex();
        }
        if (pIMarks != nullptr) {
            s.vetMarks = Marks(pIMarks);
        }
        {
            std::lock_guard<std::mutex> guard(m_oLock);
            m_vetFrames.push_back(s);
        }
        m_oCond.notify_all();
    }
    void OnLaserResult(IQxDetectLaserResult*, bool) override {}
    // Looks at the newest entry only. It suits the last pair queued: an index that later results
    // have already passed runs into the timeout.
    bool WaitIndex(uint64_t nIndex, std::chrono::milliseconds t = 10s)
    {
        std::unique_lock<std::mutex> lock(m_oLock);
        return m_oCond.wait_for(lock, t, [&] { return !m_vetFrames.empty() && m_vetFrames.back().nIndex == nIndex; });
    }
    // Returns a copy, so a test can walk the frames while the processing thread still appends.
    std::vector<Frame> Frames()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_vetFrames;
    }
    // Counts entries since the sink was made, not since the last start: after three results, a
    // test waits for the next one with Wait(4).
    bool Wait(size_t n, std::chrono::milliseconds t = 10s)
    {
        std::unique_lock<std::mutex> lock(m_oLock);
        return m_oCond.wait_for(lock, t, [&] { return m_vetFrames.size() >= n; });
    }

private:
    std::mutex m_oLock;
    std::condition_variable m_oCond;
    std::vector<Frame> m_vetFrames;
};

class ToolTest : public ColorMarkTest {
protected:
    void TearDown() override
    {
        // The tool goes first, while the device and engine it was created with still belong to the
        // base fixture.
        m_pTool.Reset();
        ColorMarkTest::TearDown();
    }

    // A tool for the device, whose pairs are the disc scene at nWidth x nHeight.
    void MakeTool(int nWidth = 160, int nHeight = 120)
    {
        ASSERT_EQ(Entry<decltype(&QxFakeSetDiscScene)>("QxFakeSetDiscScene")(m_oDevice.Get(), nWidth, nHeight), 0);
        const SQxDetectCreateParam sParam{m_pFactory.Get(), m_oEngine.Get(), nullptr, nullptr};
        QxRef<IQxDetect> tool;
        ASSERT_TRUE(QxCreateCorvaneDetectColorMark(&sParam, m_oDevice.Get(), tool.Out()));
        auto* p = dynamic_cast<CQxCorvaneDetectColorMark*>(tool.Get());
        ASSERT_NE(p, nullptr);
        // The local reference is released at the end of this method. The extra count is the one
        // m_pTool takes over through Out(), which stores the pointer without counting it.
        p->AddRef();
        *m_pTool.Out() = p;
    }
    // Empty when the tool has no result or the result is not a colour-mark one; the tests use that
    // to see that a result was dropped.
    QxRef<IQxDetectColorMarkResult> Current()
    {
        QxRef<IQxDetectResult> result;
        QxRef<IQxDetectColorMarkResult> marks;
        if (m_pTool->GetDetectResult(result.Out()) == 0) {
            auto* p = dynamic_cast<IQxDetectColorMarkResult*>(result.Get());
            // The cast pointer needs a count of its own, because result gives up its own on
            // return.
            SafeAddRef(p);
            *marks.Out() = p;
        }
        return marks;
    }

    // True once the pairs have left the fake device, which doesn't mean that the tool has
    // processed them.
    bool DeviceQueueEmpty()
    {
        return Entry<decltype(&QxFakePendingPairs)>("QxFakePendingPairs")(m_oDevice.Get()) == 0;
    }

    QxRef<CQxCorvaneDetectColorMark> m_pTool;
};

TEST_F(ToolTest, CreationNeedsAnOutPointerAndACorvaneDevice)
{
    const SQxDetectCreateParam sParam{m_pFactory.Get(), m_oEngine.Get(), nullptr, nullptr};
    EXPECT_FALSE(QxCreateCorvaneDetectColorMark(&sParam, m_oDevice.Get(), nullptr));
    // Starts as a non-null value so that the check below proves the refused call wrote null and
    // didn't just leave the pointer alone.
    IQxDetect* pITool = reinterpret_cast<IQxDetect*>(0x1);
    EXPECT_FALSE(QxCreateCorvaneDetectColorMark(&sParam, nullptr, &pITool));
    EXPECT_EQ(pITool, nullptr);

    MakeTool();
    EXPECT_EQ(m_pTool->GetDetectType(), 13);
    EXPECT_FALSE(m_pTool->IsAutoDetecting());
    EXPECT_EQ(m_pTool->GetAlgo(nullptr), QXLD_E_INVALID_ARG);
    QxRef<IQxEyeAlgo> algo;
    EXPECT_EQ(m_pTool->GetAlgo(algo.Out()), 0);
    EXPECT_NE(dynamic_cast<IQxCorvaneColorMarkAlgo*>(algo.Get()), nullptr);
    EXPECT_EQ(m_pTool->GetDetectResult(nullptr), QXLD_E_FAILED);
    QxRef<IQxDetectResult> result;
    // Before the first detection there is no result to hand out, and the out reference stays
    // empty.
    EXPECT_EQ(m_pTool->GetDetectResult(result.Out()), QXLD_E_FAILED);
    EXPECT_FALSE(result);
}

TEST_F(ToolTest, DetectRunsOnOneFetchedPairWithTheToolsRoisAndKeepsItsResult)
{
    MakeTool();
    QueuePairs(1, 0, 5);
    // One answer is queued for two detections. The first gets these marks; the second finds none,
    // which the last check relies on.
    Queue(Answer({Mark(6, 1.5), Mark(2, 3.5)}));
    ASSERT_EQ(m_pTool->Detect(), 0);
    SQxFakeMarkCall c = LastCall();
    EXPECT_EQ(c.nWidth, 160u);
    EXPECT_EQ(c.dQ3, -80.0) << "the head's Q matrix";
    ASSERT_EQ(c.nLeftCount, 1u);
    EXPECT_EQ(c.arrLeft[0].nLeft, 8) << "the head's detection ROI";
    // The right edge is inclusive: 8 to 151 leaves 8 columns on either side of a 160 wide image
    // (160 - 8 - 1 = 151).
    EXPECT_EQ(c.arrLeft[0].nRight, 151);
    QxRef<IQxDetectColorMarkResult> first = Current();
    ASSERT_TRUE(first);
    std::vector<SQxLdColorMarkResult> vet = Marks(first.Get());
    ASSERT_EQ(vet.size(), 2u);
    EXPECT_EQ(vet[0].nId, 6) << "a single detection starts no tracking";

    const SQxLdROIRect sLeft{20, 100, 30, 90};
    const SQxLdROIRect sRight{10, 90, 30, 90};
    ASSERT_EQ(m_pTool->ConfigROI(&sLeft, &sRight), 0);
    ASSERT_EQ(m_pTool->SetTrackPointCount(3), 0);
    ASSERT_EQ(m_pTool->ConfigDetectColor(3), 0);
    QueuePairs(1, 0, 6);
    ASSERT_EQ(m_pTool->Detect(), 0);
    c = LastCall();
    EXPECT_EQ(c.arrLeft[0].nLeft, 20);
    // The host's right edge is exclusive and the algorithm's inclusive, so 100 arrives as 99.
    EXPECT_EQ(c.arrLeft[0].nRight, 99);
    EXPECT_EQ(c.arrRight[0].nLeft, 10);
    EXPECT_EQ(c.nExpected, 3u);
    EXPECT_EQ(c.dHueLow, 200);
    // The result handed out before is still whole.
    vet = Marks(first.Get());
    ASSERT_EQ(vet.size(), 2u);
    EXPECT_EQ(vet[1].dX, 3.5);
    // The second detection ran on frame 6, yet the first result still holds its own image, frame
    // 5.
    QxRef<IQxSurface> left;
    ASSERT_TRUE(first->GetLRSurface(left.Out(), nullptr));
    EXPECT_EQ(left->GetFrameIndex(), 5u);
    EXPECT_TRUE(Marks(Current().Get()).empty());
}

TEST_F(ToolTest, DetectWithoutTwoImagesAnswersItsCodeAndKeepsNoResult)
{
    MakeTool();
    QueuePairs(1, 0, 1);
    ASSERT_EQ(m_pTool->Detect(), 0);
    // With the height negative the next pair is refused before the algorithm is called, which is
    // why the call count below stays at 1.
    ASSERT_EQ(Entry<decltype(&QxFakeSetDiscScene)>("QxFakeSetDiscScene")(m_oDevice.Get(), 160, -120), 0);
    QueuePairs(1, 0, 2);
    EXPECT_EQ(m_pTool->Detect(), QXLD_E_INVALID_ARG);
    // A failed detection also drops the result of the earlier successful one; callers can't fall
    // back on it.
    EXPECT_FALSE(Current());
    EXPECT_EQ(Calls(), 1);
    // No pair at all: the capture's code.
    EXPECT_NE(m_pTool->Detect(), 0);
}

TEST_F(ToolTest, AutomaticDetectionDeliversRefusesDetectAndTakesNewRoisAtTheNextStart)
{
    MakeTool();
    QxRef<MarkSink> sink(new MarkSink());
    m_pTool->SetResultSink(sink.Get());
    QueuePairs(3, 20, 1);
    ASSERT_EQ(m_pTool->StartAutoDetect(true), 0);
    // Answers false right after a successful start, while the next line shows Detect() refused as
    // busy. IsAutoDetecting() therefore doesn't tell whether Detect() will be accepted.
    EXPECT_FALSE(m_pTool->IsAutoDetecting());
    EXPECT_EQ(m_pTool->Detect(), QXLD_E_BUSY);
    const SQxLdROIRect sLeft{20, 100, 30, 90};
    // Accepted while detection runs, but held back until the next start: the calls of this run
    // keep left edge 8, and the one after the restart has 20.
    ASSERT_EQ(m_pTool->ConfigROI(&sLeft, &sLeft), 0);
    ASSERT_TRUE(sink->Wait(3));
    for (int i = 0; i < Calls(); ++i) {
        EXPECT_EQ(Call(i).arrLeft[0].nLeft, 8) << "ROIs of the start in force";
    }
    ASSERT_EQ(m_pTool->StartAutoDetect(false), 0);
    const std::vector<MarkSink::Frame> vet = sink->Frames();
    ASSERT_EQ(vet.size(), 3u);
    EXPECT_EQ(vet[2].nIndex, 3u);

    ASSERT_EQ(m_pTool->StartAutoDetect(true), 0);
    QueuePairs(1, 0, 4);
    ASSERT_TRUE(sink->Wait(4));
    EXPECT_EQ(LastCall().arrLeft[0].nLeft, 20);
    ASSERT_EQ(m_pTool->StartAutoDetect(false), 0);
    m_pTool->ClearResultSink();
    // Only the test's own reference is left, so the tool kept none after ClearResultSink().
    EXPECT_EQ(sink->RefCount(), 1);
    EXPECT_EQ(LiveLists(), 0);
}

TEST_F(ToolTest, ASlowDetectionSkipsToTheLastPairOfABurst)
{
    MakeTool();
    QxRef<MarkSink> sink(new MarkSink());
    m_pTool->SetResultSink(sink.Get());
    // Makes the detection of pair 1 outlast the arrival of pairs 2 to 6, so that the burst meets a
    // busy thread.
    SetDelay(400);
    QueuePairs(1, 0, 1);
    QueuePairs(5, 10, 2);
    ASSERT_EQ(m_pTool->StartAutoDetect(true), 0);
    // Waits for an index and not a count, since how many of the burst get through depends on
    // timing.
    ASSERT_TRUE(sink->WaitIndex(6));
    ASSERT_EQ(m_pTool->StartAutoDetect(false), 0);
    const std::vector<MarkSink::Frame> vet = sink->Frames();
    // Handling each pair in turn would give six results. Skipping gives pair 1, perhaps one from
    // inside the burst, and pair 6.
    EXPECT_LT(vet.size(), 4u) << "the burst was not queued";
    EXPECT_EQ(vet.back().nIndex, 6u);
    for (size_t i = 1; i < vet.size(); ++i) {
        EXPECT_GT(vet[i].nIndex, vet[i - 1].nIndex);
    }
}

TEST_F(ToolTest, WithoutASinkFramesWaitAndAFrameWithoutTwoImagesEmptiesThePendingPair)
{
    MakeTool();
    // Automatic detection without a sink takes nothing; the newest pair waits for one.
    QueuePairs(3, 0, 1);
    ASSERT_EQ(m_pTool->StartAutoDetect(true), 0);
    ASSERT_TRUE(qxtest::WaitUntil([&] { return DeviceQueueEmpty(); }, 5s));
    // That nothing happens can't be waited for, so the thread gets some time in which a wrong
    // detection would show up in Calls().
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(Calls(), 0);
    QxRef<MarkSink> sink(new MarkSink());
    m_pTool->SetResultSink(sink.Get());
    ASSERT_TRUE(sink->Wait(1));
    // Pairs 1 and 2 were replaced while no sink was set; only the newest was kept.
    EXPECT_EQ(sink->Frames()[0].nIndex, 3u);
    ASSERT_EQ(m_pTool->StartAutoDetect(false), 0);

    // A frame without its right image replaces the pending pair with nothing.
    for (bool bEmptied : {false, true}) {
        SCOPED_TRACE(bEmptied);
        QxRef<MarkSink> sink2(new MarkSink());
        m_pTool->ClearResultSink();
        // Feeds the tool through its capture callback directly, so the test decides exactly which
        // surfaces arrive and in what order. This happens before the start, so the pending pair
        // has to survive StartAutoDetect(true).
        QxRef<CQxDetectColorMarkCaptureCB> cb(new CQxDetectColorMarkCaptureCB(m_pTool.Get()));
        QxRef<IQxSurface> left = Surface(160, 120);
        left->SetFrameIndex(40);
        QxRef<IQxSurface> right = Surface(160, 120);
        QxRef<IQxSurfaceCollection> pair;
        ASSERT_TRUE(QxCreateSurfaceCollection(pair.Out()));
        IQxSurface* arr[2] = {left.Get(), right.Get()};
        pair->SetSurfaces(arr, 2);
        cb->OnCaptureImage(m_oDevice.Get(), pair.Get(), nullptr);
        if (bEmptied) {
            // The same collection cut down to its left image. The round that leaves this out is
            // the control: it shows that the full pair alone would have been delivered.
            pair->SetSurfaces(arr, 1);
            cb->OnCaptureImage(m_oDevice.Get(), pair.Get(), nullptr);
        }
        const int nCalls = Calls();
        ASSERT_EQ(m_pTool->StartAutoDetect(true), 0);
        m_pTool->SetResultSink(sink2.Get());
        // In the emptied round the wait is expected to run out, so it is kept short; the other
        // round returns as soon as the result comes.
        const bool bGot = sink2->Wait(1, bEmptied ? 300ms : 10s);
        ASSERT_EQ(m_pTool->StartAutoDetect(false), 0);
        EXPECT_EQ(bGot, !bEmptied);
        EXPECT_EQ(Calls(), nCalls + (bEmptied ? 0 : 1));
    }
}

TEST_F(ToolTest, ReleasedWhileRunningStopsAndJoinsItsThread)
{
    MakeTool();
    QxRef<MarkSink> sink(new MarkSink());
    m_pTool->SetResultSink(sink.Get());
    SetDelay(50);
    // Far more work than is done by the time of the first result, so the release below hits a
    // running detection.
    QueuePairs(20, 5, 1);
    ASSERT_EQ(m_pTool->StartAutoDetect(true), 0);
    ASSERT_TRUE(sink->Wait(1));
    // Drops the test's reference with no stop before it, so the release itself has to end the
    // thread. The count is taken only afterwards and must not grow.
    m_pTool.Reset();
    const size_t n = sink->Frames().size();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(sink->Frames().size(), n) << "nothing is delivered after the tool is gone";
    EXPECT_EQ(sink->RefCount(), 1);
    EXPECT_EQ(DeviceCounts().nStops, 1);
}

}  // namespace
}  // namespace qxcolormark
