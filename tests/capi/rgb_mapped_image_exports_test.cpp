// A simulated head whose colour camera is calibrated over its scene: the RGB cloud-point tool
// and the RGB map through the C interface put points where that calibration sees them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <qxld/qxld.h>

#include "capi/pointcloud_fixture.h"
#include "sim/sim_color_camera.h"

namespace rgb_mapped_image_test {

// Projects 3D points into the picture of a calibrated colour camera through the C interface and
// checks which pixels and colours come back. Six scene points with known projections, three inside
// the picture and three not, feed both a cloud-point tool and the function that maps a picture
// onto a point list. The tool takes its points between a begin and an end call before it is
// searched; the mapping does everything in one call and hands out memory that the fixture
// releases. A head without calibration shows that both are refused.
constexpr uint32_t kColorWidth = 640;
constexpr uint32_t kColorHeight = 480;

// The scene's calibration (focal 1600 px, camera over the laser line x = -300, principal point
// (320, 240)): u = 1600 (x + 300) / z + 320, v = 1600 y / z + 240.
class ColourHeadTest : public qxpctest::PointCloudHeadTest {
protected:
    // Overridden to attach an otherwise identical camera without calibration.
    virtual bool Calibrated() const { return true; }
    void _BeforeOpen() override
    {
        SQxSimColorCameraConfig sColor;
        sColor.nSensorWidth = kColorWidth;
        sColor.nSensorHeight = kColorHeight;
        sColor.bCalibrated = Calibrated();
        // The camera works on the inherited head. As a member of the derived class it is destroyed
        // before the head is.
        m_pColor = std::make_unique<CQxSimColorCamera>(*m_pHead, sColor);
    }
    std::unique_ptr<CQxSimColorCamera> m_pColor;
};

class ColourHeadWithoutCalibration : public ColourHeadTest {
protected:
    bool Calibrated() const override { return false; }
};

// Seen at (320, 80), outside (row 507), at (520, 240), outside (column 800), at (240, 320),
// behind the camera.
const SQxLd3DPointF kScenePoints[6] = {{-300, -100, 1000}, {-300, 150, 900}, {-200, 0, 800},
                                       {0, 0, 1000},       {-350, 50, 1000}, {-300, 0, -50}};

TEST_F(ColourHeadTest, CloudPointToolFindsPixelsAndPointsBothWays)
{
    QxLdRGBCloudPointToolHandle hTool = QxLd_CreateRGBCloudPointTool(m_hHead);
    ASSERT_NE(hTool, nullptr);
    // Record type 1 (no colour word), six records, then the points themselves.
    const SQxLdPointProfile sProfile{1, 6, kScenePoints};
    ASSERT_EQ(QxLd_BeginPushPointToRGBCloudPointTool(hTool, 0), 0);
    ASSERT_EQ(QxLd_PushPointToRGBCloudPointTool(hTool, &sProfile), 0);
    ASSERT_EQ(QxLd_EndPushPointToRGBCloudPointTool(hTool), 0);

    struct SCase {
        SQxLd3DPoint sPoint;
        int nResult;
        SQxLd2DPoint sPixel;
    };
    // Two traces: (-200, 0, 800) gives u = 1600 * 100 / 800 + 320 = 520 and v = 240; (-300.2, 0.2,
    // 1000) gives 319.68 and 240.32, so u has to be rounded, as cutting it off would give 319. The
    // point at z = -50 would compute to (320, 240), inside the picture, so the sign of the depth
    // has to be tested too.
    const SCase kCases[] = {
        {{-300, -100, 1000}, 0, {320, 80}},
        {{-200, 0, 800}, 0, {520, 240}},
        {{-350, 50, 1000}, 0, {240, 320}},
        {{-300.2, 0.2, 1000}, 0, {320, 240}},  // 0.32 px off: rounded
        {{-300, 150, 900}, -99991, {}},        // below the image
        {{-300, 0, -50}, -99991, {}},          // behind the camera
    };
    for (const SCase& c : kCases) {
        // No pixel is negative, so -7 shows a result that was never written.
        SQxLd2DPoint sPixel{-7, -7};
        EXPECT_EQ(QxLd_Find2DPosFrom3DPointForRGBCloudPointTool(hTool, c.sPoint, &sPixel), c.nResult) << c.sPoint.dX;
        if (c.nResult == 0) {
            EXPECT_EQ(sPixel.nX, c.sPixel.nX) << c.sPoint.dX;
            EXPECT_EQ(sPixel.nY, c.sPixel.nY) << c.sPoint.dX;
        }
    }
    // Near (520, 240) lies the third point, near (245, 318) the fifth.
    SQxLd2DPoint sPos{523, 238};
    SQxLd3DPoint sFound{};
    ASSERT_EQ(QxLd_Find3DPointFrom2DPosForRGBCloudPointTool(hTool, &sPos, &sFound), 0);
    // Compared exactly: the answer is the pushed point itself, not one computed back from the
    // pixel, and these values survive the change from float to double.
    EXPECT_EQ(sFound.dX, -200.0);
    EXPECT_EQ(sFound.dZ, 800.0);
    sPos = SQxLd2DPoint{245, 318};
    ASSERT_EQ(QxLd_Find3DPointFrom2DPosForRGBCloudPointTool(hTool, &sPos, &sFound), 0);
    EXPECT_EQ(sFound.dX, -350.0);
    EXPECT_EQ(sFound.dY, 50.0);
    EXPECT_EQ(QxLd_DestroyRGBCloudPointTool(hTool), 0);
}

// A destroyed RGB cloud-point tool is never called through: every export answers the null-tool
// code with a log line, a destroy twice as well, and the tool made beside it goes on.
TEST_F(ColourHeadTest, DestroyedCloudPointToolAnswersTheNullToolCode)
{
    // Static, so the lambdas below can name it without capturing anything.
    static const SQxLdPointProfile s_sProfile{1, 6, kScenePoints};
    const std::vector<qxpctest::SHandleRow> vetRows = {
        {"QxLd_BeginPushPointToRGBCloudPointTool", [](void* h) { return QxLd_BeginPushPointToRGBCloudPointTool(h, 0); }},
        {"QxLd_PushPointToRGBCloudPointTool",
         [](void* h) { return QxLd_PushPointToRGBCloudPointTool(h, &s_sProfile); }},
        {"QxLd_EndPushPointToRGBCloudPointTool", [](void* h) { return QxLd_EndPushPointToRGBCloudPointTool(h); }},
        {"QxLd_Find3DPointFrom2DPosForRGBCloudPointTool",
         [](void* h) {
             SQxLd2DPoint sPos{320, 80};
             SQxLd3DPoint sFound{};
             return QxLd_Find3DPointFrom2DPosForRGBCloudPointTool(h, &sPos, &sFound);
         }},
        {"QxLd_Find2DPosFrom3DPointForRGBCloudPointTool",
         [](void* h) {
             SQxLd2DPoint sPixel{};
             return QxLd_Find2DPosFrom3DPointForRGBCloudPointTool(h, SQxLd3DPoint{-300, -100, 1000}, &sPixel);
         }},
        {"QxLd_DestroyRGBCloudPointTool", [](void* h) { return QxLd_DestroyRGBCloudPointTool(h); }},
    };
    QxLdRGBCloudPointToolHandle hLive = QxLd_CreateRGBCloudPointTool(m_hHead);
    QxLdRGBCloudPointToolHandle hDead = QxLd_CreateRGBCloudPointTool(m_hHead);
    ASSERT_NE(hLive, nullptr);
    ASSERT_NE(hDead, nullptr);
    // Leaves the tool in the middle of a push, so it is destroyed with that push still open.
    ASSERT_EQ(QxLd_BeginPushPointToRGBCloudPointTool(hDead, 0), 0);
    ASSERT_EQ(QxLd_DestroyRGBCloudPointTool(hDead), 0);
    qxpctest::ExpectNotLive(hDead, vetRows, -79931);

    ASSERT_EQ(QxLd_BeginPushPointToRGBCloudPointTool(hLive, 0), 0);
    ASSERT_EQ(QxLd_PushPointToRGBCloudPointTool(hLive, &s_sProfile), 0);
    ASSERT_EQ(QxLd_EndPushPointToRGBCloudPointTool(hLive), 0);
    SQxLd2DPoint sPixel{-7, -7};
    // Repeats a known projection, 520 and 240, on the tool that was alive all along.
    ASSERT_EQ(QxLd_Find2DPosFrom3DPointForRGBCloudPointTool(hLive, SQxLd3DPoint{-200, 0, 800}, &sPixel), 0);
    EXPECT_EQ(sPixel.nX, 520);
    EXPECT_EQ(sPixel.nY, 240);
    EXPECT_EQ(QxLd_DestroyRGBCloudPointTool(hLive), 0);
    // One line for each of the six rows and none from the live tool, whose destroy has already run
    // when the lines are counted.
    EXPECT_EQ(qxtest::LogLinesWith(" is no live handle"), static_cast<int>(vetRows.size()));
}

// A colour picture whose pixel (u, v) tells where it is: R = u mod 256, G = v mod 256,
// B = (u / 256) x 16 + v / 256.
class MappedRGBImages : public ColourHeadTest {
protected:
    // Unique for each pixel of 640 x 480, since the low byte carries the high parts of both. (520,
    // 240) becomes 0x08F020: 520 mod 256 = 8, 240 = 0xF0, and 2 * 16 + 0 = 0x20.
    static uint32_t Code(uint32_t u, uint32_t v) { return (u & 0xFF) << 16 | (v & 0xFF) << 8 | ((u >> 8) << 4 | v >> 8); }
    void SetUp() override
    {
        ColourHeadTest::SetUp();
        m_vetPixels.resize(kColorWidth * kColorHeight * 3);
        for (uint32_t v = 0; v < kColorHeight; ++v) {
            for (uint32_t u = 0; u < kColorWidth; ++u) {
                const uint32_t n = Code(u, v);
                // Three bytes per pixel in the order R, G, B with no padding between rows, 921600
                // bytes in all.
                uint8_t* p = &m_vetPixels[(v * kColorWidth + u) * 3];
                p[0] = static_cast<uint8_t>(n >> 16);
                p[1] = static_cast<uint8_t>(n >> 8);
                p[2] = static_cast<uint8_t>(n);
            }
        }
        // The image only points into m_vetPixels, so the vector must not be resized while the
        // image is in use.
        m_sImage = SQxLdImageData{m_vetPixels.data(), static_cast<uint32_t>(m_vetPixels.size()), 0, 0, kColorWidth,
                                  kColorHeight, keLdImage_RGB24, 8, 3, {}};
    }
    void TearDown() override
    {
        // Frees the last result before the base fixture takes down the head.
        QxLd_ReleaseImageAndPointCloudMappedResult(&m_pOut, &m_pOutList);
        ColourHeadTest::TearDown();
    }
    int Map(uint32_t eType, uint32_t nCount, const void* pList, bool bClip)
    {
        // Releases the previous result first, so one test can map several times without leaking.
        // On the first call both pointers are still null.
        QxLd_ReleaseImageAndPointCloudMappedResult(&m_pOut, &m_pOutList);
        return QxLd_GetMappedRGBImageAndPointCloud(m_hHead, &m_sImage, eType, nCount, pList, bClip, &m_pOut,
                                                   &m_nOutCount, &m_pOutList);
    }

