// Swing-motor exports: one call on the head's swing motor or its maintenance interface.
#include "head/chain/kestrin_device.h"
#include "head/features/swing_motor_debug_interface.h"
#include "head/features/swing_motor_device.h"
#include "qxld/qxld_swing.h"
#include "sdk/exports/export_frame.h"

using namespace qxexp;

namespace {

// The motor, then fn(motor); the lookup code when there is none.
template <typename Fn>
int MotorCall(const char* szExport, void* hDevice, Fn&& fn)
{
    // The lookup runs inside the guard as well as fn, so a failure in either is answered through
    // the same frame. The motor reference lives in this lambda and ends after fn returns, so fn
    // must not keep the pointer it is given.
    return Guarded(szExport, QXLD_E_FAILED, [&]() -> int {
        FeatureRef<IQxSwingMotorDevice> motor;
        const int n = GetSwingMotorFromHandle(hDevice, &motor);
        // A lookup code other than 0 goes back as it is and fn is not run; otherwise the caller
        // sees exactly what fn returns.
        return n != 0 ? n : fn(motor.Get());
    });
}

// The motor's maintenance interface, then fn(debug, motor).
template <typename Fn>
int DebugCall(const char* szExport, void* hDevice, Fn&& fn)
{
    return MotorCall(szExport, hDevice, [&](IQxSwingMotorDevice* m) -> int {
        // The maintenance interface is a second face of the same motor object, reached by a cast
        // across its types. It takes no reference of its own and relies on the one MotorCall holds
        // while fn runs. A motor that does not implement it gives QXLD_E_NOT_SUPPORTED.
        auto* pIDebug = dynamic_cast<IQxSwingMotorDebugInterface*>(m);
        return pIDebug != nullptr ? fn(pIDebug, m) : QXLD_E_NOT_SUPPORTED;
    });
}

// Value getter: the value, the lookup code (or the one fn sets) in the optional error.
template <typename V, typename Fn>
V MotorValue(const char* szExport, void* hDevice, int* pError, Fn&& fn)
{
    // Shared by the guard, the lookup and fn, so whichever of them fails leaves its code in one
    // place for the lines below.
    int nStatus = 0;
    const V v = GuardedValue(szExport, V{}, nStatus, [&]() -> V {
        FeatureRef<IQxSwingMotorDevice> motor;
        nStatus = GetSwingMotorFromHandle(hDevice, &motor);
        // fn gets nStatus by reference and may set it after the lookup has succeeded, which is how
        // a motor's own read error reaches the caller.
        return nStatus != 0 ? V{} : fn(motor.Get(), nStatus);
    });
    // Written on success too, so a code left over from an earlier call is replaced by 0.
    if (pError != nullptr) {
        *pError = nStatus;
    }
    // A value that comes with an error code is dropped. If the motor returns an angle of 12.5 and
    // sets the code to -1, the caller gets 0.0 and -1. Without pError, a failure therefore looks
    // the same as a real 0 or false.
    return nStatus == 0 ? v : V{};
}

}  // namespace

