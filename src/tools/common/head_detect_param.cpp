/*
 * Write and read build the same request, the number first, under one command; a write appends its
 * value and passes no reply buffer, a read sends the number alone and passes one.
 */
#include "tools/common/head_detect_param.h"

#include <cstring>
#include <vector>

#include "head/chain/trellon_device.h"
#include "qxld/qxld_errors.h"

namespace {
constexpr uint32_t kMaxValueBytes = 4096;

void PutId(uint8_t* p, uint32_t nId)
{
    // Shifting keeps the byte order independent of the host: 0x01020304 goes out as 04 03 02 01.
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(nId >> (8 * i));
    }
}
}  // namespace

int SetHeadDetectParam(IQxTrellonDevice* pIDevice, uint32_t nId, const void* pValue, uint32_t nLength)
{
    // The length limit also keeps 4 + nLength from wrapping in 32 bits.
    if (pIDevice == nullptr || nLength > kMaxValueBytes || (nLength != 0 && pValue == nullptr)) {
        return QXLD_E_NULL_INPUT;
    }
    std::vector<uint8_t> vetPayload(4 + nLength);
    PutId(vetPayload.data(), nId);
    if (nLength != 0) {
        std::memcpy(vetPayload.data() + 4, pValue, nLength);
    }
    return pIDevice->SendCommand(kHeadDetectParamCommand, vetPayload.data(), static_cast<int32_t>(vetPayload.size()),
                                 nullptr, 0);
}

int GetHeadDetectParam(IQxTrellonDevice* pIDevice, uint32_t nId, void* pBuffer, uint32_t nCapacity)
{
    if (pIDevice == nullptr || pBuffer == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    uint8_t byId[4];
    PutId(byId, nId);
    return pIDevice->SendCommand(kHeadDetectParamCommand, byId, sizeof(byId), pBuffer, nCapacity);
}
