/*
 * Builds an 8-bit depth picture from laser profiles, one row each, and passes it to a callback in
 * blocks. The image width must be set before the base line and before BeginAfterProc, which sizes
 * the block buffer and resets the counters. AfterProc then fills a row per profile and flushes
 * each full block, and EndAfterProc flushes the remainder. The mean Y travel between profiles is
 * gathered along the way.
 */
#include "pointcloud/point_cloud_depth_ap.h"

#include <cmath>
#include <cstring>
#include <new>

#include "kernel/safe.h"
#include "pointcloud/point_records.h"
#include "qxld/qxld_errors.h"

bool QxCreatePointCloudDepthAP(IQxRandomMemBlockPool*, IQxPointCloudDepthAftertProcess** ppITool)
{
    if (ppITool == nullptr) {
        return false;
    }
    *ppITool = new (std::nothrow) CQxPointCloudDepthAP();
    return *ppITool != nullptr;
}

CQxPointCloudDepthAP::~CQxPointCloudDepthAP()
{
    // An installed callback is deleted only if it says the tool owns it; any other stays with the
    // host.
    if (m_pICallBack != nullptr && m_pICallBack->IsOwnedByTool()) {
        delete m_pICallBack;
    }
    Detach();
}

int CQxPointCloudDepthAP::AttachDevice(IQxDevice* pIDevice)
{
    if (pIDevice == nullptr) {
        return QXLD_E_BAD_HANDLE;
    }
    // Detach drops both the head and the laser tool, so at most one of the two is attached at a
    // time.
    Detach();
    pIDevice->AddRef();
    m_pIDevice = pIDevice;
    return 0;
}

int CQxPointCloudDepthAP::AttachDetect(IQxDetectLaser* pIDetect)
{
    if (pIDetect == nullptr) {
        return QXLD_E_TOOL_MISSING;
    }
    Detach();
    pIDetect->AddRef();
    m_pIDetect = pIDetect;
    return 0;
}

void CQxPointCloudDepthAP::Detach()
{
    SafeRelease(&m_pIDevice);
    SafeRelease(&m_pIDetect);
}

int CQxPointCloudDepthAP::GetAttachedDevice(IQxDevice** ppIDevice)
{
    if (ppIDevice == nullptr || m_pIDevice == nullptr) {
        return QXLD_E_FAILED;
    }
    // The reference added here belongs to the caller, who must release it.
    m_pIDevice->AddRef();
    *ppIDevice = m_pIDevice;
    return 0;
}

int CQxPointCloudDepthAP::GetAttachedDetect(IQxDetectLaser** ppIDetect)
{
    if (ppIDetect == nullptr || m_pIDetect == nullptr) {
        return QXLD_E_FAILED;
    }
    m_pIDetect->AddRef();
    *ppIDetect = m_pIDetect;
    return 0;
}

