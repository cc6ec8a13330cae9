// Detection ROI exports: read, write and format the rectangle pair of a head.
#include <cstring>

#include "head/chain/dalbox_device.h"
#include "head/chain/device_calib_interface.h"
#include "head/chain/kestrin_device.h"
#include "kernel/detect_utils.h"
#include "qxld/qxld_device.h"
#include "qxld/qxld_roi.h"
#include "sdk/exports/export_frame.h"

using namespace qxexp;

namespace {

constexpr int kDalbox = 1;
constexpr int kFirstEyeKind = 2;
constexpr int kLastEyeKind = 5;

// SDK, handle, both rectangles, then the handle as IQxDevice; fn(IQxDevice*) -> int.
template <typename Fn>
int PairCall(const char* szExport, void* hDevice, const void* pLeft, const void* pRight, Fn&& fn)
{
    // The checks run in a fixed order, so with several bad arguments the SDK or handle code comes
    // before the one for a null rectangle. The device reference lives until fn returns, which
    // keeps the raw pointer given to fn valid.
    return Guarded(szExport, QXLD_E_FAILED, [&]() -> int {
        const int nCheck = CheckSdkAndHandle(SFrame{szExport}, hDevice);
        if (nCheck != 0) {
            return nCheck;
        }
        if (pLeft == nullptr || pRight == nullptr) {
            return QXLD_E_INVALID_ARG;
        }
        QxRef<IQxDevice> device;
        if (!ConvertDetectDevice<IQxDevice>(hDevice, device.Out())) {
            return QXLD_E_BAD_HANDLE;
        }
        return fn(device.Get());
    });
}

// The interface the pair operations of a kind live on: the Dalbox device for kind 1, the eye
// device for kinds 2 to 5; null for every other kind.
IQxEyeDevice* PairDevice(IQxDevice* pIDevice)
{
    // The kind is tested before the cast, and a failed cast also gives null, so callers need one
    // null check for both cases. The result is borrowed from pIDevice without a new reference and
    // must not outlive it.
    const int nKind = pIDevice->GetDeviceType();
    if (nKind == kDalbox) {
        return dynamic_cast<IQxDalboxDevice*>(pIDevice);
    }
    if (nKind >= kFirstEyeKind && nKind <= kLastEyeKind) {
        return dynamic_cast<IQxEyeDevice*>(pIDevice);
    }
    return nullptr;
}

bool SamePair(const SQxLdROIRect& sLeft, const SQxLdROIRect& sRight, const SQxLdROIRect& sBackLeft,
              const SQxLdROIRect& sBackRight)
{
    // Compares bytes, so a difference of one in a single edge of either rectangle makes the pairs
    // differ.
    return std::memcmp(&sLeft, &sBackLeft, sizeof(sLeft)) == 0 && std::memcmp(&sRight, &sBackRight, sizeof(sRight)) == 0;
}

// Collects what the formatter needs from whichever interfaces the device has, then adjusts both
// rectangles in place. Nothing is sent to the head.
void FormatPair(IQxDevice* pIDevice, SQxLdROIRect* pLeft, SQxLdROIRect* pRight, unsigned char byMode)
{
    SQxVideoResolution sVideoRes{};
    pIDevice->GetResolution(&sVideoRes);
    // The model code is passed only for heads with the Trellon interface and a description; others
    // pass 0.
    uint32_t nFlagWord = 0;
    const SQxLdEyeDeviceInfoEx* pInfo = pIDevice->GetDeviceInfo();
    if (dynamic_cast<IQxTrellonDevice*>(pIDevice) != nullptr && pInfo != nullptr) {
        nFlagWord = pInfo->nModelCode;
    }
    // A head without the calibration interface counts as raw.
    bool bRaw = true;
    if (auto* pICalib = dynamic_cast<IQxDeviceCalibInterface*>(pIDevice)) {
        bRaw = pICalib->IsRawDetectROI();
    }
    uint32_t nMinROIWidth = 0;
    // Stays null unless the head has the Kestrin interface, so a missing minimum width differs
    // from a minimum of 0.
    uint32_t* pnMinWidth = nullptr;
    if (auto* pIKestrin = dynamic_cast<IQxKestrinDevice*>(pIDevice)) {
        nMinROIWidth = static_cast<uint32_t>(pIKestrin->GetROIMinWidth());
        pnMinWidth = &nMinROIWidth;
    }
    QxDetectUtils::FormatDetectROI(&sVideoRes, pLeft, pRight, byMode, nFlagWord, bRaw, pnMinWidth);
}

}  // namespace

