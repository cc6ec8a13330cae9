// The divided-rebar tool on a simulated head that divides its scan into blocks: the division
// parameters through command 100, the lines of each block placed along the travel and handed
// to the host's divided-rebar callback on the block's last line.
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "detect/div_rebar_result.h"
#include "head/wire_bytes.h"
#include "head/chain/eye_device.h"
#include "head/chain/trellon_device.h"
#include "kestrin_tool_fixture.h"
#include "qxld/qxld_errors.h"
#include "qxld/qxld_results.h"
#include "sdk/trellon_device_sink.h"
#include "sim/sim_div_rebar.h"
#include "sim/sim_registers.h"
#include "support/log_capture.h"
#include "tools/divrebar/detect_div_rebar.h"
#include "tools/divrebar/head_detect_param.h"

namespace div_rebar_tool_test {

using namespace std::chrono_literals;

// One line record as the callback saw it, with its points copied.
struct SLine {
    SQxLaserLineData sRecord;
    std::vector<SQxLd3DPosition> vet3D;
};

// What reached the host's callback: the blocks in order.
class BlockRecorder {
public:
    static void OnBlock(const SQxLdDivRebarBlockData* pBlock, void* pUser)
    {
        auto* p = static_cast<BlockRecorder*>(pUser);
        std::vector<SLine> vet;
        const auto* pLines = static_cast<const SQxLaserLineData*>(pBlock->pBlockData);
        for (int32_t i = 0; i < pBlock->nBlockCount; ++i) {
            SLine s{pLines[i], {}};
            s.vet3D.assign(pLines[i].p3DPoints, pLines[i].p3DPoints + pLines[i].nPointCount);
            vet.push_back(std::move(s));
        }
        // Lines are packed: each begins where the one before ended.
        for (int32_t i = 1; i < pBlock->nBlockCount; ++i) {
            if (pLines[i].p3DPoints != pLines[i - 1].p3DPoints + pLines[i - 1].nPointCount ||
                pLines[i].p2DPoints != pLines[i - 1].p2DPoints + pLines[i - 1].nPointCount) {
                p->m_bGaps = true;
            }
        }
        std::lock_guard<std::mutex> guard(p->m_oLock);
        p->m_vetBlocks.push_back(std::move(vet));
    }
    std::vector<std::vector<SLine>> Blocks()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_vetBlocks;
    }
    bool WaitBlocks(size_t n)
    {
        return qxtest::WaitUntil([&] { return Blocks().size() >= n; }, 10s);
    }
    bool m_bGaps = false;

private:
    std::mutex m_oLock;
    std::vector<std::vector<SLine>> m_vetBlocks;
};

class DivRebarTool : public qxkestrin::KestrinToolTest {
protected:
    void SetUp() override
    {
        StartHead();
        m_pDivision = std::make_unique<CQxSimDivRebar>(*m_pHead);
    }
    void TearDown() override
    {
        qxkestrin::KestrinToolTest::TearDown();
        m_pDivision.reset();
    }
    CQxDetectDivRebar* Make()
    {
        OpenHead();
        EXPECT_EQ(Create(keDetectType_DivRebar), 0);
        return Tool<CQxDetectDivRebar>();
    }
    // Room for points at each start: ROI height x 1.5 x scan max line.
    uint64_t Capacity(int32_t nScanMaxLine)
    {
        SQxLdROIRect sLeft{};
        SQxLdROIRect sRight{};
        EXPECT_EQ(dynamic_cast<IQxEyeDevice*>(m_pDevice.Get())->GetConfigDetectROI(&sLeft, &sRight), 0);
        return static_cast<uint64_t>((sLeft.nBottom - sLeft.nTop) * 1.5 * nScanMaxLine);
    }
    void Start(CQxDetectDivRebar* p)
    {
        m_pSink = QxRef<CQxTrellonDeviceSink>(new CQxTrellonDeviceSink(&BlockRecorder::OnBlock, &m_oRecorder,
                                                                       SQxVideoResolution{}, SQxVideoResolution{},
                                                                       nullptr));
        p->SetResultSink(m_pSink.Get());
        ASSERT_EQ(p->StartAutoDetect(true), 0);
    }
    // Lines of nPoints points; every k-th is a block's last. Time stamps 1000 apart, encoder
    // counts 4 apart.
    void PushLines(uint32_t nFirst, uint32_t nCount, uint32_t k, uint32_t nPoints)
    {
        for (uint32_t i = nFirst; i < nFirst + nCount; ++i) {
            SQxSimDivRebarLine s;
            s.nFrameIndex = i;
            s.nTimeStamp = 1000 + 1000 * i;
            s.nEncoder = static_cast<uint16_t>(100 + 4 * i);
            s.bLastLine = (i + 1) % k == 0;
            s.vetPoints = QxSimRebarProfile(nPoints);
            m_pStream->PushTypedRaw(QxSimDivRebarFrame(s, SQxSimFrameLayout{}));
        }
    }
    template <typename T>
    static std::vector<uint8_t> Bytes(T v)
    {
        std::vector<uint8_t> vet(sizeof(T));
        std::memcpy(vet.data(), &v, sizeof(T));
        return vet;
    }

