// What an operation of the device chain answers when the device has not implemented it.
// The defaults classes (TQxDeviceDefaults and its layers, CQxDeviceChainDefaults) expand the
// per-interface operation lists (*_ops.inc) with these answers, so every device gives the same
// answer to the same unwritten operation.
//
// Answers by shape:
// - QX_COMMAND, int result: -80000, logged at level 4 as
//   "<Interface>::<Operation> not supported yet" (debug: a host probes with many of them);
// - QX_VALUE, value with an error pointer: -80000 there (when given), the zero value, logged;
// - QX_QUERY, value without an error pointer, and QX_ACTION, no result: the zero value, logged;
// - QX_FLAG, flags: false or 0, not logged (they are polled);
// - QX_ACCESSOR, accessors: a null sub-device and false, not logged (callers probe with them).
// All of them are thread-safe (they touch no state but the log).
#pragma once

#include <cstdint>

namespace QxDefaultAnswers {

constexpr int kNotSupported = -80000;

// Logs "<szOperation> not supported yet" at level 4; answers kNotSupported.
int NotSupported(const char* szOperation);

template <typename T>
T NotSupportedValue(const char* szOperation, int32_t* pnError)
{
    const int nCode = NotSupported(szOperation);
    if (pnError != nullptr) {
        *pnError = nCode;
    }
    return T{};
}

template <typename T>
bool NoSubDevice(T** ppI)
{
    if (ppI != nullptr) {
        *ppI = nullptr;
    }
    return false;
}

}  // namespace QxDefaultAnswers
