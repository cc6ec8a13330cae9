// Rotation, filling, scaling, rectification and the colour steps on small synthetic images.
#include "kernel/image_process.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "image_test_util.h"
#include "kernel/image_convert_utils.h"
#include "kernel/map_data.h"
#include "kernel/mem_block.h"
#include "kernel/safe.h"
#include "kernel/surface_pool.h"
#include "qxld/qxld_errors.h"

namespace {

using qxtest::Rgb;

// A surface of the format at the origin with raw bytes fn(x, y, channel).
QxRef<IQxSurface> RawSurface(uint32_t eType, uint32_t nW, uint32_t nH, uint32_t nOriX, uint32_t nOriY,
                             const std::function<uint8_t(int, int, int)>& fn)
{
    QxRef<IQxSurface> s;
    // Passes no pool, so these surfaces do not depend on a pool outliving them.
    EXPECT_EQ(QxRequestSurface(nullptr, SQxSurfaceDesc{nW, nH, 0, eType, nOriX, nOriY}, s.Out()), 0);
    SQxSurfaceLock lock{};
    // gtest's ASSERT macros need a function returning void, so this helper has to use EXPECT.
    EXPECT_TRUE(s && s->Lock(&lock));
    for (uint32_t y = 0; y < nH; ++y) {
        for (uint32_t x = 0; x < nW; ++x) {
            for (int c = 0; c < lock.nChannels; ++c) {
                // Steps by the pitch and channel count that the lock reports, so the same loop
                // fits each format. The channel is a position in memory: channel 0 is blue in
                // BGR24 and red in RGB24.
                lock.pData[y * lock.nPitch + x * lock.nChannels + c] = fn(int(x), int(y), c);
            }
        }
    }
    s->Unlock();
    return s;
}

// Takes and releases the lock for a single byte, which suits a few probes. The larger comparisons
// below hold one lock over the whole image instead.
uint8_t RawAt(IQxSurface* p, int x, int y, int c = 0)
{
    SQxSurfaceLock lock{};
    EXPECT_TRUE(p->Lock(&lock));
    const uint8_t v = lock.pData[y * lock.nPitch + x * lock.nChannels + c];
    p->Unlock();
    return v;
}

SQxSurfaceDesc DescOf(IQxSurface* p)
{
    SQxSurfaceDesc d{};
    EXPECT_TRUE(p->GetDesc(&d));
    return d;
}

// Where output pixel (x, y) of a turn comes from in a W x H source.
void SourceOf(int32_t eRotate, int nW, int nH, int x, int y, int* pSx, int* pSy)
{
    // keRotate_90 is clockwise. In a 3 x 2 source, output (0, 0) comes from (0, 1), the bottom
    // left pixel, which becomes the top left one. For keRotate_270 it comes from (2, 0), the top
    // right pixel.
    switch (eRotate) {
    case keRotate_90:
        *pSx = y, *pSy = nH - 1 - x;
        break;
    case keRotate_270:
        *pSx = nW - 1 - y, *pSy = x;
        break;
    // Any other value is treated as a half turn, so callers must pass one of the three rotations.
    default:
        *pSx = nW - 1 - x, *pSy = nH - 1 - y;
        break;
    }
}

TEST(RotateImage, ThreeByTwoByEveryType)
{
    // 1 2 3
    // 4 5 6
    struct Case {
        int32_t eRotate;
        uint32_t nW, nH;
        std::vector<uint8_t> expected;  // row after row
    };
    // A quarter turn swaps the sides to 2 x 3. Clockwise, the left column read upwards (4, 1)
    // becomes the first row; the other way, the right column read downwards (3, 6) does.
    const Case cases[] = {
        {keRotate_90, 2, 3, {4, 1, 5, 2, 6, 3}},
        {keRotate_270, 2, 3, {3, 6, 2, 5, 1, 4}},
        {keRotate_180, 3, 2, {6, 5, 4, 3, 2, 1}},
    };
    for (uint32_t eType : {uint32_t(keLdImage_Mono8), uint32_t(keLdImage_BGR24), uint32_t(keLdImage_BGRA32)}) {
        // The pixels are numbered 1 to 6 as in the picture above, with 10 added per channel, so a
        // channel that lands in the wrong place differs too. The origin (5, 7) is set to show that
        // a turn resets it to (0, 0).
        QxRef<IQxSurface> src =
            RawSurface(eType, 3, 2, 5, 7, [](int x, int y, int c) { return uint8_t(1 + x + 3 * y + 10 * c); });
        src->SetFrameIndex(42);
        src->SetTimeStamp(1234);
        src->SetEncoderCount(9);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "type " << eType << " rotation " << c.eRotate);
            QxRef<IQxSurface> out;
            ASSERT_EQ(QxImageUtils::RotateImage(src.Get(), c.eRotate, nullptr, out.Out()), QXLD_OK);
            const SQxSurfaceDesc d = DescOf(out.Get());
            EXPECT_EQ(d.nFrameWidth, c.nW);
            EXPECT_EQ(d.nFrameHeight, c.nH);
            EXPECT_EQ(d.eSurfaceFormat, eType);
            EXPECT_EQ(d.nOriX, 0u);
            EXPECT_EQ(d.nOriY, 0u);
            EXPECT_EQ(out->GetFrameIndex(), 42u);
            EXPECT_EQ(out->GetTimeStamp(), 1234u);
            EXPECT_EQ(out->GetEncoderCount(), 9u);
            // Turns the flat index into column and row of the output: with a width of 2, index 3
            // is pixel (1, 1).
            for (uint32_t i = 0; i < c.expected.size(); ++i) {
                for (int ch = 0; ch < QxImageTypeChannels(eType); ++ch) {
                    EXPECT_EQ(RawAt(out.Get(), int(i % c.nW), int(i / c.nW), ch), c.expected[i] + 10 * ch)
                        << "pixel " << i << " channel " << ch;
                }
            }
        }
    }
}

