// Trigger and encoder exports. Most are one call on the device's trigger interface; they differ
// only in whether any device with that interface is served or Kestrin heads alone, and in the
// default a failed query answers.
#include "head/chain/dalbox_device.h"
#include "head/chain/kestrin_device.h"
#include "head/chain/trigger_interface.h"
#include "qxld/qxld_trigger.h"
#include "sdk/exports/export_frame.h"

using namespace qxexp;

namespace {

// These are the values GetDeviceType answers. They are compared one at a time with ==, never
// combined or masked, although 1, 2 and 4 look like bits.
constexpr int kDalbox = 1;
constexpr int kTrellon = 2;
constexpr int kKestrin = 4;

// All exports here build their frame with this function, so they share the SdkFirst check order.
// Only the miss code varies: the QxLd_GetEnInPointSignal row replaces the default with
// QXLD_E_NOT_SUPPORTED.
constexpr SFrame Frame(const char* szExport, int nMissCode = QXLD_E_BAD_HANDLE)
{
    return {szExport, nMissCode, ECheckOrder::SdkFirst};
}

// The side interface is reached by a cast that adds no reference.
IQxTriggerInterface* Trigger(IQxDevice* p)
{
    // The cast crosses from the device to another interface of the same object and gives null when
    // the object lacks it. Callers must test the result, must not release it, and may use it only
    // while they hold p.
    return dynamic_cast<IQxTriggerInterface*>(p);
}

// Any device with a trigger interface; -80000 for one without.
template <typename Fn>
int TriggerCall(const char* szExport, void* hDevice, Fn&& fn)
{
    // Failures come in two layers: a handle that does not resolve is answered by DeviceCall with
    // the frame's code, and only a resolved device reaches the interface test. Past both, the code
    // from fn is returned as it is.
    return DeviceCall<IQxDevice>(Frame(szExport), hDevice, [&](IQxDevice* p) -> int {
        IQxTriggerInterface* pTrigger = Trigger(p);
        return pTrigger != nullptr ? fn(pTrigger) : QXLD_E_NOT_SUPPORTED;
    });
}

// Kestrin heads only, decided by the device kind; -80000 for every other device.
template <typename Fn>
int KestrinTriggerCall(const char* szExport, void* hDevice, Fn&& fn)
{
    return DeviceCall<IQxDevice>(Frame(szExport), hDevice, [&](IQxDevice* p) -> int {
        // The kind is tested before the cast, so having the interface is not enough. A device of
        // kind 2 with a trigger interface is served by TriggerCall but gets QXLD_E_NOT_SUPPORTED
        // here.
        IQxTriggerInterface* pTrigger = p->GetDeviceType() == kKestrin ? Trigger(p) : nullptr;
        return pTrigger != nullptr ? fn(pTrigger) : QXLD_E_NOT_SUPPORTED;
    });
}

// A Kestrin head's own operation, gated by kind as the trigger operations are.
template <typename Fn>
int KestrinDeviceCall(const char* szExport, void* hDevice, Fn&& fn)
{
    return DeviceCall<IQxDevice>(Frame(szExport), hDevice, [&](IQxDevice* p) -> int {
        // Both conditions must hold: a device of another kind is never cast, and one of kind 4
        // that does not implement IQxKestrinDevice is refused with the same code.
        auto* pKestrin = p->GetDeviceType() == kKestrin ? dynamic_cast<IQxKestrinDevice*>(p) : nullptr;
        return pKestrin != nullptr ? fn(pKestrin) : QXLD_E_NOT_SUPPORTED;
    });
}

// Query of the trigger interface: fn(trigger, status) -> V; vDefault on any failure.
template <typename V, typename Fn>
V TriggerValue(const SFrame& frame, void* hDevice, int* pError, V vDefault, Fn&& fn)
{
    // The lambda has two outputs, the value it returns and the status it sets through nStatus.
    // Each helper built on this one has to fill in both.
    return DeviceValue<IQxDevice, V>(frame, hDevice, pError, vDefault, [&](IQxDevice* p, int& nStatus) -> V {
        IQxTriggerInterface* pTrigger = Trigger(p);
        if (pTrigger == nullptr) {
            // The default alone cannot signal a failure, because false is also a proper answer of
            // a flag. The status is what tells the two apart.
            nStatus = QXLD_E_NOT_SUPPORTED;
            return vDefault;
        }
        return fn(pTrigger, nStatus);
    });
}

// A getter that writes through a pointer and answers its code.
template <typename V>
V ReadThrough(const SFrame& frame, void* hDevice, int* pError, V vDefault,
              int (IQxTriggerInterface::*pfnRead)(V*))
{
    // V is the getter's pointer type as well as the result type, so the default passed in must
    // convert to exactly what the getter writes.
    return TriggerValue<V>(frame, hDevice, pError, vDefault, [&](IQxTriggerInterface* p, int& nStatus) {
        // Starting from the default covers a getter that fails without writing. For
        // QxLd_GetEnInPointSignal, v starts at 1; if the getter returns an error and leaves v
        // alone, the lambda yields 1 with that error in nStatus.
        V v = vDefault;
        nStatus = (p->*pfnRead)(&v);
        return v;
    });
}

// A getter that answers the value and writes its code.
bool AnswerFlag(const char* szExport, void* hDevice, int* pError, bool (IQxTriggerInterface::*pfnRead)(int32_t*))
{
    return TriggerValue<bool>(Frame(szExport), hDevice, pError, false, [&](IQxTriggerInterface* p, int& nStatus) {
        // The getter wants an int32_t pointer while the status is an int reference, so the code
        // goes through a local and is copied after the call. Starting at 0 makes a getter that
        // writes no code count as a success.
        int32_t nCode = 0;
        const bool b = (p->*pfnRead)(&nCode);
        nStatus = nCode;
        return b;
    });
}

// A flag of a Kestrin head's trigger interface; -79995 for any other device.
template <typename Fn>
bool KestrinFlag(const char* szExport, void* hDevice, int* pError, Fn&& fn)
{
    // Here the lookup itself asks for IQxKestrinDevice instead of comparing the kind, so another
    // device fails in the frame and gets the frame's miss code. KestrinTriggerCall answers
    // QXLD_E_NOT_SUPPORTED in the same situation.
    return DeviceValue<IQxKestrinDevice, bool>(Frame(szExport), hDevice, pError, false,
                                               [&](IQxKestrinDevice* p, int& nStatus) -> bool {
                                                   IQxTriggerInterface* pTrigger = Trigger(p);
                                                   if (pTrigger == nullptr) {
                                                       // Reached only by a Kestrin head whose object has no
                                                       // trigger interface, which keeps this case distinct
                                                       // from a device of the wrong type.
                                                       nStatus = QXLD_E_NOT_SUPPORTED;
                                                       return false;
                                                   }
                                                   return fn(pTrigger, nStatus);
                                               });
}

}  // namespace

