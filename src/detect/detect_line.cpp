/*
 * Builds both requests of the line detector in one reused command block and passes on the answers
 * of the sends.
 */
#include "detect/detect_line.h"

namespace {
constexpr int32_t kLineShapeCode = 1;
constexpr int32_t kLineDetectCommand = 62;
constexpr int32_t kLinePrepareCommand = 19;
constexpr int32_t kLineDistanceCommand = 70;
}  // namespace

int CQxDetectLine::Detect()
{
    if (!_IsBound()) {
        return QXLD_E_FAILED;
    }
    m_oBlock.Clear();
    m_oBlock.PutInt(kLineShapeCode);
    return _Send(kLineDetectCommand, m_oBlock.Data(), m_oBlock.Length());
}

int CQxDetectLine::ConfigDetectDistance(int32_t nMin, int32_t nMax)
{
    if (!_IsBound() || nMin >= nMax) {
        return QXLD_E_FAILED;
    }
    // The order check runs first, so a repeated pair such as 5 and 5 still answers -1, not 0.
    if (_IsStoredPair(nMin, nMax)) {
        return 0;
    }
    // The head's answer to the preparing command does not decide anything.
    _Send(kLinePrepareCommand, nullptr, 0);
    return _SendDistance(m_oBlock, kLineShapeCode, kLineDistanceCommand, nMin, nMax);
}