// Commands without out-pointers: name, parameters, the call on m.
#define QXLD_SWING_COMMANDS(ROW)                                                                        \
    ROW(QxLd_EnableSwingMotor, (QxLdDeviceHandle h, QxLdBool bEnable), m->EnableSwingMotor(bEnable))    \
    ROW(QxLd_EnableSwingMotorEx, (QxLdDeviceHandle h, QxLdBool bEnable, QxLdBool),                      \
        m->EnableSwingMotor(bEnable))                                                                   \
    ROW(QxLd_SetSwingAngleSpeed, (QxLdDeviceHandle h, int nSpeed), m->SetSwingAngleSpeed(nSpeed))       \
    ROW(QxLd_SetSwingMotorAngle, (QxLdDeviceHandle h, int nStart, int nEnd),                            \
        m->SetSwingMotorAngle(nStart, nEnd))                                                            \
    ROW(QxLd_SetSwingCurPosToMotorStartPos, (QxLdDeviceHandle h), m->SetSwingCurPosToMotorStartPos())   \
    ROW(QxLd_SetSwingCurPosToMotorEndPos, (QxLdDeviceHandle h), m->SetSwingCurPosToMotorEndPos())       \
    ROW(QxLd_RotateSwing, (QxLdDeviceHandle h, float fAngle), m->RotateSwing(fAngle, true))             \
    ROW(QxLd_RotateSwingToStartPos, (QxLdDeviceHandle h), m->RotateSwingToStartPos(true))               \
    ROW(QxLd_SetSwingScanMode, (QxLdDeviceHandle h, int nMode), m->SetSwingScanMode(nMode))             \
    ROW(QxLd_SetSwingStopTime, (QxLdDeviceHandle h, int nMs), m->SetSwingStopTime(static_cast<uint32_t>(nMs))) \
    ROW(QxLd_SetSwingZeroPos, (QxLdDeviceHandle h), m->SetSwingZeroPos())                               \
    ROW(QxLd_SetSwingLeftLimit, (QxLdDeviceHandle h), m->SetSwingLeftLimit())                           \
    ROW(QxLd_SetSwingRightLimit, (QxLdDeviceHandle h), m->SetSwingRightLimit())                         \
    ROW(QxLd_SwingMoveLeft, (QxLdDeviceHandle h), m->SwingMoveLeft())                                   \
    ROW(QxLd_SwingMoveRight, (QxLdDeviceHandle h), m->SwingMoveRight())                                 \
    ROW(QxLd_SetSwingEndAngleThres, (QxLdDeviceHandle h, float f), m->SetSwingEndAngleThres(f))         \
    ROW(QxLd_SetSwingStopAngle, (QxLdDeviceHandle h, int n), m->SetSwingStopAngle(n))                   \
    ROW(QxLd_SetSwingRotateDirect, (QxLdDeviceHandle h, int n), (m->SetSwingRotateDirect(n), 0))                  \
    ROW(QxLd_EnableCheckSwingAngleSpeed, (QxLdDeviceHandle h, QxLdBool b), m->EnableCheckSwingAngleSpeed(b)) \
    ROW(QxLd_EnableSaveSwingParam, (QxLdDeviceHandle h, QxLdBool b), m->EnableSaveSwingParam(b))        \
    ROW(QxLd_SetSwingBackAngleSpeed, (QxLdDeviceHandle h, int n), m->SetSwingBackAngleSpeed(n))         \
    ROW(QxLd_SetRoateAngleThres, (QxLdDeviceHandle h, float f), m->SetRoateAngleThres(f))

// Commands with out-pointers: a null one is refused before the head hears anything.
#define QXLD_SWING_OUT_COMMANDS(ROW)                                                                    \
    ROW(QxLd_GetSwingAngleSpeed, (QxLdDeviceHandle h, int* p1), p1, p1, m->GetSwingAngleSpeed(p1))      \
    ROW(QxLd_GetSwingAngleSpeedRange, (QxLdDeviceHandle h, int* p1, int* p2), p1, p2,                   \
        m->GetSwingAngleSpeedRange(p1, p2))                                                             \
    ROW(QxLd_GetSwingMotorAngle, (QxLdDeviceHandle h, int* p1, int* p2), p1, p2, m->GetSwingMotorAngle(p1, p2)) \
    ROW(QxLd_GetSwingMotorInfo, (QxLdDeviceHandle h, SQxLdSwingMotorInfo* p1), p1, p1, m->GetSwingMotorInfo(p1)) \
    ROW(QxLd_GetSwingMotorWorkRange, (QxLdDeviceHandle h, double* p1, double* p2), p1, p2,              \
        m->GetSwingMotorWorkRange(p1, p2))                                                              \
    ROW(QxLd_GetSwingBackAngleSpeed, (QxLdDeviceHandle h, int* p1), p1, p1, m->GetSwingBackAngleSpeed(p1)) \
    ROW(QxLd_IsEnableCheckSwingAngleSpeed, (QxLdDeviceHandle h, QxLdBool* p1), p1, p1,                  \
        (*p1 = m->IsEnableCheckSwingAngleSpeed(), 0))

// Maintenance commands: name, parameters, the call on d.
#define QXLD_SWING_DEBUG_COMMANDS(ROW)                                                                  \
    ROW(QxLd_SetSpeedPI, (QxLdDeviceHandle h, unsigned char p, unsigned char i), d->SetSpeedPI(p, i))   \
    ROW(QxLd_SetCurrentPI, (QxLdDeviceHandle h, unsigned char p, unsigned char i), d->SetCurrentPI(p, i)) \
    ROW(QxLd_EnableSwingAdjustPI, (QxLdDeviceHandle h, QxLdBool b), d->EnableSwingAdjustPI(b))          \
    ROW(QXLD_UpdateSwing, (QxLdDeviceHandle h, const char* sz), d->UpdateSwing(sz))                     \
    ROW(QxLd_SetSwingSpeedFactor, (QxLdDeviceHandle h, float f), d->SetSwingSpeedFactor(f))             \
    ROW(QXLD_ResetSwing, (QxLdDeviceHandle h), d->ResetSwing())                                         \
    ROW(QXLD_FindMotorZero, (QxLdDeviceHandle h), d->FindMotorZero())                                   \
    ROW(QXLD_MotorSelfCheck, (QxLdDeviceHandle h), d->MotorSelfCheck())                                 \
    ROW(QxLd_CheckSwingSPIComm, (QxLdDeviceHandle h), d->CheckSwingSPIComm())                           \
    /* the log's own answers: a null length -79931, a null buffer asks the length */                   \
    ROW(QxLd_GetSwingDevLog, (QxLdDeviceHandle h, uint8_t* pBuffer, int* pnLength),                     \
        d->GetSwingDevLog(pBuffer, pnLength))