// Turns larger than the tiles the one-pass rotation works in, with sides that are no multiple
// of them: every output byte comes from the pixel the turn names.
TEST(RotateImage, LargeOddSizesLandEveryPixel)
{
    const uint32_t nW = 77;
    const uint32_t nH = 45;
    for (uint32_t eType : {uint32_t(keLdImage_Mono8), uint32_t(keLdImage_BGR24), uint32_t(keLdImage_BGRA32)}) {
        // Neighbours differ by 7 across and 13 down, modulo 256, so a pixel taken from a nearby
        // place is noticed.
        QxRef<IQxSurface> src = RawSurface(eType, nW, nH, 0, 0, [](int x, int y, int c) {
            return uint8_t(x * 7 + y * 13 + c * 101);
        });
        for (int32_t eRotate : {int32_t(keRotate_90), int32_t(keRotate_270)}) {
            SCOPED_TRACE(testing::Message() << "type " << eType << " rotation " << eRotate);
            QxRef<IQxSurface> out;
            ASSERT_EQ(QxImageUtils::RotateImage(src.Get(), eRotate, nullptr, out.Out()), QXLD_OK);
            const SQxSurfaceDesc d = DescOf(out.Get());
            // The sides must be swapped before the bytes are compared, because the loops below run
            // over nH columns and nW rows. ASSERT stops the test rather than reading outside the
            // output.
            ASSERT_EQ(d.nFrameWidth, nH);
            ASSERT_EQ(d.nFrameHeight, nW);
            SQxSurfaceLock lOut{};
            SQxSurfaceLock lSrc{};
            ASSERT_TRUE(out->Lock(&lOut));
            ASSERT_TRUE(src->Lock(&lSrc));
            // Stops after about five wrong bytes so that a broken rotation does not flood the log.
            // The limit is tested per pixel, so the channels of a pixel already begun are still
            // reported.
            int nBad = 0;
            for (int y = 0; y < int(nW) && nBad < 5; ++y) {
                for (int x = 0; x < int(nH) && nBad < 5; ++x) {
                    int sx = 0;
                    int sy = 0;
                    SourceOf(eRotate, int(nW), int(nH), x, y, &sx, &sy);
                    for (int c = 0; c < lOut.nChannels; ++c) {
                        const uint8_t v = lOut.pData[y * lOut.nPitch + x * lOut.nChannels + c];
                        // Source and output have different row lengths, so each side is addressed
                        // with its own pitch.
                        const uint8_t e = lSrc.pData[sy * lSrc.nPitch + sx * lSrc.nChannels + c];
                        if (v != e) {
                            ++nBad;
                            ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c;
                        }
                    }
                }
            }
            src->Unlock();
            out->Unlock();
        }
    }
}

// The fused turn gives what a turn followed by a grey-to-colour conversion gives, every byte
// written even when the pool hands back a buffer full of an earlier image.
TEST(RotateImage, GreyToColourInOnePassMatchesTurnThenConvert)
{
    const uint32_t nW = 131;  // more than two tiles each way, neither a multiple of one
    const uint32_t nH = 70;
    QxRef<IQxRandomMemBlockPool> mem;
    ASSERT_TRUE(QxCreateRandomMemPool(60.0, mem.Out()));
    QxRef<IQxSurfacePool> pool;
    ASSERT_TRUE(QxCreateSurfacePool(mem.Get(), pool.Out()));
    QxRef<IQxSurface> src = RawSurface(keLdImage_Mono8, nW, nH, 3, 4, [](int x, int y, int) {
        return uint8_t(x * 7 + y * 13);
    });
    src->SetFrameIndex(42);
    for (int32_t eRotate : {int32_t(keRotate_90), int32_t(keRotate_270)}) {
        SCOPED_TRACE(eRotate);
        {
            // A dirty buffer of the output's size goes back to the pool for reuse.
            QxRef<IQxSurface> dirty;
            ASSERT_EQ(pool->RequestSurface(SQxSurfaceDesc{nH, nW, 0, keLdImage_BGR24, 0, 0}, dirty.Out()), 0);
            SQxSurfaceLock l{};
            ASSERT_TRUE(dirty->Lock(&l));
            // Any byte the fused turn fails to write would keep this value and break the memcmp
            // below.
            std::memset(l.pData, 0xAB, l.nDataSize);
            dirty->Unlock();
        }
        QxRef<IQxSurface> fused;
        ASSERT_EQ(QxImageUtils::RotateGreyToBGR(src.Get(), eRotate, pool.Get(), fused.Out()), QXLD_OK);
        QxRef<IQxSurface> turned;
        QxRef<IQxSurface> expected;
        // The reference result is made in two steps without the pool, so it cannot receive the
        // dirtied buffer.
        ASSERT_EQ(QxImageUtils::RotateImage(src.Get(), eRotate, nullptr, turned.Out()), QXLD_OK);
        ASSERT_TRUE(QxImageConvertUtils::ConvertImage(keLdImage_BGR24, nullptr, turned.Get(), expected.Out()));
        const SQxSurfaceDesc d = DescOf(fused.Get());
        const SQxSurfaceDesc e = DescOf(expected.Get());
        EXPECT_EQ(d.nFrameWidth, e.nFrameWidth);
        EXPECT_EQ(d.nFrameHeight, e.nFrameHeight);
        EXPECT_EQ(d.eSurfaceFormat, uint32_t(keLdImage_BGR24));
        EXPECT_EQ(d.nOriX, e.nOriX);
        EXPECT_EQ(d.nOriY, e.nOriY);
        EXPECT_EQ(fused->GetFrameIndex(), 42u);
        SQxSurfaceLock lF{};
        SQxSurfaceLock lE{};
        ASSERT_TRUE(fused->Lock(&lF));
        ASSERT_TRUE(expected->Lock(&lE));
        // Equal sizes are a precondition of the memcmp, which reads lF.nDataSize bytes from both
        // buffers.
        ASSERT_EQ(lF.nDataSize, lE.nDataSize);
        EXPECT_EQ(std::memcmp(lF.pData, lE.pData, lF.nDataSize), 0);
        fused->Unlock();
        expected->Unlock();
    }
    QxRef<IQxSurface> out;
    // The fused path handles quarter turns of grey images only; a half turn and a colour source
    // are both refused as not supported, and out stays empty.
    EXPECT_EQ(QxImageUtils::RotateGreyToBGR(src.Get(), keRotate_180, pool.Get(), out.Out()), QXLD_E_NOT_SUPPORTED);
    QxRef<IQxSurface> colour = RawSurface(keLdImage_BGR24, 4, 4, 0, 0, [](int, int, int) { return uint8_t(1); });
    EXPECT_EQ(QxImageUtils::RotateGreyToBGR(colour.Get(), keRotate_90, pool.Get(), out.Out()), QXLD_E_NOT_SUPPORTED);
    EXPECT_EQ(out.Get(), nullptr);
}

