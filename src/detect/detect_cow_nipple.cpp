/*
 * Sends the distance range to the head and remembers the last one it accepted.
 */
#include "detect/detect_cow_nipple.h"

int CQxDetectCowNipple::ConfigDetectDistance(int32_t nMin, int32_t nMax)
{
    // Tested before the binding, so the initial 0, 0 succeeds even without a device.
    if (nMin == m_nMinDistance && nMax == m_nMaxDistance) {
        return 0;
    }
    if (nMin > nMax || !_IsBound()) {
        return QXLD_E_FAILED;
    }
    m_oBlock.Clear();
    m_oBlock.PutInt(0);
    m_oBlock.PutInt(nMin);
    m_oBlock.PutInt(nMax);
    const int nAnswer = _Send(77, m_oBlock.Data(), m_oBlock.Length());
    // A refused range is not stored, so asking for it again sends it again.
    if (nAnswer != 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "CQxDetectCowNipple: distance %d..%d refused (%d)", nMin, nMax,
                             nAnswer);
        return nAnswer;
    }
    m_nMinDistance = nMin;
    m_nMaxDistance = nMax;
    return 0;
}

int CQxDetectCowNipple::GetDetectDistance(int32_t* pnMin, int32_t* pnMax)
{
    if (pnMin != nullptr) {
        *pnMin = m_nMinDistance;
    }
    if (pnMax != nullptr) {
        *pnMax = m_nMaxDistance;
    }
    return 0;
}
