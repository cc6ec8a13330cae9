/*
 * Serialises a head's self-description into byte vectors that hold no state between calls. The
 * item helpers make the payloads that a caller places in the description's item list,
 * QxSimBuildDescription lays out a fixed 68-byte part followed by an end mark or an extension, and
 * QxSimBuildSearchAnswer wraps such a finished description in a datagram.
 */
#include "sim/sim_description.h"

#include <cstring>

#include "head/wire_bytes.h"

namespace {
void AppendU32(std::vector<uint8_t>& vet, uint32_t v)
{
    uint8_t b[4];
    QxWire::PutU32LE(b, v);
    vet.insert(vet.end(), b, b + 4);
}
}  // namespace

std::vector<uint8_t> QxSimItemU32(uint32_t nValue)
{
    std::vector<uint8_t> vet;
    AppendU32(vet, nValue);
    return vet;
}

// Longer text is cut at nSize without a terminator and shorter text is zero-filled: "ABC" with
// size 5 gives 41 42 43 00 00.
std::vector<uint8_t> QxSimItemText(const std::string& strText, size_t nSize)
{
    std::vector<uint8_t> vet(nSize, 0);
    std::memcpy(vet.data(), strText.data(), std::min(nSize, strText.size()));
    return vet;
}

std::vector<uint8_t> QxSimBuildDescription(const SQxSimDescription& sDesc)
{
    std::vector<uint8_t> vet(68, 0);
    QxWire::PutU32LE(vet.data() + 4, sDesc.nHardwareVersion);
    // The field spans bytes 8 to 39, so copying at most 31 bytes keeps a zero at its end.
    std::memcpy(vet.data() + 8, sDesc.strFirmware.data(), std::min<size_t>(31, sDesc.strFirmware.size()));
    QxWire::PutU16LE(vet.data() + 40, sDesc.nWidth);
    QxWire::PutU16LE(vet.data() + 42, sDesc.nHeight);
    std::memcpy(vet.data() + 45, sDesc.byIP, 4);
    std::memcpy(vet.data() + 49, sDesc.byMAC, 6);
    std::memcpy(vet.data() + 59, sDesc.bySerial, 8);
    // This form ends at 70 bytes; the name, the items and both overrides are ignored.
    if (sDesc.bEndOnly) {
        vet.push_back(0x45);
        vet.push_back(0x42);
        return vet;
    }
    std::vector<uint8_t> vetExt;
    if (sDesc.nExtVersion >= 1) {
        std::vector<uint8_t> vetName = QxSimItemText(sDesc.strName, 32);
        vetExt.insert(vetExt.end(), vetName.begin(), vetName.end());
    }
    // An override changes only the number stated, not the items that follow.
    AppendU32(vetExt, sDesc.nCountOverride >= 0 ? static_cast<uint32_t>(sDesc.nCountOverride)
                                                : static_cast<uint32_t>(sDesc.vetItems.size()));
    for (const auto& item : sDesc.vetItems) {
        AppendU32(vetExt, item.first);
        AppendU32(vetExt, static_cast<uint32_t>(item.second.size()));
        vetExt.insert(vetExt.end(), item.second.begin(), item.second.end());
    }
    // The extension is built apart because its length goes out before it. With a name and one
    // 4-byte item it is 32 + 4 + 8 + 4 = 48 bytes.
    AppendU32(vet, sDesc.nExtVersion);
    AppendU32(vet, sDesc.nExtLenOverride >= 0 ? static_cast<uint32_t>(sDesc.nExtLenOverride)
                                              : static_cast<uint32_t>(vetExt.size()));
    vet.insert(vet.end(), vetExt.begin(), vetExt.end());
    return vet;
}

std::vector<uint8_t> QxSimBuildSearchAnswer(const uint8_t bySerial[8], uint16_t nSequence,
                                            const std::vector<uint8_t>& vetDescription)
{
    std::vector<uint8_t> vet(36, 0);
    QxWire::PutU32LE(vet.data(), 0xE4E3E2E1);
    std::memcpy(vet.data() + 4, bySerial, 8);
    QxWire::PutU16BE(vet.data() + 12, 64);
    QxWire::PutU16BE(vet.data() + 14, 12);
    QxWire::PutU16LE(vet.data() + 24, 0x4253);
    QxWire::PutU16BE(vet.data() + 26, 0);
    // Counts from byte 24 through the two closing bytes: 12 + description + 2, so a 70-byte
    // description gives 84.
    QxWire::PutU16BE(vet.data() + 28, static_cast<uint16_t>(vetDescription.size() + 14));
    QxWire::PutU16BE(vet.data() + 34, nSequence);
    vet.insert(vet.end(), vetDescription.begin(), vetDescription.end());
    vet.push_back(0x45);
    vet.push_back(0x42);
    return vet;
}
