/*
 * Selects the points of a list that fall inside a head's left or right image. SetImage must
 * succeed first: it loads the head's Q matrix and fixed disparity, notes the side and keeps the
 * image. Map then projects each point with these values and collects the records that hit the
 * picture, together with their pixels. The point list and the selection live in the base class.
 */
#include "pointcloud/image_point_cloud_map_tool.h"

#include <algorithm>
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
    // The cast also yields null for a null device. Refusing anything but an eye device here is
    // what lets SetImage use its own cast without a null check.
    if (ppITool == nullptr || pIMemPool == nullptr || pISurfacePool == nullptr ||
        dynamic_cast<IQxEyeDevice*>(pIDevice) == nullptr) {
        return false;
    }
    *ppITool = new (std::nothrow) CQxLRImageAndPointCloudMapTool(pIMemPool, pISurfacePool, pIDevice);
    return *ppITool != nullptr;
}

CQxLRImageAndPointCloudMapTool::CQxLRImageAndPointCloudMapTool(IQxRandomMemBlockPool* pIMemPool,
                                                               IQxSurfacePool* pISurfacePool, IQxDevice* pIDevice)
    : CQxPointMapTool(pIMemPool, pISurfacePool), m_pIDevice(pIDevice)
{
    // The tool holds its own reference on the head until the destructor, since SetImage reads the
    // calibration from it later.
    SafeAddRef(m_pIDevice);
}

CQxLRImageAndPointCloudMapTool::~CQxLRImageAndPointCloudMapTool()
{
    SafeRelease(&m_pIDevice);
}

int CQxLRImageAndPointCloudMapTool::SetImage(uint32_t eDataType, bool bImageFlag, IQxSurface* pISurface)
{
    const int nCheck = _CheckImage(eDataType, pISurface);
    if (nCheck != 0) {
        return nCheck;
    }
    auto* pIEye = dynamic_cast<IQxEyeDevice*>(m_pIDevice);
    std::fill(std::begin(m_dQ), std::end(m_dQ), 0.0);
    int nResult = 0;
    // A head that also offers the calibration interface is asked through it; the others answer
    // through the eye device itself.
    if (auto* pICalib = dynamic_cast<IQxDeviceCalibInterface*>(pIEye)) {
        nResult = pICalib->GetImageCalibMatrix(m_dQ);
    } else {
        nResult = pIEye->GetImageCalibMatrix(m_dQ);
    }
    if (nResult != 0) {
        return nResult;
    }
    const SQxLdEyeDeviceInfoEx* pInfo = pIEye->GetDeviceInfo();
    // A head without device info is treated as having a fixed disparity of 0.
    m_nFixDisparity = pInfo != nullptr ? pInfo->nFixedDisparity : 0;
    m_bRight = bImageFlag;
    _KeepImage(eDataType, pISurface);
    return 0;
}

void CQxLRImageAndPointCloudMapTool::Map()
{
    // Clearing comes before the image check, so a Map without an image leaves an empty selection
    // rather than the previous one.
    m_oSelection.Clear();
    SQxSurfaceDesc sDesc{};
    if (m_pIImage == nullptr || !m_pIImage->GetDesc(&sDesc)) {
        return;
    }
    const uint32_t nSize = QxPointCloud::RecordSize(m_eDataType);
    for (uint32_t i = 0; i < m_nPointCnt; ++i) {
        double xyz[3] = {};
        QxPointCloud::ReadXYZ(m_eDataType, m_pPoints, i, xyz[0], xyz[1], xyz[2]);
        SQxLd2DPoint sLeft{};
        SQxLd2DPoint sRight{};
        StereoProject3DTo2D(m_dQ, xyz, sLeft, sRight, m_nFixDisparity);
        const SQxLd2DPoint& s = m_bRight ? sRight : sLeft;
        // Both projections are computed, but only the chosen side decides. The record is added in
        // its original layout, nSize bytes from i x nSize, so nothing is lost by the conversion to
        // double.
        if (QxPixelInside(s.nX, s.nY, sDesc.nFrameWidth, sDesc.nFrameHeight)) {
            m_oSelection.Add(m_pPoints + static_cast<size_t>(i) * nSize, nSize, s.nX, s.nY);
        }
    }
    m_pPoints = nullptr;  // the caller's list is not kept past the mapping
}
