// Camera, exposure and image-processing exports. Most are one device call; they differ in the
// device kinds served, the lookup and its miss code, and the check order of the queries.
#include <cstring>

#include "head/chain/corvane_device.h"
#include "head/chain/dalbox_device.h"
#include "head/chain/kestrin_device.h"
#include "head/features/hardware_laser_algo.h"
#include "qxld/qxld_camera.h"
#include "sdk/exports/export_frame.h"

using namespace qxexp;

namespace {

// Numbers compared with GetDeviceType(). Kinds 2 and 5 have no constant of their own here;
// kLastEyeKind is just the upper bound of the range test in ByKind.
constexpr int kDalbox = 1;
constexpr int kCorvane = 3;
constexpr int kKestrin = 4;
constexpr int kLastEyeKind = 5;

// Short names for the order of the frame's handle and SDK tests. The order shows only when both
// tests would fail, since it settles which failure is reported.
constexpr ECheckOrder kOrderA = ECheckOrder::HandleFirst;
constexpr ECheckOrder kOrderB = ECheckOrder::SdkFirst;

// Every device kind: kind 1 through the Dalbox interface, 2 to 5 through the eye device's.
// The Dalbox interface keeps the eye operations in their places, so one cast serves both.
template <typename Fn>
int ByKind(const char* szExport, void* hDevice, Fn&& fn)
{
    // The lookup asks for the base IQxDevice, so QXLD_E_BAD_HANDLE is left for handles that lead
    // to no device at all. A device that exists but is not served gets QXLD_E_NOT_SUPPORTED below.
    return DeviceCall<IQxDevice>({szExport, QXLD_E_BAD_HANDLE}, hDevice, [&](IQxDevice* p) -> int {
        const int nKind = p->GetDeviceType();
        auto* pEye = dynamic_cast<IQxEyeDevice*>(p);
        // Both tests are needed: a kind of 0 or 6 is refused even if the cast works, and a kind in
        // 1 to 5 is refused if the object lacks the eye interface, which keeps fn from getting a
        // null pointer.
        if (nKind < kDalbox || nKind > kLastEyeKind || pEye == nullptr) {
            return QXLD_E_NOT_SUPPORTED;
        }
        return fn(pEye);
    });
}

// A device of one kind as T: -80000 for every other kind.
template <typename T, typename Fn>
int OfKind(int nWantedKind, const char* szExport, void* hDevice, Fn&& fn)
{
    // Looking up the base type and casting afterwards gives a wrong kind its own answer. For a
    // Corvane head (kind 3) passed to QxLd_EnableGauss the wanted kind is 4, so the result is
    // QXLD_E_NOT_SUPPORTED and not QXLD_E_BAD_HANDLE.
    return DeviceCall<IQxDevice>({szExport, QXLD_E_BAD_HANDLE}, hDevice, [&](IQxDevice* p) -> int {
        auto* pDevice = dynamic_cast<T*>(p);
        // The kind number and the interface must agree. An object that implements T but reports
        // another kind is refused, which is stricter than the lookup by interface in Kestrin().
        if (p->GetDeviceType() != nWantedKind || pDevice == nullptr) {
            return QXLD_E_NOT_SUPPORTED;
        }
        return fn(pDevice);
    });
}

// For exports that must answer QXLD_E_NOT_SUPPORTED on other device kinds. Moving an export from
// here to Kestrin() changes both the devices it accepts and the code it gives the rest.
template <typename Fn>
int KestrinByKind(const char* szExport, void* hDevice, Fn&& fn)
{
    return OfKind<IQxKestrinDevice>(kKestrin, szExport, hDevice, std::forward<Fn>(fn));
}

// The Corvane counterpart of KestrinByKind, with the same two codes: QXLD_E_BAD_HANDLE for no
// device, QXLD_E_NOT_SUPPORTED for a device of another kind.
template <typename Fn>
int CorvaneByKind(const char* szExport, void* hDevice, Fn&& fn)
{
    return OfKind<IQxCorvaneDevice>(kCorvane, szExport, hDevice, std::forward<Fn>(fn));
}

// A Kestrin head by interface; the miss code is the export's.
template <typename Fn>
int Kestrin(const char* szExport, int nMissCode, void* hDevice, Fn&& fn)
{
    // No kind test here: the interface alone decides, whatever GetDeviceType() returns. A device
    // of another type falls under nMissCode, together with a handle that leads nowhere.
    return DeviceCall<IQxKestrinDevice>({szExport, nMissCode}, hDevice, std::forward<Fn>(fn));
}

// A Kestrin flag read through an int-returning getter; default false.
QxLdBool KestrinFlag(const char* szExport, ECheckOrder eOrder, void* hDevice, int* pError,
                     int (IQxKestrinDevice::*pfnRead)(bool*))
{
    // pfnRead fits getters of the form int(bool*). Those that return the bool directly, start from
    // true or need another miss code call DeviceValue themselves, as QxLd_IsEnableCompress and
    // QxLd_IsSupportIntensityData do.
    return DeviceValue<IQxKestrinDevice>({szExport, QXLD_E_BAD_HANDLE, eOrder}, hDevice, pError, false,
                                         [&](IQxKestrinDevice* p, int& nStatus) {
                                             bool b = false;
                                             // The call through the member pointer still
                                             // dispatches virtually. b is preset, so a getter that
                                             // fails without writing leaves false.
                                             nStatus = (p->*pfnRead)(&b);
                                             return b;
                                         });
}

// ---- laser-algorithm registers by name ---------------------------------------------------

// The first register, in index order, whose name begins with szWanted. 0 with the index;
// the count's own error; -80000 when none matches or a name could not be read.
int FindAlgoReg(IQxHardwareLaserAlgo* pIAlgo, const char* szWanted, int32_t* pnIndex)
{
    int32_t nError = 0;
    // A count of 0 without an error is not a failure here: the loop is skipped and the search ends
    // as "none matches".
    const uint32_t nCount = pIAlgo->GetAutoRegCount(&nError);
    if (nError != 0) {
        return nError;
    }
    // Only this many characters are compared, so a prefix is enough. For "FltrRgnTh" it is 9, and
    // a register called "FltrRgnTh0" would match too; if several share the prefix, the lowest
    // index wins.
    const size_t nWanted = std::strlen(szWanted);
    char szRegName[64];
    for (uint32_t i = 0; i < nCount; ++i) {
        // Cleared for each register so that a short name does not keep the tail of a longer one
        // read before it.
        std::memset(szRegName, 0, sizeof(szRegName));
        // One unreadable name ends the search, even if a later register would have matched. The
        // result is then the same warning and -80000 as for a name that does not exist.
        if (pIAlgo->GetAutoRegName(static_cast<int32_t>(i), szRegName) != 0) {
            break;
        }
        // Forces an end after at most 63 characters, whatever the getter stored.
        szRegName[sizeof(szRegName) - 1] = '\0';
        if (std::strncmp(szRegName, szWanted, nWanted) == 0) {
            *pnIndex = static_cast<int32_t>(i);
            return 0;
        }
    }
    QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "no laser-algorithm register named %s", szWanted);
    // *pnIndex is left as it was on this path and on the count error; callers may use the index
    // only after a 0.
    return QXLD_E_NOT_SUPPORTED;
}