// Commands on any device with a trigger interface: name, parameter type, the call on t.
#define QXLD_TRIGGER_COMMANDS(ROW)                                                  \
    ROW(QxLd_SetTriggerPolar, QxLdBool, t->SetTriggerPolar(v))                      \
    ROW(QxLd_SetTriggerDivCoe, int, t->SetTriggerDivCoe(v))                         \
    ROW(QxLd_IgnoreTriggerExtSignal, QxLdBool, t->IgnoreTriggerExtSignal(v))        \
    ROW(QxLd_EnableTriggerHwExtEn, QxLdBool, t->EnableTriggerHwExtEn(v))            \
    ROW(QxLd_GenerateTriggerSoftExtEn, QxLdBool, t->GenerateTriggerSoftExtEn(v))    \
    ROW(QxLd_SetStrobeTriggerOutMode, int, t->SetStrobeTriggerOutMode(v))           \
    ROW(QxLd_GenerateTriggerOutSignal, QxLdBool, t->GenerateTriggerOutSignal(v))

// Commands for Kestrin heads only.
#define QXLD_KESTRIN_TRIGGER_COMMANDS(ROW)                                          \
    ROW(QxLd_SwapTriggerSignal, QxLdBool, t->SwapTriggerSignal(v))                  \
    ROW(QxLd_SetEnInPointSignal, int, t->SetEnInPointSignal(v))                     \
    ROW(QxLd_SetTriggerDebounce, int, t->SetTriggerDebounce(v))

// Queries writing through a pointer: name, value type, default, getter, miss code.
#define QXLD_TRIGGER_READS(ROW)                                                                     \
    ROW(QxLd_GetTriggerDivCoe, int, 0, GetTriggerDivCoe, QXLD_E_BAD_HANDLE)                         \
    ROW(QxLd_GetEnInPointSignal, int, 1, GetEnInPointSignal, QXLD_E_NOT_SUPPORTED)                  \
    ROW(QxLd_GetStrobeTriggerOutMode, int, 0, GetStrobeTriggerOutMode, QXLD_E_BAD_HANDLE)

// Flags answered with the code in the error: name, getter.
#define QXLD_TRIGGER_FLAGS(ROW)                                 \
    ROW(QxLd_GetTriggerPolar, GetTriggerPolar)                  \
    ROW(QxLd_IsIgnoreTriggerExtSignal, IsIgnoreTriggerExtSignal) \
    ROW(QxLd_IsEnableTriggerHwExtEn, IsEnableTriggerHwExtEn)

