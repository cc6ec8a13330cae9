/*
 * Turns point lists into grey and depth pictures and moves depth pictures to and from files. The
 * drawing calls share one path: Geometry converts the records to a working array and fixes extent
 * and size, GreyRange picks the Z range, and DrawGrey writes one level per point into a zeroed
 * buffer, so 0 stays the mark for "no point". The file calls check their arguments, fetch the
 * codec module and hand it the path, with an error text buffer that is logged on failure. No state
 * is kept between calls.
 */
#include "pointcloud/depth_images.h"

#include <opencv2/core.hpp>

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "kernel/image_codecs.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "pointcloud/point_records.h"
#include "pointcloud/pseudo_color_image.h"
#include "qxld/qxld_errors.h"

namespace QxDepthImages {
namespace {

using QxLogUtils::keLogError;
using QxLogUtils::PrintLog;
using namespace QxPointCloud;

// Smallest accepted pixel size. Both tests against it are written as !(dRes >= kMinPixelSize), so
// a NaN fails them as well.
constexpr double kMinPixelSize = 1e-7;
constexpr uint32_t kAutoLongSide = 1024;

// The Z range of the grey levels: the given one, or the finite points' span.
void GreyRange(const SQxLd3DPoint* pPoints, uint32_t nPointCnt, double dNear, double dFar, double* pdNear,
               double* pdFar)
{
    // A range given by the caller wins only when far is greater than near. Equal, reversed or NaN
    // limits fall through to the span of the points, which is how GenerateGrayImage asks for it by
    // passing 0 and 0.
    if (dFar > dNear) {
        *pdNear = dNear;
        *pdFar = dFar;
        return;
    }
    // The first finite point sets both limits whatever they held before. Without a finite point
    // the outputs are left untouched, so callers must initialise them.
    bool bAny = false;
    for (uint32_t i = 0; i < nPointCnt; ++i) {
        if (!IsFinitePoint(pPoints[i])) {
            continue;
        }
        const double z = pPoints[i].dZ;
        *pdNear = !bAny || z < *pdNear ? z : *pdNear;
        *pdFar = !bAny || z > *pdFar ? z : *pdFar;
        bAny = true;
    }
}

// 1..nTop over the range; 1 when the range is empty.
uint32_t GreyLevel(double z, double dNear, double dFar, uint32_t nTop)
{
    if (!(dFar > dNear)) {
        return 1;
    }
    // Truncates rather than rounds: z = 5 in 0..10 gives 1 + 0.5 x 254 = 128 for nTop 255, and 1 +
    // 0.5 x 65534 = 32768 for nTop 65535. Starting at 1 keeps a drawn point apart from the empty
    // value 0.
    const double dLevel = 1.0 + (z - dNear) / (dFar - dNear) * (nTop - 1);
    // The limits are applied before the cast because a caller's range may be narrower than the
    // points, and converting a negative or too large double to uint32_t is undefined.
    return dLevel <= 1.0 ? 1u : dLevel >= nTop ? nTop : static_cast<uint32_t>(dLevel);
}

// Draws grey levels of nBytes (1 or 2) per pixel into pDst (width x height, no padding).
void DrawGrey(const SQxLd3DPoint* pPoints, uint32_t nPointCnt, const SQxLdPCTo2DImgConvertInfo& sInfo,
              uint32_t nWidth, uint32_t nHeight, double dNear, double dFar, uint32_t nBytes, uint8_t* pDst)
{
    const uint32_t nTop = nBytes == 2 ? 65535u : 255u;
    // Points are drawn in list order, so the last one on a pixel wins. The caller clears the
    // buffer first, since only pixels hit by a point are written here.
    for (uint32_t i = 0; i < nPointCnt; ++i) {
        size_t nCol = 0;
        size_t nRow = 0;
        if (!IsFinitePoint(pPoints[i]) || !PointPixel(pPoints[i], sInfo, nWidth, nHeight, &nCol, &nRow)) {
            continue;
        }
        const uint32_t nLevel = GreyLevel(pPoints[i].dZ, dNear, dFar, nTop);
        uint8_t* p = pDst + (nRow * nWidth + nCol) * nBytes;
        // The low byte goes first: level 32768 (0x8000) is stored as 00 80.
        p[0] = static_cast<uint8_t>(nLevel);
        if (nBytes == 2) {
            p[1] = static_cast<uint8_t>(nLevel >> 8);
        }
    }
}

// Working array, extent and size of a depth or grey picture.
int Geometry(uint32_t eDataType, const void* pData, uint32_t nPointCnt, double dRes, uint32_t nMargin,
             uint32_t nBytesPerPixel, PointArray* pPoints, SQxLdPCTo2DImgConvertInfo* pInfo, uint32_t* pnWidth,
             uint32_t* pnHeight)
{
    // These two checks run before any record is read. On success pPoints holds the converted
    // points and pInfo the mapping that DrawGrey needs with the returned size.
    if (pData == nullptr) {
        return kBadArgument;
    }
    if (!(dRes >= kMinPixelSize)) {
        return kResolutionTooSmall;
    }
    return FixedResolutionGeometry(eDataType, nPointCnt, pData, dRes, nMargin, nBytesPerPixel, pPoints, pInfo, pnWidth,
                                   pnHeight);
}

// Every depth other than 16 counts as one byte, so GetDepthMapImageSize accepts any value, while
// GenerateDepthMapImage rejects all but 8 and 16 beforehand.
uint32_t BytesPerPixel(uint32_t nBits)
{
    return nBits == 16 ? 2 : 1;
}

}  // namespace

int GetDepthMapImageSize(uint32_t eDataType, const void* pData, uint32_t nPointCnt, const SQxDepthMapImgCtlPara* pPara,
                         uint32_t* pnWidth, uint32_t* pnHeight)
{
    if (pPara == nullptr || pnWidth == nullptr || pnHeight == nullptr) {
        return kBadArgument;
    }
    // The points and the mapping are only by-products here. Running the same Geometry as
    // GenerateDepthMapImage makes the size agree with the one checked there, provided the points
    // and parameters are the same.
    PointArray points;
    SQxLdPCTo2DImgConvertInfo sInfo{};
    return Geometry(eDataType, pData, nPointCnt, pPara->fPixelResolution, pPara->nEdgeMargin,
                    BytesPerPixel(pPara->nBitsPerPixel), &points, &sInfo, pnWidth, pnHeight);
}

int GenerateDepthMapImage(uint32_t eDataType, const void* pData, uint32_t nPointCnt, const SQxDepthMapImgCtlPara* pPara,
                          SQxLdImageData* pImage)
{
    if (pPara == nullptr || pImage == nullptr || pImage->pData == nullptr) {
        return kBadArgument;
    }
    if (pPara->nBitsPerPixel != 8 && pPara->nBitsPerPixel != 16) {
        return QXLD_E_INVALID_ARG;
    }
    const uint32_t nBytes = BytesPerPixel(pPara->nBitsPerPixel);
    PointArray points;
    SQxLdPCTo2DImgConvertInfo sInfo{};
    uint32_t nWidth = 0;
    uint32_t nHeight = 0;
    const int nResult = Geometry(eDataType, pData, nPointCnt, pPara->fPixelResolution, pPara->nEdgeMargin, nBytes,
                                 &points, &sInfo, &nWidth, &nHeight);
    if (nResult != 0) {
        return nResult;
    }
    // DrawGrey has no buffer size to check against, so width, height and byte count must match
    // exactly before anything is written. The product is formed in 64 bits so that a large picture
    // cannot wrap around to a matching size.
    if (nWidth != pImage->nWidth || nHeight != pImage->nHeight ||
        uint64_t{nWidth} * nHeight * nBytes != pImage->nDataSize) {
        return QXLD_E_INVALID_ARG;
    }
    double dNear = 0.0;
    double dFar = 0.0;
    GreyRange(points.get(), nPointCnt, pPara->fZNear, pPara->fZFar, &dNear, &dFar);
    std::memset(pImage->pData, 0, pImage->nDataSize);
    DrawGrey(points.get(), nPointCnt, sInfo, nWidth, nHeight, dNear, dFar, nBytes, pImage->pData);
    // The format fields are set only after drawing; a refused call leaves the record as it was.
    // The type is Mono8 for both depths, and nBitsPerChannel tells 8 from 16.
    pImage->eImageType = keLdImage_Mono8;
    pImage->nBitsPerChannel = static_cast<uint8_t>(pPara->nBitsPerPixel);
    pImage->nChannels = 1;
    return 0;
}

int GenerateGrayImage(uint32_t eDataType, const void* pData, uint32_t nPointCnt, float& fValue, IQxSurfacePool* pIPool,
                      IQxSurface** ppISurface)
{
    if (pData == nullptr || ppISurface == nullptr) {
        return kBadArgument;
    }
    PointArray points;
    double dRes = fValue;
    if (!(dRes >= kMinPixelSize)) {
        // The longer side of the extent over 1024 pixels.
        SQxLdPCTo2DImgConvertInfo sExtent{};
        // The extent is needed before a pixel size exists, so the records are converted here once
        // and again inside Geometry with the chosen size.
        int nResult = ConvertResultDataToXYZ(eDataType, nPointCnt, pData, &points);
        if (nResult == 0) {
            nResult = GetPointCloudXYRange(nPointCnt, points.get(), sExtent.dXMin, sExtent.dXMax, sExtent.dYMin,
                                           sExtent.dYMax);
        }
        if (nResult != 0) {
            return nResult;
        }
        const double dSpan = std::fmax(sExtent.dXMax - sExtent.dXMin, sExtent.dYMax - sExtent.dYMin);
        // The span is divided by 1023, the number of steps between 1024 pixels: an extent of 100 x
        // 50 gives 100 / 1023, about 0.0978 per pixel.
        dRes = dSpan / (kAutoLongSide - 1);
        // A single point, or points that all share one X and Y, have span 0; a pixel size of 1.0
        // then avoids a refusal by Geometry.
        dRes = dRes >= kMinPixelSize ? dRes : 1.0;
    }
    SQxLdPCTo2DImgConvertInfo sInfo{};
    uint32_t nWidth = 0;
    uint32_t nHeight = 0;
    int nResult = Geometry(eDataType, pData, nPointCnt, dRes, 0, 1, &points, &sInfo, &nWidth, &nHeight);
    if (nResult != 0) {
        return nResult;
    }
    // Margin 0 cuts the far edge of the extent; one more column and row keep it.
    nWidth += 4;
    nHeight += 1;
    const SQxSurfaceDesc sDesc{nWidth, nHeight, 0, keLdImage_Mono8, 0, 0};
    QxRef<IQxSurface> surface;
    nResult = QxRequestSurface(pIPool, sDesc, surface.Out());
    if (nResult != 0) {
        return nResult;
    }
    SQxSurfaceLock sLock{};
    if (!surface->Lock(&sLock)) {
        return QXLD_E_NO_MEMORY;
    }
    double dNear = 0.0;
    double dFar = 0.0;
    // The empty range 0, 0 makes GreyRange use the Z span of the finite points.
    GreyRange(points.get(), nPointCnt, 0.0, 0.0, &dNear, &dFar);
    std::memset(sLock.pData, 0, sLock.nDataSize);
    DrawGrey(points.get(), nPointCnt, sInfo, nWidth, nHeight, dNear, dFar, 1, sLock.pData);
    surface->Unlock();
    // Both outputs are written last, so a call that fails leaves fValue and *ppISurface unchanged.
    fValue = static_cast<float>(dRes);
    *ppISurface = surface.Detach();
    return 0;
}

namespace {

// The rows of a depth TIFF from the host's records, strip by strip: X, Y, Z as floats, all
// three NaN for a point with a coordinate that is not finite.
struct SDepthRows {
    uint32_t eDataType;
    const void* pData;
    uint32_t nWidth;

