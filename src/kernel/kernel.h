// Lifetime of the kernel layer and small process services.
#pragma once

#include <cstdint>

namespace QxKernel {
// Counted: every Init is matched by a Close. The flags are kept for callers; 3 is the SDK's.
bool Init(int nFlags);
void Close();
bool IsInitialised();
}  // namespace QxKernel

void QxSleep(int nMilliseconds);
