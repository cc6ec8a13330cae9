/*
 * Turns the host's opaque handle into counted references on devices, tools and head features, and
 * supplies the plain checks and copy-out helpers that the export templates call. A lookup goes
 * from the application to its device center and from there to the object. Feature getters add a
 * cast to the head's interface and a getter on that head, then keep head and feature together in
 * one holder. Nothing is cached here between calls, so each lookup asks the application again.
 */
#include "sdk/exports/export_frame.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "head/chain/dalbox_device.h"
#include "head/chain/device_debug_interface.h"
#include "head/chain/kestrin_device.h"
#include "head/features/hardware_laser_algo.h"
#include "head/features/rgb_camera.h"
#include "head/features/swing_motor_device.h"
#include "qxld/qxld_device.h"
#include "sdk/application.h"
#include "sdk/device_center.h"

namespace qxexp {

bool ConvertDevice(void* hDevice, IQxDevice** ppIDevice)
{
    CQxApplication* pApp = GetApplication();
    QxRef<CQxSDKDeviceCenter> center;
    // Short-circuit order matters: the application is dereferenced only after its null test, and
    // the center is requested only once the output pointer is known to be usable.
    if (pApp == nullptr || ppIDevice == nullptr || !pApp->QueryDeviceCenter(center.Out())) {
        return false;
    }
    // The center answers into a local, so the caller's pointer stays untouched on every failure
    // path, even when the center reports 0 but gives no device.
    IQxDevice* pIDevice = nullptr;
    if (center->GetDevice(hDevice, &pIDevice) != 0 || pIDevice == nullptr) {
        return false;
    }
    *ppIDevice = pIDevice;
    return true;
}

bool QueryDetectTool(void* hDevice, int eDetectType, IQxDetect** ppIDetect)
{
    CQxApplication* pApp = GetApplication();
    QxRef<CQxSDKDeviceCenter> center;
    // The kind is range-checked before the center is involved, so an invalid kind never reaches
    // GetDetect.
    if (pApp == nullptr || ppIDetect == nullptr || !IsValidDetectType(eDetectType) ||
        !pApp->QueryDeviceCenter(center.Out())) {
        return false;
    }
    IQxDetect* pIDetect = nullptr;
    if (center->GetDetect(hDevice, eDetectType, &pIDetect) != 0 || pIDetect == nullptr) {
        return false;
    }
    *ppIDetect = pIDetect;
    return true;
}

namespace {

// The checks and lookup the feature helpers share: the head as H, and fn(head, out) hands out
// the feature; both go into the holder, so a call on the feature holds its head too.
template <typename H, typename T, typename Fn>
bool FeatureOfHead(void* hDevice, FeatureRef<T>* pOut, Fn&& fn)
{
    if (pOut == nullptr) {
        return false;
    }
    // Emptied before the lookup, so a reused holder cannot keep an earlier head's feature when a
    // later step fails.
    pOut->Reset();
    QxRef<IQxDevice> device;
    if (!ConvertDetectDevice<IQxDevice>(hDevice, device.Out())) {
        return false;
    }
    // The cast pointer carries no reference of its own; the local device holder keeps the head
    // alive while fn runs.
    auto* pHead = dynamic_cast<H*>(device.Get());
    QxRef<T> feature;
    if (pHead == nullptr || !fn(pHead, feature.Out())) {
        return false;
    }
    // Adopt also fails when the getter answered true but handed out no feature.
    return pOut->Adopt(std::move(device), std::move(feature));
}

template <typename T, typename Fn>
int FeatureFromHandle(void* hDevice, FeatureRef<T>* pOut, Fn&& fn)
{
    // These two early answers leave the holder as it was, because the reset happens only in
    // FeatureOfHead. The returned code tells whether the holder was filled.
    if (GetApplication() == nullptr) {
        return QXLD_E_NOT_INIT;
    }
    if (hDevice == nullptr) {
        return QXLD_E_BAD_HANDLE;
    }
    // The bool folds every miss into one code, so an unknown handle answers the same as a head
    // without the feature.
    return FeatureOfHead<IQxTrellonDevice>(hDevice, pOut, std::forward<Fn>(fn)) ? 0 : QXLD_E_NOT_SUPPORTED;
}

// The resolution rules of both size helpers; bOriginal picks the Kestrin sensor size.
void ResolutionByKind(void* hDevice, SQxVideoResolution* pResolution, bool bOriginal)
{
    QxRef<IQxDevice> device;
    if (pResolution == nullptr || !ConvertDetectDevice<IQxDevice>(hDevice, device.Out())) {
        return;
    }
    // Branch order matters: kinds 4 and 5 also lie in the 2 to 5 range, so the original-size test
    // must come first. Kind 4 with bOriginal reads GetOriResolution, without it GetResolution;
    // kind 3 reads GetResolution either way.
    const int nKind = device->GetDeviceType();
    if (nKind == QXLD_DEVICE_DALBOX) {
        if (auto* pIDalbox = dynamic_cast<IQxDalboxDevice*>(device.Get())) {
            pIDalbox->GetResolution(pResolution);
        }
    } else if (bOriginal && (nKind == 4 || nKind == 5)) {
        if (auto* pIKestrin = dynamic_cast<IQxKestrinDevice*>(device.Get())) {
            pIKestrin->GetOriResolution(pResolution);
        }
    } else if (nKind >= 2 && nKind <= 5) {
        if (auto* pIEye = dynamic_cast<IQxEyeDevice*>(device.Get())) {
            pIEye->GetResolution(pResolution);
        }
    } else {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "device resolution asked of a device of kind %d", nKind);
    }
}

}  // namespace

