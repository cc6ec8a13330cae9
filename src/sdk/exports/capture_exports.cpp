// Capture and image exports: continuous delivery through the capture engine and the capture
// adapter, one image pair on demand, freeing the images handed out, and a Kestrin head's
// capture mode and time stamps.
#include <algorithm>
#include <cstdlib>

#include "capture/data_capture_engine.h"
#include "capture/device_data_capture_cb.h"
#include "head/chain/dalbox_device.h"
#include "head/chain/kestrin_device.h"
#include "head/features/rgb_camera.h"
#include "head/head_timing.h"
#include "kernel/global_setting.h"
#include "kernel/late_release.h"
#include "kernel/image_convert_utils.h"
#include "kernel/surface_pool.h"
#include "qxld/qxld_capture.h"
#include "sdk/application.h"
#include "sdk/delivery_gate.h"
#include "sdk/gated_capture_cb.h"
#include "sdk/exports/export_frame.h"

using namespace qxexp;

namespace {

// The colour camera of a Kestrin head, or null.
QxRef<IQxRGBCamera> ColorCamera(IQxKestrinDevice* pIDevice)
{
    // A failed query resets the reference, so callers test the reference alone and need no second
    // result to know whether a camera is there.
    QxRef<IQxRGBCamera> camera;
    if (!pIDevice->GetRGBCamera(camera.Out())) {
        camera.Reset();
    }
    return camera;
}

// The application's capture engine, or null when the query fails. Start and stop both turn a null
// engine into QXLD_E_FAILED.
QxRef<IQxDataCaptureEngine> Engine()
{
    QxRef<IQxDataCaptureEngine> engine;
    if (!GetApplication()->QueryDataCaptureEngine(engine.Out())) {
        engine.Reset();
    }
    return engine;
}

// The surface in the output format at the device's size (its own with the ROI-picture
// output on), copied into a new record for the host.
SQxLdImageData* ImageForHost(IQxSurface* pISurface, IQxSurfacePool* pIPool, const SQxVideoResolution& sRes)
{
    const SQxGlobalSetting* pSetting = QxGlobalSetting::GetSetting();
    SQxVideoResolution sTarget = sRes;
    // With the ROI-picture output on, the surface's own frame size replaces the device's: a 640 by
    // 480 picture from a 1920 by 1080 device is asked for at 640 by 480 and not stretched. If the
    // description can't be read, the device's size stays.
    if (pSetting->bOutputROIPic != 0) {
        SQxSurfaceDesc sDesc{};
        if (pISurface->GetDesc(&sDesc)) {
            sTarget = {static_cast<int32_t>(sDesc.nFrameWidth), static_cast<int32_t>(sDesc.nFrameHeight)};
        }
    }
    QxRef<IQxSurface> converted;
    // A failed conversion is no error here. The empty reference makes the copy below take the
    // source surface as it is, so the host may get an image in another format or size than the
    // settings ask for.
    if (!QxImageConvertUtils::ConvertImage(pSetting->eOutputImageType, pIPool, pISurface, &sTarget, converted.Out())) {
        converted.Reset();
    }
    // Starts null because the copy's own result is not looked at; a copy that sets nothing gives
    // the caller null.
    SQxLdImageData* pImage = nullptr;
    CreateLdImageFromSurface(converted ? converted.Get() : pISurface, &pImage);
    return pImage;
}

}  // namespace

