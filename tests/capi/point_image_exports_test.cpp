// Depth-map, grey and depth TIFF images of point lists, and image files, through the C interface.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <qxld/qxld.h>

#include "capi/pointcloud_fixture.h"
#include "support/test_env.h"

namespace point_image_test {

// Turns small point lists into depth, grey and TIFF images through the C interface and checks
// single pixels against values worked out by hand. A five-point cloud drives the picture tests,
// generated lists go through a TIFF save and load, and hand-made files test what the readers
// refuse or accept. The last part feeds profiles to an image generator, reads pictures and points
// back, and calls it again after its destruction. Images handed out belong to the caller, who
// gives them back through the release export.
constexpr uint32_t kTypeF = 1;

// Starts and ends the SDK around each test, inside a working directory of its own, which is why
// the tests can use bare file names.
class PointImages : public qxtest::WorkDirTest {
protected:
    void SetUp() override
    {
        int nInit = 0;
        ASSERT_EQ(QxLd_Init(&nInit), 0);
    }
    void TearDown() override { QxLd_Destroy(); }
};

// A plane at z 0 with one point at z 10: the step.
std::vector<SQxLd3DPointF> StepCloud()
{
    // X runs from 0 to 4, Y from 0 to 2 and Z from 0 to 10. The last point at z 5 lies halfway up
    // and gives the middle grey value. Most grid positions have no point, which the tests need for
    // the empty pixel.
    return {{0, 0, 0}, {4, 0, 0}, {0, 2, 0}, {2, 1, 10}, {4, 2, 5}};
}

TEST_F(PointImages, DepthMapOfEightAndSixteenBits)
{
    const auto pts = StepCloud();
    // Near and far are both 0 here, and the values below show that the points' own Z span is used
    // instead.
    SQxDepthMapImgCtlPara sPara{8, 1.0f, 0.0f, 0.0f, 1};
    SQxLdImageData* pImage = nullptr;
    ASSERT_EQ(QxLd_CreateDepthMapImage(kTypeF, pts.data(), 5, &sPara, &pImage), 0);
    ASSERT_NE(pImage, nullptr);
    EXPECT_EQ(pImage->nWidth, 8u);  // 4 + 2, rounded up to 8
    // The Y span of 2 grows by 2 as the width does, but is not rounded up to a multiple of 8.
    EXPECT_EQ(pImage->nHeight, 4u);
    EXPECT_EQ(pImage->nDataSize, 32u);
    EXPECT_EQ(pImage->nChannels, 1);
    EXPECT_EQ(pImage->nBitsPerChannel, 8);
    // Rows follow each other without padding, so the stored width is also the row stride.
    const auto at8 = [&](uint32_t c, uint32_t r) { return pImage->pData[r * pImage->nWidth + c]; };
    // The picture has a border of one pixel, so a point at (x, y) appears at column x + 1 and row
    // y + 1: (0, 0) is found at (1, 1) and (2, 1) at (3, 2).
    EXPECT_EQ(at8(1, 1), 1);    // z 0: the bottom of the span
    EXPECT_EQ(at8(3, 2), 255);  // z 10: the top
    EXPECT_EQ(at8(5, 3), 128);  // z 5: 1 + 0.5 x 254
    // Value 0 is kept for pixels without a point, which is why the lowest depth is drawn as 1.
    EXPECT_EQ(at8(2, 2), 0);    // no point
    EXPECT_EQ(QxLd_ReleaseImage(&pImage), 0);

    sPara.nBitsPerPixel = 16;
    sPara.fZNear = 0.0f;
    // A given range replaces the span of the points: z 10 is now the middle of 0 to 20 and no
    // longer the top.
    sPara.fZFar = 20.0f;
    ASSERT_EQ(QxLd_CreateDepthMapImage(kTypeF, pts.data(), 5, &sPara, &pImage), 0);
    EXPECT_EQ(pImage->nDataSize, 64u);
    EXPECT_EQ(pImage->nBitsPerChannel, 16);
    const auto at16 = [&](uint32_t c, uint32_t r) {
        // Two bytes per pixel, low byte first: 32768 is stored as 0 and then 128.
        const uint8_t* p = pImage->pData + 2 * (r * pImage->nWidth + c);
        return p[0] | (p[1] << 8);
    };
    EXPECT_EQ(at16(1, 1), 1);
    EXPECT_EQ(at16(3, 2), 32768);  // 1 + 0.5 x 65534
    QxLd_ReleaseImage(&pImage);
}

TEST_F(PointImages, DepthMapRefusalsAndAnEmptyDepth)
{
    const auto pts = StepCloud();
    // 12 bits is neither of the two depths that give pixels. The call still succeeds and hands out
    // a record without data, and that record has to be released like a full one.
    SQxDepthMapImgCtlPara sPara{12, 1.0f, 0.0f, 0.0f, 0};
    SQxLdImageData* pImage = nullptr;
    ASSERT_EQ(QxLd_CreateDepthMapImage(kTypeF, pts.data(), 5, &sPara, &pImage), 0);
    ASSERT_NE(pImage, nullptr);
    EXPECT_EQ(pImage->pData, nullptr);
    EXPECT_EQ(pImage->nDataSize, 0u);
    QxLd_ReleaseImage(&pImage);
    sPara.nBitsPerPixel = 8;
    // An address that is never followed. It shows that a refused call leaves the caller's pointer
    // alone, which a null start value could not tell from a call that sets null.
    SQxLdImageData* pUntouched = reinterpret_cast<SQxLdImageData*>(0x10);
    EXPECT_EQ(QxLd_CreateDepthMapImage(9, pts.data(), 5, &sPara, &pUntouched), -99994);
    sPara.fPixelResolution = 0.0f;
    EXPECT_EQ(QxLd_CreateDepthMapImage(kTypeF, pts.data(), 5, &sPara, &pUntouched), -99993);
    // At this pixel size the cloud would need about 4,000,000 x 2,000,000 pixels, so the size is
    // refused although the value itself is positive.
    sPara.fPixelResolution = 1e-6f;
    EXPECT_EQ(QxLd_CreateDepthMapImage(kTypeF, pts.data(), 5, &sPara, &pUntouched), -99995);
    EXPECT_EQ(pUntouched, reinterpret_cast<SQxLdImageData*>(0x10));
    EXPECT_EQ(QxLd_CreateDepthMapImage(kTypeF, pts.data(), 5, &sPara, nullptr), -59998);
}

TEST_F(PointImages, GreyImageOfTheCloud)
{
    const auto pts = StepCloud();
    SQxLdImageData* pImage = nullptr;
    ASSERT_EQ(QxLd_CreateGrayImage(kTypeF, pts.data(), 5, 1.0f, &pImage), 0);
    ASSERT_NE(pImage, nullptr);
    EXPECT_EQ(pImage->eImageType, static_cast<uint32_t>(keLdImage_Mono8));
    // The width may be larger than the 5 columns the points need, so only a lower bound is checked
    // and the index below uses the stored width.
    ASSERT_GE(pImage->nWidth, 5u);
    ASSERT_GE(pImage->nHeight, 3u);
    const auto at = [&](uint32_t c, uint32_t r) { return pImage->pData[r * pImage->nWidth + c]; };
    // No border here: the point at (0, 0) is pixel (0, 0), unlike in the depth map.
    EXPECT_EQ(at(0, 0), 1);
    EXPECT_EQ(at(4, 0), 1);    // the far edge is kept
    EXPECT_EQ(at(2, 1), 255);
    // z 5 is half of the span: 1 + 0.5 x 254 = 128.
    EXPECT_EQ(at(4, 2), 128);
    EXPECT_EQ(at(1, 1), 0);
    QxLd_ReleaseImage(&pImage);
    // Without a pixel size the longer side is 1024 pixels.
    ASSERT_EQ(QxLd_CreateGrayImage(kTypeF, pts.data(), 5, 0.0f, &pImage), 0);
    // X spans 4 and Y only 2, so the width is the longer side. The band of 8 leaves room for
    // rounding the width up.
    EXPECT_GE(pImage->nWidth, 1024u);
    EXPECT_LE(pImage->nWidth, 1032u);
    QxLd_ReleaseImage(&pImage);
    EXPECT_EQ(QxLd_CreateGrayImage(kTypeF, pts.data(), 5, 1.0f, nullptr), -59998);
}

TEST(PointImagesWithoutSdk, GreyAndTiffNeedTheSdk)
{
    const auto pts = StepCloud();
    SQxLdImageData* pImage = nullptr;
    // Without the SDK the grey image answers the same code as for a null output, while the TIFF
    // pair has the not-initialised code.
    EXPECT_EQ(QxLd_CreateGrayImage(kTypeF, pts.data(), 5, 1.0f, &pImage), -59998);
    EXPECT_EQ(QxLd_SaveDepthMapTiffImage("x.tif", 5, 1, kTypeF, pts.data()), -60000);
    uint32_t w = 0;
    uint32_t h = 0;
    uint32_t n = 0;
    // The null list and zero count are not what is refused here, as the SDK is checked before
    // them.
    EXPECT_EQ(QxLd_LoadDepthMapTiffImage("x.tif", &w, &h, nullptr, &n), -60000);
}

TEST_F(PointImages, DepthTiffRoundTripKeepsEveryBit)
{
    const float fNaN = std::numeric_limits<float>::quiet_NaN();
    std::vector<SQxLd3DPointF> vet;
    for (int i = 0; i < 15; ++i) {
        // Fractions such as 0.1 and 1/3 have no exact binary form, so any conversion or rounding
        // on the way through the file would change bits.
        vet.push_back({i * 0.1f, -i * 1e-7f, 1000.0f + i / 3.0f});
    }
    vet[4] = {fNaN, fNaN, fNaN};
    // Only Z is infinite, but the whole point is given up: X and Y come back as NaN too.
    vet[9].fZ = std::numeric_limits<float>::infinity();  // not a point: written as NaN
    ASSERT_EQ(QxLd_SaveDepthMapTiffImage("depth.tif", 5, 3, kTypeF, vet.data()), 0);

    // Filled with -1, so a pixel the loader skips cannot pass for a loaded one.
    std::vector<SQxLd3DPointF> back(15, SQxLd3DPointF{-1, -1, -1});
    uint32_t w = 0;
    uint32_t h = 0;
    uint32_t n = 15;
    ASSERT_EQ(QxLd_LoadDepthMapTiffImage("depth.tif", &w, &h, back.data(), &n), 0);
    EXPECT_EQ(w, 5u);
    EXPECT_EQ(h, 3u);
    EXPECT_EQ(n, 15u);
    for (int i = 0; i < 15; ++i) {
        SCOPED_TRACE(i);
        if (i == 4 || i == 9) {
            // NaN compares unequal to itself and its bits are not promised, so these two are
            // tested by kind and the others byte by byte.
            EXPECT_TRUE(std::isnan(back[i].fX) && std::isnan(back[i].fY) && std::isnan(back[i].fZ));
        } else {
            EXPECT_EQ(std::memcmp(&back[i], &vet[i], sizeof(SQxLd3DPointF)), 0);
        }
    }
}

TEST_F(PointImages, DepthTiffOfSeveralStripsComesBackInPlace)
{
    // 1000 x 200 pixels of 12 bytes: the writer's strips of about 1 MiB hold 87 rows, so the
    // file has three, the last one shorter. Every pixel has its own X.
    constexpr uint32_t kW = 1000;
    // 1 MiB divided by 12,000 bytes a row gives 87 whole rows, so the strips hold 87, 87 and 26.
    constexpr uint32_t kH = 200;
    std::vector<SQxLd3DPointF> vet(kW * kH);
    for (uint32_t i = 0; i < vet.size(); ++i) {
        // Pixel 87,000 is the first of the second strip and holds X 87000, Y 0 and Z 987. A strip
        // put in the wrong place would therefore show in X and Z. The largest X, 199,999, is still
        // exact in a float.
        vet[i] = {static_cast<float>(i), static_cast<float>(i % kW) * 0.5f, 900.0f + static_cast<float>(i / kW)};
    }
    // One NaN coordinate is enough to make the point invalid, here in the last and shorter strip.
    vet[kW * kH - 1].fY = std::numeric_limits<float>::quiet_NaN();
    ASSERT_EQ(QxLd_SaveDepthMapTiffImage("strips.tif", kW, kH, kTypeF, vet.data()), 0);
    std::vector<SQxLd3DPointF> back(kW * kH);
    uint32_t w = 0;
    uint32_t h = 0;
    uint32_t n = kW * kH;
    ASSERT_EQ(QxLd_LoadDepthMapTiffImage("strips.tif", &w, &h, back.data(), &n), 0);
    ASSERT_EQ(n, kW * kH);
    // The last pixel is left out, since it comes back as NaN in all coordinates and no longer
    // equals what was saved.
    EXPECT_EQ(std::memcmp(back.data(), vet.data(), (vet.size() - 1) * sizeof(SQxLd3DPointF)), 0);
    EXPECT_TRUE(std::isnan(back.back().fX) && std::isnan(back.back().fZ));
}

TEST_F(PointImages, DepthTiffLoadTakesTheCountAsCapacity)
{
    const std::vector<SQxLd3DPointF> vet(12, SQxLd3DPointF{1, 2, 3});
    ASSERT_EQ(QxLd_SaveDepthMapTiffImage("d.tif", 4, 3, kTypeF, vet.data()), 0);
    std::vector<SQxLd3DPointF> small(11, SQxLd3DPointF{-1, -1, -1});
    uint32_t w = 0;
    uint32_t h = 0;
    uint32_t n = 11;
    // One record too few: the call fails and copies nothing, but still reports width, height and
    // the needed 12, so the caller can enlarge its list and call again.
    EXPECT_EQ(QxLd_LoadDepthMapTiffImage("d.tif", &w, &h, small.data(), &n), -59998);
    EXPECT_EQ(w, 4u);
    EXPECT_EQ(h, 3u);
    EXPECT_EQ(n, 12u);
    EXPECT_EQ(small[0].fX, -1.0f);  // nothing copied
    n = 100;
    // A null list asks for the size: the count is set to 12 even though 100 was announced, and the
    // code is the same as for a list that is too small.
    EXPECT_EQ(QxLd_LoadDepthMapTiffImage("d.tif", &w, &h, nullptr, &n), -59998);
    EXPECT_EQ(n, 12u);
    EXPECT_EQ(QxLd_LoadDepthMapTiffImage("d.tif", &w, &h, small.data(), nullptr), -59998);
    EXPECT_EQ(QxLd_LoadDepthMapTiffImage("", &w, &h, small.data(), &n), -79931);
    EXPECT_EQ(QxLd_SaveDepthMapTiffImage("d.tif", 4, 3, kTypeF, nullptr), -79931);
    // An unknown point type has the same code here as in the depth-map export.
    EXPECT_EQ(QxLd_SaveDepthMapTiffImage("d.tif", 4, 3, 11, vet.data()), -99994);
}

// A little-endian TIFF header with one IFD of the given (tag, type, value) entries.
std::vector<uint8_t> HandMadeTiff(const std::vector<std::array<uint32_t, 3>>& vetEntries)
{
    // Byte order mark, the number 42 and the offset 8, which places the directory right behind
    // this header.
    std::vector<uint8_t> v = {'I', 'I', 42, 0, 8, 0, 0, 0};
    const auto put16 = [&](uint32_t x) {
        v.push_back(static_cast<uint8_t>(x));
        v.push_back(static_cast<uint8_t>(x >> 8));
    };
    const auto put32 = [&](uint32_t x) {
        put16(x & 0xFFFF);
        put16(x >> 16);
    };
    put16(static_cast<uint32_t>(vetEntries.size()));
    for (const auto& e : vetEntries) {
        put16(e[0]);
        put16(e[1]);
        // Each entry holds one value, so it fits in the entry itself and needs no offset to data
        // elsewhere.
        put32(1);
        put32(e[2]);  // a SHORT sits in the low half, little-endian
    }
    // A next-directory offset of 0 ends the chain. With 7 entries the file has 8 + 2 + 7 x 12 + 4
    // + 64 = 162 bytes.
    put32(0);
    v.resize(v.size() + 64, 0);
    return v;
}

TEST_F(PointImages, DepthTiffReaderChecksTheHeaderFirst)
{
    constexpr uint32_t kShort = 3;
    constexpr uint32_t kLong = 4;
    // The tags are, in order, width, height, bits per sample, strip offset, samples per pixel,
    // rows per strip, strip bytes and, in the last case, the sample format, where 3 means float.
    // The byte counts agree with the rest: 4 x 2 x 3 samples of 2 bytes make 48, and a row of
    // 65536 pixels of 12 bytes makes 786432.
    const struct {
        const char* szName;
        std::vector<std::array<uint32_t, 3>> vetEntries;
    } aCases[] = {
        {"one 8-bit sample", {{256, kLong, 4}, {257, kLong, 2}, {258, kShort, 8}, {273, kLong, 200}, {277, kShort, 1}, {278, kLong, 2}, {279, kLong, 8}}},
        {"three 16-bit samples", {{256, kLong, 4}, {257, kLong, 2}, {258, kShort, 16}, {273, kLong, 200}, {277, kShort, 3}, {278, kLong, 2}, {279, kLong, 48}}},
        {"floats, but 2^31 pixels",
         {{256, kLong, 65536}, {257, kLong, 32768}, {258, kShort, 32}, {273, kLong, 200}, {277, kShort, 3}, {278, kLong, 1}, {279, kLong, 786432}, {339, kShort, 3}}},
    };
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.szName);
        const std::vector<uint8_t> v = HandMadeTiff(c.vetEntries);
        m_oDir.WriteFile("bad.tif", std::string(v.begin(), v.end()));
        // Room for 8 points is exactly what the 4 x 2 pictures need, so their refusal cannot come
        // from a short list.
        std::vector<SQxLd3DPointF> out(8);
        uint32_t w = 0;
        uint32_t h = 0;
        uint32_t n = 8;
        EXPECT_EQ(QxLd_LoadDepthMapTiffImage("bad.tif", &w, &h, out.data(), &n), -79983);
        // Unlike the call with too little room, a refused format leaves the count as the caller
        // set it.
        EXPECT_EQ(n, 8u);
    }
    m_oDir.WriteFile("text.tif", "not a picture at all");
    uint32_t w = 0;
    uint32_t h = 0;
    uint32_t n = 0;
    EXPECT_EQ(QxLd_LoadDepthMapTiffImage("text.tif", &w, &h, nullptr, &n), -79983);
    // A file that is no TIFF and a file that does not exist share one code, so the host cannot
    // tell them apart by it.
    EXPECT_EQ(QxLd_LoadDepthMapTiffImage("missing.tif", &w, &h, nullptr, &n), -79983);
}

