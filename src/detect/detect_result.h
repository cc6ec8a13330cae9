// Base of every detection result: reference counted, possibly pooled.
#pragma once

#include <cstdint>

#include "kernel/unknown.h"

class IQxSurface;

class IQxDetectResult : public IQxUnknown {
public:
    // The detect kind of the tool that made the result.
    virtual int32_t GetType() = 0;
    // The frame's images, each with a reference the caller releases; true when a left image
    // was handed out.
    virtual bool GetLRSurface(IQxSurface** ppILeft, IQxSurface** ppIRight) = 0;
    virtual uint64_t GetTimeStamp() = 0;
    // The frame's accumulated index; 0 for results that carry none.
    virtual uint64_t GetFrameIndex() { return 0; }
    // The frame's addition data with a reference (logistics data of a head's laser frame);
    // false and nothing written when there is none.
    virtual bool GetAdditionData(IQxUnknown** ppIData) = 0;
};
