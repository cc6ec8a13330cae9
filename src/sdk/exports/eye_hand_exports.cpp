// Eye-hand pose conversion through the algorithm module's object. The SDK's part: the version
// gate at creation, the argument checks, and angle order 1 handed on as order 0 with the
// first and third angle exchanged. The handles live in a set (the module owns the objects),
// so an unknown handle is answered with -59995 and never called.
#include <cstring>
#include <utility>
#include <vector>

#include "capture/eye_hand_convert.h"
#include "qxld/qxld_eye_hand.h"
#include "sdk/application.h"
#include "sdk/exports/export_frame.h"
#include "sdk/exports/live_handles.h"

using namespace qxexp;

namespace {

constexpr char kAlgoName[] = "handeyeconvert";
constexpr int kPoseDoubles = 6;
constexpr int kFirstAngle = 3;
constexpr int kThirdAngle = 5;
constexpr int kMaxOrder = 6;

CQxLiveHandles<IQxEyeHandPosConvert>& LiveConverters()
{
    static CQxLiveHandles<IQxEyeHandPosConvert> s_oLive;
    return s_oLive;
}

// The common checks in their order, then fn(object): -60000, -59995 for a null or unknown
// handle, -59998 for a mode (where bHasMode) or an order (where bHasOrder) out of range.
template <typename Fn>
int ConvertCall(const char* szExport, void* hConvert, int nMode, int nOrder, bool bHasMode, bool bHasOrder, Fn&& fn)
{
    return Guarded(szExport, QXLD_E_FAILED, [&]() -> int {
        if (GetApplication() == nullptr) {
            return QXLD_E_NOT_INIT;
        }
        IQxEyeHandPosConvert* p = hConvert != nullptr ? LiveConverters().Find(hConvert) : nullptr;
        if (p == nullptr) {
            return QXLD_E_BAD_OBJECT_HANDLE;
        }
        if ((bHasMode && (nMode < 0 || nMode > 1)) || (bHasOrder && (nOrder < 0 || nOrder > kMaxOrder))) {
            return QXLD_E_INVALID_ARG;
        }
        return fn(p);
    });
}

void SwapAngles(double* pPoses, int nCount)
{
    for (int i = 0; i < nCount; ++i) {
        std::swap(pPoses[i * kPoseDoubles + kFirstAngle], pPoses[i * kPoseDoubles + kThirdAngle]);
    }
}

// The six-degree forms: order 1 goes to the module as order 0 on a copy of the input with the
// first and third angle exchanged, and the output's angles are exchanged back.
template <typename Op>
int Convert6(const char* szExport, void* hConvert, const double* pInPoses, int nCount, int nMode, int nOrder,
             double* pOutPoses, Op&& op)
{
    return ConvertCall(szExport, hConvert, nMode, nOrder, true, true, [&](IQxEyeHandPosConvert* p) -> int {
        if (nCount < 0 || (nCount > 0 && (pInPoses == nullptr || pOutPoses == nullptr))) {
            return QXLD_E_INVALID_ARG;
        }
        if (nOrder != 1) {
            return op(p, pInPoses, nOrder);
        }
        std::vector<double> vetSwapped(pInPoses, pInPoses + static_cast<size_t>(nCount) * kPoseDoubles);
        SwapAngles(vetSwapped.data(), nCount);
        const int nRet = op(p, vetSwapped.data(), 0);
        SwapAngles(pOutPoses, nCount);
        return nRet;
    });
}

}  // namespace

