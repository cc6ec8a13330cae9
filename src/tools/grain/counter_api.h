// The grain-counting module as the adapter sees it: its object's operations in the module's
// slot order. Objects go back only through "delQxCounterAPIHandle", never by delete.
#pragma once

#include <cstdint>

#include "qxld/qxld_types.h"

// Per grain: four values and a block of eight 24-byte entries.
constexpr int kQxGrainValueBytes = 16;
constexpr int kQxGrainBlockBytes = 192;

class IQxCounterAPI {
public:
    // -1 when the computation failed.
    virtual int32_t Calc(const SQxLd3DPosition* pPoints, int32_t nCount, int32_t nFlag) = 0;
    virtual void Placeholder2() = 0;
    virtual void Placeholder3() = 0;
    virtual void Placeholder4() = 0;
    virtual int32_t SaveData(const SQxLd3DPosition* pPoints, int32_t nCount, const char* szFileName) = 0;
    virtual void Placeholder6() = 0;
    virtual int32_t GetCount() = 0;
    // One entry per grain in each array: a 16-byte and a 192-byte buffer the module fills.
    virtual void GetResult(float** ppValues, uint8_t** ppBlocks) = 0;
    virtual void Placeholder9() = 0;
    virtual void GetVersion(int32_t* pnMajor, int32_t* pnMinor, int32_t* pnSubMinor) = 0;

protected:
    ~IQxCounterAPI() = default;
};

using FnGetQxCounterAPIHandle = IQxCounterAPI* (*)();
using FnDelQxCounterAPIHandle = void (*)(IQxCounterAPI*);
