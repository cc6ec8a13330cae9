// RGB calibration and synchronisation exports of Kestrin heads: the calibration storage, the
// colour camera and two settings of the head itself.
#include <climits>

#include "head/chain/kestrin_device.h"
#include "head/features/device_calib_data_opera.h"
#include "head/features/rgb_camera.h"
#include "qxld/qxld_rgb_calib.h"
#include "sdk/exports/export_frame.h"

using namespace qxexp;

namespace {

// Calls on a head handle are passed to one of three targets: the head's calibration storage, its
// colour camera or the head object itself. Each export gives its name and handle to a shared
// frame, DeviceCall or DeviceValue, which supplies a typed device pointer to a lambda; the lambda
// checks arguments and forwards the call. Storage and camera are held in references that last just
// for that call, and nothing is kept here between calls. The two head setters test the device kind
// by number, while their getters ask the frame for the Kestrin interface directly.
constexpr int kKestrin = 4;

// The head's calibration storage; -80000 for no Kestrin head or no storage. The buffer is
// checked first: nothing is sent for a null one.
template <typename Fn>
int CalibCall(const char* szExport, void* hDevice, const void* pBuffer, Fn&& fn)
{
    return DeviceCall<IQxKestrinDevice>({szExport, QXLD_E_NOT_SUPPORTED}, hDevice, [&](IQxKestrinDevice* p) -> int {
        // This runs once the device is found, so a bad handle is reported ahead of a null buffer.
        if (pBuffer == nullptr) {
            return QXLD_E_INVALID_ARG;
        }
        QxRef<IQxDeviceCalibDataOpera> calib;
        // Both the result and the reference are tested, because fn uses the pointer without a
        // check of its own.
        if (!p->GetDeviceCalibDataOpera(calib.Out()) || !calib) {
            return QXLD_E_NOT_SUPPORTED;
        }
        // The reference in calib lasts until fn returns, so fn may use the raw pointer but must
        // not keep it.
        return fn(calib.Get());
    });
}

// The Kestrin head by its kind; -80000 for another kind.
template <typename Fn>
int KestrinByKind(const char* szExport, void* hDevice, Fn&& fn)
{
    // The frame is asked for the general device interface so that a head of another kind still
    // reaches the lambda and gets QXLD_E_NOT_SUPPORTED, not the frame's QXLD_E_BAD_HANDLE.
    return DeviceCall<IQxDevice>({szExport, QXLD_E_BAD_HANDLE}, hDevice, [&](IQxDevice* p) -> int {
        auto* pKestrin = dynamic_cast<IQxKestrinDevice*>(p);
        // The kind number decides and the cast supplies the pointer; a device that has the
        // interface but reports another kind is refused too.
        if (p->GetDeviceType() != kKestrin || pKestrin == nullptr) {
            return QXLD_E_NOT_SUPPORTED;
        }
        return fn(pKestrin);
    });
}

// The Kestrin head's colour camera; -80000 for another kind or a head without one.
template <typename Fn>
int CameraCall(const char* szExport, void* hDevice, Fn&& fn)
{
    return KestrinByKind(szExport, hDevice, [&](IQxKestrinDevice* p) -> int {
        QxRef<IQxRGBCamera> camera;
        if (!p->GetRGBCamera(camera.Out()) || !camera) {
            return QXLD_E_NOT_SUPPORTED;
        }
        return fn(camera.Get());
    });
}

}  // namespace