extern "C" {

QXLD_API QxLdEyeHandHandle QxLd_CreateEyeHandPosConvertHandle(QxLdDeviceHandle hDevice, int* pStatus)
{
    int nStatus = 0;
    void* pObject = Guarded("QxLd_CreateEyeHandPosConvertHandle", static_cast<void*>(nullptr), [&]() -> void* {
        CQxApplication* pApp = GetApplication();
        if (pApp == nullptr) {
            nStatus = QXLD_E_NOT_INIT;
            return nullptr;
        }
        if (hDevice == nullptr) {
            nStatus = QXLD_E_BAD_HANDLE;
            return nullptr;
        }
        QxRef<IQxDevice> device;
        if (!ConvertDevice(hDevice, device.Out()) || !device) {
            nStatus = QXLD_E_NOT_SUPPORTED;
            return nullptr;
        }
        void* pMade = nullptr;
        char szVersion[64] = {};
        nStatus = pApp->CreateAlgoObject(device.Get(), kAlgoName, &pMade, szVersion);
        if (nStatus != 0 || pMade == nullptr) {
            nStatus = nStatus != 0 ? nStatus : QXLD_E_FAILED;
            return nullptr;
        }
        szVersion[sizeof(szVersion) - 1] = '\0';
        if (EyeHandVersionNumber(szVersion) < kQxEyeHandMinVersion) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "Eye-hand module version %s is older than 1.1.0", szVersion);
            nStatus = QXLD_E_ALGO_TOO_OLD;
            return nullptr;  // the object stays the module's
        }
        auto* pConvert = static_cast<IQxEyeHandPosConvert*>(pMade);
        LiveConverters().Add(pConvert);
        return pConvert;
    });
    if (pStatus != nullptr) {
        *pStatus = nStatus;
    }
    return pObject;
}

QXLD_API int QxLd_EyeHandPosConvert3(QxLdEyeHandHandle hConvert, void* pA, int nCount, void* pB, int nMode, void* pC)
{
    return ConvertCall("QxLd_EyeHandPosConvert3", hConvert, nMode, 0, true, false,
                       [&](IQxEyeHandPosConvert* p) -> int {
                           if (nCount < 0) {
                               return QXLD_E_INVALID_ARG;
                           }
                           return p->Convert3(pA, nCount, pB, nMode, pC);
                       });
}

QXLD_API int QxLd_EyeHandPosConvert6WithEuler(QxLdEyeHandHandle hConvert, void* pA, const double* pInPoses,
                                              int nCount, void* pB, int nMode, int nOrder, double* pOutPoses)
{
    return Convert6("QxLd_EyeHandPosConvert6WithEuler", hConvert, pInPoses, nCount, nMode, nOrder, pOutPoses,
                    [&](IQxEyeHandPosConvert* p, const double* pPoses, int nPassOrder) {
                        return p->Convert6WithEuler(pA, pPoses, nCount, pB, nMode, nPassOrder, pOutPoses);
                    });
}

QXLD_API int QxLd_EyeHandPosConvert6WithNormal(QxLdEyeHandHandle hConvert, void* pA, const double* pInPoses,
                                               int nCount, void* pB, int nMode, int nOrder, double* pOutPoses)
{
    return Convert6("QxLd_EyeHandPosConvert6WithNormal", hConvert, pInPoses, nCount, nMode, nOrder, pOutPoses,
                    [&](IQxEyeHandPosConvert* p, const double* pPoses, int nPassOrder) {
                        // This operation takes the address of a variable holding the array.
                        const double* pHeld = pPoses;
                        return p->Convert6WithNormal(pA, &pHeld, nCount, pB, nMode, nPassOrder, pOutPoses);
                    });
}

QXLD_API int QxLd_R2RPY(QxLdEyeHandHandle hConvert, void* pA, void* pB, int nOrder)
{
    return ConvertCall("QxLd_R2RPY", hConvert, 0, nOrder, false, true,
                       [&](IQxEyeHandPosConvert* p) { return p->R2RPY(pA, pB, nOrder); });
}

QXLD_API int QxLd_RPY2R(QxLdEyeHandHandle hConvert, void* pA, void* pB, int nOrder)
{
    return ConvertCall("QxLd_RPY2R", hConvert, 0, nOrder, false, true,
                       [&](IQxEyeHandPosConvert* p) { return p->RPY2R(pA, pB, nOrder); });
}

QXLD_API int QxLd_ReleaseEyeHandPosConvert(QxLdEyeHandHandle hConvert)
{
    return SdkCall("QxLd_ReleaseEyeHandPosConvert", [&]() {
        if (hConvert != nullptr) {
            LiveConverters().Take(hConvert);  // the module keeps the object
        }
        return 0;
    });
}

}  // extern "C"
