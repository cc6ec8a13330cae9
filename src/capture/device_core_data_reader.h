// Read access for a host to two pieces of a device's stored data, whatever the device kind:
// the image calibration matrix (kinds 1 to 4) and the core data block, custom data kind 3
// (kinds 2 and 4). Other kinds answer -80000 and nothing is written.
//
// No lock: the calls go straight to the device, whose own locking applies.
#pragma once

#include <cstdint>

#include "kernel/device.h"
#include "kernel/unknown.h"

class IQxDeviceCoreDataReader : public IQxUnknown {
public:
    // 16 doubles, the 4 x 4 matrix row by row; the device's result.
    virtual int GetImageCalibMatrix(double* pdMatrix) = 0;
    // The device's ReadCustomData of kind 3 with its own length convention (a null buffer with
    // size 0 asks for the stored length, where the device keeps one); its result unchanged.
    virtual int ReadCoreData(void* pBuffer, uint32_t nBufferSize, int32_t* pnLength) = 0;
};

// A reader holding a reference on the device; false for a null device or out-pointer.
bool QxCreateDeviceCoreDataReader(IQxDevice* pIDevice, IQxDeviceCoreDataReader** ppIReader);
