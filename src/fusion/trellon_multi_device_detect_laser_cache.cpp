// The frames of the last scan kept for re-fusion with new per-head calibration.
#include <limits>
#include <new>

#include "fusion/fusion_layouts.h"
#include "fusion/mul_dev_laser_result.h"
#include "fusion/trellon_multi_device_detect_laser.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "qxld/qxld_errors.h"

// Keeps references to fused laser results so that their points can be worked out again later with
// other calibration. _CachePointCloud takes one reference per frame until the limit is reached,
// and _ClearPointCloudCache gives them back. RedoPointCloudFusion passes the new calibration to
// the kept results and describes each in a record of an array that the caller hands back through
// ReleaseReFusionPointCloud. m_oCacheLock guards the list, the switch, the limit and the result
// type, and it is not recursive, so no method here calls another while holding it.
int CQxTrellonMultiDeviceDetectLaser::EnablePointCloudCache(bool bEnable)
{
    {
        std::lock_guard<std::mutex> guard(m_oCacheLock);
        m_bEnablePointCloudCache = bEnable;
    }
    // The switch is already off when the list is emptied, so a frame arriving in between is
    // refused instead of being left behind in the list.
    if (!bEnable) {
        _ClearPointCloudCache();
    }
    return 0;
}

bool CQxTrellonMultiDeviceDetectLaser::IsEnablePointCloudCache()
{
    std::lock_guard<std::mutex> guard(m_oCacheLock);
    return m_bEnablePointCloudCache;
}

int CQxTrellonMultiDeviceDetectLaser::SetResultDataType(EQxResultDataType eType)
{
    std::lock_guard<std::mutex> guard(m_oCacheLock);
    m_eResultDataType = eType;
    return 0;
}

EQxResultDataType CQxTrellonMultiDeviceDetectLaser::GetResultDataType()
{
    std::lock_guard<std::mutex> guard(m_oCacheLock);
    return static_cast<EQxResultDataType>(m_eResultDataType);
}

void CQxTrellonMultiDeviceDetectLaser::SetCacheLineLimit(uint32_t nFrames)
{
    std::lock_guard<std::mutex> guard(m_oCacheLock);
    // 0 selects the default limit. A lower limit drops nothing already kept: with 500 frames held
    // and a new limit of 200, the test 500 >= 200 just refuses the next one.
    m_nCacheFrameLimit = nFrames != 0 ? nFrames : kDefaultCacheFrameLimit;
}

uint32_t CQxTrellonMultiDeviceDetectLaser::GetCacheLineLimit()
{
    std::lock_guard<std::mutex> guard(m_oCacheLock);
    return m_nCacheFrameLimit;
}

void CQxTrellonMultiDeviceDetectLaser::_CachePointCloud(IQxDetectLaserResult* pIResult)
{
    auto* pResult = dynamic_cast<CQxTrellonDetectMulDevLaserResult*>(pIResult);
    std::lock_guard<std::mutex> guard(m_oCacheLock);
    if (!m_bEnablePointCloudCache || pResult == nullptr) {
        return;
    }
    if (m_vetPointCloudCache.size() >= m_nCacheFrameLimit) {
        // One warning per filling of the cache; _ClearPointCloudCache re-arms it. Without the flag
        // every further frame of the scan would log.
        if (!m_bCacheFullLogged) {
            m_bCacheFullLogged = true;
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning,
                                 "CQxTrellonMultiDeviceDetectLaser: point-cloud cache full at %u frames, later frames "
                                 "not kept",
                                 m_nCacheFrameLimit);
        }
        return;
    }
    // This reference keeps the result alive after the capture thread has finished with it.
    pResult->AddRef();
    m_vetPointCloudCache.push_back(pResult);
}

void CQxTrellonMultiDeviceDetectLaser::_ClearPointCloudCache()
{
    // The list is swapped out under the lock and released after it, so destroying many results
    // does not hold up a thread waiting for m_oCacheLock.
    std::vector<CQxTrellonDetectMulDevLaserResult*> vetKept;
    {
        std::lock_guard<std::mutex> guard(m_oCacheLock);
        vetKept.swap(m_vetPointCloudCache);
        m_bCacheFullLogged = false;
    }
    SafeReleaseAll(vetKept);
}

