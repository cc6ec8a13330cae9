// Parcels through the logistics tool end to end: laser lines and box records from the simulated
// head, the travel and its resets, the box cut-out from the colour image and the codes read in
// it, all as the logistics callback receives them.
#include <cmath>
#include <fstream>

#include "kernel/debug_profile.h"
#include "kernel/image_utils.h"

#include "laser/logistics_fixture.h"
#include "tools/logistics/code_reader_data.h"

namespace logistics_frames_test {

using logistics_fixture::LogisticsTest;
using logistics_fixture::SCall;

const SQxSimParcel kParcel{-20, 20, -15, 15, 30, 1.0f};

template <class T>
std::vector<uint8_t> ValueBytes(T t)
{
    std::vector<uint8_t> v(sizeof(t));
    std::memcpy(v.data(), &t, sizeof(t));
    return v;
}

class LogisticsFramesTest : public LogisticsTest {
protected:
    // One parcel: a first line, an inner one and the last one with its records, after a colour
    // frame of it.
    void Parcel(uint16_t nScan, uint32_t nFirstIndex)
    {
        Color(nFirstIndex, {kParcel});
        Line(nFirstIndex, nScan, false);
        Line(nFirstIndex + 1, nScan, false);
        Line(nFirstIndex + 2, nScan, true);
        Records(nScan, {kParcel});
    }
    const SCall* LastCall(const std::vector<SCall>& v)
    {
        for (auto it = v.rbegin(); it != v.rend(); ++it) {
            if (it->nState == keLogisticsState_Last) {
                return &*it;
            }
        }
        return nullptr;
    }
    void Script(int nKind, std::vector<const char*> vetTexts)
    {
        logistics_fixture::ModuleHook<FnFakeCodeReaderScript>("fakeCodeReaderScript")(
            nKind, static_cast<int>(vetTexts.size()), vetTexts.data());
    }
};

// Box points reach the host shifted by the object start; the cut-out holds the parcel, and the
// codes read in it carry their texts and images.
TEST_F(LogisticsFramesTest, ParcelsReachTheCallbackWithCutOutsAndCodes)
{
    OpenHead({}, true);
    ASSERT_NE(NewTool(), nullptr);
    const std::string strLong(300, 'q');
    Script(0, {"QR-1", strLong.c_str()});
    Script(1, {"BAR-7", nullptr});
    logistics_fixture::ModuleHook<void (*)(int, int)>("fakeCodeReaderSetImage")(12, 10);
    ASSERT_EQ(m_pTool->EnableOutputClipImageMode(0x1 | 0x2), 0);
    ASSERT_EQ(m_pTool->SetDetectDataType(0x3), 0);
    ASSERT_EQ(m_pTool->ResetBeginOffsetValue(250.0), 0);
    Start();
    Parcel(5, 1);
    ASSERT_TRUE(WaitCalls(3));
    const std::vector<SCall> vetCalls = m_oLog.Calls();
    EXPECT_EQ(vetCalls[0].nState, keLogisticsState_First);
    const SCall* pLast = LastCall(vetCalls);
    ASSERT_NE(pLast, nullptr);
    ASSERT_EQ(pLast->vetBoxes.size(), 1u);
    const logistics_fixture::SBox& b = pLast->vetBoxes[0];
    const std::vector<std::vector<double>> vetTop = QxSimParcelTopPoints(kParcel, m_sBelt, 5);
    ASSERT_EQ(b.vetPoints.size(), vetTop.size());
    EXPECT_NEAR(b.vetPoints[0].dX, vetTop[0][0] + 250.0, 1e-3) << "outline placed at the object start";
    EXPECT_NEAR(b.vetPoints[0].dY, vetTop[0][1], 1e-3);

    ASSERT_TRUE(b.bClip);
    EXPECT_EQ(b.nClipWidth % 4, 0);
    EXPECT_GT(b.dBrightShare, 0.6) << "the cut-out holds the parcel";
    ASSERT_EQ(b.vetQR.size(), 2u);
    EXPECT_EQ(b.vetQR[0].strText, "QR-1");
    EXPECT_EQ(b.vetQR[1].strText, std::string(255, 'q')) << "texts are cut to 255 characters";
    EXPECT_TRUE(b.vetQR[0].bImage);
    EXPECT_EQ(b.vetQR[0].nWidth, 12);
    EXPECT_EQ(b.vetQR[1].nFirstPixel, 2);
    ASSERT_EQ(b.vetBar.size(), 2u);
    EXPECT_EQ(b.vetBar[0].strText, "BAR-7");
    EXPECT_EQ(b.vetBar[1].strText, "") << "a null text is an empty one";
    EXPECT_FALSE(b.vetBar[0].bImage) << "bar code images only with bit 0x4";
}

// Which attachments each setting gives: cut-outs without a reader's work, texts without
// images, nothing when both are off.
TEST_F(LogisticsFramesTest, AttachRulesFollowTheClipModeAndDetectType)
{
    OpenHead({}, true);
    ASSERT_NE(NewTool(), nullptr);
    Script(0, {"QR-1"});
    Script(1, {"BAR-1"});
    logistics_fixture::ModuleHook<void (*)(int, int)>("fakeCodeReaderSetImage")(8, 8);
    struct Case {
        const char* szName;
        int32_t nClip;
        int32_t nType;
        bool bClip;
        size_t nQR, nBar;
        bool bQRImage, bBarImage;
    };
    const Case cases[] = {
        {"cut-out only", 0x1, 0, true, 0, 0, false, false},
        {"texts only", 0, 0x3, false, 1, 1, false, false},
        {"bar images", 0x4, 0x2, false, 0, 1, false, true},
        {"nothing", 0, 0, false, 0, 0, false, false},
    };
    uint16_t nScan = 1;
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        ASSERT_EQ(m_pTool->EnableOutputClipImageMode(c.nClip), 0);
        ASSERT_EQ(m_pTool->SetDetectDataType(c.nType), 0);
        const size_t nBefore = m_oLog.Count();
        Parcel(nScan, 10u * nScan);
        ++nScan;
        ASSERT_TRUE(WaitCalls(nBefore + 3));
        const std::vector<SCall> vetNow = m_oLog.Calls();
        const SCall* pLast = LastCall(vetNow);
        ASSERT_NE(pLast, nullptr);
        ASSERT_EQ(pLast->vetBoxes.size(), 1u);
        const logistics_fixture::SBox& b = pLast->vetBoxes[0];
        EXPECT_EQ(b.bClip, c.bClip);
        EXPECT_EQ(b.vetQR.size(), c.nQR);
        EXPECT_EQ(b.vetBar.size(), c.nBar);
        EXPECT_EQ(!b.vetQR.empty() && b.vetQR[0].bImage, c.bQRImage);
        EXPECT_EQ(!b.vetBar.empty() && b.vetBar[0].bImage, c.bBarImage);
    }
}