TEST(PointImagesWithoutSdk, ImageFileLoadsBeforeInit)
{
    qxtest::ScopedWorkDir oDir;
    // A 3 x 2 BMP of 24 bits: rows of 9 bytes padded to 12, stored bottom-up, B G R.
    std::vector<uint8_t> v(54 + 24, 0);
    // The headers take 14 + 40 = 54 bytes, which is also the pixel offset written at position 10.
    // The total of 78 fits in one byte, so the upper bytes of the size field may stay 0.
    v[0] = 'B';
    v[1] = 'M';
    v[2] = static_cast<uint8_t>(v.size());
    v[10] = 54;
    v[14] = 40;
    v[18] = 3;
    v[22] = 2;
    v[26] = 1;
    v[28] = 24;
    // Writes the 9 colour bytes of each row; the 3 padding bytes stay 0 and must not turn up in
    // the loaded image.
    for (int i = 0; i < 9; ++i) {
        v[54 + i] = static_cast<uint8_t>(10 + i);       // bottom row
        v[54 + 12 + i] = static_cast<uint8_t>(100 + i);  // top row
    }
    oDir.WriteFile("odd.bmp", std::string(v.begin(), v.end()));
    SQxLdImageData* pImage = nullptr;
    ASSERT_EQ(QxLd_LoadImageFromFile("odd.bmp", &pImage), 0);
    ASSERT_NE(pImage, nullptr);
    EXPECT_EQ(pImage->nWidth, 3u);
    EXPECT_EQ(pImage->nHeight, 2u);
    // 3 x 2 pixels of 3 bytes: the row padding is gone.
    ASSERT_EQ(pImage->nDataSize, 18u);
    EXPECT_EQ(pImage->pData[0], 100);   // top row first
    EXPECT_EQ(pImage->pData[9], 10);
    // The last byte of the bottom row is 10 + 8 = 18.
    EXPECT_EQ(pImage->pData[17], 18);
    int nInit = 0;
    // Initialising between load and release shows that an image made without the SDK outlives its
    // start and can still be released.
    ASSERT_EQ(QxLd_Init(&nInit), 0);
    EXPECT_EQ(QxLd_ReleaseImage(&pImage), 0);
    QxLd_Destroy();
    EXPECT_EQ(QxLd_LoadImageFromFile("odd.bmp", nullptr), -59998);
    EXPECT_NE(QxLd_LoadImageFromFile("none.bmp", &pImage), 0);
}

}  // namespace point_image_test