int CQxTrellonMultiDeviceDetectLaser::RedoPointCloudFusion(int32_t nCount, IQxDevice* const* ppIDevices,
                                                           const SQxLdMulDevCalibInfo* pInfos,
                                                           SQxLdReFusionPointCloud* pOut)
{
    // A count of 0 is accepted with null arrays; any larger count needs both.
    if (pOut == nullptr || nCount < 0 || (nCount > 0 && (ppIDevices == nullptr || pInfos == nullptr))) {
        return QXLD_E_INVALID_ARG;
    }
    // The kept frames are the scan's own while it runs.
    if (m_bScanRunning.load()) {
        return QXLD_E_BUSY;
    }
    // Held to the end, so the list can neither grow nor be cleared while the loop walks it.
    std::lock_guard<std::mutex> guard(m_oCacheLock);
    if (!m_bEnablePointCloudCache || m_vetPointCloudCache.empty()) {
        return QXLD_E_NO_RESULT;
    }
    // No fusion has this type: the kept frames would hand out what an earlier request left in
    // them, under this type's name. They stay untouched.
    if (QxFusion3DSize(m_eResultDataType) == 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError,
                             "CQxTrellonMultiDeviceDetectLaser::RedoPointCloudFusion: result data type %d unknown",
                             m_eResultDataType);
        return QXLD_E_INVALID_ARG;
    }
    const size_t nKept = m_vetPointCloudCache.size();
    // The frame count has to fit the signed 32-bit nFilled, and the array's byte size has to fit
    // size_t.
    if (nKept > static_cast<size_t>(std::numeric_limits<int32_t>::max()) ||
        nKept > std::numeric_limits<size_t>::max() / sizeof(SQxLdReFusionFrame)) {
        return QXLD_E_POOL;
    }
    auto* pFrames = new (std::nothrow) SQxLdReFusionFrame[nKept]();
    if (pFrames == nullptr) {
        return QXLD_E_POOL;
    }
    int32_t nFilled = 0;
    for (CQxTrellonDetectMulDevLaserResult* pResult : m_vetPointCloudCache) {
        if (pResult == nullptr) {
            continue;
        }
        pResult->InvalidateParse();
        pResult->UpdateCalibration(static_cast<uint32_t>(nCount), ppIDevices, pInfos);
        // Null entries use up no record, so the array stays packed: A, null, B fills records 0 and
        // 1 and reports 2 frames.
        SQxLdReFusionFrame& f = pFrames[nFilled++];
        int32_t n3D = 0;
        int32_t n2D = 0;
        f.p3DPoints = pResult->Get3DResult(m_eResultDataType, &n3D);
        f.p2DPoints = pResult->Get2DResult(m_eResultDataType, &n2D);
        f.nPointCnt = n3D;
        pResult->GetStep(&f.dTotleStep, &f.dStep);
        f.nFrameIndex = pResult->GetFrameIndex();
        f.nTimeStamp = pResult->GetTimeStamp();
        f.nEncoderValue = static_cast<uint32_t>(pResult->GetEncoderValue());
        f.fSwingAngle = pResult->GetSwingAngle(nullptr);
        f.bSwingTurn = pResult->IsSwingTurn();
    }
    // pOut is written only on success; every error return leaves it as the caller passed it.
    pOut->nFrameCnt = nFilled;
    pOut->eResultDataType = m_eResultDataType;
    pOut->pFrames = pFrames;
    return 0;
}

int CQxTrellonMultiDeviceDetectLaser::ReleaseReFusionPointCloud(SQxLdReFusionPointCloud* pCloud)
{
    if (pCloud != nullptr) {
        // Frees the record array alone, not the points its records refer to. Clearing the pointer
        // makes a second release harmless, since deleting null does nothing.
        delete[] pCloud->pFrames;
        pCloud->pFrames = nullptr;
        pCloud->nFrameCnt = 0;
    }
    return 0;
}
