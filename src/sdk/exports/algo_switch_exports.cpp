// Detection switches and thresholds of a head's laser algorithm, and the calibration switches
// of a Kestrin head. Every export is one call on the head's laser-algorithm object, reached
// either through any Trellon-family head or through a Kestrin head with per-export codes for
// the two ways the lookup can miss.
#include "head/chain/dalbox_device.h"
#include "head/chain/kestrin_device.h"
#include "head/features/hardware_laser_algo.h"
#include "head/features/hardware_status_info.h"
#include "qxld/qxld_algo_switch.h"
#include "sdk/exports/export_frame.h"

using namespace qxexp;

namespace {

using Algo = IQxHardwareLaserAlgo;

// A code of the algorithm object, or the lookup's code.
template <typename Fn>
int AlgoCode(const char* szExport, void* hDevice, Fn&& fn)
{
    return Guarded(szExport, QXLD_E_FAILED, [&]() -> int {
        FeatureRef<Algo> algo;
        // The lookup alone decides whether fn runs, so fn may use the pointer unchecked. The local
        // reference holds the object until fn has returned.
        const int nLookup = GetHardwareLaserAlgoFromHandle(hDevice, &algo);
        return nLookup != 0 ? nLookup : fn(algo.Get());
    });
}

// A value of the algorithm object read with an error output; failValue and the lookup's code
// when the lookup misses.
template <typename T, typename Fn>
T AlgoValue(const char* szExport, void* hDevice, int* pnError, T failValue, Fn&& fn)
{
    return Guarded(szExport, failValue, [&]() -> T {
        FeatureRef<Algo> algo;
        // The error is collected in a local, so fn always has a valid place to write, even when
        // the host passes a null pnError.
        int32_t nError = GetHardwareLaserAlgoFromHandle(hDevice, &algo);
        // The code fn stores does not replace its value: after a failed read the host gets what
        // the head returned together with the error, and failValue is used only when the lookup
        // misses.
        const T value = nError == 0 ? fn(algo.Get(), &nError) : failValue;
        if (pnError != nullptr) {
            *pnError = nError;
        }
        return value;
    });
}

// An object of a Kestrin head that fnGet(head, ppOut) hands out, held with its head: 0,
// -60000, -79995, or nNotKestrin / nNone for the two misses; *pOut is filled only with 0.
template <typename S, typename Fn>
int KestrinSubObject(void* hDevice, int nNotKestrin, int nNone, FeatureRef<S>* pOut, Fn&& fnGet)
{
    // The checks run from general to specific, so an SDK that is not started is reported first,
    // then a null handle, and only then the caller's own codes for the two misses.
    if (GetApplication() == nullptr) {
        return QXLD_E_NOT_INIT;
    }
    if (hDevice == nullptr) {
        return QXLD_E_BAD_HANDLE;
    }
    QxRef<IQxKestrinDevice> kestrin;
    if (!ConvertDetectDevice<IQxKestrinDevice>(hDevice, kestrin.Out())) {
        return nNotKestrin;
    }
    QxRef<S> sub;
    // Tests pOut first, so nothing is fetched without a place to put it. A getter that reports
    // success but hands out nothing also counts as a miss.
    if (pOut == nullptr || !fnGet(kestrin.Get(), sub.Out()) || !sub) {
        return nNone;
    }
    // Detach moves the head's reference on without changing its count. Adopt then stores it beside
    // the object, so the head cannot go away while the object is in use.
    QxRef<IQxDevice> device(kestrin.Detach());
    return pOut->Adopt(std::move(device), std::move(sub)) ? 0 : nNone;
}

// The laser-algorithm object of a Kestrin head: 0, -60000, -79995, or nNotKestrin / nNoAlgo
// for the two misses.
int KestrinAlgo(void* hDevice, int nNotKestrin, int nNoAlgo, FeatureRef<Algo>* pAlgo)
{
    // Callers may choose 0 as nNoAlgo, so a result of 0 does not prove that *pAlgo is filled; such
    // callers must test the reference too.
    return KestrinSubObject(hDevice, nNotKestrin, nNoAlgo, pAlgo,
                            [](IQxKestrinDevice* p, Algo** pp) { return p->GetHardwareLaserAlgo(pp); });
}

// A code row of a Kestrin head; a required buffer (bNeeded) is checked before the head.
template <typename Fn>
int KestrinCode(const char* szExport, void* hDevice, int nNotKestrin, int nNoAlgo, bool bBufferOk, Fn&& fn)
{
    return Guarded(szExport, QXLD_E_FAILED, [&]() -> int {
        // The SDK and handle conditions are repeated here so that a null buffer does not hide
        // their codes: with a null handle and a null buffer, the lookup below still answers
        // -79995.
        if (GetApplication() != nullptr && hDevice != nullptr && !bBufferOk) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "%s: null buffer", szExport);
            return QXLD_E_INVALID_ARG;
        }
        FeatureRef<Algo> algo;
        const int nLookup = KestrinAlgo(hDevice, nNotKestrin, nNoAlgo, &algo);
        // The test of algo matters when nNoAlgo is 0: a head without the object gives nLookup 0
        // and an empty reference, and the export then answers 0 without calling fn.
        return nLookup != 0 || !algo ? nLookup : fn(algo.Get());
    });
}

