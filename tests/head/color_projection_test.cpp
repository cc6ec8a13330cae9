// Colour output of a head device: the calibration-data object, the point convertor made on
// switch-on (its remap table from the head or the "./MapData" cache), the projection of 3D
// points to colour pixels, and the calibration hand-out.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "calib_fixture.h"
#include "head/features/device_calib_data_opera.h"
#include "head/features/swing_motor_defaults.h"
#include "head/features/swing_motor_device.h"
#include "head/frames/camera_data_file.h"
#include "head/frames/xilinx_point_convertor.h"

namespace {

using qxtest::CalibDeviceTest;
using qxtest::FakeRGBCamera;

// fx 100, cx 160, fy 100, cy 120; the colour camera sits at the 3D origin.
constexpr float kCamInfo[4] = {100.0f, 160.0f, 100.0f, 120.0f};
// Three rows of four: an identity rotation with a zero fourth column, so a 3D point is already in
// the colour camera's coordinates.
constexpr float kRT[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
constexpr uint32_t kW = 320;
constexpr uint32_t kH = 240;

// Fixture for a device whose colour camera is a fake one. The fixture keeps its own reference in
// m_pCamera for as long as the device may use the camera.
class ColorProjectionTest : public CalibDeviceTest {
protected:
    // Can be called again within a test to get the next device, each time with a new camera. The
    // request log is cleared after the open, so later counts hold only what the test itself
    // causes.
    CQxXilinxTrellonDevice* OpenWithCamera(uint32_t nLinkSpeed = 0)
    {
        // Seeded after the open: a head with a colour camera would otherwise get its colour
        // output (with the device's own camera) at open already.
        CQxXilinxTrellonDevice* p = OpenDevice(nLinkSpeed);
        m_pHead->SeedColorCalibration(kCamInfo, kRT, kW, kH);
        m_pHead->ClearRequests();
        m_pCamera = QxRef<FakeRGBCamera>(new FakeRGBCamera());
        p->_SetRGBCameraForTest(m_pCamera.Get());
        return p;
    }
    void TearDown() override
    {
        // The device lets go of the camera while the fixture's reference still holds it, and both
        // happen before the base class tears the device down. A test that opened no device has
        // nothing to detach.
        if (Dev() != nullptr) {
            Dev()->_SetRGBCameraForTest(nullptr);
        }
        m_pCamera.Reset();
        CalibDeviceTest::TearDown();
    }
    // Colour pixel of a double point through the device.
    std::pair<int32_t, int32_t> Pixel(double x, double y, double z)
    {
        const SQxLd3DPoint s{x, y, z};
        // No case expects (7, 7), so an output left unwritten is noticed. The call returns 0 even
        // for a point without a pixel; the answer is then (-1, -1).
        int32_t n[2] = {7, 7};
        EXPECT_EQ(Dev()->CalcColor2DFrom3D(&s, n), 0);
        return {n[0], n[1]};
    }
    QxRef<FakeRGBCamera> m_pCamera;
};

TEST_F(ColorProjectionTest, NothingColourWithoutACamera)
{
    m_pHead->SeedColorCalibration(kCamInfo, kRT, kW, kH);
    CQxXilinxTrellonDevice* p = OpenDevice();
    // The pointers start at a non-null dummy value, so the null found afterwards must have been
    // written by the failing call.
    IQxRGBCamera* pICamera = reinterpret_cast<IQxRGBCamera*>(1);
    EXPECT_FALSE(p->GetRGBCamera(&pICamera));
    EXPECT_EQ(pICamera, nullptr);
    IQxSwingMotorDevice* pISwing = reinterpret_cast<IQxSwingMotorDevice*>(1);
    EXPECT_FALSE(p->GetSwingMotorDevice(&pISwing));
    EXPECT_EQ(pISwing, nullptr);
    EXPECT_EQ(p->EnableOutputColor2D(true), -80000);
    const SQxLd3DPoint s{0, 0, 1000};
    int32_t n[2];
    EXPECT_EQ(p->CalcColor2DFrom3D(&s, n), -80000);
    float fCam[9];
    float fRT[16];
    int32_t nSize[2];
    void* pTable = nullptr;
    EXPECT_EQ(p->GetRGBCalibParam(fCam, fRT, nSize, &pTable), -80000);
    size_t nCenterReads = 0;
    // The first payload word of command 14 is the area address, so only reads of the remap table
    // at 0xC000000 are counted. The length test keeps a short payload from being read past its
    // end.
    for (const auto& r : Seen(14)) {
        nCenterReads += r.vetPayload.size() >= 4 && QxWire::GetU32LE(r.vetPayload.data()) == 0xC000000;
    }
    // The table can be fetched by command 14 or by command 204, so the sum must be zero to rule
    // out both ways.
    EXPECT_EQ(nCenterReads + Seen(204).size(), 0u) << "no table is read";
    // The calibration data exists from open on.
    QxRef<IQxDeviceCalibDataOpera> pCalib;
    ASSERT_TRUE(p->GetDeviceCalibDataOpera(pCalib.Out()));
    uint8_t byInfo[16] = {};
    ASSERT_EQ(pCalib->GetRGBCalibCamInfo(byInfo), 0);
    EXPECT_EQ(std::memcmp(byInfo, kCamInfo, 16), 0);
    EXPECT_EQ(pCalib->WriteMapData(true, byInfo, 16), 0);
    EXPECT_TRUE(pCalib->IsDownloadMap());
}

TEST_F(ColorProjectionTest, PointsProjectThroughTheRemapTable)
{
    CQxXilinxTrellonDevice* p = OpenWithCamera();
    // The entry of projected pixel (10, 20) points outside the image.
    const uint8_t byOutside[4] = {kW & 0xFF, kW >> 8, 20, 0};
    // The table is stored column by column, so entry (u, v) lies at (u * kH + v) * 4: for (10, 20)
    // that is 2420 * 4 = 9680. It holds two little-endian 16-bit numbers, here column 320, one
    // past the last, and row 20. It has to be written before colour output is switched on, because
    // the table is fetched then.
    m_pHead->Flash().Write(0xC000000 + (10 * kH + 20) * 4, byOutside, 4);
    ASSERT_EQ(p->EnableOutputColor2D(true), 0);
    EXPECT_TRUE(p->_OutputColor2D());
    const size_t nTableReads = AreaRequests(14, 0xC000000);
    EXPECT_GT(nTableReads, 3u) << "end, begin, the pieces, end";

    const double kNaN = std::numeric_limits<double>::quiet_NaN();
    // x, y and z are the point handed in; u and v are the pixel expected after the remap, or -1
    // and -1 for none.
    struct SCase {
        const char* szName;
        double x, y, z;
        int32_t u, v;
    };
    // The table mirrors columns: projected (u, v) shows at (319 - u, v).
    const SCase cases[] = {
        {"centre", 0, 0, 1000, 159, 120},
        {"behind the camera", 0, 0, -1000, 159, 120},
        {"just left of column 0 truncates to it", -160.5, 0, 100, 319, 120},
        {"column W exactly", 1600, 0, 1000, -1, -1},
        {"left of the image", -200, 0, 100, -1, -1},
        {"below the image", 0, 240, 100, -1, -1},
        {"entry outside the image", -150, -100, 100, -1, -1},
        {"Z = 0", 1, 1, 0, -1, -1},
        {"origin: 0 / 0", 0, 0, 0, -1, -1},
        {"not a number", kNaN, 0, 1, -1, -1},
        {"far beyond int range", 1e30, 0, 1, -1, -1},
    };
    // A point gives u = 100 * x / z + 160 and v = 100 * y / z + 120, then the table is looked up.
    // For x = -160.5, z = 100 the column is -0.5, which truncates to 0 and maps to 319. For x =
    // 1600, z = 1000 it is 320, outside the image. The point (-150, -100, 100) lands on (10, 20),
    // the entry changed above. Results that are not a number or beyond int range must be sorted
    // out before the conversion, which C++ leaves undefined for them.
    for (const SCase& c : cases) {
        EXPECT_EQ(Pixel(c.x, c.y, c.z), std::make_pair(c.u, c.v)) << c.szName;
    }
    // Float points compute in float and give the same pixels.
    uint32_t n[2];
    // Called on the convertor itself, this overload writes unsigned numbers and marks a missing
    // pixel with kQxColorPixelNone, where the device call above gives -1.
    p->_PointConvertor()->CalcColor2DFrom3D(SQxLd3DPointF{0.0f, 0.0f, 1000.0f}, n);
    EXPECT_EQ(n[0], 159u);
    EXPECT_EQ(n[1], 120u);
    p->_PointConvertor()->CalcColor2DFrom3D(SQxLd3DPointF{1.0f, 1.0f, 0.0f}, n);
    EXPECT_EQ(n[0], kQxColorPixelNone);
    EXPECT_EQ(n[1], kQxColorPixelNone);

    // Switching off keeps the convertor; on again reuses it.
    ASSERT_EQ(p->EnableOutputColor2D(false), 0);
    EXPECT_EQ(Pixel(0, 0, 1000), std::make_pair(159, 120));
    ASSERT_EQ(p->EnableOutputColor2D(true), 0);
    // An unchanged count shows that switching on again did not fetch the table a second time.
    EXPECT_EQ(AreaRequests(14, 0xC000000), nTableReads);
}

TEST_F(ColorProjectionTest, CalibrationAndTableHandOut)
{
    CQxXilinxTrellonDevice* p = OpenWithCamera();
    float fCam[9];
    float fRT[16];
    int32_t nSize[2] = {};
    void* pTable = nullptr;
    // The calibration is handed out by way of the colour output, so a camera alone is not enough.
    EXPECT_EQ(p->GetRGBCalibParam(fCam, fRT, nSize, &pTable), -80000) << "before colour output is on";
    ASSERT_EQ(p->EnableOutputColor2D(true), 0);
    ASSERT_EQ(p->GetRGBCalibParam(fCam, fRT, nSize, &pTable), 0);
    // The four stored values fx, cx, fy, cy are spread over a 3 x 3 matrix by rows: fx at index 0,
    // cx at 2, fy at 4 and cy at 5.
    const float fWantCam[9] = {100, 0, 160, 0, 100, 120, 0, 0, 1};
    // The twelve stored values are completed with a last row of 0, 0, 0, 1.
    const float fWantRT[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(std::memcmp(fCam, fWantCam, sizeof(fCam)), 0);
    EXPECT_EQ(std::memcmp(fRT, fWantRT, sizeof(fRT)), 0);
    EXPECT_EQ(nSize[0], 320);
    EXPECT_EQ(nSize[1], 240);
    ASSERT_NE(pTable, nullptr);
    // Entry of projected pixel (5, 7), at byte (5 * 240 + 7) * 4 = 4828. Mirroring the columns
    // gives 319 - 5 = 314, and the row stays 7.
    const uint8_t* pEntry = static_cast<const uint8_t*>(pTable) + (5 * kH + 7) * 4;
    EXPECT_EQ(pEntry[0] | (pEntry[1] << 8), 314);
    EXPECT_EQ(pEntry[2] | (pEntry[3] << 8), 7);
    // A table that was handed out goes back through this call, which also clears the caller's
    // pointer.
    p->ReleaseRGBMapData(&pTable);
    EXPECT_EQ(pTable, nullptr);

    void* pUntouched = nullptr;
    // A missing size array is refused as a whole, and no table is handed out that the caller would
    // have to release.
    EXPECT_EQ(p->GetRGBCalibParam(fCam, fRT, nullptr, &pUntouched), -79993);
    EXPECT_EQ(pUntouched, nullptr);
}

TEST_F(ColorProjectionTest, RemapTableCache)
{
    CQxXilinxTrellonDevice* p = OpenWithCamera();
    // Must come before colour output is switched on, since that is when the table is looked for in
    // the cache. Here no file exists yet, so the head is read and the file written.
    ASSERT_EQ(p->EnableLocalMapDataLoad(true), 0);
    ASSERT_EQ(p->EnableOutputColor2D(true), 0);
    const std::string strFile = "./MapData/" + QxMapCacheFileId(*p->GetDeviceInfo()) + "_RMap.dat";
    std::vector<uint8_t> vetTable(kW * kH * 4);
    // The table is a single payload, so the second buffer is null with length 0.
    ASSERT_TRUE(QxReadCameraDataFile(strFile.c_str(), vetTable.data(), kW * kH * 4, nullptr, 0));
    EXPECT_EQ(vetTable, m_pHead->CalibMap(3));

    // The next device reads the file, not the head.
    CQxXilinxTrellonDevice* pNext = OpenWithCamera();
    ASSERT_EQ(pNext->EnableLocalMapDataLoad(true), 0);
    m_pHead->ClearRequests();
    ASSERT_EQ(pNext->EnableOutputColor2D(true), 0);
    // No area read at all: the table came from the file, and the pixel below shows that it is the
    // same one.
    EXPECT_EQ(AreaRequests(14, 0xC000000), 0u);
    EXPECT_EQ(Pixel(0, 0, 1000), std::make_pair(159, 120));

    // A damaged file: the head is asked again.
    std::ofstream(strFile, std::ios::binary | std::ios::trunc) << "CameraDataStart";
    // The file now holds 15 bytes, where a table of 320 * 240 * 4 bytes with its framing needs
    // 307236, so the reader refuses it.
    CQxXilinxTrellonDevice* pThird = OpenWithCamera();
    ASSERT_EQ(pThird->EnableLocalMapDataLoad(true), 0);
    m_pHead->ClearRequests();
    // A refused cache file does not make the call fail; the table is read from the head instead.
    ASSERT_EQ(pThird->EnableOutputColor2D(true), 0);
    EXPECT_GT(AreaRequests(14, 0xC000000), 0u);
    EXPECT_EQ(Pixel(0, 0, 1000), std::make_pair(159, 120));
}

TEST_F(ColorProjectionTest, NoTableNoConvertor)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    m_pCamera = QxRef<FakeRGBCamera>(new FakeRGBCamera());
    p->_SetRGBCameraForTest(m_pCamera.Get());
    // Takes away the 16-byte camera information, so the calibration read fails before a table is
    // asked for.
    m_pHead->Registers().Remove(0x300300);
    EXPECT_NE(p->EnableOutputColor2D(true), 0) << "the calibration cannot be read";
    // With both registers back the calibration can be read, even if all zero, and the next failure
    // must come from the table. 16 and 48 bytes are the four and twelve floats of kCamInfo and
    // kRT.
    m_pHead->Registers().Add(0x300300, 16, std::vector<uint8_t>(16, 0));
    m_pHead->Registers().Add(0x300310, 48, std::vector<uint8_t>(48, 0));
    // The head refuses each area read with -5, yet the caller gets -1: the head's own code is not
    // passed on here.
    m_pHead->SetCommand(14, [](const SQxSimPacket&, std::vector<uint8_t>&) { return -5; });
    EXPECT_EQ(p->EnableOutputColor2D(true), -1) << "no remap table";
    // A failed switch-on leaves neither a convertor nor the output flag behind.
    EXPECT_EQ(p->_PointConvertor(), nullptr);
    EXPECT_FALSE(p->_OutputColor2D());
    m_pCamera->m_sResolution = SQxVideoResolution{0, 240};
    EXPECT_EQ(p->EnableOutputColor2D(true), -1) << "no colour image size";
}

TEST(PointConvertor, WithoutATableEveryPixelIsNone)
{
    QxRef<CQxXilinxPointConvertor> pConvertor(new CQxXilinxPointConvertor());
    const float fCam[4] = {100, 160, 100, 120};
    // The calibration alone is set. Without a table the projection still has no pixel to give,
    // even for a point on the optical axis.
    pConvertor->SetRGBCalibParam(fCam, kRT);
    uint32_t n[2] = {};
    pConvertor->CalcColor2DFrom3D(0.0, 0.0, 1000.0, n);
    EXPECT_EQ(n[0], kQxColorPixelNone);
    // Sizes and pointer start non-zero, so the zeros and the null below show that the failing call
    // clears its outputs.
    uint32_t nSize[2] = {9, 9};
    void* pTable = &nSize;
    EXPECT_EQ(pConvertor->GetRGBMapData(nSize, &pTable), -79919);
    EXPECT_EQ(nSize[0], 0u);
    EXPECT_EQ(nSize[1], 0u);
    EXPECT_EQ(pTable, nullptr);
    EXPECT_EQ(pConvertor->GetRGBMapData(nullptr, &pTable), -79993);
    CQxXilinxPointConvertor::ReleaseRGBMapData(&pTable);  // null is fine
    CQxXilinxPointConvertor* pNone = reinterpret_cast<CQxXilinxPointConvertor*>(1);
    EXPECT_FALSE(QxCreateXilinxPointConvertor(nullptr, nullptr, &pNone, false, nullptr));
    EXPECT_EQ(pNone, nullptr);
}

// Fixture for heads that offer the table through command 204 as well. The tests differ in link
// speed, which decides between that command and reading the area piece by piece.
class CenterMapQueryTest : public ColorProjectionTest {
protected:
    void Configure(SQxSimHeadConfig& c) override
    {
        ColorProjectionTest::Configure(c);
        c.nRegCapability = 0x1000002 | 0x100;  // the centre map can be asked for with command 204
    }
    // These capability bits switch colour output on at open: the table is fetched there, and
    // the requests of the open are kept.
    CQxXilinxTrellonDevice* OpenSeeded(uint32_t nLinkSpeed)
    {
        // Unlike OpenWithCamera, everything is seeded before the open, because the table is
        // already fetched during it.
        m_pHead->SeedColorCalibration(kCamInfo, kRT, kW, kH);
        m_pHead->Registers().AddU32(0x740000, kW);  // the head's own colour camera
        m_pHead->Registers().AddU32(0x740004, kH);
        MakeDevice(nLinkSpeed);
        m_pHead->Registers().Remove(0x40030C);
        EXPECT_EQ(Dev()->Open(nullptr), 0);
        return Dev();
    }
};

TEST_F(CenterMapQueryTest, FastLinkAsksForTheWholeTable)
{
    m_pHead->Registers().AddU32(0x710018, 1000);
    CQxXilinxTrellonDevice* p = OpenSeeded(1000);
    ASSERT_TRUE(p->_OutputColor2D());
    ASSERT_EQ(Seen(204).size(), 1u);
    // One request brings the whole table, and the pixel check below shows it is used just like one
    // read from the area.
    EXPECT_EQ(Seen(204)[0].vetPayload, WordBytes({1, 3}));
    EXPECT_EQ(AreaRequests(14, 0xC000000), 0u);
    EXPECT_EQ(Pixel(0, 0, 1000), std::make_pair(159, 120));
}

TEST_F(CenterMapQueryTest, TenGigabitLinkReadsTheArea)
{
    m_pHead->Registers().AddU32(0x710018, 10000);
    CQxXilinxTrellonDevice* p = OpenSeeded(10000);
    ASSERT_TRUE(p->_OutputColor2D());
    // Same capability bits as in the test above; only the speed is 10000 instead of 1000, and
    // command 204 is then not used.
    EXPECT_EQ(Seen(204).size(), 0u);
    EXPECT_GT(AreaRequests(14, 0xC000000), 0u);
}

TEST(FeatureDefaults, UnwrittenOperationsAnswerNotSupported)
{
    QxRef<FakeRGBCamera> pCamera(new FakeRGBCamera());
    IQxRGBCamera* pI = pCamera.Get();
    EXPECT_EQ(pI->EnableRGB(true), -80000);
    int32_t nError = 0;
    // Operations that return a value answer 0 and put the error in the out parameter, while those
    // that return a code return -80000 directly.
    EXPECT_EQ(pI->GetRGBExpose(&nError), 0);
    EXPECT_EQ(nError, -80000);
    EXPECT_EQ(pI->CalcRGBUV(nullptr, 0), nullptr);

    // Adds nothing of its own, so each answer comes from the defaults. It can only be created
    // while the defaults leave no pure virtual method open.
    class CSwing : public CQxSwingMotorDefaults {};
    QxRef<CSwing> pSwing(new CSwing());
    EXPECT_EQ(pSwing->ApplySwingMotorWorkRange(), -80000);
    EXPECT_FALSE(pSwing->IsEnableSwingMotor());
    EXPECT_EQ(pSwing->GetSwingCurPos(&nError), 0);
    EXPECT_EQ(nError, -80000);
}

}  // namespace

namespace {

// The left pixel of a head point is the pinhole of the stereo calibration (focal 1000 px,
// principal point at the centre of the 1280 x 1024 image), available once the colour output
// made the point convertor.
TEST_F(ColorProjectionTest, LeftPixelOfAHeadPoint)
{
    CQxXilinxTrellonDevice* p = OpenWithCamera();
    const SQxLd3DPoint sPoint{10.0, 20.0, 500.0};
    int32_t nPixel[2] = {7, 7};
    // The stereo calibration is there from the open, but this call works through the point
    // convertor, which does not exist yet.
    EXPECT_EQ(p->Calc2DPointFrom3DPoint(&sPoint, nPixel), -80000);
    ASSERT_EQ(p->EnableOutputColor2D(true), 0);
    EXPECT_EQ(p->Calc2DPointFrom3DPoint(&sPoint, nPixel), 0);
    // 1000 * 10 / 500 + 640 = 660, and for the row 1000 * 20 / 500 + 512 = 552.
    EXPECT_EQ(nPixel[0], 660);
    EXPECT_EQ(nPixel[1], 552);
    const SQxLd3DPoint sOnPlane{0.0, 0.0, 0.0};
    // The division by z has no result here. The call still returns 0 and reports the missing pixel
    // in its output.
    EXPECT_EQ(p->Calc2DPointFrom3DPoint(&sOnPlane, nPixel), 0);
    EXPECT_EQ(nPixel[0], -1) << "no pixel for a point at z = 0";
}

}  // namespace