int CQxPointCloudDepthAP::SetParam(const SQxDepthMapParam* pParam)
{
    if (pParam == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    m_sParam = *pParam;
    return 0;
}

void CQxPointCloudDepthAP::GetParam(SQxDepthMapParam* pParam)
{
    if (pParam != nullptr) {
        *pParam = m_sParam;
    }
}

void CQxPointCloudDepthAP::SetImageWidth(uint32_t nWidth)
{
    m_nWidth = nWidth;
}

int CQxPointCloudDepthAP::SetBaseLine(const float* pBaseLine, uint32_t nCount)
{
    // One base value per column is required, so a count that differs from the current width is
    // refused.
    if (pBaseLine == nullptr || nCount == 0 || nCount != m_nWidth) {
        return QXLD_E_INVALID_ARG;
    }
    m_vetBaseLine.assign(pBaseLine, pBaseLine + nCount);
    return 0;
}

int CQxPointCloudDepthAP::BeginAfterProc(uint32_t nRowsPerBlock, uint32_t nMaxRows, uint32_t)
{
    // A block is at most 64 MiB of picture.
    if (m_nWidth == 0 || uint64_t{m_nWidth} * (nRowsPerBlock == 0 ? 1 : nRowsPerBlock) > (uint64_t{1} << 26)) {
        return QXLD_E_INVALID_ARG;
    }
    // A block of 0 rows is taken as 1. The row limit works differently: 0 means no limit.
    m_nRowsPerBlock = nRowsPerBlock == 0 ? 1 : nRowsPerBlock;
    m_nMaxRows = nMaxRows;
    m_nRows = 0;
    m_nBlockRows = 0;
    m_vetBlock.assign(static_cast<size_t>(m_nWidth) * m_nRowsPerBlock, 0);
    m_dYSum = 0.0;
    m_nYSteps = 0;
    m_bHaveLastY = false;
    m_bRunning = true;
    return 0;
}

void CQxPointCloudDepthAP::AfterProc(const SQxLdPointProfile* pProfile)
{
    if (!m_bRunning || !QxPointCloud::IsReadableProfile(pProfile) || (m_nMaxRows != 0 && m_nRows >= m_nMaxRows)) {
        return;
    }
    uint8_t* pRow = m_vetBlock.data() + static_cast<size_t>(m_nBlockRows) * m_nWidth;
    // The buffer is reused from block to block, so the row is cleared of old levels first; 0 then
    // means no point.
    std::memset(pRow, 0, m_nWidth);
    const double dXStart = m_sParam.fXStart;
    const double dXSpan = static_cast<double>(m_sParam.fXEnd) - dXStart;
    const double dNear = m_sParam.fNearDist;
    const double dStep = m_sParam.fZStep;
    // If the width was changed after SetBaseLine, the sizes differ and the base line is left out
    // instead of being read past its end.
    const bool bBase = m_bBaseLineMode && m_vetBaseLine.size() == m_nWidth;
    double dYSum = 0.0;
    uint32_t nYCount = 0;
    for (uint32_t i = 0; i < pProfile->nPointCnt; ++i) {
        SQxLd3DPoint p{};
        QxPointCloud::ReadXYZ(pProfile->eDataType, pProfile->pPoints, i, p.dX, p.dY, p.dZ);
        if (!QxPointCloud::IsFinitePoint(p)) {
            continue;
        }
        // Y is averaged over all finite points, including those that fall outside the X range and
        // are not drawn.
        dYSum += p.dY;
        ++nYCount;
        // With X from 0 to 100 and 200 columns, X = 50.3 gives floor(100.6) = column 100, while X
        // = 100 gives 200 and is dropped. An empty X range yields infinity or NaN, which the
        // negated test below rejects too.
        const double dCol = std::floor((p.dX - dXStart) / dXSpan * m_nWidth);
        if (!(dCol >= 0.0 && dCol < m_nWidth) || !(dStep > 0.0)) {
            continue;
        }
        const size_t nCol = static_cast<size_t>(dCol);
        const double z = bBase ? p.dZ - m_vetBaseLine[nCol] : p.dZ;
        // With near 10 and step 0.5, z = 60 gives level 100. Results are held to 1..255, so a
        // point nearer than the start still shows as 1.
        const double dLevel = std::trunc((z - dNear) / dStep);
        pRow[nCol] = dLevel <= 1.0 ? 1 : dLevel >= 255.0 ? 255 : static_cast<uint8_t>(dLevel);
    }
    // A profile without finite points still makes an empty row but adds no Y step; the next step
    // is measured from the last profile that had points.
    if (nYCount > 0) {
        const double dY = dYSum / nYCount;
        if (m_bHaveLastY) {
            m_dYSum += std::fabs(dY - m_dLastY);
            ++m_nYSteps;
        }
        m_dLastY = dY;
        m_bHaveLastY = true;
    }
    ++m_nRows;
    if (++m_nBlockRows == m_nRowsPerBlock) {
        _Flush();
    }
}

void CQxPointCloudDepthAP::EndAfterProc()
{
    if (m_bRunning && m_nBlockRows > 0) {
        _Flush();
    }
    m_bRunning = false;
}

double CQxPointCloudDepthAP::GetYStep()
{
    // Steps are summed without sign: mean Y values of 0, 0.5 and 1.0 give 1.0 / 2 = 0.5.
    return m_nYSteps > 0 ? m_dYSum / m_nYSteps : 0.0;
}

void CQxPointCloudDepthAP::_Flush()
{
    SQxLdImageData sBlock{};
    sBlock.pData = m_vetBlock.data();
    sBlock.nWidth = m_nWidth;
    sBlock.nHeight = m_nBlockRows;
    sBlock.nDataSize = m_nWidth * m_nBlockRows;
    // m_nRows already counts this block's rows, so the difference is its first row: 10 rows in
    // blocks of 4 end with a block of 2 at offset 8.
    sBlock.nOffsetY = m_nRows - m_nBlockRows;
    sBlock.eImageType = keLdImage_Mono8;
    sBlock.nBitsPerChannel = 8;
    sBlock.nChannels = 1;
    const uint32_t nRows = m_nBlockRows;
    // Reset before the callback, so an EndAfterProc called from inside it does not hand out the
    // same block again. The descriptor is a local and the pixels are overwritten by later
    // profiles, so the callback must copy what it wants to keep.
    m_nBlockRows = 0;
    if (m_pICallBack != nullptr) {
        m_pICallBack->OnAfterProcResult(reinterpret_cast<uintptr_t>(&sBlock), nRows);
    }
}