    std::vector<uint8_t> m_vetPixels;
    SQxLdImageData m_sImage{};
    SQxLdImageData* m_pOut = nullptr;
    uint32_t m_nOutCount = 0;
    void* m_pOutList = nullptr;
};

std::vector<SQxLd3DPointFColor> ColourRecords()
{
    std::vector<SQxLd3DPointFColor> vet;
    for (const SQxLd3DPointF& p : kScenePoints) {
        // The colour given differs from the code of every expected pixel, so a word that was not
        // replaced would be noticed.
        vet.push_back({p.fX, p.fY, p.fZ, 0xABCDEFu});
    }
    return vet;
}

TEST_F(MappedRGBImages, PointsInsideTheColourImageTakeTheColourOfTheirPixel)
{
    const std::vector<SQxLd3DPointFColor> vetIn = ColourRecords();
    // Type 3 records carry a colour word. The six go in, and the three seen by the camera come out
    // in their input order.
    ASSERT_EQ(Map(3, 6, vetIn.data(), false), 0);
    ASSERT_EQ(m_nOutCount, 3u);
    const auto* pSel = static_cast<const SQxLd3DPointFColor*>(m_pOutList);
    const struct {
        size_t nInput;
        uint32_t u, v;
    } kSeen[3] = {{0, 320, 80}, {2, 520, 240}, {4, 240, 320}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(pSel[i].fX, vetIn[kSeen[i].nInput].fX) << i;
        EXPECT_EQ(pSel[i].fY, vetIn[kSeen[i].nInput].fY) << i;
        EXPECT_EQ(pSel[i].fZ, vetIn[kSeen[i].nInput].fZ) << i;
        EXPECT_EQ(pSel[i].nColor, Code(kSeen[i].u, kSeen[i].v)) << i;
    }
    ASSERT_NE(m_pOut, nullptr);
    EXPECT_EQ(m_pOut->nWidth, kColorWidth);
    EXPECT_EQ(m_pOut->nHeight, kColorHeight);
    ASSERT_EQ(m_pOut->nDataSize, m_vetPixels.size());
    // Without clipping the whole picture comes back unchanged; only the point list is reduced.
    EXPECT_EQ(std::memcmp(m_pOut->pData, m_vetPixels.data(), m_vetPixels.size()), 0);

    // The output flag clips to the box of the three pixels: columns 240..520, rows 80..320.
    ASSERT_EQ(Map(3, 6, vetIn.data(), true), 0);
    // Both edges belong to the box, hence 520 - 240 + 1 = 281 columns and 320 - 80 + 1 = 241 rows.
    ASSERT_NE(m_pOut, nullptr);
    EXPECT_EQ(m_pOut->nOffsetX, 240u);
    EXPECT_EQ(m_pOut->nOffsetY, 80u);
    EXPECT_EQ(m_pOut->nWidth, 281u);
    EXPECT_EQ(m_pOut->nHeight, 241u);
    // The last pixel of the clipped picture, row 240 and column 280, at three bytes each. It is
    // (520, 320) of the full picture, where no point lies, so this checks the copied area and not
    // the mapping.
    const uint8_t* pLast = m_pOut->pData + (240 * 281 + 280) * 3;
    EXPECT_EQ(uint32_t{pLast[0]} << 16 | uint32_t{pLast[1]} << 8 | pLast[2], Code(520, 320));
}

TEST_F(MappedRGBImages, RecordsWithoutColourPassUnchangedAndGreyImagesGiveGrey)
{
    // Type 1 has no colour word: ten points inside, 120 bytes of result, ten records back as given.
    std::vector<SQxLd3DPointF> vetIn;
    for (int i = 0; i < 10; ++i) {
        // All ten are inside: the first lands on (320, 160), and the last, (-210, -5, 1000), on
        // (464, 232).
        vetIn.push_back({-300.0f + 10.0f * i, -50.0f + 5.0f * i, 1000.0f});
    }
    ASSERT_EQ(Map(1, 10, vetIn.data(), false), 0);
    ASSERT_EQ(m_nOutCount, 10u);
    EXPECT_EQ(std::memcmp(m_pOutList, vetIn.data(), 120), 0);

    // A grey picture: the colour word is the grey byte of the pixel.
    std::vector<uint8_t> vetGrey(kColorWidth * kColorHeight);
    for (size_t i = 0; i < vetGrey.size(); ++i) {
        // A row of 640 is no multiple of 253, so the pixel straight above or below has another
        // grey and a wrong row shows.
        vetGrey[i] = static_cast<uint8_t>(i % 253);
    }
    m_sImage = SQxLdImageData{vetGrey.data(), static_cast<uint32_t>(vetGrey.size()), 0, 0, kColorWidth, kColorHeight,
                              keLdImage_Mono8, 8, 1, {}};
    const std::vector<SQxLd3DPointFColor> vetColour = ColourRecords();
    ASSERT_EQ(Map(3, 6, vetColour.data(), false), 0);
    ASSERT_EQ(m_nOutCount, 3u);
    // The second result is the scene's third point at (520, 240): index 240 * 640 + 520 = 154120,
    // and 154120 % 253 = 43.
    EXPECT_EQ(static_cast<const SQxLd3DPointFColor*>(m_pOutList)[1].nColor, vetGrey[240 * kColorWidth + 520]);
}

TEST_F(ColourHeadWithoutCalibration, NoToolAndNoMapWithoutTheColourCalibration)
{
    EXPECT_EQ(QxLd_CreateRGBCloudPointTool(m_hHead), nullptr);
    std::vector<uint8_t> vetPixels(kColorWidth * kColorHeight, 1);
    const SQxLdImageData sImage{vetPixels.data(), static_cast<uint32_t>(vetPixels.size()), 0, 0, kColorWidth,
                                kColorHeight, keLdImage_Mono8, 8, 1, {}};
    // A non-null value that is never followed; it shows that the call itself sets the pointer to
    // null. The count and the list pointer are preset for the same reason.
    SQxLdImageData* pOut = reinterpret_cast<SQxLdImageData*>(0x10);
    uint32_t nCount = 5;
    void* pList = &nCount;
    // The arguments are valid here, so the call clears its outputs before it reports the missing
    // calibration.
    EXPECT_EQ(QxLd_GetMappedRGBImageAndPointCloud(m_hHead, &sImage, 1, 6, kScenePoints, false, &pOut, &nCount, &pList),
              -89996);
    EXPECT_EQ(pOut, nullptr);
    EXPECT_EQ(nCount, 0u);
    EXPECT_EQ(pList, nullptr);
    // Null arguments write nothing.
    nCount = 5;
    // A null picture is refused earlier, before the outputs are cleared, so the count keeps its 5.
    EXPECT_EQ(QxLd_GetMappedRGBImageAndPointCloud(m_hHead, nullptr, 1, 6, kScenePoints, false, &pOut, &nCount, &pList),
              -79995);
    EXPECT_EQ(nCount, 5u);
}

}  // namespace rgb_mapped_image_test