// A surface for overwriting may come back with an earlier image's bytes; a plain request is
// always zero-filled, reused buffer or not.
TEST(SurfacePool, PlainRequestsAreZeroedOverwriteRequestsAreNot)
{
    QxRef<IQxRandomMemBlockPool> mem;
    ASSERT_TRUE(QxCreateRandomMemPool(60.0, mem.Out()));
    QxRef<IQxSurfacePool> pool;
    ASSERT_TRUE(QxCreateSurfacePool(mem.Get(), pool.Out()));
    const SQxSurfaceDesc desc{32, 16, 0, keLdImage_Mono8, 0, 0};
    // Each pass dirties a buffer, lets it go back at the end of the inner block, then asks for the
    // same size again. Only the kind of the second request differs.
    for (bool bOverwrite : {false, true}) {
        {
            QxRef<IQxSurface> dirty;
            ASSERT_EQ(pool->RequestSurface(desc, dirty.Out()), 0);
            SQxSurfaceLock l{};
            ASSERT_TRUE(dirty->Lock(&l));
            std::memset(l.pData, 0xAB, l.nDataSize);
            dirty->Unlock();
        }
        QxRef<IQxSurface> again;
        ASSERT_EQ(bOverwrite ? pool->RequestSurfaceToOverwrite(desc, again.Out()) : pool->RequestSurface(desc, again.Out()),
                  0);
        // The overwrite pass expects the old 0xAB, so it also proves that the buffer really was
        // reused. Without that, the zero seen in the first pass would say nothing about clearing.
        // A change to the pool's reuse policy would make this line fail.
        EXPECT_EQ(RawAt(again.Get(), 5, 5), bOverwrite ? 0xAB : 0) << "the pool reuses its buffer";
    }
}

TEST(RotateImage, BayerIsRenamedToKeepItsColours)
{
    // Counts through the enum, so the four Bayer layouts must keep consecutive values from
    // BayerRG8 to BayerBG8.
    for (uint32_t eType = keLdImage_BayerRG8; eType <= keLdImage_BayerBG8; ++eType) {
        // An even and an odd height are needed because the new layout depends on the parity of the
        // side. Turning BayerRG8 clockwise, output (0, 0) comes from row nH - 1. With height 2
        // that is a green pixel and the first row reads G, R, so the layout becomes BayerGR8; with
        // height 3 it is red and the layout stays BayerRG8.
        for (uint32_t nH : {2u, 3u}) {
            const uint32_t nW = 4;
            QxRef<IQxSurface> src =
                RawSurface(eType, nW, nH, 0, 0, [](int x, int y, int) { return uint8_t(x + 10 * y); });
            for (int32_t eRotate : {keRotate_90, keRotate_270, keRotate_180}) {
                SCOPED_TRACE(testing::Message() << "layout " << eType << " height " << nH << " rotation " << eRotate);
                QxRef<IQxSurface> out;
                ASSERT_EQ(QxImageUtils::RotateImage(src.Get(), eRotate, nullptr, out.Out()), QXLD_OK);
                const SQxSurfaceDesc d = DescOf(out.Get());
                for (int y = 0; y < int(d.nFrameHeight); ++y) {
                    for (int x = 0; x < int(d.nFrameWidth); ++x) {
                        int sx = 0;
                        int sy = 0;
                        SourceOf(eRotate, int(nW), int(nH), x, y, &sx, &sy);
                        // The value x + 10 * y spells out the source position, so this checks the
                        // move, and the next line checks that the reported layout still gives the
                        // moved pixel its old colour.
                        EXPECT_EQ(RawAt(out.Get(), x, y), sx + 10 * sy);
                        EXPECT_EQ(qxtest::BayerChannel(d.eSurfaceFormat, x, y), qxtest::BayerChannel(eType, sx, sy));
                    }
                }
            }
        }
    }
}

TEST(RotateImage, YuyvAndFailures)
{
    // A flat colour is used because YUYV pixels share chroma in pairs: a turn brings together
    // pixels from different pairs, so bytes cannot simply be moved. The tolerance of 3 covers the
    // rounding.
    QxRef<IQxSurface> yuyv = qxtest::MakeFlat(nullptr, keLdImage_YUV422, 4, 2, Rgb{200, 100, 50});
    QxRef<IQxSurface> out;
    ASSERT_EQ(QxImageUtils::RotateImage(yuyv.Get(), keRotate_90, nullptr, out.Out()), QXLD_OK);
    EXPECT_EQ(DescOf(out.Get()).nFrameWidth, 2u);
    // The 4 x 2 image becomes 2 x 4, and (1, 3) is its last pixel.
    const Rgb c = qxtest::PixelOf(out.Get(), 1, 3);
    EXPECT_NEAR(c.r, 200, 3);
    EXPECT_NEAR(c.g, 100, 3);
    EXPECT_NEAR(c.b, 50, 3);

    // A turn that would leave a YUYV image an odd width.
    QxRef<IQxSurface> narrow = qxtest::MakeFlat(nullptr, keLdImage_YUV422, 2, 3, Rgb{1, 2, 3});
    EXPECT_EQ(QxImageUtils::RotateImage(narrow.Get(), keRotate_90, nullptr, out.Out()), QXLD_E_NOT_SUPPORTED);
    // out still held the turned image from the call above, so this also shows that a refusal
    // leaves no earlier result behind.
    EXPECT_FALSE(out);

    QxRef<IQxSurface> grey = qxtest::MakeFlat(nullptr, keLdImage_Mono8, 3, 2, Rgb{1, 2, 3});
    // The last value is the angle in degrees, which is not the enumerator keRotate_90 and must be
    // refused like the other unknown values.
    for (int32_t eBad : {-1, 3, 90}) {
        EXPECT_EQ(QxImageUtils::RotateImage(grey.Get(), eBad, nullptr, out.Out()), QXLD_E_NOT_SUPPORTED);
        EXPECT_FALSE(out);
    }
    // Missing pointers give QXLD_E_INVALID_ARG, as opposed to QXLD_E_NOT_SUPPORTED for a rotation
    // or format that cannot be handled.
    EXPECT_EQ(QxImageUtils::RotateImage(nullptr, keRotate_90, nullptr, out.Out()), QXLD_E_INVALID_ARG);
    EXPECT_EQ(QxImageUtils::RotateImage(grey.Get(), keRotate_90, nullptr, nullptr), QXLD_E_INVALID_ARG);
}