extern "C" {

QXLD_API int QxLd_SetRGBCalibCamInfo(QxLdDeviceHandle hDevice, const void* pInfo)
{
    return CalibCall(__func__, hDevice, pInfo,
                     [&](IQxDeviceCalibDataOpera* p) { return p->SetRGBCalibCamInfo(pInfo); });
}

QXLD_API int QxLd_GetRGBCalibCamInfo(QxLdDeviceHandle hDevice, void* pInfo)
{
    return CalibCall(__func__, hDevice, pInfo,
                     [&](IQxDeviceCalibDataOpera* p) { return p->GetRGBCalibCamInfo(pInfo); });
}

QXLD_API int QxLd_SetRGBCalibRTMatrixData(QxLdDeviceHandle hDevice, const void* pData)
{
    return CalibCall(__func__, hDevice, pData,
                     [&](IQxDeviceCalibDataOpera* p) { return p->SetRGBCalibRTMatrixData(pData); });
}

QXLD_API int QxLd_GetRGBCalibRTMatrixData(QxLdDeviceHandle hDevice, void* pData)
{
    return CalibCall(__func__, hDevice, pData,
                     [&](IQxDeviceCalibDataOpera* p) { return p->GetRGBCalibRTMatrixData(pData); });
}

QXLD_API int QxLd_SetRGBASyncParamData(QxLdDeviceHandle hDevice, float fBase, const float* pMiddle,
                                       const float* pMaximum, int nDivisor)
{
    return CameraCall(__func__, hDevice, [&](IQxRGBCamera* p) -> int {
        // Null arrays are noticed after the camera lookup, so a head without a camera answers
        // QXLD_E_NOT_SUPPORTED whatever the arrays are.
        if (pMiddle == nullptr || pMaximum == nullptr) {
            return QXLD_E_INVALID_ARG;
        }
        return p->SetRGBASyncParamData(fBase, pMiddle, pMaximum, nDivisor);
    });
}

QXLD_API int QxLd_GetRGBASyncParamData(QxLdDeviceHandle hDevice, float* pBase, float* pMiddle, float* pMaximum,
                                       int* pDivisor)
{
    return CameraCall(__func__, hDevice, [&](IQxRGBCamera* p) -> int {
        // All four outputs are required; one null refuses the call before the camera can write to
        // the others.
        if (pBase == nullptr || pMiddle == nullptr || pMaximum == nullptr || pDivisor == nullptr) {
            return QXLD_E_INVALID_ARG;
        }
        return p->GetRGBASyncParamData(pBase, pMiddle, pMaximum, pDivisor);
    });
}

QXLD_API const int* QxLd_CalcRGBUV(QxLdDeviceHandle hDevice, const SQxLd3DPointF* pPoints, unsigned nCount)
{
    // Stays null when the handle, the camera lookup or the arguments fail, and null is then the
    // caller's one sign of failure, as the code from CameraCall is not returned.
    const int* pUV = nullptr;
    // The camera's own int result answers the frame; the pointer comes out beside it.
    CameraCall(__func__, hDevice, [&](IQxRGBCamera* p) -> int {
        // A null array is accepted with a count of 0. The upper bound protects the cast to int32_t
        // below: 2147483647 passes, while 2147483648 would turn negative and is refused.
        if ((pPoints == nullptr && nCount > 0) || nCount > INT_MAX) {
            return QXLD_E_INVALID_ARG;
        }
        pUV = static_cast<const int*>(p->CalcRGBUV(pPoints, static_cast<int32_t>(nCount)));
        return 0;
    });
    // The camera's own pointer is handed out without a copy.
    return pUV;
}

QXLD_API int QxLd_SetRGBDFineTune(QxLdDeviceHandle hDevice, float fValue)
{
    return KestrinByKind(__func__, hDevice, [&](IQxKestrinDevice* p) { return p->SetRGBDFineTune(fValue); });
}

QXLD_API float QxLd_GetRGBDFineTune(QxLdDeviceHandle hDevice, int* pError)
{
    return DeviceValue<IQxKestrinDevice>({__func__, QXLD_E_BAD_HANDLE, ECheckOrder::SdkFirst}, hDevice, pError, 0.0f,
                                         [&](IQxKestrinDevice* p, int& nStatus) {
                                             // Starts at the frame's default, so a read that fails
                                             // without writing still returns 0.0f and the status
                                             // tells it from a real zero.
                                             float f = 0.0f;
                                             nStatus = p->GetRGBDFineTune(&f);
                                             return f;
                                         });
}

QXLD_API int QxLd_SetRGBDPostFrameNum(QxLdDeviceHandle hDevice, int nNum)
{
    return KestrinByKind(__func__, hDevice, [&](IQxKestrinDevice* p) { return p->SetRGBDPostFrameNum(nNum); });
}

QXLD_API int QxLd_GetRGBDPostFrameNum(QxLdDeviceHandle hDevice, int* pError)
{
    return DeviceValue<IQxKestrinDevice>({__func__, QXLD_E_BAD_HANDLE, ECheckOrder::SdkFirst}, hDevice, pError, -1,
                                         [&](IQxKestrinDevice* p, int& nStatus) {
                                             // Starts at -1 like the default given to the frame,
                                             // so an unwritten count looks the same as a head that
                                             // was not found.
                                             int32_t n = -1;
                                             nStatus = p->GetRGBDPostFrameNum(&n);
                                             return static_cast<int>(n);
                                         });
}

}  // extern "C"