    std::unique_ptr<CQxSimDivRebar> m_pDivision;
    BlockRecorder m_oRecorder;
    QxRef<CQxTrellonDeviceSink> m_pSink;
};

TEST_F(DivRebarTool, InitReadsTheHeadsParametersAndNeedsTheDivisionCapability)
{
    m_pDivision->SetValue(3, Bytes<int32_t>(40));
    m_pDivision->SetValue(5, Bytes<float>(800.0f));
    m_pDivision->SetValue(17, Bytes<double>(12.5));
    m_pDivision->SetValue(21, Bytes<int32_t>(3));
    CQxDetectDivRebar* p = Make();
    ASSERT_NE(p, nullptr);
    std::vector<uint32_t> vetRead;
    for (const std::vector<uint8_t>& v : m_pDivision->Log()) {
        vetRead.push_back(QxWire::GetU32LE(v.data()));
        EXPECT_EQ(v.size(), 4u) << "a read carries the number alone";
    }
    EXPECT_EQ(vetRead, (std::vector<uint32_t>{2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22}));
    int32_t n = 0;
    EXPECT_EQ(p->GetScanMaxLine(&n), 0);
    EXPECT_EQ(n, 40);
    float fFirst = 0, fSecond = 0;
    EXPECT_EQ(p->GetFilterZRange(&fFirst, &fSecond), 0);
    EXPECT_EQ(fFirst, 800.0f);
    double dSpeed = 0;
    EXPECT_EQ(p->GetSpeed(&dSpeed), 0);
    EXPECT_EQ(dSpeed, 12.5);
    EXPECT_EQ(p->GetRunMode(), 3);
    EXPECT_EQ(p->GetDetectType(), 23);
    EXPECT_EQ(p->Detect(), QXLD_E_NOT_SUPPORTED);
    IQxDetectResult* pIResult = nullptr;
    EXPECT_EQ(p->GetDetectResult(&pIResult), QXLD_E_NO_RESULT);
    // Null out-pointers are refused, not written through.
    EXPECT_EQ(p->GetScanMaxLine(nullptr), QXLD_E_NULL_INPUT);
    EXPECT_EQ(p->GetFilterYRange(nullptr, &fSecond), QXLD_E_NULL_INPUT);
    EXPECT_EQ(p->GetSpeed(nullptr), QXLD_E_NULL_INPUT);
}

// Said as information: the host asked for a tool this head does not have.
TEST_F(DivRebarTool, AHeadWithoutTheDivisionIsRefused)
{
    m_pHead->Registers().Poke(0x700000, 0, {3, 0, 0, 0});  // the mark variant
    OpenHead();
    qxtest::LogCapture oLog;
    EXPECT_EQ(Create(keDetectType_DivRebar), QXLD_E_CREATE_TOOL);
    EXPECT_EQ(oLog.Levels("No Support DivRebar"), std::vector<int>{QxLogUtils::keLogInfo});
}

