// Numbered detection parameters that a Kestrin head keeps for the detection running inside it,
// written and read with head command 100: a u32 parameter number, then the value.
#pragma once

#include <cstdint>

class IQxTrellonDevice;

namespace QxHeadDetectParam {

constexpr int32_t kCommand = 100;

// Writes nLength value bytes (none: the number alone) and waits for the head's answer: 0 when
// it accepted, else its negative code.
int Set(IQxTrellonDevice* pIDevice, uint32_t nId, const void* pValue, uint32_t nLength);
// Reads the value into nCapacity bytes (copied only when the reply fits); the head's status.
int Get(IQxTrellonDevice* pIDevice, uint32_t nId, void* pBuffer, uint32_t nCapacity);

template <typename T>
int SetValue(IQxTrellonDevice* pIDevice, uint32_t nId, T value)
{
    return Set(pIDevice, nId, &value, sizeof(value));
}

}  // namespace QxHeadDetectParam
