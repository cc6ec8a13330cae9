// How a tool is let go by an end, a close of its device, a second begin of its kind or the
// SDK's destroy, and how a stop takes the result sink off a tool: in the order that lets the
// call return only once no callback of the tool runs. The gates close first, so the tool's stop
// that follows never waits for a thread inside the host's callback.
//
// Thread safety: host threads, with no lock held; never from inside that tool's own callback
// (those calls are refused there, before this). From another tool's callback, a wait that would
// close a cycle of callbacks waiting on each other is not made: these return false.
#pragma once

#include "detect/detect.h"

// Closes the delivery gates of the sinks the tool of that handle and kind was given and waits
// for a callback in progress. On a cycle: false, and the tool's stop (StopTool) is left to the
// finisher thread, which makes that wait once this thread's callback has returned.
bool CloseToolGates(IQxDetect* pITool, const void* hOwner, int eDetectType, const char* szWho);

// Closes the gates as above, without the late stop, and takes the sink off the tool. szWho
// names the caller in the line a cycle writes.
bool DetachToolSink(IQxDetect* pITool, const void* hOwner, int eDetectType, const char* szWho = "an end or stop");

// Closes the gates as above and, once no callback runs, stops what the tool started and takes
// its sink off; the tool stays the caller's. False on a cycle: the stop is the finisher's then.
bool StopTool(IQxDetect* pITool, const void* hOwner, int eDetectType, const char* szWho = "an end or stop");

// A tool already out of the registry (or out of the host's hands): stops it as above, and only
// then drops *ppITool, so that a reference an export in its callback held is gone first and the
// destructor runs here. On a cycle the finisher stops it and drops the last reference.
bool RetireTool(IQxDetect** ppITool, const void* hOwner, int eDetectType, const char* szWho = "an end or stop");
