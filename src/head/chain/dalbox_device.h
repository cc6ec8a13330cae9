// Device interface of the Dalbox sibling library: the eye-device operations in their usual
// places, then its own. The SDK reaches it by casting an IQxDevice of kind 1.
#pragma once

#include "head/chain/eye_device.h"

class IQxDalboxDevice : public IQxEyeDevice {
};
