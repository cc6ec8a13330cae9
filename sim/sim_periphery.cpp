/*
 * Installs the trigger, identity, swing-offset and colour-image entries in a register table. Most
 * are plain stored values; two addresses get a handler that computes the reply, one from the angle
 * sent along and one from a fixed picture. The helpers that compute those replies are public, so
 * expected values can be taken from the same formulas.
 */
#include "sim/sim_periphery.h"

#include <cmath>
#include <cstring>

#include "head/wire_bytes.h"
#include "sim/sim_registers.h"

// pnOffsets must have room for two values. An angle of 12.34 gives n = 123 and so {1123, 1754};
// -1.5 gives {985, 2030}.
void QxSimROIOffsetsForAngle(float fAngle, int32_t* pnOffsets)
{
    const int32_t n = static_cast<int32_t>(std::lround(static_cast<double>(fAngle) * 10.0));
    pnOffsets[0] = 1000 + n;
    pnOffsets[1] = 2000 - 2 * n;
}

std::vector<uint8_t> QxSimColorImage()
{
    std::vector<uint8_t> vet(12 + kSimColorWidth * kSimColorHeight * 3);
    QxWire::PutU32LE(vet.data(), kSimColorWidth);
    QxWire::PutU32LE(vet.data() + 4, kSimColorHeight);
    QxWire::PutU32LE(vet.data() + 8, 2);
    uint8_t* p = vet.data() + 12;
    // The largest values are 150 and 140. A width above 26 or a height above 13 would make the
    // bytes wrap.
    for (uint32_t y = 0; y < kSimColorHeight; ++y) {
        for (uint32_t x = 0; x < kSimColorWidth; ++x) {
            *p++ = static_cast<uint8_t>(10 * x);
            *p++ = static_cast<uint8_t>(20 * y);
            *p++ = 200;
        }
    }
    return vet;
}

void QxSimInstallPeriphery(CQxSimRegisterTable& r)
{
    // Trigger inputs and output, encoder selection, debounce and delays.
    for (uint32_t nAddress : {0x100050u, 0x100058u, 0x100064u, 0x100068u, 0x10006Cu, 0x100070u, 0x100074u, 0x1000D8u,
                              0x1000F0u, 0x1000F4u, 0x100124u, 0x10021Cu, 0x400120u, 0x400124u}) {
        r.AddU32(nAddress, 0);
    }
    r.Add(0x100030, 16, {});  // device ID
    r.Add(0x500044, 8, {}, [](const uint8_t* pArgs, uint32_t nArgs, std::vector<uint8_t>& vetOut) {
        // The argument must be exactly one float, sent as its little-endian bit pattern and copied
        // back into a float below.
        if (nArgs != 4) {
            return kSimErrBadPayload;
        }
        float fAngle = 0.0f;
        const uint32_t nBits = QxWire::GetU32LE(pArgs);
        std::memcpy(&fAngle, &nBits, sizeof(fAngle));
        int32_t nOffsets[2];
        QxSimROIOffsetsForAngle(fAngle, nOffsets);
        vetOut.assign(8, 0);
        QxWire::PutU32LE(vetOut.data(), static_cast<uint32_t>(nOffsets[0]));
        QxWire::PutU32LE(vetOut.data() + 4, static_cast<uint32_t>(nOffsets[1]));
        return 0;
    });
    r.Add(0x100128, 0, {}, [](const uint8_t*, uint32_t, std::vector<uint8_t>& vetOut) {
        vetOut = QxSimColorImage();
        return 0;
    });
}
