/*
 * Polls a camera's exposure, sleeping one step before each reading, until two successive readings
 * agree within a percentage or the total wait is used up; a total wait of 0 polls nothing.
 */
#include <cstdint>
#include <cstdlib>

#include "head/chain/device_records.h"
#include "head/features/rgb_camera.h"
#include "head/head_timing.h"

void QxWaitRGBExposeSettle(IQxRGBCamera* pICamera, const SQxAutoCoverControlParam& sParam)
{
    if (pICamera == nullptr) {
        return;
    }
    // The head stores the step as a signed value: a stored -1 is no 49-day sleep.
    const int32_t nStored = static_cast<int32_t>(sParam.nSleepStep);
    const uint32_t nStep = nStored <= 0 ? 1u : static_cast<uint32_t>(nStored);
    uint32_t nElapsed = 0;
    int64_t nPrevious = 0;
    while (nElapsed < sParam.nTotalWait) {
        QxHeadTiming::SleepMs(nStep);
        // Saturates, since a wrapped sum would start the wait anew.
        nElapsed = nStep > UINT32_MAX - nElapsed ? UINT32_MAX : nElapsed + nStep;
        pICamera->RefreshRGBExpose();
        const int64_t nExpose = pICamera->GetRGBExpose();
        // After a reading of 1000 with tolerance 5, a change below 50 ends the wait.
        if (nPrevious > 0 && std::llabs(nExpose - nPrevious) * 100 < nPrevious * int64_t(sParam.nTolerance)) {
            break;
        }
        nPrevious = nExpose;
    }
}
