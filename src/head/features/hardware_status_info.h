// Chip readings, the information text and a status switch of a head; and the head's
// product-information registers. Slot order is fixed.
#pragma once

#include <cstdint>

#include "kernel/unknown.h"

class IQxHardwareStatusInfo : public IQxUnknown {
public:
    // The head's 32-character information text (always terminated), null when unreadable.
    virtual const char* QueryInfoText() = 0;
    // Chips 1 to 4: three readings each; -80000 for another index.
    virtual int QueryChipInfo(int32_t nIndex, float* pfA, float* pfB, float* pfC) = 0;
    virtual int SetInfoSwitch(bool bOn) = 0;
};

class IQxKestrinProductInterface : public IQxUnknown {
public:
    virtual int GetProductTag(void* pBuffer6) = 0;
    virtual int GetProductWord(void* pBuffer4) = 0;
    virtual int GetProductLong(void* pBuffer8) = 0;
    // Bit 0: the calibration tool.
    virtual int GetProductCap(uint32_t* pnCap) = 0;
};
