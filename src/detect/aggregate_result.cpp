/*
 * Holds one frame's points, stamps and travel and lends the points out as plain arrays. Either
 * SetResultData overload fills the object, the getters read it, and Reset empties it for the next
 * frame. The pointers from Get3DResult and Get2DResult lead into the member vectors, so they hold
 * only until the next SetResultData or Reset.
 */
#include "detect/aggregate_result.h"

#include <algorithm>

namespace {

// An empty list gives null as well as a count of 0, because data() of an empty vector need not be
// null.
template <class T>
const T* FirstOf(const std::vector<T>& vet, int32_t* pnCount)
{
    if (pnCount != nullptr) {
        *pnCount = static_cast<int32_t>(vet.size());
    }
    return vet.empty() ? nullptr : vet.data();
}

}  // namespace

void CQxDetectAggregateResult::Reset()
{
    m_vec3DPosition.clear();
    m_vec2DPosition.clear();
    m_nTimeStamp = 0;
    m_nFrameIndex = 0;
    m_dTotleStep = 0;
    m_dStep = 0;
}

const SQxLd3DPosition* CQxDetectAggregateResult::Get3DResult(int32_t* pnCount)
{
    return FirstOf(m_vec3DPosition, pnCount);
}

const SQxLd2DPosition* CQxDetectAggregateResult::Get2DResult(int32_t* pnCount)
{
    return FirstOf(m_vec2DPosition, pnCount);
}

void CQxDetectAggregateResult::GetStep(double* pdTotleStep, double* pdStep)
{
    if (pdTotleStep != nullptr) {
        *pdTotleStep = m_dTotleStep;
    }
    if (pdStep != nullptr) {
        *pdStep = m_dStep;
    }
}

void CQxDetectAggregateResult::SetResultData(const SQxLd3DPosition* p3D, const SQxLd2DPosition* p2D, int32_t nCount,
                                             uint64_t nTimeStamp, uint64_t nFrameIndex, double dTotleStep,
                                             double dStep)
{
    // A null p3D or a count of 0 or less gives n = 0, so the assign empties the 3D list. The 2D
    // copy uses the same n, so p2D must hold at least n records.
    const size_t n = (nCount > 0 && p3D != nullptr) ? static_cast<size_t>(nCount) : 0;
    m_vec3DPosition.assign(p3D, p3D + n);
    if (p2D != nullptr) {
        m_vec2DPosition.assign(p2D, p2D + n);
    }
    m_nTimeStamp = nTimeStamp;
    m_nFrameIndex = nFrameIndex;
    m_dTotleStep = dTotleStep;
    m_dStep = dStep;
}

void CQxDetectAggregateResult::SetResultData(std::vector<SQxLd3DPosition>&& vet3D, uint64_t nTimeStamp,
                                             uint64_t nFrameIndex, double dTotleStep, double dStep)
{
    // The caller's vector is left valid but with unspecified content; assign or clear it before
    // using it again.
    m_vec3DPosition = std::move(vet3D);
    m_nTimeStamp = nTimeStamp;
    m_nFrameIndex = nFrameIndex;
    m_dTotleStep = dTotleStep;
    m_dStep = dStep;
}