TEST(FillImage, PlacesTheImageAtItsOriginInABlackFrame)
{
    // The part is 2 x 3 with its origin at (3, 1), so it covers columns 3 to 4 and rows 1 to 3 of
    // the frame. Its bytes start at 100 and cannot be mistaken for the black around it.
    QxRef<IQxSurface> part =
        RawSurface(keLdImage_BGR24, 2, 3, 3, 1, [](int x, int y, int c) { return uint8_t(100 + x + 10 * y + c); });
    part->SetFrameIndex(5);
    const SQxVideoResolution full{6, 5};
    QxRef<IQxSurface> out;
    ASSERT_EQ(QxImageUtils::FillImage(part.Get(), nullptr, &full, out.Out()), QXLD_OK);
    const SQxSurfaceDesc d = DescOf(out.Get());
    EXPECT_EQ(d.nFrameWidth, 6u);
    EXPECT_EQ(d.nFrameHeight, 5u);
    EXPECT_EQ(d.nOriX, 0u);
    EXPECT_EQ(d.nOriY, 0u);
    EXPECT_EQ(out->GetFrameIndex(), 5u);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 6; ++x) {
            const bool bInside = x >= 3 && x < 5 && y >= 1 && y < 4;
            for (int c = 0; c < 3; ++c) {
                EXPECT_EQ(RawAt(out.Get(), x, y, c), bInside ? 100 + (x - 3) + 10 * (y - 1) + c : 0)
                    << x << "," << y;
            }
        }
    }

    // What lies beyond the frame is cut off.
    const SQxVideoResolution small{4, 3};
    ASSERT_EQ(QxImageUtils::FillImage(part.Get(), nullptr, &small, out.Out()), QXLD_OK);
    // In a 4 x 3 frame only column 3 and rows 1 to 2 of the part fit. Frame pixel (3, 2) is part
    // pixel (0, 1), with the value 100 + 10.
    EXPECT_EQ(RawAt(out.Get(), 3, 2), 110);
    EXPECT_EQ(RawAt(out.Get(), 2, 2), 0);
}

TEST(FillImage, BayerAtAnOddOriginKeepsItsColours)
{
    // Both origin coordinates are odd, which shifts the Bayer pattern by one column and one row.
    // Keeping the part's layout name for the frame would then give the pixels wrong colours.
    QxRef<IQxSurface> part =
        RawSurface(keLdImage_BayerGB8, 3, 2, 1, 3, [](int x, int y, int) { return uint8_t(1 + x + 4 * y); });
    const SQxVideoResolution full{6, 6};
    QxRef<IQxSurface> out;
    ASSERT_EQ(QxImageUtils::FillImage(part.Get(), nullptr, &full, out.Out()), QXLD_OK);
    // The frame's layout is read from the result and judged by the colour it gives each pixel. For
    // this origin the pattern starting at frame (0, 0) reads G, R.
    const uint32_t eFull = DescOf(out.Get()).eSurfaceFormat;
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(RawAt(out.Get(), 1 + x, 3 + y), 1 + x + 4 * y);
            EXPECT_EQ(qxtest::BayerChannel(eFull, 1 + x, 3 + y), qxtest::BayerChannel(keLdImage_BayerGB8, x, y));
        }
    }
}

TEST(FillImage, Failures)
{
    // The origin at column 8 is the first one beyond a frame 8 wide, so no pixel of the part would
    // be visible. That is an error, while a partial overlap is merely cropped.
    QxRef<IQxSurface> part = RawSurface(keLdImage_Mono8, 2, 2, 8, 0, [](int, int, int) { return uint8_t(1); });
    QxRef<IQxSurface> out;
    const SQxVideoResolution full{8, 8};
    const SQxVideoResolution zero{0, 8};
    EXPECT_EQ(QxImageUtils::FillImage(part.Get(), nullptr, &full, out.Out()), QXLD_E_INVALID_ARG);  // outside
    EXPECT_EQ(QxImageUtils::FillImage(part.Get(), nullptr, &zero, out.Out()), QXLD_E_INVALID_ARG);
    EXPECT_EQ(QxImageUtils::FillImage(part.Get(), nullptr, nullptr, out.Out()), QXLD_E_INVALID_ARG);
    EXPECT_EQ(QxImageUtils::FillImage(nullptr, nullptr, &full, out.Out()), QXLD_E_INVALID_ARG);
    EXPECT_FALSE(out);
    // At an odd column the two pixels sharing U and V would fall into different pairs of the
    // frame, so YUYV is refused there.
    QxRef<IQxSurface> yuyv = RawSurface(keLdImage_YUV422, 2, 2, 1, 0, [](int, int, int) { return uint8_t(128); });
    EXPECT_EQ(QxImageUtils::FillImage(yuyv.Get(), nullptr, &full, out.Out()), QXLD_E_NOT_SUPPORTED);
}

