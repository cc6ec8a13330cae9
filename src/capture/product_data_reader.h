// Reader of a head's multi-device product data (head/mul_dev_product_record.h): Kestrin
// heads keep the record in head memory, other heads of the sibling libraries behind their
// extend data at the same offset within it. A damaged or absent record reads as no
// multi-device data (group index -1). One device at a time; not thread-safe.
#pragma once

#include <cstdint>

#include "kernel/device.h"
#include "kernel/unknown.h"

// Offset of the record in the extend data of heads without head-memory access.
constexpr uint32_t kQxMulDevProductExtendOffset = 0xF000;

class IQxEyeProductDataReader : public IQxUnknown {
public:
    // 0 when the device is taken (a reference is held until DetachDevice); -79993 for null.
    virtual int AttachDevice(IQxDevice* pIDevice) = 0;
    virtual void DetachDevice() = 0;
    // The group index (0 master, above 0 slave, -1 none) and the convert matrix row by row.
    virtual int ReadMulDevInfo(double* pdMatrix12) = 0;
    // 0 when the record holds a Y range.
    virtual int ReadMulDevYRange(double* pdRange2) = 0;
    // 0 when the record holds an order value.
    virtual int ReadMulDevOrder(int32_t* pnOrder) = 0;
    // The head's code when the record could not be read from it since the attach; 0 when it was
    // read (valid or not) or no read was tried. Tells "the head holds no group record" from "the
    // head did not answer".
    virtual int ReadCode() = 0;
};

bool QxCreateEyeProductDataReader(IQxEyeProductDataReader** ppIReader);
