// RGB calibration and synchronisation exports through the C interface: a simulated Kestrin
// head with a colour camera, and the fake sibling libraries for the other kinds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <qxld/qxld.h>

#include "capi/open_device.h"
#include "capi/fake_sibling_fixture.h"
#include "sim/sim_accessories.h"
#include "sim/sim_head.h"
#include "support/test_env.h"

namespace {

// Runs the colour-camera calls against three open devices: a simulated Kestrin head that supports
// them and two fake devices of other kinds that must refuse them. SetUp starts the head, writes
// its address to the device list, initialises the SDK and then opens the handles; TearDown undoes
// this in reverse. The tests write values and read them back through the head, and check that a
// wrong kind, a null handle, a null buffer and a lost head give distinct codes.
class RgbCalibExportsTest : public qxtest::FakeSiblingTest {
protected:
    void SetUp() override
    {
        FakeSiblingTest::SetUp();
        SQxSimHeadConfig cfg;
        cfg.strAddress = qxtest::UniqueLoopback();
        cfg.strSerial = "KESTRIN-RGB";
        cfg.nRegCapability = 0x2;  // a colour camera
        m_pHead = std::make_unique<CQxSimHead>(cfg);
        std::string strError;
        ASSERT_TRUE(m_pHead->Start(&strError)) << strError;
        // The file has to name the head's loopback address before QxLd_Init and the search that
        // follows, and the head is already running by then.
        m_oDir.WriteFile("DeviceList.ini", "[Global]\nDeviceCount=1\nDevice0=" + cfg.strAddress + "\n");
        int nInit = 0;
        ASSERT_EQ(QxLd_Init(&nInit), 0);
        m_hKestrin = Open(0x10, nullptr, nullptr);
        SQxLdOpenParam sParam{3, 7, false, {}};
        m_hDalbox = Open(0x1, "Dalbox-A", &sParam);
        m_hTrellon = Open(0x2, "Trellon-A", nullptr);
        ASSERT_TRUE(m_hKestrin && m_hDalbox && m_hTrellon);
    }
    void TearDown() override
    {
        // The SDK closes its devices while the head can still answer; stopping the head first
        // would leave open handles on a dead connection.
        QxLd_Destroy();
        m_pHead->Stop();
        FakeSiblingTest::TearDown();
    }

    static QxLdDeviceHandle Open(int nFlags, const char* szName, const SQxLdOpenParam* pParam)
    {
        return qxcapi::OpenSearched(nFlags, szName, pParam);
    }

