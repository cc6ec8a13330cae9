// Base of every detection result: reference counted, possibly pooled.
#pragma once

#include <cstdint>

#include "kernel/unknown.h"

class IQxDetectResult : public IQxUnknown {
public:
    // The detect kind of the tool that made the result.
    virtual int32_t GetType() = 0;
};
