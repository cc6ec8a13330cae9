// Scans of the multi-head laser tool over simulated heads whose frames follow a scripted
// motion: the travel of every fused frame on the group's path and per head, the begin offset,
// single shots, the fused points of posed heads, and the frames kept for re-fusion.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "fakes/fake_result_block.h"
#include "fusion/multi_dev_laser_fixture.h"
#include "qxld/qxld_errors.h"
#include "support/log_capture.h"

namespace multi_dev_laser_travel_test {

using multi_dev_laser_fixture::MultiDevLaserTest;
using multi_dev_laser_fixture::RecordingSink;
using multi_dev_laser_fixture::SFrame;
using multi_source_fixture::SHeadPlan;

struct STravelCase {
    const char* szName;
    int32_t nMode;
    std::vector<uint32_t> vetTimeStamps;
    std::vector<uint16_t> vetCounts;
    std::vector<double> vetSteps;
    std::vector<double> vetTotals;
};

class MultiDevLaserTravel : public MultiDevLaserTest {
protected:
    // Tool-level travel: two heads, each frame index with the case's time stamp and count.
    void RunGroupCase(const STravelCase& c)
    {
        for (size_t i = 0; i < c.vetTimeStamps.size(); ++i) {
            for (auto& spMotion : m_vetMotion) {
                spMotion->mapTimeStamp[static_cast<uint32_t>(i)] = c.vetTimeStamps[i];
                if (!c.vetCounts.empty()) {
                    spMotion->mapEncoder[static_cast<uint32_t>(i)] = c.vetCounts[i];
                }
            }
        }
        ASSERT_EQ(m_tool->SetPointCloudProcMode(c.nMode), 0);
        QxRef<RecordingSink> sink = Start();
        std::vector<uint32_t> vetIndexes;
        for (size_t i = 0; i < c.vetTimeStamps.size(); ++i) {
            vetIndexes.push_back(static_cast<uint32_t>(i));
        }
        ASSERT_TRUE(PushAndWait(sink.Get(), vetIndexes, vetIndexes.size()));
        ASSERT_EQ(m_tool->StartAutoDetect(false), 0);
        m_tool->ClearResultSink();
        const std::vector<SFrame> v = sink->Frames();
        ASSERT_EQ(v.size(), c.vetSteps.size());
        for (size_t i = 0; i < v.size(); ++i) {
            EXPECT_NEAR(v[i].dStep, c.vetSteps[i], 1e-9) << "frame " << i;
            EXPECT_NEAR(v[i].dTotal, c.vetTotals[i], 1e-9) << "frame " << i;
        }
    }

