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

// Tests only: gives nCode the text szText in every resource manager (null takes it back), so
// a caller's buffer bound can be met with a text longer than any the SDK carries.
void QxSetErrorTextForTest(int nCode, const char* szText);