TEST_F(DivRebarTool, ParameterWritesKeepWhatTheHeadAccepted)
{
    CQxDetectDivRebar* p = Make();
    ASSERT_NE(p, nullptr);
    m_pDivision->ClearLog();
    EXPECT_EQ(p->SetScanMaxLine(30), 0);
    EXPECT_EQ(m_pDivision->Value(3), Bytes<int32_t>(30));
    EXPECT_EQ(p->SetFilterZRange(700.0f, 1100.0f), 0);
    EXPECT_EQ(m_pDivision->Value(5), Bytes<float>(700.0f));
    EXPECT_EQ(m_pDivision->Value(7), Bytes<float>(1100.0f));

    // A refused bound: its status, the getter keeps the old value; the accepted one is kept.
    m_pDivision->SetRefusal(7, -7);
    const int nRefused = QxHeadDetectParam::SetValue(dynamic_cast<IQxTrellonDevice*>(m_pDevice.Get()), 7, 1.0f);
    ASSERT_NE(nRefused, 0);
    EXPECT_EQ(p->SetFilterZRange(650.0f, 1200.0f), nRefused);
    float fFirst = 0, fSecond = 0;
    EXPECT_EQ(p->GetFilterZRange(&fFirst, &fSecond), 0);
    EXPECT_EQ(fFirst, 650.0f);
    EXPECT_EQ(fSecond, 1100.0f);

    m_pDivision->SetRefusal(13, -7);
    EXPECT_EQ(p->SetValidLines(9), nRefused);
    int32_t n = -1;
    EXPECT_EQ(p->GetValidLines(&n), 0);
    EXPECT_EQ(n, 0);
    // The run mode is kept even when refused (it picks the host's step source); the speed
    // answers 0 either way but is kept only when accepted.
    m_pDivision->SetRefusal(21, -7);
    EXPECT_EQ(p->SetRunMode(2), nRefused);
    EXPECT_EQ(p->GetRunMode(), 2);
    m_pDivision->SetRefusal(17, -7);
    EXPECT_EQ(p->SetSpeed(3.0), 0);
    double dSpeed = -1;
    EXPECT_EQ(p->GetSpeed(&dSpeed), 0);
    EXPECT_EQ(dSpeed, 0.0);
}

// Mode 3: the first line of a run lies at the begin offset with that as its step; every later
// line adds the encode distance; one block per last line, packed, its points on the scene.
TEST_F(DivRebarTool, FixedStepModePlacesEveryLineAndDeliversOneBlockPerLastLine)
{
    CQxDetectDivRebar* p = Make();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->SetScanMaxLine(4), 0);
    ASSERT_EQ(p->SetEncodeDistance(0.5f), 0);
    p->SetRunMode(3);
    p->ResetBeginOffsetValue(25.0);
    Start(p);
    PushLines(0, 6, 3, 20);
    ASSERT_TRUE(m_oRecorder.WaitBlocks(2));
    const auto vetBlocks = m_oRecorder.Blocks();
    ASSERT_EQ(vetBlocks.size(), 2u);
    EXPECT_FALSE(m_oRecorder.m_bGaps);
    const std::vector<SQxSimPoint> vetScene = QxSimRebarProfile(20);
    for (size_t b = 0; b < 2; ++b) {
        ASSERT_EQ(vetBlocks[b].size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            const SLine& s = vetBlocks[b][i];
            const size_t k = b * 3 + i;
            EXPECT_DOUBLE_EQ(s.sRecord.dX, 25.0 + 0.5 * static_cast<double>(k)) << k;
            EXPECT_DOUBLE_EQ(s.sRecord.dStep, k == 0 ? 25.0 : 0.5) << k;
            EXPECT_EQ(s.sRecord.nFrameIndex, static_cast<int64_t>(k));
            ASSERT_EQ(s.vet3D.size(), vetScene.size());
            for (size_t j = 0; j < s.vet3D.size(); ++j) {
                EXPECT_NEAR(s.vet3D[j].dX, s.sRecord.dX, 1e-3);
                EXPECT_NEAR(s.vet3D[j].dY, vetScene[j].fY, 1e-3);
                EXPECT_NEAR(s.vet3D[j].dZ, vetScene[j].fZ, 1e-3);
            }
        }
    }
}

// Modes 1 and 2 take the step from the time stamps (x speed) and from the encoder counts.
TEST_F(DivRebarTool, TimeAndEncoderModesStepByTheBlocksOwnValues)
{
    CQxDetectDivRebar* p = Make();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->SetScanMaxLine(4), 0);
    ASSERT_EQ(p->SetEncodeDistance(0.25f), 0);
    ASSERT_EQ(p->SetSpeed(2000.0), 0);
    uint32_t nFirst = 0;
    for (int nMode : {1, 2}) {
        SCOPED_TRACE(nMode);
        p->SetRunMode(nMode);
        Start(p);
        PushLines(nFirst, 4, 4, 10);
        ASSERT_TRUE(m_oRecorder.WaitBlocks(static_cast<size_t>(nMode)));
        ASSERT_EQ(p->StartAutoDetect(false), 0);
        const std::vector<SLine> vet = m_oRecorder.Blocks().back();
        ASSERT_EQ(vet.size(), 4u);
        for (size_t i = 1; i < vet.size(); ++i) {
            const SQxLaserLineData& a = vet[i - 1].sRecord;
            const SQxLaserLineData& b = vet[i].sRecord;
            const double dExpected = nMode == 1 ? static_cast<double>(b.nTimeStamp - a.nTimeStamp) * 2000.0 * 1e-6
                                                : static_cast<double>(b.nEncoderValue - a.nEncoderValue) * 0.25;
            EXPECT_GT(dExpected, 0.0);
            EXPECT_NEAR(b.dStep, dExpected, 1e-9) << i;
            EXPECT_NEAR(b.dX - a.dX, dExpected, 1e-9) << i;
        }
        nFirst += 4;
    }
}