TEST(ScaleImage, SizeAndOriginFollowTheFactors)
{
    QxRef<IQxSurface> src =
        RawSurface(keLdImage_Mono8, 4, 4, 2, 6, [](int x, int, int) { return uint8_t(x < 2 ? 40 : 80); });
    src->SetTimeStamp(77);
    QxRef<IQxSurface> out;
    // Both factors halve the size as well as the origin: 4 x 4 at (2, 6) becomes 2 x 2 at (1, 3).
    ASSERT_EQ(QxImageUtils::ScaleImage(src.Get(), nullptr, 0.5f, 0.5f, nullptr, out.Out()), QXLD_OK);
    SQxSurfaceDesc d = DescOf(out.Get());
    EXPECT_EQ(d.nFrameWidth, 2u);
    EXPECT_EQ(d.nFrameHeight, 2u);
    EXPECT_EQ(d.nOriX, 1u);
    EXPECT_EQ(d.nOriY, 3u);
    EXPECT_EQ(out->GetTimeStamp(), 77u);
    EXPECT_EQ(RawAt(out.Get(), 0, 1), 40);  // area averaging keeps each half
    EXPECT_EQ(RawAt(out.Get(), 1, 0), 80);

    // A target resolution overrides the size; the origin still follows the factors.
    const SQxVideoResolution target{8, 3};
    // The factors alone would give 8 x 4; the target makes it 8 x 3. The origin becomes (2 * 2, 6
    // * 1) = (4, 6).
    ASSERT_EQ(QxImageUtils::ScaleImage(src.Get(), nullptr, 2.0f, 1.0f, &target, out.Out()), QXLD_OK);
    d = DescOf(out.Get());
    EXPECT_EQ(d.nFrameWidth, 8u);
    EXPECT_EQ(d.nFrameHeight, 3u);
    EXPECT_EQ(d.nOriX, 4u);
    EXPECT_EQ(d.nOriY, 6u);

    // Covers zero, a negative factor, not-a-number and a factor so large that the width, 4 * 1e9,
    // no longer fits a signed 32-bit integer. NaN fails every ordered comparison, so a check
    // written only as "factor <= 0" would let it through.
    for (float fBad : {0.0f, -1.0f, std::nanf(""), 1e9f}) {
        EXPECT_EQ(QxImageUtils::ScaleImage(src.Get(), nullptr, fBad, 1.0f, nullptr, out.Out()), QXLD_E_INVALID_ARG);
        EXPECT_FALSE(out);
    }
    EXPECT_EQ(QxImageUtils::ScaleImage(nullptr, nullptr, 1.0f, 1.0f, nullptr, out.Out()), QXLD_E_INVALID_ARG);
}

// An image record over a vector of pixels.
struct Record {
    // Owns the bytes that sImage.pData points to. Resizing it would leave that pointer dangling,
    // and a copied Record would still point into the original's pixels.
    std::vector<uint8_t> vetPixels;
    SQxLdImageData sImage{};

    Record(uint32_t eType, uint32_t nW, uint32_t nH, const std::function<Rgb(int, int)>& fn)
    {
        // Goes through a surface so that MakeSurface handles the byte order of each format. The
        // pixels are copied out before the surface is released at the end of the constructor.
        QxRef<IQxSurface> s = qxtest::MakeSurface(nullptr, eType, nW, nH, fn);
        SQxLdImageData sView{};
        EXPECT_EQ(QxImageConvertUtils::Surface2LdImage(s.Get(), &sView), 0);
        vetPixels.assign(sView.pData, sView.pData + sView.nDataSize);
        sImage = sView;
        // Redirects the record to the owned copy, so the colour steps, which work in place, change
        // vetPixels.
        sImage.pData = vetPixels.data();
    }
    // Converts the current bytes back into a surface for each call, so it sees in-place changes
    // and returns red, green and blue whatever the byte order.
    Rgb At(int x, int y) const
    {
        QxRef<IQxSurface> s;
        EXPECT_EQ(QxImageConvertUtils::LdImage2Surface(&sImage, nullptr, s.Out()), 0);
        return qxtest::PixelOf(s.Get(), x, y);
    }
};

// Failures are reported at these lines, so in loops it is the caller's SCOPED_TRACE that tells
// which format was being checked.
void ExpectRgb(const Rgb& c, int r, int g, int b)
{
    EXPECT_EQ(c.r, r);
    EXPECT_EQ(c.g, g);
    EXPECT_EQ(c.b, b);
}

const uint32_t kColourTypes[] = {keLdImage_RGB24, keLdImage_BGR24, keLdImage_BGRA32};

TEST(ImageAWB, GreyWorldTurnsATintedFlatImageGrey)
{
    for (uint32_t eType : kColourTypes) {
        SCOPED_TRACE(eType);
        // Green is the reference: the gains are 120 / 150 = 0.8 for red, 1 for green and 120 / 100
        // = 1.2 for blue, which bring the three channels to 120.
        Record rec(eType, 3, 2, [](int, int) { return Rgb{150, 120, 100}; });
        float arrGain[3] = {0, 0, 0};
        // With true the gains are worked out from the image and written to arrGain; with false, as
        // in the next test, they are read from it. Their order is red, green, blue for each of the
        // formats.
        ASSERT_EQ(QxImageUtils::ImageAWB(&rec.sImage, true, arrGain), QXLD_OK);
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) {
                ExpectRgb(rec.At(x, y), 120, 120, 120);
            }
        }
        EXPECT_FLOAT_EQ(arrGain[0], 0.8f);
        EXPECT_FLOAT_EQ(arrGain[1], 1.0f);
        EXPECT_FLOAT_EQ(arrGain[2], 1.2f);
        if (eType == keLdImage_BGRA32) {
            EXPECT_EQ(rec.vetPixels[3], 255);  // alpha untouched
        }
    }
}

