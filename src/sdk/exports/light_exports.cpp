// Light, strobe and laser-light exports: the device hands out the feature object that owns
// the setting and the export makes one call on it.
#include <cassert>

#include "head/chain/dalbox_device.h"
#include "head/chain/kestrin_device.h"
#include "head/features/hardware_laser_light.h"
#include "head/features/hardware_strobe_laser.h"
#include "head/features/swing_motor_device.h"
#include "qxld/qxld_light.h"
#include "sdk/exports/export_frame.h"

using namespace qxexp;

namespace {

// Forwards C calls to the object of a Kestrin device that owns a light setting, keeping no state
// of its own between calls. Commands go through FeatureCall and return a status; queries go
// through FeatureValue, which returns the value and reports the status through pError. Both fetch
// the feature object anew for each call, and a head without it answers QXLD_E_NOT_SUPPORTED. Two
// row tables expand into most of the strobe exports, while the laser-light exports are written out
// because several must choose between a swing motor and a laser-light object.
constexpr SFrame Frame(const char* szExport)
{
    return {szExport, QXLD_E_BAD_HANDLE, ECheckOrder::SdkFirst};
}

// The feature object of a Kestrin device, or null; the caller releases it.
template <typename F>
QxRef<F> Feature(IQxKestrinDevice* p);
// F cannot be deduced from the argument, so callers name it, as in
// Feature<IQxHardwareStrobeLaser>(p). The primary template has no body, so a new feature type
// needs its own specialization like this one before it can be used with FeatureCall or
// FeatureValue.
template <>
QxRef<IQxHardwareStrobeLaser> Feature(IQxKestrinDevice* p)
{
    QxRef<IQxHardwareStrobeLaser> ref;
    p->GetHardwareStrobeLaser(ref.Out());
    return ref;
}
template <>
QxRef<IQxHardwareLaserLight> Feature(IQxKestrinDevice* p)
{
    QxRef<IQxHardwareLaserLight> ref;
    p->GetHardwareLaserLight(ref.Out());
    return ref;
}
// An empty reference means that the head has no swing motor. Some callers use the result only as a
// yes-or-no test; the temporary reference then lives until the end of that full expression.
QxRef<IQxSwingMotorDevice> SwingMotor(IQxKestrinDevice* p)
{
    QxRef<IQxSwingMotorDevice> ref;
    p->GetSwingMotorDevice(ref.Out());
    return ref;
}

// Runs one command on feature F of the device behind the handle; what fn returns becomes the
// result of the export. fn must not keep the pointers it gets, because the feature reference ends
// with the lambda.
template <typename F, typename Fn>
int FeatureCall(const char* szExport, void* hDevice, Fn&& fn)
{
    return DeviceCall<IQxKestrinDevice>(Frame(szExport), hDevice, [&](IQxKestrinDevice* p) -> int {
        QxRef<F> feature = Feature<F>(p);
        // The test keeps fn from running on a null pointer; the commands passed in use the feature
        // without a check of their own.
        return feature ? fn(feature.Get(), p) : QXLD_E_NOT_SUPPORTED;
    });
}

// The query counterpart of FeatureCall. The return value is taken by the answer, so the status
// travels through nStatus, and a host that reads 0 or false needs pError to tell a real answer
// from a missing feature.
template <typename F, typename V, typename Fn>
V FeatureValue(const char* szExport, void* hDevice, int* pError, V vDefault, Fn&& fn)
{
    return DeviceValue<IQxKestrinDevice, V>(Frame(szExport), hDevice, pError, vDefault,
        [&](IQxKestrinDevice* p, int& nStatus) -> V {
            QxRef<F> feature = Feature<F>(p);
            if (!feature) {
                nStatus = QXLD_E_NOT_SUPPORTED;
                return vDefault;
            }
            return fn(feature.Get(), p, nStatus);
        });
}

// A head that cannot answer the support query but has a swing motor supports the feature.
bool SupportWithFallback(IQxKestrinDevice* p, int& nStatus, int nResult, bool bSupport)
{
    // Only this code starts the fallback, and the motor is fetched only after it matched. With a
    // motor, QXLD_E_HEAD_NOT_SUPPORTED becomes status 0 and true; without one, the code and
    // bSupport pass through. A head that answers 0 and false keeps that answer even if it has a
    // motor.
    if (nResult == QXLD_E_HEAD_NOT_SUPPORTED && SwingMotor(p)) {
        nStatus = 0;
        return true;
    }
    nStatus = nResult;
    return bSupport;
}

}  // namespace

