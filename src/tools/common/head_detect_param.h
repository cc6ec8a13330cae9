// Numbered detection parameters of a head, written and read with head command 100:
// payload uint32 parameter number (little-endian), then the value bytes.
#pragma once

#include <cstdint>

class IQxTrellonDevice;

constexpr int32_t kHeadDetectParamCommand = 100;

// Writes one parameter (no value: nLength 0) and waits for the head's acknowledgement.
// 0 when accepted, else the head's or the channel's code. Null device or a value length
// above 4096 bytes: -79993.
int SetHeadDetectParam(IQxTrellonDevice* pIDevice, uint32_t nId, const void* pValue, uint32_t nLength);
// Reads one parameter into pBuffer; the reply is copied only when it fits nCapacity, so a
// longer reply leaves the buffer as it was. Answers the head's code.
int GetHeadDetectParam(IQxTrellonDevice* pIDevice, uint32_t nId, void* pBuffer, uint32_t nCapacity);
