// The multi-head laser tools the host holds by handles of their own, seen from a device close.
#pragma once

namespace qxexp {

// Stops every live multi-head tool over the handle's device and waits for its callback in
// progress: a closed head takes the group's run with it. The tools stay live for their end.
void StopMulDevToolsOfDevice(void* hDevice);

}  // namespace qxexp
