// Colour-camera exports of Kestrin heads: one camera operation per row behind the camera
// lookup, the colour-image settings the head device keeps, the colour image itself, and the
// asynchronous RGB-D parameters calibrated from one laser profile.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "detect/detect_laser.h"
#include "detect/detect_laser_result.h"
#include "head/chain/kestrin_device.h"
#include "head/features/rgb_camera.h"
#include "head/device_app_data_store.h"
#include "kernel/detect_utils.h"
#include "kernel/global_setting.h"
#include "qxld/qxld_camera.h"
#include "qxld/qxld_device.h"
#include "qxld/qxld_rgb_camera.h"
#include "sdk/exports/rgb_export_helpers.h"
#include "sdk/exports/export_rows.h"

using namespace qxexp;
using namespace qxexp::rows;

namespace {

// Flat calls on a head handle become calls on its colour camera or on the head device. The camera
// rows go through CameraCall, CameraRecordCall or CameraValue, which look the camera up, hold it
// for one call and pass on the lookup's code when there is none; macros generate the simple rows,
// and the longer exports are written out. QxLd_AutoCalcRGBAsyncParam and QxLd_GetRGBAsyncRect work
// as a pair through state on the head: the first stores two profile points and gives the camera
// its offsets, the second reads both back to place two rectangles. Without stored points the
// second returns the plain colour ROI twice.
constexpr int kKestrin = QXLD_DEVICE_KESTRIN;
// The writer and the reader both use an array of two SQxLd3DPointF with the lowest x first. A
// change of key, order or point type has to be made on both sides, or the stored points are missed
// or misread.
constexpr uint32_t kKeyAsyncPoints = 10;  // data-store key of the two asynchronous reference points

// The camera frame: the lookup's code, else fn(camera) -> int.
template <typename Fn>
int CameraCall(const char* szExport, void* hDevice, Fn&& fn)
{
    return Guarded(szExport, QXLD_E_FAILED, [&]() -> int {
        // Declared inside the guarded lambda, so the camera is let go before the export returns;
        // fn must not keep the pointer.
        FeatureRef<IQxRGBCamera> camera;
        const int nLookup = GetRGBCameraFromHandle(hDevice, &camera);
        if (nLookup != 0) {
            return nLookup;
        }
        return fn(camera.Get());
    });
}

// As CameraCall for rows with a record: null answers -59998 after the lookup.
template <typename Fn>
int CameraRecordCall(const char* szExport, void* hDevice, const void* pRecord, Fn&& fn)
{
    // The record is tested inside the camera frame, so a failed lookup wins over a null record and
    // both faults together give the lookup's code.
    return CameraCall(szExport, hDevice, [&](IQxRGBCamera* p) -> int {
        return pRecord == nullptr ? static_cast<int>(QXLD_E_INVALID_ARG) : fn(p);
    });
}

// How a value row fills the status on success.
enum class EStatus {
    Handed,  // the camera's own code
    // An error reported by the camera is dropped here, but a failed lookup still reaches the
    // caller, because CameraValue returns before the operation runs.
    Zero,    // 0 whatever the camera said
};

// The camera value frame: a failed lookup gives vDefault and its code as the status; else
// fn(camera, int& status) -> V.
template <typename V, typename Fn>
V CameraValue(const char* szExport, void* hDevice, int* pStatus, V vDefault, Fn&& fn)
{
    // Kept outside the lambda because the lookup and fn both write it and it is copied to the
    // caller after the guarded part has ended.
    int nStatus = 0;
    const V value = GuardedValue(szExport, vDefault, nStatus, [&]() -> V {
        FeatureRef<IQxRGBCamera> camera;
        // The lookup code doubles as the status, so fn starts with a status of 0 and needs to
        // change it just for an error of its own.
        nStatus = GetRGBCameraFromHandle(hDevice, &camera);
        if (nStatus != 0) {
            return vDefault;
        }
        return fn(camera.Get(), nStatus);
    });
    // One write at the end covers success and failed lookup alike; a null pointer means the caller
    // does not want the status.
    if (pStatus != nullptr) {
        *pStatus = nStatus;
    }
    return value;
}

// A value operation of the camera with its error pointer.
template <typename V, typename R>
V CameraOp(IQxRGBCamera* p, int& nStatus, EStatus eStatus, R (IQxRGBCamera::*op)(int32_t*))
{
    // The camera writes its error into this local, so it gets a valid pointer even when the caller
    // passed no status pointer.
    int32_t nError = 0;
    // The operation's own return type R may differ from the exported type V, so the value is
    // converted here.
    const V value = static_cast<V>((p->*op)(&nError));
    nStatus = eStatus == EStatus::Handed ? static_cast<int>(nError) : 0;
    return value;
}

// A flag the camera writes through a pointer; the status is 0.
bool CameraFlag(IQxRGBCamera* p, int& nStatus, int (IQxRGBCamera::*op)(bool*))
{
    // Starts false because the operation's result is not looked at: a camera that writes nothing
    // reads as a flag that is off.
    bool bFlag = false;
    (p->*op)(&bFlag);
    nStatus = 0;
    return bFlag;
}

// The handle's Kestrin head when the device is of kind 4 (with a reference), else empty.
QxRef<IQxKestrinDevice> KestrinOfKind(void* hDevice)
{
    QxRef<IQxDevice> device;
    QxRef<IQxKestrinDevice> kestrin;
    // The order matters: the kind may be read once the first conversion has filled the reference.
    // The second conversion then takes a separate reference of the Kestrin type, which is the one
    // that outlives this function.
    if (ConvertDetectDevice<IQxDevice>(hDevice, device.Out()) && device->GetDeviceType() == kKestrin) {
        ConvertDetectDevice<IQxKestrinDevice>(hDevice, kestrin.Out());
    }
    // Empty stands for a failed conversion as well as for another kind. Callers have to test it
    // before use, and those that must tell a null handle apart run KindChecks first.
    return kestrin;
}

// The SDK, handle and pointer checks of the kind-4 rows: -60000, -79995.
int KindChecks(void* hDevice, bool bPointersOk)
{
    // Comes first, so a call before initialisation answers QXLD_E_NOT_INIT even when the handle or
    // a pointer is null as well.
    if (GetApplication() == nullptr) {
        return QXLD_E_NOT_INIT;
    }
    // A null pointer shares the code of a null handle here, unlike the record rows, where a null
    // record has its own QXLD_E_INVALID_ARG.
    if (hDevice == nullptr || !bPointersOk) {
        return QXLD_E_BAD_HANDLE;
    }
    return 0;
}

// UpdateCalibROI when the camera now runs colour and depth in step, on a kind-4 head.
void UpdateCalibROIWhenSynced(void* hDevice, IQxRGBCamera* pICamera)
{
    // The camera is asked for its present state, so the order of the two switches does not matter:
    // with sync reported on and colour off nothing happens, and once both report on the
    // calibration ROI is updated. Switching either one off ends here.
    if (!pICamera->IsEnableRGB() || !pICamera->IsEnableSyncRGBD()) {
        return;
    }
    if (QxRef<IQxKestrinDevice> kestrin = KestrinOfKind(hDevice)) {
        kestrin->UpdateCalibROI();
    }
}

}  // namespace

