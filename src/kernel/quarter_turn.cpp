#include "kernel/quarter_turn.h"

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>

// The source is taken in bands of 64 rows, each copied row after row into a buffer that stays
// in the cache (read in sequence, as the processor fetches best), then cut into tiles of 64 x
// 64 pixels, each turned as 16 x 16 blocks in registers into a small buffer and written out as
// 64 output rows of up to 64 pixels (whole cache lines). Aligned output is written with
// streaming stores: the turned image is far larger than the caches, so its lines are not
// fetched only to be overwritten.

// GCC 12's 512-bit lane extract and byte permute intrinsics pass an undefined vector as their
// unused merge operand, which it then reports as maybe uninitialised.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace QxQuarterTurn {
namespace {

constexpr int kTile = 64;
constexpr int kBandColumns = 2048;  // source columns copied at once: a band of up to 132 KiB

std::atomic<bool> g_bAllowWide{true};

struct STurnJob {
    const uint8_t* pSrc;  // source pixel (nRowBase, nColBase)
    size_t nSrcStep;
    int nRowBase;
    int nColBase;
    uint8_t* pDst;
    size_t nDstStep;
    int nRows;
    int nCols;
    bool bClockwise;
};

// One tile: source rows [nRow0, nRow0 + 16 nRowBlocks), columns [nCol0, nCol0 + 16 nColBlocks).
// Row i of the buffer is the output row of source column nCol0 + i, from output column nOutCol0.
struct STile {
    int nCol0;
    int nColBlocks;
    int nRow0;
    int nRowBlocks;
    int nOutCol0;
};

using TurnedRows = uint8_t[kTile][kTile];

const uint8_t* SourceAt(const STurnJob& j, int r, int c)
{
    return j.pSrc + size_t(r - j.nRowBase) * j.nSrcStep + size_t(c - j.nColBase);
}

// The source row whose pixels form lane i of block row r0 (clockwise: taken bottom up).
int BlockRow(const STurnJob& j, int r0, int i) { return j.bClockwise ? r0 + 15 - i : r0 + i; }

// Where block row r0 lands in the buffer's rows.
int BufferColumn(const STurnJob& j, const STile& t, int r0)
{
    return (j.bClockwise ? j.nRows - 16 - r0 : r0) - t.nOutCol0;
}

uint8_t* OutputRow(const STurnJob& j, const STile& t, int i, int nOut)
{
    const int c = t.nCol0 + i;
    const int nRow = j.bClockwise ? c : j.nCols - 1 - c;
    return j.pDst + size_t(nRow) * j.nDstStep + size_t(t.nOutCol0) * size_t(nOut);
}

// 16 rows of 16 bytes transposed in registers: each pass interleaves row i with row i + 8, which
// turns the byte's 8-bit address (row, lane) one bit to the left; four passes swap row and lane.
inline void Transpose16x16(__m128i* x)
{
    for (int nPass = 0; nPass < 4; ++nPass) {
        __m128i t[16];
        for (int i = 0; i < 8; ++i) {
            t[2 * i] = _mm_unpacklo_epi8(x[i], x[i + 8]);
            t[2 * i + 1] = _mm_unpackhi_epi8(x[i], x[i + 8]);
        }
        for (int i = 0; i < 16; ++i) {
            x[i] = t[i];
        }
    }
}

// The same in each 128-bit lane of 16 registers at once (the unpacks stay inside their lanes).
__attribute__((target("avx512f,avx512bw"))) inline void Transpose4x16x16(__m512i* x)
{
    for (int nPass = 0; nPass < 4; ++nPass) {
        __m512i t[16];
        for (int i = 0; i < 8; ++i) {
            t[2 * i] = _mm512_unpacklo_epi8(x[i], x[i + 8]);
            t[2 * i + 1] = _mm512_unpackhi_epi8(x[i], x[i + 8]);
        }
        for (int i = 0; i < 16; ++i) {
            x[i] = t[i];
        }
    }
}

// The blocks of a tile one by one.
void TurnTileNarrow(const STurnJob& j, const STile& t, TurnedRows& by)
{
    for (int rb = 0; rb < t.nRowBlocks; ++rb) {
        const int r0 = t.nRow0 + 16 * rb;
        const int nAt = BufferColumn(j, t, r0);
        for (int cb = 0; cb < t.nColBlocks; ++cb) {
            __m128i x[16];
            for (int i = 0; i < 16; ++i) {
                const uint8_t* p = SourceAt(j, BlockRow(j, r0, i), t.nCol0 + 16 * cb);
                x[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            }
            Transpose16x16(x);
            for (int i = 0; i < 16; ++i) {
                _mm_store_si128(reinterpret_cast<__m128i*>(&by[16 * cb + i][nAt]), x[i]);
            }
        }
    }
}

// Four blocks side by side at once: a 64-byte source row per register, each 128-bit lane a
// block of its own. Needs nColBlocks 4.
__attribute__((target("avx512f,avx512bw"))) void TurnTileWide(const STurnJob& j, const STile& t, TurnedRows& by)
{
    for (int rb = 0; rb < t.nRowBlocks; ++rb) {
        const int r0 = t.nRow0 + 16 * rb;
        const int nAt = BufferColumn(j, t, r0);
        __m512i x[16];
        for (int i = 0; i < 16; ++i) {
            x[i] = _mm512_loadu_si512(SourceAt(j, BlockRow(j, r0, i), t.nCol0));
        }
        Transpose4x16x16(x);
        // Lane L of row i holds source column nCol0 + 16 L + i.
        for (int i = 0; i < 16; ++i) {
            _mm_store_si128(reinterpret_cast<__m128i*>(&by[i][nAt]), _mm512_castsi512_si128(x[i]));
            _mm_store_si128(reinterpret_cast<__m128i*>(&by[16 + i][nAt]), _mm512_extracti32x4_epi32(x[i], 1));
            _mm_store_si128(reinterpret_cast<__m128i*>(&by[32 + i][nAt]), _mm512_extracti32x4_epi32(x[i], 2));
            _mm_store_si128(reinterpret_cast<__m128i*>(&by[48 + i][nAt]), _mm512_extracti32x4_epi32(x[i], 3));
        }
    }
}

inline void Store16(uint8_t* p, __m128i v, bool bStream)
{
    if (bStream) {
        _mm_stream_si128(reinterpret_cast<__m128i*>(p), v);
    } else {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    }
}

// 16 grey bytes as 16 three-byte pixels (48 bytes) by three byte shuffles.
__attribute__((target("ssse3"))) void SpreadGrey16(__m128i g, uint8_t* pOut, bool bStream)
{
    const __m128i m0 = _mm_setr_epi8(0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5);
    const __m128i m1 = _mm_setr_epi8(5, 5, 6, 6, 6, 7, 7, 7, 8, 8, 8, 9, 9, 9, 10, 10);
    const __m128i m2 = _mm_setr_epi8(10, 11, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 15, 15);
    Store16(pOut, _mm_shuffle_epi8(g, m0), bStream);
    Store16(pOut + 16, _mm_shuffle_epi8(g, m1), bStream);
    Store16(pOut + 32, _mm_shuffle_epi8(g, m2), bStream);
}

// nPixels (a multiple of 16) grey bytes of a buffer row written as nOut-byte pixels.
void WriteRowNarrow(const uint8_t* pGrey, int nPixels, uint8_t* pOut, int nOut)
{
    static const bool bShuffle = __builtin_cpu_supports("ssse3");
    const bool bStream = (reinterpret_cast<uintptr_t>(pOut) & 15u) == 0;
    for (int k = 0; k < nPixels; k += 16) {
        const __m128i g = _mm_load_si128(reinterpret_cast<const __m128i*>(pGrey + k));
        if (nOut == 1) {
            Store16(pOut + k, g, bStream);
        } else if (bShuffle) {
            SpreadGrey16(g, pOut + 3 * size_t(k), bStream);
        } else {
            for (int n = 0; n < 16; ++n) {
                uint8_t* p = pOut + 3 * size_t(k + n);
                p[0] = p[1] = p[2] = pGrey[k + n];
            }
        }
    }
}

__attribute__((target("avx512f"))) inline void Store64(uint8_t* p, __m512i v, bool bStream)
{
    if (bStream) {
        _mm512_stream_si512(reinterpret_cast<__m512i*>(p), v);
    } else {
        _mm512_storeu_si512(p, v);
    }
}

// Byte k of 192 output bytes comes from grey byte k / 3.
struct SSpreadIndex {
    alignas(64) uint8_t by[3][64];
};
constexpr SSpreadIndex MakeSpreadIndex()
{
    SSpreadIndex s{};
    for (int k = 0; k < 192; ++k) {
        s.by[k / 64][k % 64] = static_cast<uint8_t>(k / 3);
    }
    return s;
}
constexpr SSpreadIndex kSpread = MakeSpreadIndex();

// A whole buffer row of 64 pixels; three byte permutes spread it to colour.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void WriteRowWide(const uint8_t* pGrey, uint8_t* pOut, int nOut)
{
    const __m512i g = _mm512_load_si512(pGrey);
    const bool bStream = (reinterpret_cast<uintptr_t>(pOut) & 63u) == 0;
    if (nOut == 1) {
        Store64(pOut, g, bStream);
        return;
    }
    for (int n = 0; n < 3; ++n) {
        Store64(pOut + 64 * n, _mm512_permutexvar_epi8(_mm512_load_si512(kSpread.by[n]), g), bStream);
    }
}

void WriteTile(const STurnJob& j, const STile& t, const TurnedRows& by, int nOut, bool bWide)
{
    const int nPixels = 16 * t.nRowBlocks;
    for (int i = 0; i < 16 * t.nColBlocks; ++i) {
        uint8_t* pOut = OutputRow(j, t, i, nOut);
        if (bWide && nPixels == kTile) {
            WriteRowWide(by[i], pOut, nOut);
        } else {
            WriteRowNarrow(by[i], nPixels, pOut, nOut);
        }
    }
}

// Pixels outside the whole blocks, one by one.
void TurnEdge(const STurnJob& j, int r0, int r1, int c0, int c1, int nOut)
{
    for (int r = r0; r < r1; ++r) {
        const uint8_t* pSrc = SourceAt(j, r, 0);
        for (int c = c0; c < c1; ++c) {
            const int nRow = j.bClockwise ? c : j.nCols - 1 - c;
            const int nCol = j.bClockwise ? j.nRows - 1 - r : r;
            uint8_t* p = j.pDst + size_t(nRow) * j.nDstStep + size_t(nCol) * size_t(nOut);
            for (int n = 0; n < nOut; ++n) {
                p[n] = pSrc[c];
            }
        }
    }
}

}  // namespace

void TurnBytes(const uint8_t* pSrc, int nRows, int nCols, size_t nSrcStep, uint8_t* pDst, size_t nDstStep,
               bool bClockwise, int nOut)
{
    static const bool bWideCpu = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                 __builtin_cpu_supports("avx512vbmi");
    const bool bWide = bWideCpu && g_bAllowWide.load(std::memory_order_relaxed);
    const STurnJob j{pSrc, nSrcStep, 0, 0, pDst, nDstStep, nRows, nCols, bClockwise};
    const int nBlockRows = nRows & ~15;
    const int nBlockCols = nCols & ~15;
    // A band of source rows is first copied row after row into a buffer that stays in the
    // cache: the source is read in sequence, which the processor fetches ahead best, and the
    // tiles then read it at a pitch that does not put every row into the same cache sets.
    const int nChunk = std::min(nBlockCols, kBandColumns);
    const size_t nBandStep = size_t(nChunk) + kTile;
    std::unique_ptr<uint8_t[]> pBand(new (std::nothrow) uint8_t[nBandStep * kTile + kTile]);
    uint8_t* pBandRows = nullptr;  // without it the tiles read the source itself
    if (pBand) {
        pBandRows = pBand.get() + (kTile - reinterpret_cast<uintptr_t>(pBand.get()) % kTile) % kTile;
    }
    alignas(64) TurnedRows by;
    for (int g0 = 0; g0 < nBlockRows; g0 += kTile) {
        const int nBandRows = std::min(kTile, nBlockRows - g0);
        for (int cc0 = 0; cc0 < nBlockCols; cc0 += nChunk) {
            const int nChunkCols = std::min(nChunk, nBlockCols - cc0);
            STurnJob jb = j;
            if (pBandRows != nullptr) {
                for (int r = 0; r < nBandRows; ++r) {
                    std::memcpy(pBandRows + size_t(r) * nBandStep, SourceAt(j, g0 + r, cc0), size_t(nChunkCols));
                }
                jb.pSrc = pBandRows;
                jb.nSrcStep = nBandStep;
                jb.nRowBase = g0;
                jb.nColBase = cc0;
            }
            for (int c0 = cc0; c0 < cc0 + nChunkCols; c0 += kTile) {
                const int nColBlocks = std::min(kTile, cc0 + nChunkCols - c0) / 16;
                const STile t{c0, nColBlocks, g0, nBandRows / 16, bClockwise ? nRows - g0 - nBandRows : g0};
                if (bWide && nColBlocks == 4) {
                    TurnTileWide(jb, t, by);
                } else {
                    TurnTileNarrow(jb, t, by);
                }
                WriteTile(j, t, by, nOut, bWide);
            }
        }
    }
    _mm_sfence();  // the streamed lines are in place before the image is handed on
    TurnEdge(j, 0, nRows, nBlockCols, nCols, nOut);
    TurnEdge(j, nBlockRows, nRows, 0, nBlockCols, nOut);
}

bool AllowWideVectors(bool bAllow)
{
    return g_bAllowWide.exchange(bAllow);
}

}  // namespace QxQuarterTurn