extern "C" {

// Returns the head's own code. Kinds outside 1 to 5 get QXLD_E_NOT_SUPPORTED with both rectangles
// untouched.
QXLD_API int QxLd_GetConfigDetectROI(QxLdDeviceHandle hDevice, SQxLdROIRect* pLeft, SQxLdROIRect* pRight)
{
    return PairCall(__func__, hDevice, pLeft, pRight, [&](IQxDevice* p) -> int {
        IQxEyeDevice* pIPair = PairDevice(p);
        return pIPair == nullptr ? QXLD_E_NOT_SUPPORTED : pIPair->GetConfigDetectROI(pLeft, pRight);
    });
}

// Writes the pair, reads it back and writes it a second time if the head holds something else.
// Kind 1 skips the read-back. The rectangles are sent as given, so a caller who needs them
// adjusted must format them first.
QXLD_API int QxLd_ConfigDetectROI(QxLdDeviceHandle hDevice, SQxLdROIRect* pLeft, SQxLdROIRect* pRight)
{
    return PairCall(__func__, hDevice, pLeft, pRight, [&](IQxDevice* p) -> int {
        IQxEyeDevice* pIPair = PairDevice(p);
        if (pIPair == nullptr) {
            return QXLD_E_NOT_SUPPORTED;
        }
        int nResult = pIPair->ConfigDetectROI(pLeft, pRight);
        if (nResult != 0 || p->GetDeviceType() == kDalbox) {
            return nResult;
        }
        // A head may align the pair it takes; the same pair goes once more so that it settles.
        SQxLdROIRect sBackLeft{};
        SQxLdROIRect sBackRight{};
        nResult = pIPair->GetConfigDetectROI(&sBackLeft, &sBackRight);
        if (nResult != 0) {
            return nResult;
        }
        // If left column 10 was sent and 8 comes back, the pair with 10 is sent again. The code of
        // that second write is the result, with no further comparison.
        if (SamePair(*pLeft, *pRight, sBackLeft, sBackRight)) {
            return 0;
        }
        return pIPair->ConfigDetectROI(pLeft, pRight);
    });
}

// Changes only the caller's rectangles. PairDevice is not consulted, so kinds without pair
// operations are formatted too.
QXLD_API int QxLd_FormatDetectROI(QxLdDeviceHandle hDevice, SQxLdROIRect* pLeft, SQxLdROIRect* pRight,
                                  unsigned char byMode)
{
    return PairCall(__func__, hDevice, pLeft, pRight, [&](IQxDevice* p) -> int {
        FormatPair(p, pLeft, pRight, byMode);
        return 0;
    });
}

QXLD_API int QxLd_ConfigDetectROIWithFormat(QxLdDeviceHandle hDevice, SQxLdROIRect* pLeft, SQxLdROIRect* pRight)
{
    return PairCall(__func__, hDevice, pLeft, pRight, [&](IQxDevice* p) -> int {
        // Formatting comes before the kind check, so the caller's rectangles may have changed even
        // when the answer is QXLD_E_NOT_SUPPORTED. On success they hold the pair that was sent.
        FormatPair(p, pLeft, pRight, 0);
        IQxEyeDevice* pIPair = PairDevice(p);
        // Sends the pair once, without the read-back and second write of QxLd_ConfigDetectROI.
        return pIPair == nullptr ? QXLD_E_NOT_SUPPORTED : pIPair->ConfigDetectROI(pLeft, pRight);
    });
}

}  // extern "C"