// ---- camera rows -------------------------------------------------------------------------

// int NAME(handle, TYPE v): the camera's OP(v).
#define QXLD_CAMERA_SET(NAME, TYPE, OP)                                                                  \
    QXLD_API int NAME(QxLdDeviceHandle hDevice, TYPE v)                                                  \
    {                                                                                                    \
        return CameraCall(#NAME, hDevice, [&](IQxRGBCamera* p) { return p->OP(v); });                    \
    }
// int NAME(handle, TYPE* record): -59998 for a null record, else the camera's OP(record).
#define QXLD_CAMERA_RECORD(NAME, TYPE, OP)                                                               \
    QXLD_API int NAME(QxLdDeviceHandle hDevice, TYPE* pRecord)                                           \
    {                                                                                                    \
        return CameraRecordCall(#NAME, hDevice, pRecord, [&](IQxRGBCamera* p) { return p->OP(pRecord); }); \
    }
// TYPE NAME(handle, int* status): DEFAULT without camera, else the camera's OP with STATUS.
#define QXLD_CAMERA_VALUE(NAME, TYPE, DEFAULT, STATUS, OP)                                               \
    QXLD_API TYPE NAME(QxLdDeviceHandle hDevice, int* pStatus)                                           \
    {                                                                                                    \
        return CameraValue<TYPE>(#NAME, hDevice, pStatus, TYPE(DEFAULT), [](IQxRGBCamera* p, int& n) {   \
            return CameraOp<TYPE>(p, n, EStatus::STATUS, &IQxRGBCamera::OP);                             \
        });                                                                                              \
    }
// QxLdBool NAME(handle, int* status): false without camera, else the flag OP writes, status 0.
#define QXLD_CAMERA_FLAG(NAME, OP)                                                                       \
    QXLD_API QxLdBool NAME(QxLdDeviceHandle hDevice, int* pStatus)                                       \
    {                                                                                                    \
        return CameraValue<bool>(#NAME, hDevice, pStatus, false, [](IQxRGBCamera* p, int& n) {           \
            return CameraFlag(p, n, &IQxRGBCamera::OP);                                                  \
        });                                                                                              \
    }

