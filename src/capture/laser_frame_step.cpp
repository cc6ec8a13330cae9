/*
 * Reads a head's frame rate and its upper limit, then derives the travel per frame from the chosen
 * mode. Each query runs only if the one before it succeeded, so modes 2 and 3 also fail when the
 * rate cannot be read.
 */
#include "capture/laser_frame_step.h"

#include "head/chain/kestrin_device.h"
#include "qxld/qxld_errors.h"

namespace {
constexpr int32_t kFrameRateRange = 1;
}  // namespace

double QxCalcLaserFrameStep(IQxDevice* pIDevice, const SQxFrameStepSettings& s, int32_t* pnCode)
{
    int32_t nCode = 0;
    double dStep = 0;
    auto* pIKestrin = dynamic_cast<IQxKestrinDevice*>(pIDevice);
    uint16_t nRate = 0;
    int32_t nMin = 0;
    int32_t nMax = 0;
    if (pIKestrin == nullptr) {
        nCode = QXLD_E_NOT_SUPPORTED;
    } else if ((nCode = pIKestrin->GetFrameRate(&nRate)) != 0) {
    } else if ((nCode = pIKestrin->QueryParamRange(kFrameRateRange, &nMin, &nMax)) != 0) {
    } else {
        // Capped before the zero test, so a top of 0 is caught there too. A rate of 500 with a top
        // of 400 and a speed of 100 gives 0.25.
        if (nRate > nMax) {
            nRate = static_cast<uint16_t>(nMax);
        }
        if (s.nMode == 1) {
            if (nRate == 0) {
                // A head that reports no frame rate gives no step per frame.
                nCode = QXLD_E_INVALID_ARG;
            } else {
                dStep = s.dSpeed / nRate;
            }
        } else if (s.nMode == 2) {
            dStep = s.dEncoderStep;
        } else if (s.nMode == 3) {
            dStep = s.dFixedStep;
        }
    }
    if (pnCode != nullptr) {
        *pnCode = nCode;
    }
    return dStep;
}