// A code image size the reader makes up is refused: the code keeps its text, gets no image.
TEST_F(LogisticsFramesTest, CodeImageSizesBeyondTheCutOutAreRefused)
{
    OpenHead({}, true);
    ASSERT_NE(NewTool(), nullptr);
    Script(0, {"QR-1"});
    ASSERT_EQ(m_pTool->EnableOutputClipImageMode(0x2), 0);
    ASSERT_EQ(m_pTool->SetDetectDataType(0x1), 0);
    Start();
    uint16_t nScan = 1;
    for (auto [w, h] : {std::pair{100000, 4}, std::pair{0, 5}, std::pair{-3, 2}}) {
        logistics_fixture::ModuleHook<void (*)(int, int)>("fakeCodeReaderSetImage")(w, h);
        const size_t nBefore = m_oLog.Count();
        Parcel(nScan, 10u * nScan);
        ++nScan;
        ASSERT_TRUE(WaitCalls(nBefore + 3));
        const std::vector<SCall> vetNow = m_oLog.Calls();
        const SCall* pLast = LastCall(vetNow);
        ASSERT_NE(pLast, nullptr);
        ASSERT_EQ(pLast->vetBoxes.size(), 1u);
        ASSERT_EQ(pLast->vetBoxes[0].vetQR.size(), 1u);
        EXPECT_EQ(pLast->vetBoxes[0].vetQR[0].strText, "QR-1");
        EXPECT_FALSE(pLast->vetBoxes[0].vetQR[0].bImage) << w << " x " << h;
    }
}