// Strobe-laser commands: name, parameter type, the call on s.
#define QXLD_STROBE_COMMANDS(ROW)                                                       \
    ROW(QxLd_EnableStrobe, QxLdBool, s->EnableStrobe(v))                                \
    ROW(QxLd_TurnOnStrobeLaser, QxLdBool, s->TurnOnStrobeLaser(v))                      \
    ROW(QxLd_SetStrobeTime, uint32_t, s->SetStrobeTime(v))                              \
    ROW(QxLd_SetStrobeTimeOffset, uint32_t, s->SetStrobeTimeOffset(v))                  \
    ROW(QxLd_SetAutoTurnOffStrobeLaserTime, uint32_t,                                   \
        s->SetAutoTurnOffStrobeLaserTime(static_cast<int32_t>(v)))                      \
    ROW(QxLd_SetPwmFreq, uint32_t, s->SetPwmFreq(v))                                    \
    ROW(QxLd_SetPwmRatio, uint32_t, s->SetPwmRatio(v))                                  \
    ROW(QxLd_TurnOnExtLight, QxLdBool, s->TurnOnExtLight(v))                            \
    ROW(QxLd_EnableAutoControlExtLight, QxLdBool, s->EnableAutoControlExtLight(v))      \
    ROW(QxLd_SetAutoControlWaitTime, uint32_t, s->SetAutoControlWaitTime(v))            \
    ROW(QxLd_EnableCh3, QxLdBool, s->EnableCh3(v))                                      \
    ROW(QxLd_SetCh3Freq, uint32_t, s->SetCh3Freq(v))                                    \
    ROW(QxLd_SetCh3Ratio, uint32_t, s->SetCh3Ratio(v))

// Strobe-laser queries: name, value type, the getter writing into a T.
#define QXLD_STROBE_QUERIES(ROW)                                                     \
    ROW(QxLd_IsSupportStrobe, bool, IsSupportStrobe)                                 \
    ROW(QxLd_IsEnableStrobe, bool, IsEnableStrobe)                                   \
    ROW(QxLd_IsTurnOnStrobeLaser, bool, IsTurnOnStrobeLaser)                         \
    ROW(QxLd_GetStrobeTime, uint32_t, GetStrobeTime)                                 \
    ROW(QxLd_GetStrobeTimeOffset, uint32_t, GetStrobeTimeOffset)                     \
    ROW(QxLd_GetStrobeTimeRatio, float, GetStrobeTimeRatio)                          \
    ROW(QxLd_IsSupportPwmControl, bool, IsSupportPwmControl)                         \
    ROW(QxLd_GetPwmFreq, uint32_t, GetPwmFreq)                                       \
    ROW(QxLd_GetPwmRatio, uint32_t, GetPwmRatio)                                     \
    ROW(QxLd_IsSupportExtLight, bool, IsSupportExtLight)                             \
    ROW(QxLd_IsTurnOnExtLight, bool, IsTurnOnExtLight)                               \
    ROW(QxLd_IsEnableAutoControlExtLight, bool, IsEnableAutoControlExtLight)         \
    ROW(QxLd_GetAutoControlWaitTime, uint32_t, GetAutoControlWaitTime)               \
    ROW(QxLd_IsSupportCh3, bool, IsSupportCh3)                                       \
    ROW(QxLd_IsEnableCh3, bool, IsEnableCh3)                                         \
    ROW(QxLd_GetCh3Freq, uint32_t, GetCh3Freq)                                       \
    ROW(QxLd_GetCh3Ratio, uint32_t, GetCh3Ratio)