extern "C" {

// Checks the arguments, readies a Kestrin head's colour camera and cover, then hands the engine an
// adapter that carries the callback, the user data and both resolutions. Once every check has
// passed, the code returned is the engine's own.
QXLD_API int QxLd_StartCapture(QxLdDeviceHandle hDevice, QxLdCaptureCallBack fnCallBack, void* pUserData)
{
    return Guarded("QxLd_StartCapture", QXLD_E_FAILED, [&]() -> int {
        const int nCheck = CheckSdkAndHandle({"QxLd_StartCapture"}, hDevice);
        if (nCheck != 0) {
            return nCheck;
        }
        if (fnCallBack == nullptr) {
            return QXLD_E_NULL_INPUT;
        }
        // A stop made inside a callback is left to RunLate by QxLd_StopCapture. Waiting here keeps
        // such a stop from running after this start and ending the new capture.
        QxKernel::AwaitLate();
        // A handle that names no device stops here, before its resolutions are asked for.
        QxRef<IQxDevice> device;
        if (!ConvertDetectDevice<IQxDevice>(hDevice, device.Out())) {
            return QXLD_E_BAD_HANDLE;
        }
        QxRef<IQxDataCaptureEngine> engine = Engine();
        if (!engine) {
            return QXLD_E_FAILED;
        }
        SQxVideoResolution sResolution{};
        SQxVideoResolution sOriVideoRes{};
        GetDeviceResolution(hDevice, &sResolution);
        GetDeviceOriResolution(hDevice, &sOriVideoRes);
        if (auto* pIKestrin = dynamic_cast<IQxKestrinDevice*>(device.Get())) {
            int32_t nMode = 0;
            // A mode that can't be read counts as 0, which asks for no colour camera below.
            if (pIKestrin->GetCaptureMode(&nMode) != 0) {
                nMode = 0;
            }
            // Fetched in every mode, not just 1 and 2: its resolution replaces the original one
            // given to the adapter, and the exposure step uses it too.
            QxRef<IQxRGBCamera> camera = ColorCamera(pIKestrin);
            if (camera) {
                camera->GetRGBResolution(&sOriVideoRes);
            }
            // Modes 1 and 2 need a colour camera that is present and enabled, and each lack has
            // its own code. The test comes before the cover is moved, so a refused start leaves
            // the head as it was.
            if (nMode == 1 || nMode == 2) {
                if (!camera) {
                    return QXLD_E_NO_RGB_CAMERA;
                }
                if (!camera->IsEnableRGB()) {
                    return QXLD_E_RGB_NOT_READY;
                }
            }
            // The cover opens before auto exposure and white balance go on, since they can only
            // settle on a scene the sensor sees.
            if (pIKestrin->IsEnableAutoCoverControl()) {
                pIKestrin->CoverCamera(false);
                if (camera && camera->IsEnableRGB()) {
                    camera->EnableRGBAutoExpose(true);
                    camera->EnableRGBAWB(true);
                    SQxAutoCoverControlParam sParam{};
                    pIKestrin->GetAutoCoverControlParam(&sParam);
                    // The wait blocks this call and comes before the engine starts, so frames of
                    // this capture begin after the settling wait. Its limits come from the head's
                    // own cover parameters.
                    QxWaitRGBExposeSettle(camera.Get(), sParam);
                }
            }
        }
        // A missing pool does not stop the start; the adapter is then given a null pool.
        QxRef<IQxSurfacePool> pool;
        if (!GetApplication()->QuerySurfacePool(pool.Out())) {
            pool.Reset();
        }
        // Built after the Kestrin branch because that may have changed sOriVideoRes. The gated
        // kind lets CQxDeliveryGate::CloseFor cut off the host's callback at the stop. The
        // reference held here ends with this call, so later delivery relies on the engine keeping
        // its own.
        QxRef<CQxDeviceDataCaptureCB> adapter(
            new CQxGatedCaptureCB(hDevice, sResolution, sOriVideoRes, fnCallBack, pUserData, pool.Get()));
        return engine->StartCapture(device.Get(), adapter.Get());
    });
}

// Undoes the start in order: delivery gate, engine, colour camera automatics, cover. Called from
// inside a capture callback it can't finish at once, so it queues itself and reports busy.
QXLD_API int QxLd_StopCapture(QxLdDeviceHandle hDevice)
{
    return Guarded("QxLd_StopCapture", QXLD_E_FAILED, [&]() -> int {
        const int nCheck = CheckSdkAndHandle({"QxLd_StopCapture"}, hDevice);
        if (nCheck != 0) {
            return nCheck;
        }
        QxRef<IQxDataCaptureEngine> engine = Engine();
        QxRef<IQxDevice> device;
        // The result is kept and not acted on yet, so that a missing engine is reported ahead of a
        // handle that names no device.
        const bool bDevice = ConvertDetectDevice<IQxDevice>(hDevice, device.Out());
        if (!engine) {
            return QXLD_E_FAILED;
        }
        if (!bDevice) {
            return QXLD_E_NULL_INPUT;
        }
        // The frames end first, so the head's stop below never waits for a callback.
        if (!CQxDeliveryGate::CloseFor(hDevice, kQxGateCapture, "QxLd_StopCapture")) {
            // The finisher stops the head once this thread's callback has returned.
            QxKernel::RunLate([hDevice] { QxLd_StopCapture(hDevice); });
            // Busy means the stop is queued, not refused. The queued call holds only the handle,
            // copied by value, and looks up the engine and device afresh when it runs.
            return QXLD_E_BUSY;
        }
        // Kept until the end so that the head is still covered when the engine's stop reports an
        // error.
        const int nResult = engine->StopCapture(device.Get());
        auto* pIKestrin = dynamic_cast<IQxKestrinDevice*>(device.Get());
        if (pIKestrin != nullptr && pIKestrin->IsEnableAutoCoverControl()) {
            QxRef<IQxRGBCamera> camera = ColorCamera(pIKestrin);
            if (camera && camera->IsEnableRGB()) {
                // Both automatics go off before the cover closes, or they would start adapting to
                // the dark.
                camera->EnableRGBAutoExpose(false);
                camera->EnableRGBAWB(false);
            }
            camera.Reset();
            pIKestrin->CoverCamera(true);
        }
        return nResult;
    });
}

QXLD_API QxLdBool QxLd_IsCapturing(QxLdDeviceHandle hDevice, int* pError)
{
    return DeviceValue<IQxTrellonDevice, bool>(
        {"QxLd_IsCapturing", QXLD_E_BAD_OBJECT_HANDLE}, hDevice, pError, false, [](IQxTrellonDevice* p, int&) {
            // A head that is capturing in a mode other than 1 or 2 is reported as not capturing.
            const int32_t nMode = p->GetTrellonImageDataMode();
            return p->IsCapturing() && (nMode == 1 || nMode == 2);
        });
}

// Asks the head directly for one pair, without the engine or a callback. Either output may be null
// if the host wants one eye only. Outputs are written only after the head has succeeded, and each
// image is the host's to free with QxLd_ReleaseImage.
QXLD_API int QxLd_GetEyeImage(QxLdDeviceHandle hDevice, SQxLdImageData** ppLeft, SQxLdImageData** ppRight,
                              unsigned int nTimeOutMs)
{
    return Guarded("QxLd_GetEyeImage", QXLD_E_FAILED, [&]() -> int {
        const int nCheck = CheckSdkAndHandle({"QxLd_GetEyeImage"}, hDevice);
        if (nCheck != 0) {
            return nCheck;
        }
        if (ppLeft == nullptr && ppRight == nullptr) {
            return QXLD_E_INVALID_ARG;
        }
        QxRef<IQxDevice> device;
        if (!ConvertDetectDevice<IQxDevice>(hDevice, device.Out())) {
            return QXLD_E_BAD_HANDLE;
        }
        QxRef<IQxSurface> left;
        QxRef<IQxSurface> right;
        // Capped before the cast: 4294967295 becomes 2147483647, where a plain cast would give -1.
        const int32_t nTimeOut = static_cast<int32_t>(std::min<unsigned int>(nTimeOutMs, INT32_MAX));
        int nResult = QXLD_E_NOT_SUPPORTED;
        const int nKind = device->GetDeviceType();
        // The device kind chooses the interface: 1 is asked as a Dalbox head, 2 to 5 as an eye
        // device, and others keep QXLD_E_NOT_SUPPORTED. The dynamic casts give the same code when
        // a device's kind and interface disagree.
        if (nKind == 1) {
            auto* pIDalbox = dynamic_cast<IQxDalboxDevice*>(device.Get());
            nResult = pIDalbox != nullptr ? pIDalbox->GetImagePair(left.Out(), right.Out(), nTimeOut)
                                          : static_cast<int>(QXLD_E_NOT_SUPPORTED);
        } else if (nKind >= 2 && nKind <= 5) {
            auto* pIEye = dynamic_cast<IQxEyeDevice*>(device.Get());
            nResult = pIEye != nullptr ? pIEye->GetImage(left.Out(), right.Out(), nTimeOut)
                                       : static_cast<int>(QXLD_E_NOT_SUPPORTED);
        }
        if (nResult != 0) {
            return nResult;
        }
        QxRef<IQxSurfacePool> pool;
        if (!GetApplication()->QuerySurfacePool(pool.Out())) {
            pool.Reset();
        }
        SQxVideoResolution sRes{};
        GetDeviceResolution(hDevice, &sRes);
        // An eye without a surface leaves the host's pointer as it was, and the call still returns
        // 0.
        if (ppLeft != nullptr && left) {
            *ppLeft = ImageForHost(left.Get(), pool.Get(), sRes);
        }
        if (ppRight != nullptr && right) {
            *ppRight = ImageForHost(right.Get(), pool.Get(), sRes);
        }
        return 0;
    });
}

QXLD_API int QxLd_ReleaseImage(SQxLdImageData** ppImage)
{
    return SdkCall("QxLd_ReleaseImage", [&]() -> int {
        if (ppImage == nullptr) {
            return QXLD_E_FAILED;
        }
        // The pixels go first because their address is read from the record. Nulling the host's
        // pointer makes a second call with the same variable do nothing and return 0.
        if (*ppImage != nullptr) {
            delete[] (*ppImage)->pData;
            delete *ppImage;
            *ppImage = nullptr;
        }
        return 0;
    });
}

// The mode is passed on without a range check, so judging it is left to the head.
// QxLd_StartCapture reads it back, and modes 1 and 2 then need an enabled colour camera.
QXLD_API int QxLd_SetCaptureMode(QxLdDeviceHandle hDevice, int nMode)
{
    return DeviceCall<IQxKestrinDevice>({"QxLd_SetCaptureMode", QXLD_E_NO_TOOL}, hDevice,
                                        [&](IQxKestrinDevice* p) { return p->SetCaptureMode(nMode); });
}

// A returned 0 may be mode 0 or the fallback value, so a host that must tell them apart has to
// pass pError.
QXLD_API int QxLd_GetCaptureMode(QxLdDeviceHandle hDevice, int* pError)
{
    return DeviceValue<IQxKestrinDevice, int>({"QxLd_GetCaptureMode", QXLD_E_NO_TOOL}, hDevice, pError, 0,
                                              [](IQxKestrinDevice* p, int& nStatus) {
                                                  int32_t nMode = 0;
                                                  nStatus = p->GetCaptureMode(&nMode);
                                                  return static_cast<int>(nMode);
                                              });
}

// The head gives no status with this answer, so the lambda leaves its status argument unnamed and
// unset.
QXLD_API QxLdBool QxLd_IsSupportCaptureMode(QxLdDeviceHandle hDevice, int* pError)
{
    return DeviceValue<IQxKestrinDevice, bool>({"QxLd_IsSupportCaptureMode", QXLD_E_NO_TOOL}, hDevice, pError, false,
                                               [](IQxKestrinDevice* p, int&) { return p->IsSupportCaptureMode(); });
}

QXLD_API int QxLd_EnableTimeStamp(QxLdDeviceHandle hDevice, QxLdBool bEnable)
{
    return DeviceCall<IQxKestrinDevice>({"QxLd_EnableTimeStamp", QXLD_E_BAD_HANDLE}, hDevice,
                                        [&](IQxKestrinDevice* p) { return p->EnableTimeStamp(bEnable); });
}

// Asks for the handle to be checked first, as the other time stamp queries do;
// QxLd_EnableTimeStamp keeps the default order.
QXLD_API QxLdBool QxLd_IsEnableTimeStamp(QxLdDeviceHandle hDevice, int* pError)
{
    return DeviceValue<IQxKestrinDevice, bool>(
        {"QxLd_IsEnableTimeStamp", QXLD_E_BAD_HANDLE, ECheckOrder::HandleFirst}, hDevice, pError, false,
        [](IQxKestrinDevice* p, int& nStatus) {
            bool bFlag = false;
            nStatus = p->IsEnableTimeStamp(&bFlag);
            return bFlag;
        });
}

QXLD_API QxLdBool QxLd_IsSupportTimeStamp(QxLdDeviceHandle hDevice, int* pError)
{
    return DeviceValue<IQxKestrinDevice, bool>(
        {"QxLd_IsSupportTimeStamp", QXLD_E_BAD_HANDLE, ECheckOrder::HandleFirst}, hDevice, pError, false,
        [](IQxKestrinDevice* p, int& nStatus) {
            // Starts false, so a query that fails without writing the flag reads as unsupported,
            // with the reason in nStatus.
            bool bFlag = false;
            nStatus = p->IsSupportTimeStamp(&bFlag);
            return bFlag;
        });
}

QXLD_API uint64_t QxLd_GetTimeStamp(QxLdDeviceHandle hDevice, int* pError)
{
    return DeviceValue<IQxKestrinDevice, uint64_t>(
        {"QxLd_GetTimeStamp", QXLD_E_BAD_HANDLE, ECheckOrder::HandleFirst}, hDevice, pError, uint64_t{0},
        [](IQxKestrinDevice* p, int& nStatus) {
            // Starts at 0 for a read that fails before writing. The head's value is handed on as
            // it comes, with no unit conversion.
            uint64_t nValue = 0;
            nStatus = p->GetTimeStamp(&nValue);
            return nValue;
        });
}

}  // extern "C"
