// The head's laser-algorithm registers, handed out by IQxTrellonDevice::GetHardwareLaserAlgo
// with a reference. Only the operations the host calls so far are declared; the rest come
// with the object itself.
#pragma once

#include <cstdint>

#include "kernel/unknown.h"

class IQxHardwareLaserAlgo : public IQxUnknown {
public:
    // Writes nLength bytes of pData to algorithm register nIndex; the write's code.
    virtual int SetAutoRegVal(int32_t nIndex, const void* pData, int32_t nLength) = 0;
};
