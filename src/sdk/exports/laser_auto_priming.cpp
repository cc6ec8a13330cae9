// The colour sensors settle their own exposure on the first frame they take at it: one pair
// taken before the run keeps that frame out of the results.
#include "sdk/exports/laser_auto_priming.h"

#include "head/chain/kestrin_device.h"
#include "qxld/qxld_camera.h"
#include "qxld/qxld_capture.h"
#include "qxld/qxld_device.h"
#include "qxld/qxld_light.h"
#include "qxld/qxld_roi.h"
#include "sdk/exports/export_frame.h"

namespace qxexp {

namespace {

// Changes up to four settings of a head, takes one throwaway image pair and undoes the changes in
// reverse order. Each setting has a flag worked out before its change, and the same flag decides
// whether the undo runs, so a setting that could not be read is neither touched nor written back.
// A failed step is logged and the steps after it still run.
constexpr int32_t kColorSensors = 1;
constexpr int32_t kPrimingChannel = 3;
constexpr unsigned kPairTimeOutMs = 5000;

void LogStep(const char* szStep, int nResult)
{
    if (nResult != 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "colour sensor priming: %s failed: %d", szStep, nResult);
    }
}

}  // namespace

void PrimeColorSensors(void* hDevice)
{
    QxRef<IQxKestrinDevice> head;
    if (!ConvertDetectDevice<IQxKestrinDevice>(hDevice, head.Out())) {
        return;
    }
    int32_t nSensorType = 0;
    int32_t nChannel = 0;
    // Only an unread or different sensor type ends the call; an unread channel just leaves the
    // channel as it is.
    const bool bTypeKnown = head->GetLRSensorType(&nSensorType) == 0;
    const bool bChannelKnown = head->GetRGBOutputChannel(&nChannel) == 0;
    if (!bTypeKnown || nSensorType != kColorSensors) {
        return;
    }
    QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "colour sensor priming: one pair at the colour exposure");

    // A setting is changed only when its value could be saved: nothing is left changed.
    int nMode = 0;
    int nExpose = 0;
    const bool bExposeSaved = QxLd_GetConfigEyeExpose(hDevice, &nMode, &nExpose) == 0;
    if (bExposeSaved) {
        int32_t nColorExpose = 0;
        // When the colour exposure cannot be read, the setter is skipped and the read's code is
        // logged in its place.
        const int nResult = head->GetLRRGBExpose(&nColorExpose);
        LogStep("colour exposure", nResult == 0 ? QxLd_ConfigEyeExpose(hDevice, 0, nColorExpose) : nResult);
    }

    SQxLdROIRect sOldLeft{};
    SQxLdROIRect sOldRight{};
    const bool bWindowsSaved = head->GetConfigDetectROI(&sOldLeft, &sOldRight) == 0;
    if (bWindowsSaved) {
        SQxVideoResolution sFull{};
        GetDeviceOriResolution(hDevice, &sFull);
        // Both sides start from the whole frame: a 2048 by 1536 sensor gives {0, 2048, 0, 1536}.
        // If the format call refuses that, the old windows stay.
        SQxLdROIRect sLeft{0, sFull.nWidth, 0, sFull.nHeight};
        SQxLdROIRect sRight = sLeft;
        const int nResult = QxLd_FormatDetectROI(hDevice, &sLeft, &sRight, 0);
        LogStep("full-sensor windows", nResult == 0 ? QxLd_ConfigDetectROI(hDevice, &sLeft, &sRight) : nResult);
    }

    int nStrobeError = 0;
    // An error from the query counts as strobe off, so the undo below cannot switch on a strobe
    // whose state was unknown.
    const bool bStrobe = QxLd_IsEnableStrobe(hDevice, &nStrobeError) && nStrobeError == 0;
    if (bStrobe) {
        LogStep("strobe off", QxLd_EnableStrobe(hDevice, false));
    }
    const bool bChannelChanged = bChannelKnown && nChannel != kPrimingChannel;
    if (bChannelChanged) {
        LogStep("RGB output channel", head->SetRGBOutputChannel(kPrimingChannel));
    }

    SQxLdImageData* pLeft = nullptr;
    SQxLdImageData* pRight = nullptr;
    LogStep("image pair", QxLd_GetEyeImage(hDevice, &pLeft, &pRight, kPairTimeOutMs));
    // The pair is dropped unread, and both releases run after a failed capture too.
    QxLd_ReleaseImage(&pLeft);
    QxLd_ReleaseImage(&pRight);

    if (bChannelChanged) {
        LogStep("RGB output channel back", head->SetRGBOutputChannel(nChannel));
    }
    if (bStrobe) {
        LogStep("strobe back on", QxLd_EnableStrobe(hDevice, true));
    }
    if (bWindowsSaved) {
        LogStep("windows back", QxLd_ConfigDetectROI(hDevice, &sOldLeft, &sOldRight));
    }
    if (bExposeSaved) {
        LogStep("exposure back", QxLd_ConfigEyeExpose(hDevice, nMode, nExpose));
    }
}

}  // namespace qxexp