int WriteAlgoReg(const char* szExport, void* hDevice, const char* szName, int32_t nValue)
{
    // Three steps, each of which ends the call with its own code: handle to algorithm interface,
    // name to index, index to write. The index is looked up on each call and not kept, so it
    // always belongs to the device at hand.
    return Guarded(szExport, QXLD_E_FAILED, [&]() -> int {
        FeatureRef<IQxHardwareLaserAlgo> algo;
        const int nLookup = GetHardwareLaserAlgoFromHandle(hDevice, &algo);
        if (nLookup != 0) {
            return nLookup;
        }
        int32_t nIndex = 0;
        const int nFind = FindAlgoReg(algo.Get(), szName, &nIndex);
        if (nFind != 0) {
            return nFind;
        }
        // The value is passed by address with its size, here the 4 bytes of an int32_t; nValue is
        // this function's own copy and lives until the call returns.
        return algo->SetAutoRegVal(nIndex, &nValue, sizeof(nValue));
    });
}

// The value into *pnValue (0 when any step fails).
int ReadAlgoReg(const char* szExport, void* hDevice, const char* szName, int32_t* pnValue)
{
    *pnValue = 0;
    // The zero is stored before this guarded part, so each early return below leaves 0 in
    // *pnValue. pnValue itself must not be null; the callers in this file pass a local.
    return Guarded(szExport, QXLD_E_FAILED, [&]() -> int {
        FeatureRef<IQxHardwareLaserAlgo> algo;
        const int nLookup = GetHardwareLaserAlgoFromHandle(hDevice, &algo);
        if (nLookup != 0) {
            return nLookup;
        }
        int32_t nIndex = 0;
        const int nFind = FindAlgoReg(algo.Get(), szName, &nIndex);
        if (nFind != 0) {
            return nFind;
        }
        const int nResult = algo->GetAutoRegVal(nIndex, pnValue);
        // Needed although the value was zeroed at the start, because a failing read may have
        // stored something.
        if (nResult != 0) {
            *pnValue = 0;
        }
        return nResult;
    });
}

