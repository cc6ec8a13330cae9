// Texts of the SDK's error codes.
#pragma once

#include <cstdint>

#include "kernel/unknown.h"

class IQxResourceManager : public IQxUnknown {
public:
    // Writes the text of nCode into szBuffer, at most nCapacity bytes with the terminator.
    // True for a known code; an unknown one gets "Unknown error <code>" and false.
    virtual bool GetErrorText(int nCode, char* szBuffer, uint32_t nCapacity) = 0;
};

bool QxCreateResourceManager(IQxResourceManager** ppIManager);
