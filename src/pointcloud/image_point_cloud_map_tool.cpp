#include "pointcloud/image_point_cloud_map_tool.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "head/chain/device_calib_interface.h"
#include "head/chain/eye_device.h"
#include "head/frames/coordinate_transforms.h"
#include "kernel/safe.h"
#include "pointcloud/point_records.h"
#include "qxld/qxld_device.h"
#include "qxld/qxld_errors.h"

bool QxCreateLRImageAndPointCloudMapTool(IQxRandomMemBlockPool* pIMemPool, IQxSurfacePool* pISurfacePool,
                                         IQxDevice* pIDevice, IQxLRImageAndPointCloudMapTool** ppITool)
{
    if (ppITool == nullptr || pIMemPool == nullptr || pISurfacePool == nullptr ||
        dynamic_cast<IQxEyeDevice*>(pIDevice) == nullptr) {
        return false;
    }
    *ppITool = new (std::nothrow) CQxLRImageAndPointCloudMapTool(pIMemPool, pISurfacePool, pIDevice);
    return *ppITool != nullptr;
}

CQxLRImageAndPointCloudMapTool::CQxLRImageAndPointCloudMapTool(IQxRandomMemBlockPool* pIMemPool,
                                                               IQxSurfacePool* pISurfacePool, IQxDevice* pIDevice)
    : m_pIMemPool(pIMemPool), m_pISurfacePool(pISurfacePool), m_pIDevice(pIDevice)
{
    SafeAddRef(m_pIMemPool);
    SafeAddRef(m_pISurfacePool);
    SafeAddRef(m_pIDevice);
}

CQxLRImageAndPointCloudMapTool::~CQxLRImageAndPointCloudMapTool()
{
    SafeRelease(&m_pIImage);
    SafeRelease(&m_pIMemPool);
    SafeRelease(&m_pISurfacePool);
    SafeRelease(&m_pIDevice);
}

