// The surfaces of one frame handed around together: index 0 left, 1 right, 2 colour.
#pragma once

#include <cstdint>

#include "kernel/surface.h"

// Thread safety: every call may be made from any thread; SetSurfaces replaces the whole set
// at once, so a reader sees either the old or the new set.
class IQxSurfaceCollection : public IQxUnknown {
public:
    static constexpr uint32_t kMaxSurfaces = 16;

    // Keeps a reference on each surface (null entries stay empty slots and count) and drops
    // those of the previous set. False, leaving the set as it was, for a null array with a
    // non-zero count or a count above kMaxSurfaces.
    virtual bool SetSurfaces(IQxSurface* const* ppISurfaces, uint32_t nCount) = 0;
    // Slots, empty ones included.
    virtual uint32_t GetCount() = 0;
    // The surface at nIndex with a reference for the caller; false with *ppISurface null
    // for an index past the count or an empty slot.
    virtual bool GetSurface(uint32_t nIndex, IQxSurface** ppISurface) = 0;
};

// A new, empty collection.
bool QxCreateSurfaceCollection(IQxSurfaceCollection** ppICollection);
