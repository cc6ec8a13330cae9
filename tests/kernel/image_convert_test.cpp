/*
 * Checks the conversion of surfaces between pixel formats, with or without a resize, by building
 * small synthetic images and comparing the results with values worked out by hand. The fixture
 * supplies a surface pool on top of a memory pool, and the tests draw their sources from it
 * through the qxtest helpers. A typical test makes a source, passes it to ConvertImage, then reads
 * the result back as colours or as locked raw bytes. Beside the pixels, the tests pin what travels
 * with an image (frame index, origin, time stamp, tag), the refusals, and where the memory comes
 * from.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "image_test_util.h"
#include "kernel/image_convert_utils.h"
#include "kernel/mem_block.h"
#include "kernel/safe.h"
#include "kernel/surface_pool.h"

namespace {

using qxtest::Rgb;

// Serves twice: as the source formats the pair test is instantiated with, and as the targets each
// case loops over. A format added here is therefore tried in both directions against the rest.
const uint32_t kAllFormats[] = {keLdImage_RGB24,    keLdImage_BGR24,    keLdImage_BayerRG8,
                                keLdImage_BayerGB8, keLdImage_BayerGR8, keLdImage_BayerBG8,
                                keLdImage_Mono8,    keLdImage_BGRA32,   keLdImage_YUV422};

// The names become part of the gtest case names, which must be unique and made of letters, digits
// and underscores. Two formats in kAllFormats that both fell through to "Unknown" would clash, so
// a new format needs its own case here.
const char* Name(uint32_t eType)
{
    switch (eType) {
    case keLdImage_RGB24: return "RGB24";
    case keLdImage_BGR24: return "BGR24";
    case keLdImage_BayerRG8: return "BayerRG8";
    case keLdImage_BayerGB8: return "BayerGB8";
    case keLdImage_BayerGR8: return "BayerGR8";
    case keLdImage_BayerBG8: return "BayerBG8";
    case keLdImage_Mono8: return "Mono8";
    case keLdImage_BGRA32: return "BGRA32";
    case keLdImage_YUV422: return "YUYV";
    default: return "Unknown";
    }
}

class ConvertTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The memory pool has to exist before the surface pool built on it. A fatal failure in
        // SetUp keeps gtest from running the test body, so the tests use m_pool without checking
        // it.
        ASSERT_TRUE(QxCreateRandomMemPool(60.0, m_memPool.Out()));
        ASSERT_TRUE(QxCreateSurfacePool(m_memPool.Get(), m_pool.Out()));
    }
    // Declared before m_pool, so it is destroyed after it and the surface pool's reference goes
    // first.
    QxRef<IQxRandomMemBlockPool> m_memPool;
    QxRef<IQxSurfacePool> m_pool;
};

// Every pair of formats, at the same size and resized: a flat colour stays that colour
// (grey where either side is grey; YUYV within its rounding). One case per source format
// and size, looping over the targets, keeps the process count of the suite down.
class ConvertPairTest : public ConvertTest, public ::testing::WithParamInterface<std::tuple<uint32_t, bool>> {};

TEST_P(ConvertPairTest, FlatColourSurvivesEveryTarget)
{
    const auto [eSrc, bResize] = GetParam();
    const Rgb colour{200, 100, 10};
    QxRef<IQxSurface> src = qxtest::MakeFlat(m_pool.Get(), eSrc, 8, 6, colour);
    ASSERT_TRUE(src);
    src->SetFrameIndex(77);
    // Both widths are even, since YUYV refuses an odd one, and the resized target shrinks both
    // sides, 8 x 6 to 6 x 4.
    const SQxVideoResolution target{bResize ? 6 : 8, bResize ? 4 : 6};

    for (uint32_t eDst : kAllFormats) {
        if (eDst == eSrc && !bResize) {
            continue;  // nothing to do; see NothingIsConvertedWhenThereIsNothingToDo
        }
        SCOPED_TRACE(std::string(Name(eSrc)) + " to " + Name(eDst));
        QxRef<IQxSurface> out;
        ASSERT_TRUE(QxImageConvertUtils::ConvertImage(eDst, m_pool.Get(), src.Get(), &target, out.Out()));
        const SQxSurfaceDesc desc = qxtest::DescOf(out.Get());
        EXPECT_EQ(desc.eSurfaceFormat, eDst);
        EXPECT_EQ(desc.nFrameWidth, static_cast<uint32_t>(target.nWidth));
        EXPECT_EQ(desc.nFrameHeight, static_cast<uint32_t>(target.nHeight));
        EXPECT_EQ(out->GetFrameIndex(), 77u);

        Rgb expect = colour;
        // Once either side is grey the hue is gone, so the three channels must agree on the grey
        // value. For this colour that is 0.299 * 200 + 0.587 * 100 + 0.114 * 10 = 119.64, so about
        // 120.
        if (eSrc == keLdImage_Mono8 || eDst == keLdImage_Mono8) {
            const int g = qxtest::GreyOf(colour);
            expect = {g, g, g};
        }
        const int nTolerance = (eSrc == keLdImage_YUV422 || eDst == keLdImage_YUV422) ? 3 : 1;
        for (int y = 0; y < target.nHeight; ++y) {
            for (int x = 0; x < target.nWidth; ++x) {
                const Rgb got = qxtest::PixelOf(out.Get(), x, y);
                const int arrGot[3] = {got.r, got.g, got.b};
                const int arrWant[3] = {expect.r, expect.g, expect.b};
                for (int k = 0; k < 3; ++k) {
                    if (arrGot[k] >= 0) {  // a Bayer pixel holds one channel
                        ASSERT_NEAR(arrGot[k], arrWant[k], nTolerance) << "pixel " << x << "," << y << " channel " << k;
                    }
                }
            }
        }
    }
}

// Nine formats times two sizes make 18 cases. A same-size case converts to eight targets, as its
// own format is skipped, and a resized one to nine.
INSTANTIATE_TEST_SUITE_P(AllFormats, ConvertPairTest,
                         ::testing::Combine(::testing::ValuesIn(kAllFormats), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<uint32_t, bool>>& info) {
                             return std::string(Name(std::get<0>(info.param))) +
                                    (std::get<1>(info.param) ? "_resized" : "");
                         });

// The pure primaries expose the weights one at a time: 0.299 * 255 = 76.2, 0.587 * 255 = 149.7 and
// 0.114 * 255 = 29.1. The comparison is exact, so the result must be rounded to nearest;
// truncation would give 149 for green. Mixing up red and blue in one channel order would swap 76
// and 29.
TEST_F(ConvertTest, ColourToGreyUsesTheLumaWeights)
{
    const Rgb pixels[] = {{200, 100, 10}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    const int expectGrey[] = {120, 76, 150, 29, 255};
    for (uint32_t eSrc : {keLdImage_BGR24, keLdImage_RGB24, keLdImage_BGRA32}) {
        QxRef<IQxSurface> src = qxtest::MakeSurface(m_pool.Get(), eSrc, 5, 1, [&](int x, int) { return pixels[x]; });
        QxRef<IQxSurface> grey;
        ASSERT_TRUE(QxImageConvertUtils::ConvertImage(keLdImage_Mono8, m_pool.Get(), src.Get(), grey.Out()));
        for (int x = 0; x < 5; ++x) {
            EXPECT_EQ(qxtest::PixelOf(grey.Get(), x, 0).g, expectGrey[x]) << Name(eSrc) << " pixel " << x;
        }
    }
}

TEST_F(ConvertTest, RgbAndBgrSwapEveryPixel)
{
    // Red, green and blue follow different slopes, so a swapped channel or a shifted pixel shows
    // up. The last pixel (6, 4) holds 60, 80, 11.
    auto gradient = [](int x, int y) { return Rgb{x * 10, y * 20, x + y + 1}; };
    QxRef<IQxSurface> rgb = qxtest::MakeSurface(m_pool.Get(), keLdImage_RGB24, 7, 5, gradient);
    QxRef<IQxSurface> bgr;
    ASSERT_TRUE(QxImageConvertUtils::ConvertImage(keLdImage_BGR24, m_pool.Get(), rgb.Get(), bgr.Out()));
    SQxSurfaceLock lockIn{}, lockOut{};
    ASSERT_TRUE(rgb->Lock(&lockIn));
    ASSERT_TRUE(bgr->Lock(&lockOut));
    // Runs over the 35 pixels as one array without looking at the pitch, which works only while
    // rows of 7 * 3 = 21 bytes are stored without padding.
    for (uint32_t i = 0; i < 7 * 5; ++i) {
        EXPECT_EQ(lockOut.pData[3 * i], lockIn.pData[3 * i + 2]);
        EXPECT_EQ(lockOut.pData[3 * i + 1], lockIn.pData[3 * i + 1]);
        EXPECT_EQ(lockOut.pData[3 * i + 2], lockIn.pData[3 * i]);
    }
    bgr->Unlock();
    rgb->Unlock();

    QxRef<IQxSurface> bgra;
    ASSERT_TRUE(QxImageConvertUtils::ConvertImage(keLdImage_BGRA32, m_pool.Get(), rgb.Get(), bgra.Out()));
    SQxSurfaceLock lock{};
    ASSERT_TRUE(bgra->Lock(&lock));
    EXPECT_EQ(lock.pData[3], 255);  // opaque alpha
    // Pixel 34 is the last of the 35, so the alpha is checked at both ends of the image.
    EXPECT_EQ(lock.pData[4 * 34 + 3], 255);
    bgra->Unlock();
    const Rgb last = qxtest::PixelOf(bgra.Get(), 6, 4);
    EXPECT_EQ(last.r, 60);
    EXPECT_EQ(last.g, 80);
    EXPECT_EQ(last.b, 11);
}

TEST_F(ConvertTest, PaddedSourceRowsAreReadByPitch)
{
    auto gradient = [](int x, int y) { return Rgb{x * 10, y * 20, 7}; };
    // Five BGR pixels take 15 bytes, so a pitch of 20 leaves 5 spare bytes in each row. A
    // conversion that stepped by width would read row 1 five bytes too early. The output is
    // expected packed, with a pitch of 15.
    QxRef<IQxSurface> padded = qxtest::MakeSurface(m_pool.Get(), keLdImage_BGR24, 5, 3, gradient, 20);
    QxRef<IQxSurface> rgb;
    ASSERT_TRUE(QxImageConvertUtils::ConvertImage(keLdImage_RGB24, m_pool.Get(), padded.Get(), rgb.Out()));
    EXPECT_EQ(qxtest::DescOf(rgb.Get()).nPitch, 15u);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
            const Rgb c = qxtest::PixelOf(rgb.Get(), x, y);
            EXPECT_EQ(c.r, x * 10);
            EXPECT_EQ(c.g, y * 20);
        }
    }
}

TEST_F(ConvertTest, YuyvHoldsVideoRangeValues)
{
    struct Case {
        Rgb colour;
        int y, u, v;
    };
    // Video range puts luma between 16 and 235 and centres chroma on 128, so white and black have
    // neutral U and V. For the third colour the grey value 119.64 becomes 16 + 119.64 * 219 / 255
    // = 118.75, hence 119.
    const Case cases[] = {{{255, 255, 255}, 235, 128, 128}, {{0, 0, 0}, 16, 128, 128}, {{200, 100, 10}, 119, 74, 178}};
    for (const Case& c : cases) {
        QxRef<IQxSurface> src = qxtest::MakeFlat(m_pool.Get(), keLdImage_BGR24, 4, 2, c.colour);
        QxRef<IQxSurface> yuyv;
        ASSERT_TRUE(QxImageConvertUtils::ConvertImage(keLdImage_YUV422, m_pool.Get(), src.Get(), yuyv.Out()));
        SQxSurfaceLock lock{};
        ASSERT_TRUE(yuyv->Lock(&lock));
        EXPECT_EQ(lock.nPitch, 8u);
        // The bytes run Y, U, Y, V: two pixels have their own luma and share one U and one V.
        EXPECT_NEAR(lock.pData[0], c.y, 1);
        EXPECT_NEAR(lock.pData[1], c.u, 1);
        EXPECT_NEAR(lock.pData[2], c.y, 1);
        EXPECT_NEAR(lock.pData[3], c.v, 1);
        yuyv->Unlock();
    }
}

TEST_F(ConvertTest, ResizeAveragesWhenShrinkingAndKeepsOriginAndStamps)
{
    const int blocks[2][2] = {{0, 100}, {200, 40}};
    QxRef<IQxSurface> src;
    ASSERT_EQ(QxRequestSurface(m_pool.Get(), SQxSurfaceDesc{4, 4, 0, keLdImage_Mono8, 30, 40}, src.Out()), 0);
    SQxSurfaceLock lock{};
    ASSERT_TRUE(src->Lock(&lock));
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            // A checkerboard adds 4 or 0 to the block's value, so each 2 x 2 block averages to its
            // value plus 2. Picking a single pixel instead of averaging would give plus 0 or plus
            // 4. The final + 2 keeps the sum from going below zero in the block of 0.
            lock.pData[y * 4 + x] = static_cast<uint8_t>(blocks[y / 2][x / 2] + ((x + y) % 2 == 0 ? 2 : -2) + 2);
        }
    }
    src->Unlock();
    src->SetTimeStamp(123456789012ull);
    src->SetEncoderCount(42);
    src->SetTag(0, 5);

    const SQxVideoResolution half{2, 2};
    QxRef<IQxSurface> small;
    ASSERT_TRUE(QxImageConvertUtils::ConvertImage(keLdImage_Mono8, m_pool.Get(), src.Get(), &half, small.Out()));
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
            EXPECT_EQ(qxtest::PixelOf(small.Get(), x, y).g, blocks[y][x] + 2);
        }
    }
    const SQxSurfaceDesc desc = qxtest::DescOf(small.Get());
    EXPECT_EQ(desc.nOriX, 30u);
    EXPECT_EQ(desc.nOriY, 40u);
    EXPECT_EQ(small->GetTimeStamp(), 123456789012ull);
    EXPECT_EQ(small->GetEncoderCount(), 42u);
    EXPECT_EQ(small->GetTag(0), 5u);

    const SQxVideoResolution big{9, 7};
    QxRef<IQxSurface> grown;
    // Passes no pool, which must work too, and changes format and size in one call.
    ASSERT_TRUE(QxImageConvertUtils::ConvertImage(keLdImage_BGR24, nullptr, small.Get(), &big, grown.Out()));
    EXPECT_EQ(qxtest::DescOf(grown.Get()).nFrameWidth, 9u);
    EXPECT_EQ(qxtest::PixelOf(grown.Get(), 0, 0).r, 2);  // corners keep their value
    // The bottom right block was 40 and its average 42; grey spreads to equal channels, so blue
    // can stand for it.
    EXPECT_EQ(qxtest::PixelOf(grown.Get(), 8, 6).b, 42);

    // A zero target means "own size".
    const SQxVideoResolution none{0, 0};
    QxRef<IQxSurface> same;
    // With the size taken from the source and the format unchanged, nothing is left to do, which
    // is reported as false.
    EXPECT_FALSE(QxImageConvertUtils::ConvertImage(keLdImage_Mono8, m_pool.Get(), src.Get(), &none, same.Out()));
}

TEST_F(ConvertTest, NothingIsConvertedWhenThereIsNothingToDo)
{
    QxRef<IQxSurface> bgr = qxtest::MakeFlat(m_pool.Get(), keLdImage_BGR24, 4, 4, {1, 2, 3});
    // A single column cannot hold the two-column Bayer pattern, so the other colours cannot be
    // worked out.
    QxRef<IQxSurface> tinyBayer = qxtest::MakeFlat(m_pool.Get(), keLdImage_BayerRG8, 1, 4, {1, 2, 3});
    QxRef<IQxSurface> bgrOdd = qxtest::MakeFlat(m_pool.Get(), keLdImage_BGR24, 3, 2, {1, 2, 3});
    const SQxVideoResolution same{4, 4};
    struct Case {
        const char* szWhat;
        uint32_t eType;
        IQxSurface* pISrc;
        const SQxVideoResolution* pTarget;
    };
    const Case cases[] = {
        {"format 0", 0, bgr.Get(), nullptr},
        {"format 0 with another size", 0, bgr.Get(), &same},
        {"same format and size", keLdImage_BGR24, bgr.Get(), nullptr},
        {"same format and size given", keLdImage_BGR24, bgr.Get(), &same},
        {"unknown format", 8, bgr.Get(), nullptr},
        {"null source", keLdImage_Mono8, nullptr, nullptr},
        {"Bayer of one column", keLdImage_BGR24, tinyBayer.Get(), nullptr},
        {"YUYV of odd width", keLdImage_YUV422, bgrOdd.Get(), nullptr},
    };
    for (const Case& c : cases) {
        // A value that is neither null nor a real surface, so the check below proves that a
        // refusal writes null to the output. It must not be dereferenced or released.
        IQxSurface* pOut = reinterpret_cast<IQxSurface*>(0x1);
        EXPECT_FALSE(QxImageConvertUtils::ConvertImage(c.eType, m_pool.Get(), c.pISrc, c.pTarget, &pOut)) << c.szWhat;
        EXPECT_EQ(pOut, nullptr) << c.szWhat;
    }
    // This is the four-argument form, so the nullptr stands for the output pointer, not for the
    // target size.
    EXPECT_FALSE(QxImageConvertUtils::ConvertImage(keLdImage_Mono8, m_pool.Get(), bgr.Get(), nullptr));
    // Nothing stays locked or lent out after the refusals.
    SQxSurfaceLock lock{};
    ASSERT_TRUE(bgr->Lock(&lock));
    bgr->Unlock();
    EXPECT_EQ(bgr->RefCount(), 1);
}

TEST_F(ConvertTest, ConvertedSurfaceComesFromThePool)
{
    QxRef<IQxSurface> bgr = qxtest::MakeFlat(m_pool.Get(), keLdImage_BGR24, 10, 10, {1, 2, 3});
    const uint32_t nBefore = m_memPool->Query();
    QxRef<IQxSurface> grey;
    ASSERT_TRUE(QxImageConvertUtils::ConvertImage(keLdImage_Mono8, m_pool.Get(), bgr.Get(), grey.Out()));
    // A 10 x 10 Mono8 image takes 100 bytes. The count is taken after the source exists and read
    // while grey is still held, so the difference is the output alone.
    EXPECT_EQ(m_memPool->Query(), nBefore + 100);
}

}  // namespace