// With the debug profile's switch the grey cut-out the reader gets is saved as test.bmp in the
// current directory.
TEST_F(LogisticsFramesTest, DebugSwitchSavesTheCodeImage)
{
    {
        std::ofstream("QxGlobalSetting.ini") << "EnableLogisticsImg:1\n";
    }
    UseTestNotify();
    OpenHead({}, true);
    ASSERT_NE(NewTool(), nullptr);
    Script(0, {"QR-1"});
    ASSERT_EQ(m_pTool->SetDetectDataType(0x1), 0);
    Start();
    Parcel(1, 1);
    ASSERT_TRUE(WaitCalls(3));
    QxRef<IQxSurface> saved;
    ASSERT_EQ(QxImageUtils::LoadImage(QxLogisticsImagePath().c_str(), nullptr, saved.Out()), 0);
    SQxSurfaceDesc sDesc{};
    saved->GetDesc(&sDesc);
    EXPECT_EQ(sDesc.nFrameWidth % 4, 0u);
    EXPECT_EQ(sDesc.eSurfaceFormat, uint32_t(keLdImage_Mono8));
}

// Without a colour camera: no map, no cut-outs or codes, and the clip setting is refused;
// every frame is still delivered.
TEST_F(LogisticsFramesTest, HeadWithoutColourCameraGetsNoCutOuts)
{
    OpenHead({}, false);
    ASSERT_NE(NewTool(), nullptr);
    int32_t nHeight = -1;
    int32_t nWidth = -1;
    EXPECT_EQ(m_pTool->GetForwardMap(&nHeight, &nWidth), nullptr);
    EXPECT_EQ(m_pTool->EnableOutputClipImageMode(1), QXLD_E_NOT_SUPPORTED);
    double dRT[16] = {1};
    EXPECT_EQ(m_pTool->QueryInverseRT(dRT, false), 0);
    EXPECT_EQ(dRT[0], 1.0) << "identity RT of a head never calibrated";
    Start();
    Line(1, 3, false);
    Line(2, 3, true);
    Records(3, {kParcel});
    ASSERT_TRUE(WaitCalls(2));
    const std::vector<SCall> vetNow = m_oLog.Calls();
        const SCall* pLast = LastCall(vetNow);
    ASSERT_NE(pLast, nullptr);
    ASSERT_EQ(pLast->vetBoxes.size(), 1u);
    EXPECT_FALSE(pLast->vetBoxes[0].bClip);
    EXPECT_TRUE(pLast->vetBoxes[0].vetQR.empty());
}

// The colour calibration as the tool keeps it: Tu and Tv divided by the focal length.
TEST_F(LogisticsFramesTest, ColourCalibrationIsKeptAfterTheDivisions)
{
    OpenHead({}, true);
    ASSERT_NE(NewTool(), nullptr);
    double dQ[16] = {};
    float fTu = 0, fTv = 0, fTk = 0;
    ASSERT_EQ(m_pTool->GetRGBCalibInfo(dQ, &fTu, &fTv, &fTk), 0);
    EXPECT_FLOAT_EQ(fTu, 5.0f);
    EXPECT_FLOAT_EQ(fTk, 1.0f);
    EXPECT_EQ(dQ[11], 1000.0);
    int32_t nHeight = 0;
    int32_t nWidth = 0;
    const uint8_t* pMap = m_pTool->GetForwardMap(&nHeight, &nWidth);
    ASSERT_NE(pMap, nullptr);
    EXPECT_EQ(nWidth, int32_t(logistics_fixture::kImageWidth));
    EXPECT_EQ(nHeight, int32_t(logistics_fixture::kImageHeight));
    EXPECT_EQ(pMap[0], 3) << "entry (0, 0) goes to column 3";
    EXPECT_EQ(pMap[2], 2);
}

