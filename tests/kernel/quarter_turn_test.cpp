// The one-pass quarter turn of 1-byte images, wide and narrow vectors alike, against a
// pixel-by-pixel turn: sizes on and off its 16- and 64-pixel tiles, padded rows, sources and
// outputs at odd addresses, grey copied or spread to three channels.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kernel/quarter_turn.h"

namespace quarter_turn_test {

struct SQuarterTurnCase {
    int nRows;
    int nCols;
    int nSrcPad;   // bytes after each source row
    int nSrcSkew;  // source's first byte this far past an aligned one
    int nDstPad;
    int nDstSkew;
};

// Turns a buffer full of earlier bytes and checks every output byte, padding left as it was.
void CheckQuarterTurn(const SQuarterTurnCase& k, bool bClockwise, int nOut)
{
    const size_t nSrcStep = size_t(k.nCols) + size_t(k.nSrcPad);
    const size_t nDstStep = size_t(k.nRows) * size_t(nOut) + size_t(k.nDstPad);
    std::vector<uint8_t> vetSrc(nSrcStep * size_t(k.nRows) + 256);
    std::vector<uint8_t> vetDst(nDstStep * size_t(k.nCols) + 256, 0xAB);
    uint8_t* pSrc = vetSrc.data() + (64 - reinterpret_cast<uintptr_t>(vetSrc.data()) % 64) % 64 + k.nSrcSkew;
    uint8_t* pDst = vetDst.data() + (64 - reinterpret_cast<uintptr_t>(vetDst.data()) % 64) % 64 + k.nDstSkew;
    for (int r = 0; r < k.nRows; ++r) {
        for (int c = 0; c < k.nCols; ++c) {
            pSrc[size_t(r) * nSrcStep + size_t(c)] = static_cast<uint8_t>(r * 31 + c * 7 + (r >> 3) * (c >> 3));
        }
    }
    QxQuarterTurn::TurnBytes(pSrc, k.nRows, k.nCols, nSrcStep, pDst, nDstStep, bClockwise, nOut);
    int nBad = 0;
    for (int y = 0; y < k.nCols && nBad < 5; ++y) {
        for (int x = 0; x < k.nRows && nBad < 5; ++x) {
            // Output (y, x) comes from source (nRows - 1 - x, y) clockwise, (x, nCols - 1 - y) otherwise.
            const int r = bClockwise ? k.nRows - 1 - x : x;
            const int c = bClockwise ? y : k.nCols - 1 - y;
            const uint8_t nExpected = pSrc[size_t(r) * nSrcStep + size_t(c)];
            for (int n = 0; n < nOut; ++n) {
                const uint8_t nGot = pDst[size_t(y) * nDstStep + size_t(x) * size_t(nOut) + size_t(n)];
                if (nGot != nExpected) {
                    ++nBad;
                    ADD_FAILURE() << "output " << x << "," << y << " channel " << n << ": " << int(nGot) << " not "
                                  << int(nExpected);
                }
            }
        }
        for (int p = 0; p < k.nDstPad; ++p) {
            const size_t nAt = size_t(y) * nDstStep + size_t(k.nRows) * size_t(nOut) + size_t(p);
            EXPECT_EQ(pDst[nAt], 0xAB) << "padding of row " << y;
        }
    }
}

class QuarterTurnTest : public testing::TestWithParam<bool> {
protected:
    void SetUp() override { m_bWas = QxQuarterTurn::AllowWideVectors(GetParam()); }
    void TearDown() override { QxQuarterTurn::AllowWideVectors(m_bWas); }
    bool m_bWas = true;
};

TEST_P(QuarterTurnTest, EveryOutputByteComesFromThePixelTheTurnNames)
{
    const SQuarterTurnCase cases[] = {
        {16, 16, 0, 0, 0, 0},     {64, 64, 0, 0, 0, 0},     {128, 192, 0, 0, 0, 0},  // whole tiles
        {200, 137, 0, 0, 0, 0},   {137, 200, 0, 0, 0, 0},   {97, 250, 5, 3, 7, 1},   // edges both ways
        {1, 100, 0, 0, 0, 0},     {100, 1, 0, 0, 0, 0},     {15, 17, 0, 0, 0, 0},    // no whole block
        {80, 144, 0, 100, 0, 16}, {144, 80, 3, 0, 13, 5},   {64, 320, 0, 1, 0, 0},   // odd addresses
        {72, 2100, 0, 0, 0, 0},   {40, 4133, 9, 2, 0, 0},                            // rows read in parts
    };
    for (const SQuarterTurnCase& k : cases) {
        for (const bool bClockwise : {true, false}) {
            for (const int nOut : {1, 3}) {
                SCOPED_TRACE(testing::Message() << k.nRows << " x " << k.nCols << " pads " << k.nSrcPad << "/"
                                                << k.nDstPad << " skews " << k.nSrcSkew << "/" << k.nDstSkew
                                                << (bClockwise ? " clockwise" : " counter-clockwise")
                                                << " out " << nOut);
                CheckQuarterTurn(k, bClockwise, nOut);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Vectors, QuarterTurnTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Wide" : "Narrow"; });

}  // namespace quarter_turn_test