// A switch of a Kestrin head: false and the lookup's code through pnError on a miss (all
// misses -80000); fn stores the read's code.
template <typename Fn>
bool KestrinFlag(const char* szExport, void* hDevice, int* pnError, Fn&& fn)
{
    return Guarded(szExport, false, [&]() -> bool {
        FeatureRef<Algo> algo;
        // Both misses share one code here, but a missing SDK and a null handle keep their own,
        // -60000 and -79995.
        int32_t nError = KestrinAlgo(hDevice, QXLD_E_NOT_SUPPORTED, QXLD_E_NOT_SUPPORTED, &algo);
        // The && keeps fn from running on an empty reference, and it finishes before nError is
        // copied out, so the host sees the read's code rather than the lookup's.
        const bool b = nError == 0 && fn(algo.Get(), &nError);
        if (pnError != nullptr) {
            *pnError = nError;
        }
        return b;
    });
}

// A switch of a Kestrin head whose status pointer goes to the head only: false on any miss,
// the status then untouched.
template <typename Fn>
bool KestrinQuietFlag(const char* szExport, void* hDevice, int* pnError, Fn&& fn)
{
    return Guarded(szExport, false, [&]() -> bool {
        FeatureRef<Algo> algo;
        // The host's pointer is passed on as it is, null included. As a miss stores nothing, false
        // with an unchanged status can mean either a miss or a switch that is off, unless the host
        // presets the status.
        return KestrinAlgo(hDevice, QXLD_E_NOT_SUPPORTED, QXLD_E_NOT_SUPPORTED, &algo) == 0 &&
               fn(algo.Get(), pnError);
    });
}

// Turns the host's flag type into a plain bool at one place, before it reaches the head or is
// mapped to 1 or 0.
bool B(QxLdBool b) { return b; }

// A call on a Dalbox box; bPointersOk false: -59998 before the box is asked.
template <typename Fn>
int DalboxCall(const char* szExport, void* hDevice, bool bPointersOk, Fn&& fn)
{
    return DeviceCall<IQxDalboxDevice>(SFrame{szExport}, hDevice, [&](IQxDalboxDevice* p) {
        // Runs only once the box was found, so the frame's codes for a bad handle or another
        // device come before the one for a null pointer.
        return bPointersOk ? fn(p) : QXLD_E_INVALID_ARG;
    });
}

// A state of the box written as 0 or 1 through the caller's pointer.
template <typename Fn>
int DalboxState(const char* szExport, void* hDevice, int* pState, Fn&& fn)
{
    return DalboxCall(szExport, hDevice, pState != nullptr, [&](IQxDalboxDevice* p) {
        int32_t nState = 0;
        // The state goes through a local that starts at 0. When the box was reached, *pState is
        // written even if fn fails; when it was not, *pState keeps its old value.
        const int nResult = fn(p, &nState);
        *pState = nState;
        return nResult;
    });
}

