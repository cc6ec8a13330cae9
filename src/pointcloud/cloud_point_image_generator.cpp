/*
 * Builds a 16-bit depth picture from pushed point profiles, one row per accepted profile, and
 * finds the 3D point behind a pixel. Points are only collected between BeginPushPoint and
 * EndPushPoint, because the scaling needs the X and Z limits of the whole cloud. EndPushPoint then
 * fills m_vetDepth and m_vetPointAt, which share one row-by-row layout, and the picture and lookup
 * methods refuse to work until it has run.
 */
#include "pointcloud/cloud_point_image_generator.h"

#include <cmath>
#include <new>

#include "kernel/safe.h"
#include "pointcloud/depth_images.h"
#include "pointcloud/point_records.h"
#include "qxld/qxld_errors.h"

namespace {

// The most pixels a generated picture may have.
constexpr uint64_t kMaxPixels = uint64_t{1} << 27;

}  // namespace

bool QxCreateCloudPointImageGenerator(IQxRandomMemBlockPool*, IQxSurfacePool* pISurfacePool, IQxDevice* pIDevice,
                                      IQxCloudPointImageGenerator** ppIGenerator)
{
    if (ppIGenerator == nullptr) {
        return false;
    }
    *ppIGenerator = new (std::nothrow) CQxCloudPointImageGenerator(pISurfacePool, pIDevice);
    return *ppIGenerator != nullptr;
}

CQxCloudPointImageGenerator::CQxCloudPointImageGenerator(IQxSurfacePool* pISurfacePool, IQxDevice* pIDevice)
    : m_pISurfacePool(pISurfacePool), m_pIDevice(pIDevice)
{
    SafeAddRef(m_pISurfacePool);
    SafeAddRef(m_pIDevice);
}

CQxCloudPointImageGenerator::~CQxCloudPointImageGenerator()
{
    SafeRelease(&m_pISurfacePool);
    SafeRelease(&m_pIDevice);
}

// Beginning again drops rows that were not yet turned into a picture. A width of 0 changes
// nothing.
int CQxCloudPointImageGenerator::BeginPushPoint(uint32_t nWidth)
{
    if (nWidth == 0) {
        return QXLD_E_INVALID_ARG;
    }
    m_nWidth = nWidth;
    m_vetRows.clear();
    m_bPushing = true;
    return 0;
}

void CQxCloudPointImageGenerator::PushPoint(const void* pData)
{
    const auto* pProfile = static_cast<const SQxLdPointProfile*>(pData);
    // A rejected profile takes no row, so the following ones move up. The 64-bit product cannot
    // wrap: at a width of 4096 the limit is 32768 rows.
    if (!m_bPushing || !QxPointCloud::IsReadableProfile(pProfile) ||
        uint64_t{m_nWidth} * (m_vetRows.size() + 1) > kMaxPixels) {
        return;
    }
    std::vector<SQxLd3DPoint> vetRow;
    QxPointCloud::AppendFinitePoints(*pProfile, &vetRow);
    m_vetRows.push_back(std::move(vetRow));
}

