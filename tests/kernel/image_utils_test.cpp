/*
 * Runs small pictures with known pixels through saving, loading, clipping and compressing, and
 * checks the result pixel by pixel along with its format, size and origin. The pictures come from
 * MakeSurface or MakeFlat, pass through QxImageUtils, and are read back as RGB by PixelOf, so
 * surfaces of different formats can be compared. The file tests share a work directory fixture and
 * use relative names, while the clip and compression tests stay in memory. One order matters: the
 * codec loading test needs a process in which no earlier test has loaded the codecs.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "image_test_util.h"
#include "kernel/files_utils.h"
#include "kernel/image_convert_utils.h"
#include "kernel/image_utils.h"
#include "kernel/safe.h"
#include "qxld/qxld_errors.h"
#include "support/test_env.h"

namespace {

using qxtest::Rgb;

// Red depends on x and green on y, so a shifted, mirrored or transposed picture shows up. The
// values fit a byte up to x = 12 and y = 8; the largest picture here, 10 x 8, ends at {180, 210,
// 165}.
Rgb Gradient(int x, int y)
{
    return Rgb{x * 20, y * 30, 255 - x * 10};
}

// The ASSERT leaves this function at the first difference but not the calling test, which carries
// on with its next statement. Alpha is not compared, because PixelOf drops it.
void ExpectSamePixels(IQxSurface* pIA, IQxSurface* pIB, int nWidth, int nHeight)
{
    for (int y = 0; y < nHeight; ++y) {
        for (int x = 0; x < nWidth; ++x) {
            const Rgb a = qxtest::PixelOf(pIA, x, y);
            const Rgb b = qxtest::PixelOf(pIB, x, y);
            ASSERT_TRUE(a.r == b.r && a.g == b.g && a.b == b.b) << "pixel " << x << "," << y;
        }
    }
}

class ImageFileTest : public qxtest::WorkDirTest {};

// Searches the kernel's list of this process's mappings for part of a name, so a version suffix on
// the library does not matter. If the list cannot be opened, the loop ends at once and the answer
// is false.
bool ProcessHasMapped(const char* szName)
{
    std::ifstream oMaps("/proc/self/maps");
    std::string strLine;
    while (std::getline(oMaps, strLine)) {
        if (strLine.find(szName) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The codec library brings over a hundred shared libraries with it: a process that never touches
// an image file must not pay for loading them.
TEST_F(ImageFileTest, CodecsLoadOnlyWithTheFirstFileOperation)
{
    // Without this check the later ones could pass on a library that was mapped before the save.
    // It also stops the test if another file test ran first in the same process.
    ASSERT_FALSE(ProcessHasMapped("libopencv_imgcodecs"));
    QxRef<IQxSurface> surface = qxtest::MakeSurface(nullptr, keLdImage_RGB24, 4, 3, Gradient);
    ASSERT_EQ(QxImageUtils::SaveImage("first.png", surface.Get()), QXLD_OK);
    EXPECT_TRUE(ProcessHasMapped("libqxld_imgcodecs"));
    EXPECT_TRUE(ProcessHasMapped("libopencv_imgcodecs"));
}

TEST_F(ImageFileTest, FilesReadBackAsWritten)
{
    struct Case {
        const char* szFile;
        uint32_t eType;
        uint32_t eLoaded;
    };
    // The expected format can differ from the saved one: RGB24 comes back as BGR24, and a BMP
    // loses its alpha. The colours still compare equal, since PixelOf reads each surface in its
    // own byte order. The upper-case TIFF name checks that the extension's case is ignored.
    const Case cases[] = {
        {"c.png", keLdImage_BGR24, keLdImage_BGR24},  {"c.bmp", keLdImage_BGR24, keLdImage_BGR24},
        {"c.tif", keLdImage_RGB24, keLdImage_BGR24},  {"c.TIFF", keLdImage_BGR24, keLdImage_BGR24},
        {"g.png", keLdImage_Mono8, keLdImage_Mono8},  {"g.bmp", keLdImage_Mono8, keLdImage_Mono8},
        {"a.png", keLdImage_BGRA32, keLdImage_BGRA32}, {"a.bmp", keLdImage_BGRA32, keLdImage_BGR24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szFile);
        QxRef<IQxSurface> surface = qxtest::MakeSurface(nullptr, c.eType, 6, 5, Gradient);
        ASSERT_EQ(QxImageUtils::SaveImage(c.szFile, surface.Get()), QXLD_OK);
        QxRef<IQxSurface> loaded;
        ASSERT_EQ(QxImageUtils::LoadImage(c.szFile, nullptr, loaded.Out()), QXLD_OK);
        const SQxSurfaceDesc desc = qxtest::DescOf(loaded.Get());
        EXPECT_EQ(desc.eSurfaceFormat, c.eLoaded);
        EXPECT_EQ(desc.nFrameWidth, 6u);
        EXPECT_EQ(desc.nFrameHeight, 5u);
        ExpectSamePixels(surface.Get(), loaded.Get(), 6, 5);
    }
}

TEST_F(ImageFileTest, BayerIsWrittenAsItsMosaicAndYuyvDecoded)
{
    QxRef<IQxSurface> bayer = qxtest::MakeFlat(nullptr, keLdImage_BayerRG8, 4, 4, {200, 100, 10});
    ASSERT_EQ(QxImageUtils::SaveImage("bayer.png", bayer.Get()), QXLD_OK);
    QxRef<IQxSurface> loaded;
    ASSERT_EQ(QxImageUtils::LoadImage("bayer.png", nullptr, loaded.Out()), QXLD_OK);
    // Reading green at an R site works only because the file loads as grey, where all three
    // channels hold the same byte. On a Bayer surface PixelOf would give -1 here.
    EXPECT_EQ(qxtest::PixelOf(loaded.Get(), 0, 0).g, 200);  // the R site
    EXPECT_EQ(qxtest::PixelOf(loaded.Get(), 1, 0).g, 100);
    EXPECT_EQ(qxtest::PixelOf(loaded.Get(), 1, 1).g, 10);

    QxRef<IQxSurface> yuyv = qxtest::MakeFlat(nullptr, keLdImage_YUV422, 4, 2, {200, 100, 10});
    ASSERT_EQ(QxImageUtils::SaveImage("yuyv.bmp", yuyv.Get()), QXLD_OK);
    ASSERT_EQ(QxImageUtils::LoadImage("yuyv.bmp", nullptr, loaded.Out()), QXLD_OK);
    // An odd pixel of the second pair, so its colour depends on the U and V stored with its
    // neighbour.
    const Rgb c = qxtest::PixelOf(loaded.Get(), 3, 1);
    // The tolerance covers rounding in both directions. {200, 100, 10} is stored as Y 119, U 74, V
    // 178, which PixelOf's formula would turn into {200, 100, 11}.
    EXPECT_NEAR(c.r, 200, 3);
    EXPECT_NEAR(c.g, 100, 3);
    EXPECT_NEAR(c.b, 10, 3);
}

TEST_F(ImageFileTest, ResolutionAndImageRecord)
{
    QxRef<IQxSurface> surface = qxtest::MakeFlat(nullptr, keLdImage_BGR24, 8, 6, {1, 2, 3});
    // Half the surface's size each way. The resolution applies to the written file alone: the
    // surface still compares as 8 x 6 further down.
    const SQxVideoResolution res{4, 3};
    ASSERT_EQ(QxImageUtils::SaveImage("small.png", surface.Get(), &res), QXLD_OK);
    QxRef<IQxSurface> loaded;
    ASSERT_EQ(QxImageUtils::LoadImage("small.png", nullptr, loaded.Out()), QXLD_OK);
    EXPECT_EQ(qxtest::DescOf(loaded.Get()).nFrameWidth, 4u);
    EXPECT_EQ(qxtest::DescOf(loaded.Get()).nFrameHeight, 3u);

    SQxLdImageData image{};
    ASSERT_EQ(QxImageConvertUtils::Surface2LdImage(surface.Get(), &image), QXLD_OK);
    ASSERT_EQ(QxImageUtils::SaveImage("record.bmp", &image), QXLD_OK);
    ASSERT_EQ(QxImageUtils::LoadImage("record.bmp", nullptr, loaded.Out()), QXLD_OK);
    ExpectSamePixels(surface.Get(), loaded.Get(), 8, 6);
    image.nDataSize = 10;  // too small for 8 x 6 x 3
    EXPECT_EQ(QxImageUtils::SaveImage("bad.bmp", &image), QXLD_E_INVALID_ARG);
}

TEST_F(ImageFileTest, FailuresAreReported)
{
    QxRef<IQxSurface> surface = qxtest::MakeFlat(nullptr, keLdImage_Mono8, 4, 4, {1, 2, 3});
    EXPECT_EQ(QxImageUtils::SaveImage("picture.jpg", surface.Get()), QXLD_E_NOT_SUPPORTED);
    EXPECT_EQ(QxImageUtils::SaveImage("noextension", surface.Get()), QXLD_E_NOT_SUPPORTED);
    // The only dot belongs to the directory, so the name has no extension. The next case has a
    // supported extension and fails on the missing directory instead, with another code.
    EXPECT_EQ(QxImageUtils::SaveImage("dir.png/file", surface.Get()), QXLD_E_NOT_SUPPORTED);
    EXPECT_EQ(QxImageUtils::SaveImage("missing/dir/x.png", surface.Get()), QXLD_E_FAILED);
    EXPECT_EQ(QxImageUtils::SaveImage(nullptr, surface.Get()), QXLD_E_INVALID_ARG);
    // The cast picks the surface overload; a bare nullptr would fit the image record overload
    // equally well.
    EXPECT_EQ(QxImageUtils::SaveImage("x.png", static_cast<IQxSurface*>(nullptr)), QXLD_E_INVALID_ARG);

    QxRef<IQxSurface> loaded;
    EXPECT_EQ(QxImageUtils::LoadImage("absent.png", nullptr, loaded.Out()), QXLD_E_OPEN_FAILED);
    m_oDir.WriteFile("junk.png", "not a picture at all");
    EXPECT_EQ(QxImageUtils::LoadImage("junk.png", nullptr, loaded.Out()), QXLD_E_OPEN_FAILED);
    EXPECT_FALSE(loaded);
}

TEST(ClipImage, CutsTheRectangleAndMovesTheOrigin)
{
    QxRef<IQxSurface> src;
    // Requested directly because MakeSurface leaves the origin at (0, 0), and the clip has to be
    // seen adding to a nonzero one.
    ASSERT_EQ(QxRequestSurface(nullptr, SQxSurfaceDesc{10, 8, 0, keLdImage_BGR24, 100, 200}, src.Out()), 0);
    {
        QxRef<IQxSurface> filled = qxtest::MakeSurface(nullptr, keLdImage_BGR24, 10, 8, Gradient);
        SQxSurfaceLock a{}, b{};
        ASSERT_TRUE(src->Lock(&a));
        ASSERT_TRUE(filled->Lock(&b));
        // One copy for all rows is enough because both surfaces have the same size, format and
        // requested pitch, so their rows lie at the same offsets.
        std::memcpy(a.pData, b.pData, a.nDataSize);
        filled->Unlock();
        src->Unlock();
    }
    src->SetFrameIndex(9);

    QxRef<IQxSurface> cut;
    ASSERT_TRUE(QxImageUtils::ClipImage(src.Get(), nullptr, SQxLdROIRect{2, 6, 1, 4}, cut.Out()));
    // The rectangle is given as left, right, top, bottom, with right and bottom excluded: 2..6 by
    // 1..4 is 4 x 3 pixels, and the origin moves to (100 + 2, 200 + 1).
    SQxSurfaceDesc desc = qxtest::DescOf(cut.Get());
    EXPECT_EQ(desc.nFrameWidth, 4u);
    EXPECT_EQ(desc.nFrameHeight, 3u);
    EXPECT_EQ(desc.nOriX, 102u);
    EXPECT_EQ(desc.nOriY, 201u);
    EXPECT_EQ(cut->GetFrameIndex(), 9u);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            const Rgb want = Gradient(x + 2, y + 1);
            const Rgb got = qxtest::PixelOf(cut.Get(), x, y);
            EXPECT_TRUE(got.r == want.r && got.g == want.g && got.b == want.b) << x << "," << y;
        }
    }

    // Clamped to the image.
    ASSERT_TRUE(QxImageUtils::ClipImage(src.Get(), nullptr, SQxLdROIRect{-5, 3, 6, 100}, cut.Out()));
    desc = qxtest::DescOf(cut.Get());
    // Columns -5..3 become 0..3 and rows 6..100 become 6..8, so the origin moves by the clamped
    // corner (0, 6) and not by the one asked for.
    EXPECT_EQ(desc.nFrameWidth, 3u);
    EXPECT_EQ(desc.nFrameHeight, 2u);
    EXPECT_EQ(desc.nOriX, 100u);
    EXPECT_EQ(desc.nOriY, 206u);

    // Nothing inside.
    const SQxLdROIRect empty[] = {{4, 4, 0, 8}, {0, 10, 5, 2}, {10, 20, 0, 8}, {-9, -1, 0, 8}};
    // In turn: no width, bottom above top, starting right at the image's edge, and wholly to its
    // left. After each refusal the output has to be empty, although it held a good cut before.
    for (const SQxLdROIRect& rc : empty) {
        EXPECT_FALSE(QxImageUtils::ClipImage(src.Get(), nullptr, rc, cut.Out()));
        EXPECT_FALSE(cut);
    }
    EXPECT_FALSE(QxImageUtils::ClipImage(nullptr, nullptr, SQxLdROIRect{0, 1, 0, 1}, cut.Out()));
}

TEST(ClipImage, BayerCutAtOddPlacesKeepsItsColours)
{
    const Rgb colour{200, 100, 10};
    struct Case {
        uint32_t eType;
        int nLeft, nTop;
        uint32_t eExpect;
    };
    // A cut at an odd column or row starts on another site of the tile, so the format has to
    // change with it. RG cut one column in has G R as its top row, which is GR; BG cut at row 3
    // starts on its G R row, also GR.
    const Case cases[] = {
        {keLdImage_BayerRG8, 0, 0, keLdImage_BayerRG8}, {keLdImage_BayerRG8, 1, 0, keLdImage_BayerGR8},
        {keLdImage_BayerRG8, 0, 1, keLdImage_BayerGB8}, {keLdImage_BayerRG8, 1, 1, keLdImage_BayerBG8},
        {keLdImage_BayerGB8, 1, 0, keLdImage_BayerBG8}, {keLdImage_BayerGR8, 1, 1, keLdImage_BayerGB8},
        {keLdImage_BayerBG8, 0, 3, keLdImage_BayerGR8},
    };
    for (const Case& c : cases) {
        QxRef<IQxSurface> src = qxtest::MakeFlat(nullptr, c.eType, 8, 8, colour);
        QxRef<IQxSurface> cut;
        ASSERT_TRUE(QxImageUtils::ClipImage(src.Get(), nullptr, SQxLdROIRect{c.nLeft, c.nLeft + 4, c.nTop, c.nTop + 4},
                                            cut.Out()));
        EXPECT_EQ(qxtest::DescOf(cut.Get()).eSurfaceFormat, c.eExpect) << c.eType << " at " << c.nLeft << "," << c.nTop;
        QxRef<IQxSurface> bgr;
        // Converting proves that the new format fits the bytes: with a wrong one, red and blue
        // would swap or mix with green. The flat colour lets interpolation give exact values, and
        // (2, 2) has neighbours on every side.
        ASSERT_TRUE(QxImageConvertUtils::ConvertImage(keLdImage_BGR24, nullptr, cut.Get(), bgr.Out()));
        const Rgb got = qxtest::PixelOf(bgr.Get(), 2, 2);
        EXPECT_EQ(got.r, 200);
        EXPECT_EQ(got.g, 100);
        EXPECT_EQ(got.b, 10);
    }
}

TEST(ClipImage, YuyvCutIsWidenedToWholePairs)
{
    QxRef<IQxSurface> src = qxtest::MakeFlat(nullptr, keLdImage_YUV422, 8, 2, {200, 100, 10});
    QxRef<IQxSurface> cut;
    ASSERT_TRUE(QxImageUtils::ClipImage(src.Get(), nullptr, SQxLdROIRect{3, 6, 0, 2}, cut.Out()));
    const SQxSurfaceDesc desc = qxtest::DescOf(cut.Get());
    // Column 3 is the second half of the pair 2..3, so the left edge moves out to 2. The right
    // edge at 6 already ends a pair, which leaves 4 columns.
    EXPECT_EQ(desc.nOriX, 2u);
    EXPECT_EQ(desc.nFrameWidth, 4u);
}

TEST(CompressedImage, DecodesWhatWasEncoded)
{
    QxRef<IQxSurface> src = qxtest::MakeSurface(nullptr, keLdImage_BGR24, 6, 4, Gradient);
    std::vector<uint8_t> vetBytes;
    ASSERT_TRUE(QxImageUtils::CompressSurface2Data(src.Get(), &vetBytes));
    ASSERT_FALSE(vetBytes.empty());

    QxRef<IQxSurface> decoded;
    ASSERT_TRUE(QxImageUtils::CompressData2Surface(vetBytes.data(), static_cast<uint32_t>(vetBytes.size()),
                                                   SQxLd2DPoint{0, 0}, nullptr, decoded.Out()));
    // Exact equality, so the encoding has to be lossless.
    ExpectSamePixels(src.Get(), decoded.Get(), 6, 4);
    // The point is the size the caller expects: {0, 0} above accepted the 6 x 4 picture as it
    // came, {6, 4} matches it, and the swapped {4, 6} below is refused.
    EXPECT_TRUE(QxImageUtils::CompressData2Surface(vetBytes.data(), static_cast<uint32_t>(vetBytes.size()),
                                                   SQxLd2DPoint{6, 4}, nullptr, decoded.Out()));

    EXPECT_FALSE(QxImageUtils::CompressData2Surface(vetBytes.data(), static_cast<uint32_t>(vetBytes.size()),
                                                    SQxLd2DPoint{4, 6}, nullptr, decoded.Out()));
    EXPECT_FALSE(decoded);
    // Cut short or junk.
    EXPECT_FALSE(QxImageUtils::CompressData2Surface(vetBytes.data(), static_cast<uint32_t>(vetBytes.size() / 2),
                                                    SQxLd2DPoint{0, 0}, nullptr, decoded.Out()));
    const char szJunk[] = "junk junk junk junk";
    EXPECT_FALSE(QxImageUtils::CompressData2Surface(szJunk, sizeof(szJunk), SQxLd2DPoint{0, 0}, nullptr, decoded.Out()));
    EXPECT_FALSE(QxImageUtils::CompressData2Surface(nullptr, 10, SQxLd2DPoint{0, 0}, nullptr, decoded.Out()));
}

}  // namespace
