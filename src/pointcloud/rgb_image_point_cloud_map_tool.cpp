/*
 * Projects each record of a point list into a colour image and selects those that land inside it,
 * painting the pixel's colour into records that have room for one. SetImage supplies the image,
 * and Map then fills the selection inherited from the base class from that image and the point
 * list held there. The image stays locked during the whole pass, since pixels are read while
 * records are added.
 */
#include "pointcloud/rgb_image_point_cloud_map_tool.h"

#include <cmath>
#include <cstring>
#include <new>

#include "kernel/safe.h"
#include "pointcloud/point_records.h"
#include "qxld/qxld_errors.h"

namespace {

// Where a record of the type keeps its colour word; 0 for a type without one.
uint32_t ColorWordOffset(uint32_t eDataType)
{
    // Offsets in bytes from the start of the record. Zero can mean none because no listed type has
    // its colour word there.
    switch (eDataType) {
        case 3:
        case 4:
        case 5:
            return 12;
        case 6:
            return 24;
        default:
            return 0;
    }
}

// The caller guarantees a column and row inside the frame. Bytes 0x11, 0x22, 0x33 give 0x00112233.
uint32_t PixelColor(const SQxSurfaceLock& s, int32_t nCol, int32_t nRow)
{
    const uint8_t* p = s.pData + static_cast<size_t>(nRow) * s.nPitch + static_cast<size_t>(nCol) * s.nChannels;
    if (s.nChannels >= 3) {
        return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    }
    return p[0];
}

}  // namespace

bool QxCreateRGBImageAndPointCloudMapTool(IQxRandomMemBlockPool* pIMemPool, IQxSurfacePool* pISurfacePool,
                                          IQxDevice* pIDevice, IQxRGBImageAndPointCloudMapTool** ppITool)
{
    SQxColorCalib sCalib{};
    // The arguments are tested first, so the head is not asked for its calibration when one of
    // them is null.
    if (ppITool == nullptr || pIMemPool == nullptr || pISurfacePool == nullptr || !QxReadColorCalib(pIDevice, &sCalib)) {
        return false;
    }
    *ppITool = new (std::nothrow) CQxRGBImageAndPointCloudMapTool(pIMemPool, pISurfacePool, sCalib);
    return *ppITool != nullptr;
}

CQxRGBImageAndPointCloudMapTool::CQxRGBImageAndPointCloudMapTool(IQxRandomMemBlockPool* pIMemPool,
                                                                 IQxSurfacePool* pISurfacePool,
                                                                 const SQxColorCalib& sCalib)
    : CQxPointMapTool(pIMemPool, pISurfacePool), m_sCalib(sCalib)
{
}

int CQxRGBImageAndPointCloudMapTool::SetImage(uint32_t eDataType, IQxSurface* pISurface)
{
    // An image that fails the check is not kept, and its code goes back unchanged.
    const int nCheck = _CheckImage(eDataType, pISurface);
    if (nCheck == 0) {
        _KeepImage(eDataType, pISurface);
    }
    return nCheck;
}

void CQxRGBImageAndPointCloudMapTool::Map()
{
    m_oSelection.Clear();
    SQxSurfaceLock sLock{};
    // Without a readable image the selection stays empty, and the list pointer is dropped here
    // too.
    if (m_pIImage == nullptr || !m_pIImage->Lock(&sLock)) {
        m_pPoints = nullptr;
        return;
    }
    const uint32_t nSize = QxPointCloud::RecordSize(m_eDataType);
    const uint32_t nColorAt = ColorWordOffset(m_eDataType);
    for (uint32_t i = 0; i < m_nPointCnt; ++i) {
        SQxLd3DPoint sPoint{};
        QxPointCloud::ReadXYZ(m_eDataType, m_pPoints, i, sPoint.dX, sPoint.dY, sPoint.dZ);
        double u = 0.0;
        double v = 0.0;
        // Also skips points behind the camera, for which the projection returns false.
        if (!QxPointCloud::IsFinitePoint(sPoint) || !QxProjectToColor(m_sCalib, sPoint, &u, &v)) {
            continue;
        }
        u = std::round(u);
        v = std::round(v);
        // Tested as doubles first: a far projection never reaches the integer conversion.
        if (!(u >= 0.0 && v >= 0.0 && u < sLock.nFrameWidth && v < sLock.nFrameHeight)) {
            continue;
        }
        const auto nCol = static_cast<int32_t>(u);
        const auto nRow = static_cast<int32_t>(v);
        // Add returns the record's copy, so the colour written below never touches the caller's
        // list.
        uint8_t* pCopy = m_oSelection.Add(m_pPoints + static_cast<size_t>(i) * nSize, nSize, nCol, nRow);
        if (nColorAt != 0) {
            const uint32_t nColor = PixelColor(sLock, nCol, nRow);
            // Copied bytewise because the word need not be aligned inside the record.
            std::memcpy(pCopy + nColorAt, &nColor, sizeof(nColor));
        }
    }
    // Follows the last PixelColor call, which reads through the locked pointer.
    m_pIImage->Unlock();
    m_pPoints = nullptr;  // the caller's list is not kept past the mapping
}
