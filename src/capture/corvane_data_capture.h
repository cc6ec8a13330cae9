// The capture object of Corvane devices (kind 3): image pairs only, pushed by the device or
// fetched by the capture's own loop, handed to the receiver as image frames, with the frame
// rate printed ("%lf FPS") and reported to the test-data notify.
//
// Thread safety: the capture operations may be called from any thread (starts and stops are
// serialised); OnSurfaceData comes from the device's delivery thread or the capture loop.
#pragma once

#include "capture/data_capture.h"

// False for a null argument or a device that is no Corvane device.
bool QxCreateCorvaneDataCapture(IQxDevice* pIDevice, IQxDataCapture** ppICapture);
