// Creation of the built-in head's device object for a 1084-byte description of kind 4.
#pragma once

#include "qxld/qxld_device.h"

class IQxDevice;
class IQxSurfacePool;
class IQxRandomMemBlockPool;

bool QxCreateXilinxDevice(const SQxLdEyeDeviceInfoEx* pInfo, IQxSurfacePool* pISurfacePool,
                          IQxRandomMemBlockPool* pIMemPool, IQxDevice** ppIDevice);
