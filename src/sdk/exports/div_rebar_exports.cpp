// Divided-rebar tool exports (detect kind 23): begin and end, the division parameters the tool
// mirrors from the head, and automatic detection with the block callback. Every export checks
// the SDK, the handle and its own arguments before it looks up the tool.
#include "detect/detect_div_rebar.h"
#include "qxld/qxld_div_rebar.h"
#include "sdk/exports/export_frame.h"

using namespace qxexp;

namespace {

constexpr int kDivRebar = keDetectType_DivRebar;

// S, H, the row's argument test (nArgCode when it fails), then the tool (miss -89995).
template <typename Fn>
int DivRebarCall(const char* szExport, void* hDevice, bool bArgsOk, int nArgCode, Fn&& fn)
{
    return ToolCallArgs<IQxDetectDivRebar>({szExport, QXLD_E_NO_TOOL}, hDevice, kDivRebar, bArgsOk, nArgCode,
                                           std::forward<Fn>(fn));
}

}  // namespace

// A setter: the tool's code (the head's for the single values).
#define QXLD_DIV_REBAR_SET_ROW(NAME, TYPE, OP)                                                                    \
    QXLD_API int NAME(QxLdDeviceHandle hDevice, TYPE value)                                                       \
    {                                                                                                             \
        return DivRebarCall(#NAME, hDevice, true, 0, [&](IQxDetectDivRebar* p) { return p->OP(value); });         \
    }
// A getter of one value: a null out-pointer is refused before the tool is asked.
#define QXLD_DIV_REBAR_GET_ROW(NAME, TYPE, OP)                                                                    \
    QXLD_API int NAME(QxLdDeviceHandle hDevice, TYPE* pValue)                                                     \
    {                                                                                                             \
        return DivRebarCall(#NAME, hDevice, pValue != nullptr, QXLD_E_EMPTY,                                      \
                            [&](IQxDetectDivRebar* p) { return p->OP(pValue); });                                 \
    }
// A filter range: both bounds go to the tool; the getter needs both out-pointers.
#define QXLD_DIV_REBAR_RANGE_ROWS(SET, GET, OPSET, OPGET)                                                         \
    QXLD_API int SET(QxLdDeviceHandle hDevice, float fLow, float fHigh)                                           \
    {                                                                                                             \
        return DivRebarCall(#SET, hDevice, true, 0, [&](IQxDetectDivRebar* p) { return p->OPSET(fLow, fHigh); }); \
    }                                                                                                             \
    QXLD_API int GET(QxLdDeviceHandle hDevice, float* pfLow, float* pfHigh)                                       \
    {                                                                                                             \
        return DivRebarCall(#GET, hDevice, pfLow != nullptr && pfHigh != nullptr, QXLD_E_NULL_INPUT,              \
                            [&](IQxDetectDivRebar* p) { return p->OPGET(pfLow, pfHigh); });                       \
    }

extern "C" {

QXLD_DIV_REBAR_SET_ROW(QxLd_SetDivRebarScanDelay, int, SetScanDelay)
QXLD_DIV_REBAR_GET_ROW(QxLd_GetDivRebarScanDelay, int, GetScanDelay)
QXLD_DIV_REBAR_SET_ROW(QxLd_SetDivRebarScanMaxLine, int, SetScanMaxLine)
QXLD_DIV_REBAR_GET_ROW(QxLd_GetDivRebarScanMaxLine, int, GetScanMaxLine)
QXLD_DIV_REBAR_RANGE_ROWS(QxLd_SetDivRebarFilterZRange, QxLd_GetDivRebarFilterZRange, SetFilterZRange, GetFilterZRange)
QXLD_DIV_REBAR_RANGE_ROWS(QxLd_SetDivRebarFilterYRange, QxLd_GetDivRebarFilterYRange, SetFilterYRange, GetFilterYRange)
QXLD_DIV_REBAR_SET_ROW(QxLd_SetDivRebarValidLines, int, SetValidLines)
QXLD_DIV_REBAR_GET_ROW(QxLd_GetDivRebarValidLines, int, GetValidLines)
QXLD_DIV_REBAR_SET_ROW(QxLd_SetDivRebarBlockMinLines, int, SetBlockMinLines)
QXLD_DIV_REBAR_GET_ROW(QxLd_GetDivRebarBlockMinLines, int, GetBlockMinLines)
QXLD_DIV_REBAR_SET_ROW(QxLd_SetDivRebarSpeed, double, SetSpeed)
QXLD_DIV_REBAR_GET_ROW(QxLd_GetDivRebarSpeed, double, GetSpeed)
QXLD_DIV_REBAR_SET_ROW(QxLd_SetDivRebarEncodeDistance, float, SetEncodeDistance)
QXLD_DIV_REBAR_GET_ROW(QxLd_GetDivRebarEncodeDistance, float, GetEncodeDistance)
QXLD_DIV_REBAR_SET_ROW(QxLd_SetDivRebarRunMode, int, SetRunMode)

QXLD_API int QxLd_GetDivRebarRunMode(QxLdDeviceHandle hDevice, int* pnMode)
{
    return DivRebarCall(__func__, hDevice, pnMode != nullptr, QXLD_E_EMPTY, [&](IQxDetectDivRebar* p) {
        *pnMode = p->GetRunMode();
        return 0;
    });
}

QXLD_API int QxLd_BeginDetectDivRebar(QxLdDeviceHandle hDevice)
{
    return BeginTool({__func__}, hDevice, kDivRebar);
}

QXLD_API void QxLd_EndDetectDivRebar(QxLdDeviceHandle hDevice)
{
    EndTool(__func__, hDevice, kDivRebar);
}

QXLD_API int QxLd_StartDivRebarAutoDetect(QxLdDeviceHandle hDevice, QxLdDivRebarCallBack fnCallBack,
                                          void* pUserData)
{
    // A running tool keeps its sink; a start that fails takes the new one off again.
    return StartToolWithSink<IQxDetect>(
        {__func__, QXLD_E_NO_TOOL}, hDevice, kDivRebar, SSinkRequest(fnCallBack, pUserData),
        [](CQxTrellonDeviceSink*) { return 0; }, [](IQxDetect*) { return 0; });
}

QXLD_API int QxLd_StopDivRebarAutoDetect(QxLdDeviceHandle hDevice)
{
    return StopToolWithSink({__func__, QXLD_E_NO_TOOL}, hDevice, kDivRebar, false);
}

}  // extern "C"

#undef QXLD_DIV_REBAR_SET_ROW
#undef QXLD_DIV_REBAR_GET_ROW
#undef QXLD_DIV_REBAR_RANGE_ROWS