int CQxLRImageAndPointCloudMapTool::SetImage(uint32_t eDataType, bool bImageFlag, IQxSurface* pISurface)
{
    if (pISurface == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    if (QxPointCloud::RecordSize(eDataType) == 0) {
        return QxPointCloud::kUnknownType;
    }
    auto* pIEye = dynamic_cast<IQxEyeDevice*>(m_pIDevice);
    std::fill(std::begin(m_dQ), std::end(m_dQ), 0.0);
    int nResult = 0;
    if (auto* pICalib = dynamic_cast<IQxDeviceCalibInterface*>(pIEye)) {
        nResult = pICalib->GetImageCalibMatrix(m_dQ);
    } else {
        nResult = pIEye->GetImageCalibMatrix(m_dQ);
    }
    if (nResult != 0) {
        return nResult;
    }
    const SQxLdEyeDeviceInfoEx* pInfo = pIEye->GetDeviceInfo();
    m_nFixDisparity = pInfo != nullptr ? pInfo->nFixedDisparity : 0;
    m_eDataType = eDataType;
    m_bRight = bImageFlag;
    SafeRelease(&m_pIImage);
    pISurface->AddRef();
    m_pIImage = pISurface;
    return 0;
}

void CQxLRImageAndPointCloudMapTool::SetPointCloud(uint32_t nPointCnt, const void* pData)
{
    m_nPointCnt = pData != nullptr ? nPointCnt : 0;
    m_pPoints = static_cast<const uint8_t*>(pData);
}

void CQxLRImageAndPointCloudMapTool::Map()
{
    m_vetSelected.clear();
    m_nBox[0] = m_nBox[2] = 0;
    m_nBox[1] = m_nBox[3] = -1;
    SQxSurfaceDesc sDesc{};
    if (m_pIImage == nullptr || !m_pIImage->GetDesc(&sDesc)) {
        return;
    }
    const uint32_t nSize = QxPointCloud::RecordSize(m_eDataType);
    bool bAny = false;
    for (uint32_t i = 0; i < m_nPointCnt; ++i) {
        double xyz[3] = {};
        QxPointCloud::ReadXYZ(m_eDataType, m_pPoints, i, xyz[0], xyz[1], xyz[2]);
        SQxLd2DPoint sLeft{};
        SQxLd2DPoint sRight{};
        StereoProject3DTo2D(m_dQ, xyz, sLeft, sRight, m_nFixDisparity);
        const SQxLd2DPoint& s = m_bRight ? sRight : sLeft;
        if (s.nX < 0 || s.nY < 0 || static_cast<uint32_t>(s.nX) >= sDesc.nFrameWidth ||
            static_cast<uint32_t>(s.nY) >= sDesc.nFrameHeight) {
            continue;
        }
        m_vetSelected.insert(m_vetSelected.end(), m_pPoints + static_cast<size_t>(i) * nSize,
                             m_pPoints + static_cast<size_t>(i + 1) * nSize);
        m_nBox[0] = bAny ? std::min(m_nBox[0], s.nX) : s.nX;
        m_nBox[1] = bAny ? std::max(m_nBox[1], s.nX) : s.nX;
        m_nBox[2] = bAny ? std::min(m_nBox[2], s.nY) : s.nY;
        m_nBox[3] = bAny ? std::max(m_nBox[3], s.nY) : s.nY;
        bAny = true;
    }
    m_pPoints = nullptr;  // the caller's list is not kept past the mapping
}

int CQxLRImageAndPointCloudMapTool::GetResult(IQxSurface** ppISurface, IQxMemBlock** ppIBlock, bool bOutputFlag)
{
    if (ppISurface == nullptr || ppIBlock == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    SQxSurfaceDesc sDesc{};
    SQxSurfaceLock sSrc{};
    if (m_pIImage == nullptr || !m_pIImage->GetDesc(&sDesc) || !m_pIImage->Lock(&sSrc)) {
        return QXLD_E_NO_DATA;
    }
    uint32_t nLeft = 0;
    uint32_t nTop = 0;
    uint32_t nWidth = sDesc.nFrameWidth;
    uint32_t nHeight = sDesc.nFrameHeight;
    if (bOutputFlag && m_nBox[1] >= m_nBox[0]) {
        nLeft = static_cast<uint32_t>(m_nBox[0]);
        nTop = static_cast<uint32_t>(m_nBox[2]);
        nWidth = static_cast<uint32_t>(m_nBox[1] - m_nBox[0] + 1);
        nHeight = static_cast<uint32_t>(m_nBox[3] - m_nBox[2] + 1);
    }
    const SQxSurfaceDesc sOut{nWidth, nHeight, 0, sDesc.eSurfaceFormat, sDesc.nOriX + nLeft, sDesc.nOriY + nTop};
    QxRef<IQxSurface> result;
    int nResult = QxRequestSurface(m_pISurfacePool, sOut, result.Out());
    SQxSurfaceLock sDst{};
    if (nResult == 0 && !result->Lock(&sDst)) {
        nResult = QXLD_E_NO_MEMORY;
    }
    if (nResult == 0) {
        const size_t nRowBytes = static_cast<size_t>(nWidth) * sSrc.nChannels;
        for (uint32_t r = 0; r < nHeight; ++r) {
            std::memcpy(sDst.pData + static_cast<size_t>(r) * sDst.nPitch,
                        sSrc.pData + static_cast<size_t>(nTop + r) * sSrc.nPitch + static_cast<size_t>(nLeft) * sSrc.nChannels,
                        nRowBytes);
        }
        result->Unlock();
    }
    m_pIImage->Unlock();
    if (nResult != 0) {
        return nResult;
    }
    QxRef<IQxMemBlock> block;
    if (!m_vetSelected.empty()) {
        SQxMemBlockInfo sInfo{};
        if (!m_pIMemPool->RequestBlock(static_cast<uint32_t>(m_vetSelected.size()), block.Out()) || !block ||
            !block->Lock(&sInfo)) {
            return QXLD_E_NO_MEMORY;
        }
        std::memcpy(sInfo.pData, m_vetSelected.data(), m_vetSelected.size());
        block->Unlock();
    }
    *ppISurface = result.Detach();
    *ppIBlock = block.Detach();
    return 0;
}
