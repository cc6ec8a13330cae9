// The frame of the logistics exports: the SDK and handle tests, a required out-pointer
// (-79993 when null, before the tool is asked), then the logistics tool of the handle.
#pragma once

#include "detect/detect_logistics.h"
#include "sdk/exports/export_frame.h"

namespace qxexp {

constexpr int kLogistics = keDetectType_Logistics;

template <typename Fn>
int LogisticsCall(const char* szExport, void* hDevice, bool bArgsOk, Fn&& fn)
{
    return ToolCallArgs<IQxDetectLogistics>({szExport, QXLD_E_NO_TOOL}, hDevice, kLogistics, bArgsOk,
                                            QXLD_E_NULL_INPUT, std::forward<Fn>(fn));
}

}  // namespace qxexp