// Turns one command row into an export. CALL is pasted as text into the lambda, so the rows depend
// on the names s and v used here. #NAME supplies the export's own name for its frame.
#define QXLD_STROBE_COMMAND(NAME, ARG, CALL)                                                            \
    QXLD_API int NAME(QxLdDeviceHandle hDevice, ARG v)                                                  \
    {                                                                                                   \
        return FeatureCall<IQxHardwareStrobeLaser>(#NAME, hDevice,                                      \
            [&](IQxHardwareStrobeLaser* s, IQxKestrinDevice*) { return CALL; });                        \
    }

// Turns one query row into an export. v starts as zero or false, so a getter that returns an error
// without writing leaves a defined value. TYPE must match the getter's pointer exactly, since a
// uint32_t* does not convert to an int32_t*.
#define QXLD_STROBE_QUERY(NAME, TYPE, GETTER)                                                           \
    QXLD_API TYPE NAME(QxLdDeviceHandle hDevice, int* pError)                                           \
    {                                                                                                   \
        return FeatureValue<IQxHardwareStrobeLaser, TYPE>(#NAME, hDevice, pError, TYPE{},               \
            [&](IQxHardwareStrobeLaser* s, IQxKestrinDevice*, int& n) -> TYPE {                         \
                TYPE v{};                                                                               \
                n = s->GETTER(&v);                                                                      \
                return v;                                                                               \
            });                                                                                         \
    }

