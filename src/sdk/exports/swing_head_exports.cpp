// Swing settings of the head device, the head-side swing log and the swing ROI tables.
#include "head/chain/device_debug_interface.h"
#include "head/chain/kestrin_device.h"
#include "kernel/global_setting.h"
#include "qxld/qxld_swing_head.h"
#include "sdk/exports/export_rows.h"

using namespace qxexp;
using namespace qxexp::rows;

namespace {

// The head's debug interface, then fn(debug); nFail when the head hands out none.
template <typename R, typename Fn>
R DebugInterfaceCall(const char* szExport, void* hDevice, R nFail, Fn&& fn)
{
    // Lookup and call share one guarded scope, and R is deduced from nFail alone, so the type of
    // the failure value passed in also fixes the type the export answers with.
    return Guarded(szExport, nFail, [&]() -> R {
        // The holder lives until this lambda returns. The pointer handed to fn is good only during
        // the call, so fn must not store it.
        FeatureRef<IQxDeviceDebugInterface> debug;
        // Both the query's answer and the holder are tested, so a query that succeeds but leaves
        // the holder empty also ends in nFail. This is why none of the fn bodies below tests its
        // pointer.
        if (!QueryDeviceDebugInterface(hDevice, &debug) || !debug) {
            return nFail;
        }
        return fn(debug.Get());
    });
}
}  // namespace

// name, parameters, frame, miss code, interface, call
#define QXLD_SWING_HEAD_COMMANDS(ROW)                                                                  \
    ROW(QxLd_EnableAutoRotateSwingToStopAngle, (QxLdDeviceHandle hDevice, QxLdBool b), Checked, kNo, Tr, \
        (p->EnableAutoRotateSwingToStopAngle(b), 0))                                                   \
    ROW(QxLd_EnableSwingDebugMode, (QxLdDeviceHandle hDevice, QxLdBool b), ResolveOnly, kNo, K,         \
        (p->EnableSwingDebugMode(b), 0))                                                               \
    ROW(QxLd_SetROIOffsetAngle, (QxLdDeviceHandle hDevice, float fLeft, float fRight), Checked, kNoTool, K, \
        p->SetROIOffsetAngle(fLeft, fRight))

// Commands whose out-pointers are required: a null one is refused before the lookup.
#define QXLD_SWING_HEAD_OUT_COMMANDS(ROW)                                                              \
    ROW(QxLd_GetROIOffsetAngle, (QxLdDeviceHandle hDevice, float* pfLeft, float* pfRight), Checked, kNoTool, \
        K, pfLeft != nullptr && pfRight != nullptr, kArg, p->GetROIOffsetAngle(pfLeft, pfRight))      \
    ROW(QxLd_GetROITraceTableSize, (QxLdDeviceHandle hDevice, int* pnSize), Checked, kNoTool, K,        \
        pnSize != nullptr, kArg, p->GetROITraceTableSize(pnSize))                                      \
    ROW(QxLd_GetROITraceTable, (QxLdDeviceHandle hDevice, int* pnLeft, int* pnRight, uint32_t nCount),  \
        Checked, kNoTool, K, pnLeft != nullptr && pnRight != nullptr, kArg,                            \
        p->GetROITraceTable(pnLeft, pnRight, nCount))

// name, value type, variant, frame, miss code, interface, default, shape, operation
#define QXLD_SWING_HEAD_VALUES(ROW)                                                                    \
    ROW(QxLd_GetSwingEncode, int, DeviceValue, HandleFirst, kBad, K, 0, ValueOut, GetSwingEncode)

extern "C" {
// Expanding the rows inside extern "C" gives the exports unmangled names. A row's call has to use
// the name p, which the row macros bind to the interface pointer. The comma form (call, 0) drops
// whatever the call yields and answers 0.
QXLD_SWING_HEAD_COMMANDS(QXLD_COMMAND_ROW)
QXLD_SWING_HEAD_OUT_COMMANDS(QXLD_ARGS_ROW)
QXLD_SWING_HEAD_VALUES(QXLD_VALUE_ROW)

// The status reports failures only: on success it keeps what the host put there.
QXLD_API QxLdBool QxLd_IsEnableAutoRotateSwingToStopAngle(QxLdDeviceHandle hDevice, int* pStatus)
{
    // The status is collected in a local so that the host's variable is touched only on failure.
    // If *pStatus holds 7, a zero status leaves the 7 there and a nonzero one replaces it.
    int nStatus = 0;
    // The lambda ignores its status parameter, so a nonzero nStatus can come only from the frame
    // around it, and false is then the default answer.
    const bool bEnabled = DeviceValue<Tr, bool>(Checked(__func__, kNo), hDevice, &nStatus, false,
                                                [](Tr* p, int&) { return p->IsEnableAutoRotateSwingToStopAngle(); });
    if (nStatus != 0 && pStatus != nullptr) {
        *pStatus = nStatus;
    }
    return bEnabled;
}

// The handle is unnamed and never looked at. The switch goes to QxGlobalSetting, not to one head,
// so a null handle works as well as a valid one.
QXLD_API void QxLd_EnableAutoChangeSwingROI(QxLdDeviceHandle, QxLdBool bEnable)
{
    GuardedVoid("QxLd_EnableAutoChangeSwingROI", [&]() { QxGlobalSetting::SetAutoChangeSwingROI(bEnable); });
}

QXLD_API int QxLd_EnableSwingLog(QxLdDeviceHandle hDevice, QxLdBool bEnable)
{
    // kNo stands for a head without a debug interface; otherwise the interface's own code is
    // passed on unchanged.
    return DebugInterfaceCall("QxLd_EnableSwingLog", hDevice, kNo,
                              [&](IQxDeviceDebugInterface* d) { return d->EnableSwingLog(bEnable); });
}

QXLD_API int QxLd_GetSwingLogCount(QxLdDeviceHandle hDevice)
{
    // Zero is also the failure value, so a count of 0 means either an empty log or no debug
    // interface.
    return DebugInterfaceCall("QxLd_GetSwingLogCount", hDevice, 0,
                              [](IQxDeviceDebugInterface* d) { return static_cast<int>(d->GetSwingLogCount()); });
}

QXLD_API int QxLd_GetPSSwingLog(QxLdDeviceHandle hDevice, uint32_t nIndex, char* szText)
{
    // Tested before the device is looked up, so a null buffer answers kArg even when the handle is
    // bad too.
    if (szText == nullptr) {
        return kArg;
    }
    return DebugInterfaceCall("QxLd_GetPSSwingLog", hDevice, kNo, [&](IQxDeviceDebugInterface* d) {
        // The interface takes a signed index, so values above 2147483647 arrive negative:
        // 4294967295 becomes -1.
        return d->GetPSSwingLog(static_cast<int32_t>(nIndex), szText);
    });
}

QXLD_API void QxLd_PrintSwingLog(QxLdDeviceHandle hDevice)
{
    DebugInterfaceCall("QxLd_PrintSwingLog", hDevice, 0, [](IQxDeviceDebugInterface* d) {
        d->PrintSwingLog();
        // The helper needs a value to return; this 0 equals the failure value, and the export
        // discards both.
        return 0;
    });
}

QXLD_API int QxLd_GetSwingInterruptInfo(QxLdDeviceHandle hDevice, void* pInfo)
{
    // As with the log text, the argument code takes precedence over any problem with the handle.
    if (pInfo == nullptr) {
        return kArg;
    }
    return DebugInterfaceCall("QxLd_GetSwingInterruptInfo", hDevice, kNo,
                              [&](IQxDeviceDebugInterface* d) { return d->GetSwingInterruptInfo(pInfo); });
}
}
