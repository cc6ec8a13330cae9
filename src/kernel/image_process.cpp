/*
 * Turns, places, scales and colour-corrects images, and maps image regions through calibration
 * maps. The surface functions lock the source, work out the result's size and format, and let
 * MakeSurface request, fill and stamp a new surface; the output pointer is set only once that has
 * succeeded. The functions on SQxLdImageData instead view the caller's buffer as a matrix and
 * change it in place, after RecordMat has checked its sizes. Bayer and YUYV images need extra care
 * throughout, because their pixels depend on their position.
 */
#include "kernel/image_process.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <opencv2/imgproc.hpp>

#include "kernel/image_mat.h"
#include "kernel/image_utils.h"
#include "kernel/log.h"
#include "kernel/map_data.h"
#include "kernel/quarter_turn.h"
#include "kernel/safe.h"
#include "kernel/surface_pool.h"
#include "qxld/qxld_errors.h"

namespace {

// A quarter turn of the source rows [r0, r1) and columns [c0, c1), pixel by pixel, written
// straight into the output in tiles that stay in the cache. Source pixels of NIn bytes; each
// output pixel is the source pixel (NOut == NIn) or a grey byte spread over NOut channels
// (NIn == 1). Source (r, c) lands at (c, rows - 1 - r) clockwise, (cols - 1 - c, r) otherwise.
template <size_t NIn, size_t NOut>
void TurnPixels(const cv::Mat& oSrc, cv::Mat& oDst, bool bClockwise, int r0, int r1, int c0, int c1)
{
    static_assert(NIn == NOut || NIn == 1, "a turn keeps the pixel or spreads a grey one");
    // A turn reads along a source row but writes down an output column, so each step lands on
    // another output row. Tiles limit a stretch of work to 64 rows on either side.
    constexpr int kTile = 64;
    const int nRows = oSrc.rows;
    const int nCols = oSrc.cols;
    for (int tr = r0; tr < r1; tr += kTile) {
        const int tr1 = std::min(tr + kTile, r1);
        for (int tc = c0; tc < c1; tc += kTile) {
            const int tc1 = std::min(tc + kTile, c1);
            for (int r = tr; r < tr1; ++r) {
                const uint8_t* pSrc = oSrc.ptr<uint8_t>(r);
                for (int c = tc; c < tc1; ++c) {
                    // With 2 rows and 3 columns, source (0, 2) lands at output (2, 1) clockwise
                    // and at (0, 0) counterclockwise. The row pointers come from the matrices, so
                    // padding in either one is respected.
                    uint8_t* pOut = bClockwise ? oDst.ptr<uint8_t>(c) + size_t(nRows - 1 - r) * NOut
                                               : oDst.ptr<uint8_t>(nCols - 1 - c) + size_t(r) * NOut;
                    for (size_t k = 0; k < NOut; ++k) {
                        // For a grey source the offset stays 0, which repeats the one byte in
                        // every output channel.
                        pOut[k] = pSrc[size_t(c) * NIn + (NIn == NOut ? k : 0)];
                    }
                }
            }
        }
    }
}

// A quarter turn of 1-byte pixels into oDst, each spread over NOut channels.
template <size_t NOut>
void QuarterTurnBytes(const cv::Mat& oSrc, cv::Mat& oDst, bool bClockwise)
{
    // Passes both row steps along, since source and target may be padded differently. The target
    // must already have the turned size: only raw pointers go in.
    QxQuarterTurn::TurnBytes(oSrc.ptr<uint8_t>(0), oSrc.rows, oSrc.cols, oSrc.step[0], oDst.ptr<uint8_t>(0), oDst.step[0],
                             bClockwise, static_cast<int>(NOut));
}

// A quarter turn written straight into the output: one pass where cv::rotate transposes and
// then flips.
template <size_t N>
void QuarterTurn(const cv::Mat& oSrc, cv::Mat& oDst, bool bClockwise)
{
    if constexpr (N == 1) {
        QuarterTurnBytes<1>(oSrc, oDst, bClockwise);
    } else {
        TurnPixels<N, N>(oSrc, oDst, bClockwise, 0, oSrc.rows, 0, oSrc.cols);
    }
}

// False when the pixel size has no one-pass form here.
bool QuarterTurnOnePass(const cv::Mat& oSrc, cv::Mat& oDst, bool bClockwise)
{
    // A pixel is moved as one unit of 1 to 4 bytes. False means nothing was written and the caller
    // has to turn the image another way. YUYV must not come here, because its neighbouring pixels
    // share their colour bytes.
    switch (oSrc.elemSize()) {
    case 1: QuarterTurn<1>(oSrc, oDst, bClockwise); return true;
    case 2: QuarterTurn<2>(oSrc, oDst, bClockwise); return true;
    case 3: QuarterTurn<3>(oSrc, oDst, bClockwise); return true;
    case 4: QuarterTurn<4>(oSrc, oDst, bClockwise); return true;
    default: return false;
    }
}

using QxLogUtils::keLogError;
using QxLogUtils::keLogWarning;
using QxLogUtils::PrintLog;

// Colour (0 R, 1 G, 2 B) each Bayer layout samples at [y & 1][x & 1].
constexpr int kBayerLayout[4][2][2] = {
    {{0, 1}, {1, 2}},  // RG
    {{1, 2}, {0, 1}},  // GB
    {{1, 0}, {2, 1}},  // GR
    {{2, 1}, {1, 0}},  // BG
};

// The layout after a turn: find where red lands among the first 2 x 2 output pixels.
uint32_t RotatedBayer(uint32_t eType, int32_t eRotate, int nWidth, int nHeight)
{
    // The index works because the table follows the enumerators from BayerRG8 on; a format that is
    // not Bayer would read outside it, so the caller checks IsBayer first. Red is 0 in this table,
    // while the one in image_mat.cpp counts blue as 0.
    const auto& layout = kBayerLayout[eType - keLdImage_BayerRG8];
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
            int sx = 0;
            int sy = 0;
            // Goes backwards, from output position (x, y) to the source pixel that lands there.
            // For a 4 x 4 RG image turned by 90, output (1, 0) comes from source column 0, row 2,
            // which is red, so the result is GR.
            switch (eRotate) {
            case keRotate_90:
                sx = y, sy = nHeight - 1 - x;
                break;
            case keRotate_270:
                sx = nWidth - 1 - y, sy = x;
                break;
            default:
                sx = nWidth - 1 - x, sy = nHeight - 1 - y;
                break;
            }
            if (layout[sy & 1][sx & 1] == 0) {
                // Red's place in the first cell identifies the layout: [0][0] RG, [0][1] GR,
                // [1][0] GB, [1][1] BG.
                static constexpr uint32_t kByRed[2][2] = {{keLdImage_BayerRG8, keLdImage_BayerGR8},
                                                          {keLdImage_BayerGB8, keLdImage_BayerBG8}};
                return kByRed[y][x];
            }
        }
    }
    // Every cell has one red position, so the loops return before this line for a Bayer type.
    return eType;
}