// In run mode 1 a step more than half again as long as the one before is said, as information,
// and still taken.
TEST_F(DivRebarTool, ALongerTimeStepIsLoggedAndTaken)
{
    CQxDetectDivRebar* p = Make();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->SetScanMaxLine(4), 0);
    ASSERT_EQ(p->SetSpeed(2000.0), 0);
    ASSERT_EQ(p->SetRunMode(1), 0);
    Start(p);
    qxtest::LogCapture oLog;
    // Time stamps 1000, 1000, then 3000 apart: the last step is three times the one before.
    const uint32_t anTimeStamp[] = {1000, 2000, 3000, 6000};
    for (uint32_t i = 0; i < 4; ++i) {
        SQxSimDivRebarLine s;
        s.nFrameIndex = i;
        s.nTimeStamp = anTimeStamp[i];
        s.bLastLine = i == 3;
        s.vetPoints = QxSimRebarProfile(10);
        m_pStream->PushTypedRaw(QxSimDivRebarFrame(s, SQxSimFrameLayout{}));
    }
    ASSERT_TRUE(m_oRecorder.WaitBlocks(1));
    const std::vector<SLine> vet = m_oRecorder.Blocks()[0];
    ASSERT_EQ(vet.size(), 4u);
    EXPECT_GT(vet[2].sRecord.dStep, 0.0);
    EXPECT_NEAR(vet[3].sRecord.dStep, 3 * vet[2].sRecord.dStep, 1e-9);
    EXPECT_EQ(oLog.Levels("Error Step"), std::vector<int>{QxLogUtils::keLogInfo});
}

// Lines beyond the room of the buffers are dropped; their travel goes into the next recorded
// line's step. A line that fills the room exactly is kept.
TEST_F(DivRebarTool, ALineWithoutRoomIsDroppedAndItsTravelJoinsTheNextRecord)
{
    CQxDetectDivRebar* p = Make();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->SetScanMaxLine(1), 0);
    ASSERT_EQ(p->SetEncodeDistance(1.0f), 0);
    p->SetRunMode(3);
    const uint64_t nRoom = Capacity(1);
    ASSERT_GE(nRoom, 4u);
    const auto nHalf = static_cast<uint32_t>(nRoom / 2);
    Start(p);
    // Two halves fill the room (exactly, when it is even); the third line finds none.
    PushLines(0, 3, 100, nHalf);
    PushLines(3, 1, 4, 1);  // the block's last line, one point: no room either when exact
    ASSERT_TRUE(m_oRecorder.WaitBlocks(1));
    const std::vector<SLine> vet = m_oRecorder.Blocks()[0];
    if (nRoom % 2 == 0) {
        ASSERT_EQ(vet.size(), 2u) << "the exact fit is kept, later lines dropped";
    } else {
        ASSERT_EQ(vet.size(), 3u);
        EXPECT_DOUBLE_EQ(vet[2].sRecord.dStep, 2.0) << "the dropped line's travel joins the next record";
        EXPECT_EQ(vet[2].sRecord.nFrameIndex, 3);
    }
    // The next block starts with empty buffers: its first line's step covers the lines dropped.
    PushLines(4, 4, 4, 5);
    ASSERT_TRUE(m_oRecorder.WaitBlocks(2));
    const std::vector<SLine> vetNext = m_oRecorder.Blocks()[1];
    ASSERT_EQ(vetNext.size(), 4u);
    EXPECT_DOUBLE_EQ(vetNext[0].sRecord.dX, 4.0);
    EXPECT_DOUBLE_EQ(vetNext[0].sRecord.dStep, nRoom % 2 == 0 ? 3.0 : 1.0);

    // A later start without room by the parameters keeps the room once reached.
    ASSERT_EQ(p->StartAutoDetect(false), 0);
    ASSERT_EQ(p->SetScanMaxLine(0), 0);
    qxtest::LogCapture oLog;
    ASSERT_EQ(p->StartAutoDetect(true), 0);
    EXPECT_EQ(oLog.Count("leave no room for points"), 0);
    PushLines(8, 2, 2, nHalf);
    ASSERT_TRUE(m_oRecorder.WaitBlocks(3));
    EXPECT_EQ(m_oRecorder.Blocks()[2].size(), 2u);
}