    std::unique_ptr<CQxSimHead> m_pHead;
    QxLdDeviceHandle m_hKestrin = nullptr;
    QxLdDeviceHandle m_hDalbox = nullptr;
    QxLdDeviceHandle m_hTrellon = nullptr;
};

TEST_F(RgbCalibExportsTest, CalibrationDataRoundTripsThroughTheHead)
{
    uint8_t abyInfo[QXLD_RGB_CALIB_CAM_INFO_SIZE];
    for (size_t i = 0; i < sizeof(abyInfo); ++i) {
        abyInfo[i] = static_cast<uint8_t>(0x40 + i);
    }
    ASSERT_EQ(QxLd_SetRGBCalibCamInfo(m_hKestrin, abyInfo), 0);
    uint8_t abyBack[QXLD_RGB_CALIB_CAM_INFO_SIZE] = {};
    ASSERT_EQ(QxLd_GetRGBCalibCamInfo(m_hKestrin, abyBack), 0);
    EXPECT_EQ(std::memcmp(abyInfo, abyBack, sizeof(abyInfo)), 0);

    uint8_t abyRT[QXLD_RGB_CALIB_RT_MATRIX_SIZE];
    for (size_t i = 0; i < sizeof(abyRT); ++i) {
        // This pattern never equals the one above at the same index, since 3i + 1 = 64 + i would
        // need 2i = 63, and the byte wrap does not change that. A mix-up of the two stored blocks
        // would therefore be seen.
        abyRT[i] = static_cast<uint8_t>(3 * i + 1);
    }
    ASSERT_EQ(QxLd_SetRGBCalibRTMatrixData(m_hKestrin, abyRT), 0);
    uint8_t abyRTBack[QXLD_RGB_CALIB_RT_MATRIX_SIZE] = {};
    ASSERT_EQ(QxLd_GetRGBCalibRTMatrixData(m_hKestrin, abyRTBack), 0);
    EXPECT_EQ(std::memcmp(abyRT, abyRTBack, sizeof(abyRT)), 0);
}

TEST_F(RgbCalibExportsTest, CalibrationNeedsAKestrinHeadOnline)
{
    uint8_t aby[QXLD_RGB_CALIB_RT_MATRIX_SIZE] = {};
    EXPECT_EQ(QxLd_GetRGBCalibCamInfo(m_hTrellon, aby), -80000);
    EXPECT_EQ(QxLd_SetRGBCalibRTMatrixData(m_hDalbox, aby), -80000);
    EXPECT_EQ(QxLd_SetRGBCalibCamInfo(nullptr, aby), -79995);
    m_pHead->Stop();
    // With the head gone the exact code is left open, but it has to be a failure other than the
    // ones for a wrong kind of device and a null buffer.
    const int nOffline = QxLd_GetRGBCalibCamInfo(m_hKestrin, aby);
    EXPECT_LT(nOffline, 0);
    EXPECT_NE(nOffline, -80000);
    EXPECT_NE(nOffline, -59998);
}

TEST_F(RgbCalibExportsTest, NullBuffersAreRefusedWithoutTraffic)
{
    // Opening the head may already have written registers, so the log is emptied to hold just what
    // the calls below cause.
    m_pHead->Registers().ClearWrites();
    const float af[2] = {1, 2};
    float f = 0;
    float afOut[2] = {};
    int n = 0;
    // The calls run while this array is being built, one after the other, and the loop afterwards
    // only compares the stored codes. Each passes exactly one null buffer with the rest valid, so
    // the refusal can be traced to that argument.
    struct Case {
        const char* szName;
        int nResult;
    } aCases[] = {
        {"SetRGBCalibCamInfo", QxLd_SetRGBCalibCamInfo(m_hKestrin, nullptr)},
        {"GetRGBCalibCamInfo", QxLd_GetRGBCalibCamInfo(m_hKestrin, nullptr)},
        {"SetRGBCalibRTMatrixData", QxLd_SetRGBCalibRTMatrixData(m_hKestrin, nullptr)},
        {"GetRGBCalibRTMatrixData", QxLd_GetRGBCalibRTMatrixData(m_hKestrin, nullptr)},
        {"SetRGBASyncParamData middle", QxLd_SetRGBASyncParamData(m_hKestrin, 1, nullptr, af, 2)},
        {"SetRGBASyncParamData maximum", QxLd_SetRGBASyncParamData(m_hKestrin, 1, af, nullptr, 2)},
        {"GetRGBASyncParamData base", QxLd_GetRGBASyncParamData(m_hKestrin, nullptr, afOut, afOut, &n)},
        {"GetRGBASyncParamData middle", QxLd_GetRGBASyncParamData(m_hKestrin, &f, nullptr, afOut, &n)},
        {"GetRGBASyncParamData maximum", QxLd_GetRGBASyncParamData(m_hKestrin, &f, afOut, nullptr, &n)},
        {"GetRGBASyncParamData divisor", QxLd_GetRGBASyncParamData(m_hKestrin, &f, afOut, afOut, nullptr)},
    };
    for (const Case& c : aCases) {
        EXPECT_EQ(c.nResult, -59998) << c.szName;
    }
    // This call returns a pointer and has no code to give, so the refusal shows as null.
    EXPECT_EQ(QxLd_CalcRGBUV(m_hKestrin, nullptr, 2), nullptr);
    EXPECT_TRUE(m_pHead->Registers().Writes().empty());
}

TEST_F(RgbCalibExportsTest, AsyncParametersAndDepthPairing)
{
    // These values are exact in binary, and the four array entries differ, so swapped arrays or
    // entries would show.
    const float afMiddle[2] = {1.5f, 2.5f};
    const float afMaximum[2] = {3.5f, 4.5f};
    ASSERT_EQ(QxLd_SetRGBASyncParamData(m_hKestrin, 0.25f, afMiddle, afMaximum, 6), 0);
    float fBase = 0;
    float afM[2] = {};
    float afX[2] = {};
    int nDivisor = 0;
    ASSERT_EQ(QxLd_GetRGBASyncParamData(m_hKestrin, &fBase, afM, afX, &nDivisor), 0);
    EXPECT_FLOAT_EQ(fBase, 0.25f);
    EXPECT_FLOAT_EQ(afM[1], 2.5f);
    EXPECT_FLOAT_EQ(afX[0], 3.5f);
    EXPECT_EQ(nDivisor, 6);
    EXPECT_EQ(QxLd_SetRGBASyncParamData(m_hTrellon, 0.25f, afMiddle, afMaximum, 6), -80000);
    EXPECT_EQ(QxLd_GetRGBASyncParamData(nullptr, &fBase, afM, afX, &nDivisor), -79995);

    // Starts at 1, so the 0 expected later must have been written by the call.
    int nError = 1;
    ASSERT_EQ(QxLd_SetRGBDFineTune(m_hKestrin, 1.25f), 0);
    EXPECT_FLOAT_EQ(QxLd_GetRGBDFineTune(m_hKestrin, &nError), 1.25f);
    EXPECT_EQ(nError, 0);
    ASSERT_EQ(QxLd_SetRGBDPostFrameNum(m_hKestrin, 3), 0);
    EXPECT_EQ(QxLd_GetRGBDPostFrameNum(m_hKestrin, &nError), 3);
    EXPECT_EQ(nError, 0);

    // These getters return the value itself and report failure through nError, with -1 or 0.0 as
    // the value. A wrong kind of device gives -79995 here, while the setters below give -80000 for
    // it.
    EXPECT_EQ(QxLd_GetRGBDPostFrameNum(m_hDalbox, &nError), -1);
    EXPECT_EQ(nError, -79995);
    EXPECT_EQ(QxLd_GetRGBDFineTune(m_hTrellon, &nError), 0.0f);
    EXPECT_EQ(nError, -79995);
    EXPECT_EQ(QxLd_SetRGBDFineTune(m_hDalbox, 1.0f), -80000);
    EXPECT_EQ(QxLd_SetRGBDPostFrameNum(m_hTrellon, 1), -80000);
    QxLd_Destroy();
    // The missing initialisation is reported ahead of the null handle, which would otherwise give
    // -79995.
    EXPECT_EQ(QxLd_GetRGBDPostFrameNum(nullptr, &nError), -1);
    EXPECT_EQ(nError, -60000);
    // Initialises the SDK again so that TearDown's QxLd_Destroy has something to end; the three
    // member handles are stale from here on.
    int nInit = 0;
    ASSERT_EQ(QxLd_Init(&nInit), 0);
}

TEST_F(RgbCalibExportsTest, ProjectionPointsIntoTheCamerasReply)
{
    // The reply holds two integers per point, and the simulated head returns x and y unchanged.
    // Index 0 is therefore the first point's 10 and index 5 the third point's 60, the last of six
    // entries.
    const SQxLd3DPointF aPoints[3] = {{10, 20, 1}, {30, 40, 1}, {50, 60, 1}};
    const int* pUV = QxLd_CalcRGBUV(m_hKestrin, aPoints, 3);
    ASSERT_NE(pUV, nullptr);
    EXPECT_EQ(pUV[0], 10);
    EXPECT_EQ(pUV[5], 60);
    // A null list is accepted when the count is 0, while the same null with a count of 2 is
    // refused.
    EXPECT_NE(QxLd_CalcRGBUV(m_hKestrin, nullptr, 0), nullptr);  // the head answers a count of 0

    // A reply whose count does not match the request is dropped whole, so the caller never gets a
    // list shorter than it asked for. The offset is reset so that the following refusals come from
    // the handles alone.
    m_pHead->Accessories().SetUVCountOffset(-1);  // the head answers one entry too few
    EXPECT_EQ(QxLd_CalcRGBUV(m_hKestrin, aPoints, 3), nullptr);
    m_pHead->Accessories().SetUVCountOffset(0);

    EXPECT_EQ(QxLd_CalcRGBUV(m_hTrellon, aPoints, 3), nullptr);
    EXPECT_EQ(QxLd_CalcRGBUV(nullptr, aPoints, 3), nullptr);
}

class RgbCalibNoCameraTest : public qxtest::WorkDirTest {};

TEST_F(RgbCalibNoCameraTest, HeadWithoutColourCameraIsNotSupported)
{
    // The capability field keeps its default here, where the other fixture sets 0x2; this head is
    // the right kind of device but still gets the code for an unsupported one.
    SQxSimHeadConfig cfg;
    cfg.strAddress = qxtest::UniqueLoopback();
    CQxSimHead oHead(cfg);
    std::string strError;
    ASSERT_TRUE(oHead.Start(&strError)) << strError;
    m_oDir.WriteFile("DeviceList.ini", "[Global]\nDeviceCount=1\nDevice0=" + cfg.strAddress + "\n");
    int nInit = 0;
    ASSERT_EQ(QxLd_Init(&nInit), 0);
    QxLdDeviceHandle h = qxcapi::OpenSearched(0x10, nullptr, nullptr);
    ASSERT_NE(h, nullptr);
    const float af[2] = {1, 2};
    EXPECT_EQ(QxLd_SetRGBASyncParamData(h, 1, af, af, 1), -80000);
    const SQxLd3DPointF pt{1, 2, 3};
    EXPECT_EQ(QxLd_CalcRGBUV(h, &pt, 1), nullptr);
    QxLd_Destroy();
    oHead.Stop();
}

}  // namespace