    // Frames of head 0 with the given time stamps straight to the tool's frame handler, as the
    // sink received them.
    std::vector<SFrame> FeedTimeStamps(const std::vector<uint64_t>& vetTimeStamps)
    {
        QxRef<RecordingSink> sink(new RecordingSink());
        m_tool->SetResultSink(sink.Get());
        QxRef<IQxRandomMemBlockPool> pool;
        EXPECT_TRUE(QxCreateRandomMemPool(4.0, pool.Out()));
        auto* pTool = static_cast<CQxTrellonMultiDeviceDetectLaser*>(m_tool.Get());
        for (uint64_t nTimeStamp : vetTimeStamps) {
            QxRef<IQxTrellonResultBlock> block(
                new qxfake::CFakeResultBlock(qxfake::PointsAlongY({0.0, 1.0}), nTimeStamp));
            SQxBlockResultPair sPair;
            sPair.pIResultBlock = block.Get();
            sPair.pIDevice = m_heads[0].device.Get();
            CQxTrellonDetectMulDevLaserResult* pResult = nullptr;
            EXPECT_TRUE(QxCreateTrellonDetectMulDevLaserResult(pool.Get(), {sPair}, true, false, 0, &pResult));
            if (pResult == nullptr) {
                break;
            }
            pTool->_OnCaptureData(pResult);
            pResult->Release();
        }
        m_tool->ClearResultSink();
        return sink->Frames();
    }
};

TEST_F(MultiDevLaserTravel, GroupTravelByMode)
{
    AddGroup(2);
    ASSERT_EQ(MakeTool(), 0);
    ASSERT_EQ(m_tool->ConfigObjRunSpeedValue(100.0), 0);
    ASSERT_EQ(m_tool->SetFixedStep(0.5), 0);
    m_tool->SetEncoderParamType(1);
    m_tool->SetEncoderDistancePerPulse(0.25);
    ASSERT_EQ(m_tool->ConfigBeginOffsetValue(5.0), 0);
    const STravelCase cases[] = {
        {"speed", 1, {0, 1000, 2000}, {}, {0, 0.1, 0.1}, {5, 5.1, 5.2}},
        {"fixed step", 3, {0, 1000, 2000}, {}, {0, 0.5, 0.5}, {5, 5.5, 6.0}},
        {"encoder", 2, {0, 1000, 2000}, {100, 104, 110}, {0, 1.0, 1.5}, {5, 6.0, 7.5}},
        {"no travel", 4, {0, 1000, 2000}, {}, {0, 0, 0}, {5, 5, 5}},
    };
    for (const STravelCase& c : cases) {
        SCOPED_TRACE(c.szName);
        RunGroupCase(c);
    }
}

TEST_F(MultiDevLaserTravel, OutlyingTimeStepIsLoggedAndBecomesTheReference)
{
    AddGroup(2);
    ASSERT_EQ(MakeTool(), 0);
    ASSERT_EQ(m_tool->ConfigObjRunSpeedValue(100.0), 0);
    qxtest::LogCapture log;
    RunGroupCase({"11001 after 1000", 1, {0, 1000, 12001}, {}, {0, 0.1, 1.1001}, {0, 0.1, 1.2001}});
    EXPECT_EQ(log.Count("Output: ErrorTimeStamp 1000 OriTimeStamp 12001 PreDelta 1000"), 1);
    log.Clear();
    RunGroupCase({"11000 after 1000", 1, {0, 1000, 12000}, {}, {0, 0.1, 1.1}, {0, 0.1, 1.2}});
    EXPECT_EQ(log.Count("ErrorTimeStamp"), 0);
}

// A head's own clock never runs back (its counter wraps), so the frames come straight to the
// tool's frame handler here: a later frame with an earlier time stamp gives a negative step.
TEST_F(MultiDevLaserTravel, TimeStampRunningBackGivesANegativeStep)
{
    AddGroup(2);
    ASSERT_EQ(MakeTool(), 0);
    ASSERT_EQ(m_tool->ConfigObjRunSpeedValue(100.0), 0);
    const std::vector<SFrame> v = FeedTimeStamps({0u, 1000u, 500u});
    ASSERT_EQ(v.size(), 3u);
    EXPECT_NEAR(v[1].dStep, 0.1, 1e-9);
    EXPECT_NEAR(v[2].dStep, -0.05, 1e-9);
    EXPECT_NEAR(v[2].dTotal, 0.05, 1e-9);
}

// Garbage time stamps anywhere in the 64-bit range: each step is the wrapped difference and a
// jump is judged on the true magnitudes, with nothing overflowing on the way (the sanitizer
// build stops at any signed overflow).
TEST_F(MultiDevLaserTravel, ExtremeTimeStampsStepWithoutOverflow)
{
    AddGroup(2);
    ASSERT_EQ(MakeTool(), 0);
    ASSERT_EQ(m_tool->ConfigObjRunSpeedValue(100.0), 0);
    constexpr uint64_t kTop = uint64_t{1} << 63;  // INT64_MIN as a signed stamp
    constexpr uint64_t kQuarter = uint64_t{1} << 62;
    struct Case {
        const char* szName;
        std::vector<uint64_t> vetTimeStamps;
        const char* szJump;  // the warning's text, or null for no jump
    };
    const Case cases[] = {
        {"reference beyond a tenth of the range, small step", {0, kQuarter, kQuarter + 5}, nullptr},
        {"reference of the most negative difference", {0, kTop, kTop + 5}, nullptr},
        {"difference past the signed range", {0, 1, kTop + 1},
         "Output: ErrorTimeStamp 1 OriTimeStamp -9223372036854775807 PreDelta 1"},
        {"difference a whole signed range from a negative reference", {10, 8, kTop + 6},
         "Output: ErrorTimeStamp 8 OriTimeStamp -9223372036854775802 PreDelta -2"},
        {"stamps wrapping around the top", {kTop - 2000, kTop - 1000, kTop, kTop + 1000}, nullptr},
        {"ordinary stamps still jump", {0, 1000, 12001},
         "Output: ErrorTimeStamp 1000 OriTimeStamp 12001 PreDelta 1000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        ASSERT_EQ(m_tool->ConfigBeginOffsetValue(0.0), 0);  // a fresh path for every case
        qxtest::LogCapture log;
        const std::vector<SFrame> v = FeedTimeStamps(c.vetTimeStamps);
        ASSERT_EQ(v.size(), c.vetTimeStamps.size());
        double dTotal = 0.0;
        for (size_t i = 1; i < v.size(); ++i) {
            const auto nDelta = static_cast<int64_t>(c.vetTimeStamps[i] - c.vetTimeStamps[i - 1]);
            const double dStep = static_cast<double>(nDelta) * 100.0 * 1e-6;
            dTotal += dStep;
            EXPECT_EQ(v[i].dStep, dStep) << "frame " << i;
            EXPECT_EQ(v[i].dTotal, dTotal) << "frame " << i;
        }
        EXPECT_EQ(log.Count("ErrorTimeStamp"), c.szJump != nullptr ? 1 : 0);
        if (c.szJump != nullptr) {
            EXPECT_EQ(log.Count(c.szJump), 1);
        }
    }
}

TEST_F(MultiDevLaserTravel, BeginOffsetDuringAScanRestartsTheTravel)
{
    AddGroup(2);
    ASSERT_EQ(MakeTool(), 0);
    ASSERT_EQ(m_tool->ConfigObjRunSpeedValue(100.0), 0);
    QxRef<RecordingSink> sink = Start();
    ASSERT_TRUE(PushAndWait(sink.Get(), {0, 1}, 2));
    ASSERT_EQ(m_tool->ConfigBeginOffsetValue(10.0), 0);
    ASSERT_TRUE(PushAndWait(sink.Get(), {2, 3}, 4));
    const std::vector<SFrame> v = sink->Frames();
    EXPECT_NEAR(v[1].dTotal, 0.1, 1e-9);
    EXPECT_EQ(v[2].dStep, 0.0);
    EXPECT_EQ(v[2].dTotal, 10.0);
    EXPECT_NEAR(v[3].dTotal, 10.1, 1e-9);
}

// Trigger mode 10: one head's frame per result, each head measured against its own frames.
TEST_F(MultiDevLaserTravel, PerHeadTravelUnderHighFrequenceTrigger)
{
    AddGroup(2);
    for (uint32_t i = 0; i < 3; ++i) {
        m_vetMotion[0]->mapTimeStamp[i] = i * 1000;
        m_vetMotion[1]->mapTimeStamp[i] = 500 + i * 2000;
    }
    ASSERT_EQ(MakeTool(), 0);
    m_tool->SwitchExternTrigger(2);
    ASSERT_EQ(Source()->GetExternTriggerMode(), 10);
    ASSERT_EQ(m_tool->ConfigObjRunSpeedValue(100.0), 0);
    ASSERT_EQ(m_tool->ConfigBeginOffsetValue(3.0), 0);
    QxRef<RecordingSink> sink = Start();
    ASSERT_TRUE(PushAndWait(sink.Get(), {0, 1, 2}, 3, 0));
    ASSERT_TRUE(PushAndWait(sink.Get(), {0, 1, 2}, 6, 1));
    std::vector<double> vetSteps[2];
    std::vector<double> vetTotals[2];
    for (const SFrame& f : sink->Frames()) {
        const size_t k = f.pIFirstDevice == m_heads[0].device.Get() ? 0 : 1;
        vetSteps[k].push_back(f.dStep);
        vetTotals[k].push_back(f.dTotal);
    }
    ASSERT_EQ(vetSteps[0].size(), 3u);
    ASSERT_EQ(vetSteps[1].size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(vetSteps[0][i], i == 0 ? 0.0 : 0.1, 1e-9) << i;
        EXPECT_NEAR(vetSteps[1][i], i == 0 ? 0.0 : 0.2, 1e-9) << i;
        EXPECT_NEAR(vetTotals[0][i], 3.0 + 0.1 * static_cast<double>(i), 1e-9) << i;
        EXPECT_NEAR(vetTotals[1][i], 3.0 + 0.2 * static_cast<double>(i), 1e-9) << i;
    }
    // A new begin offset restarts each head at its next frame.
    ASSERT_EQ(m_tool->ConfigBeginOffsetValue(20.0), 0);
    ASSERT_TRUE(PushAndWait(sink.Get(), {3, 4}, 8, 1));
    const std::vector<SFrame> v = sink->Frames();
    EXPECT_EQ(v[6].dTotal, 20.0);
    EXPECT_NEAR(v[7].dTotal, 20.1, 1e-9);  // frames 3 and 4 are 1000 us apart
}

TEST_F(MultiDevLaserTravel, WithoutASinkNothingIsKeptOrDelivered)
{
    AddGroup(2);
    ASSERT_EQ(MakeTool(), 0);
    ASSERT_EQ(m_tool->EnablePointCloudCache(true), 0);
    ASSERT_EQ(m_tool->StartAutoDetect(true), 0);
    Push(0, {0, 1});
    Push(1, {0, 1});
    ASSERT_TRUE(m_heads[1].pStream->WaitPushed(2, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(m_tool->StartAutoDetect(false), 0);
    SQxLdReFusionPointCloud sCloud{};
    EXPECT_EQ(m_tool->RedoPointCloudFusion(0, nullptr, nullptr, &sCloud), QXLD_E_NO_RESULT);
}

TEST_F(MultiDevLaserTravel, SingleShotCarriesTheBeginOffset)
{
    AddGroup(2);
    ASSERT_EQ(MakeTool(), 0);
    ASSERT_EQ(m_tool->ConfigObjRunSpeedValue(100.0), 0);
    ASSERT_EQ(m_tool->ConfigBeginOffsetValue(10.0), 0);
    ASSERT_EQ(m_tool->Detect(), 0);
    QxRef<IQxDetectResult> result;
    ASSERT_EQ(m_tool->GetDetectResult(result.Out()), 0);
    auto* pILaser = dynamic_cast<IQxDetectLaserResult*>(result.Get());
    ASSERT_NE(pILaser, nullptr);
    double dTotal = -1;
    double dStep = -1;
    ASSERT_EQ(pILaser->GetStep(&dTotal, &dStep), 0);
    EXPECT_EQ(dTotal, 10.0);
    EXPECT_EQ(dStep, 0.0);
    IQxDetectLaserPeakValleyResult* pISlot = reinterpret_cast<IQxDetectLaserPeakValleyResult*>(&dStep);
    EXPECT_EQ(m_tool->GetSlotResult(&pISlot), 0);
    EXPECT_EQ(pISlot, nullptr);
}

// Three heads see the scene from their own poses: every fused frame lies on the scene, shifted
// along X by the travel.
TEST_F(MultiDevLaserTravel, PosedHeadsScanTheSceneAlongTheTravel)
{
    SQxSimGroupScene scene;
    scene.dStepY = 122.5;
    const double dPoses[3][12] = {
        {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0},
        {-1, 0, 0, 0, 0, -1, 0, 150, 0, 0, 1, -5},
        {1, 0, 0, 0, 0, 1, 0, 260, 0, 0, 1, 3},
    };
    const double dViews[3][2] = {{-100, 80}, {40, 220}, {180, 400}};
    for (int k = 0; k < 3; ++k) {
        SHeadPlan p;
        p.nGroupIndex = k;
        p.nOrder = k;
        p.pdPose = dPoses[k];
        m_vetPoints = QxSimGroup::PosedLine(scene, dPoses[k], dViews[k][0], dViews[k][1], 37);
        AddMovingHead(p);
    }
    ASSERT_EQ(MakeTool(), 0);
    ASSERT_EQ(m_tool->ConfigObjRunSpeedValue(100.0), 0);
    QxRef<RecordingSink> sink = Start(true);
    ASSERT_TRUE(PushAndWait(sink.Get(), {0, 1, 2, 3, 4}, 5));
    const std::vector<SFrame> v = sink->Frames();
    for (size_t i = 0; i < v.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(v[i].dTotal, 0.1 * static_cast<double>(i), 1e-9);
        ASSERT_GE(v[i].vetPoints.size(), 37u * 2);
        double dMinY = 1e9;
        double dMaxY = -1e9;
        for (const SQxLd3DPosition& p : v[i].vetPoints) {
            EXPECT_NEAR(p.dX, scene.dLineX + v[i].dTotal, 1e-3);
            EXPECT_NEAR(p.dZ, scene.HeightAt(p.dY), 1e-3) << "y " << p.dY;
            dMinY = std::min(dMinY, p.dY);
            dMaxY = std::max(dMaxY, p.dY);
        }
        EXPECT_NEAR(dMinY, -100.0, 1e-3);
        EXPECT_NEAR(dMaxY, 400.0, 1e-3);
    }
}

class MultiDevLaserCache : public MultiDevLaserTest {
protected:
    // Master at y 20, the slave's points 300 further along Y.
    void MakeSplitGroup()
    {
        SHeadPlan m;
        m.nGroupIndex = 0;
        m.nOrder = 0;
        AddMovingHead(m);
        SHeadPlan s;
        s.nOrder = 1;
        s.dOffsetY = 300.0;
        AddMovingHead(s);
        ASSERT_EQ(MakeTool(), 0);
        ASSERT_EQ(m_tool->SetResultDataType(keResultDataType_Position), 0);
    }
    // Pushes in batches the heads' queues hold whole.
    void Scan(uint32_t nFrames)
    {
        QxRef<RecordingSink> sink = Start();
        for (uint32_t nFirst = 0; nFirst < nFrames; nFirst += 20) {
            std::vector<uint32_t> vet;
            for (uint32_t i = nFirst; i < std::min(nFrames, nFirst + 20); ++i) {
                vet.push_back(i);
            }
            EXPECT_TRUE(PushAndWait(sink.Get(), vet, vet.back() + 1));
        }
        EXPECT_EQ(m_tool->StartAutoDetect(false), 0);
        m_tool->ClearResultSink();
    }
};

TEST_F(MultiDevLaserCache, ScanFramesAreKeptInArrivalOrder)
{
    ASSERT_NO_FATAL_FAILURE(MakeSplitGroup());
    ASSERT_EQ(m_tool->EnablePointCloudCache(true), 0);
    SQxLdReFusionPointCloud sCloud{};
    EXPECT_EQ(m_tool->RedoPointCloudFusion(0, nullptr, nullptr, &sCloud), QXLD_E_NO_RESULT);
    Scan(100);
    ASSERT_EQ(m_tool->RedoPointCloudFusion(0, nullptr, nullptr, &sCloud), 0);
    ASSERT_EQ(sCloud.nFrameCnt, 100);
    EXPECT_EQ(sCloud.eResultDataType, keResultDataType_Position);
    for (int32_t i = 0; i < sCloud.nFrameCnt; ++i) {
        EXPECT_EQ(sCloud.pFrames[i].nTimeStamp, static_cast<uint64_t>(i) * 1000u) << i;
        EXPECT_GT(sCloud.pFrames[i].nPointCnt, 0) << i;
    }
    EXPECT_EQ(m_tool->ReleaseReFusionPointCloud(&sCloud), 0);
    EXPECT_EQ(sCloud.pFrames, nullptr);
    EXPECT_EQ(sCloud.nFrameCnt, 0);
    EXPECT_EQ(m_tool->ReleaseReFusionPointCloud(nullptr), 0);
    // A second start empties the cache.
    Scan(3);
    ASSERT_EQ(m_tool->RedoPointCloudFusion(0, nullptr, nullptr, &sCloud), 0);
    EXPECT_EQ(sCloud.nFrameCnt, 3);
    m_tool->ReleaseReFusionPointCloud(&sCloud);
    // Switched off: nothing kept.
    ASSERT_EQ(m_tool->EnablePointCloudCache(false), 0);
    EXPECT_EQ(m_tool->RedoPointCloudFusion(0, nullptr, nullptr, &sCloud), QXLD_E_NO_RESULT);
}

TEST_F(MultiDevLaserCache, NewMatrixMovesOnlyThatHeadsPoints)
{
    ASSERT_NO_FATAL_FAILURE(MakeSplitGroup());
    ASSERT_EQ(m_tool->EnablePointCloudCache(true), 0);
    Scan(2);
    auto fnYs = [](const SQxLdReFusionFrame& f) {
        std::vector<double> vet;
        const auto* p = static_cast<const SQxLd3DPosition*>(f.p3DPoints);
        for (int32_t i = 0; i < f.nPointCnt; ++i) {
            vet.push_back(p[i].dY);
        }
        std::sort(vet.begin(), vet.end());
        return vet;
    };
    SQxLdReFusionPointCloud sBefore{};
    ASSERT_EQ(m_tool->RedoPointCloudFusion(0, nullptr, nullptr, &sBefore), 0);
    const std::vector<double> vetBefore = fnYs(sBefore.pFrames[1]);
    ASSERT_FALSE(vetBefore.empty());
    EXPECT_NEAR(vetBefore.front(), 20.0, 1e-3);
    EXPECT_NEAR(vetBefore.back(), 320.0, 1e-3);
    m_tool->ReleaseReFusionPointCloud(&sBefore);

    // The slave moves 1000 further; a record for a head outside the group changes nothing.
    SHeadPlan other;
    other.nGroupIndex = 5;
    IQxDevice* pIOther = AddHead(other);
    IQxDevice* ppIDevices[2] = {pIOther, m_heads[1].device.Get()};
    SQxLdMulDevCalibInfo sInfos[2] = {};
    for (SQxLdMulDevCalibInfo& s : sInfos) {
        s.dConvertMatrix[0] = s.dConvertMatrix[5] = s.dConvertMatrix[10] = 1.0;
        s.dYRange[0] = -99999999.0;
        s.dYRange[1] = 99999999.0;
    }
    sInfos[0].dConvertMatrix[7] = 5000.0;
    sInfos[1].dConvertMatrix[7] = 1300.0;
    SQxLdReFusionPointCloud sAfter{};
    ASSERT_EQ(m_tool->RedoPointCloudFusion(2, ppIDevices, sInfos, &sAfter), 0);
    ASSERT_EQ(sAfter.nFrameCnt, 2);
    const std::vector<double> vetAfter = fnYs(sAfter.pFrames[1]);
    ASSERT_EQ(vetAfter.size(), vetBefore.size());
    size_t nMoved = 0;
    for (size_t i = 0; i < vetAfter.size(); ++i) {
        if (vetBefore[i] > 100.0) {
            EXPECT_NEAR(vetAfter[i], vetBefore[i] + 1000.0, 1e-3) << i;
            ++nMoved;
        } else {
            EXPECT_EQ(vetAfter[i], vetBefore[i]) << i;
        }
    }
    EXPECT_GT(nMoved, 0u);
    EXPECT_LT(nMoved, vetAfter.size());
    m_tool->ReleaseReFusionPointCloud(&sAfter);
    // Bad input changes nothing.
    EXPECT_EQ(m_tool->RedoPointCloudFusion(1, nullptr, sInfos, &sAfter), QXLD_E_INVALID_ARG);
    EXPECT_EQ(m_tool->RedoPointCloudFusion(0, nullptr, nullptr, nullptr), QXLD_E_INVALID_ARG);
}

TEST_F(MultiDevLaserCache, CacheStopsAtItsLimitAndLogsOnce)
{
    ASSERT_NO_FATAL_FAILURE(MakeSplitGroup());
    ASSERT_EQ(m_tool->EnablePointCloudCache(true), 0);
    m_tool->SetCacheLineLimit(3);
    EXPECT_EQ(m_tool->GetCacheLineLimit(), 3u);
    qxtest::LogCapture log;
    Scan(6);
    EXPECT_EQ(log.Count("point-cloud cache full at 3 frames"), 1);
    SQxLdReFusionPointCloud sCloud{};
    ASSERT_EQ(m_tool->RedoPointCloudFusion(0, nullptr, nullptr, &sCloud), 0);
    EXPECT_EQ(sCloud.nFrameCnt, 3);
    m_tool->ReleaseReFusionPointCloud(&sCloud);
}

// Host threads change the begin offset, the cache and ask for re-fusion while the heads push;
// a re-fusion during the scan is refused.
TEST_F(MultiDevLaserCache, HostCallsRaceARunningScan)
{
    ASSERT_NO_FATAL_FAILURE(MakeSplitGroup());
    ASSERT_EQ(m_tool->EnablePointCloudCache(true), 0);
    QxRef<RecordingSink> sink = Start();
    std::atomic<bool> bStop{false};
    std::thread oPusher([&] {
        uint32_t n = 0;
        while (!bStop.load()) {
            Push(0, {n});
            Push(1, {n});
            ++n;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (int i = 0; i < 50; ++i) {
        m_tool->ConfigBeginOffsetValue(i);
        m_tool->EnablePointCloudCache(i % 2 == 0);
        SQxLdReFusionPointCloud sCloud{};
        EXPECT_EQ(m_tool->RedoPointCloudFusion(0, nullptr, nullptr, &sCloud), QXLD_E_BUSY);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(m_tool->StartAutoDetect(false), 0);
    bStop = true;
    oPusher.join();
    EXPECT_GT(sink->Count(), 0u);
}

}  // namespace multi_dev_laser_travel_test
