// How a tool is let go by an end, a close of its device, a second begin of its kind or the
// SDK's destroy, and how a stop takes the result sink off a tool: in the order that lets the
// call return only once no callback of the tool runs.
//
// Thread safety: host threads, with no lock held; never from inside that tool's own callback
// (those calls are refused there, before this).
#pragma once

#include "detect/detect.h"

// Closes the delivery gates of the sinks the tool of that handle and kind was given, waits
// for a callback in progress, and takes the sink off the tool.
void DetachToolSink(IQxDetect* pITool, const void* hOwner, int eDetectType);

// Stops what the tool started and detaches its sink as above, under the tool's control
// (tool_control.h) so that no start of it runs meanwhile; the tool stays the caller's.
void StopTool(IQxDetect* pITool, const void* hOwner, int eDetectType);

// A tool already out of the registry (or out of the host's hands): stops what it started,
// detaches its sink as above, and only then drops *ppITool, so that a reference an export in
// its callback held is gone first and the destructor runs here.
void RetireTool(IQxDetect** ppITool, const void* hOwner, int eDetectType);