TEST(ImageAWB, GivenGainsAreAppliedAndLimitsHold)
{
    // The first pixel shows the gains directly: 100 becomes 150, 100 and 50. In the second, 200 *
    // 1.5 = 300 must clamp to 255 instead of wrapping round to 44.
    Record rec(keLdImage_BGR24, 2, 1, [](int x, int) { return x == 0 ? Rgb{100, 100, 100} : Rgb{200, 10, 0}; });
    float arrGain[3] = {1.5f, 1.0f, 0.5f};
    ASSERT_EQ(QxImageUtils::ImageAWB(&rec.sImage, false, arrGain), QXLD_OK);
    ExpectRgb(rec.At(0, 0), 150, 100, 50);
    ExpectRgb(rec.At(1, 0), 255, 10, 0);  // saturates

    // A channel without light keeps gain 1; extreme ratios stop at 4.
    Record dark(keLdImage_RGB24, 1, 1, [](int, int) { return Rgb{10, 200, 0}; });
    float arrAuto[3] = {};
    ASSERT_EQ(QxImageUtils::ImageAWB(&dark.sImage, true, arrAuto), QXLD_OK);
    // Matching green would take a gain of 200 / 10 = 20; the limit of 4 lifts red only to 40. Blue
    // has no light, so a ratio would divide by zero.
    EXPECT_FLOAT_EQ(arrAuto[0], 4.0f);
    EXPECT_FLOAT_EQ(arrAuto[2], 1.0f);
    ExpectRgb(dark.At(0, 0), 40, 200, 0);
}

TEST(ColourSteps, BadInputIsRefused)
{
    Record rec(keLdImage_RGB24, 2, 2, [](int, int) { return Rgb{1, 2, 3}; });
    // Kept to show that a refused call has not changed any pixel, so the arguments must be checked
    // before the first write.
    const std::vector<uint8_t> before = rec.vetPixels;
    float arrGain[3] = {1.0f, -1.0f, 1.0f};
    EXPECT_EQ(QxImageUtils::ImageAWB(&rec.sImage, false, arrGain), QXLD_E_INVALID_ARG);
    arrGain[1] = std::nanf("");
    EXPECT_EQ(QxImageUtils::ImageAWB(&rec.sImage, false, arrGain), QXLD_E_INVALID_ARG);
    // With the automatic mode off the gains are input, so null is refused.
    EXPECT_EQ(QxImageUtils::ImageAWB(&rec.sImage, false, nullptr), QXLD_E_INVALID_ARG);
    // Each row breaks one limit: denoise above 100, sharpening below 0, brightness above 255, then
    // 0 and 16 in the fourth field, where the valid calls pass 1.
    const AlgorithmParams sBad[] = {
        {101, 0, 0, 1, 0}, {0, -1, 0, 1, 0}, {0, 0, 256, 1, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 16, 0}};
    for (const AlgorithmParams& p : sBad) {
        EXPECT_EQ(QxImageUtils::ISPBeautify(&rec.sImage, p), QXLD_E_INVALID_ARG);
    }
    EXPECT_EQ(rec.vetPixels, before);

    // Broken records: null, no pixels, zero size, wrong channel count, short buffer.
    std::vector<SQxLdImageData> vetBroken(5, rec.sImage);
    vetBroken[1].pData = nullptr;
    vetBroken[2].nWidth = 0;
    vetBroken[3].nChannels = 4;
    // A 2 x 2 RGB24 image needs 12 bytes, so this is short by one.
    vetBroken[4].nDataSize = 11;
    const AlgorithmParams sGood{30, 50, 0, 1, 0};
    // Starts at 1 because entry 0 is an undamaged copy; it keeps the place of the null record,
    // which is tested after the loop.
    for (size_t i = 1; i < vetBroken.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(QxImageUtils::ImageAWB(&vetBroken[i], true, nullptr), QXLD_E_INVALID_ARG);
        EXPECT_EQ(QxImageUtils::SoftColorCorrection(&vetBroken[i]), QXLD_E_INVALID_ARG);
        EXPECT_EQ(QxImageUtils::ISPBeautify(&vetBroken[i], sGood), QXLD_E_INVALID_ARG);
        EXPECT_EQ(QxImageUtils::ImageCorrection(&vetBroken[i], true, nullptr), QXLD_E_INVALID_ARG);
    }
    EXPECT_EQ(QxImageUtils::ImageAWB(nullptr, true, nullptr), QXLD_E_INVALID_ARG);
    EXPECT_EQ(QxImageUtils::SoftColorCorrection(nullptr), QXLD_E_INVALID_ARG);
    EXPECT_EQ(QxImageUtils::ISPBeautify(nullptr, sGood), QXLD_E_INVALID_ARG);

    // Formats without plain colour channels.
    for (uint32_t eType : {uint32_t(keLdImage_BayerRG8), uint32_t(keLdImage_YUV422)}) {
        // These records are intact, so the refusal is about the format and carries a different
        // code from the broken ones above. The size 2 x 2 suits both the Bayer pattern and YUYV's
        // even width.
        Record raw(eType, 2, 2, [](int, int) { return Rgb{1, 2, 3}; });
        EXPECT_EQ(QxImageUtils::ImageAWB(&raw.sImage, true, nullptr), QXLD_E_NOT_SUPPORTED);
        EXPECT_EQ(QxImageUtils::SoftColorCorrection(&raw.sImage), QXLD_E_NOT_SUPPORTED);
        EXPECT_EQ(QxImageUtils::ISPBeautify(&raw.sImage, sGood), QXLD_E_NOT_SUPPORTED);
    }

    // Grey has no colour: the colour steps leave it as it is.
    Record grey(keLdImage_Mono8, 2, 2, [](int x, int) { return Rgb{x * 50, x * 50, x * 50}; });
    const std::vector<uint8_t> greyBefore = grey.vetPixels;
    // Succeeds without doing anything, so callers need not single out grey images before the
    // colour steps.
    EXPECT_EQ(QxImageUtils::ImageAWB(&grey.sImage, true, nullptr), QXLD_OK);
    EXPECT_EQ(QxImageUtils::ImageCorrection(&grey.sImage, true, nullptr), QXLD_OK);
    EXPECT_EQ(grey.vetPixels, greyBefore);
}

