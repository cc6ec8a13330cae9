/*
 * Describes itself successfully but refuses every Lock, which takes a caller past the description
 * and into its handling of unreachable pixels. Setters discard their values.
 */
#pragma once

#include "kernel/surface.h"

namespace qxtest {

// An 8 × 4 grey surface whose pixels cannot be reached: Lock always fails.
class UnlockableSurface : public IQxSurface {
public:
    bool GetDesc(SQxSurfaceDesc* p) override
    {
        *p = SQxSurfaceDesc{8, 4, 8, keLdImage_Mono8, 0, 0};
        return true;
    }
    bool Lock(SQxSurfaceLock*) override { return false; }
    void Unlock() override {}
    // Writes through both pointers, so neither may be null.
    void GetOffset(uint32_t* pnX, uint32_t* pnY) override { *pnX = *pnY = 0; }
    void SetTag(uint32_t, uint32_t) override {}
    // Nothing is remembered: after SetTag(1, 5), GetTag(1) still gives 0.
    uint32_t GetTag(uint32_t) override { return 0; }
    void SetFrameIndex(uint64_t) override {}
    uint64_t GetFrameIndex() override { return 0; }
    void SetTimeStamp(uint64_t) override {}
    uint64_t GetTimeStamp() override { return 0; }
    void SetEncoderCount(uint32_t) override {}
    uint32_t GetEncoderCount() override { return 0; }
};

}  // namespace qxtest
