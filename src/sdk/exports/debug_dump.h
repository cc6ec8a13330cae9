// Pieces of the device debug dump that tests drive on their own: the time-gated progress
// report on a clock tests can replace, and the map texts.
#pragma once

#include <cstdint>
#include <string>

#include "qxld/qxld_debug_dump.h"

namespace qxdump {

// Nanoseconds of a monotonic clock.
using FnClock = uint64_t (*)();
// Replaces the dump's clock (null: the steady clock again). For tests; not thread-safe
// against a running dump.
void SetClock(FnClock fnClock);
uint64_t Now();

// One report: true without a progress object, or when the interval has not passed since
// *pnLastNs and bForce is false (nothing called). Otherwise asks IsContinue: false stops;
// true reports (nDone, nTotal) and sets *pnLastNs to now.
bool ReportDumpProgress(IQxDebugInfoProgress* pIProgress, uint32_t nDone, uint32_t nTotal, double dIntervalMs,
                        uint64_t* pnLastNs, bool bForce);

// One line of a forward map element: "x, y", each "-1" for a stored -1, else value / 1024
// printed with six decimals. Independent of the process's locale.
std::string ForwardMapLine(int32_t nX, int32_t nY);
// The 16 floats of a fitting-map row, each in the shortest of six significant digits
// followed by a space, then a newline. Independent of the process's locale.
std::string FittingMapLine(const float* pfRow);

}  // namespace qxdump
