// Logistics tool exports (detect kind 22, Kestrin heads), the measuring side: begin and end,
// the head parameters, the output options, and automatic detection with the logistics callback.
#include "head/chain/kestrin_device.h"
#include "qxld/qxld_logistics_tool.h"
#include "sdk/exports/logistics_frame.h"

using namespace qxexp;

// A setter and the getter of its kept copy.
#define QXLD_LOGISTICS_PAIR(SETTER, GETTER, TYPE, SET_OP, GET_OP)                                     \
    QXLD_API int SETTER(QxLdDeviceHandle hDevice, TYPE value)                                         \
    {                                                                                                 \
        return LogisticsCall(#SETTER, hDevice, true, [&](IQxDetectLogistics* p) { return p->SET_OP(value); }); \
    }                                                                                                 \
    QXLD_API int GETTER(QxLdDeviceHandle hDevice, TYPE* pValue)                                       \
    {                                                                                                 \
        return LogisticsCall(#GETTER, hDevice, pValue != nullptr,                                     \
                             [&](IQxDetectLogistics* p) { return p->GET_OP(pValue); });                \
    }

extern "C" {

QXLD_API int QxLd_BeginDetectLogistics(QxLdDeviceHandle hDevice)
{
    // Begin, end, start and stop all pass kLogistics, the same kind that the calibration exports
    // use to look the tool up. They must agree, or a call would address a different tool from the
    // one begun here.
    return BeginTool({__func__}, hDevice, kLogistics);
}

QXLD_API void QxLd_EndDetectLogistics(QxLdDeviceHandle hDevice)
{
    // The export returns void, so the host gets no code from ending the tool.
    EndTool(__func__, hDevice, kLogistics);
}

// Each pair yields two exports that go through LogisticsCall. QxLd_SetLogisticsSpeed, for example,
// takes a double and returns p->SetSpeed(value), while QxLd_GetLogisticsSpeed takes a double* and
// returns p->GetSpeed(pValue). The setter passes true as its argument check; the getter passes
// pValue != nullptr, so the null test is made before the tool is asked to write. TYPE serves both
// sides, so the setter's parameter and the getter's target cannot drift apart.
QXLD_LOGISTICS_PAIR(QxLd_SetLogisticsFilterHeight, QxLd_GetLogisticsFilterHeight, double, SetFilterHeight,
                    GetFilterHeight)
QXLD_LOGISTICS_PAIR(QxLd_SetLogisticsSpeed, QxLd_GetLogisticsSpeed, double, SetSpeed, GetSpeed)
QXLD_LOGISTICS_PAIR(QxLd_SetLogisticsRunMode, QxLd_GetLogisticsRunMode, int, SetRunMode, GetRunMode)
QXLD_LOGISTICS_PAIR(QxLd_AutoStopForMaxScanBlockLen, QxLd_GetAutoStopForMaxScanBlockLen, double,
                    AutoStopForMaxScanBlockLen, GetAutoStopForMaxScanBlockLen)
QXLD_LOGISTICS_PAIR(QxLd_AutoResetForXTotleLength, QxLd_GetAutoResetForXTotleLength, double, AutoResetForXTotleLength,
                    GetAutoResetForXTotleLength)
QXLD_LOGISTICS_PAIR(QxLd_AutoResetForObjectInterval, QxLd_GetAutoResetForObjectInterval, double,
                    AutoResetForObjectInterval, GetAutoResetForObjectInterval)
QXLD_LOGISTICS_PAIR(QxLd_AutoResetForObjectTimeOut, QxLd_GetAutoResetForObjectTimeOut, double,
                    AutoResetForObjectTimeOut, GetAutoResetForObjectTimeOut)
QXLD_LOGISTICS_PAIR(QxLd_SetLogisticsYDelta, QxLd_GetLogisticsYDelta, double, SetYDelta, GetYDelta)
QXLD_LOGISTICS_PAIR(QxLd_SetLogisticsObjMinPoint, QxLd_GetLogisticsObjMinPoint, int, SetObjMinPoint, GetObjMinPoint)
QXLD_LOGISTICS_PAIR(QxLd_SetLogisticsSplitObjDeltaHeight, QxLd_GetLogisticsSplitObjDeltaHeight, int,
                    SetSplitObjDeltaHeight, GetSplitObjDeltaHeight)
QXLD_LOGISTICS_PAIR(QxLd_SetLogisticsScanDelay, QxLd_GetLogisticsScanDelay, int, SetScanDelay, GetScanDelay)
QXLD_LOGISTICS_PAIR(QxLd_SetLogisticsScanMaxLine, QxLd_GetLogisticsScanMaxLine, int, SetScanMaxLine, GetScanMaxLine)
QXLD_LOGISTICS_PAIR(QxLd_SetLogisticsEncodeDistance, QxLd_GetLogisticsEncodeDistance, float, SetEncodeDistance,
                    GetEncodeDistance)
QXLD_LOGISTICS_PAIR(QxLd_SetLogisticsPackageSyncType, QxLd_GetLogisticsPackageSyncType, int, SetPackageSyncType,
                    GetPackageSyncType)

QXLD_API int QxLd_LogisticsGenRunSignal(QxLdDeviceHandle hDevice, unsigned char bySignal)
{
    // The byte is reduced to a truth value: 0 becomes false, while 1, 2 or 255 become true, so the
    // tool cannot see which non-zero value was passed.
    return LogisticsCall(__func__, hDevice, true, [&](IQxDetectLogistics* p) { return p->GenRunSignal(bySignal != 0); });
}

QXLD_API int QxLd_ResetLogisticsBeginOffsetValue(QxLdDeviceHandle hDevice, double dOffset)
{
    // Written out and not made with the pair macro, because this value has no matching getter
    // here. The same holds for the clip image mode and the data type below.
    return LogisticsCall(__func__, hDevice, true,
                         [&](IQxDetectLogistics* p) { return p->ResetBeginOffsetValue(dOffset); });
}

QXLD_API int QxLd_EnableLogisticsOutputClipImageMode(QxLdDeviceHandle hDevice, int nMode)
{
    // nMode is an int and not a flag, and it reaches the tool unchanged, without the reduction to
    // true or false that QxLd_LogisticsGenRunSignal makes.
    return LogisticsCall(__func__, hDevice, true,
                         [&](IQxDetectLogistics* p) { return p->EnableOutputClipImageMode(nMode); });
}

QXLD_API int QxLd_SetLogisticsDetectDataType(QxLdDeviceHandle hDevice, int nType)
{
    return LogisticsCall(__func__, hDevice, true, [&](IQxDetectLogistics* p) { return p->SetDetectDataType(nType); });
}

QXLD_API int QxLd_StartLogisticsAutoDetect(QxLdDeviceHandle hDevice, QxLdLogisticsCallBack fnCallBack,
                                           void* pUserData)
{
    // The callback and its user data travel together in the request. It is filled in completely
    // before StartToolWithSink gets it, with the same bRGBResolution setting as in
    // QxLd_LogisticsCalibrationEx, so both ways of receiving results ask for the same kind of
    // sink.
    SSinkRequest sRequest(fnCallBack, pUserData);
    sRequest.bRGBResolution = true;
    return StartToolWithSink<IQxDetectLogistics>(
        {__func__, QXLD_E_NO_TOOL}, hDevice, kLogistics, sRequest,
        [&](CQxTrellonDeviceSink*) -> int {
            // This step leaves the sink alone and only tests that the handle belongs to a Kestrin
            // device, refusing others with QXLD_E_BAD_HANDLE. The reference is dropped as soon as
            // the test is done. The second lambda has no work of its own and just reports 0.
            QxRef<IQxKestrinDevice> kestrin;
            return ConvertDetectDevice<IQxKestrinDevice>(hDevice, kestrin.Out()) ? 0 : QXLD_E_BAD_HANDLE;
        },
        [](IQxDetectLogistics*) { return 0; });
}

QXLD_API int QxLd_StopLogisticsAutoDetect(QxLdDeviceHandle hDevice)
{
    // Uses the same QXLD_E_NO_TOOL code in its frame as the start export, so a host can treat a
    // missing tool alike in both.
    return StopToolWithSink({__func__, QXLD_E_NO_TOOL}, hDevice, kLogistics, false);
}

}  // extern "C"
