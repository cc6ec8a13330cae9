// 3D-object tool exports (detect kind 11, Dalbox heads): begin and end, the model and its
// detection limits, one detection or continuous detection with a callback, and the current
// result per object as heap records the host releases, as a grab point or as line records.
#include "detect/detect_3d_object.h"
#include "detect/detect_3d_object_result.h"
#include "qxld/qxld_3d_object.h"
#include "sdk/exports/export_frame.h"
#include "sdk/object_records.h"

using namespace qxexp;

namespace {

constexpr int kObject = keDetectType_3DObject;

// Configuration and detection: -60000, -79995, -79980 without tool, else the tool's code.
template <typename Fn>
int ObjectCall(const char* szExport, void* hDevice, Fn&& fn)
{
    return ToolCall<IQxDetect3DObject>({szExport, QXLD_E_TOOL_MISSING}, hDevice, kObject, std::forward<Fn>(fn));
}

// Result frame with the SDK and handle checks first, then a required output (-79995 when
// null), then the result (-79989 without one).
template <typename Fn>
int ObjectResult(const char* szExport, void* hDevice, const void* pOut, Fn&& fn)
{
    return Guarded(szExport, QXLD_E_FAILED, [&]() -> int {
        // Checked before pOut, so a call with both a bad handle and a null output reports the
        // handle. pOut serves only for the null test; fn writes through the pointer it captured
        // itself.
        const int nCheck = CheckSdkAndHandle({szExport}, hDevice);
        if (nCheck != 0) {
            return nCheck;
        }
        if (pOut == nullptr) {
            return QXLD_E_BAD_HANDLE;
        }
        return ResultCall<IQxDetect3DObjectResult>({szExport}, hDevice, kObject, false, std::forward<Fn>(fn));
    });
}

// With a count of 3 the indexes 0 to 2 pass; with a count of 0 none does. The negative test is
// needed because the index comes from the host as a signed value.
bool InRange(IQxDetect3DObjectResult* p, int32_t nIndex) { return nIndex >= 0 && nIndex < p->GetResultCount(); }

// One object's record built into a new heap record; *ppOut changes only on success.
template <typename R, typename Info>
int ObjectRecordOut(const char* szExport, void* hDevice, int32_t nIndex, R** ppOut,
                    const Info* (IQxDetect3DObjectResult::*get)(int32_t), int (*fnNew)(const Info&, R**))
{
    // The getter and the record maker come in as pointers, so the 2D and 3D exports share this
    // path. Passing ppOut as the required output means a null one is refused before fnNew could
    // write through it.
    return ObjectResult(szExport, hDevice, ppOut, [&](IQxDetect3DObjectResult* p) -> int {
        // The getter is not called for an index out of range. Such an index and an object without
        // this kind of record both end in QXLD_E_NO_RESULT.
        const Info* pInfo = InRange(p, nIndex) ? (p->*get)(nIndex) : nullptr;
        if (pInfo == nullptr) {
            return QXLD_E_NO_RESULT;
        }
        // pInfo belongs to the result, so the host's own record is built here, while p is still
        // valid. The host then owns it and gives it back through the matching release export.
        return fnNew(*pInfo, ppOut);
    });
}

// The frame's lines copied out; -1 for a null count pointer.
template <typename Rec>
int LinesOut(const char* szExport, void* hDevice, const Rec* (IQxDetect3DObjectResult::*get)(int32_t*), void* pBuffer,
             int32_t* pnCount)
{
    return ResultCall<IQxDetect3DObjectResult>({szExport}, hDevice, kObject, true, [&](IQxDetect3DObjectResult* p) {
        int32_t nCount = 0;
        // nCount is a number of records, not bytes; CopyArrayOut gets the record size beside it.
        // pBuffer has no type here, so each caller must pair the getter with a buffer of the same
        // record type.
        const Rec* pAll = (p->*get)(&nCount);
        return CopyArrayOut(pAll, nCount, sizeof(Rec), pBuffer, pnCount);
    });
}

}  // namespace

