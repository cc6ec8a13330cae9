/*
 * Wraps QxCreateXilinxTrellonDevice and hands its device out as a plain IQxDevice; any failure, a
 * null device included, returns false and leaves *ppIDevice as it was.
 */
#include "sdk/xilinx_device_creator.h"

#include "head/xilinx_trellon_device.h"

bool QxCreateXilinxDevice(const SQxLdEyeDeviceInfoEx* pInfo, IQxSurfacePool* pISurfacePool,
                          IQxRandomMemBlockPool* pIMemPool, IQxDevice** ppIDevice)
{
    if (ppIDevice == nullptr) {
        return false;
    }
    IQxKestrinDevice* pIKestrin = nullptr;
    if (!QxCreateXilinxTrellonDevice(pInfo, pISurfacePool, pIMemPool, &pIKestrin) || pIKestrin == nullptr) {
        return false;
    }
    *ppIDevice = pIKestrin;
    return true;
}