extern "C" {
// The expansion stands inside extern "C" so that the generated functions get C linkage. The row
// QxLd_SetPwmFreq, for example, becomes int QxLd_SetPwmFreq(QxLdDeviceHandle hDevice, uint32_t v),
// whose lambda returns s->SetPwmFreq(v).
QXLD_STROBE_COMMANDS(QXLD_STROBE_COMMAND)
QXLD_STROBE_QUERIES(QXLD_STROBE_QUERY)

QXLD_API int QxLd_SetStrobeTimeRatio(QxLdDeviceHandle hDevice, float)
{
    // The ratio can be queried but not set, so the float has no name and is ignored. The check
    // still runs first: its own code is returned if it fails, and QXLD_E_NOT_SUPPORTED only for a
    // handle that passed.
    return Guarded("QxLd_SetStrobeTimeRatio", QXLD_E_FAILED, [&]() -> int {
        const int nCheck = CheckSdkAndHandle(Frame("QxLd_SetStrobeTimeRatio"), hDevice);
        return nCheck != 0 ? nCheck : QXLD_E_NOT_SUPPORTED;
    });
}

QXLD_API uint32_t QxLd_GetAutoTurnOffStrobeLaserTime(QxLdDeviceHandle hDevice, int* pError)
{
    return FeatureValue<IQxHardwareStrobeLaser, uint32_t>("QxLd_GetAutoTurnOffStrobeLaserTime", hDevice, pError, 0u,
        [&](IQxHardwareStrobeLaser* s, IQxKestrinDevice*, int&) -> uint32_t {
            int32_t nMinutes = 0;
            s->GetAutoTurnOffStrobeLaserTime(&nMinutes);
            // The strobe object counts in int32_t while the export is unsigned. The setter row
            // casts the other way, so 30 stays 30 in both directions, and a stored -1 would read
            // as 4294967295.
            return static_cast<uint32_t>(nMinutes);
        });
}

QXLD_API int QxLd_SetAntiReflectGainType(QxLdDeviceHandle hDevice, int eType)
{
    // This setting sits on the device itself and not on a feature object, so DeviceCall is used
    // directly and there is no feature to test for.
    return DeviceCall<IQxKestrinDevice>(Frame("QxLd_SetAntiReflectGainType"), hDevice,
        [&](IQxKestrinDevice* p) { return p->SetAntiReflectGainType(eType); });
}

QXLD_API int QxLd_GetAntiReflectGainType(QxLdDeviceHandle hDevice, int* pError)
{
    // The default is 1 and not 0, and nType starts with the same value, so a getter that fails
    // without writing also yields 1. Keep the two equal.
    return DeviceValue<IQxKestrinDevice, int>(Frame("QxLd_GetAntiReflectGainType"), hDevice, pError, 1,
        [&](IQxKestrinDevice* p, int& n) -> int {
            int32_t nType = 1;
            n = p->GetAntiReflectGainType(&nType);
            return nType;
        });
}

// ---- laser light of swing-motor heads ----

QXLD_API int QxLd_EnableLaserLight(QxLdDeviceHandle hDevice, QxLdBool bEnable)
{
    // The four swing-motor exports look the motor up with GetSwingMotorFromHandle instead of a
    // frame and DeviceCall. Its code is returned unchanged, and motor may be used only when that
    // code is 0.
    return Guarded("QxLd_EnableLaserLight", QXLD_E_FAILED, [&]() -> int {
        FeatureRef<IQxSwingMotorDevice> motor;
        const int n = GetSwingMotorFromHandle(hDevice, &motor);
        return n != 0 ? n : motor->EnableLaserLight(bEnable);
    });
}

QXLD_API QxLdBool QxLd_IsEnableLaserLight(QxLdDeviceHandle hDevice)
{
    return Guarded("QxLd_IsEnableLaserLight", false, [&]() -> bool {
        FeatureRef<IQxSwingMotorDevice> motor;
        // There is no pError here, so a failed lookup answers false just like a light that is off.
        // The && keeps the motor from being used after a failed lookup.
        return GetSwingMotorFromHandle(hDevice, &motor) == 0 && motor->IsEnableLaserLight();
    });
}

QXLD_API int QxLd_SetLaserLight(QxLdDeviceHandle hDevice, int nLevel)
{
    return Guarded("QxLd_SetLaserLight", QXLD_E_FAILED, [&]() -> int {
        FeatureRef<IQxSwingMotorDevice> motor;
        const int n = GetSwingMotorFromHandle(hDevice, &motor);
        // The level is signed in the C interface and unsigned at the motor, so -1 would arrive as
        // 4294967295.
        return n != 0 ? n : motor->SetLaserLight(static_cast<uint32_t>(nLevel));
    });
}

QXLD_API int QxLd_GetLaserLight(QxLdDeviceHandle hDevice, int* pError)
{
    // Declared outside the lambda so that it outlives it. It holds the code of the lookup first
    // and is then handed to GetLaserLight for the code of the read.
    int32_t nStatus = 0;
    const int nLevel = Guarded("QxLd_GetLaserLight", 0, [&]() -> int {
        FeatureRef<IQxSwingMotorDevice> motor;
        nStatus = GetSwingMotorFromHandle(hDevice, &motor);
        return nStatus != 0 ? 0 : motor->GetLaserLight(&nStatus);
    });
    if (pError != nullptr) {
        *pError = nStatus;
    }
    // A level that comes with a failing status is dropped: if the motor returned 3 and a non-zero
    // status, the host gets 0.
    return nStatus == 0 ? nLevel : 0;
}

// ---- laser light of laser-light controller heads ----

QXLD_API int QxLd_SetLaserLightLevel(QxLdDeviceHandle hDevice, int nLevel)
{
    return FeatureCall<IQxHardwareLaserLight>("QxLd_SetLaserLightLevel", hDevice,
        [&](IQxHardwareLaserLight* l, IQxKestrinDevice* p) {
            // Levels are remapped only where no swing motor drives the laser.
            return l->SetLaserLightLevel(!SwingMotor(p), nLevel);
        });
}

QXLD_API int QxLd_GetLaserLightLevel(QxLdDeviceHandle hDevice, int* pError)
{
    return FeatureValue<IQxHardwareLaserLight, int>("QxLd_GetLaserLightLevel", hDevice, pError, 0,
        [&](IQxHardwareLaserLight* l, IQxKestrinDevice* p, int& n) -> int {
            int32_t nLevel = 0;
            // The flag must be formed as in QxLd_SetLaserLightLevel. If one side remapped and the
            // other did not, a level read back could differ from the one set.
            n = l->GetLaserLightLevel(!SwingMotor(p), &nLevel);
            return nLevel;
        });
}

QXLD_API SQxLdLaserLightRange QxLd_GetExtLaserLightRange(QxLdDeviceHandle hDevice, int* pError)
{
    // Both limits come from one call and belong together. The default 0 to 0 is also the start
    // value, so a zero range needs pError to be understood.
    return FeatureValue<IQxHardwareLaserLight, SQxLdLaserLightRange>("QxLd_GetExtLaserLightRange", hDevice, pError,
        SQxLdLaserLightRange{0, 0}, [&](IQxHardwareLaserLight* l, IQxKestrinDevice*, int& n) {
            SQxLdLaserLightRange sRange{0, 0};
            n = l->GetExtLaserLightRange(&sRange.nMin, &sRange.nMax);
            return sRange;
        });
}

QXLD_API int QxLd_SetIsSupportTurnOffLaserLight(QxLdDeviceHandle hDevice, QxLdBool bSupport)
{
    // The setter has no swing-motor fallback: QXLD_E_HEAD_NOT_SUPPORTED stays an error here, while
    // the matching query turns it into true on a head with a motor.
    return FeatureCall<IQxHardwareLaserLight>("QxLd_SetIsSupportTurnOffLaserLight", hDevice,
        [&](IQxHardwareLaserLight* l, IQxKestrinDevice*) { return l->SetIsSupportTurnOffLaserLight(bSupport); });
}

QXLD_API QxLdBool QxLd_IsSupportTurnOffLaserLight(QxLdDeviceHandle hDevice, int* pError)
{
    // The fallback is reached only on a head that has the laser-light object. With a motor but no
    // such object, FeatureValue answers QXLD_E_NOT_SUPPORTED before this lambda runs.
    return FeatureValue<IQxHardwareLaserLight, bool>("QxLd_IsSupportTurnOffLaserLight", hDevice, pError, false,
        [&](IQxHardwareLaserLight* l, IQxKestrinDevice* p, int& n) {
            bool b = false;
            const int nResult = l->IsSupportTurnOffLaserLight(&b);
            return SupportWithFallback(p, n, nResult, b);
        });
}

QXLD_API int QxLd_SetIsSupportChangeLaserLightLevel(QxLdDeviceHandle hDevice, QxLdBool bSupport)
{
    return FeatureCall<IQxHardwareLaserLight>("QxLd_SetIsSupportChangeLaserLightLevel", hDevice,
        [&](IQxHardwareLaserLight* l, IQxKestrinDevice*) { return l->SetIsSupportChangeLaserLightLevel(bSupport); });
}

QXLD_API QxLdBool QxLd_IsSupportChangeLaserLightLevel(QxLdDeviceHandle hDevice, int* pError)
{
    return FeatureValue<IQxHardwareLaserLight, bool>("QxLd_IsSupportChangeLaserLightLevel", hDevice, pError, false,
        [&](IQxHardwareLaserLight* l, IQxKestrinDevice* p, int& n) {
            bool b = false;
            // The code is kept apart from n because SupportWithFallback decides the final status
            // and may replace this one by 0.
            const int nResult = l->IsSupportChangeLaserLightLevel(&b);
            return SupportWithFallback(p, n, nResult, b);
        });
}

QXLD_API int QxLd_TurnOffLaserLight(QxLdDeviceHandle hDevice, QxLdBool bTurnOff)
{
    return DeviceCall<IQxKestrinDevice>(Frame("QxLd_TurnOffLaserLight"), hDevice, [&](IQxKestrinDevice* p) -> int {
        // The motor comes first, so on a head with both objects the laser-light object is left
        // alone. QxLd_IsTurnOffLaserLight chooses in the same order; if the two differed, the
        // query would read another object than the command wrote.
        if (QxRef<IQxSwingMotorDevice> motor = SwingMotor(p)) {
            // The motor takes the laser-on state, hence the negation: bTurnOff true becomes
            // EnableLaserLight(false).
            return motor->EnableLaserLight(!bTurnOff);
        }
        if (QxRef<IQxHardwareLaserLight> light = Feature<IQxHardwareLaserLight>(p)) {
            return light->TurnOffLaserLight(!bTurnOff);  // the register holds the laser-on state
        }
        return QXLD_E_NOT_SUPPORTED;
    });
}

QXLD_API QxLdBool QxLd_IsTurnOffLaserLight(QxLdDeviceHandle hDevice, int* pError)
{
    int32_t nStatus = 0;
    bool bRaw = false;  // every failure answers "turned off"
    GuardedVoid("QxLd_IsTurnOffLaserLight", [&]() {
        nStatus = CheckSdkAndHandle(Frame("QxLd_IsTurnOffLaserLight"), hDevice);
        if (nStatus != 0) {
            return;
        }
        QxRef<IQxKestrinDevice> device;
        if (!ConvertDetectDevice<IQxKestrinDevice>(hDevice, device.Out())) {
            nStatus = QXLD_E_BAD_HANDLE;
            return;
        }
        if (QxRef<IQxSwingMotorDevice> motor = SwingMotor(device.Get())) {
            bRaw = motor->IsEnableLaserLight(&nStatus);
        } else if (QxRef<IQxHardwareLaserLight> light = Feature<IQxHardwareLaserLight>(device.Get())) {
            // Whatever its name says, this yields the raw laser-on state, matching the negated
            // value that QxLd_TurnOffLaserLight writes.
            bRaw = light->IsTurnOffLaserLight(&nStatus);
        } else {
            nStatus = QXLD_E_NOT_SUPPORTED;
        }
    });
    if (pError != nullptr) {
        *pError = nStatus;
    }
    // Both branches deliver the laser-on state, so the answer is its opposite: raw true returns
    // false, and a raw value left at false returns true.
    return !bRaw;
}

QXLD_API int QxLd_EnableLaserAccelerator(QxLdDeviceHandle hDevice, QxLdBool bEnable)
{
    return Guarded("QxLd_EnableLaserAccelerator", QXLD_E_FAILED, [&]() -> int {
        // The handle is converted to the general IQxDevice, not to a Kestrin device, because the
        // accelerator is offered by two other device interfaces.
        QxRef<IQxDevice> device;
        if (!ConvertDetectDevice<IQxDevice>(hDevice, device.Out())) {
            return QXLD_E_BAD_HANDLE;
        }
        // The kind is the device's own claim: a device that does not carry the interface is
        // refused rather than trusted.
        const int nKind = device->GetDeviceType();
        if (nKind == 1) {
            // The cast adds no reference; the pointer is borrowed from device and is good only
            // until the lambda ends. A null result gives the same code as an unlisted kind.
            auto* pIDalboxDevice = dynamic_cast<IQxDalboxDevice*>(device.Get());
            return pIDalboxDevice != nullptr ? pIDalboxDevice->EnableLaserAccelerator(bEnable) : QXLD_E_NOT_SUPPORTED;
        }
        if (nKind == 2) {
            auto* pITrellonDevice = dynamic_cast<IQxTrellonDevice*>(device.Get());
            return pITrellonDevice != nullptr ? pITrellonDevice->EnableLaserAccelerator(bEnable) : QXLD_E_NOT_SUPPORTED;
        }
        return QXLD_E_NOT_SUPPORTED;
    });
}
}
