/*
 * Turns a peak/valley packet into four arrays and hands them out by pointer and count.
 * SetPeakValleyData runs ReadGroup twice, with one running offset linking the peaks to the
 * valleys, and keeps either both groups or neither. The image, time stamp and flag come through
 * setters and are independent of the packet.
 */
#include "detect/laser_peak_valley_result.h"

#include <cmath>
#include <cstring>

#include "detect/packet_read.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "kernel/surface.h"
#include "qxld/qxld_errors.h"

namespace {

// One group: the count at nOffset and its records after it. False (nothing read past the
// packet) when the count is negative or the records do not fit.
bool ReadGroup(const uint8_t* pData, uint32_t nLength, uint32_t* pnOffset, std::vector<SQxLd3DPosition>* pvet3D,
               std::vector<SQxLd2DPosition>* pvet2D)
{
    const uint32_t nOffset = *pnOffset;
    // The length is tested first because nLength - 4 is unsigned and would wrap for a packet under
    // 4 bytes.
    if (nLength < 4 || nOffset > nLength - 4) {
        return false;
    }
    const int32_t nCount = QxReadPacket<int32_t>(pData, nOffset);
    // The end is computed in 64 bits so that a huge count cannot wrap past the check. Two records
    // at offset 0 end at 0 + 4 + 2 * 104 = 212, which is where the next group's count starts.
    const uint64_t nEnd = uint64_t(nOffset) + 4 + uint64_t(nCount < 0 ? 0 : nCount) * kPeakValleyRecordSize;
    if (nCount < 0 || nEnd > nLength) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError,
                             "peak/valley packet: %d records at offset %u do not fit its %u bytes", nCount, nOffset,
                             nLength);
        return false;
    }
    // Sizing comes after the fit check, so a false count never causes a large allocation. Both
    // arrays get the same size, and index i refers to the same record in each.
    pvet3D->resize(static_cast<size_t>(nCount));
    pvet2D->resize(static_cast<size_t>(nCount));
    for (int32_t i = 0; i < nCount; ++i) {
        const uint8_t* p = pData + nOffset + 4 + uint64_t(i) * kPeakValleyRecordSize;
        QxReadPointRecord(p, &(*pvet3D)[size_t(i)], &(*pvet2D)[size_t(i)]);
    }
    *pnOffset = static_cast<uint32_t>(nEnd);
    return true;
}

}  // namespace

CQxDetectLaserPeakValleyResult::~CQxDetectLaserPeakValleyResult()
{
    SafeRelease(&m_pResultSurface);
}

int CQxDetectLaserPeakValleyResult::SetPeakValleyData(const void* pData, uint32_t nLength)
{
    if (pData == nullptr || nLength == 0) {
        return QXLD_E_INVALID_ARG;
    }
    Reset();
    const auto* p = static_cast<const uint8_t*>(pData);
    uint32_t nOffset = 0;
    // The valleys are read only if the peaks were, because their offset comes from the first call.
    // A packet of two zero counts, 8 bytes long, succeeds with empty arrays.
    if (!ReadGroup(p, nLength, &nOffset, &m_vecPeak3D, &m_vecPeak2D) ||
        !ReadGroup(p, nLength, &nOffset, &m_vecValley3D, &m_vecValley2D)) {
        // A bad valley group also removes the peaks already read.
        Reset();
        return QXLD_E_NULL_INPUT;
    }
    return 0;
}

void CQxDetectLaserPeakValleyResult::Reset()
{
    m_vecPeak2D.clear();
    m_vecPeak3D.clear();
    m_vecValley2D.clear();
    m_vecValley3D.clear();
}

bool CQxDetectLaserPeakValleyResult::GetLRSurface(IQxSurface** ppILeft, IQxSurface**)
{
    if (ppILeft != nullptr) {
        SafeAddRef(m_pResultSurface);
        *ppILeft = m_pResultSurface;
    }
    // The answer depends on the held image alone, even when ppILeft is null.
    return m_pResultSurface != nullptr;
}

void CQxDetectLaserPeakValleyResult::GetName(char* szName)
{
    if (szName != nullptr) {
        std::strcpy(szName, "Laser");
    }
}

const SQxLd3DPosition* CQxDetectLaserPeakValleyResult::GetPeak3DResult(int32_t* pnCount)
{
    return QxArrayOut(m_vecPeak3D, pnCount);
}

const SQxLd3DPosition* CQxDetectLaserPeakValleyResult::GetValley3DResult(int32_t* pnCount)
{
    return QxArrayOut(m_vecValley3D, pnCount);
}

const SQxLd2DPosition* CQxDetectLaserPeakValleyResult::GetPeak2DResult(int32_t* pnCount)
{
    return QxArrayOut(m_vecPeak2D, pnCount);
}

const SQxLd2DPosition* CQxDetectLaserPeakValleyResult::GetValley2DResult(int32_t* pnCount)
{
    return QxArrayOut(m_vecValley2D, pnCount);
}

void CQxDetectLaserPeakValleyResult::SetResultSurface(IQxSurface* pISurface)
{
    // Adding the reference first keeps the image alive when the same one is set again.
    SafeAddRef(pISurface);
    SafeRelease(&m_pResultSurface);
    m_pResultSurface = pISurface;
}
