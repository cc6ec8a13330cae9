// The multi-head laser tools the host holds by handles of their own, seen from a device close
// and from the SDK's destroy.
#pragma once

namespace qxexp {

// Stops every live multi-head tool over the handle's device and waits for its callback in
// progress: a closed head takes the group's run with it. The tools stay live for their end.
void StopMulDevToolsOfDevice(void* hDevice);

// Ends every live multi-head tool as its end export does (the SDK's destroy): each stops, its
// callbacks end and its heads are let go; its handle is no tool any more.
void RetireMulDevTools(const char* szWho);

}  // namespace qxexp