// Each of these reads a pair, and both pointers are required: one null pointer refuses the whole
// read, and neither byte is written.
#define QXLD_SWING_OUT_DEBUG_COMMANDS(ROW)                                                              \
    ROW(QxLd_GetSpeedPI, (QxLdDeviceHandle h, unsigned char* p1, unsigned char* p2), p1, p2, d->GetSpeedPI(p1, p2)) \
    ROW(QxLd_GetCurrentPI, (QxLdDeviceHandle h, unsigned char* p1, unsigned char* p2), p1, p2,          \
        d->GetCurrentPI(p1, p2))

// Value getters: name, value type, body on m writing the code to n.
#define QXLD_SWING_VALUES(ROW)                                                                          \
    ROW(QxLd_IsEnableSwingMotor, bool, return m->IsEnableSwingMotor();)                                 \
    ROW(QxLd_IsSupportSwingMotor, bool, (void)m; return true;)                                          \
    ROW(QxLd_GetSwingCurAngle, float, return m->GetSwingCurAngle(&n);)                                  \
    ROW(QxLd_QueryMotorZero, int, return m->QueryMotorZero(&n);)                                        \
    ROW(QxLd_GetSwingEndAngleThres, float, return m->GetSwingEndAngleThres();)                          \
    ROW(QxLd_GetSwingStopAngle, int, return m->GetSwingStopAngle();)                                    \
    ROW(QxLd_GetRoateAngleThres, float, return m->GetRoateAngleThres();)

// The rows rely on fixed names: the handle parameter must be h and the call must use m. A call
// that needs a comma operator is wrapped in parentheses, as in (m->SetSwingRotateDirect(n), 0),
// because a bare comma would split the macro's arguments.
#define QXLD_SWING_COMMAND(NAME, PARAMS, CALL)                                                          \
    QXLD_API int NAME PARAMS                                                                            \
    {                                                                                                   \
        return MotorCall(#NAME, h, [&](IQxSwingMotorDevice* m) -> int { return CALL; });                \
    }
// The pointers are tested inside MotorCall, after the lookup, so a bad handle is reported ahead of
// a null pointer. Rows with a single pointer pass p1 for both P1 and P2, which lets one macro
// serve both shapes.
#define QXLD_SWING_OUT_COMMAND(NAME, PARAMS, P1, P2, CALL)                                              \
    QXLD_API int NAME PARAMS                                                                            \
    {                                                                                                   \
        return MotorCall(#NAME, h, [&](IQxSwingMotorDevice* m) -> int {                                 \
            return P1 == nullptr || P2 == nullptr ? QXLD_E_INVALID_ARG : CALL;                          \
        });                                                                                             \
    }
// Works like the motor command but offers d, the maintenance interface. The motor parameter is
// left unnamed, so a row that needs both has to be written out, as QxLd_RebootSwing is.
#define QXLD_SWING_DEBUG_COMMAND(NAME, PARAMS, CALL)                                                    \
    QXLD_API int NAME PARAMS                                                                            \
    {                                                                                                   \
        return DebugCall(#NAME, h, [&](IQxSwingMotorDebugInterface* d, IQxSwingMotorDevice*) -> int { return CALL; }); \
    }
// Here the order is motor, then maintenance interface, then pointers: a motor without the
// interface answers QXLD_E_NOT_SUPPORTED even when a pointer is null.
#define QXLD_SWING_OUT_DEBUG_COMMAND(NAME, PARAMS, P1, P2, CALL)                                        \
    QXLD_API int NAME PARAMS                                                                            \
    {                                                                                                   \
        return DebugCall(#NAME, h, [&](IQxSwingMotorDebugInterface* d, IQxSwingMotorDevice*) -> int {   \
            return P1 == nullptr || P2 == nullptr ? QXLD_E_INVALID_ARG : CALL;                          \
        });                                                                                             \
    }
