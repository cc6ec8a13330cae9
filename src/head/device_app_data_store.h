// The head's store of small host-owned settings in its flash, by numbered key.
#pragma once

#include <cstdint>

#include "kernel/unknown.h"

// Thread-safe: every operation runs whole under the store's own lock.
class IQxDeviceAppDataStore : public IQxUnknown {
public:
    // At most 60 bytes per key.
    virtual int WriteAppData(uint32_t nKey, const void* pData, uint32_t nLength) = 0;
    // nLength must be the length that was written.
    virtual int ReadAppData(uint32_t nKey, void* pBuffer, uint32_t nLength) = 0;
    // Called by any other writer of head memory (device-memory address space): the store
    // drops what it holds of [nAddress, nAddress + nLength) so it never writes stale bytes back.
    virtual void InvalidateRange(uint32_t nAddress, uint32_t nLength) = 0;
};