extern "C" {

// clang-format off
QXLD_CAMERA_VALUE(QxLd_IsEnableRGB, bool, false, Zero, IsEnableRGB)
QXLD_CAMERA_RECORD(QxLd_SetRGBROI, const SQxLdROIRect, SetRGBROI)
QXLD_CAMERA_RECORD(QxLd_GetRGBROI, SQxLdROIRect, GetRGBROI)
QXLD_CAMERA_SET(QxLd_EnableRGBAWB, QxLdBool, EnableRGBAWB)
QXLD_CAMERA_VALUE(QxLd_IsEnableRGBAWB, bool, false, Handed, IsEnableRGBAWB)
QXLD_CAMERA_SET(QxLd_SetRGBRValue, float, SetRGBRValue)
QXLD_CAMERA_SET(QxLd_SetRGBGValue, float, SetRGBGValue)
QXLD_CAMERA_SET(QxLd_SetRGBBValue, float, SetRGBBValue)
QXLD_CAMERA_VALUE(QxLd_GetRGBRValue, float, 0.0f, Handed, GetRGBRValue)
QXLD_CAMERA_VALUE(QxLd_GetRGBGValue, float, 0.0f, Handed, GetRGBGValue)
QXLD_CAMERA_VALUE(QxLd_GetRGBBValue, float, 0.0f, Handed, GetRGBBValue)
QXLD_CAMERA_SET(QxLd_SetRGBFrameRate, int, SetRGBFrameRate)
QXLD_CAMERA_VALUE(QxLd_GetRGBFrameRate, int, 0, Handed, GetRGBFrameRate)
QXLD_CAMERA_SET(QxLd_SetRGBExpose, int, SetRGBExpose)
QXLD_CAMERA_VALUE(QxLd_GetRGBExpose, int, 0, Handed, GetRGBExpose)
QXLD_CAMERA_SET(QxLd_SetRGBGain, int, SetRGBGain)
QXLD_CAMERA_VALUE(QxLd_GetRGBGain, int, 0, Handed, GetRGBGain)
QXLD_CAMERA_SET(QxLd_SetRGBTriggerMode, int, SetRGBTriggerMode)
QXLD_CAMERA_VALUE(QxLd_GetRGBTriggerMode, int, -1, Handed, GetRGBTriggerMode)
QXLD_CAMERA_SET(QxLd_EnableRGBAutoExpose, QxLdBool, EnableRGBAutoExpose)
QXLD_CAMERA_VALUE(QxLd_IsEnableRGBAutoExpose, bool, false, Handed, IsEnableRGBAutoExpose)
QXLD_CAMERA_SET(QxLd_SetRGBAutoExposeThres, float, SetRGBAutoExposeThres)
QXLD_CAMERA_VALUE(QxLd_GetRGBAutoExposeThres, float, -1.0f, Handed, GetRGBAutoExposeThres)
QXLD_CAMERA_SET(QxLd_SetRGBAutoAdjustTimeOut, int, SetRGBAutoAdjustTimeOut)
QXLD_CAMERA_RECORD(QxLd_SetRGBColorCortectMatrix, const void, SetRGBColorCortectMatrix)
QXLD_CAMERA_RECORD(QxLd_GetRGBColorCortectMatrix, void, GetRGBColorCortectMatrix)
QXLD_CAMERA_VALUE(QxLd_IsEnableSyncRGBD, bool, false, Zero, IsEnableSyncRGBD)
QXLD_CAMERA_SET(QxLd_SetIsSupportRGBHDR, QxLdBool, SetIsSupportRGBHDR)
QXLD_CAMERA_FLAG(QxLd_IsSupportRGBHDR, IsSupportRGBHDR)
QXLD_CAMERA_SET(QxLd_EnableRGBHDR, QxLdBool, EnableRGBHDR)
QXLD_CAMERA_FLAG(QxLd_IsEnableRGBHDR, IsEnableRGBHDR)
QXLD_CAMERA_SET(QxLd_SetRGBHDRHighExpose, int, SetRGBHDRHighExpose)
QXLD_CAMERA_VALUE(QxLd_GetRGBHDRHighExpose, int, 0, Handed, GetRGBHDRHighExpose)
QXLD_CAMERA_SET(QxLd_SetRGBHDRLowExpose, int, SetRGBHDRLowExpose)
QXLD_CAMERA_VALUE(QxLd_GetRGBHDRLowExpose, int, 0, Handed, GetRGBHDRLowExpose)
QXLD_CAMERA_VALUE(QxLd_GetRGBHDRImageMode, int, 0, Zero, GetRGBHDRImageMode)
QXLD_CAMERA_RECORD(QxLd_ConfigMoltenPoolROI, const SQxLdROIRect, ConfigMoltenPoolROI)
QXLD_CAMERA_RECORD(QxLd_GetConfigMoltenPoolROI, SQxLdROIRect, GetConfigMoltenPoolROI)
// clang-format on

QXLD_API int QxLd_GenRGBSoftSignal(QxLdDeviceHandle hDevice)
{
    return CameraCall(__func__, hDevice, [](IQxRGBCamera* p) { return p->GenRGBSoftSignal(); });
}

QXLD_API int QxLd_GetRGBAutoAdjustTimeOut(QxLdDeviceHandle hDevice, int* pStatus)
{
    // CameraValue does not fit: it would return a default and put the lookup's code into the
    // status, whereas this export returns that code as its value.
    return Guarded(__func__, QXLD_E_FAILED, [&]() -> int {
        FeatureRef<IQxRGBCamera> camera;
        const int nLookup = GetRGBCameraFromHandle(hDevice, &camera);
        if (nLookup != 0) {
            return nLookup;  // the code as the value; the status stays as it was
        }
        int32_t nError = 0;
        const int nValue = camera->GetRGBAutoAdjustTimeOut(&nError);
        if (pStatus != nullptr) {
            *pStatus = nError;
        }
        return nValue;
    });
}

QXLD_API int QxLd_GetRGBResolution(QxLdDeviceHandle hDevice, SQxVideoResolution* pResolution)
{
    return CameraRecordCall(__func__, hDevice, pResolution, [&](IQxRGBCamera* p) {
        // The camera's result is not passed on; 0 says that a camera and a record were there.
        p->GetRGBResolution(pResolution);
        return 0;
    });
}

QXLD_API int QxLd_SetRGBHDRImageMode(QxLdDeviceHandle hDevice, int nMode)
{
    // Tested before the SDK, the handle and the camera, so mode 4 gives QXLD_E_NULL_INPUT even
    // with a null handle, while mode 3 goes on to the camera.
    if (nMode > 3) {
        return QXLD_E_NULL_INPUT;
    }
    return CameraCall(__func__, hDevice, [&](IQxRGBCamera* p) { return p->SetRGBHDRImageMode(nMode); });
}

QXLD_API int QxLd_EnableRGB(QxLdDeviceHandle hDevice, QxLdBool bEnable)
{
    return CameraCall(__func__, hDevice, [&](IQxRGBCamera* p) -> int {
        const int nResult = p->EnableRGB(bEnable);
        // A refused switch ends the call before the calibration ROI or the capture mode of the
        // head is touched.
        if (nResult != 0) {
            return nResult;
        }
        // Just kind-4 heads have follow-up work; for other heads the camera switch is the whole
        // job and the answer is 0.
        if (QxRef<IQxKestrinDevice> kestrin = KestrinOfKind(hDevice)) {
            UpdateCalibROIWhenSynced(hDevice, p);
            // Heads without capture modes follow the camera switch.
            if (!kestrin->IsSupportCaptureMode()) {
                // The mode follows what the camera reports after the switch, not bEnable: 2 when
                // colour is on, 0 when it is off. A head that supports capture modes keeps the
                // mode it has.
                kestrin->SetCaptureMode(p->IsEnableRGB() ? 2 : 0);
            }
        }
        return 0;
    });
}

QXLD_API int QxLd_EnableSyncRGBD(QxLdDeviceHandle hDevice, QxLdBool bEnable)
{
    return CameraCall(__func__, hDevice, [&](IQxRGBCamera* p) -> int {
        const int nResult = p->EnableSyncRGBD(bEnable);
        // The ROI is updated after a successful switch only, and the update has no say in the
        // answer, which stays the camera's own code.
        if (nResult == 0) {
            UpdateCalibROIWhenSynced(hDevice, p);
        }
        return nResult;
    });
}

// ---- head device rows --------------------------------------------------------------------

// clang-format off
QXLD_COMMAND_ROW(QxLd_EnableRotateRGBImage, (QxLdDeviceHandle hDevice, QxLdBool b), Checked, kNoTool, K, p->EnableRotateRGBImage(b))
QXLD_COMMAND_ROW(QxLd_SetRGBRotateType, (QxLdDeviceHandle hDevice, int n), Checked, kNo, K, p->SetRGBRotateType(n))
QXLD_COMMAND_ROW(QxLd_SetRgbImageRotate180, (QxLdDeviceHandle hDevice, QxLdBool b), Checked, kNoTool, K, p->SetRgbImageRotate180(b))
QXLD_COMMAND_ROW(QxLd_EnableTrans3DRGBImage, (QxLdDeviceHandle hDevice, QxLdBool b), Checked, kBad, K, p->EnableTrans3DRGBImage(b))
QXLD_COMMAND_ROW(QxLd_SetRGBOffsetDistance, (QxLdDeviceHandle hDevice, float f), Checked, kNo, K, p->SetRGBOffsetDistance(f))
QXLD_COMMAND_ROW(QxLd_SetRGBOutputChannel, (QxLdDeviceHandle hDevice, int n), Checked, kBad, K, p->SetRGBOutputChannel(n))
QXLD_COMMAND_ROW(QxLd_SetLRRGBExpose, (QxLdDeviceHandle hDevice, int n), Checked, kBad, K, p->SetLRRGBExpose(n))
QXLD_VALUE_ROW(QxLd_IsEnableRotateRGBImage, bool, DeviceValueInline, Checked, kNoTool, K, false, ValueOut, IsEnableRotateRGBImage)
QXLD_VALUE_ROW(QxLd_IsRgbImageRotate180, bool, DeviceValueInline, Checked, kNoTool, K, false, ValueOut, IsRgbImageRotate180)
QXLD_VALUE_ROW(QxLd_GetRGBRotateType, int, DeviceValue, Checked, kNo, K, -1, ValueOut, GetRGBRotateType)
QXLD_VALUE_ROW(QxLd_GetRGBOutputChannel, int, DeviceValue, HandleFirst, kBad, K, 0, ValueOut, GetRGBOutputChannel)
QXLD_VALUE_ROW(QxLd_GetLRRGBExpose, int, DeviceValue, HandleFirst, kBad, K, 0, ValueOut, GetLRRGBExpose)
// clang-format on

QXLD_API QxLdBool QxLd_IsSupportRGBRotateType(QxLdDeviceHandle hDevice)
{
    return DeviceFlag<IQxKestrinDevice>(Checked(__func__), hDevice, [](IQxKestrinDevice* p) {
        int32_t nType = -1;
        // Support is found by trying: a read that succeeds means the head has the setting, and the
        // type it returns is thrown away.
        return p->GetRGBRotateType(&nType) == 0;
    });
}

QXLD_API QxLdBool QxLd_IsEnableTrans3DRGBImage(QxLdDeviceHandle hDevice, int* pStatus)
{
    // The status is written inside the lambda, so when the frame's checks fail the caller's status
    // keeps its old value and false is the sole answer.
    return DeviceFlag<IQxKestrinDevice>(Checked(__func__), hDevice, [&](IQxKestrinDevice* p) {
        int32_t nError = 0;
        const bool bFlag = p->IsEnableTrans3DRGBImage(&nError);
        if (pStatus != nullptr) {
            *pStatus = nError;
        }
        return bFlag;
    });
}

QXLD_API float QxLd_GetRGBOffsetDistance(QxLdDeviceHandle hDevice, int* pStatus)
{
    return Guarded(__func__, 0.0f, [&]() -> float {
        // These two failures return before the status is written, so the caller's status is left
        // as it was.
        if (GetApplication() == nullptr || hDevice == nullptr) {
            return 0.0f;
        }
        QxRef<IQxKestrinDevice> kestrin;
        int nStatus = 0;
        float fDistance = 0.0f;
        // When the conversion fails, both locals keep their zeros, so a head without the Kestrin
        // interface gives a distance of 0.0f with status 0.
        if (ConvertDetectDevice<IQxKestrinDevice>(hDevice, kestrin.Out())) {
            nStatus = kestrin->GetRGBOffsetDistance(&fDistance);
        }
        if (pStatus != nullptr) {
            *pStatus = nStatus;
        }
        // A failed read gives 0.0f even if the head had already written something into fDistance.
        return nStatus == 0 ? fDistance : 0.0f;
    });
}

QXLD_API int QxLd_SetCenterSensorImageType(QxLdDeviceHandle hDevice, QxLdBool bGrey)
{
    return DeviceCall<IQxKestrinDevice>(Checked(__func__), hDevice, [&](IQxKestrinDevice* p) -> int {
        QxRef<IQxRGBCamera> camera;
        // The camera is taken from the head already in hand, so its absence is answered with
        // QXLD_E_NOT_SUPPORTED and not with a code of GetRGBCameraFromHandle.
        if (!p->GetRGBCamera(camera.Out()) || !camera) {
            return QXLD_E_NOT_SUPPORTED;
        }
        return camera->SetCenterSensorImageType(bGrey);
    });
}

QXLD_API QxLdBool QxLd_GetCenterSensorImageType(QxLdDeviceHandle hDevice, int* pStatus)
{
    return DeviceValue<IQxKestrinDevice, bool>(Checked(__func__), hDevice, pStatus, false,
                                               [](IQxKestrinDevice* p, int& nStatus) {
                                                   QxRef<IQxRGBCamera> camera;
                                                   if (!p->GetRGBCamera(camera.Out()) || !camera) {
                                                       // False is also a valid answer for the image type,
                                                       // so the missing camera has to be told through the
                                                       // status.
                                                       nStatus = QXLD_E_NOT_SUPPORTED;
                                                       return false;
                                                   }
                                                   bool bGrey = false;
                                                   nStatus = camera->GetCenterSensorImageType(&bGrey);
                                                   return bGrey;
                                               });
}

QXLD_API int QxLd_EnableOutputColor2D(QxLdDeviceHandle hDevice, QxLdBool bEnable)
{
    return Guarded(__func__, QXLD_E_FAILED, [&]() -> int {
        QxRef<IQxKestrinDevice> kestrin = KestrinOfKind(hDevice);
        // A head of another kind, or a handle that does not convert, is answered with 0 and the
        // setting goes nowhere.
        return kestrin ? kestrin->EnableOutputColor2D(bEnable) : 0;
    });
}

QXLD_API int QxLd_CalcColor2DFrom3D(QxLdDeviceHandle hDevice, const SQxLd3DPoint* pPoint, int* pPixel)
{
    return Guarded(__func__, QXLD_E_FAILED, [&]() -> int {
        const int nCheck = KindChecks(hDevice, pPoint != nullptr && pPixel != nullptr);
        if (nCheck != 0) {
            return nCheck;
        }
        QxRef<IQxKestrinDevice> kestrin = KestrinOfKind(hDevice);
        // For a head of another kind the answer is 0 with pPixel unwritten, so 0 alone does not
        // prove that a pixel was calculated.
        return kestrin ? kestrin->CalcColor2DFrom3D(pPoint, pPixel) : 0;
    });
}

QXLD_API int QXLD_GetRGBCalibParam(QxLdDeviceHandle hDevice, float* pCameraMatrix, float* pRTMatrix, int* pMapSize,
                                   void** ppMapData)
{
    return Guarded(__func__, QXLD_E_FAILED, [&]() -> int {
        const int nCheck = KindChecks(hDevice, pCameraMatrix != nullptr && pRTMatrix != nullptr &&
                                                   pMapSize != nullptr && ppMapData != nullptr);
        if (nCheck != 0) {
            return nCheck;
        }
        QxRef<IQxKestrinDevice> kestrin = KestrinOfKind(hDevice);
        // On a head of another kind the outputs stay untouched although the answer is 0, so a
        // caller should set the map pointer to null beforehand. Map data obtained here is given
        // back through QXLD_ReleaseRGBMapData.
        return kestrin ? kestrin->GetRGBCalibParam(pCameraMatrix, pRTMatrix, pMapSize, ppMapData) : 0;
    });
}

QXLD_API int QXLD_ReleaseRGBMapData(QxLdDeviceHandle hDevice, void** ppMapData)
{
    return Guarded(__func__, QXLD_E_FAILED, [&]() -> int {
        const int nCheck = KindChecks(hDevice, ppMapData != nullptr);
        if (nCheck != 0) {
            return nCheck;
        }
        // The head that handed out the map data also takes it back; without a kind-4 head nothing
        // is released and the answer is still 0.
        if (QxRef<IQxKestrinDevice> kestrin = KestrinOfKind(hDevice)) {
            kestrin->ReleaseRGBMapData(ppMapData);
        }
        return 0;
    });
}

// ---- hand-written ------------------------------------------------------------------------

QXLD_API int QxLd_FormatRGBROI(QxLdDeviceHandle hDevice, SQxLdROIRect* pROI)
{
    return DeviceCallArgs<IQxDevice>(Checked(__func__), hDevice, pROI != nullptr, QXLD_E_INVALID_ARG,
                                     [&](IQxDevice* p) -> int {
                                         // Zeroed because the result of GetResolution is not
                                         // looked at; an unfilled resolution is then 0 by 0 and
                                         // not random memory.
                                         SQxVideoResolution sTarget{};
                                         p->GetResolution(&sTarget);
                                         uint32_t nFlags = 0;
                                         const SQxLdEyeDeviceInfoEx* pInfo = p->GetDeviceInfo();
                                         // The cast serves purely as a test for the Trellon
                                         // family; other devices, and those without an info
                                         // record, keep flags of 0.
                                         if (dynamic_cast<IQxTrellonDevice*>(p) != nullptr && pInfo != nullptr) {
                                             nFlags = pInfo->nModelCode;
                                         }
                                         uint32_t nMinWidth = 0;
                                         // A pointer separates no minimum width from a minimum of
                                         // 0: it stays null unless the device has the Kestrin
                                         // interface.
                                         uint32_t* pnMinWidth = nullptr;
                                         if (auto* pIKestrin = dynamic_cast<IQxKestrinDevice*>(p)) {
                                             nMinWidth = static_cast<uint32_t>(pIKestrin->GetROIMinWidth());
                                             pnMinWidth = &nMinWidth;
                                         }
                                         // FormatDetectROI takes two rectangles. The second is a
                                         // copy, so a change to the caller's rectangle during
                                         // formatting does not alter it, and writes to the copy do
                                         // not reach the caller.
                                         SQxLdROIRect sSame = *pROI;
                                         QxDetectUtils::FormatDetectROI(&sTarget, pROI, &sSame, 0, nFlags, true,
                                                                        pnMinWidth);
                                         return 0;
                                     });
}

QXLD_API QxLdBool QxLd_IsSupportRGBCamera(QxLdDeviceHandle hDevice, int* pStatus)
{
    return Guarded(__func__, false, [&]() -> bool {
        // This answer comes before the camera lookup and leaves pStatus unwritten, so a caller
        // that reads the status should set it first.
        if (QxLd_IsSupportSideCapture(hDevice, nullptr)) {
            return false;  // a head with side capture is not offered as a colour-camera head
        }
        FeatureRef<IQxRGBCamera> camera;
        const int nLookup = GetRGBCameraFromHandle(hDevice, &camera);
        if (pStatus != nullptr) {
            *pStatus = nLookup;
        }
        return nLookup == 0;
    });
}

QXLD_API int QxLd_GetRGBImage(QxLdDeviceHandle hDevice, SQxLdImageData** ppImage)
{
    return DeviceCallArgs<IQxKestrinDevice>(
        Checked(__func__), hDevice, ppImage != nullptr, QXLD_E_INVALID_ARG, [&](IQxKestrinDevice* p) -> int {
            // The camera is needed further down for the resolution alone, but is fetched first so
            // that a head without one is refused before an image is requested.
            QxRef<IQxRGBCamera> camera;
            if (!p->GetRGBCamera(camera.Out()) || !camera) {
                return QXLD_E_NOT_SUPPORTED;
            }
            QxRef<IQxSurface> surface;
            const int nResult = p->GetRGBImage(surface.Out());
            if (nResult != 0) {
                return nResult;
            }
            // A call that succeeds may still bring no surface, and that case gets its own code so
            // that the conversion below does not receive null.
            if (!surface) {
                return QXLD_E_NO_RESULT;
            }
            SQxVideoResolution sTarget{};
            camera->GetRGBResolution(&sTarget);
            // The surface reference lasts to the end of the lambda, so the conversion can read the
            // surface throughout.
            return ColorSurfaceToHost(__func__, surface.Get(), sTarget,
                                      QxGlobalSetting::GetSetting()->bOutputROIPic != 0, ppImage);
        });
}

QXLD_API int QxLd_AutoCalcRGBAsyncParam(QxLdDeviceHandle hDevice)
{
    // There is no pointer argument to check, so the condition is simply true and the code 0 beside
    // it goes unused; QxLd_GetRGBAsyncRect fills the same two places with its null check.
    return LaserHeadCall(__func__, hDevice, true, 0, [&](IQxKestrinDevice* pIKestrin, IQxDetectLaser* pITool) -> int {
        SQxLd3DPointF asPoints[2] = {};  // the profile's lowest and highest x
        const int nProfile = ProfileEnds(pITool, &asPoints[0], &asPoints[1]);
        if (nProfile != 0) {
            return nProfile;
        }
        FeatureRef<IQxRGBCamera> camera;
        const int nLookup = GetRGBCameraFromHandle(hDevice, &camera);
        if (nLookup != 0) {
            return nLookup;
        }
        float fBase = 0.0f;
        // The profile, the camera and this distance are all obtained before the store is written,
        // so a failure in any of them leaves the points of an earlier run in place.
        const int nOffset = pIKestrin->GetRGBOffsetDistance(&fBase);
        if (nOffset != 0) {
            return nOffset;
        }
        QxRef<IQxDeviceAppDataStore> store;
        // The store is optional: without it the camera still gets its parameters, but no new
        // points are kept for QxLd_GetRGBAsyncRect.
        if (pIKestrin->GetDeviceAppDataStore(store.Out()) == 0 && store) {
            store->WriteAppData(kKeyAsyncPoints, asPoints, sizeof(asPoints));
        }
        // Index 0 belongs to the low end of the profile and index 1 to the high end, with the flag
        // set for the high one. The absolute value makes both plain distances whatever sign the
        // camera returns.
        float afMaximum[2] = {std::fabs(camera->CalcRGBViewXSize(&asPoints[0], false, 1.0f)),
                              std::fabs(camera->CalcRGBViewXSize(&asPoints[1], true, 1.0f))};
        // The middle offset lies halfway between base and maximum. With a base of 20 and maxima of
        // 60 and 100, the middles are 40 and 60.
        float afMiddle[2] = {(fBase + afMaximum[0]) / 2.0f, (fBase + afMaximum[1]) / 2.0f};
        return camera->SetRGBASyncParamData(fBase, afMiddle, afMaximum, 10);
    });
}

QXLD_API int QxLd_GetRGBAsyncRect(QxLdDeviceHandle hDevice, SQxLdROIRect* pRects)
{
    return LaserHeadCall(__func__, hDevice, pRects != nullptr, QXLD_E_INVALID_ARG,
                         [&](IQxKestrinDevice* pIKestrin, IQxDetectLaser* pITool) -> int {
        FeatureRef<IQxRGBCamera> camera;
        const int nLookup = GetRGBCameraFromHandle(hDevice, &camera);
        if (nLookup != 0) {
            return nLookup;
        }
        float fBase = 0.0f;
        float afMiddle[2] = {};
        float afMaximum[2] = {};
        int32_t nDivisor = 0;
        // The arrays come back in the order in which they were set, low end at 0 and high end at
        // 1, and the run direction picks the index below.
        const int nRead = camera->GetRGBASyncParamData(&fBase, afMiddle, afMaximum, &nDivisor);
        if (nRead != 0) {
            return nRead;  // no offsets to place: the rectangles stay as they were
        }
        SQxLdROIRect sROI{};
        camera->GetRGBROI(&sROI);
        // Both rectangles start as the full colour ROI. Later steps replace just left and right,
        // so top and bottom always come from the ROI.
        SQxLdROIRect asOut[2] = {sROI, sROI};
        QxRef<IQxDeviceAppDataStore> store;
        SQxLd3DPointF asEnds[2] = {};
        // A missing store or a failed read is no error: both rectangles then remain the plain ROI
        // and the call answers 0.
        if (pIKestrin->GetDeviceAppDataStore(store.Out()) == 0 && store &&
            store->ReadAppData(kKeyAsyncPoints, asEnds, sizeof(asEnds)) == 0) {
            // Any direction other than 0 counts as reverse and selects the high end of the profile
            // together with the offsets at index 1.
            const bool bReverse = pITool->GetObjRunDirection() != 0;
            const SQxLd3DPointF sEnd = bReverse ? asEnds[1] : asEnds[0];
            const float afShift[3] = {fBase, afMiddle[bReverse ? 1 : 0], afMaximum[bReverse ? 1 : 0]};
            SQxLd3DPointF asPoints[3] = {sEnd, sEnd, sEnd};
            for (int i = 0; i < 3; ++i) {
                // The points move outwards from the chosen end. With offsets 20, 40 and 60, a
                // forward run from x = -50 gives -70, -90 and -110, and a reverse run from x = 50
                // gives 70, 90 and 110.
                asPoints[i].fX += bReverse ? afShift[i] : -afShift[i];
            }
            // A copy made under the camera's lock: another call on this head replaces its records.
            int32_t anUV[6] = {};
            // If the projection fails, both rectangles keep the full ROI width.
            if (camera->CopyRGBUV(asPoints, 3, anUV) == 0) {
                // Each point fills two integers, so the horizontal positions of the three points
                // stand at indices 0, 2 and 4.
                const int32_t u0 = anUV[0];
                const int32_t u1 = anUV[2];
                const int32_t u2 = anUV[4];
                // Image positions may rise or fall along the shifts, so the edges are sorted. With
                // u0 = 400, u1 = 300 and u2 = 200 the first rectangle spans 300 to 400 and the
                // second 200 to 400: base to middle, and base to maximum.
                asOut[0].nLeft = std::min(u0, u1);
                asOut[0].nRight = std::max(u0, u1);
                asOut[1].nLeft = std::min(u0, u2);
                asOut[1].nRight = std::max(u0, u2);
            }
        }
        // The caller must provide room for two rectangles. They are written in one go at the end,
        // so a failure further up leaves them unchanged.
        std::memcpy(pRects, asOut, sizeof(asOut));
        return 0;
    });
}

}  // extern "C"
