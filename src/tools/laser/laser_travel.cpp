#include "tools/laser/laser_travel.h"

#include <cstdlib>

#include "capture/encoder_suite.h"
#include "detect/detect_laser_result.h"
#include "head/frames/laser_after_proc_param.h"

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
            } else if (std::llabs(sTrack.nPreTimeStampDelta - nDelta) > std::llabs(sTrack.nPreTimeStampDelta * 10)) {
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