int GetSwingMotorFromHandle(void* hDevice, FeatureRef<IQxSwingMotorDevice>* pSwingMotor)
{
    return FeatureFromHandle(hDevice, pSwingMotor,
                             [](IQxTrellonDevice* p, IQxSwingMotorDevice** pp) { return p->GetSwingMotorDevice(pp); });
}

int GetHardwareLaserAlgoFromHandle(void* hDevice, FeatureRef<IQxHardwareLaserAlgo>* pLaserAlgo)
{
    return FeatureFromHandle(hDevice, pLaserAlgo,
                             [](IQxTrellonDevice* p, IQxHardwareLaserAlgo** pp) { return p->GetHardwareLaserAlgo(pp); });
}

int GetRGBCameraFromHandle(void* hDevice, FeatureRef<IQxRGBCamera>* pRGBCamera)
{
    return FeatureFromHandle(hDevice, pRGBCamera,
                             [](IQxTrellonDevice* p, IQxRGBCamera** pp) { return p->GetRGBCamera(pp); });
}

int IsSupportHighFrequenceFallingEdgeFromHandle(void* hDevice, bool* pbSupport)
{
    // Tested on its own because the conversion below also fails without the SDK and would then
    // answer the bad-handle code.
    if (GetApplication() == nullptr) {
        return QXLD_E_NOT_INIT;
    }
    QxRef<IQxKestrinDevice> kestrin;
    if (hDevice == nullptr || !ConvertDetectDevice<IQxKestrinDevice>(hDevice, kestrin.Out())) {
        return QXLD_E_BAD_HANDLE;
    }
    const bool bSupport = kestrin->IsSupportHighFrequenceFallingEdge();
    if (pbSupport != nullptr) {
        *pbSupport = bSupport;
    }
    return 0;
}

// With only a bool to answer, a missing SDK, a null handle and a head without the interface look
// alike to the caller.
bool QueryDeviceDebugInterface(void* hDevice, FeatureRef<IQxDeviceDebugInterface>* pDebug)
{
    return FeatureOfHead<IQxKestrinDevice>(hDevice, pDebug, [](IQxKestrinDevice* p, IQxDeviceDebugInterface** pp) {
        return p->GetDeviceDebugInterface(pp);
    });
}

void GetDeviceResolution(void* hDevice, SQxVideoResolution* pResolution)
{
    ResolutionByKind(hDevice, pResolution, false);
}

int GetDeviceOriResolution(void* hDevice, SQxVideoResolution* pResolution)
{
    // The 0 says nothing about success; a caller can notice a miss only by presetting the output.
    ResolutionByKind(hDevice, pResolution, true);
    return 0;
}

int CheckSdkAndHandle(const SFrame& frame, void* hDevice)
{
    // NoSdk counts as a passed SDK test and then takes the else branch, leaving only the handle
    // test. With both missing, HandleFirst answers nNullHandleCode and SdkFirst answers
    // nNoSdkCode.
    const bool bSdk = frame.eOrder == ECheckOrder::NoSdk || GetApplication() != nullptr;
    const bool bHandle = hDevice != nullptr;
    if (frame.eOrder == ECheckOrder::HandleFirst) {
        if (!bHandle) {
            return frame.nNullHandleCode;
        }
        if (!bSdk) {
            return frame.nNoSdkCode;
        }
    } else {
        if (!bSdk) {
            return frame.nNoSdkCode;
        }
        if (!bHandle) {
            return frame.nNullHandleCode;
        }
    }
    return 0;
}

int CopyArrayOut(const void* pRecords, int nCount, size_t nRecordSize, void* pDestination, int* pCapacity)
{
    if (pCapacity == nullptr) {
        return -1;
    }
    const int nAvailable = nCount > 0 ? nCount : 0;
    // With 10 records and a capacity of 4, 4 are copied and 10 is written back, so the host can
    // see that more exist. A negative capacity makes n negative, and the n > 0 test keeps it from
    // becoming a huge size_t.
    const int n = std::min(nAvailable, *pCapacity);
    // A null destination skips only the copy; the count still goes out, so the call can serve as a
    // size query.
    if (n > 0 && pRecords != nullptr && pDestination != nullptr) {
        std::memcpy(pDestination, pRecords, static_cast<size_t>(n) * nRecordSize);
    }
    *pCapacity = nAvailable;
    return 0;
}

void SafeStrcpy(char* szDestination, unsigned nCapacity, const char* szSource)
{
    if (szDestination == nullptr || nCapacity == 0 || szSource == nullptr) {
        return;
    }
    // One byte is kept for the terminator: capacity 4 and "abcdef" give "abc". The zero-capacity
    // test above keeps nCapacity - 1 from wrapping around.
    const size_t n = std::min<size_t>(std::strlen(szSource), nCapacity - 1);
    std::memcpy(szDestination, szSource, n);
    szDestination[n] = '\0';
}

void SafeSprintf(char* szBuffer, unsigned nCapacity, const char* szFormat, ...)
{
    if (szBuffer == nullptr || nCapacity == 0 || szFormat == nullptr) {
        return;
    }
    va_list args;
    va_start(args, szFormat);
    // Output is cut to the capacity and terminated; the returned length is dropped, so callers are
    // not told of a truncation.
    std::vsnprintf(szBuffer, nCapacity, szFormat, args);
    va_end(args);
}

}  // namespace qxexp
