// The head's debug requests (command 200 and a few registers). Further operations follow
// these two in this order.
#pragma once

#include <cstdint>

#include "kernel/unknown.h"

class IQxDeviceDebugInterface : public IQxUnknown {
public:
    virtual int ReadDebugData(uint32_t nKind, void* pData, uint32_t nLength, void* pExtra, uint32_t nExtraLength) = 0;
    // Kind 22 without data reboots the head.
    virtual int WriteDebugData(uint32_t nKind, const void* pData, uint32_t nLength) = 0;
};