// The parcel processor is started with the run, handed every logistics block and stopped.
TEST_F(LogisticsFramesTest, ParcelProcessorSeesTheRun)
{
    SQxSimLogisticsConfig sConfig;
    sConfig.bSoftwareProc = true;
    OpenHead(sConfig);
    ASSERT_NE(NewTool(), nullptr);
    Start();
    m_pStream->PushTypedRaw(QxSimObjInfoMessage({kParcel}));
    SQxSimLogisticsLine sLine;
    sLine.vetPoints = QxSimProfileAt(0, {kParcel}, m_sBelt);
    m_pStream->PushTypedRaw(QxSimLogisticsLaserFrame(sLine, SQxSimFrameLayout{}));
    auto fnCalls = logistics_fixture::ModuleHook<FnFakeLogisticsProcCalls>("fakeLogisticsProcCalls");
    ASSERT_TRUE(qxtest::WaitUntil([&] { return fnCalls().nLaserBlocks == 1 && fnCalls().nObjInfoBlocks == 1; },
                                  std::chrono::minutes(2)));
    EXPECT_EQ(fnCalls().nStart, 1);
    EXPECT_TRUE(fnCalls().bCallBack);
    ASSERT_EQ(m_pTool->StartAutoDetect(false), 0);
    EXPECT_EQ(fnCalls().nStop, 1);
}

// A start that may be recorded needs the head's detection windows: when they cannot be read
// the start answers the read's code and nothing runs, not even the parcel processor.
TEST_F(LogisticsFramesTest, UnreadableDetectionWindowsFailTheStartWithATestDataSaver)
{
    SQxSimLogisticsConfig sConfig;
    sConfig.bSoftwareProc = true;
    OpenHead(sConfig);
    UseTestNotify();  // publishes a test factory, whose saver the tool takes
    ASSERT_NE(NewTool(), nullptr);
    m_pHead->Registers().Remove(0x40006C);  // the detection ROI block
    SQxLdROIRect sLeft{};
    SQxLdROIRect sRight{};
    const int nRead = Dev()->GetConfigDetectROI(&sLeft, &sRight);
    ASSERT_NE(nRead, 0);
    qxtest::LogCapture oLog;
    const SQxVideoResolution sRes{static_cast<int32_t>(logistics_fixture::kImageWidth),
                                  static_cast<int32_t>(logistics_fixture::kImageHeight)};
    m_pSink = QxRef<CQxTrellonDeviceSink>(new CQxTrellonDeviceSink(&logistics_fixture::CallbackLog::OnLogistics,
                                                                   &m_oLog, sRes, sRes, m_pSurfacePool.Get()));
    m_pTool->SetResultSink(m_pSink.Get());
    EXPECT_EQ(m_pTool->StartAutoDetect(true), nRead);
    EXPECT_FALSE(m_pTool->IsAutoDetecting());
    EXPECT_EQ(oLog.Count("detection windows unreadable"), 1);
    auto fnCalls = logistics_fixture::ModuleHook<FnFakeLogisticsProcCalls>("fakeLogisticsProcCalls");
    EXPECT_EQ(fnCalls().nStart, 0);
}

}  // namespace logistics_frames_test