// The start says once that there is no room; each block says once how many lines it lost.
TEST_F(DivRebarTool, NoRoomAtAllDeliversEmptyBlocks)
{
    CQxDetectDivRebar* p = Make();
    ASSERT_NE(p, nullptr);  // scan max line 0 from the head
    qxtest::LogCapture oLog;
    Start(p);
    EXPECT_EQ(oLog.Count("leave no room for points"), 1);
    PushLines(0, 4, 2, 8);
    ASSERT_TRUE(m_oRecorder.WaitBlocks(2));
    for (const auto& vet : m_oRecorder.Blocks()) {
        EXPECT_TRUE(vet.empty());
    }
    EXPECT_EQ(oLog.Count("2 lines of this block dropped: no room"), 2);
}

// A start whose detection ROI cannot be read answers the read's code instead of running
// without room for any line.
TEST_F(DivRebarTool, AnUnreadableDetectionROIFailsTheStart)
{
    CQxDetectDivRebar* p = Make();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->SetScanMaxLine(4), 0);
    m_pHead->Registers().Remove(0x40006C);  // the detection ROI block
    SQxLdROIRect sLeft{};
    SQxLdROIRect sRight{};
    const int nRead = dynamic_cast<IQxEyeDevice*>(m_pDevice.Get())->GetConfigDetectROI(&sLeft, &sRight);
    ASSERT_NE(nRead, 0);
    m_pSink = QxRef<CQxTrellonDeviceSink>(new CQxTrellonDeviceSink(&BlockRecorder::OnBlock, &m_oRecorder,
                                                                   SQxVideoResolution{}, SQxVideoResolution{},
                                                                   nullptr));
    p->SetResultSink(m_pSink.Get());
    EXPECT_EQ(p->StartAutoDetect(true), nRead);
    EXPECT_FALSE(p->IsAutoDetecting());
}

// A capacity beyond what one buffer can hold fails the start instead of wrapping around.
TEST_F(DivRebarTool, ACapacityBeyondOneBufferFailsTheStart)
{
    CQxDetectDivRebar* p = Make();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->SetScanMaxLine(0x7FFFFFFF), 0);
    ASSERT_GT(Capacity(0x7FFFFFFF) * sizeof(SQxLd3DPosition), 0xFFFFFFFFull);
    EXPECT_EQ(p->StartAutoDetect(true), QXLD_E_INVALID_ARG);
    EXPECT_FALSE(p->IsAutoDetecting());
}

// The host changes the encode distance while blocks arrive in run mode 2: the capture thread
// converts the counts with the distance the host just set (a race would show under
// ThreadSanitizer), and the lines after the last set step by that distance.
TEST_F(DivRebarTool, EncodeDistanceSetWhileBlocksArriveMovesLaterLines)
{
    CQxDetectDivRebar* p = Make();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->SetScanMaxLine(4), 0);
    ASSERT_EQ(p->SetEncodeDistance(0.5f), 0);
    ASSERT_EQ(p->SetRunMode(2), 0);
    Start(p);
    std::atomic<bool> bStop{false};
    std::thread oHost([&] {
        for (int i = 0; !bStop; ++i) {
            p->SetEncodeDistance(i % 2 != 0 ? 0.25f : 0.5f);
        }
    });
    for (uint32_t b = 0; b < 10; ++b) {
        PushLines(4 * b, 4, 4, 10);
        ASSERT_TRUE(m_oRecorder.WaitBlocks(b + 1));
    }
    bStop = true;
    oHost.join();
    ASSERT_EQ(p->SetEncodeDistance(2.0f), 0);
    PushLines(40, 4, 4, 10);
    ASSERT_TRUE(m_oRecorder.WaitBlocks(11));
    const std::vector<SLine> vet = m_oRecorder.Blocks().back();
    ASSERT_EQ(vet.size(), 4u);
    for (size_t i = 2; i < vet.size(); ++i) {
        EXPECT_NEAR(vet[i].sRecord.dStep, 4 * 2.0, 1e-9) << i;
        EXPECT_NEAR(vet[i].sRecord.dX - vet[i - 1].sRecord.dX, 4 * 2.0, 1e-9) << i;
    }
}

}  // namespace div_rebar_tool_test
