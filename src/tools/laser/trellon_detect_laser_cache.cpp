// The point cloud of the last continuous run and the pixel lookup in it.
#include <cstdlib>
#include <cstring>

#include "detect/detect_laser_result.h"
#include "head/frames/logistics_addition_data.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "qxld/qxld_errors.h"
#include "tools/laser/trellon_detect_laser.h"

// Keeps the result object itself under a reference of its own, not a copy of its points;
// _ClearPointCloudCache gives the reference back. pIResult is used unchecked and must not be null.
void CQxTrellonDetectLaser::_CachePointCloud(IQxDetectLaserResult* pIResult)
{
    std::lock_guard<std::mutex> guard(m_oCacheLock);
    if (!m_bEnablePointCloudCache || pIResult->GetType() != keDetectType_Laser) {
        return;
    }
    QxRef<IQxUnknown> addition;
    // Frames that carry logistics addition data stay out of the cache.
    if (pIResult->GetAdditionData(addition.Out()) && dynamic_cast<IQxLogisticsAdditionData*>(addition.Get()) != nullptr) {
        return;
    }
    // A limit of 0 means no limit. At a limit of 3 the first three lines stay and the fourth is
    // dropped, so a full cache holds the start of the run, not its end. The flag keeps the warning
    // to one entry until the cache is cleared.
    if (m_nCacheLineLimit != 0 && m_vetCachedResult.size() >= m_nCacheLineLimit) {
        if (!m_bCacheFullLogged) {
            m_bCacheFullLogged = true;
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning,
                                 "CQxTrellonDetectLaser: point-cloud cache full at %u lines, later lines not cached",
                                 m_nCacheLineLimit);
        }
        return;
    }
    pIResult->AddRef();
    m_vetCachedResult.push_back(pIResult);
}

// The list is swapped out under the lock and released after it, so the capture thread does not
// wait on m_oCacheLock while up to hundreds of thousands of results are let go.
void CQxTrellonDetectLaser::_ClearPointCloudCache()
{
    std::vector<IQxDetectLaserResult*> vetOld;
    {
        std::lock_guard<std::mutex> guard(m_oCacheLock);
        vetOld.swap(m_vetCachedResult);
        m_bCacheFullLogged = false;
    }
    SafeReleaseAll(vetOld);
}

// Switching either way empties the cache; an unchanged value keeps the lines and is answered with
// 0 even during a run. The lock is taken just for the assignment, because the getter and
// _ClearPointCloudCache lock the same non-recursive mutex themselves.
int CQxTrellonDetectLaser::EnablePointCloudCache(bool bEnable)
{
    if (bEnable == IsEnablePointCloudCache()) {
        return 0;
    }
    if (IsAutoDetecting()) {
        return QXLD_E_BUSY;
    }
    {
        std::lock_guard<std::mutex> guard(m_oCacheLock);
        m_bEnablePointCloudCache = bEnable;
    }
    _ClearPointCloudCache();
    return 0;
}

bool CQxTrellonDetectLaser::IsEnablePointCloudCache()
{
    std::lock_guard<std::mutex> guard(m_oCacheLock);
    return m_bEnablePointCloudCache;
}

// The lines are kept when the type changes: the cache holds whole results and the type is applied
// when they are read, so one run can be read out in several types.
int CQxTrellonDetectLaser::SetPointCloudCacheDataType(EQxResultDataType eType)
{
    if (eType == GetPointCloudCacheDataType()) {
        return 0;
    }
    if (IsAutoDetecting()) {
        return QXLD_E_BUSY;
    }
    std::lock_guard<std::mutex> guard(m_oCacheLock);
    m_eCacheDataType = eType;
    return 0;
}

EQxResultDataType CQxTrellonDetectLaser::GetPointCloudCacheDataType()
{
    std::lock_guard<std::mutex> guard(m_oCacheLock);
    return m_eCacheDataType;
}

// Applies from the next line on. With 500 lines cached, a new limit of 100 removes none of them
// but stops further ones.
void CQxTrellonDetectLaser::SetCacheLineLimit(uint32_t nLines)
{
    std::lock_guard<std::mutex> guard(m_oCacheLock);
    m_nCacheLineLimit = nLines;
}

uint32_t CQxTrellonDetectLaser::GetCacheLineLimit()
{
    std::lock_guard<std::mutex> guard(m_oCacheLock);
    return m_nCacheLineLimit;
}

