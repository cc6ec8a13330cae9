// Circle tool exports (detect kind 12, Dalbox heads): begin and end, template editing, the
// head's output and third parameters, detection and automatic detection, and the current
// result as copied object arrays the host releases, or as its two images.
#include <algorithm>
#include <vector>

#include "detect/detect_circle.h"
#include "detect/detect_circle_result.h"
#include "qxld/qxld_circle.h"
#include "sdk/exports/circle_copies.h"
#include "sdk/exports/export_frame.h"

using namespace qxexp;

namespace {

// The kind under which the begin, end, tool, result and sink helpers are all called. They must
// share it, or a detection and its result would belong to different tools.
constexpr int kCircle = keDetectType_Circle;
// These three values go into eCircleType, and QxLd_GetCircleDetectParam hands that field to the
// host unchanged, so changing a number changes what hosts read.
constexpr int32_t kSingleCircle = 3;
constexpr int32_t kConcentricCircles = 4;
constexpr int32_t kSteelTube = 5;

// S, H, the row's argument test (-59998 when it fails), then the tool (miss -79980).
template <typename Fn>
int CircleCall(const char* szExport, void* hDevice, bool bArgsOk, Fn&& fn)
{
    // bArgsOk is worked out by the caller before the SDK and the handle are checked, though it is
    // reported after them. The expression may therefore look only at the arguments, never at the
    // device.
    return ToolCallArgs<IQxDetectCircle>({szExport, QXLD_E_TOOL_MISSING}, hDevice, kCircle, bArgsOk,
                                         QXLD_E_INVALID_ARG, std::forward<Fn>(fn));
}

// A template of a kind over the radii; its deviations are the tool's to set.
SQx3DCircleParam Template(int32_t eKind, std::vector<int32_t> vetRadius)
{
    SQx3DCircleParam s;
    s.eCircleType = eKind;
    // The count and the deviations are taken from the list before it is moved away below. Radii
    // 10, 20 and 30 give a count of 3 and three deviations of 0.
    s.nCount = static_cast<int32_t>(vetRadius.size());
    s.vetRDeviation.assign(vetRadius.size(), 0);
    s.vetRadius = std::move(vetRadius);
    return s;
}

// A value of the tool with its code: -60000 and -79995 are the value itself, every later
// code goes to the optional pnError and the value is then 0.
template <typename Fn>
int CircleValue(const char* szExport, void* hDevice, int32_t* pnError, Fn&& fn)
{
    // CircleCall makes these checks again, but there their codes would be mixed with the tool's
    // and end up in pnError. Checking first lets them return as the value; pnError is then not
    // written.
    const int nCheck = Guarded(szExport, QXLD_E_FAILED, [&]() { return CheckSdkAndHandle({szExport}, hDevice); });
    if (nCheck != 0) {
        return nCheck;
    }
    int nValue = 0;
    const int nCode = CircleCall(szExport, hDevice, true, [&](IQxDetectCircle* p) { return fn(p, nValue); });
    if (pnError != nullptr) {
        *pnError = nCode;
    }
    // fn may have set nValue before failing, so the value counts only when the code is 0.
    return nCode == 0 ? nValue : 0;
}

// The current result's objects of one kind copied for the host: -79989 without result.
template <typename Copies, typename Obj>
int CopyObjectsOut(const char* szExport, void* hDevice, Obj** ppResult, int32_t* pnCount,
                   const Obj* (IQxDetectCircleResult::*get)(int32_t*))
{
    // The getter comes in as a member pointer, so the 2D and 3D exports share this body. Copies
    // has to be the record that the matching release export uses.
    return ResultCall<IQxDetectCircleResult>({szExport}, hDevice, kCircle, true, [&](IQxDetectCircleResult* p) {
        int32_t nCount = 0;
        const Obj* pObjects = (p->*get)(&nCount);
        // Pointer and count are brought into line: a null list with a count of 4 gives 0, and so
        // does a count of -1.
        nCount = pObjects != nullptr ? std::max(nCount, 0) : 0;
        // With no objects *ppResult is left untouched, so the host has to go by the count. With a
        // null ppResult nothing is allocated and only the count is reported. The copy comes before
        // the count is written, so a copy that throws leaves *pnCount alone.
        if (nCount != 0 && ppResult != nullptr) {
            *ppResult = Copies::Instance().Make(pObjects, nCount);
        }
        if (pnCount != nullptr) {
            *pnCount = nCount;
        }
        return 0;
    });
}

template <typename Copies, typename Obj>
void ReleaseObjects(const char* szExport, Obj* pResult, int32_t nCount)
{
    GuardedVoid(szExport, [&]() {
        // A null pointer is ignored without a message. The host's count is used only in the log
        // line, since the record itself knows what it allocated.
        if (pResult != nullptr && !Copies::Instance().Release(pResult)) {
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "%s: %p (count %d) was not handed out or is freed already",
                                 szExport, static_cast<void*>(pResult), nCount);
        }
    });
}

}  // namespace