TEST(SoftColorCorrection, MatrixOnEachChannelOrder)
{
    for (uint32_t eType : kColourTypes) {
        SCOPED_TRACE(eType);
        // The terms worked out below correspond to the matrix rows 1.5, -0.3, -0.2 for red, -0.2,
        // 1.4, -0.2 for green and -0.1, -0.4, 1.5 for blue. Blue comes to 270 and is clamped.
        Record rec(eType, 2, 1, [](int x, int) { return x == 0 ? Rgb{100, 50, 200} : Rgb{90, 90, 90}; });
        ASSERT_EQ(QxImageUtils::SoftColorCorrection(&rec.sImage), QXLD_OK);
        // R = 150 - 15 - 40, G = -20 + 70 - 40, B = -10 - 20 + 300 (clamped).
        ExpectRgb(rec.At(0, 0), 95, 10, 255);
        // Each matrix row adds up to 1, so equal channels are unchanged. New coefficients must
        // keep that sum or neutral areas take on a tint.
        ExpectRgb(rec.At(1, 0), 90, 90, 90);  // grey stays grey
    }
}

TEST(ISPBeautify, BlurSharpenAndBrightness)
{
    // A flat image only moves by the brightness; alpha stays.
    Record flat(keLdImage_BGRA32, 4, 4, [](int, int) { return Rgb{100, 60, 30}; });
    // Blurring and sharpening find no differences in a flat image, which leaves just the
    // brightness of 10 added to each colour channel.
    ASSERT_EQ(QxImageUtils::ISPBeautify(&flat.sImage, AlgorithmParams{30, 50, 10, 1, 0}), QXLD_OK);
    ExpectRgb(flat.At(2, 1), 110, 70, 40);
    // Byte 23 is the alpha of pixel 5, which is (1, 1) in rows of four pixels. Brightness must not
    // be added to it.
    EXPECT_EQ(flat.vetPixels[4 * 5 + 3], 255);

    // Full denoise spreads a bright dot over its neighbours.
    Record dot(keLdImage_Mono8, 5, 5,
               [](int x, int y) { return x == 2 && y == 2 ? Rgb{255, 255, 255} : Rgb{0, 0, 0}; });
    ASSERT_EQ(QxImageUtils::ISPBeautify(&dot.sImage, AlgorithmParams{100, 0, 0, 1, 0}), QXLD_OK);
    // The checks use inequalities, so they fix the shape of the blur and not its exact weights:
    // the dot loses light, its neighbour gains some but stays darker, and the corner two steps
    // away diagonally stays black.
    EXPECT_LT(dot.At(2, 2).r, 255);
    EXPECT_GT(dot.At(2, 2).r, dot.At(1, 2).r);
    EXPECT_GT(dot.At(1, 2).r, 0);
    EXPECT_EQ(dot.At(0, 0).r, 0);

    // Sharpening steepens a step: the dark side darkens and the bright side brightens.
    Record step(keLdImage_RGB24, 6, 2, [](int x, int) { return x < 3 ? Rgb{50, 50, 50} : Rgb{150, 150, 150}; });
    ASSERT_EQ(QxImageUtils::ISPBeautify(&step.sImage, AlgorithmParams{0, 100, 0, 1, 0}), QXLD_OK);
    // Columns 2 and 3 lie on either side of the step and overshoot in opposite directions. The
    // outer columns 0 and 5 are away from it and must keep 50 and 150, which also covers the
    // handling of the image border.
    EXPECT_LT(step.At(2, 0).g, 50);
    EXPECT_GT(step.At(3, 0).g, 150);
    EXPECT_EQ(step.At(0, 0).g, 50);
    EXPECT_EQ(step.At(5, 1).g, 150);
}

TEST(ImageCorrection, BalancesThenCorrects)
{
    Record rec(keLdImage_BGR24, 2, 2, [](int, int) { return Rgb{150, 120, 100}; });
    float arrGain[3] = {};
    // The numbers pin the order. Balancing first gives grey 120, which the matrix leaves alone.
    // Correcting first would turn the colour into 169, 118, 87, and balancing would then end at
    // 118 with a blue gain of about 1.36.
    ASSERT_EQ(QxImageUtils::ImageCorrection(&rec.sImage, true, arrGain), QXLD_OK);
    ExpectRgb(rec.At(1, 1), 120, 120, 120);
    EXPECT_FLOAT_EQ(arrGain[2], 1.2f);

    Record tinted(keLdImage_RGB24, 1, 1, [](int, int) { return Rgb{100, 50, 200}; });
    // Gains of 1 make the balance step a no-op, so the result must equal that of
    // SoftColorCorrection alone for the same colour.
    float arrOne[3] = {1.0f, 1.0f, 1.0f};
    ASSERT_EQ(QxImageUtils::ImageCorrection(&tinted.sImage, false, arrOne), QXLD_OK);
    ExpectRgb(tinted.At(0, 0), 95, 10, 255);
}

TEST(GetChannelCount, KnownAndUnknownFormats)
{
    EXPECT_EQ(QxImageUtils::GetChannelCount(keLdImage_Mono8), 1);
    EXPECT_EQ(QxImageUtils::GetChannelCount(keLdImage_BGR24), 3);
    EXPECT_EQ(QxImageUtils::GetChannelCount(keLdImage_BGRA32), 4);
    // YUYV counts as two channels because it takes two bytes per pixel: its own luma and one of
    // the two shared chroma bytes.
    EXPECT_EQ(QxImageUtils::GetChannelCount(keLdImage_YUV422), 2);
    // An unknown format gives 0 and not an error code, so callers have to check for it before
    // using the count as a size or divisor.
    EXPECT_EQ(QxImageUtils::GetChannelCount(8), 0);
}

