/*
 * Answers from a fixed table and the device description where counters wrap, so that differences
 * across a wrap come out right.
 */
#include "head/xilinx_counter_wraps.h"

#include "kernel/device.h"
#include "qxld/qxld_device.h"

bool QxXilinxTimeStampMask(uint32_t nHardwareVersion, uint32_t* pnMask)
{
    static constexpr uint32_t kMasks[kXilinxHardwareVersionCount] = {
        0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFF, 0x7FFFF, 0x7FFFF, 0x7FFFF, 0x1FFFFFFF, 0x7FFFF};
    // Checked before the table is indexed; version 8 is the last entry.
    if (nHardwareVersion >= kXilinxHardwareVersionCount || pnMask == nullptr) {
        return false;
    }
    *pnMask = kMasks[nHardwareVersion];
    return true;
}

uint32_t QxEncoderMaxValueOf(IQxDevice* pIDevice)
{
    // No device also gets the 16-bit default, so callers receive a nonzero maximum in every case.
    if (pIDevice == nullptr || pIDevice->GetDeviceType() == QXLD_DEVICE_KESTRIN) {
        return kXilinxEncoderMaxValue;
    }
    const SQxLdEyeDeviceInfoEx* pInfo = pIDevice->GetDeviceInfo();
    if (pInfo == nullptr || pInfo->nFrameIndexMax == 0) {
        return kXilinxEncoderMaxValue;
    }
    return pInfo->nFrameIndexMax;
}
