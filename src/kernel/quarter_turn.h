// Quarter turns of 1-byte (grey, Bayer) images written straight into their output in one
// pass, optionally spreading each grey byte over the three channels of a colour pixel.
#pragma once

#include <cstddef>
#include <cstdint>

namespace QxQuarterTurn {

// Turns the nRows x nCols image at pSrc (rows nSrcStep bytes apart) a quarter turn into pDst,
// which has nCols rows of nRows pixels, nDstStep bytes apart. Source (r, c) lands at
// (c, nRows - 1 - r) clockwise, at (nCols - 1 - c, r) otherwise. nOut 1 copies the byte; nOut
// 3 writes it to each of the pixel's three channels. Every output pixel is written.
void TurnBytes(const uint8_t* pSrc, int nRows, int nCols, size_t nSrcStep, uint8_t* pDst, size_t nDstStep,
               bool bClockwise, int nOut);

// Whether 512-bit vectors are used where the processor has them (on by default). Returns the
// previous setting; tests turn it off to check the narrow path gives the same bytes.
bool AllowWideVectors(bool bAllow);

}  // namespace QxQuarterTurn