// A new surface of the description, filled by fnFill (given the locked target); stamps
// copied from the source. bOverwrite: fnFill writes every pixel, so the surface is not zeroed.
template <typename Fill>
int MakeSurface(const char* szWho, IQxSurface* pISrc, IQxSurfacePool* pIPool, const SQxSurfaceDesc& sDesc,
                IQxSurface** ppIOut, Fill&& fnFill, bool bOverwrite = false)
{
    QxRef<IQxSurface> out;
    // bOverwrite may be true only when fnFill covers the whole image; otherwise old contents of
    // the memory could show in the result.
    const int nRequested = bOverwrite ? QxRequestSurfaceToOverwrite(pIPool, sDesc, out.Out())
                                      : QxRequestSurface(pIPool, sDesc, out.Out());
    if (nRequested != QXLD_OK) {
        PrintLog(keLogError, "%s no surface of %ux%u type %u", szWho, sDesc.nFrameWidth, sDesc.nFrameHeight,
                 sDesc.eSurfaceFormat);
        return QXLD_E_NO_MEMORY;
    }
    {
        // The scope unlocks the target before it is stamped and handed out. If fnFill fails or
        // throws, *ppIOut stays as the caller set it, which is null in this file's functions.
        QxImageMat::CQxLockedSurface oDst(out.Get());
        if (!oDst.IsValid()) {
            return QXLD_E_NO_MEMORY;
        }
        const int nResult = fnFill(oDst.Mat());
        if (nResult != QXLD_OK) {
            return nResult;
        }
    }
    QxCopySurfaceStamps(pISrc, out.Get());
    *ppIOut = out.Detach();
    return QXLD_OK;
}

// The record's pixels as a matrix; false (logged) when its sizes do not agree.
bool RecordMat(const char* szWho, SQxLdImageData* pImage, cv::Mat& oOut)
{
    // The upper limit is the largest int, since cv::Mat takes its sizes as int and a larger value
    // would turn negative in the cast.
    if (pImage == nullptr || pImage->pData == nullptr || pImage->nWidth == 0 || pImage->nHeight == 0 ||
        pImage->nWidth > 0x7FFFFFFF || pImage->nHeight > 0x7FFFFFFF) {
        PrintLog(keLogWarning, "%s: empty image record", szWho);
        return false;
    }
    const uint8_t nChannels = QxImageTypeChannels(pImage->eImageType);
    // Computed in 64 bits: 65536 x 65536 at one channel is 2^32, which would wrap to 0 in 32 bits
    // and let a tiny buffer pass the size check.
    const uint64_t nNeed = uint64_t{pImage->nWidth} * pImage->nHeight * nChannels;
    if (nChannels == 0 || pImage->nChannels != nChannels || pImage->nDataSize < nNeed) {
        PrintLog(keLogWarning, "%s: bad image record %ux%u type %u channels %u size %u", szWho, pImage->nWidth,
                 pImage->nHeight, pImage->eImageType, pImage->nChannels, pImage->nDataSize);
        return false;
    }
    // No step is given, so rows are taken as tightly packed. The matrix refers to pData itself, so
    // writing to it changes the caller's image.
    oOut = cv::Mat(static_cast<int>(pImage->nHeight), static_cast<int>(pImage->nWidth), CV_8UC(nChannels),
                   pImage->pData);
    return true;
}

