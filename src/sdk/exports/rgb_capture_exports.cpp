// Colour-only capture: a plain capture whose frames reach the host's colour callback. What a
// start changed on the head (camera switch, capture mode) is kept per handle and put back by
// the stop; each handle keeps its own callback, read under the lock by the forwarder.
#include <map>
#include <mutex>

#include "head/chain/trellon_device.h"
#include "head/features/rgb_camera.h"
#include "kernel/late_release.h"
#include "qxld/qxld_capture.h"
#include "qxld/qxld_rgb_camera.h"
#include "sdk/exports/export_frame.h"

using namespace qxexp;

namespace {

struct SRGBCapture {
    QxLdRGBCaptureCallBack fnCallBack = nullptr;
    void* pUserData = nullptr;
    bool bRGBSwitchedOn = false;  // the start switched the camera on
    bool bModeChanged = false;    // the start set capture mode 1
    int nSavedMode = 0;           // the mode before that
};

class CRGBCaptures {
public:
    void Set(void* hDevice, const SRGBCapture& s)
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        m_mapCaptures[hDevice] = s;
    }
    // The handle's state, removed; false when it had none.
    bool Take(void* hDevice, SRGBCapture* pState)
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        auto it = m_mapCaptures.find(hDevice);
        if (it == m_mapCaptures.end()) {
            return false;
        }
        *pState = it->second;
        m_mapCaptures.erase(it);
        return true;
    }
    bool Callback(void* hDevice, QxLdRGBCaptureCallBack* pfn, void** ppUser)
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        auto it = m_mapCaptures.find(hDevice);
        if (it == m_mapCaptures.end() || it->second.fnCallBack == nullptr) {
            return false;
        }
        *pfn = it->second.fnCallBack;
        *ppUser = it->second.pUserData;
        return true;
    }

private:
    std::mutex m_oLock;
    std::map<void*, SRGBCapture> m_mapCaptures;
};

// Never destroyed: a capture thread still forwards frames through it at an exit without
// QxLd_Destroy.
CRGBCaptures& Captures()
{
    static CRGBCaptures* s_pCaptures = new CRGBCaptures();
    return *s_pCaptures;
}

// The capture callback of an RGB capture; its user data is the handle (never reused).
void RGBCaptureForwarder(const SQxLdImageData*, const SQxLdImageData*, const SQxLdImageData* pColor,
                         const SQxLdFrameInfo* pInfo, void* pHandle)
{
    QxLdRGBCaptureCallBack fnCallBack = nullptr;
    void* pUserData = nullptr;
    if (pColor != nullptr && Captures().Callback(pHandle, &fnCallBack, &pUserData)) {
        fnCallBack(pColor, pInfo, pUserData);
    }
}

// What the start of the handle's colour capture changed on the head, put back (a plain capture
// has nothing to put back).
void PutBack(void* hDevice, IQxRGBCamera* pICamera)
{
    SRGBCapture sState;
    if (!Captures().Take(hDevice, &sState)) {
        return;
    }
    if (sState.bModeChanged) {
        QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "QxLd_StopRGBCapture: Restore s_eCaptureMode:%d", sState.nSavedMode);
        QxLd_SetCaptureMode(hDevice, sState.nSavedMode);
    }
    if (sState.bRGBSwitchedOn) {
        QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "QxLd_StopRGBCapture: Restore s_bEnableRGB: %d", 0);
        pICamera->EnableRGB(false);
    }
}

// The first checks of both exports, then the Trellon-family device (-80000 otherwise).
int CaptureChecks(const char* szExport, void* hDevice, IQxTrellonDevice** ppIDevice)
{
    const int nCheck = CheckSdkAndHandle(Checked(szExport), hDevice);
    if (nCheck != 0) {
        return nCheck;
    }
    return ConvertDetectDevice<IQxTrellonDevice>(hDevice, ppIDevice) ? 0 : static_cast<int>(QXLD_E_NOT_SUPPORTED);
}

}  // namespace

extern "C" {

QXLD_API int QxLd_StartRGBCapture(QxLdDeviceHandle hDevice, QxLdRGBCaptureCallBack fnCallBack, void* pUserData)
{
    return Guarded(__func__, QXLD_E_FAILED, [&]() -> int {
        const int nCheck = CheckSdkAndHandle(Checked(__func__), hDevice);
        if (nCheck != 0) {
            return nCheck;
        }
        if (fnCallBack == nullptr) {
            return QXLD_E_NULL_TOOL_OR_CALLBACK;
        }
        QxRef<IQxTrellonDevice> device;
        const int nDevice = CaptureChecks(__func__, hDevice, device.Out());
        if (nDevice != 0) {
            return nDevice;
        }
        if (device->IsCapturing()) {
            return QXLD_E_BUSY;
        }
        QxRef<IQxRGBCamera> camera;
        if (!device->GetRGBCamera(camera.Out()) || !camera) {
            return QXLD_E_NO_RGB_CAMERA;
        }
        SRGBCapture sState;
        sState.fnCallBack = fnCallBack;
        sState.pUserData = pUserData;
        int nWork = 0;
        if (!camera->IsEnableRGB()) {
            nWork = camera->EnableRGB(true);
            sState.bRGBSwitchedOn = nWork == 0;
        }
        if (nWork == 0) {
            sState.nSavedMode = QxLd_GetCaptureMode(hDevice, &nWork);
            if (nWork == 0 && sState.nSavedMode != 1) {
                nWork = QxLd_SetCaptureMode(hDevice, 1);
                sState.bModeChanged = nWork == 0;
            }
        }
        if (nWork != 0) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError,
                                 "QxLd_StartRGBCapture: preparing the head failed (%d); its colour switch and capture "
                                 "mode stay as they are now",
                                 nWork);
            return QXLD_E_RGB_NOT_READY;
        }
        Captures().Set(hDevice, sState);
        const int nResult = QxLd_StartCapture(hDevice, &RGBCaptureForwarder, hDevice);
        if (nResult != 0) {
            SRGBCapture sDropped;
            Captures().Take(hDevice, &sDropped);
            QxLogUtils::PrintLog(QxLogUtils::keLogError,
                                 "QxLd_StartRGBCapture: capture start failed (%d); colour switch and capture mode "
                                 "stay as they are now",
                                 nResult);
        }
        return nResult;
    });
}

QXLD_API int QxLd_StopRGBCapture(QxLdDeviceHandle hDevice)
{
    return Guarded(__func__, QXLD_E_FAILED, [&]() -> int {
        QxRef<IQxTrellonDevice> device;
        const int nDevice = CaptureChecks(__func__, hDevice, device.Out());
        if (nDevice != 0) {
            return nDevice;
        }
        if (!device->IsCapturing()) {
            return 0;
        }
        QxRef<IQxRGBCamera> camera;
        if (!device->GetRGBCamera(camera.Out()) || !camera) {
            return QXLD_E_NO_RGB_CAMERA;
        }
        const int nResult = QxLd_StopCapture(hDevice);
        if (nResult == QXLD_E_BUSY) {
            // The stop of the head was left to the finisher: what the start changed goes back after it.
            // The camera reaches back into its head: the head is held with it until then.
            IQxRGBCamera* pICamera = camera.Detach();
            IQxTrellonDevice* pIHead = device.Detach();
            QxKernel::RunLate([hDevice, pICamera, pIHead]() mutable {
                PutBack(hDevice, pICamera);
                SafeRelease(&pICamera);
                SafeRelease(&pIHead);
            });
            return nResult;
        }
        PutBack(hDevice, camera.Get());
        return nResult;
    });
}

}  // extern "C"
