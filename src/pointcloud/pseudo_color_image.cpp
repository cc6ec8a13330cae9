/*
 * Draws point records as a 24-bit picture in which X and Y choose the pixel and Z times a gradient
 * chooses the hue. One entry point derives the picture size from a given resolution, the other the
 * resolution from a given size. Both read the records twice, first for the extent and then to
 * draw, without a working array. Extent, margin and pixel size travel between the steps in one
 * SQxLdPCTo2DImgConvertInfo, which the caller receives on success and from which PointPixel
 * computes the same placement for a single point. The picture's buffer belongs to the caller until
 * ReleasePointCloudImage.
 */
#include "pointcloud/pseudo_color_image.h"

#include <array>
#include <cmath>
#include <cstring>
#include <new>

#include "kernel/log.h"
#include "pointcloud/point_records.h"

namespace QxPointCloud {
namespace {

using QxLogUtils::keLogInfo;
using QxLogUtils::PrintLog;

// The largest remainder of a division by 360. With both signs the table holds 2 x 359 + 1 = 719
// hues of three bytes.
constexpr int32_t kHueSpan = 359;
constexpr uint64_t kMaxImageBytes = 0xFFFFFFFFull;

using HueTable = std::array<uint8_t, 3 * (2 * kHueSpan + 1)>;

const HueTable& Table()
{
    // Built on the first call; the language makes concurrent first callers wait for the one
    // initialisation.
    static const HueTable s_table = [] {
        HueTable table{};
        for (int32_t h = -kHueSpan; h <= kHueSpan; ++h) {
            // Hue -359 lands at byte 0, hue 0 at byte 1077 and hue 359 at byte 2154. Every lookup
            // must add the same kHueSpan.
            HueColorBySine(h, &table[3 * static_cast<size_t>(h + kHueSpan)]);
        }
        return table;
    }();
    return s_table;
}

// The hue of z x gradient in -359..359 with the sign of the product. Inside the int32 range
// the truncated product's remainder is the truncated fmod (fmod is exact), and much cheaper.
inline int32_t Hue(double z, uint32_t nColorGradient)
{
    const double dProduct = z * static_cast<double>(nColorGradient);
    if (dProduct > -2147483648.0 && dProduct < 2147483648.0) {
        // The cast drops the fraction and % keeps the sign: 725.9 gives 5 and -725.9 gives -5.
        return static_cast<int32_t>(dProduct) % 360;
    }
    const double dReduced = std::fmod(dProduct, 360.0);
    // NaN (an infinite product) fails the test and gets hue 0.
    return std::fabs(dReduced) < 360.0 ? static_cast<int32_t>(dReduced) : 0;
}

// std::trunc for the pixel offsets: below 2^52 the round trip through int64 is exact and costs
// two instructions where the library's trunc is a call or a long sequence on baseline x86-64.
inline double TruncOffset(double d)
{
    // Negative, very large and NaN values go to the library, as converting NaN or an out-of-range
    // double to an integer is undefined.
    return d >= 0.0 && d < 4503599627370496.0 ? static_cast<double>(static_cast<int64_t>(d)) : std::trunc(d);
}

bool ImageFits(double dWidth, double dHeight)
{
    // Worked out in double because two full 32-bit sides times 3 would overflow even 64 bits.
    // 40000 x 40000 needs 4.8e9 bytes and is refused, as the limit is 4294967295.
    return dWidth * dHeight * 3.0 <= static_cast<double>(kMaxImageBytes);
}

}  // namespace

// Three sines 120 degrees apart, each moved from -1..1 to 0..254 and truncated. Hue 0 gives 17,
// 236 and 127 for bytes 0, 1 and 2. Pi is a float widened to double; a more exact constant could
// tip a truncated value into the neighbouring byte.
void HueColorBySine(int32_t h, uint8_t* pColor)
{
    const double dPi = static_cast<double>(3.1415925f);
    const double dHue = static_cast<double>(h);
    pColor[2] = static_cast<uint8_t>(127.0 * (std::sin(dHue * dPi / 180.0) + 1.0));
    pColor[1] = static_cast<uint8_t>(127.0 * (std::sin((dHue + 120.0) * dPi / 180.0) + 1.0));
    pColor[0] = static_cast<uint8_t>(127.0 * (std::sin((dHue - 120.0) * dPi / 180.0) + 1.0));
}

// The hue must lie in -359..359, since the index is not checked. The three bytes returned belong
// to the static table and stay valid.
const uint8_t* HueColor(int32_t h)
{
    return &Table()[3 * static_cast<size_t>(h + kHueSpan)];
}

// Writes three bytes at pColor. A depth of 2.5 with gradient 200 gives 500 and so the colour of
// hue 140.
void DepthToPseudoColor(double z, uint32_t nColorGradient, uint8_t* pColor)
{
    std::memcpy(pColor, HueColor(Hue(z, nColorGradient)), 3);
}

bool PointPixel(const SQxLd3DPoint& p, const SQxLdPCTo2DImgConvertInfo& sExtent, uint32_t nImageWidth,
                uint32_t nImageHeight, size_t* pnCol, size_t* pnRow)
{
    // The margin is read as unsigned, the form in which it was supplied before being stored in the
    // signed field.
    const double dMargin = static_cast<uint32_t>(sExtent.nEdgeMargin);
    const double dRes = sExtent.dPixelResolution;
    // In double, so a point far outside never meets an integer conversion.
    double dCol = dMargin;
    double dRow = dMargin;
    if (dRes != 0.0) {
        // Offsets count whole pixels from the minimum and start at the margin: with margin 10, an
        // offset of 3.9 gives column 13. The point is expected not to lie below the extent's
        // minimum.
        dCol += std::trunc((p.dX - sExtent.dXMin) / dRes);
        dRow += std::trunc((p.dY - sExtent.dYMin) / dRes);
    }
    const double dWidth = nImageWidth;
    const double dHeight = nImageHeight;
    // The last column allowed is width - margin, inclusive, so that the largest X still fits:
    // width 100 and margin 10 allow column 90. With margin 0 the first test takes over and stops
    // at 99. A NaN position fails the comparisons and is refused. The outputs are written only
    // when the point is accepted.
    if (dCol < dWidth && dRow < dHeight && dCol <= dWidth - dMargin && dRow <= dHeight - dMargin) {
        *pnCol = static_cast<size_t>(dCol);
        *pnRow = static_cast<size_t>(dRow);
        return true;
    }
    // The cap keeps the conversion to int defined for large positions; for NaN, fmin returns the
    // other operand, so the cap itself is logged.
    PrintLog(keLogInfo, "  nx: %d nY: %d x: %f y: %f", static_cast<int>(std::fmin(dCol, 2147483647.0)),
             static_cast<int>(std::fmin(dRow, 2147483647.0)), p.dX, p.dY);
    return false;
}

namespace {

// Logs the drawing and allocates the black picture into the record; kNoMemory when its byte
// length would not fit 32 bits or the buffer cannot be had.
int AllocateImage(uint32_t nPointCnt, uint32_t nImageWidth, uint32_t nImageHeight, uint32_t nColorGradient,
                  const SQxLdPCTo2DImgConvertInfo& sExtent, SQxLdImageData* pImage)
{
    PrintLog(keLogInfo, "_PCTo2DImg_ConvertPointCloudToImage: Enter");
    PrintLog(keLogInfo, "  nPointCnt: %d", static_cast<int>(nPointCnt));
    PrintLog(keLogInfo, "  nImageWidth: %d", static_cast<int>(nImageWidth));
    PrintLog(keLogInfo, "  nImageHeight: %d", static_cast<int>(nImageHeight));
    PrintLog(keLogInfo, "  nColorGradient: %d", static_cast<int>(nColorGradient));
    PrintLog(keLogInfo, "  nEdgeMargin: %d", static_cast<int>(static_cast<uint32_t>(sExtent.nEdgeMargin)));
    PrintLog(keLogInfo, "  dXMin: %f dXMax: %f", sExtent.dXMin, sExtent.dXMax);
    PrintLog(keLogInfo, "  dYMin: %f dYMax: %f", sExtent.dYMin, sExtent.dYMax);
    PrintLog(keLogInfo, "  dPixelResolution: %f", sExtent.dPixelResolution);

    // Widened before the first multiplication, which would otherwise wrap at 32 bits. The entry
    // points check the size in double beforehand, since the factor 3 could still exceed 64 bits.
    const uint64_t nBytes = uint64_t{nImageWidth} * nImageHeight * 3;
    if (nBytes > kMaxImageBytes) {
        PrintLog(keLogInfo, "_PCTo2DImg_ConvertPointCloudToImage: %llu bytes do not fit an image record",
                 static_cast<unsigned long long>(nBytes));
        return kNoMemory;
    }
    // An empty picture still gets one byte, so pData is non-null on success. It must remain array
    // new, because ReleasePointCloudImage uses delete[].
    auto* pData = new (std::nothrow) uint8_t[nBytes == 0 ? 1 : nBytes];
    if (pData == nullptr) {
        return kNoMemory;
    }
    std::memset(pData, 0, nBytes);
    // The record is filled in only once the buffer exists; from here the caller owns it through
    // pData.
    pImage->pData = pData;
    pImage->nDataSize = static_cast<uint32_t>(nBytes);
    pImage->nWidth = nImageWidth;
    pImage->nHeight = nImageHeight;
    pImage->eImageType = keLdImage_RGB24;
    pImage->nBitsPerChannel = 8;
    pImage->nChannels = 3;
    return 0;
}

// Draws every finite point read(i) into the allocated picture in one pass. A pixel size of 0
// (all points at one X and one Y) puts every point at (margin, margin); a point whose pixel
// lies beyond width - margin or height - margin, or outside the image, is logged and skipped.
// The placement of PointPixel is written out so the loop stays free of calls; a point that
// falls outside goes to PointPixel for its log line.
template <typename Reader>
void DrawPoints(const Reader& read, uint32_t nPointCnt, uint32_t nColorGradient,
                const SQxLdPCTo2DImgConvertInfo& sExtent, SQxLdImageData* pImage)
{
    // Copied to locals because a store through a uint8_t pointer may alias the record, which would
    // force these fields to be reloaded for every point.
    const uint32_t nImageWidth = pImage->nWidth;
    const uint32_t nImageHeight = pImage->nHeight;
    uint8_t* pData = pImage->pData;
    const HueTable& table = Table();
    const size_t nStride = static_cast<size_t>(nImageWidth) * 3;
    const double dRes = sExtent.dPixelResolution;
    const double dMargin = static_cast<uint32_t>(sExtent.nEdgeMargin);
    // Folds both upper tests of PointPixel into one limit. Positions are whole numbers, so "below
    // 100" equals "at most 99": width 100 gives 99 for margin 0 and 90 for margin 10. Change the
    // two places together.
    const double dColLimit = std::fmin(static_cast<double>(nImageWidth) - 1.0, nImageWidth - dMargin);
    const double dRowLimit = std::fmin(static_cast<double>(nImageHeight) - 1.0, nImageHeight - dMargin);
    const double dXMin = sExtent.dXMin;
    const double dYMin = sExtent.dYMin;
    for (uint32_t i = 0; i < nPointCnt; ++i) {
        const SQxLd3DPoint p = read(i);
        // Skips the same points the extent skipped, so those left lie at or above dXMin and dYMin
        // and their offsets are not negative.
        if (!IsFinitePoint(p)) {
            continue;
        }
        double dCol = dMargin;
        double dRow = dMargin;
        if (dRes != 0.0) {
            dCol += TruncOffset((p.dX - dXMin) / dRes);
            dRow += TruncOffset((p.dY - dYMin) / dRes);
        }
        // Negated as a whole so that a NaN position, such as infinity divided by infinity, also
        // counts as outside.
        if (!(dCol <= dColLimit && dRow <= dRowLimit)) {
            size_t nUnused = 0;
            // Repeats the test and fails it too, so nUnused is not written; the call is made for
            // the log line alone.
            PointPixel(p, sExtent, nImageWidth, nImageHeight, &nUnused, &nUnused);
            continue;
        }
        // Read before the stores: the picture's bytes may alias the table as far as the
        // compiler knows.
        const uint8_t* pColor = &table[3 * static_cast<size_t>(Hue(p.dZ, nColorGradient) + kHueSpan)];
        const uint8_t c0 = pColor[0];
        const uint8_t c1 = pColor[1];
        const uint8_t c2 = pColor[2];
        // Row 0 is the top of the buffer, so Y grows downwards from the margin. Points sharing a
        // pixel overwrite each other and the last in input order stays.
        uint8_t* pPixel = pData + static_cast<size_t>(dRow) * nStride + static_cast<size_t>(dCol) * 3;
        pPixel[0] = c0;
        pPixel[1] = c1;
        pPixel[2] = c2;
    }
    PrintLog(keLogInfo, "_PCTo2DImg_ConvertPointCloudToImage: Leave");
}

// The picture straight from the host's records (no working array): 0; kNoMemory;
// kUnknownType.
int DrawRecordsImage(uint32_t eDataType, const void* pPointList, uint32_t nPointCnt, uint32_t nImageWidth,
                     uint32_t nImageHeight, uint32_t nColorGradient, const SQxLdPCTo2DImgConvertInfo& sExtent,
                     SQxLdImageData* pImage)
{
    // Checked before allocating: for an unknown type WithRecordReader draws nothing, and the
    // caller would get a black picture reported as success.
    if (RecordSize(eDataType) == 0) {
        return kUnknownType;
    }
    const int nResult = AllocateImage(nPointCnt, nImageWidth, nImageHeight, nColorGradient, sExtent, pImage);
    if (nResult == 0) {
        // The layout is chosen once here, and DrawPoints is instantiated for each reader type.
        WithRecordReader(eDataType, pPointList,
                         [&](const auto& read) { DrawPoints(read, nPointCnt, nColorGradient, sExtent, pImage); });
    }
    return nResult;
}

// Called only after a successful drawing; the caller may pass null when it does not need the
// placement data.
void StoreConvertInfo(const SQxLdPCTo2DImgConvertInfo& sInfo, SQxLdPCTo2DImgConvertInfo* pConvertInfo)
{
    if (pConvertInfo == nullptr) {
        return;
    }
    *pConvertInfo = sInfo;
    PrintLog(keLogInfo, "  pConvertInfo: nEdgeMargin: %d dXMin: %f dXMax: %f dYMin: %f dYMax: %f dPixelResolution: %f",
             sInfo.nEdgeMargin, sInfo.dXMin, sInfo.dXMax, sInfo.dYMin, sInfo.dYMax, sInfo.dPixelResolution);
}

// Overwrites the record without freeing its buffer, so a picture from an earlier call must be
// released before the record is used again. Later failures then leave zeroed outputs, not stale
// ones.
void ZeroOutputs(SQxLdImageData* pImage, SQxLdPCTo2DImgConvertInfo* pConvertInfo)
{
    *pImage = SQxLdImageData{};
    if (pConvertInfo != nullptr) {
        *pConvertInfo = SQxLdPCTo2DImgConvertInfo{};
    }
}

// The extent into sInfo; with pPoints the working array as well, kept in *pPoints, else read
// straight from the records.
int PointsAndExtent(uint32_t eDataType, uint32_t nPointCnt, const void* pPointList, PointArray* pPoints,
                    SQxLdPCTo2DImgConvertInfo& sInfo)
{
    if (pPoints == nullptr) {
        return GetRecordsXYRange(eDataType, nPointCnt, pPointList, sInfo.dXMin, sInfo.dXMax, sInfo.dYMin,
                                 sInfo.dYMax);
    }
    const int nResult = ConvertResultDataToXYZ(eDataType, nPointCnt, pPointList, pPoints);
    if (nResult != 0) {
        return nResult;
    }
    // The array keeps non-finite points, which this pass skips. If none is finite the result is
    // kBadArgument although *pPoints is already filled.
    return GetPointCloudXYRange(nPointCnt, pPoints->get(), sInfo.dXMin, sInfo.dXMax, sInfo.dYMin, sInfo.dYMax);
}

}  // namespace

// Derives the picture size for a pixel size of dRes, which must be positive because the ranges are
// divided by it. The extent goes straight into *pInfo, even if a later step fails, while the
// margin and resolution are added only on success. nBytesPerPixel serves the size limit alone.
int FixedResolutionGeometry(uint32_t eDataType, uint32_t nPointCnt, const void* pPointList, double dRes,
                            uint32_t nEdgeMargin, uint32_t nBytesPerPixel, PointArray* pPoints,
                            SQxLdPCTo2DImgConvertInfo* pInfo, uint32_t* pnWidth, uint32_t* pnHeight)
{
    SQxLdPCTo2DImgConvertInfo& sInfo = *pInfo;
    const int nResult = PointsAndExtent(eDataType, nPointCnt, pPointList, pPoints, sInfo);
    if (nResult != 0) {
        return nResult;
    }
    // Adding 0.5 before truncating rounds to the nearest pixel: a range of 10 at resolution 4 is
    // 2.5 pixels and becomes 3.
    const double dAreaWidth = std::trunc((sInfo.dXMax - sInfo.dXMin) / dRes + 0.5);
    const double dAreaHeight = std::trunc((sInfo.dYMax - sInfo.dYMin) / dRes + 0.5);
    // Only the width is rounded up to a multiple of 4: an area of 101 with margin 5 makes 111 and
    // then 112, while an area height of 50 simply becomes 60.
    const double dWidth = std::ceil((dAreaWidth + 2.0 * nEdgeMargin) / 4.0) * 4.0;
    const double dHeight = dAreaHeight + 2.0 * nEdgeMargin;
    // Tested in double before the values are narrowed to 32 bits. The margin has its own limit
    // because it is stored in an int32_t.
    if (dWidth * dHeight * nBytesPerPixel > static_cast<double>(kMaxImageBytes) || nEdgeMargin > 0x7FFFFFFFu) {
        PrintLog(keLogInfo, "FixedResolutionGeometry: an image of %.0f x %.0f does not fit", dWidth, dHeight);
        return kNoMemory;
    }
    *pnWidth = static_cast<uint32_t>(dWidth);
    *pnHeight = static_cast<uint32_t>(dHeight);
    PrintLog(keLogInfo, "nPCAreaWidth: %d nPCAreaHeight: %d", static_cast<int>(dAreaWidth),
             static_cast<int>(dAreaHeight));
    PrintLog(keLogInfo, "nImageWidth: %d nImageHeight: %d", static_cast<int>(*pnWidth), static_cast<int>(*pnHeight));
    sInfo.nEdgeMargin = static_cast<int32_t>(nEdgeMargin);
    sInfo.dPixelResolution = dRes;
    return 0;
}

int PointCloudToFixedResolutionImage(uint32_t eDataType, uint32_t nPointCnt, const void* pPointList,
                                     float fWHPixelResolution, uint32_t nColorGradient, uint32_t nEdgeMargin,
                                     SQxLdImageData* pImage, SQxLdPCTo2DImgConvertInfo* pConvertInfo)
{
    PrintLog(keLogInfo,
             "QxLd_PointCloudTo2DFixedResolutionImage: Enter: eDataType: %d nPointCnt: %d fWHPixelResolution: %f "
             "nColorGradient: %d nEdgeMargin: %d",
             static_cast<int>(eDataType), static_cast<int>(nPointCnt), static_cast<double>(fWHPixelResolution),
             static_cast<int>(nColorGradient), static_cast<int>(nEdgeMargin));
    // This refusal and the resolution check return before ZeroOutputs, so they leave the caller's
    // records untouched.
    if (pImage == nullptr || pPointList == nullptr) {
        return kBadArgument;
    }
    // Written as "not at least", so NaN is refused too.
    if (!(static_cast<double>(fWHPixelResolution) >= 1e-7)) {
        return kResolutionTooSmall;
    }
    ZeroOutputs(pImage, pConvertInfo);
    SQxLdPCTo2DImgConvertInfo sInfo{};
    uint32_t nImageWidth = 0;
    uint32_t nImageHeight = 0;
    // The null pPoints means no working array, and 3 is the bytes per pixel of the RGB24 picture.
    // A zero point count comes back from here as kBadArgument if the type is known.
    int nResult = FixedResolutionGeometry(eDataType, nPointCnt, pPointList, static_cast<double>(fWHPixelResolution),
                                          nEdgeMargin, 3, nullptr, &sInfo, &nImageWidth, &nImageHeight);
    if (nResult != 0) {
        return nResult;
    }
    nResult = DrawRecordsImage(eDataType, pPointList, nPointCnt, nImageWidth, nImageHeight, nColorGradient, sInfo,
                               pImage);
    if (nResult == 0) {
        StoreConvertInfo(sInfo, pConvertInfo);
    }
    return nResult;
}

int PointCloudToFixedSizeImage(uint32_t eDataType, uint32_t nPointCnt, const void* pPointList, uint32_t nImageWidth,
                               uint32_t nImageHeight, uint32_t nColorGradient, uint32_t nEdgeMargin,
                               SQxLdImageData* pImage, SQxLdPCTo2DImgConvertInfo* pConvertInfo)
{
    PrintLog(keLogInfo,
             "QxLd_PointCloudTo2DFixedSizeImage: Enter: eDataType: %d nPointCnt: %d nImageWidth: %d nImageHeight: %d "
             "nColorGradient: %d nEdgeMargin: %d",
             static_cast<int>(eDataType), static_cast<int>(nPointCnt), static_cast<int>(nImageWidth),
             static_cast<int>(nImageHeight), static_cast<int>(nColorGradient), static_cast<int>(nEdgeMargin));
    if (pImage == nullptr || pPointList == nullptr || nImageWidth == 0 || nImageHeight == 0) {
        return kBadArgument;
    }
    // Integer quarters, with different comparisons: a 100 x 100 picture allows a margin up to 24
    // because of its width, though its height alone would allow 25. A width below 4 is refused
    // even with margin 0. Passing this test leaves at least half of each side for the points, so
    // the divisors below are never zero.
    if (nEdgeMargin >= nImageWidth / 4 || nEdgeMargin > nImageHeight / 4) {
        return kMarginTooLarge;
    }
    ZeroOutputs(pImage, pConvertInfo);
    int nResult = 0;
    if (!ImageFits(nImageWidth, nImageHeight)) {
        PrintLog(keLogInfo, "QxLd_PointCloudTo2DFixedSizeImage: an image of %u x %u does not fit", nImageWidth,
                 nImageHeight);
        // Kept in nResult without returning, so the closing log line is still written; each later
        // step runs only while the result is 0.
        nResult = kNoMemory;
    }
    SQxLdPCTo2DImgConvertInfo sInfo{};
    if (nResult == 0) {
        nResult = PointsAndExtent(eDataType, nPointCnt, pPointList, nullptr, sInfo);
    }
    if (nResult == 0) {
        // The range is spread over the side less both margins: a range of 160 in width 100 with
        // margin 10 gives 160 / 80 = 2 per pixel.
        const double dXRes = (sInfo.dXMax - sInfo.dXMin) / (nImageWidth - 2.0 * nEdgeMargin);
        const double dYRes = (sInfo.dYMax - sInfo.dYMin) / (nImageHeight - 2.0 * nEdgeMargin);
        PrintLog(keLogInfo, "  dXPixelResolution: %f dYPixelResolution: %f", dXRes, dYRes);
        sInfo.nEdgeMargin = static_cast<int32_t>(nEdgeMargin);
        // The coarser resolution serves both axes, which keeps the proportions and lets both
        // ranges fit. With 2 for X and 0.5 for Y, 2 is used and Y fills a quarter of its area. If
        // all points share one X and Y, this is 0, which DrawPoints handles separately.
        sInfo.dPixelResolution = dXRes > dYRes ? dXRes : dYRes;
        nResult = DrawRecordsImage(eDataType, pPointList, nPointCnt, nImageWidth, nImageHeight, nColorGradient, sInfo,
                                   pImage);
    }
    if (nResult == 0) {
        StoreConvertInfo(sInfo, pConvertInfo);
    }
    PrintLog(keLogInfo, "QxLd_PointCloudTo2DFixedSizeImage: Leave");
    return nResult;
}

// Frees a picture made by the functions above. Clearing the record afterwards makes a second call
// harmless, since delete[] on null does nothing.
int ReleasePointCloudImage(SQxLdImageData* pImage)
{
    if (pImage == nullptr) {
        return kBadArgument;
    }
    delete[] pImage->pData;
    *pImage = SQxLdImageData{};
    return 0;
}

}  // namespace QxPointCloud