// Identity calibration maps of an 8 x 8 sensor.
QxRef<IQxMapData> IdentityMap()
{
    QxRef<IQxMemBlock> arrBlock[2];
    for (QxRef<IQxMemBlock>& block : arrBlock) {
        // There are 8 x 8 entries, each made of two 32-bit integers, x and then y, so 8 bytes per
        // entry and 512 per block.
        EXPECT_TRUE(QxCreateCustomMemBlock(8 * 8 * 8, block.Out()));
        SQxMemBlockInfo sInfo{};
        EXPECT_TRUE(block->Lock(&sInfo));
        for (int32_t gy = 0; gy < 8; ++gy) {
            for (int32_t gx = 0; gx < 8; ++gx) {
                // Coordinates are fixed point with 10 fractional bits, so 1024 stands for one
                // pixel. Entry (3, 5) holds 3072 and 5120, which points at itself.
                const int32_t arrXY[2] = {gx * 1024, gy * 1024};
                std::memcpy(sInfo.pData + 8 * (gy * 8 + gx), arrXY, 8);
            }
        }
        block->Unlock();
    }
    QxRef<IQxMapDataStore> store;
    EXPECT_TRUE(QxCreateMapStore(8, 8, 1, 1, store.Out()));
    QxRef<IQxMapData> map;
    // Both blocks have the same contents, as the inverse of an identity map is the identity map.
    // The local reference to the store ends on return, so the returned map has to stay usable
    // without it.
    EXPECT_TRUE(store->CreateMapData(arrBlock[0].Get(), arrBlock[1].Get(), kQxMapModeFixedQ10, nullptr, map.Out()));
    return map;
}

TEST(MapImageRoi, RegionAndFilledFrameGiveTheSameImage)
{
    QxRef<IQxMapData> map = IdentityMap();
    ASSERT_TRUE(map);
    QxRef<IQxSurface> part =
        RawSurface(keLdImage_Mono8, 4, 3, 2, 3, [](int x, int y, int) { return uint8_t(10 + x + 10 * y); });
    part->SetFrameIndex(8);
    // The rectangle is given as left, right, top, bottom, with right and bottom excluded: columns
    // 2 to 5 and rows 3 to 5, exactly the area the 4 x 3 part covers from its origin (2, 3).
    const SQxLdROIRect sSource{2, 6, 3, 6};
    const SQxLdROIRect sTarget{2, 6, 3, 6};

    QxRef<IQxSurface> direct;
    // Maps the part as it is, found through its own origin. The second call below maps the same
    // pixels out of a full 8 x 8 frame; with identity maps both must give back the part unchanged.
    ASSERT_EQ(QxMatrixUtils::MapImageRoi(true, part.Get(), &sSource, &sTarget, map.Get(), nullptr, direct.Out()),
              QXLD_OK);
    EXPECT_EQ(direct->GetFrameIndex(), 8u);
    const SQxVideoResolution full{8, 8};
    QxRef<IQxSurface> frame;
    ASSERT_EQ(QxImageUtils::FillImage(part.Get(), nullptr, &full, frame.Out()), QXLD_OK);
    QxRef<IQxSurface> filled;
    ASSERT_EQ(QxMatrixUtils::MapImageRoi(false, frame.Get(), &sSource, &sTarget, map.Get(), nullptr, filled.Out()),
              QXLD_OK);
    for (QxRef<IQxSurface>* p : {&direct, &filled}) {
        const SQxSurfaceDesc d = DescOf(p->Get());
        ASSERT_EQ(d.nFrameWidth, 4u);
        ASSERT_EQ(d.nFrameHeight, 3u);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 4; ++x) {
                EXPECT_EQ(RawAt(p->Get(), x, y), 10 + x + 10 * y) << x << "," << y;
            }
        }
    }

    // Pixels of the frame outside the source rectangle are not used.
    const SQxLdROIRect sNarrow{2, 4, 3, 6};
    QxRef<IQxSurface> narrow;
    ASSERT_EQ(QxMatrixUtils::MapImageRoi(true, frame.Get(), &sNarrow, &sTarget, map.Get(), nullptr, narrow.Out()),
              QXLD_OK);
    EXPECT_EQ(RawAt(narrow.Get(), 1, 0), 11);
    EXPECT_EQ(RawAt(narrow.Get(), 3, 0), 0);
}

TEST(MapImageRoi, Failures)
{
    QxRef<IQxMapData> map = IdentityMap();
    QxRef<IQxSurface> part = RawSurface(keLdImage_Mono8, 4, 4, 0, 0, [](int, int, int) { return uint8_t(1); });
    const SQxLdROIRect sGood{0, 4, 0, 4};
    // Left equals right, so the rectangle has no columns.
    const SQxLdROIRect sEmpty{3, 3, 0, 4};
    // Lies entirely beyond the 4 x 4 source, so source and rectangle have nothing in common.
    const SQxLdROIRect sMissing{20, 30, 20, 30};
    const SQxLdROIRect sOutside{0, 40, 0, 4};
    QxRef<IQxSurface> out;
    // The calls share one out, so the single check after them covers each of these refusals.
    auto map_roi = [&](IQxSurface* pSrc, const SQxLdROIRect& sSource, const SQxLdROIRect& sTarget, IQxMapData* pMap) {
        return QxMatrixUtils::MapImageRoi(true, pSrc, &sSource, &sTarget, pMap, nullptr, out.Out());
    };
    EXPECT_EQ(map_roi(part.Get(), sGood, sGood, nullptr), QXLD_E_INVALID_ARG);
    EXPECT_EQ(map_roi(nullptr, sGood, sGood, map.Get()), QXLD_E_INVALID_ARG);
    EXPECT_EQ(map_roi(part.Get(), sEmpty, sGood, map.Get()), QXLD_E_INVALID_ARG);
    EXPECT_EQ(map_roi(part.Get(), sMissing, sGood, map.Get()), QXLD_E_INVALID_ARG);
    // The target reaches column 40 while the maps cover 8. This is reported as QXLD_E_FAILED,
    // unlike a bad source rectangle, so the two cases can be told apart.
    EXPECT_EQ(map_roi(part.Get(), sGood, sOutside, map.Get()), QXLD_E_FAILED);
    EXPECT_FALSE(out);
    EXPECT_EQ(QxMatrixUtils::MapImageRoi(true, part.Get(), &sGood, &sGood, map.Get(), nullptr, nullptr),
              QXLD_E_INVALID_ARG);
}

}  // namespace