namespace point_image_test {

// Uses the head handle of its base class, which the generator is created from.
class ImageGenerator : public qxpctest::PointCloudHeadTest {};

// A profile across x 0..7 (8 points): a plane at z 1000, a step up to z 900 from x 4.
std::vector<SQxLd3DPointF> GeneratorProfile(float y)
{
    std::vector<SQxLd3DPointF> vet;
    // Columns 0 to 3 hold z 1000 and columns 4 to 7 hold z 900, all with the given Y.
    for (int i = 0; i < 8; ++i) {
        vet.push_back({static_cast<float>(i), y, i < 4 ? 1000.0f : 900.0f});
    }
    return vet;
}

TEST_F(ImageGenerator, ProfilesBecomeADepthPicture)
{
    EXPECT_EQ(QxLd_CreateImageGenerator(nullptr), nullptr);
    QxLdImageGeneratorHandle pGen = QxLd_CreateImageGenerator(m_hHead);
    ASSERT_NE(pGen, nullptr);
    SQxLdImageData* pImage = nullptr;
    // A picture asked for before the first push has a code of its own.
    EXPECT_EQ(QxLd_GetImageFromImageGenerator(pGen, &pImage), -79919);
    // A profile width of 0 is refused, and the begin with 8 that follows still works.
    EXPECT_EQ(QxLd_BeginPushPointToImageGenerator(pGen, 0), -59998);
    ASSERT_EQ(QxLd_BeginPushPointToImageGenerator(pGen, 8), 0);
    // Three profiles at Y 0, 2 and 4 become the three rows of the picture. Each list is gone at
    // the end of its pass, and the points read back later show that the generator keeps its own
    // copies.
    for (int r = 0; r < 3; ++r) {
        const auto vet = GeneratorProfile(2.0f * r);
        const SQxLdPointProfile sProfile{1, 8, vet.data()};
        ASSERT_EQ(QxLd_PushPointToImageGenerator(pGen, &sProfile), 0);
    }
    ASSERT_EQ(QxLd_EndPushPointToImageGenerator(pGen), 0);

    SQxLdImageData* pSecond = nullptr;
    ASSERT_EQ(QxLd_GetImageFromImageGenerator(pGen, &pImage), 0);
    ASSERT_EQ(QxLd_GetImageFromImageGenerator(pGen, &pSecond), 0);
    // Two reads give two separate images with equal pixels, so each needs its own release.
    ASSERT_NE(pImage, pSecond);
    ASSERT_NE(pImage->pData, pSecond->pData);
    EXPECT_EQ(pImage->nWidth, 8u);
    EXPECT_EQ(pImage->nHeight, 3u);
    // The 8-bit view: the high byte of 1 + (z - 900) / 100 x 65534.
    EXPECT_EQ(pImage->pData[0], 255);
    // z 900 gives 1, whose high byte is 0, so in this view 0 does not mean a missing point. z 1000
    // gives 65535, whose high byte is 255.
    EXPECT_EQ(pImage->pData[7], 0);
    EXPECT_EQ(std::memcmp(pImage->pData, pSecond->pData, pImage->nDataSize), 0);
    EXPECT_EQ(QxLd_ReleaseImage(&pImage), 0);
    EXPECT_EQ(QxLd_ReleaseImage(&pSecond), 0);

    SQxLd3DPoint sPoint{};
    // Column 5 lies beyond the step, so Z is 900, and row 2 is the profile at Y 4. The point comes
    // back with its original coordinates, not with the scaled pixel value.
    ASSERT_EQ(QxLd_Find3DPointFrom2DPosForImageGenerator(pGen, 5, 2, &sPoint), 0);
    EXPECT_EQ(sPoint.dX, 5.0);
    EXPECT_EQ(sPoint.dY, 4.0);
    EXPECT_EQ(sPoint.dZ, 900.0);
    // Column 8 and, on the next line, row 3 are the first positions past the 8 x 3 picture.
    EXPECT_EQ(QxLd_Find3DPointFrom2DPosForImageGenerator(pGen, 8, 0, &sPoint), -99991);
    EXPECT_EQ(QxLd_Find3DPointFrom2DPosForImageGenerator(pGen, 0, 3, &sPoint), -99991);

    ASSERT_EQ(QxLd_SaveDepthMapImageFromImageGenerator(pGen, "depth.png"), 0);
    std::ifstream in("depth.png", std::ios::binary);
    // 26 bytes reach just far enough: 8 of signature, 8 of chunk length and name and 8 of width
    // and height come before the bit depth at 24 and the colour type at 25. The saved file keeps
    // 16 bits although the picture read above has 8.
    std::vector<char> vetHead(26);
    ASSERT_TRUE(in.read(vetHead.data(), 26));
    EXPECT_EQ(vetHead[24], 16);  // IHDR bit depth
    EXPECT_EQ(vetHead[25], 0);   // grey
    EXPECT_EQ(QxLd_DestroyImageGenerator(pGen), 0);
    EXPECT_EQ(QxLd_DestroyImageGenerator(nullptr), -79931);
    EXPECT_EQ(QxLd_PushPointToImageGenerator(nullptr, nullptr), -79931);
}

}  // namespace point_image_test