// Position of red and blue in a colour pixel; false for formats without colour channels.
bool ColourOrder(uint32_t eType, int* pnRed, int* pnBlue)
{
    // Green is at index 1 in all three formats and needs no output. Bayer and YUYV return false,
    // as no single pixel of theirs holds a full colour.
    switch (eType) {
    case keLdImage_RGB24:
        *pnRed = 0, *pnBlue = 2;
        return true;
    case keLdImage_BGR24:
    case keLdImage_BGRA32:
        *pnRed = 2, *pnBlue = 0;
        return true;
    default:
        return false;
    }
}

// Checks the record for a colour step: INVALID_ARG / NOT_SUPPORTED, or OK with the matrix.
// *pbGrey is set for a Mono8 image (nothing to do for colour steps).
int ColourRecord(const char* szWho, SQxLdImageData* pImage, cv::Mat& oMat, int* pnRed, int* pnBlue, bool* pbGrey)
{
    // Callers must look at the result first and then at *pbGrey: on a bad record *pbGrey is not
    // written, and for a grey image the red and blue positions are not.
    if (!RecordMat(szWho, pImage, oMat)) {
        return QXLD_E_INVALID_ARG;
    }
    *pbGrey = pImage->eImageType == keLdImage_Mono8;
    if (!*pbGrey && !ColourOrder(pImage->eImageType, pnRed, pnBlue)) {
        PrintLog(keLogWarning, "%s: image type %u not supported", szWho, pImage->eImageType);
        return QXLD_E_NOT_SUPPORTED;
    }
    return QXLD_OK;
}

}  // namespace