int GetAlgoReg(const char* szExport, void* hDevice, const char* szName, int* pOut)
{
    // Reads into a local so that *pOut keeps its old value on failure, where ReadAlgoReg would
    // have set it to 0. A null pOut is accepted: the register is still read and the status
    // returned.
    int32_t nValue = 0;
    const int nResult = ReadAlgoReg(szExport, hDevice, szName, &nValue);
    if (nResult == 0 && pOut != nullptr) {
        *pOut = nValue;
    }
    return nResult;
}

}  // namespace

extern "C" {

// ---- every device kind -------------------------------------------------------------------

QXLD_API int QxLd_ConfigEyeExpose(QxLdDeviceHandle hDevice, int nCamera, int nExpose)
{
    // Camera number and exposure are not range-checked in this layer; the device's own answer is
    // returned.
    return ByKind(__func__, hDevice, [&](IQxEyeDevice* p) { return p->ConfigEyeExpose(nCamera, nExpose); });
}

QXLD_API int QxLd_GetConfigEyeExpose(QxLdDeviceHandle hDevice, int* pCamera, int* pExpose)
{
    return ByKind(__func__, hDevice, [&](IQxEyeDevice* p) -> int {
        // Tested after the kind, so null pointers on an unserved device give QXLD_E_NOT_SUPPORTED,
        // and QXLD_E_INVALID_ARG needs a device that would have answered.
        if (pCamera == nullptr || pExpose == nullptr) {
            return QXLD_E_INVALID_ARG;
        }
        return p->GetConfigEyeExpose(pCamera, pExpose);
    });
}

QXLD_API int QxLd_EnableDenoiseMode(QxLdDeviceHandle hDevice, QxLdBool bEnable)
{
    return ByKind(__func__, hDevice, [&](IQxEyeDevice* p) { return p->EnableDenoiseMode(bEnable); });
}

QXLD_API int QxLd_SetCameraGain(QxLdDeviceHandle hDevice, int nCamera, unsigned short nGain)
{
    return ByKind(__func__, hDevice, [&](IQxEyeDevice* p) -> int {
        // Narrows the range of ByKind: kind 1 passes at once, kinds 2 to 5 only with the Trellon
        // interface. A kind 4 device without it gets QXLD_E_NOT_SUPPORTED although ByKind let it
        // in.
        if (p->GetDeviceType() != kDalbox && dynamic_cast<IQxTrellonDevice*>(p) == nullptr) {
            return QXLD_E_NOT_SUPPORTED;
        }
        return p->SetCameraGain(nCamera, nGain);
    });
}

QXLD_API int QxLd_SetFrameRate(QxLdDeviceHandle hDevice, int nRate)
{
    // The head takes 16 bits: larger rates wrap.
    const auto nCut = static_cast<uint16_t>(static_cast<uint32_t>(nRate) & 0xFFFFu);
    // No rate is refused here: 65537 arrives as 1 and -1 as 65535.
    return ByKind(__func__, hDevice, [&](IQxEyeDevice* p) { return p->SetFrameRate(nCut); });
}

QXLD_API int QxLd_GetFrameRate(QxLdDeviceHandle hDevice, int* pRate)
{
    return Guarded(__func__, QXLD_E_FAILED, [&]() -> int {
        const SFrame frame{__func__, QXLD_E_BAD_HANDLE};
        // Done ahead of DeviceCall so that a null pRate is reported after a bad SDK state or
        // handle, but before the device is looked up.
        const int nCheck = CheckSdkAndHandle(frame, hDevice);
        if (nCheck != 0) {
            return nCheck;
        }
        if (pRate == nullptr) {
            return QXLD_E_NULL_INPUT;
        }
        // Looks for the eye interface directly, without the kind range of ByKind, so a device
        // lacking that interface gives QXLD_E_BAD_HANDLE here and not QXLD_E_NOT_SUPPORTED.
        return DeviceCall<IQxEyeDevice>(frame, hDevice, [&](IQxEyeDevice* p) -> int {
            uint16_t nRate = 0;
            const int nResult = p->GetFrameRate(&nRate);
            // The 16-bit rate is widened and stored on success only; after an error *pRate still
            // has the caller's old value.
            if (nResult == 0) {
                *pRate = nRate;
            }
            return nResult;
        });
    });
}

QXLD_API int QxLd_GetCameraGain(QxLdDeviceHandle hDevice, int nCamera, unsigned short* pGain)
{
    return Guarded(__func__, QXLD_E_FAILED, [&]() -> int {
        const SFrame frame{__func__, QXLD_E_BAD_HANDLE};
        const int nCheck = CheckSdkAndHandle(frame, hDevice);
        if (nCheck != 0) {
            return nCheck;
        }
        // The same place in the order as the null test in QxLd_GetFrameRate, but with another
        // code: QXLD_E_EMPTY there would be QXLD_E_NULL_INPUT. Callers may depend on the
        // difference.
        if (pGain == nullptr) {
            return QXLD_E_EMPTY;
        }
        return DeviceCall<IQxDevice>(frame, hDevice, [&](IQxDevice* p) -> int {
            // Reading needs the Trellon interface for every kind. The exception that
            // QxLd_SetCameraGain makes for kind 1 does not exist on this side.
            auto* pTrellon = dynamic_cast<IQxTrellonDevice*>(p);
            return pTrellon == nullptr ? QXLD_E_NOT_SUPPORTED : pTrellon->GetCameraGain(nCamera, pGain);
        });
    });
}

QXLD_API QxLdBool QxLd_IsEnableDenoiseMode(QxLdDeviceHandle hDevice, int* pError)
{
    return DeviceValue<IQxDevice>({__func__, QXLD_E_BAD_HANDLE, kOrderB}, hDevice, pError, false,
                                  [&](IQxDevice* p, int& nStatus) {
                                      auto* pKestrin = dynamic_cast<IQxKestrinDevice*>(p);
                                      // The query answers for kind 4 alone, while
                                      // QxLd_EnableDenoiseMode accepts kinds 1 to 5. On another
                                      // kind false comes with QXLD_E_NOT_SUPPORTED in nStatus, so
                                      // it does not mean "switched off".
                                      if (p->GetDeviceType() != kKestrin || pKestrin == nullptr) {
                                          nStatus = QXLD_E_NOT_SUPPORTED;
                                          return false;
                                      }
                                      return pKestrin->IsEnableDenoiseMode();
                                  });
}

// ---- Kestrin heads by kind ---------------------------------------------------------------

QXLD_API int QxLd_EnableGauss(QxLdDeviceHandle hDevice, QxLdBool bFirst, QxLdBool bSecond)
{
    return KestrinByKind(__func__, hDevice, [&](IQxKestrinDevice* p) { return p->EnableGauss(bFirst, bSecond); });
}

QXLD_API int QxLd_IsEnableGauss(QxLdDeviceHandle hDevice, QxLdBool* pFirst, QxLdBool* pSecond)
{
    return KestrinByKind(__func__, hDevice, [&](IQxKestrinDevice* p) -> int {
        // Both outputs are required; there is no way to ask for just one of the two flags.
        if (pFirst == nullptr || pSecond == nullptr) {
            return QXLD_E_INVALID_ARG;
        }
        // Locals take the flags first so that the caller's two values change together or, on an
        // error, not at all.
        bool bFirst = false;
        bool bSecond = false;
        const int nResult = p->IsEnableGauss(&bFirst, &bSecond);
        if (nResult == 0) {
            *pFirst = bFirst;
            *pSecond = bSecond;
        }
        return nResult;
    });
}

QXLD_API int QxLd_EnableLowPowerMode(QxLdDeviceHandle hDevice, QxLdBool bEnable)
{
    return KestrinByKind(__func__, hDevice, [&](IQxKestrinDevice* p) { return p->EnableLowPowerMode(bEnable); });
}

QXLD_API int QxLd_EnterLowPowerDuration(QxLdDeviceHandle hDevice, double dDuration)
{
    // The duration is handed on without a range test or a unit conversion.
    return KestrinByKind(__func__, hDevice, [&](IQxKestrinDevice* p) { return p->EnterLowPowerDuration(dDuration); });
}

QXLD_API int QxLd_SetGraySource(QxLdDeviceHandle hDevice, int nSource)
{
    return KestrinByKind(__func__, hDevice, [&](IQxKestrinDevice* p) { return p->SetGraySource(nSource); });
}

QXLD_API int QxLd_GetGraySource(QxLdDeviceHandle hDevice, int* pError)
{
    // The frame's miss code equals the one for a wrong kind, so pError shows QXLD_E_NOT_SUPPORTED
    // for both. The returned 0 alone does not say whether a source was read.
    return DeviceValue<IQxDevice>({__func__, QXLD_E_NOT_SUPPORTED, kOrderB}, hDevice, pError, 0,
                                  [&](IQxDevice* p, int& nStatus) {
                                      auto* pKestrin = dynamic_cast<IQxKestrinDevice*>(p);
                                      if (p->GetDeviceType() != kKestrin || pKestrin == nullptr) {
                                          nStatus = QXLD_E_NOT_SUPPORTED;
                                          return 0;
                                      }
                                      int32_t nSource = 0;
                                      nStatus = pKestrin->GetGraySource(&nSource);
                                      return static_cast<int>(nSource);
                                  });
}

QXLD_API QxLdBool QxLd_IsSupportAsyncRGB(QxLdDeviceHandle hDevice)
{
    // There is no pError here, so false covers a failed lookup, another device kind and a head
    // without the feature alike. The null test stands before the call in the && chain and must
    // stay there.
    return DeviceFlag<IQxDevice>({__func__}, hDevice, [&](IQxDevice* p) -> bool {
        auto* pKestrin = dynamic_cast<IQxKestrinDevice*>(p);
        return p->GetDeviceType() == kKestrin && pKestrin != nullptr && pKestrin->IsSupportAsyncRGB();
    });
}

// ---- Kestrin heads by interface ----------------------------------------------------------

QXLD_API int QxLd_ConfigDetectEnvLevel(QxLdDeviceHandle hDevice, int nType, int nLevel)
{
    // The environment-level and side-capture exposure calls use QXLD_E_NO_TOOL as their miss code,
    // where the enable switches further down use QXLD_E_BAD_HANDLE.
    return Kestrin(__func__, QXLD_E_NO_TOOL, hDevice,
                   [&](IQxKestrinDevice* p) { return p->ConfigDetectEnvLevel(nType, nLevel); });
}

QXLD_API sEnvLevel QxLd_GetConfigDetectEnvLevel(QxLdDeviceHandle hDevice, int* pError)
{
    return DeviceValue<IQxKestrinDevice>({__func__, QXLD_E_NO_TOOL, kOrderB}, hDevice, pError, sEnvLevel{},
                                         [&](IQxKestrinDevice* p, int& nStatus) {
                                             // The getter fills a plain array, copied by position:
                                             // an[0] becomes the first member of sEnvLevel, an[1]
                                             // the second. The zeros remain if it fails without
                                             // writing.
                                             int32_t an[2] = {};
                                             nStatus = p->GetConfigDetectEnvLevel(an);
                                             return sEnvLevel{an[0], an[1]};
                                         });
}

QXLD_API sRange QxLd_GetDetectEnvLevelRange(QxLdDeviceHandle hDevice, unsigned nType, int* pError)
{
    return DeviceValue<IQxKestrinDevice>({__func__, QXLD_E_NO_TOOL, kOrderB}, hDevice, pError, sRange{},
                                         [&](IQxKestrinDevice* p, int& nStatus) {
                                             // Two numbers by position again, an[0] for the first
                                             // member of sRange and an[1] for the second; zeros if
                                             // nothing was written.
                                             int32_t an[2] = {};
                                             nStatus = p->GetDetectEnvLevelRange(static_cast<int32_t>(nType), an);
                                             return sRange{an[0], an[1]};
                                         });
}

QXLD_API int QxLd_ConfigSideCaptureExpose(QxLdDeviceHandle hDevice, int nCamera, int nExpose)
{
    return Kestrin(__func__, QXLD_E_NO_TOOL, hDevice,
                   [&](IQxKestrinDevice* p) { return p->ConfigSideCaptureExpose(nCamera, nExpose); });
}

QXLD_API int QxLd_GetSideCaptureExpose(QxLdDeviceHandle hDevice, int* pCamera, int* pExpose)
{
    return Kestrin(__func__, QXLD_E_NO_TOOL, hDevice, [&](IQxKestrinDevice* p) -> int {
        // Reached only for a Kestrin head, so on another device null pointers still give
        // QXLD_E_NO_TOOL.
        if (pCamera == nullptr || pExpose == nullptr) {
            return QXLD_E_INVALID_ARG;
        }
        return p->GetSideCaptureExpose(pCamera, pExpose);
    });
}

QXLD_API int QxLd_EnableCompress(QxLdDeviceHandle hDevice, QxLdBool bEnable)
{
    return Kestrin(__func__, QXLD_E_NO_TOOL, hDevice, [&](IQxKestrinDevice* p) { return p->EnableCompress(bEnable); });
}

QXLD_API QxLdBool QxLd_IsEnableCompress(QxLdDeviceHandle hDevice, int* pError)
{
    // Unlike the other flags this one falls back to true, both as the value for a miss and as the
    // preset of b. KestrinFlag presets false and reports QXLD_E_BAD_HANDLE, so it cannot stand in
    // here.
    return DeviceValue<IQxKestrinDevice>({__func__, QXLD_E_NO_TOOL, kOrderB}, hDevice, pError, true,
                                         [&](IQxKestrinDevice* p, int& nStatus) {
                                             bool b = true;
                                             nStatus = p->IsEnableCompress(&b);
                                             return b;
                                         });
}

// Each use expands to a complete exported function, so no semicolon follows it. #NAME turns the
// export's name into the string for the frame, and OP is the head's method that takes the bool.
#define QXLD_KESTRIN_ENABLE(NAME, OP)                                                                \
    QXLD_API int NAME(QxLdDeviceHandle hDevice, QxLdBool bEnable)                                     \
    {                                                                                                 \
        return Kestrin(#NAME, QXLD_E_BAD_HANDLE, hDevice, [&](IQxKestrinDevice* p) { return p->OP(bEnable); }); \
    }
// The five switches have their IsEnable queries in the next group, which test in kOrderA; the two
// IsSupport queries there use kOrderB. A new switch needs a line in both groups to be readable
// again.
QXLD_KESTRIN_ENABLE(QxLd_EnableISPAWB, EnableISPAWB)
QXLD_KESTRIN_ENABLE(QxLd_EnableISPBeautify, EnableISPBeautify)
QXLD_KESTRIN_ENABLE(QxLd_EnableISPCCM, EnableISPCCM)
QXLD_KESTRIN_ENABLE(QxLd_EnableLowExp, EnableLowExp)
QXLD_KESTRIN_ENABLE(QxLd_EnableSideCapture, EnableSideCapture)
#undef QXLD_KESTRIN_ENABLE

#define QXLD_KESTRIN_FLAG(NAME, ORDER, OP)                                                           \
    QXLD_API QxLdBool NAME(QxLdDeviceHandle hDevice, int* pError)                                     \
    {                                                                                                 \
        return KestrinFlag(#NAME, ORDER, hDevice, pError, &IQxKestrinDevice::OP);                      \
    }
QXLD_KESTRIN_FLAG(QxLd_IsEnableISPAWB, kOrderA, IsEnableISPAWB)
QXLD_KESTRIN_FLAG(QxLd_IsEnableISPBeautify, kOrderA, IsEnableISPBeautify)
QXLD_KESTRIN_FLAG(QxLd_IsEnableISPCCM, kOrderA, IsEnableISPCCM)
QXLD_KESTRIN_FLAG(QxLd_IsEnableLowExp, kOrderA, IsEnableLowExp)
QXLD_KESTRIN_FLAG(QxLd_IsEnableSideCapture, kOrderA, IsEnableSideCapture)
QXLD_KESTRIN_FLAG(QxLd_IsSupportLowExp, kOrderB, IsSupportLowExp)
QXLD_KESTRIN_FLAG(QxLd_IsSupportSideCapture, kOrderB, IsSupportSideCapture)
#undef QXLD_KESTRIN_FLAG

QXLD_API QxLdBool QxLd_IsSupportIntensityData(QxLdDeviceHandle hDevice, int* pError)
{
    // This getter returns its bool directly and has no status, so the lambda leaves the second
    // parameter unnamed and pError carries only what DeviceValue finds out itself.
    return DeviceValue<IQxKestrinDevice>({__func__, QXLD_E_BAD_HANDLE, kOrderB}, hDevice, pError, false,
                                         [&](IQxKestrinDevice* p, int&) { return p->IsSupportIntensityData(); });
}

// ---- Corvane heads -----------------------------------------------------------------------

QXLD_API int QxLd_ConfigColorCortectMatrix(QxLdDeviceHandle hDevice, const float* pMatrix)
{
    return CorvaneByKind(__func__, hDevice, [&](IQxCorvaneDevice* p) -> int {
        // The matrix has no length, so its size is up to the caller. Null is judged after the
        // kind: on a Kestrin head a null matrix gives QXLD_E_NOT_SUPPORTED.
        return pMatrix == nullptr ? QXLD_E_INVALID_ARG : p->ConfigColorCortectMatrix(pMatrix);
    });
}

QXLD_API int QxLd_EnableColorCortectMatrix(QxLdDeviceHandle hDevice, QxLdBool bEnable)
{
    return CorvaneByKind(__func__, hDevice, [&](IQxCorvaneDevice* p) { return p->EnableColorCortectMatrix(bEnable); });
}

QXLD_API int QxLd_EnableAWBInfo(QxLdDeviceHandle hDevice, void* pInfo)
{
    return Guarded(__func__, QXLD_E_FAILED, [&]() -> int {
        // The checks run here first so that a null pInfo is reported before the kind is looked at.
        // On a Kestrin head a null pInfo therefore gives QXLD_E_NULL_INPUT, the reverse of the
        // order in QxLd_ConfigColorCortectMatrix.
        const int nCheck = CheckSdkAndHandle({__func__}, hDevice);
        if (nCheck != 0) {
            return nCheck;
        }
        if (pInfo == nullptr) {
            return QXLD_E_NULL_INPUT;
        }
        return CorvaneByKind(__func__, hDevice, [&](IQxCorvaneDevice* p) { return p->EnableAWBInfo(pInfo); });
    });
}

QXLD_API int QxLd_DisableAWBInfo(QxLdDeviceHandle hDevice, double dValue)
{
    // Switching off takes a value of its own, which goes to the head unchanged, so this is not
    // simply QxLd_EnableAWBInfo with a flag turned round.
    return CorvaneByKind(__func__, hDevice, [&](IQxCorvaneDevice* p) { return p->DisableAWBInfo(dValue); });
}

QXLD_API int QxLd_ConfigExposureValue(QxLdDeviceHandle hDevice, unsigned short nValue)
{
    return CorvaneByKind(__func__, hDevice, [&](IQxCorvaneDevice* p) { return p->ConfigExposureValue(nValue); });
}

// ---- Dalbox heads ------------------------------------------------------------------------

QXLD_API int QxLd_ConfigImageQuality(QxLdDeviceHandle hDevice, int nQuality)
{
    return Guarded(__func__, QXLD_E_FAILED, [&]() -> int {
        // Only these checks can give the caller a failure code from the normal path; past them the
        // result is 0.
        const int nCheck = CheckSdkAndHandle({__func__}, hDevice);
        if (nCheck != 0) {
            return nCheck;
        }
        QxRef<IQxDalboxDevice> box;
        // Interface and kind must both fit. For another device, a Corvane head for instance, the
        // block is skipped: nothing is sent, nothing is logged and the caller still gets 0.
        if (ConvertDetectDevice<IQxDalboxDevice>(hDevice, box.Out()) && box->GetDeviceType() == kDalbox) {
            // The box's answer is not reported: callers have always been told 0.
            const int nResult = box->ConfigImageQuality(nQuality);
            // The log line is the one place where a refused quality value can be seen.
            if (nResult != 0) {
                QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "%s: the box answered %d", __func__, nResult);
            }
        }
        return 0;
    });
}

// ---- laser-algorithm registers -----------------------------------------------------------

QXLD_API int QxLd_EnableGlobalDenoise(QxLdDeviceHandle hDevice, QxLdBool bEnable)
{
    // The flag is written as exactly 1 or 0, while the query below takes any nonzero register
    // value as enabled.
    return WriteAlgoReg(__func__, hDevice, "PickRgnEna", bEnable ? 1 : 0);
}

QXLD_API int QxLd_IsEnableGlobalDenoise(QxLdDeviceHandle hDevice, QxLdBool* pEnable)
{
    int32_t nValue = 0;
    const int nResult = ReadAlgoReg(__func__, hDevice, "PickRgnEna", &nValue);
    // Written on failure too, as false, unlike the outputs of GetAlgoReg, which keep their old
    // value. A null pEnable is accepted and leaves just the status.
    if (pEnable != nullptr) {
        *pEnable = nResult == 0 && nValue != 0;
    }
    return nResult;
}

QXLD_API int QxLd_SetMLineMode(QxLdDeviceHandle hDevice, int nMode)
{
    // The mode is written as given; which values are valid is left to the register.
    return WriteAlgoReg(__func__, hDevice, "MLineMode", nMode);
}

QXLD_API int QxLd_GetMLineMode(QxLdDeviceHandle hDevice, int* pMode)
{
    return GetAlgoReg(__func__, hDevice, "MLineMode", pMode);
}

QXLD_API int QxLd_SetScanDenoiseTh(QxLdDeviceHandle hDevice, unsigned nThreshold)
{
    // 0 to 255 pass and 256 is refused before the handle is even looked at, so a bad threshold
    // hides a bad handle. The parameter is unsigned, so a caller's -1 arrives as a huge number and
    // is refused too.
    if (nThreshold > 255) {
        return QXLD_E_INVALID_ARG;
    }
    return WriteAlgoReg(__func__, hDevice, "FltrRgnTh", static_cast<int32_t>(nThreshold));
}

QXLD_API int QxLd_GetScanDenoiseTh(QxLdDeviceHandle hDevice, int* pThreshold)
{
    // The range test of the setter is not repeated: whatever the register holds is returned.
    return GetAlgoReg(__func__, hDevice, "FltrRgnTh", pThreshold);
}

QXLD_API int QxLd_SetSmoothingTh(QxLdDeviceHandle hDevice, int nThreshold)
{
    // The signed value goes to the register unchanged, without the 0 to 255 limit of
    // QxLd_SetScanDenoiseTh.
    return WriteAlgoReg(__func__, hDevice, "YDirSmoothingTh", nThreshold);
}

QXLD_API int QxLd_GetSmoothingTh(QxLdDeviceHandle hDevice, int* pThreshold)
{
    // The name must be the same string as in the setter, because it is the only link between the
    // two; a typo in one would end in -80000 or reach another register with that prefix.
    return GetAlgoReg(__func__, hDevice, "YDirSmoothingTh", pThreshold);
}

}  // extern "C"
