// Numbered detection parameters that a Kestrin head keeps for the detection running inside it,
// written and read with head command 100 (tools/common/head_detect_param.h).
#pragma once

#include <cstdint>

#include "tools/common/head_detect_param.h"

namespace QxHeadDetectParam {

constexpr int32_t kCommand = kHeadDetectParamCommand;

inline int Set(IQxTrellonDevice* pIDevice, uint32_t nId, const void* pValue, uint32_t nLength)
{
    return SetHeadDetectParam(pIDevice, nId, pValue, nLength);
}
inline int Get(IQxTrellonDevice* pIDevice, uint32_t nId, void* pBuffer, uint32_t nCapacity)
{
    return GetHeadDetectParam(pIDevice, nId, pBuffer, nCapacity);
}

template <typename T>
int SetValue(IQxTrellonDevice* pIDevice, uint32_t nId, T value)
{
    return Set(pIDevice, nId, &value, sizeof(value));
}

}  // namespace QxHeadDetectParam
