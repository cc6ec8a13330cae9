// The laser tool with local detection: its frames come from the host's software laser scan of
// the head's images (the fake laser-scan module) instead of the head's own laser line.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "capture/data_capture_engine.h"
#include "capture/laser_scan_fixture.h"
#include "detect/detect_laser.h"
#include "detect/detect_laser_result.h"
#include "detect/eye_device_sink.h"
#include "qxld/qxld_errors.h"
#include "support/test_env.h"

namespace qxtest {
namespace {

using namespace std::chrono_literals;

// Counts laser results from either callback. A null pointer or a result of another kind adds
// nothing, since the cast then yields null.
class CountingSink final : public IQxEyeDeviceSink {
public:
    void OnDetectResult(IQxDetectResult* pIResult) override
    {
        if (dynamic_cast<IQxDetectLaserResult*>(pIResult) != nullptr) {
            ++m_nResults;
        }
    }
    void OnLaserResult(IQxDetectLaserResult* pIResult, bool) override
    {
        if (pIResult != nullptr) {
            ++m_nResults;
        }
    }
    // Atomic because the test polls the count while a continuous run is still delivering.
    std::atomic<int> m_nResults{0};
};

class LaserLocalDetectTest : public LaserScanTest {
protected:
    // Stops the run before detaching the sink, then releases the tool ahead of the engine it was
    // created with, and leaves the device side to the base class last. The tool is empty if its
    // creation failed.
    void TearDown() override
    {
        if (m_pTool) {
            m_pTool->StartAutoDetect(false);
            m_pTool->ClearResultSink();
        }
        m_pTool.Reset();
        m_pEngine.Reset();
        LaserScanTest::TearDown();
    }

    // The device and the engine have to exist first, because both are handed to the tool when it
    // is created.
    void MakeTool()
    {
        OpenDevice();
        ASSERT_TRUE(QxCreateDataCaptureEngine(m_pEngine.Out()));
        const SQxDetectCreateParam sParam{m_pFactory.Get(), m_pEngine.Get(), m_pSurfacePool.Get(), nullptr};
        ASSERT_TRUE(QxCreateTrellonDetectLaser(&sParam, Dev(), m_pTool.Out()));
    }

    // Returns the tool's latest result as a laser result, or an empty reference if it is of
    // another kind.
    QxRef<IQxDetectLaserResult> Current()
    {
        QxRef<IQxDetectResult> result;
        EXPECT_EQ(m_pTool->GetDetectResult(result.Out()), 0);
        QxRef<IQxDetectLaserResult> laser;
        if (auto* p = dynamic_cast<IQxDetectLaserResult*>(result.Get())) {
            // The local result gives up its own reference on return, so the returned one needs a
            // reference of its own to keep the object alive.
            p->AddRef();
            *laser.Out() = p;
        }
        return laser;
    }

    QxRef<IQxDataCaptureEngine> m_pEngine;
    QxRef<IQxDetectLaser> m_pTool;
};

TEST_F(LaserLocalDetectTest, SingleShotIsScannedOnTheHostWithTheHeadsWindowsAndCount)
{
    MakeTool();
    const SQxLdROIRect sLeft{64, 320, 16, 200};
    const SQxLdROIRect sRight{80, 336, 16, 200};
    ASSERT_EQ(Dev()->ConfigDetectROI(&sLeft, &sRight), 0);
    // The windows are read back from the device, and the scan is compared with these values in
    // force rather than with the ones requested.
    SQxLdROIRect sLeftInForce{};
    SQxLdROIRect sRightInForce{};
    ASSERT_EQ(Dev()->GetConfigDetectROI(&sLeftInForce, &sRightInForce), 0);

    ASSERT_EQ(m_pTool->EnableLocalDetect(true), 0);
    // The Xilinx head takes no count itself; the scan does.
    EXPECT_EQ(m_pTool->SetDeviceDetectValue(3), QXLD_E_NOT_SUPPORTED);
    // Scans are counted relative to this point, so earlier calls to the fake module don't matter.
    const int nScansBefore = ScanCalls();
    ASSERT_EQ(m_pTool->Detect(), 0);
    EXPECT_EQ(ScanCalls(), nScansBefore + 1);
    const SQxFakeScanCall s = LastScan();
    // The count of 3 reaches the scan although the call that set it returned QXLD_E_NOT_SUPPORTED.
    // It travels inside one scan call, so ScanCalls rises by 1, not 3.
    EXPECT_EQ(s.nScanCount, 3);
    EXPECT_EQ(s.arrLeftROI[0], sLeftInForce.nLeft);
    EXPECT_EQ(s.arrLeftROI[3], sLeftInForce.nBottom);
    EXPECT_EQ(s.arrRightROI[0], sRightInForce.nLeft);
    QxRef<IQxDetectLaserResult> laser = Current();
    ASSERT_TRUE(laser);
    ExpectNodes(laser.Get(), {0, 1, 2, 3, 4}, 0.0, 1.0);

    // Off again: the head's own laser line, no scan.
    ASSERT_EQ(m_pTool->EnableLocalDetect(false), 0);
    ASSERT_EQ(m_pTool->Detect(), 0);
    EXPECT_EQ(ScanCalls(), nScansBefore + 1);
    laser = Current();
    ASSERT_TRUE(laser);
    int32_t nPoints = 0;
    laser->Get3DResult(0, &nPoints);
    // The point count now matches the head's scene, which together with the unchanged scan count
    // shows where the frame came from.
    EXPECT_EQ(nPoints, static_cast<int32_t>(m_scene.nPoints));
}

TEST_F(LaserLocalDetectTest, ContinuousRunDeliversScannedFramesAndKeepsItsSourceUntilStopped)
{
    MakeTool();
    ASSERT_EQ(m_pTool->EnableLocalDetect(true), 0);
    QxRef<CountingSink> sink(new CountingSink());
    m_pTool->SetResultSink(sink.Get());
    const int nScansBefore = ScanCalls();
    ASSERT_EQ(m_pTool->StartAutoDetect(true), 0);
    ASSERT_TRUE(WaitUntil([&] { return sink->m_nResults >= 3; }, 10s));
    // At least, not exactly, three: the run goes on after the wait ends, so more scans may have
    // been made by now.
    EXPECT_GE(ScanCalls(), nScansBefore + 3);
    EXPECT_TRUE(m_pTool->IsAutoDetecting());
    // The run ends where it started.
    EXPECT_EQ(m_pTool->EnableLocalDetect(false), QXLD_E_BUSY);
    ASSERT_EQ(m_pTool->StartAutoDetect(false), 0);
    EXPECT_FALSE(m_pTool->IsAutoDetecting());
    // Taken once the stop has returned. The pause then gives a late frame time to show up, and an
    // unchanged count shows that none is delivered after the stop.
    const int nAtStop = sink->m_nResults;
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(sink->m_nResults, nAtStop);
    // The same call that was refused as busy during the run succeeds once the tool is idle.
    EXPECT_EQ(m_pTool->EnableLocalDetect(false), 0);
    m_pTool->ClearResultSink();
}

}  // namespace
}  // namespace qxtest