extern "C" {

QXLD_API int QxLd_BeginDetect3DObject(QxLdDeviceHandle hDevice)
{
    return BeginTool({__func__}, hDevice, kObject);
}

QXLD_API int QxLd_EndDetect3DObject(QxLdDeviceHandle hDevice)
{
    // The SDK and the handle are checked in a step of their own before EndTool, so a failed check
    // returns its code and no tool is ended.
    const int nCheck = Guarded(__func__, QXLD_E_FAILED, [&]() { return CheckSdkAndHandle({__func__}, hDevice); });
    if (nCheck != 0) {
        return nCheck;
    }
    return EndTool(__func__, hDevice, kObject);
}

QXLD_API int QXLD_SetDetectObject(QxLdDeviceHandle hDevice, const void* pData, uint32_t nLength)
{
    // Only the model pointer is tested here. The length goes to the tool as given, so the host
    // must pass the true size of the data.
    return ToolCallArgs<IQxDetect3DObject>({__func__, QXLD_E_TOOL_MISSING}, hDevice, kObject, pData != nullptr,
                                           QXLD_E_INVALID_ARG,
                                           [&](IQxDetect3DObject* p) { return p->SetDetectObject(pData, nLength); });
}

QXLD_API int QxLd_ConfigDetect3DObjectDistance(QxLdDeviceHandle hDevice, int32_t nMin, int32_t nMax)
{
    return ObjectCall(__func__, hDevice, [&](IQxDetect3DObject* p) {
        // The host's signed limits turn unsigned without a test: -1 arrives as 4294967295. Whether
        // nMin lies below nMax is not checked here either.
        return p->ConfigDetectDistance(static_cast<uint32_t>(nMin), static_cast<uint32_t>(nMax));
    });
}

QXLD_API int QxLd_ConfigDetect3DObjectMinEdges(QxLdDeviceHandle hDevice, uint32_t nEdges)
{
    return ObjectCall(__func__, hDevice, [&](IQxDetect3DObject* p) { return p->ConfigDetectMinEdges(nEdges); });
}

QXLD_API int QxLd_ConfigDetect3DObjectThres(QxLdDeviceHandle hDevice, double dThres1, double dThres2, double dThres3)
{
    return ObjectCall(__func__, hDevice,
                      [&](IQxDetect3DObject* p) { return p->ConfigDetectThres(dThres1, dThres2, dThres3); });
}

QXLD_API int QxLd_Detect3DObject(QxLdDeviceHandle hDevice)
{
    return ObjectCall(__func__, hDevice, [](IQxDetect3DObject* p) { return p->Detect(); });
}

QXLD_API int QxLd_StartAutoDetect3DObject(QxLdDeviceHandle hDevice, QxLd3DObjectCallBack fnCallBack, void* pUserData)
{
    // Both hooks return 0 and do nothing, so this kind adds no step of its own to the shared
    // start. A missing tool is reported as QXLD_E_NO_TOOL here and in the stop, not as
    // QXLD_E_TOOL_MISSING as in the configuration calls.
    return StartToolWithSink<IQxDetect3DObject>(
        {__func__, QXLD_E_NO_TOOL}, hDevice, kObject, SSinkRequest(fnCallBack, pUserData),
        [](CQxTrellonDeviceSink*) { return 0; }, [](IQxDetect3DObject*) { return 0; });
}

QXLD_API int QxLd_StopAutoDetect3DObject(QxLdDeviceHandle hDevice)
{
    return StopToolWithSink({__func__, QXLD_E_NO_TOOL}, hDevice, kObject, false);
}

QXLD_API int QxLd_Get3DObjectResultCount(QxLdDeviceHandle hDevice)
{
    // The count leaves the callback through this variable, because the callback's own return value
    // is taken as a code.
    int32_t nCount = 0;
    const int nCode = ResultCall<IQxDetect3DObjectResult>({__func__}, hDevice, kObject, true,
                                                          [&](IQxDetect3DObjectResult* p) {
                                                              nCount = p->GetResultCount();
                                                              return 0;
                                                          });
    // Count and error share one int: 3 objects give 3, a frame without objects gives 0, and a
    // failed call gives its code. The host must test the sign before using the value as a count.
    return nCode != 0 ? nCode : nCount;
}

QXLD_API int QxLd_Get3DObject2DResult(QxLdDeviceHandle hDevice, int32_t nIndex, SQxLd2DObjectResult** ppOut)
{
    // The record is a heap object of the host's, to be given back with
    // QxLd_Release3DObject2DResult and not with the 3D release.
    return ObjectRecordOut(__func__, hDevice, nIndex, ppOut, &IQxDetect3DObjectResult::Get2DResult,
                           &QxNew2DObjectRecord);
}

QXLD_API int QxLd_Get3DObject3DResult(QxLdDeviceHandle hDevice, int32_t nIndex, SQxLd3DObjectResult** ppOut)
{
    return ObjectRecordOut(__func__, hDevice, nIndex, ppOut, &IQxDetect3DObjectResult::Get3DResult,
                           &QxNew3DObjectRecord);
}

QXLD_API int QxLd_Release3DObject2DResult(SQxLd2DObjectResult** ppRecord)
{
    // The deletion reports nothing, so the host gets 0 whatever happened inside.
    GuardedVoid(__func__, [&]() { QxDelete2DObjectRecord(ppRecord); });
    return 0;
}

QXLD_API int QxLd_Release3DObject3DResult(SQxLd3DObjectResult** ppRecord)
{
    GuardedVoid(__func__, [&]() { QxDelete3DObjectRecord(ppRecord); });
    return 0;
}

QXLD_API int QxLd_Get3DObjectResultGrabPoint(QxLdDeviceHandle hDevice, int32_t nIndex, SQxLd3DPoint* pOut)
{
    // Unlike the records above, the point is copied into the host's own structure, so there is
    // nothing to release afterwards.
    return ObjectResult(__func__, hDevice, pOut, [&](IQxDetect3DObjectResult* p) -> int {
        // Out of range and no grab point are treated alike, and in both cases *pOut keeps what it
        // held.
        const SQxLd3DPoint* pGrab = InRange(p, nIndex) ? p->GetGrabPoint(nIndex) : nullptr;
        if (pGrab == nullptr) {
            return QXLD_E_NO_RESULT;
        }
        *pOut = *pGrab;
        return 0;
    });
}

QXLD_API int QxLd_Get3DObjectLine2DResult(QxLdDeviceHandle hDevice, SQxLd2DLineResult* pLines, int32_t* pnCount)
{
    // The 2D getter goes with the 2D line buffer; LinesOut would accept a mismatch without a
    // compile error.
    return LinesOut(__func__, hDevice, &IQxDetect3DObjectResult::GetLine2DResult, pLines, pnCount);
}

QXLD_API int QxLd_Get3DObjectLine3DResult(QxLdDeviceHandle hDevice, SQxLd3DLineResult* pLines, int32_t* pnCount)
{
    return LinesOut(__func__, hDevice, &IQxDetect3DObjectResult::GetLine3DResult, pLines, pnCount);
}

}  // extern "C"
