// The frame of the logistics exports: the SDK and handle tests, a required out-pointer
// (-79993 when null, before the tool is asked), then the logistics tool of the handle.
#pragma once

#include <cstdint>

#include "detect/detect_logistics.h"
#include "qxld/qxld_logistics_tool.h"
#include "sdk/exports/export_frame.h"

namespace qxexp {

constexpr int kLogistics = keDetectType_Logistics;

template <typename Fn>
int LogisticsCall(const char* szExport, void* hDevice, bool bArgsOk, Fn&& fn)
{
    return ToolCallArgs<IQxDetectLogistics>({szExport, QXLD_E_NO_TOOL}, hDevice, kLogistics, bArgsOk,
                                            QXLD_E_NULL_INPUT, std::forward<Fn>(fn));
}

// The rectangle the rectangle export hands out for the kernel's four values: the second and
// fourth become the first plus the second and the third plus the fourth, each sum held inside
// the int32 range instead of wrapping.
inline SQxLdRect LogisticsRectOf(const int32_t* pnKernel)
{
    const auto fnSum = [](int32_t a, int32_t b) {
        const int64_t n = int64_t{a} + int64_t{b};
        return static_cast<int32_t>(n > INT32_MAX ? INT32_MAX : n < INT32_MIN ? INT32_MIN : n);
    };
    return SQxLdRect{pnKernel[0], fnSum(pnKernel[1], pnKernel[0]), pnKernel[2], fnSum(pnKernel[3], pnKernel[2])};
}

}  // namespace qxexp
