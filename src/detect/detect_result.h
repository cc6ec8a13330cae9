// Base of every detection result: reference counted, possibly pooled.
#pragma once

#include <cstdint>

#include "kernel/pool_element.h"

class IQxSurface;

class IQxDetectResult : public IQxPoolElement {
public:
    // The detect kind of the tool that made the result.
    virtual int32_t GetType() = 0;
    // The frame's images, each with a reference the caller releases; true when a left image
    // was handed out.
    virtual bool GetLRSurface(IQxSurface** ppILeft, IQxSurface** ppIRight) = 0;
    virtual uint64_t GetTimeStamp() = 0;
    // 0 where the producer has none.
    virtual uint64_t GetFrameIndex() { return 0; }
    // Copies the kind's display text into a 256-character buffer; most results leave it as it is.
    virtual void GetName(char* szName) { (void)szName; }
    virtual bool IsResultValid() { return true; }
    // The frame's addition data with a reference (logistics data of a head's laser frame);
    // false and nothing written when there is none.
    virtual bool GetAdditionData(IQxUnknown** ppIData)
    {
        (void)ppIData;
        return false;
    }
};

// The second face of laser results: the frame's serialized size and a debug dump.
class IQxDetectResultDebug {
public:
    // 0 for results built on the host.
    virtual uint32_t GetDataSize() { return 0; }
    // Writes the frame's debug files next to szPath; results built on the host write nothing.
    virtual void SaveToFolder(const char* szPath, double dValue, void* pContext)
    {
        (void)szPath;
        (void)dValue;
        (void)pContext;
    }

protected:
    ~IQxDetectResultDebug() = default;
};
