// Intermediate step of the device chain; it adds no operation.
#pragma once

#include "head/chain/eye_device.h"

class IQxEyeDetectDevice : public IQxEyeDevice {};
