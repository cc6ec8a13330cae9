// Memory the exports hand to the host inside their records (arrays, copies), taken without
// throwing: null when it cannot be had, so an export answers -79950 instead of letting an
// exception reach the C boundary. The host gives it back through the export that frees the
// record (delete[] of the bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

namespace qxexp {

// True when the fault switch below makes this allocation fail.
bool HostAllocationFails();

// nBytes for the host, or null.
inline uint8_t* NewHostBytes(size_t nBytes)
{
    return HostAllocationFails() ? nullptr : new (std::nothrow) uint8_t[nBytes];
}

// One zeroed record for the host (freed with delete), or null.
template <typename T>
T* NewHostRecord()
{
    return HostAllocationFails() ? nullptr : new (std::nothrow) T{};
}

// Internal, not exported: after nSkip more host allocations succeed, the next one fails (once);
// a negative nSkip switches the fault off.
void SetHostAllocationFaultForTest(int nSkip);

}  // namespace qxexp
