/*
 * Builds the name directory as one block of bytes and writes it to the simulated flash. The header
 * words go in first, then a 68-byte record per name, and zeros fill up the last 512-byte block.
 * The two overrides change only the stated count and size, so a header can disagree with the
 * records that follow it.
 */
#include "sim/sim_profiles.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr char kMarker[] = "{A4D2B962-C048-4DB8-A609-C958FEECB4DE}";
constexpr size_t kMarkerSize = sizeof(kMarker) - 1;

void PutU32(std::vector<uint8_t>& vet, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        vet.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

}  // namespace

std::vector<uint8_t> QxSimNameDirectory(const std::vector<SQxSimProfileName>& vetNames,
                                        const SQxSimDirectoryOptions& sOptions)
{
    const uint32_t nCount = sOptions.nCountOverride >= 0 ? static_cast<uint32_t>(sOptions.nCountOverride)
                                                         : static_cast<uint32_t>(vetNames.size());
    // The list size covers the count word and the records: two names give 4 + 2 * 68 = 140.
    const uint32_t nDataSize = sOptions.nDataSizeOverride >= 0
                                   ? static_cast<uint32_t>(sOptions.nDataSizeOverride)
                                   : static_cast<uint32_t>(4 + 68 * vetNames.size());
    std::vector<uint8_t> vet(kMarker, kMarker + kMarkerSize);
    PutU32(vet, sOptions.nVersion);
    PutU32(vet, nDataSize);
    PutU32(vet, nCount);
    for (const SQxSimProfileName& s : vetNames) {
        PutU32(vet, s.nNumber);
        uint8_t byName[64] = {};
        // A name of 64 bytes or more fills the field and leaves no terminating zero.
        std::memcpy(byName, s.strName.data(), std::min<size_t>(s.strName.size(), sizeof(byName)));
        vet.insert(vet.end(), byName, byName + sizeof(byName));
    }
    if (sOptions.bTrailingMarker) {
        vet.insert(vet.end(), kMarker, kMarker + kMarkerSize);
    }
    // The head keeps whole 512-byte blocks.
    vet.resize(vet.size() - vet.size() % 512 + 512, 0);
    return vet;
}

void QxSimSeedNameDirectory(CQxSimFlash& oFlash, const std::vector<SQxSimProfileName>& vetNames,
                            const SQxSimDirectoryOptions& sOptions)
{
    const std::vector<uint8_t> vet = QxSimNameDirectory(vetNames, sOptions);
    // The 32-bit subtraction wraps here: 0xE80200 becomes flash offset 0xC0E80200.
    oFlash.Write(QxSimHeadMemory(kSimNameDirectory), vet.data(), static_cast<uint32_t>(vet.size()));
}
