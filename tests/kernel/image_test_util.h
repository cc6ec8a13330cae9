// Builds surfaces of a known picture and reads their pixels back as RGB, for the image tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "kernel/safe.h"
#include "kernel/surface.h"
#include "kernel/surface_pool.h"
#include "qxld/qxld_types.h"

namespace qxtest {

// Channels are ints rather than bytes so that PixelOf can mark a channel it has no value for with
// -1, which no stored pixel byte can equal.
struct Rgb {
    int r;
    int g;
    int b;
};

inline int GreyOf(const Rgb& c)
{
    // The weights add up to 1, so channels within 0..255 give a grey within 0..255. For {1, 2, 3}
    // the sum is 0.299 + 1.174 + 0.342 = 1.815, which rounds to 2.
    return static_cast<int>(std::lround(0.299 * c.r + 0.587 * c.g + 0.114 * c.b));
}

// Colour (0 R, 1 G, 2 B) each Bayer layout samples at (x, y): the name reads the top row.
inline int BayerChannel(uint32_t eType, int x, int y)
{
    static const int kLayouts[4][2][2] = {
        {{0, 1}, {1, 2}},  // RG
        {{1, 2}, {0, 1}},  // GB
        {{1, 0}, {2, 1}},  // GR
        {{2, 1}, {1, 0}},  // BG
    };
    // The index is not checked: eType has to be a Bayer format, and the four enumerators have to
    // follow one another in the table's order. The low bits of x and y repeat the 2 x 2 tile, so
    // RG at (3, 2) reads row 0, column 1 and gives G.
    return kLayouts[eType - keLdImage_BayerRG8][y & 1][x & 1];
}

inline bool IsBayer(uint32_t eType)
{
    return eType >= keLdImage_BayerRG8 && eType <= keLdImage_BayerBG8;
}

inline uint8_t Clamp(double d)
{
    // Rounds first and limits afterwards, so a value that overshoots stops at the end of the range
    // instead of wrapping in the cast: 300 becomes 255, -7 becomes 0.
    return static_cast<uint8_t>(std::clamp(std::lround(d), 0L, 255L));
}

// A surface of the format holding fn(x, y) at every pixel (Bayer: the sampled channel;
// YUYV: BT.601 video range with each pair's first pixel's U and V).
inline QxRef<IQxSurface> MakeSurface(IQxSurfacePool* pIPool, uint32_t eType, uint32_t nWidth, uint32_t nHeight,
                                     const std::function<Rgb(int, int)>& fn, uint32_t nPitch = 0)
{
    QxRef<IQxSurface> surface;
    const SQxSurfaceDesc desc{nWidth, nHeight, nPitch, eType, 0, 0};
    EXPECT_EQ(QxRequestSurface(pIPool, desc, surface.Out()), 0);
    // EXPECT_EQ only records the failure and goes on, so the empty reference is returned here
    // before Lock is called through it.
    if (!surface) {
        return surface;
    }
    SQxSurfaceLock lock{};
    EXPECT_TRUE(surface->Lock(&lock));
    for (int y = 0; y < static_cast<int>(nHeight); ++y) {
        // Rows are stepped by the pitch the lock reports, as a row may be longer than its pixels.
        uint8_t* pRow = lock.pData + static_cast<size_t>(y) * lock.nPitch;
        for (int x = 0; x < static_cast<int>(nWidth); ++x) {
            const Rgb c = fn(x, y);
            const int arr[3] = {c.r, c.g, c.b};
            switch (eType) {
            case keLdImage_RGB24:
                pRow[3 * x] = uint8_t(c.r), pRow[3 * x + 1] = uint8_t(c.g), pRow[3 * x + 2] = uint8_t(c.b);
                break;
            case keLdImage_BGR24:
                pRow[3 * x] = uint8_t(c.b), pRow[3 * x + 1] = uint8_t(c.g), pRow[3 * x + 2] = uint8_t(c.r);
                break;
            case keLdImage_BGRA32:
                pRow[4 * x] = uint8_t(c.b), pRow[4 * x + 1] = uint8_t(c.g), pRow[4 * x + 2] = uint8_t(c.r);
                pRow[4 * x + 3] = 255;
                break;
            case keLdImage_Mono8:
                pRow[x] = uint8_t(GreyOf(c));
                break;
            case keLdImage_YUV422: {
                pRow[2 * x] = Clamp(16 + 0.257 * c.r + 0.504 * c.g + 0.098 * c.b);
                // A pair takes four bytes, Y0 U Y1 V, so the even pixel writes U and V for both
                // and the odd one adds just its Y. At x = 2 that is Y in byte 4, U in 5 and V in
                // 7. The width has to be even, or the last V would land past the row's pixels.
                if (x % 2 == 0) {
                    pRow[2 * x + 1] = Clamp(128 - 0.148 * c.r - 0.291 * c.g + 0.439 * c.b);
                    pRow[2 * x + 3] = Clamp(128 + 0.439 * c.r - 0.368 * c.g - 0.071 * c.b);
                }
                break;
            }
            default:
                // Every format without a case of its own is taken as Bayer, one byte per pixel.
                pRow[x] = uint8_t(arr[BayerChannel(eType, x, y)]);
                break;
            }
        }
    }
    surface->Unlock();
    return surface;
}

inline QxRef<IQxSurface> MakeFlat(IQxSurfacePool* pIPool, uint32_t eType, uint32_t nWidth, uint32_t nHeight, Rgb c)
{
    return MakeSurface(pIPool, eType, nWidth, nHeight, [c](int, int) { return c; });
}

// The pixel at (x, y) as RGB; a Bayer pixel gives its sampled channel in all three, -1 in
// the others.
inline Rgb PixelOf(IQxSurface* pISurface, int x, int y)
{
    SQxSurfaceLock lock{};
    if (pISurface == nullptr || !pISurface->Lock(&lock)) {
        // The failure is recorded without ending the test; the caller gets -1 in all channels.
        ADD_FAILURE() << "surface cannot be locked";
        return {-1, -1, -1};
    }
    const uint8_t* pRow = lock.pData + static_cast<size_t>(y) * lock.nPitch;
    Rgb c{-1, -1, -1};
    switch (lock.eSurfaceFormat) {
    case keLdImage_RGB24:
        c = {pRow[3 * x], pRow[3 * x + 1], pRow[3 * x + 2]};
        break;
    case keLdImage_BGR24:
        c = {pRow[3 * x + 2], pRow[3 * x + 1], pRow[3 * x]};
        break;
    case keLdImage_BGRA32:
        c = {pRow[4 * x + 2], pRow[4 * x + 1], pRow[4 * x]};
        break;
    case keLdImage_Mono8:
        c = {pRow[x], pRow[x], pRow[x]};
        break;
    case keLdImage_YUV422: {
        // Clearing the low bit finds the pair's first pixel, where the shared U and V are
        // addressed: x = 3 gives 2, so U is byte 5 and V byte 7.
        const int nPair = x & ~1;
        const double yv = 1.164 * (pRow[2 * x] - 16);
        const double u = pRow[2 * nPair + 1] - 128;
        const double v = pRow[2 * nPair + 3] - 128;
        c = {Clamp(yv + 1.596 * v), Clamp(yv - 0.813 * v - 0.391 * u), Clamp(yv + 2.018 * u)};
        break;
    }
    default: {
        int arr[3] = {-1, -1, -1};
        arr[BayerChannel(lock.eSurfaceFormat, x, y)] = pRow[x];
        c = {arr[0], arr[1], arr[2]};
        break;
    }
    }
    pISurface->Unlock();
    return c;
}

inline SQxSurfaceDesc DescOf(IQxSurface* pISurface)
{
    SQxSurfaceDesc desc{};
    EXPECT_TRUE(pISurface->GetDesc(&desc));
    return desc;
}

}  // namespace qxtest
