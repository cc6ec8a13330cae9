// Row macros of the family tables: each row becomes one exported function on a frame of
// export_frame.h. FRAME is a frame maker (Checked, HandleFirst, TrellonDirect, ResolveOnly)
// and MISS its miss code; T the interface the handle resolves to, p its pointer in CALL.
#pragma once

#include "sdk/exports/export_frame.h"

class IQxKestrinDevice;
class IQxTrellonDevice;

// The short names the family tables are written in.
namespace qxexp::rows {
using K = IQxKestrinDevice;
using Tr = IQxTrellonDevice;
constexpr int kBad = QXLD_E_BAD_HANDLE;       // null handle, or the handle's miss code
constexpr int kNo = QXLD_E_NOT_SUPPORTED;     // no such interface or operation
constexpr int kNoTool = QXLD_E_NO_TOOL;       // Kestrin-only rows' miss code
constexpr int kArg = QXLD_E_INVALID_ARG;      // a required pointer is null
constexpr int kRange = QXLD_E_NULL_INPUT;     // a value out of range
}  // namespace qxexp::rows

// int NAME PARAMS: CALL's code (PARAMS names the handle hDevice).
#define QXLD_COMMAND_ROW(NAME, PARAMS, FRAME, MISS, T, CALL)                                          \
    QXLD_API int NAME PARAMS                                                                           \
    {                                                                                                  \
        return qxexp::DeviceCall<T>(qxexp::FRAME(#NAME, MISS), hDevice, [&](T* p) -> int { return CALL; }); \
    }

// As QXLD_COMMAND_ROW, with ARGS_OK tested after the handle and before the lookup: ARG_CODE
// when it fails, and nothing reaches the head.
#define QXLD_ARGS_ROW(NAME, PARAMS, FRAME, MISS, T, ARGS_OK, ARG_CODE, CALL)                         \
    QXLD_API int NAME PARAMS                                                                           \
    {                                                                                                  \
        return qxexp::DeviceCallArgs<T>(qxexp::FRAME(#NAME, MISS), hDevice, (ARGS_OK), ARG_CODE,       \
                                        [&](T* p) -> int { return CALL; });                           \
    }

// TYPE NAME(handle, int* pStatus): VARIANT (DeviceValue or DeviceValueInline) around the
// operation OP of T in SHAPE (ValueOut: OP writes through a pointer and answers the status;
// ValueDirect: OP returns the value, status 0).
#define QXLD_VALUE_ROW(NAME, TYPE, VARIANT, FRAME, MISS, T, DEFAULT, SHAPE, OP)                       \
    QXLD_API TYPE NAME(QxLdDeviceHandle hDevice, int* pStatus)                                         \
    {                                                                                                  \
        return qxexp::VARIANT<T, TYPE>(qxexp::FRAME(#NAME, MISS), hDevice, pStatus, TYPE(DEFAULT),     \
            [&](T* p, int& n) { return qxexp::SHAPE(p, n, TYPE(DEFAULT), &T::OP); });                 \
    }
