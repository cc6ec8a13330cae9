// The rest of what a host reads when it opens a head (camera phases, sensor types, feature
// support, the camera-feature frame) and the registers of the head's settings, with the
// values of a plain head: no side camera, no RGB camera, multi-rate and time stamps present.
#include <atomic>
#include <cstring>
#include <memory>

#include "head/wire_bytes.h"
#include "kernel/crc16_modbus.h"
#include "sim/sim_head.h"

namespace {

std::vector<uint8_t> Words(std::initializer_list<uint32_t> lst)
{
    std::vector<uint8_t> vet;
    for (uint32_t n : lst) {
        uint8_t by[4];
        QxWire::PutU32LE(by, n);
        vet.insert(vet.end(), by, by + 4);
    }
    return vet;
}

}  // namespace

std::vector<uint8_t> QxSimFeatureBlock(uint16_t nVersion, uint16_t nFlags, uint16_t nPupilDistance)
{
    std::vector<uint8_t> vet(255, 0);
    QxWire::PutU16LE(vet.data(), 0xAA55);
    QxWire::PutU16LE(vet.data() + 2, 6);
    QxWire::PutU16LE(vet.data() + 4, nVersion);
    QxWire::PutU16LE(vet.data() + 6, nFlags);
    QxWire::PutU16LE(vet.data() + 8, nPupilDistance);
    QxWire::PutU16LE(vet.data() + 10, QxCrc16Modbus(vet.data() + 4, 6));
    QxWire::PutU16LE(vet.data() + 12, 0x55AA);
    return vet;
}

void CQxSimHead::_InstallSettingRegisters()
{
    CQxSimRegisterTable& r = m_oRegisters;

    // Open path: RGB output channel, sensor type, camera phases (locked, no 0xFF byte).
    r.AddU32(0x120010, 0);
    r.AddU32(0x400218, 0);
    r.Add(0x210000, 16, Words({0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10}));
    r.Add(0x210010, 16, Words({0x11121314, 0x15161718, 0x191A1B1C, 0x1D1E1F20}));
    r.Add(0x210020, 16, Words({0x21222324, 0x25262728, 0x292A2B2C, 0x2D2E2F30}));
    // Frame rate: written as {rate, flag}, read back as the rate alone.
    r.Add(0x400014, 8, Words({100, 0}), [this](const uint8_t*, uint32_t, std::vector<uint8_t>& out) {
        m_oRegisters.Peek(0x400014, out);
        out.resize(4);
        return 0;
    });
    r.AddU32(0x40030C, 0);   // side-capture exposure (a host reads it when it opens the head)
    r.AddU32(0x400314, 0);   // low exposure: not supported
    r.AddU32(0x400318, 0);   // low exposure off
    r.AddU32(0x400160, 0);   // RGB rotate type
    r.Add(0x100220, 0, {});  // encoder reset (trigger)
    r.AddU32(0x40031C, 0);   // multi-rate off
    r.AddU32(0x400320, 1);   // multi-rate inter rate
    r.AddU32(0x400324, 4);   // multi-rate cycle
    r.AddU32(0x400328, 1);   // low-exposure frame count
    r.Add(0x120018, 255, QxSimFeatureBlock(1, 0, 0));
    r.AddU32(0x12001C, 0);   // trigger delay (present: supported)
    r.AddU32(0x120020, 1);   // time stamps supported
    r.AddU32(0x120024, 0);   // time stamps off

    // Register settings.
    r.AddU32(0x100028, 0);
    r.AddU32(0x10001C, 1);   // trigger mode
    r.AddU32(0x100020, 0);
    r.Add(0x100004, 8, {});  // device tag
    r.AddU32(0x710000, 0);
    r.AddU32(0x600108, 0);
    r.AddU32(0x1000A0, 0);
    r.Add(0x1000A4, 8, {});  // low-power duration (double)
    r.AddU32(0x100210, 0);
    r.AddU32(0x1000AC, 0);
    r.AddU32(0x1000B0, 0);
    r.AddU32(0x710014, 0);   // FPS limit
    r.AddU32(0x100114, 0);
    r.AddU32(0x100100, 0);
    r.AddU32(0x100104, 0);
    r.AddU32(0x100108, 0);
    r.AddU32(0x10010C, 0);
    r.AddU32(0x100118, 0);
    r.AddU32(0x1000DC, 0);
    r.Add(0x700044, 64, {});
    r.AddU32(0x710024, 0);
    r.Add(0x710020, 0, {});
    r.AddU32(0x100200, 0);
    r.AddU32(0x100204, 0);
    r.AddU32(0x110000, 0);
    r.AddU32(0x100208, 0);
    r.AddU32(0x10020C, 0);
    r.AddU32(0x1000F8, 0);
    r.AddU32(0x40015C, 0);
    r.AddU32(0x100224, 0);
    r.AddU32(0x100228, 0);
    r.Add(0x740010, 256, {});
    r.Add(0x740014, 0, {});
    r.Add(0x740018, 256, {});
    r.AddU32(0x120000, 115200);  // Modbus baud rate
    r.Add(0x120004, 8, {});      // debug register {index, value}
    r.Add(0x120008, 4096, {});   // sensor colour map
    r.AddU32(0x12000C, 0);
    r.Add(0x700024, 8, {});      // run time (double)
    r.AddU32(0x220040, 0);
    r.Add(0x100094, 32, {});
    r.Add(0x700030, 16, {});
    r.AddU32(0x710010, 100);     // running frame rate
    r.AddU32(0x70002C, 0);       // sensor type
    r.Add(0x1000E0, 12, {});     // encoder status
    r.Add(0x220054, 8, {});      // laser contrast ratio
    r.AddU32(0x220055, 0);       // swing encoder (an odd address is a key like any other)

    // Acquisition.
    r.AddU32(0x400018, 1000);    // exposure
    r.AddU32(0x40001C, 1);       // gain, sensor 1
    r.AddU32(0x400020, 1);       // gain, sensor 2
    // Denoise and Gauss filter: a 4-byte write is the denoise switch, an 8-byte write
    // {second, first} sets the two filter bits; reads give the 4-byte state.
    auto pFilter = std::make_shared<std::atomic<uint32_t>>(0);
    r.Add(
        0x100054, 8, {},
        [pFilter](const uint8_t*, uint32_t, std::vector<uint8_t>& out) {
            out = Words({pFilter->load()});
            return 0;
        },
        [pFilter](const uint8_t* p, uint32_t n) {
            if (n == 8) {
                *pFilter = (QxWire::GetU32LE(p + 4) != 0 ? 1u : 0u) | (QxWire::GetU32LE(p) != 0 ? 2u : 0u);
            } else if (n == 4) {
                *pFilter = QxWire::GetU32LE(p);
            }
            return 0;
        });
    r.AddU32(0x400310, 0);       // side capture off
    r.Add(0x100230, 0, {});      // emulation supported
    r.AddU32(0x100234, 0);       // emulation off
    r.Add(0x10023C, 8, Words({1280, 1024}));
    r.Add(0x70000C, 8, Words({1, 1000}));   // frame-rate range
    r.Add(0x710028, 8, Words({1, 3000}));   // frame-rate range, capability bit 22
    r.Add(0x520008, 8, Words({0, 100}));    // laser-light level range
    r.AddU32(0x521040, 0);
    r.AddU32(0x521044, 0);
    r.AddU32(0x521048, 0);
    r.AddU32(0x52104C, 0);

    _InstallROIAndColorMap();
}