    // Callback for the TIFF writer, which asks for a run of rows at a time; no float copy of the
    // whole picture is needed. With a width of 100, first row 20 and 10 rows, it reads records
    // 2000 to 2999 and writes 3000 floats from pfOut[0]. The host's records must stay valid until
    // the writer returns.
    static void Fill(void* pUser, uint32_t nFirstRow, uint32_t nRows, float* pfOut)
    {
        const auto& s = *static_cast<const SDepthRows*>(pUser);
        const uint64_t nFirst = uint64_t{nFirstRow} * s.nWidth;
        const uint64_t nCount = uint64_t{nRows} * s.nWidth;
        WithRecordReader(s.eDataType, s.pData, [&](const auto& read) {
            const float fNaN = std::nanf("");
            for (uint64_t i = 0; i < nCount; ++i) {
                // The narrowing to 32 bits keeps the index intact because SaveDepthMapTiffImage
                // admits at most 2^27 points.
                const SQxLd3DPoint p = read(static_cast<uint32_t>(nFirst + i));
                const bool bPoint = IsFinitePoint(p);
                pfOut[3 * i] = bPoint ? static_cast<float>(p.dX) : fNaN;
                pfOut[3 * i + 1] = bPoint ? static_cast<float>(p.dY) : fNaN;
                pfOut[3 * i + 2] = bPoint ? static_cast<float>(p.dZ) : fNaN;
            }
        });
    }
};

}  // namespace

int SaveDepthMapTiffImage(const char* szPath, uint32_t nWidth, uint32_t nHeight, uint32_t eDataType, const void* pData)
{
    if (szPath == nullptr || szPath[0] == '\0' || pData == nullptr) {
        return QXLD_E_EMPTY;
    }
    // A record size of 0 marks an unknown data type; it is refused here because Fill has no way to
    // report an error.
    if (RecordSize(eDataType) == 0) {
        return kUnknownType;
    }
    // The product is taken in 64 bits so the limit is tested on the true count; 16384 x 8192 is
    // exactly 2^27 and still passes. No point count is passed in, so pData must hold width x
    // height records.
    const uint64_t nPixels = uint64_t{nWidth} * nHeight;
    if (nPixels == 0 || nPixels > (uint64_t{1} << 27)) {
        PrintLog(keLogError, "SaveDepthMapTiffImage %s: %u x %u points", szPath, nWidth, nHeight);
        return QXLD_E_INVALID_ARG;
    }
    const QxImageCodecs::SCodecs* pCodecs = QxImageCodecs::Get();
    if (pCodecs == nullptr) {
        return QXLD_E_FAILED;
    }
    char szError[256] = {};
    SDepthRows sRows{eDataType, pData, nWidth};
    if (pCodecs->pfnWriteDepthTiff(szPath, nWidth, nHeight, &SDepthRows::Fill, &sRows, szError, sizeof(szError)) !=
        QX_CODEC_OK) {
        PrintLog(keLogError, "SaveDepthMapTiffImage %s: %s", szPath, szError);
        return QXLD_E_OPEN_FAILED;
    }
    return 0;
}

int LoadDepthMapTiffImage(const char* szPath, uint32_t* pnWidth, uint32_t* pnHeight, SQxLd3DPointF* pPoints,
                          uint32_t* pnPointCnt)
{
    if (szPath == nullptr || szPath[0] == '\0') {
        return QXLD_E_EMPTY;
    }
    if (pnWidth == nullptr || pnHeight == nullptr || pnPointCnt == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    const QxImageCodecs::SCodecs* pCodecs = QxImageCodecs::Get();
    if (pCodecs == nullptr) {
        return QXLD_E_FAILED;
    }
    static_assert(sizeof(SQxLd3DPointF) == 3 * sizeof(float), "a point is three floats");
    // On entry *pnPointCnt is the room in pPoints, counted in points; on return it is the number
    // of points in the picture. A null pPoints counts as room for none.
    const uint64_t nCapacity = pPoints != nullptr ? *pnPointCnt : 0;
    uint32_t nWidth = 0;
    uint32_t nHeight = 0;
    char szError[256] = {};
    const int nCode = pCodecs->pfnReadDepthTiff(szPath, &nWidth, &nHeight, reinterpret_cast<float*>(pPoints),
                                                nCapacity, szError, sizeof(szError));
    // A buffer that is too small still gets width, height and count reported, along with
    // QXLD_E_INVALID_ARG, so the caller can allocate and call again.
    if (nCode == QX_CODEC_OK || nCode == QX_CODEC_TOO_SMALL) {
        *pnWidth = nWidth;
        *pnHeight = nHeight;
        *pnPointCnt = nWidth * nHeight;  // at most 2^27
        return nCode == QX_CODEC_OK ? 0 : QXLD_E_INVALID_ARG;
    }
    PrintLog(keLogError, "LoadDepthMapTiffImage %s: %s", szPath, szError);
    return QXLD_E_OPEN_FAILED;
}

int SaveGray16Png(const char* szPath, uint32_t nWidth, uint32_t nHeight, const uint16_t* pWords)
{
    if (szPath == nullptr || szPath[0] == '\0' || pWords == nullptr) {
        return QXLD_E_EMPTY;
    }
    const QxImageCodecs::SCodecs* pCodecs = QxImageCodecs::Get();
    if (pCodecs == nullptr) {
        return QXLD_E_FAILED;
    }
    // The matrix wraps the caller's words without copying them, taking rows as packed without
    // padding. The const_cast is there because cv::Mat takes a non-const pointer.
    const cv::Mat oPicture(static_cast<int>(nHeight), static_cast<int>(nWidth), CV_16UC1,
                           const_cast<uint16_t*>(pWords));
    char szError[256] = {};
    if (pCodecs->pfnWrite(szPath, &oPicture, szError, sizeof(szError)) != QX_CODEC_OK) {
        PrintLog(keLogError, "SaveGray16Png %s: %s", szPath, szError);
        return QXLD_E_OPEN_FAILED;
    }
    return 0;
}

}  // namespace QxDepthImages
