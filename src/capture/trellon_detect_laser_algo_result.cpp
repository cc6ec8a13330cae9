/*
 * Turns the module's linked list of objects and nodes into two parallel arrays, 3D and 2D, and
 * lends them to the caller. Fill walks the list twice, first to size the arrays and then to write
 * them, and the getters return pointers into them together with m_nCount. Those pointers hold only
 * until the next Fill or Reset, which resizes or clears the vectors. The surfaces are kept with
 * one reference each, given back by the next Fill, by Reset or by the destructor.
 */
#include "capture/trellon_detect_laser_algo_result.h"

#include <cstring>

#include "head/frames/laser_after_proc_param.h"
#include "kernel/safe.h"
#include "kernel/surface.h"

namespace {

template <typename T>
T ReadAt(const uint8_t* p, size_t nOffset)
{
    // Copied byte by byte because a field of the module's raw memory need not be aligned for T,
    // and reading through a cast pointer would break the aliasing rules.
    T v;
    std::memcpy(&v, p + nOffset, sizeof(T));
    return v;
}

const uint8_t* NextOf(const uint8_t* p, size_t nOffset) { return ReadAt<const uint8_t*>(p, nOffset); }

}  // namespace

CQxTrellonDetectLaserAlgoResult::~CQxTrellonDetectLaserAlgoResult() { _ReleaseSurfaces(); }

void CQxTrellonDetectLaserAlgoResult::_ReleaseSurfaces()
{
    SafeRelease(&m_pILeft);
    SafeRelease(&m_pIRight);
}

void CQxTrellonDetectLaserAlgoResult::Fill(const void* pObjectList, IQxSurface* pILeft, IQxSurface* pIRight,
                                           uint64_t nTimeStamp, const SQxLaserResultAfterProcParam* pParam)
{
    m_nTimeStamp = nTimeStamp;
    _ReleaseSurfaces();
    m_pILeft = pILeft;
    m_pIRight = pIRight;
    if (m_pILeft != nullptr) {
        m_pILeft->AddRef();
    }
    if (m_pIRight != nullptr) {
        m_pIRight->AddRef();
    }
    m_nCount = 0;
    m_dXOffset = pParam != nullptr ? pParam->dTotleStep : 0.0;
    m_dStep = pParam != nullptr ? pParam->dStep : 0.0;

    const auto* pFirst = static_cast<const uint8_t*>(pObjectList);
    size_t nNodes = 0;
    for (const uint8_t* pObj = pFirst; pObj != nullptr; pObj = NextOf(pObj, kObjectNext)) {
        for (const uint8_t* pNode = NextOf(pObj, kObjectFirstNode); pNode != nullptr;
             pNode = NextOf(pNode, kNodeNext)) {
            ++nNodes;
        }
    }
    // Sized for every node, so m_nCount and not the vector size tells how many records are valid:
    // with 5 nodes and 2 dropped, the size is 5 and the count 3.
    m_vet3D.resize(nNodes);
    m_vet2D.resize(nNodes);
    for (const uint8_t* pObj = pFirst; pObj != nullptr; pObj = NextOf(pObj, kObjectNext)) {
        for (const uint8_t* pNode = NextOf(pObj, kObjectFirstNode); pNode != nullptr;
             pNode = NextOf(pNode, kNodeNext)) {
            double xyz[3] = {ReadAt<double>(pNode, kNodeX), ReadAt<double>(pNode, kNodeY),
                             ReadAt<double>(pNode, kNodeZ)};
            if (pParam != nullptr && !AfterProcessLaserPoint<EQxTransformPrecision::Double>(*pParam, xyz)) {
                continue;  // a dropped point takes no position
            }
            // Both records carry the same index, so entry i of either array describes the same
            // point. The image positions are cut toward zero: 12.9 becomes 12.
            SQxLd3DPosition& s3D = m_vet3D[m_nCount];
            s3D = {m_nCount, 0, xyz[0], xyz[1], xyz[2]};
            m_vet2D[m_nCount] = {m_nCount, static_cast<int32_t>(ReadAt<double>(pNode, kNodeLeftCol)),
                                 static_cast<int32_t>(ReadAt<double>(pNode, kNodeLeftRow)),
                                 static_cast<int32_t>(ReadAt<double>(pNode, kNodeRightCol)),
                                 static_cast<int32_t>(ReadAt<double>(pNode, kNodeRightRow))};
            ++m_nCount;
        }
    }
}

void CQxTrellonDetectLaserAlgoResult::Reset()
{
    m_nCount = 0;
    m_vet2D.clear();
    m_vet3D.clear();
    m_nTimeStamp = 0;
    _ReleaseSurfaces();
    m_dXOffset = 0.0;
    m_dStep = 0.0;
}

// Each surface handed out carries a new reference that the caller must release. The result speaks
// for the left surface alone, so a missing right one still gives true.
bool CQxTrellonDetectLaserAlgoResult::GetLRSurface(IQxSurface** ppILeft, IQxSurface** ppIRight)
{
    if (ppILeft == nullptr) {
        return false;
    }
    *ppILeft = m_pILeft;
    if (m_pILeft != nullptr) {
        m_pILeft->AddRef();
    }
    if (ppIRight != nullptr) {
        *ppIRight = m_pIRight;
        if (m_pIRight != nullptr) {
            m_pIRight->AddRef();
        }
    }
    return m_pILeft != nullptr;
}

const void* CQxTrellonDetectLaserAlgoResult::Get3DResult(int32_t, int32_t* pnCount)
{
    if (pnCount != nullptr) {
        *pnCount = m_nCount;
    }
    return m_nCount > 0 ? m_vet3D.data() : nullptr;
}

const void* CQxTrellonDetectLaserAlgoResult::Get2DResult(int32_t, int32_t* pnCount)
{
    if (pnCount != nullptr) {
        *pnCount = m_nCount;
    }
    return m_nCount > 0 ? m_vet2D.data() : nullptr;
}

int CQxTrellonDetectLaserAlgoResult::GetStep(double* pdTotal, double* pdStep)
{
    if (pdTotal != nullptr) {
        *pdTotal = m_dXOffset;
    }
    if (pdStep != nullptr) {
        *pdStep = m_dStep;
    }
    return 0;
}
