// How a tool is let go by an end, a close of its device, a second begin of its kind or the
// SDK's destroy, and how a stop takes the result sink off a tool: in the order that lets the
// call return only once no callback of the tool runs. The stop runs first, so that its last
// announcement reaches the host; the gate's cycle check covers it from its start.
//
// Thread safety: host threads, with no lock held; never from inside that tool's own callback
// (those calls are refused there, before this). From another tool's callback, a wait that would
// close a cycle of callbacks waiting on each other is not made: these return false.
#pragma once

#include "detect/detect.h"

// The stop of a tool (StopTool) left to the finisher thread, which makes it once this thread's
// callback has returned: what a stop does when its wait would close a cycle of callbacks. The
// tool's gates are shut at once: no callback of it begins after this returns.
void StopToolLate(IQxDetect* pITool, const void* hOwner, int eDetectType, const char* szWho);

// Closes the delivery gates of the sinks the tool of that handle and kind was given, waits for a
// callback in progress, and takes the sink off the tool. szWho names the caller in the line a
// cycle writes.
bool DetachToolSink(IQxDetect* pITool, const void* hOwner, int eDetectType, const char* szWho = "an end or stop");

// Stops what the tool started and detaches its sink as above, under the tool's control
// (tool_control.h) so that no start of it runs meanwhile; the tool stays the caller's. False on
// a cycle: the stop is the finisher's then.
bool StopTool(IQxDetect* pITool, const void* hOwner, int eDetectType, const char* szWho = "an end or stop");

// A tool already out of the registry (or out of the host's hands): stops it as above, and only
// then drops *ppITool, so that a reference an export in its callback held is gone first and the
// destructor runs here. On a cycle the finisher stops it and drops the last reference.
bool RetireTool(IQxDetect** ppITool, const void* hOwner, int eDetectType, const char* szWho = "an end or stop");
