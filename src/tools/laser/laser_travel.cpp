#include "tools/laser/laser_travel.h"

#include <limits>

#include "capture/encoder_suite.h"
#include "detect/detect_laser_result.h"
#include "head/frames/laser_after_proc_param.h"

namespace {

uint64_t Magnitude(int64_t n) { return n < 0 ? uint64_t{0} - static_cast<uint64_t>(n) : static_cast<uint64_t>(n); }

// |nReference - nDelta| > |nReference x 10|, worked out on magnitudes: the difference of two
// 64-bit values always fits 64 unsigned bits, ten times the reference not always (and then
// no difference can pass it). Garbage stamps must not overflow on the way.
bool IsTimeStampJump(int64_t nReference, int64_t nDelta)
{
    const uint64_t nRef = Magnitude(nReference);
    if (nRef > std::numeric_limits<uint64_t>::max() / 10) {
        return false;
    }
    const uint64_t nDiff = nReference >= nDelta ? static_cast<uint64_t>(nReference) - static_cast<uint64_t>(nDelta)
                                                : static_cast<uint64_t>(nDelta) - static_cast<uint64_t>(nReference);
    return nDiff > nRef * 10;
}

}  // namespace

bool QxAddLaserFrameTravel(const SQxLaserTravelRule& sRule, IQxEncoderSuite* pISuite, IQxDetectLaserResult* pIResult,
                           SQxLaserTravelTrack& sTrack, SQxLaserResultAfterProcParam& sParam, SQxTimeStampJump* pJump)
{
    if (sRule.nMode == 2) {
        if (pISuite == nullptr) {
            return false;
        }
        const double dDistance = pISuite->Convert(static_cast<uint32_t>(pIResult->GetEncoderValue()));
        if (sTrack.bHasPreEncoderDistance) {
            sParam.dStep = dDistance - sTrack.dPreEncoderDistance;
            sParam.dTotleStep += sParam.dStep;
        }
        sTrack.dPreEncoderDistance = dDistance;
        sTrack.bHasPreEncoderDistance = true;
        return false;
    }
    if (sRule.nMode != 1 && sRule.nMode != 3) {
        return false;
    }
    bool bJumped = false;
    const auto nTimeStamp = static_cast<int64_t>(pIResult->GetTimeStamp());
    if (sTrack.nPreTimeStamp != -1) {
        if (sRule.nMode == 3) {
            sParam.dStep = sRule.dFixedStep;
        } else {
            // A time stamp that runs back gives a negative step: the frame still goes out.
            const auto nDelta =
                static_cast<int64_t>(static_cast<uint64_t>(nTimeStamp) - static_cast<uint64_t>(sTrack.nPreTimeStamp));
            sParam.dStep = static_cast<double>(nDelta) * sRule.dSpeed * 1e-6;
            if (sTrack.nPreTimeStampDelta == -1) {
                sTrack.nPreTimeStampDelta = nDelta;
            } else if (IsTimeStampJump(sTrack.nPreTimeStampDelta, nDelta)) {
                if (pJump != nullptr) {
                    *pJump = SQxTimeStampJump{sTrack.nPreTimeStamp, nTimeStamp, sTrack.nPreTimeStampDelta};
                }
                sTrack.nPreTimeStampDelta = nDelta;
                bJumped = true;
            }
        }
        sParam.dTotleStep += sParam.dStep;
    }
    sTrack.nPreTimeStamp = nTimeStamp;
    return bJumped;
}