// The body is variadic so that it may hold several statements and commas. It must return a value
// and may set n; the cast to void keeps bodies that ignore n free of unused warnings.
// QxLd_IsSupportSwingMotor never asks the motor anything: reaching its body already proves that
// there is one, and a failed lookup gives false.
#define QXLD_SWING_VALUE(NAME, TYPE, ...)                                                               \
    QXLD_API TYPE NAME(QxLdDeviceHandle h, int* pError)                                                 \
    {                                                                                                   \
        return MotorValue<TYPE>(#NAME, h, pError, [&](IQxSwingMotorDevice* m, int32_t& n) -> TYPE {     \
            (void)n;                                                                                    \
            __VA_ARGS__                                                                                 \
        });                                                                                             \
    }

extern "C" {
// The tables are expanded inside extern "C" so that the exports get unmangled names.
// QxLd_EnableSwingMotorEx ignores its last argument and acts like QxLd_EnableSwingMotor. The stop
// time is cast to unsigned, so -1 reaches the motor as 4294967295.
QXLD_SWING_COMMANDS(QXLD_SWING_COMMAND)
QXLD_SWING_OUT_COMMANDS(QXLD_SWING_OUT_COMMAND)
QXLD_SWING_DEBUG_COMMANDS(QXLD_SWING_DEBUG_COMMAND)
QXLD_SWING_OUT_DEBUG_COMMANDS(QXLD_SWING_OUT_DEBUG_COMMAND)
QXLD_SWING_VALUES(QXLD_SWING_VALUE)

QXLD_API int QxLd_GetSwingScanMode(QxLdDeviceHandle h)
{
    // There is no error pointer to fill, so a failed lookup returns 0, the same as a motor whose
    // mode is 0.
    return MotorValue<int>("QxLd_GetSwingScanMode", h, nullptr,
        [&](IQxSwingMotorDevice* m, int32_t&) -> int { return m->GetSwingScanMode(); });
}

QXLD_API int QxLd_GetSwingVersionCode(QxLdDeviceHandle h)
{
    // As with the scan mode, the lookup code is dropped and 0 stands for every failure.
    return MotorValue<int>("QxLd_GetSwingVersionCode", h, nullptr,
        [&](IQxSwingMotorDevice* m, int32_t&) -> int { return m->GetSwingVersionCode(); });
}

QXLD_API int QxLd_QuerySwingStatus(QxLdDeviceHandle h, int* pError)
{
    // Holds the lookup code first and then, once a motor is found, the code the motor writes.
    // MotorValue is not used because it would drop the status word whenever that code is not 0.
    int32_t nStatus = 0;
    bool bFound = false;
    const int nWord = Guarded("QxLd_QuerySwingStatus", 0, [&]() -> int {
        FeatureRef<IQxSwingMotorDevice> motor;
        nStatus = GetSwingMotorFromHandle(h, &motor);
        if (nStatus != 0) {
            return 0;
        }
        // Set before the query, so it records that a motor exists, not that the query succeeded.
        bFound = true;
        return motor->QuerySwingStatus(&nStatus);
    });
    if (pError != nullptr) {
        *pError = nStatus;
        // With an error pointer the two answers stay apart: the word is returned even if the motor
        // set a code, and it is 0 when no motor was found.
        return nWord;
    }
    // Without one, the return value has to carry both. A lookup that ends in -79995 returns -79995
    // here, where a caller with pError would get 0 and find -79995 in *pError. A code set by the
    // motor itself is not passed on in this case.
    return bFound ? nWord : nStatus;
}

QXLD_API int QxLd_GetSwingRotateDirect(QxLdDeviceHandle h, int* pDirection)
{
    // Tested before the lookup and answered with QXLD_E_NULL_INPUT, unlike the table getters,
    // which look up the motor first and answer QXLD_E_INVALID_ARG.
    if (pDirection == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    return MotorCall("QxLd_GetSwingRotateDirect", h, [&](IQxSwingMotorDevice* m) -> int {
        *pDirection = m->GetSwingRotateDirect();
        // The direction travels through the pointer, so its value can never be taken for an error
        // code.
        return 0;
    });
}

QXLD_API int QxLd_SetSwingMotorWorkRange(QxLdDeviceHandle h, double dNear, double dFar)
{
    const SFrame frame{"QxLd_SetSwingMotorWorkRange", QXLD_E_BAD_HANDLE, ECheckOrder::SdkFirst};
    // The limits belong to the head and the range to its motor, so the head is resolved first and
    // the motor only after the range has passed.
    return DeviceCall<IQxKestrinDevice>(frame, h, [&](IQxKestrinDevice* p) -> int {
        // Zero counts as no limit in the test below, so a head that writes nothing leaves the
        // range unchecked.
        double dMaxNear = 0.0;
        double dMaxFar = 0.0;
        p->GetMaxWorkRange(&dMaxNear, &dMaxFar);
        // A maximum of 0 was never set and limits nothing.
        if (dMaxNear > 1e-4 && dMaxFar > 1e-4 && (dNear < dMaxNear || dFar > dMaxFar)) {
            // With limits of 300 and 2000, a request for 200 to 1500 is refused because 200 is
            // below 300, while 350 to 1800 goes on to the motor. Both limits must be set for
            // either to count: with 0 and 2000 nothing is refused here.
            return QXLD_E_NULL_INPUT;
        }
        // The motor is looked up again from the handle, so a head without one gives the lookup
        // code here, after the range test.
        return MotorCall("QxLd_SetSwingMotorWorkRange", h,
            [&](IQxSwingMotorDevice* m) { return m->SetSwingMotorWorkRange(dNear, dFar); });
    });
}

QXLD_API int QxLd_RebootSwing(QxLdDeviceHandle h)
{
    return DebugCall("QxLd_RebootSwing", h, [&](IQxSwingMotorDebugInterface* d, IQxSwingMotorDevice* m) -> int {
        int32_t nStart = 0;
        int32_t nEnd = 0;
        // If the angles cannot be read there is no end angle to turn to, and the reboot goes ahead
        // from the current position. The result of the turn is not looked at either, so only the
        // reboot decides the return code.
        if (m->GetSwingMotorAngle(&nStart, &nEnd) == 0) {
            m->RotateSwing(static_cast<float>(nEnd), true);  // the reboot starts from the end angle
        }
        return d->RebootSwing();
    });
}

QXLD_API QxLdBool QxLd_FindSwing(QxLdDeviceHandle h, int* pError)
{
    // A null handle is reported before a missing SDK, the reverse of the SdkFirst order in
    // QxLd_SetSwingMotorWorkRange.
    const SFrame frame{"QxLd_FindSwing", QXLD_E_BAD_HANDLE, ECheckOrder::HandleFirst};
    return DeviceValue<IQxKestrinDevice, bool>(frame, h, pError, false, [&](IQxKestrinDevice* p, int& n) {
        bool bFound = false;
        // The question goes to the head and not through the motor lookup, so it can be asked when
        // no motor object is available. The head's code goes to the error and the flag is the
        // result.
        n = p->FindSwing(&bFound);
        return bFound;
    });
}

QXLD_API QxLdBool QxLd_IsSupportEndAngleThres(QxLdDeviceHandle h, int* pError)
{
    // Every code given to this frame is QXLD_E_NOT_SUPPORTED, so a caller sees one answer for a
    // handle of the wrong kind and for a head without a motor.
    const SFrame frame{"QxLd_IsSupportEndAngleThres", QXLD_E_NOT_SUPPORTED, ECheckOrder::SdkFirst,
        QXLD_E_NOT_SUPPORTED, QXLD_E_NOT_SUPPORTED};
    return DeviceValue<IQxKestrinDevice, bool>(frame, h, pError, false, [&](IQxKestrinDevice* p, int& n) {
        QxRef<IQxSwingMotorDevice> motor;
        // Both the return value and the pointer are tested, since either can say that there is no
        // motor. The reference serves only this test and is released on return.
        if (!p->GetSwingMotorDevice(motor.Out()) || !motor) {
            n = QXLD_E_NOT_SUPPORTED;
            return false;
        }
        // The head answers for its motor, which is why the motor's presence is settled first. A
        // plain false leaves n alone and so differs from the false with a code above.
        return p->IsSupportEndAngleThres();
    });
}

QXLD_API QxLdBool QxLd_IsSupportHighFrequenceFallingEdge(QxLdDeviceHandle h, int* pError)
{
    // Starts as false and is filled by the helper, so a lookup that stops early leaves no stray
    // value.
    bool bSupport = false;
    const int n = Guarded("QxLd_IsSupportHighFrequenceFallingEdge", QXLD_E_FAILED,
        [&]() { return IsSupportHighFrequenceFallingEdgeFromHandle(h, &bSupport); });
    if (pError != nullptr) {
        *pError = n;
    }
    // True needs both a clean code and the flag. A false alone may mean either no support or a
    // failed lookup, and only *pError tells which.
    return n == 0 && bSupport;
}
}
