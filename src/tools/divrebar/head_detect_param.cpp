/*
 * Packs a parameter number, and for writes the value behind it, into the payload of one head
 * command, and returns the device's code. Set and Get share the command, so the number alone tells
 * the head which parameter is meant.
 */
#include "tools/divrebar/head_detect_param.h"

#include <cstring>
#include <vector>

#include "head/chain/trellon_device.h"
#include "head/wire_bytes.h"
#include "qxld/qxld_errors.h"

namespace QxHeadDetectParam {

int Set(IQxTrellonDevice* pIDevice, uint32_t nId, const void* pValue, uint32_t nLength)
{
    if (pIDevice == nullptr || (nLength > 0 && pValue == nullptr)) {
        return QXLD_E_NULL_INPUT;
    }
    // A double for number 17 makes 12 bytes: 17, 0, 0, 0, then the value's eight bytes as they lie
    // in memory.
    std::vector<uint8_t> vetPayload(4 + static_cast<size_t>(nLength));
    QxWire::PutU32LE(vetPayload.data(), nId);
    if (nLength > 0) {
        std::memcpy(vetPayload.data() + 4, pValue, nLength);
    }
    return pIDevice->SendCommand(kCommand, vetPayload.data(), static_cast<int32_t>(vetPayload.size()), nullptr, 0);
}

int Get(IQxTrellonDevice* pIDevice, uint32_t nId, void* pBuffer, uint32_t nCapacity)
{
    if (pIDevice == nullptr || pBuffer == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    uint8_t byId[4];
    QxWire::PutU32LE(byId, nId);
    return pIDevice->SendCommand(kCommand, byId, sizeof(byId), pBuffer, nCapacity);
}

}  // namespace QxHeadDetectParam