// The caller gets an array to hand back through ReleaseCachedPointCloudData. The point pointers in
// it are those the cached results return, not copies, so they must not be used once the cache has
// been cleared and its references are gone.
int CQxTrellonDetectLaser::GetCachedPointCloudData(EQxResultDataType* peType, uint32_t* pnLineCnt,
                                                   SQxCachedLaserLine** ppLines)
{
    if (peType == nullptr || pnLineCnt == nullptr || ppLines == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    if (IsAutoDetecting()) {
        return QXLD_E_BUSY;
    }
    std::lock_guard<std::mutex> guard(m_oCacheLock);
    *peType = m_eCacheDataType;
    *pnLineCnt = 0;
    *ppLines = nullptr;
    // A cache that is off or empty is answered with 0, a count of 0 and a null array, so the
    // caller has to look at the count as well as the return code.
    if (!m_bEnablePointCloudCache) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError,
                             "CQxTrellonDetectLaser::GetCachedPointCloudData: m_bEnablePointCloudCache is False!");
        return 0;
    }
    if (m_vetCachedResult.empty()) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError,
                             "CQxTrellonDetectLaser::GetCachedPointCloudData: No Cacahed LaserLine Data!");
        return 0;
    }
    const size_t n = m_vetCachedResult.size();
    // Must stay a calloc or malloc, since the release method uses std::free.
    auto* pLines = static_cast<SQxCachedLaserLine*>(std::calloc(n, sizeof(SQxCachedLaserLine)));
    if (pLines == nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError,
                             "CQxTrellonDetectLaser::GetCachedPointCloudData: malloc pLaserLineList Failed!");
        return QXLD_E_NO_MEMORY;
    }
    for (size_t i = 0; i < n; ++i) {
        IQxDetectLaserResult* p = m_vetCachedResult[i];
        SQxCachedLaserLine& r = pLines[i];
        // Both point calls share nCount, so the 2D call has the last word on it; a negative count
        // becomes 0.
        int32_t nCount = 0;
        r.p3DPoints = p->Get3DResult(m_eCacheDataType, &nCount);
        r.p2DPoints = p->Get2DResult(m_eCacheDataType, &nCount);
        r.nPointCnt = nCount > 0 ? static_cast<uint32_t>(nCount) : 0;
        r.nFrameIndex = p->GetFrameIndex();
        r.nTimeStamp = p->GetTimeStamp();
        r.nEncoderValue = static_cast<uint32_t>(p->GetEncoderValue());
        p->GetStep(&r.dTotleStep, &r.dStep);
        r.fSwingAngle = p->GetSwingAngle(nullptr);
        r.bSwingTurn = p->IsSwingTurn() ? 1 : 0;
    }
    QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "CQxTrellonDetectLaser::GetCachedPointCloudData: DataType: %d, nLineCnt: %d",
                         static_cast<int>(m_eCacheDataType), static_cast<int>(n));
    *pnLineCnt = static_cast<uint32_t>(n);
    *ppLines = pLines;
    return 0;
}

// Frees the array alone; the points stay with the cached results. The pointer is cleared, so a
// second call with it does nothing.
int CQxTrellonDetectLaser::ReleaseCachedPointCloudData(int32_t nLineCnt, SQxCachedLaserLine** ppLines)
{
    (void)nLineCnt;
    if (ppLines != nullptr && *ppLines != nullptr) {
        std::free(*ppLines);
        *ppLines = nullptr;
    }
    return 0;
}

// Searches the lines in the order they were cached and stops at the first exact pixel match. When
// several lines hit the same pixel, the earliest one answers. pPoint is written on success alone.
int CQxTrellonDetectLaser::GetCached3DPointBy2DPos(SQxLd2DPoint sPos, SQxLd3DPoint* pPoint)
{
    if (pPoint == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    if (IsAutoDetecting()) {
        return QXLD_E_BUSY;
    }
    std::lock_guard<std::mutex> guard(m_oCacheLock);
    if (m_eCacheDataType == keResultDataType_None) {
        return QXLD_E_NULL_INPUT;
    }
    if (m_vetCachedResult.empty()) {
        return kLaserCacheEmpty;
    }
    const int32_t eType = m_eCacheDataType;
    // Bytes per 3D point for data types 0 to 6. The table must agree with the layouts that
    // Get3DResult returns, and the range check below must come before it is indexed.
    static const uint32_t k3DSize[7] = {32, 12, 16, 16, 16, 32, 32};
    if (eType < 0 || eType > 6) {
        return kLaserPixelNotFound;
    }
    for (IQxDetectLaserResult* p : m_vetCachedResult) {
        int32_t nCount = 0;
        const auto* p3D = static_cast<const uint8_t*>(p->Get3DResult(eType, &nCount));
        const auto* p2D = static_cast<const uint8_t*>(p->Get2DResult(eType, &nCount));
        if (p3D == nullptr || p2D == nullptr) {
            continue;
        }
        // In type 0 a 2D point takes 20 bytes with x and y after the first 4; in the others it
        // takes 16 and starts with them. Point 2 is thus read at byte 2 * 20 + 4 = 44 for type 0
        // and at byte 32 otherwise.
        const uint32_t n2DSize = eType == 0 ? 20 : 16;
        const uint32_t n2DOffset = eType == 0 ? 4 : 0;
        for (int32_t i = 0; i < nCount; ++i) {
            int32_t xy[2];
            std::memcpy(xy, p2D + static_cast<size_t>(i) * n2DSize + n2DOffset, 8);
            if (xy[0] != sPos.nX || xy[1] != sPos.nY) {
                continue;
            }
            const uint8_t* q = p3D + static_cast<size_t>(i) * k3DSize[eType];
            // Type 0 has three doubles after 8 leading bytes, type 6 has them at the start, and
            // the rest hold three floats that are widened. The 24-byte copies need dX, dY and dZ
            // to be adjacent doubles.
            if (eType == 0) {
                std::memcpy(&pPoint->dX, q + 8, 24);
            } else if (eType == 6) {
                std::memcpy(&pPoint->dX, q, 24);
            } else {
                float f[3];
                std::memcpy(f, q, 12);
                pPoint->dX = f[0];
                pPoint->dY = f[1];
                pPoint->dZ = f[2];
            }
            return 0;
        }
    }
    return kLaserPixelNotFound;
}