namespace point_image_test {

// A destroyed generator is never called through: every export answers the null-tool code with a
// log line, a destroy twice as well, and the generator made beside it goes on.
TEST_F(ImageGenerator, DestroyedGeneratorAnswersTheNullToolCode)
{
    // Static, because the lambdas in the table capture nothing and can still name a static
    // variable. The profile points into this list, so the list must live as long as the profile.
    static const auto vetProfile = GeneratorProfile(0.0f);
    static const SQxLdPointProfile s_sProfile{1, 8, vetProfile.data()};
    const std::vector<qxpctest::SHandleRow> vetRows = {
        {"QxLd_BeginPushPointToImageGenerator", [](void* h) { return QxLd_BeginPushPointToImageGenerator(h, 8); }},
        {"QxLd_PushPointToImageGenerator", [](void* h) { return QxLd_PushPointToImageGenerator(h, &s_sProfile); }},
        {"QxLd_EndPushPointToImageGenerator", [](void* h) { return QxLd_EndPushPointToImageGenerator(h); }},
        {"QxLd_GetImageFromImageGenerator",
         [](void* h) {
             // Starts as null, so the release below has nothing to free when the call is refused
             // as expected.
             SQxLdImageData* pImage = nullptr;
             const int n = QxLd_GetImageFromImageGenerator(h, &pImage);
             QxLd_ReleaseImage(&pImage);
             return n;
         }},
        {"QxLd_SaveDepthMapImageFromImageGenerator",
         [](void* h) { return QxLd_SaveDepthMapImageFromImageGenerator(h, "dead.png"); }},
        {"QxLd_Find3DPointFrom2DPosForImageGenerator",
         [](void* h) {
             SQxLd3DPoint sPoint{};
             return QxLd_Find3DPointFrom2DPosForImageGenerator(h, 0, 0, &sPoint);
         }},
        {"QxLd_DestroyImageGenerator", [](void* h) { return QxLd_DestroyImageGenerator(h); }},
    };
    // Made before the other one and kept, so the test can tell a refusal of one handle from a
    // failure of them all.
    QxLdImageGeneratorHandle pLive = QxLd_CreateImageGenerator(m_hHead);
    QxLdImageGeneratorHandle pDead = QxLd_CreateImageGenerator(m_hHead);
    ASSERT_NE(pLive, nullptr);
    ASSERT_NE(pDead, nullptr);
    // The generator is destroyed in the middle of a push, after real use, and not straight after
    // its creation.
    ASSERT_EQ(QxLd_BeginPushPointToImageGenerator(pDead, 8), 0);
    ASSERT_EQ(QxLd_DestroyImageGenerator(pDead), 0);
    qxpctest::ExpectNotLive(pDead, vetRows, -79931);

    ASSERT_EQ(QxLd_BeginPushPointToImageGenerator(pLive, 8), 0);
    ASSERT_EQ(QxLd_PushPointToImageGenerator(pLive, &s_sProfile), 0);
    ASSERT_EQ(QxLd_EndPushPointToImageGenerator(pLive), 0);
    SQxLd3DPoint sPoint{};
    // One profile was pushed, so row 0 is the only row; column 5 again lies in the part at z 900.
    ASSERT_EQ(QxLd_Find3DPointFrom2DPosForImageGenerator(pLive, 5, 0, &sPoint), 0);
    EXPECT_EQ(sPoint.dZ, 900.0);
    EXPECT_EQ(QxLd_DestroyImageGenerator(pLive), 0);
    // One log line for each of the 7 rows. The calls on the live generator must add none, or the
    // count would be too high.
    EXPECT_EQ(qxtest::LogLinesWith(" is no live handle"), static_cast<int>(vetRows.size()));
}

TEST_F(ImageGenerator, NoRGBToolWithoutAColourCamera)
{
    // This head gets no such tool, and the answer is a null handle, the same as for a null head.
    EXPECT_EQ(QxLd_CreateRGBCloudPointTool(m_hHead), nullptr);
    EXPECT_EQ(QxLd_CreateRGBCloudPointTool(nullptr), nullptr);
}

}  // namespace point_image_test
