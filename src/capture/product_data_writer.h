// Writer of a head's multi-device product data (head/mul_dev_product_record.h), where the
// reader (product_data_reader.h) finds it: head memory on Kestrin heads, extend data on the
// other heads. Each write reads the stored record first and keeps what it does not set (the
// order beside the group data and back); an absent or damaged record starts empty.
// One device at a time; not thread-safe.
#pragma once

#include <cstdint>

#include "kernel/device.h"
#include "kernel/unknown.h"

class IQxEyeProductDataWriter : public IQxUnknown {
public:
    // 0 when the device is taken (a reference is held until DetachDevice); -79993 for null.
    virtual int AttachDevice(IQxDevice* pIDevice) = 0;
    virtual void DetachDevice() = 0;
    // The group index, the 96 bytes of group data (the convert matrix, twelve doubles) and the
    // 16 bytes of extra data (the Y range, two doubles); -59998 for a null buffer, -1 without a
    // device, else the head's write code.
    virtual int WriteMulDevData(int32_t nIndex, const void* pGroupData96, const void* pExtraData16) = 0;
    // The order value; -1 without a device, else the head's write code.
    virtual int WriteMulDevOrder(int32_t nOrder) = 0;
};

bool QxCreateEyeProductDataWriter(IQxEyeProductDataWriter** ppIWriter);
