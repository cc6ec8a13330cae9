// The Dalbox sibling library's finder of control boxes.
#pragma once

#include <cstdint>

#include "kernel/unknown.h"

// Size of the Dalbox library's own device record; its first 492 bytes are SQxLdDalboxInfo.
constexpr size_t kDalboxRecordSize = 736;

class IQxDalboxEnumrator : public IQxUnknown {
public:
    virtual int ResearchDevice() = 0;
    virtual int GetDeviceCount() = 0;
    // The 736-byte record at nIndex into pRecord; false for an index out of range.
    virtual bool GetDeviceInfo(int nIndex, void* pRecord) = 0;
};