namespace QxImageUtils {

int GetChannelCount(uint32_t eImageType)
{
    return QxImageTypeChannels(eImageType);
}

int RotateImage(IQxSurface* pISrc, int32_t eRotateType, IQxSurfacePool* pIPool, IQxSurface** ppIOut)
{
    if (ppIOut == nullptr || pISrc == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    *ppIOut = nullptr;
    // The codes are OpenCV's, where 270 degrees clockwise is 90 degrees counterclockwise. Unknown
    // rotation types leave here, so the rest handles three cases only.
    int nCode = 0;
    switch (eRotateType) {
    case keRotate_90:
        nCode = cv::ROTATE_90_CLOCKWISE;
        break;
    case keRotate_270:
        nCode = cv::ROTATE_90_COUNTERCLOCKWISE;
        break;
    case keRotate_180:
        nCode = cv::ROTATE_180;
        break;
    default:
        PrintLog(keLogWarning, "RotateImage unknown rotation type %d", eRotateType);
        return QXLD_E_NOT_SUPPORTED;
    }
    QxImageMat::CQxLockedSurface oSrc(pISrc);
    if (!oSrc.IsValid()) {
        return QXLD_E_INVALID_ARG;
    }
    const SQxSurfaceDesc& sDesc = oSrc.Desc();
    const bool bQuarter = eRotateType != keRotate_180;
    // A quarter turn swaps the sides: 640 x 480 becomes 480 x 640.
    const uint32_t nWidth = bQuarter ? sDesc.nFrameHeight : sDesc.nFrameWidth;
    const uint32_t nHeight = bQuarter ? sDesc.nFrameWidth : sDesc.nFrameHeight;
    uint32_t eType = sDesc.eSurfaceFormat;
    if (QxImageMat::IsBayer(eType)) {
        // The pixels are moved unchanged, so turning a mosaic changes which colour comes first.
        // The new surface has to carry the new layout name or it would be demosaiced with wrong
        // colours.
        eType = RotatedBayer(eType, eRotateType, static_cast<int>(sDesc.nFrameWidth),
                             static_cast<int>(sDesc.nFrameHeight));
    }
    const bool bYuyv = eType == keLdImage_YUV422;
    // YUYV needs an even width before and after. A 640 x 481 image can be turned by 180 degrees,
    // but a quarter turn would make it 481 wide and is refused.
    if (QxImageMat::MatType(eType) < 0 || (bYuyv && (nWidth % 2 != 0 || sDesc.nFrameWidth % 2 != 0))) {
        PrintLog(keLogWarning, "RotateImage cannot turn %ux%u type %u", sDesc.nFrameWidth, sDesc.nFrameHeight,
                 sDesc.eSurfaceFormat);
        return QXLD_E_NOT_SUPPORTED;
    }
    try {
        return MakeSurface("RotateImage", pISrc, pIPool, SQxSurfaceDesc{nWidth, nHeight, 0, eType, 0, 0}, ppIOut,
                           [&](cv::Mat& oDst) {
                               if (!bYuyv) {
                                   // The one-pass turn writes through raw pointers and cannot
                                   // adapt the target, so size and type are compared first. Half
                                   // turns and pixel sizes without a one-pass form go to
                                   // cv::rotate.
                                   const bool bFits = oDst.rows == oSrc.Mat().cols && oDst.cols == oSrc.Mat().rows &&
                                                      oDst.type() == oSrc.Mat().type();
                                   if (!bQuarter || !bFits ||
                                       !QuarterTurnOnePass(oSrc.Mat(), oDst, nCode == cv::ROTATE_90_CLOCKWISE)) {
                                       cv::rotate(oSrc.Mat(), oDst, nCode);
                                   }
                                   return QXLD_OK;
                               }
                               // Each YUYV pair shares one U and V across a row, and turning
                               // brings other pixels together. The image is therefore decoded,
                               // turned as a colour picture and encoded again with new pairs.
                               cv::Mat oCanon;
                               cv::Mat oTurned;
                               if (!QxImageMat::ToCanonical(oSrc.Mat(), sDesc.eSurfaceFormat, oCanon)) {
                                   return QXLD_E_NOT_SUPPORTED;
                               }
                               cv::rotate(oCanon, oTurned, nCode);
                               return QxImageMat::FromCanonical(oTurned, eType, oDst) ? QXLD_OK : QXLD_E_NOT_SUPPORTED;
                           },
                           true);
    } catch (const cv::Exception& e) {
        // OpenCV reports failures by exception; catching them here keeps them from leaving the
        // function, and *ppIOut is still null.
        PrintLog(keLogError, "RotateImage failed: %s", e.what());
        return QXLD_E_FAILED;
    }
}

// Joins a quarter turn and the spreading of grey to BGR in one pass over the pixels. It takes only
// Mono8 and the two quarter turns, and refuses the rest without a log line, before any surface is
// requested.
int RotateGreyToBGR(IQxSurface* pISrc, int32_t eRotateType, IQxSurfacePool* pIPool, IQxSurface** ppIOut)
{
    if (ppIOut == nullptr || pISrc == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    *ppIOut = nullptr;
    if (eRotateType != keRotate_90 && eRotateType != keRotate_270) {
        return QXLD_E_NOT_SUPPORTED;
    }
    QxImageMat::CQxLockedSurface oSrc(pISrc);
    if (!oSrc.IsValid()) {
        return QXLD_E_INVALID_ARG;
    }
    const SQxSurfaceDesc& sDesc = oSrc.Desc();
    if (sDesc.eSurfaceFormat != keLdImage_Mono8) {
        return QXLD_E_NOT_SUPPORTED;
    }
    const SQxSurfaceDesc sOut{sDesc.nFrameHeight, sDesc.nFrameWidth, 0, keLdImage_BGR24, 0, 0};
    return MakeSurface("RotateGreyToBGR", pISrc, pIPool, sOut, ppIOut,
                       [&](cv::Mat& oDst) {
                           // QuarterTurnBytes trusts the sizes it is given, so the target must be
                           // the source with its sides swapped and hold three bytes per pixel.
                           if (oDst.rows != oSrc.Mat().cols || oDst.cols != oSrc.Mat().rows || oDst.elemSize() != 3) {
                               return QXLD_E_NOT_SUPPORTED;
                           }
                           QuarterTurnBytes<3>(oSrc.Mat(), oDst, eRotateType == keRotate_90);
                           return QXLD_OK;
                       },
                       true);
}

// Places the image at its own origin within a frame of the full size. What does not fit is cut off
// at the right and bottom, and the area around the image keeps the zeros of the fresh surface,
// which is why MakeSurface is called without bOverwrite.
int FillImage(IQxSurface* pISrc, IQxSurfacePool* pIPool, const SQxVideoResolution* pFull, IQxSurface** ppIOut)
{
    if (ppIOut == nullptr || pISrc == nullptr || pFull == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    *ppIOut = nullptr;
    // The sizes are signed, so this must precede the casts: -1 would become 4294967295.
    if (pFull->nWidth <= 0 || pFull->nHeight <= 0) {
        PrintLog(keLogWarning, "FillImage bad full resolution %dx%d", pFull->nWidth, pFull->nHeight);
        return QXLD_E_INVALID_ARG;
    }
    QxImageMat::CQxLockedSurface oSrc(pISrc);
    if (!oSrc.IsValid()) {
        return QXLD_E_INVALID_ARG;
    }
    const SQxSurfaceDesc& sDesc = oSrc.Desc();
    const uint32_t nFullW = static_cast<uint32_t>(pFull->nWidth);
    const uint32_t nFullH = static_cast<uint32_t>(pFull->nHeight);
    // Also keeps the subtractions below from wrapping, as they are unsigned. Past this point at
    // least one row and one column of the frame remain for the image.
    if (sDesc.nOriX >= nFullW || sDesc.nOriY >= nFullH) {
        PrintLog(keLogWarning, "FillImage image at (%u, %u) outside %ux%u", sDesc.nOriX, sDesc.nOriY, nFullW, nFullH);
        return QXLD_E_INVALID_ARG;
    }
    uint32_t eType = sDesc.eSurfaceFormat;
    // An image 100 wide at column 600 of a 640-wide frame keeps 40 columns.
    uint32_t nCopyW = std::min(sDesc.nFrameWidth, nFullW - sDesc.nOriX);
    const uint32_t nCopyH = std::min(sDesc.nFrameHeight, nFullH - sDesc.nOriY);
    if (QxImageMat::IsBayer(eType)) {
        // The frame begins at (0, 0), but the image's layout is named from its own corner. An odd
        // origin shifts the pattern by one, and shifting by one again gives the layout at the
        // frame's corner: an RG image at column 1 makes a GR frame.
        eType = QxImageMat::ShiftBayer(eType, (sDesc.nOriX & 1) != 0, (sDesc.nOriY & 1) != 0);
    } else if (eType == keLdImage_YUV422) {
        // An odd origin would put the image's Y, U, Y, V groups across two groups of the frame.
        if (sDesc.nOriX % 2 != 0 || nFullW % 2 != 0) {
            PrintLog(keLogWarning, "FillImage YUYV image at odd column %u or width %u", sDesc.nOriX, nFullW);
            return QXLD_E_NOT_SUPPORTED;
        }
        // Clears the lowest bit so only whole pixel pairs are copied: 41 columns become 40.
        nCopyW &= ~1u;
    }
    const int nChannels = QxImageTypeChannels(eType);
    return MakeSurface("FillImage", pISrc, pIPool, SQxSurfaceDesc{nFullW, nFullH, 0, eType, 0, 0}, ppIOut,
                       [&](cv::Mat& oDst) {
                           // Rows are copied one at a time because the two surfaces have different
                           // widths and may have different pitches.
                           const size_t nRowBytes = size_t{nCopyW} * nChannels;
                           for (uint32_t y = 0; y < nCopyH; ++y) {
                               const uint8_t* pFrom = oSrc.Mat().ptr<uint8_t>(static_cast<int>(y));
                               uint8_t* pTo = oDst.ptr<uint8_t>(static_cast<int>(sDesc.nOriY + y)) +
                                              size_t{sDesc.nOriX} * nChannels;
                               std::copy(pFrom, pFrom + nRowBytes, pTo);
                           }
                           return QXLD_OK;
                       });
}

// Resizes the image and moves its origin by the same factors. A target with both sides positive
// replaces the computed size, yet the factors must still be valid, since the origin continues to
// use them.
int ScaleImage(IQxSurface* pISrc, IQxSurfacePool* pIPool, float fScaleX, float fScaleY,
               const SQxVideoResolution* pTarget, IQxSurface** ppIOut)
{
    if (ppIOut == nullptr || pISrc == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    *ppIOut = nullptr;
    // NaN compares false with everything and would pass the sign checks, so finiteness is tested
    // as well.
    if (!std::isfinite(fScaleX) || !std::isfinite(fScaleY) || fScaleX <= 0.0f || fScaleY <= 0.0f) {
        PrintLog(keLogWarning, "ScaleImage bad factors %f, %f", static_cast<double>(fScaleX),
                 static_cast<double>(fScaleY));
        return QXLD_E_INVALID_ARG;
    }
    QxImageMat::CQxLockedSurface oSrc(pISrc);
    if (!oSrc.IsValid()) {
        return QXLD_E_INVALID_ARG;
    }
    const SQxSurfaceDesc& sDesc = oSrc.Desc();
    // Sizes beyond 2^16 per side are no image of ours; the limit also keeps the products in range.
    constexpr double kMaxSide = 65536.0;
    // Rounds to the nearest size, halves upwards, and keeps at least one pixel: 641 x 0.5 gives
    // 321, and 3 x 0.1 gives 1 rather than 0.
    auto scaled = [](uint32_t n, float f) { return std::max(1.0, std::round(n * static_cast<double>(f))); };
    double dWidth = scaled(sDesc.nFrameWidth, fScaleX);
    double dHeight = scaled(sDesc.nFrameHeight, fScaleY);
    if (pTarget != nullptr && pTarget->nWidth > 0 && pTarget->nHeight > 0) {
        dWidth = pTarget->nWidth;
        dHeight = pTarget->nHeight;
    }
    const double dOriX = std::round(sDesc.nOriX * static_cast<double>(fScaleX));
    const double dOriY = std::round(sDesc.nOriY * static_cast<double>(fScaleY));
    // Tested while the values are doubles, because casting one that does not fit an int is
    // undefined. The limit of 65536 itself is allowed.
    if (dWidth > kMaxSide || dHeight > kMaxSide || dOriX > kMaxSide || dOriY > kMaxSide) {
        PrintLog(keLogWarning, "ScaleImage result %.0fx%.0f at (%.0f, %.0f) too large", dWidth, dHeight, dOriX, dOriY);
        return QXLD_E_INVALID_ARG;
    }
    const int nWidth = static_cast<int>(dWidth);
    const int nHeight = static_cast<int>(dHeight);
    if (QxImageMat::MatType(sDesc.eSurfaceFormat) < 0) {
        return QXLD_E_NOT_SUPPORTED;
    }
    const SQxSurfaceDesc sOut{static_cast<uint32_t>(nWidth), static_cast<uint32_t>(nHeight), 0, sDesc.eSurfaceFormat,
                              static_cast<uint32_t>(dOriX), static_cast<uint32_t>(dOriY)};
    try {
        return MakeSurface("ScaleImage", pISrc, pIPool, sOut, ppIOut, [&](cv::Mat& oDst) {
            cv::Mat oCanon;
            cv::Mat oResized;
            // Interpolating raw Bayer or YUYV bytes would mix different colours, so the resize
            // runs on the decoded picture.
            if (!QxImageMat::ToCanonical(oSrc.Mat(), sDesc.eSurfaceFormat, oCanon)) {
                return QXLD_E_NOT_SUPPORTED;
            }
            QxImageMat::Resize(oCanon, nWidth, nHeight, oResized);
            // Can refuse a YUYV image whose new width is odd: 640 x 0.33 rounds to 211. The
            // surface requested for it is then not handed out.
            return QxImageMat::FromCanonical(oResized, sDesc.eSurfaceFormat, oDst) ? QXLD_OK : QXLD_E_NOT_SUPPORTED;
        });
    } catch (const cv::Exception& e) {
        PrintLog(keLogError, "ScaleImage failed: %s", e.what());
        return QXLD_E_FAILED;
    }
}

// Scales red, green and blue by one gain each, in place. With bAuto the gains are computed from
// the image and written to pfCoeffs if it is given; without it pfCoeffs is required and supplies
// them, in the order R, G, B whatever the pixel order.
int ImageAWB(SQxLdImageData* pImage, bool bAuto, float* pfCoeffs)
{
    cv::Mat oMat;
    int nRed = 0;
    int nBlue = 0;
    bool bGrey = false;
    const int nCheck = ColourRecord("ImageAWB", pImage, oMat, &nRed, &nBlue, &bGrey);
    if (nCheck != QXLD_OK) {
        return nCheck;
    }
    double arrGain[3] = {1.0, 1.0, 1.0};  // R, G, B
    if (bAuto) {
        // A grey image has nothing to balance, so it is left alone and pfCoeffs is not written.
        if (bGrey) {
            return QXLD_OK;
        }
        const cv::Scalar sMean = cv::mean(oMat);
        const double arrMean[3] = {sMean[nRed], sMean[1], sMean[nBlue]};
        for (int c = 0; c < 3; ++c) {
            // A channel that is zero everywhere keeps gain 1 instead of dividing by zero.
            if (arrMean[c] > 0.0) {
                // Brings each mean to the green one. Means of 50, 100 and 200 give gains 2, 1 and
                // 0.5; a red mean of 10 would ask for 10 and is held at 4.
                arrGain[c] = std::clamp(arrMean[1] / arrMean[c], 0.25, 4.0);
            }
        }
        if (pfCoeffs != nullptr) {
            for (int c = 0; c < 3; ++c) {
                pfCoeffs[c] = static_cast<float>(arrGain[c]);
            }
        }
    } else {
        if (pfCoeffs == nullptr) {
            return QXLD_E_INVALID_ARG;
        }
        for (int c = 0; c < 3; ++c) {
            // All three gains are checked before the first pixel changes, so a bad one leaves the
            // image as it was. The range is 0 to 16, wider than the automatic one.
            if (!std::isfinite(pfCoeffs[c]) || pfCoeffs[c] < 0.0f || pfCoeffs[c] > 16.0f) {
                PrintLog(keLogWarning, "ImageAWB bad gain %f", static_cast<double>(pfCoeffs[c]));
                return QXLD_E_INVALID_ARG;
            }
            arrGain[c] = pfCoeffs[c];
        }
        // Comes after the check, so bad gains are reported for grey images too.
        if (bGrey) {
            return QXLD_OK;
        }
    }
    uint8_t arrLut[3][256];
    for (int c = 0; c < 3; ++c) {
        for (int v = 0; v < 256; ++v) {
            // One table per colour replaces a multiplication per pixel. Results round and stop at
            // 255: 200 with gain 2 gives 255, where a plain cast of 400 would wrap to 144.
            arrLut[c][v] = cv::saturate_cast<uint8_t>(v * arrGain[c]);
        }
    }
    const int nChannels = oMat.channels();
    const int nAt[3] = {nRed, 1, nBlue};
    for (int y = 0; y < oMat.rows; ++y) {
        uint8_t* pRow = oMat.ptr<uint8_t>(y);
        for (int x = 0; x < oMat.cols; ++x) {
            uint8_t* pPixel = pRow + static_cast<size_t>(x) * nChannels;
            for (int c = 0; c < 3; ++c) {
                // nAt leads from R, G, B to the byte position in the pixel. Position 3 is not in
                // it, so the alpha of a BGRA image stays unchanged.
                pPixel[nAt[c]] = arrLut[c][pPixel[nAt[c]]];
            }
        }
    }
    return QXLD_OK;
}

int SoftColorCorrection(SQxLdImageData* pImage)
{
    // Rows give the new R, G and B, columns weigh the old ones. Each row adds up to 1, so greys
    // stay as they are while colours move apart; changed weights must keep that sum or neutral
    // areas take on a tint.
    static constexpr double kMatrix[3][3] = {{1.50, -0.30, -0.20}, {-0.20, 1.40, -0.20}, {-0.10, -0.40, 1.50}};
    cv::Mat oMat;
    int nRed = 0;
    int nBlue = 0;
    bool bGrey = false;
    const int nCheck = ColourRecord("SoftColorCorrection", pImage, oMat, &nRed, &nBlue, &bGrey);
    // Grey images return here with success, untouched.
    if (nCheck != QXLD_OK || bGrey) {
        return nCheck;
    }
    const int nChannels = oMat.channels();
    const int nAt[3] = {nRed, 1, nBlue};
    for (int y = 0; y < oMat.rows; ++y) {
        uint8_t* pRow = oMat.ptr<uint8_t>(y);
        for (int x = 0; x < oMat.cols; ++x) {
            uint8_t* pPixel = pRow + static_cast<size_t>(x) * nChannels;
            // The old values are copied first, because all three outputs need them and the loop
            // overwrites the pixel as it goes.
            const double arrIn[3] = {double(pPixel[nAt[0]]), double(pPixel[nAt[1]]), double(pPixel[nAt[2]])};
            for (int c = 0; c < 3; ++c) {
                // For R, G, B of 200, 100, 50 this gives 260, 90 and 15; red is then held at 255.
                const double d = kMatrix[c][0] * arrIn[0] + kMatrix[c][1] * arrIn[1] + kMatrix[c][2] * arrIn[2];
                pPixel[nAt[c]] = cv::saturate_cast<uint8_t>(d);
            }
        }
    }
    return QXLD_OK;
}

// Blurs the image once and uses that blur twice: to draw pixels towards it for denoising and to
// push them away from it for sharpening. Brightness is added at the end, and the result goes back
// into the caller's buffer.
int ISPBeautify(SQxLdImageData* pImage, AlgorithmParams sParams)
{
    cv::Mat oMat;
    if (!RecordMat("ISPBeautify", pImage, oMat)) {
        return QXLD_E_INVALID_ARG;
    }
    if (sParams.nDenoise < 0 || sParams.nDenoise > 100 || sParams.nSharpen < 0 || sParams.nSharpen > 100 ||
        sParams.nBrightness < -255 || sParams.nBrightness > 255 || sParams.nRadius < 1 || sParams.nRadius > 15) {
        PrintLog(keLogWarning, "ISPBeautify bad parameters %d %d %d %d", sParams.nDenoise, sParams.nSharpen,
                 sParams.nBrightness, sParams.nRadius);
        return QXLD_E_INVALID_ARG;
    }
    int nRed = 0;
    int nBlue = 0;
    // Only the yes or no matters here, since all channels are treated alike.
    if (pImage->eImageType != keLdImage_Mono8 && !ColourOrder(pImage->eImageType, &nRed, &nBlue)) {
        PrintLog(keLogWarning, "ISPBeautify: image type %u not supported", pImage->eImageType);
        return QXLD_E_NOT_SUPPORTED;
    }
    try {
        cv::Mat oColour = oMat;
        cv::Mat oAlpha;
        if (oMat.channels() == 4) {
            // Alpha is set aside so that neither blur nor brightness alters it.
            cv::extractChannel(oMat, oAlpha, 3);
            cv::cvtColor(oMat, oColour, cv::COLOR_BGRA2BGR);
        }
        cv::Mat oIn;
        cv::Mat oBlur;
        // Differences from the blur can be negative, and 8-bit matrices would cut them to 0, so
        // the work is done in floating point.
        oColour.convertTo(oIn, CV_32F);
        // GaussianBlur needs an odd window: radius 1 gives 3, radius 15 gives 31. With sigma 0
        // OpenCV derives it from the window size.
        const int nWindow = 2 * sParams.nRadius + 1;
        cv::GaussianBlur(oIn, oBlur, cv::Size(nWindow, nWindow), 0.0, 0.0, cv::BORDER_REPLICATE);
        const double dDenoise = sParams.nDenoise / 100.0;
        const double dSharpen = sParams.nSharpen / 100.0;
        // With both settings at 50, a pixel of 100 whose blur is 120 becomes 110 here, and 110 +
        // 0.5 * (110 - 120) = 105 in the next step. At denoise 100 the picture equals the blur and
        // sharpening has no effect.
        cv::Mat oDenoised = oIn + dDenoise * (oBlur - oIn);
        cv::Mat oOut = oDenoised + dSharpen * (oDenoised - oBlur);
        cv::Mat oResult;
        // Adds the brightness, rounds and limits to 0..255 in one step, so values beyond the range
        // are cut only after all sums are done.
        oOut.convertTo(oResult, CV_8U, 1.0, sParams.nBrightness);
        if (oMat.channels() == 4) {
            cv::Mat arrParts[4];
            // Fills the first three slots from the BGR result; the fourth takes the saved alpha,
            // so merging restores the BGRA layout that the copy below needs.
            cv::split(oResult, arrParts);
            arrParts[3] = oAlpha;
            cv::merge(arrParts, 4, oResult);
        }
        // The first write to the caller's pixels, so a failure in an earlier step leaves the image
        // unchanged.
        oResult.copyTo(oMat);  // same size and type: written in place
    } catch (const cv::Exception& e) {
        PrintLog(keLogError, "ISPBeautify failed: %s", e.what());
        return QXLD_E_FAILED;
    }
    return QXLD_OK;
}

// White balance comes first, so the colour matrix works on balanced values. If ImageAWB refuses
// the record or the gains, no pixel has been changed and the matrix is not applied.
int ImageCorrection(SQxLdImageData* pImage, bool bAuto, float* pfCoeffs)
{
    const int nResult = ImageAWB(pImage, bAuto, pfCoeffs);
    return nResult != QXLD_OK ? nResult : SoftColorCorrection(pImage);
}

}  // namespace QxImageUtils

namespace QxMatrixUtils {

// Maps a part of the image through pIMap onto the target rectangle. Rectangles are in sensor
// coordinates, with the right and bottom edges exclusive, and the surface's origin tells where its
// pixels lie on the sensor.
int MapImageRoi(bool bLeft, IQxSurface* pISrc, const SQxLdROIRect* pSource, const SQxLdROIRect* pTarget,
                IQxMapData* pIMap, IQxSurfacePool* pIPool, IQxSurface** ppIOut)
{
    if (ppIOut == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    *ppIOut = nullptr;
    if (pISrc == nullptr || pSource == nullptr || pTarget == nullptr || pIMap == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    if (pSource->nLeft < 0 || pSource->nTop < 0 || pSource->nRight <= pSource->nLeft ||
        pSource->nBottom <= pSource->nTop) {
        PrintLog(keLogWarning, "MapImageRoi empty source {%d, %d, %d, %d}", pSource->nLeft, pSource->nRight,
                 pSource->nTop, pSource->nBottom);
        return QXLD_E_INVALID_ARG;
    }
    SQxSurfaceDesc sDesc{};
    if (!pISrc->GetDesc(&sDesc)) {
        return QXLD_E_INVALID_ARG;
    }
    // The image's own pixels inside the source rectangle, as a surface placed on the sensor.
    QxRef<IQxSurface> part = QxRef<IQxSurface>::Share(pISrc);
    // Held in 64 bits, so that the differences below can go negative and origin plus size cannot
    // wrap as unsigned 32-bit values would.
    const int64_t nOriX = sDesc.nOriX;
    const int64_t nOriY = sDesc.nOriY;
    // When the rectangle is exactly the image's area, the source is used directly and no clipped
    // surface is made.
    const bool bWhole = pSource->nLeft == nOriX && pSource->nTop == nOriY &&
                        pSource->nRight == nOriX + sDesc.nFrameWidth && pSource->nBottom == nOriY + sDesc.nFrameHeight;
    if (!bWhole) {
        auto local = [](int64_t n) { return static_cast<int32_t>(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX)); };
        // ClipImage gets the rectangle relative to the image's corner, in the order left, right,
        // top, bottom. With the origin at (100, 50), {120, 200, 60, 90} becomes {20, 100, 10, 40}.
        // Values beyond 32 bits are held at the limits.
        const SQxLdROIRect sLocal{local(pSource->nLeft - nOriX), local(pSource->nRight - nOriX),
                                  local(pSource->nTop - nOriY), local(pSource->nBottom - nOriY)};
        if (!QxImageUtils::ClipImage(pISrc, pIPool, sLocal, part.Out())) {
            PrintLog(keLogWarning, "MapImageRoi source rectangle misses the image");
            return QXLD_E_INVALID_ARG;
        }
        // Read again because the clipped part has its own origin and size.
        if (!part->GetDesc(&sDesc)) {
            return QXLD_E_INVALID_ARG;
        }
    }
    // Built from the part's description rather than from pSource, so it covers just the pixels
    // present when the source rectangle reaches beyond the image.
    const SQxLdROIRect sPlaced{static_cast<int32_t>(sDesc.nOriX), static_cast<int32_t>(sDesc.nOriX + sDesc.nFrameWidth),
                               static_cast<int32_t>(sDesc.nOriY),
                               static_cast<int32_t>(sDesc.nOriY + sDesc.nFrameHeight)};
    QxRef<IQxSurface> out;
    if (!pIMap->RemapImage(bLeft, part.Get(), &sPlaced, pTarget, pIPool, out.Out()) || !out) {
        PrintLog(keLogWarning, "MapImageRoi target {%d, %d, %d, %d} not mapped", pTarget->nLeft, pTarget->nRight,
                 pTarget->nTop, pTarget->nBottom);
        return QXLD_E_FAILED;
    }
    // Stamps come from the original image, not from the intermediate part.
    QxCopySurfaceStamps(pISrc, out.Get());
    *ppIOut = out.Detach();
    return QXLD_OK;
}

}  // namespace QxMatrixUtils
