// Self-test of a device's three custom-data areas: write known data, read it back, compare.
//   kind 1 (matrix data): the 108 bytes 0..107;
//   kind 2: 262144 bytes of one fill byte that goes up by one with every WriteTestData;
//   kind 3 (kernel data): 262144 random bytes.
// Read-back asks the device for the stored length first (null buffer, size 0); a device that
// reports none is read for the number of bytes written.
//
// Results: 0, the device's code at the failing step, QXLD_E_NULL_INPUT without a device, or
// kTestEyeDataMismatch. Only VerifyTestData logs a difference and, when the contents differ,
// leaves "Read.data" and "Write.data" in the current directory.
//
// No lock: one test host runs the tests one at a time.
#pragma once

#include <cstdint>

#include "kernel/device.h"
#include "kernel/unknown.h"

constexpr int kTestEyeDataMismatch = -79956;
constexpr uint32_t kTestEyeBlockSize = 0x40000;
constexpr uint32_t kTestEyeMatrixSize = 108;

class IQxTestEye : public IQxUnknown {
public:
    // Keeps a reference on the device; null forgets the one held.
    virtual void SetDevice(IQxDevice* pIDevice) = 0;
    virtual void Reserved() = 0;
    // Fills kind 2 with the next fill byte (2 after the first call).
    virtual int WriteTestData() = 0;
    // Checks kind 2 against the last WriteTestData.
    virtual int VerifyTestData() = 0;
    virtual int TestMatrixData() = 0;
    virtual int TestKernelData() = 0;
};

bool QxCreateTestEye(IQxTestEye** ppITestEye);