namespace logistics_encoder_cut_out_test {

using logistics_fixture::SCall;
using logistics_frames_test::kParcel;

// Heads that carry the scan number in the frame word, so that the laser lines have encoder
// counts of their own, in an encoder trigger mode.
class LogisticsEncoderCutOutTest : public logistics_fixture::LogisticsTest {
protected:
    void SetUp() override
    {
        m_nFrameHeaderVersion = 2;
        LogisticsTest::SetUp();
    }
};

// In encoder step mode the colour image is placed by its own count against the frame's: a
// count a little behind the frame's (also across the counter's wrap) is a short way back, not
// a whole counter period ahead, for the cut-out and for every frame after it.
TEST_F(LogisticsEncoderCutOutTest, ColourImageBehindTheFrameIsPlacedByItsOwnCount)
{
    OpenHead({}, true);
    ASSERT_NE(NewTool(), nullptr);
    ASSERT_EQ(m_pTool->EnableOutputClipImageMode(0x1), 0);
    ASSERT_EQ(m_pTool->SetEncodeDistance(0.1f), 0);
    ASSERT_EQ(Dev()->SetTriggerMode(2), 0);
    const double dPulse = static_cast<double>(0.1f);
    struct Case {
        const char* szName;
        uint16_t nFirst, nInner, nColor, nLast, nNext;  // raw counts as the head sends them
    };
    const Case cases[] = {
        {"colour count behind the frame's", 1000, 1200, 1150, 1600, 1601},
        {"colour count before the wrap, the frame's after it", 65400, 65500, 65530, 100, 101},
    };
    uint16_t nScan = 1;
    uint32_t nIndex = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        Start();
        const size_t nBefore = m_oLog.Count();
        // Travel since the parcel's first line when the colour image was taken (on this belt
        // 60 mm at most, well inside the image).
        const double dColorTravel = static_cast<uint16_t>(c.nColor - c.nFirst) * dPulse;
        Line(nIndex++, nScan, false, 1000, c.nFirst);
        Line(nIndex++, nScan, false, 1000, c.nInner);
        Color(nIndex, {kParcel}, dColorTravel, c.nColor);
        Line(nIndex++, nScan, true, 1000, c.nLast);
        Records(nScan, {kParcel});
        Line(nIndex++, static_cast<uint16_t>(nScan + 1), false, 1000, c.nNext);
        ASSERT_TRUE(WaitCalls(nBefore + 4));
        const std::vector<SCall> vetAll = m_oLog.Calls();
        const std::vector<SCall> v(vetAll.begin() + static_cast<std::ptrdiff_t>(nBefore), vetAll.end());
        ASSERT_EQ(v.size(), 4u);
        ASSERT_EQ(v[2].nState, keLogisticsState_Last);
        ASSERT_EQ(v[2].vetBoxes.size(), 1u);
        EXPECT_TRUE(v[2].vetBoxes[0].bClip);
        EXPECT_GT(v[2].vetBoxes[0].dBrightShare, 0.6) << "the cut-out holds the parcel";
        EXPECT_NEAR(v[1].dTotleStep - v[0].dTotleStep, static_cast<uint16_t>(c.nInner - c.nFirst) * dPulse, 1e-3);
        EXPECT_NEAR(v[2].dTotleStep - v[1].dTotleStep, static_cast<uint16_t>(c.nLast - c.nInner) * dPulse, 1e-3);
        EXPECT_EQ(v[3].nState, keLogisticsState_First);
        EXPECT_NEAR(v[3].dTotleStep - v[2].dTotleStep, dPulse, 1e-3) << "the next frame steps by its own count";
        ASSERT_EQ(m_pTool->StartAutoDetect(false), 0);
        m_pTool->ClearResultSink();
        nScan = static_cast<uint16_t>(nScan + 2);
    }
}

}  // namespace logistics_encoder_cut_out_test

namespace logistics_cut_rect_test {

// The cut-out rectangle: the corner onto the 4 x 2 raster toward zero, the size grown to the
// next multiple, then shifted back inside the image and cut to its size.
TEST(LogisticsCutRect, RectangleRules)
{
    struct Case {
        const char* szName;
        int32_t nRect[4];
        bool bCut;
        SQxLdROIRect sExpected;
    };
    const Case cases[] = {
        {"plain", {10, 30, 21, 40}, true, {8, 32, 20, 42}},
        {"width a multiple of 4 grows by 4", {8, 28, 20, 40}, true, {8, 32, 20, 42}},
        {"past the right edge", {154, 160, 10, 20}, true, {148, 160, 10, 22}},
        {"left of the image", {-5, 10, 10, 20}, true, {0, 16, 10, 22}},
        {"above the image", {10, 20, -3, 10}, true, {8, 24, 0, 14}},
        {"wider than the image", {0, 300, 0, 500}, true, {0, 160, 0, 120}},
        {"left = right", {20, 20, 0, 10}, false, {}},
        {"top > bottom", {20, 30, 10, 5}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        SQxLdROIRect s{-1, -1, -1, -1};
        EXPECT_EQ(CQxDetectLogistics::_CutRect(c.nRect, 160, 120, &s), c.bCut);
        if (c.bCut) {
            EXPECT_EQ(s.nLeft, c.sExpected.nLeft);
            EXPECT_EQ(s.nRight, c.sExpected.nRight);
            EXPECT_EQ(s.nTop, c.sExpected.nTop);
            EXPECT_EQ(s.nBottom, c.sExpected.nBottom);
        }
    }
}

}  // namespace logistics_cut_rect_test
