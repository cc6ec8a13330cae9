// The capture object of Dalbox devices (kind 1): the capture's own loop polls the device for
// image pairs (image capture) or detection results (result capture) and hands them to the
// receiver; result frame indices are checked for gaps and, with the rate, reported to the
// test-data notify.
//
// Thread safety: the capture operations may be called from any thread (starts and stops are
// serialised); the receiver is called from the capture loop only.
#pragma once

#include "capture/data_capture.h"

// False for a null argument or a device that is no Dalbox device.
bool QxCreateDalboxDataCapture(IQxDevice* pIDevice, IQxDataCapture** ppICapture);
