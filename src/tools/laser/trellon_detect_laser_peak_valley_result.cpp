/*
 * Finds the peaks and valleys of one laser line and hands them out as point lists. The factory
 * creates the object and runs Init, which takes a reference on the line, reads its position points
 * and has them searched once with the minimum slot depth. Later calls read the finished lists,
 * while surfaces and time stamp are still asked of the line. A new depth therefore needs a new
 * object or another Init.
 */
#include "tools/laser/trellon_detect_laser_peak_valley_result.h"

#include <new>

#include "capture/head_inner_utils.h"
#include "detect/detect_laser_result.h"
#include "kernel/safe.h"
#include "qxld/qxld_points.h"

// A null laser result still yields an object and true, with both lists empty; false means no
// output pointer or no memory.
bool QxCreateTrellonDetectLaserPeakValleyResult(IQxDetectLaserResult* pILaserResult, double dMinSlotDeep,
                                                IQxDetectLaserPeakValleyResult** ppIResult)
{
    if (ppIResult == nullptr) {
        return false;
    }
    auto* p = new (std::nothrow) CQxTrellonDetectLaserPeakValleyResult();
    if (p == nullptr) {
        *ppIResult = nullptr;
        return false;
    }
    p->Init(pILaserResult, dMinSlotDeep);
    *ppIResult = p;
    return true;
}

CQxTrellonDetectLaserPeakValleyResult::~CQxTrellonDetectLaserPeakValleyResult() { SafeRelease(&m_pILaserResult); }

// A null line returns before Reset, so earlier contents stay. The reference keeps the line alive
// for GetLRSurface and GetTimeStamp.
void CQxTrellonDetectLaserPeakValleyResult::Init(IQxDetectLaserResult* pILaserResult, double dMinSlotDeep)
{
    if (pILaserResult == nullptr) {
        return;
    }
    Reset();
    pILaserResult->AddRef();
    m_pILaserResult = pILaserResult;
    int32_t nCount = 0;
    const auto* pPoints =
        static_cast<const SQxLd3DPosition*>(pILaserResult->Get3DResult(keResultDataType_Position, &nCount));
    // A line without position points is no error: both lists simply stay empty.
    if (pPoints != nullptr && nCount > 0) {
        QxHeadInnerUtils::FindPeakValleyPoints(pPoints, nCount, dMinSlotDeep, m_vecPeak3D, m_vecValley3D);
    }
}

void CQxTrellonDetectLaserPeakValleyResult::Reset()
{
    SafeRelease(&m_pILaserResult);
    m_vecPeak3D.clear();
    m_vecValley3D.clear();
}

bool CQxTrellonDetectLaserPeakValleyResult::GetLRSurface(IQxSurface** ppILeft, IQxSurface** ppIRight)
{
    return m_pILaserResult != nullptr && m_pILaserResult->GetLRSurface(ppILeft, ppIRight);
}

uint64_t CQxTrellonDetectLaserPeakValleyResult::GetTimeStamp()
{
    return m_pILaserResult != nullptr ? m_pILaserResult->GetTimeStamp() : 0;
}

namespace {

// Gives null for an empty list, which data() alone does not promise. The pointer belongs to the
// vector and ends with the next Reset, Init or destruction.
template <class T>
const T* FirstOf(const std::vector<T>& vet, int32_t* pnCount)
{
    if (pnCount != nullptr) {
        *pnCount = static_cast<int32_t>(vet.size());
    }
    return vet.empty() ? nullptr : vet.data();
}

// The search yields 3D points alone, so both 2D getters answer null and a count of 0.
const SQxLd2DPosition* NoImagePoints(int32_t* pnCount)
{
    if (pnCount != nullptr) {
        *pnCount = 0;
    }
    return nullptr;
}

}  // namespace

const SQxLd3DPosition* CQxTrellonDetectLaserPeakValleyResult::GetPeak3DResult(int32_t* pnCount)
{
    return FirstOf(m_vecPeak3D, pnCount);
}

const SQxLd3DPosition* CQxTrellonDetectLaserPeakValleyResult::GetValley3DResult(int32_t* pnCount)
{
    return FirstOf(m_vecValley3D, pnCount);
}

const SQxLd2DPosition* CQxTrellonDetectLaserPeakValleyResult::GetPeak2DResult(int32_t* pnCount)
{
    return NoImagePoints(pnCount);
}

const SQxLd2DPosition* CQxTrellonDetectLaserPeakValleyResult::GetValley2DResult(int32_t* pnCount)
{
    return NoImagePoints(pnCount);
}