void CQxCloudPointImageGenerator::EndPushPoint()
{
    if (!m_bPushing) {
        return;
    }
    m_bPushing = false;
    bool bAny = false;
    double dXMin = 0.0;
    double dXMax = 0.0;
    double dZMin = 0.0;
    double dZMax = 0.0;
    for (const auto& row : m_vetRows) {
        for (const SQxLd3DPoint& p : row) {
            // The first point sets all four limits; starting from 0.0 would stretch a cloud
            // between 5 and 9 down to 0.
            dXMin = !bAny || p.dX < dXMin ? p.dX : dXMin;
            dXMax = !bAny || p.dX > dXMax ? p.dX : dXMax;
            dZMin = !bAny || p.dZ < dZMin ? p.dZ : dZMin;
            dZMax = !bAny || p.dZ > dZMax ? p.dZ : dZMax;
            bAny = true;
        }
    }
    m_nHeight = static_cast<uint32_t>(m_vetRows.size());
    const size_t nPixels = static_cast<size_t>(m_nWidth) * m_nHeight;
    m_vetDepth.assign(nPixels, 0);
    // -1 marks a pixel without a point, as depth 0 does in m_vetDepth.
    m_vetPointAt.assign(nPixels, -1);
    m_vetPoints.clear();
    const double dXSpan = dXMax - dXMin;
    const double dZSpan = dZMax - dZMin;
    for (uint32_t r = 0; r < m_nHeight; ++r) {
        for (const SQxLd3DPoint& p : m_vetRows[r]) {
            // At width 101 and X from 0 to 50, X 10 falls in column 20. Without any spread in X,
            // everything goes to column 0, which avoids dividing by zero.
            const double dCol = dXSpan > 0.0 ? std::round((p.dX - dXMin) / dXSpan * (m_nWidth - 1)) : 0.0;
            const size_t nAt = static_cast<size_t>(r) * m_nWidth + static_cast<size_t>(dCol);
            // Points take 1 to 65535, leaving 0 for empty pixels: with Z from 0 to 10, Z 5 gives
            // 32768.
            m_vetDepth[nAt] =
                static_cast<uint16_t>(dZSpan > 0.0 ? 1.0 + std::round((p.dZ - dZMin) / dZSpan * 65534.0) : 1.0);
            // Taken before push_back, so it is the index of the point about to be added. When
            // several points share a pixel, the last one wins here and in the depth.
            m_vetPointAt[nAt] = static_cast<int64_t>(m_vetPoints.size());
            m_vetPoints.push_back(p);
        }
    }
    m_vetRows.clear();
}

int CQxCloudPointImageGenerator::GetImage(IQxSurface** ppISurface)
{
    if (ppISurface == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    if (m_bPushing || m_vetDepth.empty()) {
        return QXLD_E_NO_DATA;
    }
    const SQxSurfaceDesc sDesc{m_nWidth, m_nHeight, 0, keLdImage_Mono8, 0, 0};
    QxRef<IQxSurface> surface;
    const int nResult = QxRequestSurface(m_pISurfacePool, sDesc, surface.Out());
    if (nResult != 0) {
        return nResult;
    }
    SQxSurfaceLock sLock{};
    if (!surface->Lock(&sLock)) {
        return QXLD_E_NO_MEMORY;
    }
    for (uint32_t r = 0; r < m_nHeight; ++r) {
        for (uint32_t c = 0; c < m_nWidth; ++c) {
            // Keeps the high byte, so 32768 becomes 128. The surface's rows are nPitch bytes
            // apart, which need not equal the width.
            sLock.pData[static_cast<size_t>(r) * sLock.nPitch + c] =
                static_cast<uint8_t>(m_vetDepth[static_cast<size_t>(r) * m_nWidth + c] >> 8);
        }
    }
    surface->Unlock();
    *ppISurface = surface.Detach();
    return 0;
}

int CQxCloudPointImageGenerator::SaveDepthMapImage(const char* szPath)
{
    if (m_bPushing || m_vetDepth.empty()) {
        return QXLD_E_NO_DATA;
    }
    // Saves the full 16 bits, unlike the 8-bit picture of GetImage.
    return QxDepthImages::SaveGray16Png(szPath, m_nWidth, m_nHeight, m_vetDepth.data());
}

int CQxCloudPointImageGenerator::Find3DPointFrom2DPos(uint32_t nCol, uint32_t nRow, void* pOut)
{
    if (pOut == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    // While pushing, m_nWidth may already belong to the next picture and m_vetPointAt to the
    // previous one, so an index would be wrong.
    if (m_bPushing || nCol >= m_nWidth || nRow >= m_nHeight) {
        return QxPointCloud::kPixelNotFound;
    }
    const int64_t nIndex = m_vetPointAt[static_cast<size_t>(nRow) * m_nWidth + nCol];
    if (nIndex < 0) {
        return QxPointCloud::kPixelNotFound;
    }
    *static_cast<SQxLd3DPoint*>(pOut) = m_vetPoints[static_cast<size_t>(nIndex)];
    return 0;
}
