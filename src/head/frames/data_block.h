// Typed data a head pushes, as handed to data callbacks. Image-bearing blocks add their
// side images and frame stamps.
#pragma once

#include <cstdint>

#include "kernel/unknown.h"

class IQxSurface;

class IQxDataBlock : public IQxUnknown {};

class IQxBaseDataBlock : public IQxDataBlock {
public:
    // Each non-null out-parameter receives its image with a reference of its own.
    virtual bool GetLRSurface(IQxSurface** ppILeftSurface, IQxSurface** ppIRightSurface) = 0;
    virtual void GetColorSurface(IQxSurface** ppIColorSurface) = 0;
    virtual uint64_t GetFrameIndex() = 0;
    virtual uint64_t GetTimeStamp() = 0;
};