// A row's call is pasted into the lambda, so it must be written with t for the interface and v for
// the argument. #NAME turns the export's name into the text given to the frame.
#define QXLD_TRIGGER_COMMAND(NAME, ARG, CALL)                                                      \
    QXLD_API int NAME(QxLdDeviceHandle hDevice, ARG v)                                             \
    {                                                                                              \
        return TriggerCall(#NAME, hDevice, [&](IQxTriggerInterface* t) { return CALL; });          \
    }

// Differs from the macro above only in the helper, so moving a row between the two lists changes
// which devices are served and nothing else.
#define QXLD_KESTRIN_TRIGGER_COMMAND(NAME, ARG, CALL)                                              \
    QXLD_API int NAME(QxLdDeviceHandle hDevice, ARG v)                                             \
    {                                                                                              \
        return KestrinTriggerCall(#NAME, hDevice, [&](IQxTriggerInterface* t) { return CALL; });   \
    }

// The value is read as int32_t whatever TYPE says and converted on return, so GETTER must take an
// int32_t pointer and return an int code. DEFAULT is what a failed lookup answers.
#define QXLD_TRIGGER_READ(NAME, TYPE, DEFAULT, GETTER, MISS)                                       \
    QXLD_API TYPE NAME(QxLdDeviceHandle hDevice, int* pError)                                      \
    {                                                                                              \
        return ReadThrough<int32_t>(Frame(#NAME, MISS), hDevice, pError, DEFAULT,                  \
                                    &IQxTriggerInterface::GETTER);                                 \
    }

// GETTER must return bool and take an int32_t pointer for its code. A getter that returns its code
// and writes the flag does not fit this row type.
#define QXLD_TRIGGER_FLAG(NAME, GETTER)                                                            \
    QXLD_API QxLdBool NAME(QxLdDeviceHandle hDevice, int* pError)                                  \
    {                                                                                              \
        return AnswerFlag(#NAME, hDevice, pError, &IQxTriggerInterface::GETTER);                   \
    }

extern "C" {
// For example, the QxLd_SetTriggerDivCoe row becomes a function taking the handle and an int v,
// which returns TriggerCall with t->SetTriggerDivCoe(v) as its body.
QXLD_TRIGGER_COMMANDS(QXLD_TRIGGER_COMMAND)
QXLD_KESTRIN_TRIGGER_COMMANDS(QXLD_KESTRIN_TRIGGER_COMMAND)
QXLD_TRIGGER_READS(QXLD_TRIGGER_READ)
QXLD_TRIGGER_FLAGS(QXLD_TRIGGER_FLAG)

QXLD_API int QxLd_GenerateTriggerSignal(QxLdDeviceHandle hDevice)
{
    return TriggerCall("QxLd_GenerateTriggerSignal", hDevice,
                       [](IQxTriggerInterface* t) { return t->GenerateTriggerSignal(); });
}

QXLD_API int QxLd_SetTriggerDelay(QxLdDeviceHandle hDevice, int nTriggerType, int nDelay)
{
    // Type and delay are handed on without a range test, so accepting or refusing a value is up to
    // the head's trigger interface.
    return KestrinTriggerCall("QxLd_SetTriggerDelay", hDevice,
                              [&](IQxTriggerInterface* t) { return t->SetTriggerDelay(nTriggerType, nDelay); });
}

QXLD_API int QxLd_GetTriggerDelay(QxLdDeviceHandle hDevice, int nTriggerType, int* pnDelay)
{
    // The result is a code and the delay comes back through pnDelay. When the handle fails or the
    // device is of another kind, the lambda's call is not made and *pnDelay keeps its old content.
    return KestrinTriggerCall("QxLd_GetTriggerDelay", hDevice,
                              [&](IQxTriggerInterface* t) { return t->GetTriggerDelay(nTriggerType, pnDelay); });
}

QXLD_API int QxLd_GetEncoderStatus(QxLdDeviceHandle hDevice, uint32_t* pnStatus)
{
    // The encoder operations belong to the Kestrin device interface, not to the trigger interface,
    // hence the other helper. On a refused device *pnStatus is not written.
    return KestrinDeviceCall("QxLd_GetEncoderStatus", hDevice,
                             [&](IQxKestrinDevice* p) { return p->GetEncoderStatus(pnStatus); });
}

QXLD_API int QxLd_ResetEncoder(QxLdDeviceHandle hDevice)
{
    return KestrinDeviceCall("QxLd_ResetEncoder", hDevice, [](IQxKestrinDevice* p) { return p->ResetEncoder(); });
}

QXLD_API int QxLd_SetTriggerMode(QxLdDeviceHandle hDevice, int nMode)
{
    return DeviceCall<IQxDevice>(Frame("QxLd_SetTriggerMode"), hDevice, [&](IQxDevice* p) -> int {
        const int nKind = p->GetDeviceType();
        // The || is evaluated before the ?:, so both kinds lead to the cast. A Kestrin head is
        // thus driven through IQxTrellonDevice as well. Kind 1 is refused here, although
        // QxLd_GetTriggerMode can read its mode.
        auto* pTrellon = nKind == kTrellon || nKind == kKestrin ? dynamic_cast<IQxTrellonDevice*>(p) : nullptr;
        return pTrellon != nullptr ? pTrellon->SetTriggerMode(nMode) : QXLD_E_NOT_SUPPORTED;
    });
}

QXLD_API int QxLd_GetTriggerMode(QxLdDeviceHandle hDevice, int* pError)
{
    return DeviceValue<IQxDevice, int>(Frame("QxLd_GetTriggerMode"), hDevice, pError, -1,
                                       [&](IQxDevice* p, int& nStatus) -> int {
                                           const int nKind = p->GetDeviceType();
                                           // The same -1 is the default given to DeviceValue, so a
                                           // mode that could not be read looks alike whether the
                                           // lookup or the getter failed.
                                           int32_t nMode = -1;
                                           // Set before the branches so that each path without a
                                           // getter call ends as unsupported: an unknown kind, or
                                           // a known kind whose cast fails. A device of kind 3
                                           // takes neither branch and yields -1 with this code; a
                                           // getter that runs overwrites it.
                                           nStatus = QXLD_E_NOT_SUPPORTED;
                                           if (nKind == kTrellon || nKind == kKestrin) {
                                               if (auto* pTrellon = dynamic_cast<IQxTrellonDevice*>(p)) {
                                                   nStatus = pTrellon->GetTriggerMode(&nMode);
                                               }
                                           } else if (nKind == kDalbox) {
                                               // The box has its own interface for the mode, so it
                                               // needs a separate cast; the Trellon one is not
                                               // tried for kind 1.
                                               if (auto* pBox = dynamic_cast<IQxDalboxDevice*>(p)) {
                                                   nStatus = pBox->GetTriggerMode(&nMode);
                                               }
                                           }
                                           return nMode;
                                       });
}

QXLD_API int QxLd_GetTriggerDebounce(QxLdDeviceHandle hDevice, int* pError)
{
    // These two checks answer in the result and leave the caller's error alone.
    const int nCheck = Guarded("QxLd_GetTriggerDebounce", QXLD_E_FAILED,
                               [&] { return CheckSdkAndHandle(Frame("QxLd_GetTriggerDebounce"), hDevice); });
    // The failure code is returned in place of the debounce value, so a host must look at the
    // result as well as at its error variable.
    if (nCheck != 0) {
        return nCheck;
    }
    // Failures found from here on take the usual route: a device without a trigger interface sets
    // the status to QXLD_E_NOT_SUPPORTED and answers 0.
    return ReadThrough<int32_t>(Frame("QxLd_GetTriggerDebounce"), hDevice, pError, 0,
                                &IQxTriggerInterface::GetTriggerDebounce);
}

// Kestrin heads are asked too: the head keeps the switch in a register it reads back.
QXLD_API QxLdBool QxLd_IsTriggerOutOnSignal(QxLdDeviceHandle hDevice, int* pError)
{
    return TriggerValue<bool>(Frame("QxLd_IsTriggerOutOnSignal"), hDevice, pError, false,
                              [](IQxTriggerInterface* t, int& nStatus) {
                                  // This getter returns its code and writes the flag, the reverse
                                  // of those behind AnswerFlag. Starting at false gives a defined
                                  // answer when it fails without writing.
                                  bool bOn = false;
                                  nStatus = t->IsTriggerOutOnSignal(&bOn);
                                  return bOn;
                              });
}

QXLD_API QxLdBool QxLd_IsSwapTriggerSignal(QxLdDeviceHandle hDevice, int* pError)
{
    return KestrinFlag("QxLd_IsSwapTriggerSignal", hDevice, pError, [](IQxTriggerInterface* t, int& nStatus) {
        // Same code-through-a-local step as in AnswerFlag, repeated because that helper accepts
        // any device with a trigger interface and this query is for Kestrin heads.
        int32_t nCode = 0;
        const bool b = t->IsSwapTriggerSignal(&nCode);
        nStatus = nCode;
        return b;
    });
}

QXLD_API QxLdBool QxLd_IsSupportBiPhaseEncoder(QxLdDeviceHandle hDevice, int* pError)
{
    // The getter has no code of its own and the lambda leaves its status parameter alone, so an
    // error can come only from the device lookup or a missing trigger interface.
    return KestrinFlag("QxLd_IsSupportBiPhaseEncoder", hDevice, pError,
                       [](IQxTriggerInterface* t, int&) { return t->IsSupportBiPhaseEncoder(); });
}
}  // extern "C"