// A switch of the box; false and the frame's code when the box cannot be reached.
template <typename Fn>
bool DalboxFlag(const char* szExport, void* hDevice, int* pError, Fn&& fn)
{
    // Here the value is the return and the code goes through pError, the reverse of DalboxState,
    // where the code is returned and the state goes through the pointer.
    return DeviceValue<IQxDalboxDevice>(SFrame{szExport}, hDevice, pError, false,
                                        [&](IQxDalboxDevice* p, int& nStatus) { return fn(p, &nStatus); }, true);
}

}  // namespace

// Uses the same path as the laser-algorithm lookup, so the status object also comes with a
// reference to its head. A device that is not a Kestrin head and a head without the object both
// give QXLD_E_NOT_SUPPORTED.
int qxexp::GetStatusInfoFromHandle(void* hDevice, FeatureRef<IQxHardwareStatusInfo>* pStatusInfo)
{
    return KestrinSubObject(hDevice, QXLD_E_NOT_SUPPORTED, QXLD_E_NOT_SUPPORTED, pStatusInfo,
                            [](IQxKestrinDevice* p, IQxHardwareStatusInfo** pp) { return p->GetHardwareStatusInfo(pp); });
}

extern "C" {

// clang-format off
QXLD_API int QxLd_EnableSupportSS(QxLdDeviceHandle h, QxLdBool b) { return AlgoCode("QxLd_EnableSupportSS", h, [&](Algo* p) { return p->EnableSupportSS(B(b)); }); }
// False may be the switch's state or a failed lookup; only the code in pE tells them apart.
QXLD_API QxLdBool QxLd_IsEnableSupportSS(QxLdDeviceHandle h, int* pE) { return AlgoValue("QxLd_IsEnableSupportSS", h, pE, false, [](Algo* p, int32_t* e) { return p->IsEnableSupportSS(e); }); }
QXLD_API int QxLd_EnableSupportSingleReflect(QxLdDeviceHandle h, QxLdBool b) { return AlgoCode("QxLd_EnableSupportSingleReflect", h, [&](Algo* p) { return p->EnableSupportSingleReflect(B(b)); }); }
QXLD_API QxLdBool QxLd_IsEnableSupportSingleReflect(QxLdDeviceHandle h, int* pE) { return AlgoValue("QxLd_IsEnableSupportSingleReflect", h, pE, false, [](Algo* p, int32_t* e) { return p->IsEnableSupportSingleReflect(e); }); }
QXLD_API int QxLd_SetDistVarth(QxLdDeviceHandle h, int n) { return AlgoCode("QxLd_SetDistVarth", h, [&](Algo* p) { return p->SetDistVarth(n); }); }
// 0 is returned on a failed lookup and may also be a real threshold, so the host has to look at pE
// before trusting it. The other integer getters that pass 0 as the fail value share this rule.
QXLD_API int QxLd_GetDistVarth(QxLdDeviceHandle h, int* pE) { return AlgoValue("QxLd_GetDistVarth", h, pE, 0, [](Algo* p, int32_t* e) { return p->GetDistVarth(e); }); }
QXLD_API int QxLd_SetCalibBetterRgnPtNumTh(QxLdDeviceHandle h, int n) { return AlgoCode("QxLd_SetCalibBetterRgnPtNumTh", h, [&](Algo* p) { return p->SetCalibBetterRgnPtNumTh(n); }); }
QXLD_API int QxLd_GetCalibBetterRgnPtNumTh(QxLdDeviceHandle h, int* pE) { return AlgoValue("QxLd_GetCalibBetterRgnPtNumTh", h, pE, 0, [](Algo* p, int32_t* e) { return p->GetCalibBetterRgnPtNumTh(e); }); }
QXLD_API int QxLd_SetMaxLineWidth(QxLdDeviceHandle h, int n) { return AlgoCode("QxLd_SetMaxLineWidth", h, [&](Algo* p) { return p->SetMaxLineWidth(n); }); }
QXLD_API int QxLd_GetMaxLineWidth(QxLdDeviceHandle h, int* pE) { return AlgoValue("QxLd_GetMaxLineWidth", h, pE, 0, [](Algo* p, int32_t* e) { return p->GetMaxLineWidth(e); }); }
// The head's method takes an integer here rather than a bool, so the flag is reduced to exactly 1
// or 0.
QXLD_API int QxLd_EnableMultiMatch(QxLdDeviceHandle h, QxLdBool b) { return AlgoCode("QxLd_EnableMultiMatch", h, [&](Algo* p) { return p->EnableMultiMatch(B(b) ? 1 : 0); }); }
// The register's low byte.
QXLD_API QxLdBool QxLd_IsEnableMultiMatch(QxLdDeviceHandle h, int* pE) { return AlgoValue("QxLd_IsEnableMultiMatch", h, pE, false, [](Algo* p, int32_t* e) { return (p->IsEnableMultiMatch(e) & 0xFF) != 0; }); }
QXLD_API int QxLd_SetSmoothingLL(QxLdDeviceHandle h, int n) { return AlgoCode("QxLd_SetSmoothingLL", h, [&](Algo* p) { return p->SetSmoothingLL(n); }); }
QXLD_API int QxLd_GetSmoothingLL(QxLdDeviceHandle h, int* pE) { return AlgoValue("QxLd_GetSmoothingLL", h, pE, 0, [](Algo* p, int32_t* e) { return p->GetSmoothingLL(e); }); }
QXLD_API int QxLd_SetSmoothingDigiGain(QxLdDeviceHandle h, unsigned int n) { return AlgoCode("QxLd_SetSmoothingDigiGain", h, [&](Algo* p) { return p->SetSmoothingDigiGain(n); }); }
QXLD_API int QxLd_GetSmoothingDigiGain(QxLdDeviceHandle h, int* pE) { return AlgoValue("QxLd_GetSmoothingDigiGain", h, pE, 0, [](Algo* p, int32_t* e) { return p->GetSmoothingDigiGain(e); }); }
QXLD_API int QxLd_SetDetectObjectType(QxLdDeviceHandle h, int n) { return AlgoCode("QxLd_SetDetectObjectType", h, [&](Algo* p) { return p->SetDetectObjectType(n); }); }
// -1, not 0, when anything failed.
QXLD_API int QxLd_GetDetectObjectType(QxLdDeviceHandle h, int* pE) { return AlgoValue("QxLd_GetDetectObjectType", h, pE, -1, [](Algo* p, int32_t* e) { int32_t n = -1; *e = p->GetDetectObjectType(&n); return n; }); }
// Writes exactly 1 for on, which is the one value QxLd_HasLaserEmitterOnCamera accepts as true.
QXLD_API int QxLd_LaserEmitterOnCamera(QxLdDeviceHandle h, QxLdBool b) { return AlgoCode("QxLd_LaserEmitterOnCamera", h, [&](Algo* p) { return p->LaserEmitterOnCamera(B(b) ? 1 : 0); }); }
// Only a register holding exactly 1 says so.
QXLD_API QxLdBool QxLd_HasLaserEmitterOnCamera(QxLdDeviceHandle h, int* pE) { return AlgoValue("QxLd_HasLaserEmitterOnCamera", h, pE, false, [](Algo* p, int32_t* e) { return p->HasLaserEmitterOnCamera(e) == 1; }); }
// clang-format on

// The status pointer goes to the head only when the lookup succeeded.
QXLD_API int QxLd_GetAutoRegCount(QxLdDeviceHandle hDevice, int* pError)
{
    // The count shares the return value with the lookup's codes, and pError stays untouched on a
    // miss, so the host must check for a negative return as well as pError.
    return AlgoCode("QxLd_GetAutoRegCount", hDevice,
                    [&](Algo* p) { return static_cast<int>(p->GetAutoRegCount(pError)); });
}

QXLD_API int QxLd_GetAutoRegType(QxLdDeviceHandle hDevice, int nIndex, int* pError)
{
    // The type and a failed lookup's code come back through the same return value, as with the
    // count above.
    return AlgoCode("QxLd_GetAutoRegType", hDevice, [&](Algo* p) { return p->GetAutoRegType(nIndex, pError); });
}

QXLD_API int QxLd_GetAutoRegName(QxLdDeviceHandle hDevice, int nIndex, char* szName)
{
    return AlgoCode("QxLd_GetAutoRegName", hDevice, [&](Algo* p) {
        // The name pointer is tested after the lookup, so an unusable head is reported first. The
        // buffer carries no size; BuildNameMap gives the same call kAlgoRegNameBytes bytes.
        return szName == nullptr ? QXLD_E_INVALID_ARG : p->GetAutoRegName(nIndex, szName);
    });
}

QXLD_API int QxLd_GetAutoRegVal(QxLdDeviceHandle hDevice, int nIndex, void* pValue)
{
    return AlgoCode("QxLd_GetAutoRegVal", hDevice, [&](Algo* p) {
        // No length goes with the buffer, so the host must provide room for the whole register;
        // ReadParam uses four bytes for the same call.
        return pValue == nullptr ? QXLD_E_INVALID_ARG : p->GetAutoRegVal(nIndex, pValue);
    });
}

QXLD_API int QxLd_SetAutoRegVal(QxLdDeviceHandle hDevice, int nIndex, const void* pData, int nLength)
{
    return AlgoCode("QxLd_SetAutoRegVal", hDevice, [&](Algo* p) {
        // Null data is refused only with a positive length. Null with length 0 is passed to the
        // head, whose code then decides.
        return pData == nullptr && nLength > 0 ? QXLD_E_INVALID_ARG : p->SetAutoRegVal(nIndex, pData, nLength);
    });
}

// ---- calibration switches of a Kestrin head -------------------------------------------------

QXLD_API QxLdBool QxLd_IsSupportStaticCalibParam(QxLdDeviceHandle hDevice, int* pError)
{
    // This query has no status of its own, so pError receives just the lookup's code, which is 0
    // once the head was reached.
    return KestrinFlag("QxLd_IsSupportStaticCalibParam", hDevice, pError,
                       [](Algo* p, int32_t*) { return p->IsSupportStaticCalibParam(); });
}

QXLD_API int QxLd_UseStaticCalibParam(QxLdDeviceHandle hDevice, QxLdBool bUse)
{
    // There is no buffer to test, hence the constant true, and both misses answer
    // QXLD_E_NOT_SUPPORTED.
    return KestrinCode("QxLd_UseStaticCalibParam", hDevice, QXLD_E_NOT_SUPPORTED, QXLD_E_NOT_SUPPORTED, true,
                       [&](Algo* p) { return p->UseStaticCalibParam(B(bUse)); });
}

QXLD_API QxLdBool QxLd_IsUseStaticCalibParam(QxLdDeviceHandle hDevice, int* pError)
{
    return KestrinFlag("QxLd_IsUseStaticCalibParam", hDevice, pError,
                       [](Algo* p, int32_t* e) { return p->IsUseStaticCalibParam(e); });
}

QXLD_API int QxLd_UseSingleCameraCalibParam(QxLdDeviceHandle hDevice, QxLdBool bUse)
{
    // Both misses answer QXLD_E_BAD_HANDLE here, unlike QxLd_UseStaticCalibParam, so the host
    // cannot tell a null handle from a head of another family.
    return KestrinCode("QxLd_UseSingleCameraCalibParam", hDevice, QXLD_E_BAD_HANDLE, QXLD_E_BAD_HANDLE, true,
                       [&](Algo* p) { return p->UseSingleCameraCalibParam(B(bUse)); });
}

QXLD_API QxLdBool QxLd_IsUseSingleCameraCalibParam(QxLdDeviceHandle hDevice, int* pError)
{
    // Uses the quiet form, so pError is written by the head alone and keeps the host's value on a
    // miss.
    return KestrinQuietFlag("QxLd_IsUseSingleCameraCalibParam", hDevice, pError,
                            [](Algo* p, int32_t* e) { return p->IsUseSingleCameraCalibParam(e); });
}

// Without laser algorithm a setter answers 0 and writes nothing; a getter says so, as it
// would otherwise leave the caller reading what was in its buffer.
QXLD_API int QxLd_SetSingleCameraRefPlaneCalibParam(QxLdDeviceHandle hDevice, const double* pParam)
{
    // Three outcomes without a write: a null pParam gives QXLD_E_INVALID_ARG before the head is
    // looked at, another device gives QXLD_E_BAD_HANDLE, and a Kestrin head without the algorithm
    // gives 0.
    return KestrinCode("QxLd_SetSingleCameraRefPlaneCalibParam", hDevice, QXLD_E_BAD_HANDLE, 0, pParam != nullptr,
                       [&](Algo* p) { return p->SetSingleCameraRefPlaneCalibParam(pParam); });
}

QXLD_API int QxLd_GetSingleCameraRefPlaneCalibParam(QxLdDeviceHandle hDevice, double* pParam)
{
    // Differs from the setter in the code for a missing algorithm, so 0 means here that the head's
    // read was made and answered 0.
    return KestrinCode("QxLd_GetSingleCameraRefPlaneCalibParam", hDevice, QXLD_E_BAD_HANDLE, QXLD_E_NOT_SUPPORTED,
                       pParam != nullptr, [&](Algo* p) { return p->GetSingleCameraRefPlaneCalibParam(pParam); });
}

QXLD_API int QxLd_EnableCompute3DSingleEye(QxLdDeviceHandle hDevice, QxLdBool bEnable)
{
    return KestrinCode("QxLd_EnableCompute3DSingleEye", hDevice, QXLD_E_BAD_HANDLE, QXLD_E_BAD_HANDLE, true,
                       [&](Algo* p) { return p->EnableCompute3DSingleEye(B(bEnable)); });
}

QXLD_API QxLdBool QxLd_IsEnableCompute3DSingleEye(QxLdDeviceHandle hDevice, int* pError)
{
    return KestrinQuietFlag("QxLd_IsEnableCompute3DSingleEye", hDevice, pError,
                            [](Algo* p, int32_t* e) { return p->IsEnableCompute3DSingleEye(e); });
}

QXLD_API int QxLd_SetCompute3DSEParam(QxLdDeviceHandle hDevice, const float* pParam)
{
    // Follows the same rule as the reference-plane setter: 0 can mean written or no algorithm to
    // write to.
    return KestrinCode("QxLd_SetCompute3DSEParam", hDevice, QXLD_E_BAD_HANDLE, 0, pParam != nullptr,
                       [&](Algo* p) { return p->SetCompute3DSEParam(pParam); });
}

QXLD_API int QxLd_GetCompute3DSEParam(QxLdDeviceHandle hDevice, float* pParam)
{
    // A missing algorithm is an error here, which lets the host tell a filled buffer from an
    // untouched one.
    return KestrinCode("QxLd_GetCompute3DSEParam", hDevice, QXLD_E_BAD_HANDLE, QXLD_E_NOT_SUPPORTED, pParam != nullptr,
                       [&](Algo* p) { return p->GetCompute3DSEParam(pParam); });
}

// ---- thresholds and switches of a Dalbox box ------------------------------------------------

QXLD_API int QxLd_ConfigThres(QxLdDeviceHandle hDevice, const SQxLdThres* pThres)
{
    // The structure is read inside the lambda, which DalboxCall runs only when pThres is not null;
    // reading its fields outside would lose that protection.
    return DalboxCall("QxLd_ConfigThres", hDevice, pThres != nullptr,
                      [&](IQxDalboxDevice* p) { return p->ConfigThres(pThres->nFirst, pThres->nSecond); });
}

QXLD_API int QxLd_GetDetectThres(QxLdDeviceHandle hDevice, int* pFirst, int* pSecond)
{
    // Both outputs are required: if either is null the box is not asked, and the other one is left
    // as it was.
    return DalboxCall("QxLd_GetDetectThres", hDevice, pFirst != nullptr && pSecond != nullptr,
                      [&](IQxDalboxDevice* p) { return p->GetDetectThres(pFirst, pSecond); });
}

QXLD_API int QxLd_SetExposeThres(QxLdDeviceHandle hDevice, int nFirst, int nSecond)
{
    // Takes its values directly, so there is no pointer to test and only the frame or the box can
    // refuse.
    return DalboxCall("QxLd_SetExposeThres", hDevice, true,
                      [&](IQxDalboxDevice* p) { return p->SetExposeThres(nFirst, nSecond); });
}

QXLD_API int QxLd_GetExposeThres(QxLdDeviceHandle hDevice, int* pFirst, int* pSecond)
{
    return DalboxCall("QxLd_GetExposeThres", hDevice, pFirst != nullptr && pSecond != nullptr,
                      [&](IQxDalboxDevice* p) { return p->GetExposeThres(pFirst, pSecond); });
}

QXLD_API int QxLd_EnableEyeROI(QxLdDeviceHandle hDevice, int nEnable)
{
    // Any nonzero value enables, so 2 and -1 act like 1. This differs from the aggregate switch,
    // which accepts only 1.
    return DalboxCall("QxLd_EnableEyeROI", hDevice, true, [&](IQxDalboxDevice* p) { return p->EnableEyeROI(nEnable != 0); });
}

QXLD_API int QxLd_IsEnableEyeROI(QxLdDeviceHandle hDevice, int* pState)
{
    // The return value is the code and the state goes to *pState, so a return of 0 says the read
    // worked, not that the region is off.
    return DalboxState("QxLd_IsEnableEyeROI", hDevice, pState,
                       [](IQxDalboxDevice* p, int32_t* pn) { return p->IsEnableEyeROI(pn); });
}

QXLD_API int QxLd_EnableEdgeImage(QxLdDeviceHandle hDevice, int nEnable)
{
    return DalboxCall("QxLd_EnableEdgeImage", hDevice, true,
                      [&](IQxDalboxDevice* p) { return p->EnableEdgeImage(nEnable != 0); });
}

QXLD_API int QxLd_IsEnableEdgeImage(QxLdDeviceHandle hDevice, int* pState)
{
    return DalboxState("QxLd_IsEnableEdgeImage", hDevice, pState,
                       [](IQxDalboxDevice* p, int32_t* pn) { return p->IsEnableEdgeImage(pn); });
}

QXLD_API int QxLd_EnableEnhancedDetection(QxLdDeviceHandle hDevice, QxLdBool bEnable)
{
    return DalboxCall("QxLd_EnableEnhancedDetection", hDevice, true,
                      [&](IQxDalboxDevice* p) { return p->EnableEnhancedDetection(B(bEnable)); });
}

QXLD_API QxLdBool QxLd_IsEnableEnhancedDetection(QxLdDeviceHandle hDevice, int* pError)
{
    // Returns the state itself, so false is also what an unreachable box gives; pError tells the
    // two apart.
    return DalboxFlag("QxLd_IsEnableEnhancedDetection", hDevice, pError,
                      [](IQxDalboxDevice* p, int32_t* e) { return p->IsEnableEnhancedDetection(e); });
}

QXLD_API int QxLd_EnableDetectLowLevelLaser(QxLdDeviceHandle hDevice, QxLdBool bEnable)
{
    return DalboxCall("QxLd_EnableDetectLowLevelLaser", hDevice, true,
                      [&](IQxDalboxDevice* p) { return p->EnableDetectLowLevelLaser(B(bEnable)); });
}

QXLD_API QxLdBool QxLd_IsEnableDetectLowLevelLaser(QxLdDeviceHandle hDevice, int* pError)
{
    // Reads like QxLd_IsEnableEnhancedDetection: the box stores its own status through the pointer
    // that DalboxFlag supplies.
    return DalboxFlag("QxLd_IsEnableDetectLowLevelLaser", hDevice, pError,
                      [](IQxDalboxDevice* p, int32_t* e) { return p->IsEnableDetectLowLevelLaser(e); });
}
}
