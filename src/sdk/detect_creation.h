// Beginning and ending detection tools on device handles.
//
// Thread safety: any host thread; the registry locks itself for each look-up and registration.
#pragma once

#include "detect/detect.h"

// Creates a tool of the kind over the handles' devices and registers it under (handle, kind)
// for every handle, each registration holding its own reference. 0; -79995 for a null array,
// a null or unknown handle among them; -59998 for a count of 0 or less; -89996 when no tool
// was made (nothing registered then); -60000 without an SDK. The caller first awaits what was
// left to the finisher (QxKernel::AwaitLate), holding no tool's control: an old tool's late
// stop would otherwise meet the new tool's capture, or wait for that control.
int BeginDetect(void* const* phDevice, int nDeviceCount, int eDetectType);
int BeginDetect(void* hDevice, int eDetectType);
// Takes the handle's tool of that kind out of the registry and retires it (tool_retire.h): it
// returns once the tool is stopped and no callback of it runs.
bool EndDetect(void* hDevice, int eDetectType, const char* szWho = "an end");
// The multi-head laser tool over the handles' devices, not registered under any handle: 0 with
// one reference in *ppIDetect; codes as BeginDetect.
int CreateMultiDeviceDetect(void* const* phDevice, int nDeviceCount, IQxDetect** ppIDetect);