// A template edit or head parameter without arguments of its own to check.
#define QXLD_CIRCLE_ROW(NAME, PARAMS, CALL)                                                                       \
    QXLD_API int NAME PARAMS                                                                                      \
    {                                                                                                             \
        return CircleCall(#NAME, hDevice, true, [&](IQxDetectCircle* p) { return CALL; });                        \
    }

extern "C" {

// Each row becomes a full export: CALL runs with p as the circle tool, and the handle parameter
// has to be named hDevice because the macro body uses that name. This row adds a template with a
// single radius and a deviation of 0.
QXLD_CIRCLE_ROW(QxLd_AddCircleDetectParam, (QxLdDeviceHandle hDevice, int32_t nRadius),
                p->AddDetectParam(Template(kSingleCircle, {nRadius})))
QXLD_CIRCLE_ROW(QxLd_ClearCircleDetectParam, (QxLdDeviceHandle hDevice), p->ClearDetectParam())
QXLD_CIRCLE_ROW(QxLd_RemoveCircleDetectParam, (QxLdDeviceHandle hDevice, uint32_t nIndex), p->RemoveDetectParam(nIndex))
QXLD_CIRCLE_ROW(QxLd_UpdateCircleDetectParam, (QxLdDeviceHandle hDevice), p->UpdateDetectParam())
QXLD_CIRCLE_ROW(QxLd_SetCircleMaxRDeviation, (QxLdDeviceHandle hDevice, int32_t nDeviation),
                p->SetMaxRDeviation(nDeviation))
QXLD_CIRCLE_ROW(QxLd_SetCircleDetectOutputParam, (QxLdDeviceHandle hDevice, double dValue, QxLdBool bFlag),
                p->SetDetectOutputParam(dValue, bFlag))
QXLD_CIRCLE_ROW(QxLd_DetectCircle, (QxLdDeviceHandle hDevice), p->Detect())

QXLD_API int QxLd_BeginDetectCircle(QxLdDeviceHandle hDevice)
{
    return BeginTool({__func__}, hDevice, kCircle);
}

QXLD_API int QxLd_EndDetectCircle(QxLdDeviceHandle hDevice)
{
    const char* const szExport = __func__;  // not the lambda's
    return Guarded(szExport, QXLD_E_FAILED, [&]() -> int {
        const int nCheck = CheckSdkAndHandle({szExport}, hDevice);
        // EndTool runs only after the SDK and handle checks made here, whereas
        // QxLd_BeginDetectCircle calls BeginTool directly.
        return nCheck != 0 ? nCheck : EndTool(szExport, hDevice, kCircle);
    });
}

QXLD_API int QxLd_AddConcentricCircleDetectParam(QxLdDeviceHandle hDevice, const int32_t* pRadius, int32_t nCount)
{
    // A null list is allowed only with a count of 0; null with 3, or any negative count, is
    // refused.
    return CircleCall(__func__, hDevice, nCount >= 0 && (pRadius != nullptr || nCount == 0),
                      [&](IQxDetectCircle* p) {
                          // A null list gives a null end as well, so the range is empty and the
                          // tool receives a template with a count of 0.
                          const int32_t* pEnd = pRadius != nullptr ? pRadius + nCount : nullptr;
                          return p->AddDetectParam(Template(kConcentricCircles, std::vector<int32_t>(pRadius, pEnd)));
                      });
}

QXLD_API int QxLd_SetSteelTubeDetectParam(QxLdDeviceHandle hDevice, int32_t nRadius)
{
    return CircleCall(__func__, hDevice, true, [&](IQxDetectCircle* p) {
        // Clearing first makes the tube the only template, whatever was added before. A radius of
        // 25 is stored as the pair 25 and 25, and the update comes last so that it covers the new
        // list.
        p->ClearDetectParam();
        p->AddDetectParam(Template(kSteelTube, {nRadius, nRadius}));
        return p->UpdateDetectParam();
    });
}

QXLD_API int QxLd_GetCircleDetectParamCount(QxLdDeviceHandle hDevice, int32_t* pnError)
{
    return CircleValue(__func__, hDevice, pnError, [](IQxDetectCircle* p, int& nValue) {
        // The tool returns the count without a status, so the lambda reports 0 itself.
        nValue = p->GetDetectParamCount();
        return 0;
    });
}

QXLD_API int QxLd_GetCircleDetectParamCircleCount(QxLdDeviceHandle hDevice, uint32_t nIndex, int32_t* pnError)
{
    return CircleValue(__func__, hDevice, pnError, [&](IQxDetectCircle* p, int& nValue) {
        SQx3DCircleParam s;
        // The index is not checked here; the tool's code decides. The count is copied even on
        // failure, which does no harm because CircleValue then returns 0.
        const int nCode = p->GetDetectParam(nIndex, &s);
        nValue = s.nCount;
        return nCode;
    });
}

// Only pnKind is required. Either array may be null, and a capacity of 0 is accepted, so a host
// can ask for the kind alone.
QXLD_API int QxLd_GetCircleDetectParam(QxLdDeviceHandle hDevice, uint32_t nIndex, int32_t* pnKind, int32_t* pRadius,
                                       int32_t* pDeviation, int32_t nCapacity)
{
    return CircleCall(__func__, hDevice, pnKind != nullptr && nCapacity >= 0, [&](IQxDetectCircle* p) {
        SQx3DCircleParam s;
        const int nCode = p->GetDetectParam(nIndex, &s);
        if (nCode != 0) {
            return nCode;
        }
        *pnKind = s.eCircleType;
        const int32_t nCount = std::max(s.nCount, 0);
        for (auto [pOut, pList] : {std::pair{pRadius, &s.vetRadius}, std::pair{pDeviation, &s.vetRDeviation}}) {
            // The least of capacity, count and actual list length, so neither the host's array nor
            // the tool's list is overrun. With a capacity of 2 and a count of 3, two entries are
            // copied.
            const size_t n = std::min({static_cast<size_t>(std::min(nCapacity, nCount)), pList->size()});
            if (pOut != nullptr) {
                std::copy_n(pList->begin(), n, pOut);
            }
        }
        // A short buffer is reported after the kind and the entries that fit have been written.
        // The size needed comes from QxLd_GetCircleDetectParamCircleCount.
        return nCapacity < nCount ? static_cast<int>(QXLD_E_BUFFER_TOO_SMALL) : 0;
    });
}

QXLD_API int QxLd_GetCircleDetectOutputParam(QxLdDeviceHandle hDevice, double* pdValue, QxLdBool* pbFlag)
{
    return CircleCall(__func__, hDevice, pdValue != nullptr && pbFlag != nullptr, [&](IQxDetectCircle* p) {
        // The tool writes to a bool, which is then converted to the host's flag type. The host's
        // flag changes only on success, while pdValue goes straight to the tool.
        bool bFlag = false;
        const int nCode = p->GetDetectOutputParam(pdValue, &bFlag);
        if (nCode == 0) {
            *pbFlag = bFlag;
        }
        return nCode;
    });
}

// No length is passed, so the host's array must hold as many floats as the tool reads.
QXLD_API int QxLd_SetCircleThirdDetectParam(QxLdDeviceHandle hDevice, const float* pfValues)
{
    return CircleCall(__func__, hDevice, pfValues != nullptr,
                      [&](IQxDetectCircle* p) { return p->SetThirdDetectParam(pfValues); });
}

// The tool writes straight into the host's array without being told its size, so the host has to
// make it large enough.
QXLD_API int QxLd_GetCircleThirdDetectParam(QxLdDeviceHandle hDevice, float* pfValues)
{
    return CircleCall(__func__, hDevice, pfValues != nullptr,
                      [&](IQxDetectCircle* p) { return p->GetThirdDetectParam(pfValues); });
}

QXLD_API int QxLd_StartAutoDetectCircle(QxLdDeviceHandle hDevice, QxLdCircleCallBack fnCallBack, void* pUserData)
{
    // A start that fails leaves its sink on the tool.
    SSinkRequest sRequest(fnCallBack, pUserData);
    sRequest.bClearOnFailure = false;
    // Both hooks do nothing and return 0, as circle detection adds no steps of its own on the sink
    // or the tool.
    return StartToolWithSink<IQxDetect>(
        {__func__, QXLD_E_NO_TOOL}, hDevice, kCircle, sRequest, [](CQxTrellonDeviceSink*) { return 0; },
        [](IQxDetect*) { return 0; });
}

// Uses the same kind and the same missing-tool code as the start. That code is QXLD_E_NO_TOOL, not
// the QXLD_E_TOOL_MISSING that CircleCall gives.
QXLD_API int QxLd_StopAutoDetectCircle(QxLdDeviceHandle hDevice)
{
    return StopToolWithSink({__func__, QXLD_E_NO_TOOL}, hDevice, kCircle, false);
}

QXLD_API int QxLd_GetCircleResultCount(QxLdDeviceHandle hDevice)
{
    int32_t nCount = 0;
    const int nCode = ResultCall<IQxDetectCircleResult>({__func__}, hDevice, kCircle, true,
                                                        [&](IQxDetectCircleResult* p) {
                                                            // Called only for its count; the list it returns is
                                                            // dropped and nothing is copied. The number is that
                                                            // of the 2D objects.
                                                            p->Get2DResult(&nCount);
                                                            return 0;
                                                        });
    // Only these two codes reach the host. After any other failure, such as no current result,
    // nCount is still 0 and the host reads it as no circles.
    if (nCode == QXLD_E_NOT_INIT || nCode == QXLD_E_BAD_HANDLE) {
        return nCode;
    }
    return std::max(nCount, 0);
}

QXLD_API int QxLd_GetCircle2DResult(QxLdDeviceHandle hDevice, SQxLd2DCircleObjectResult** ppResult, int32_t* pnCount)
{
    // The copy is entered in the 2D record, so only QxLd_ReleaseCircle2DResult can free it, in one
    // call with the array's first address.
    return CopyObjectsOut<CQxCircle2DCopies>(__func__, hDevice, ppResult, pnCount, &IQxDetectCircleResult::Get2DResult);
}

QXLD_API int QxLd_GetCircle3DResult(QxLdDeviceHandle hDevice, SQxLd3DCircleObjectResult** ppResult, int32_t* pnCount)
{
    return CopyObjectsOut<CQxCircle3DCopies>(__func__, hDevice, ppResult, pnCount, &IQxDetectCircleResult::Get3DResult);
}

QXLD_API void QxLd_ReleaseCircle2DResult(SQxLd2DCircleObjectResult* pResult, int32_t nCount)
{
    ReleaseObjects<CQxCircle2DCopies>(__func__, pResult, nCount);
}

QXLD_API void QxLd_ReleaseCircle3DResult(SQxLd3DCircleObjectResult* pResult, int32_t nCount)
{
    // Looks in the 3D record only, the one QxLd_GetCircle3DResult fills.
    ReleaseObjects<CQxCircle3DCopies>(__func__, pResult, nCount);
}

QXLD_API int QxLd_GetCircleImageResult(QxLdDeviceHandle hDevice, SQxLdImageData** ppLeft, SQxLdImageData** ppRight)
{
    return ImagesOut(__func__, hDevice, kCircle, ppLeft, ppRight, true);
}

}  // extern "C"

#undef QXLD_CIRCLE_ROW
