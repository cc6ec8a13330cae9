/*
 * Holds one frame's points in two lists: a copy of all of them with the travel taken out of x, and
 * the selection made by the height filter. SetLaserResult rebuilds both and takes the detected
 * flag from the filter.
 */
#include "detect/grains_result.h"

#include "detect/bulk_height_filter.h"
#include "detect/detect_laser_result.h"

namespace {

template <class T>
const void* FirstOf(const std::vector<T>& vet, int32_t* pnCount)
{
    if (pnCount != nullptr) {
        *pnCount = static_cast<int32_t>(vet.size());
    }
    return vet.empty() ? nullptr : vet.data();
}

}  // namespace

void CQxTrellonDetectGrainsResult::Reset()
{
    m_vecProcLaserResult.clear();
    m_vecLaserResult.clear();
    m_vecGrainInfo.clear();
    m_nWorkState = 0;
    m_bDetected = true;
}

const void* CQxTrellonDetectGrainsResult::GetGrainsResult(int32_t* pnCount) { return FirstOf(m_vecGrainInfo, pnCount); }

const void* CQxTrellonDetectGrainsResult::GetLaserResult(int32_t* pnCount)
{
    return FirstOf(m_vecLaserResult, pnCount);
}

const void* CQxTrellonDetectGrainsResult::GetProcLaserResult(int32_t* pnCount)
{
    return FirstOf(m_vecProcLaserResult, pnCount);
}

void CQxTrellonDetectGrainsResult::SetLaserResult(IQxDetectLaserResult* pIFrame, double dFilterHeight)
{
    m_vecLaserResult.clear();
    m_vecProcLaserResult.clear();
    // A null frame or one without points leaves at this state: both lists empty and not detected.
    m_bDetected = false;
    if (pIFrame == nullptr) {
        return;
    }
    int32_t nCount = 0;
    const auto* pPoints = static_cast<const SQxLd3DPosition*>(pIFrame->Get3DResult(keResultDataType_Position, &nCount));
    if (pPoints == nullptr || nCount <= 0) {
        return;
    }
    double dTotal = 0;
    double dStep = 0;
    pIFrame->GetStep(&dTotal, &dStep);
    m_vecLaserResult.assign(pPoints, pPoints + nCount);
    for (SQxLd3DPosition& s : m_vecLaserResult) {
        // With a total travel of 100, a point at x 130 is kept at 30.
        s.dX -= dTotal;
    }
    // The filter is given the frame's own points, not the shifted copy.
    m_bDetected = QxBulkFilterByHeight(pPoints, nCount, dFilterHeight, &m_vecProcLaserResult);
}
