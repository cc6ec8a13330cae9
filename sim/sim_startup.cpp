// What a host reads when it starts up a head: sensor geometry, link, calibration, layout
// and counter registers, and the calibration maps behind command 204 and the map areas.
#include <cstring>

#include "head/wire_bytes.h"
#include "sim/sim_head.h"

namespace {

std::vector<uint8_t> Doubles(std::initializer_list<double> lst)
{
    std::vector<uint8_t> vet;
    for (double d : lst) {
        uint64_t nBits = 0;
        std::memcpy(&nBits, &d, sizeof(nBits));
        uint8_t by[8];
        QxWire::PutU64LE(by, nBits);
        vet.insert(vet.end(), by, by + 8);
    }
    return vet;
}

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

// Flash addresses of the areas command 208 reaches by number.
bool NumberedArea(uint32_t nNumber, uint32_t* pnAddress)
{
    static constexpr uint32_t kAreas[] = {0,          0x1000000,  0x3000000, 0xE000000,  0xF000000, 0xC000000,
                                          0x11000000, 0x11100000, 0x6000000, 0x8000000, 0x16000000, 0x16100000};
    if (nNumber == 0 || nNumber >= sizeof(kAreas) / sizeof(kAreas[0])) {
        return false;
    }
    *pnAddress = kAreas[nNumber];
    return true;
}

}  // namespace

void CQxSimHead::_InstallStartupRegisters()
{
    const SQxSimHeadConfig& c = m_sConfig;
    const uint32_t nSensorWidth = c.nSensorWidth != 0 ? c.nSensorWidth : c.nWidth;
    const uint32_t nSensorHeight = c.nSensorHeight != 0 ? c.nSensorHeight : c.nHeight;
    m_oRegisters.AddU32(0x710008, nSensorWidth);
    m_oRegisters.AddU32(0x71000C, nSensorHeight);
    m_oRegisters.AddU32(0x710018, c.nLinkSpeed);
    m_oRegisters.AddU32(0x710004, 512);                // widest ROI data mode 1 streams
    m_oRegisters.AddU32(0x71002C, 64);                 // ROI format parameter
    m_oRegisters.AddU32(0x710030, c.nMapScale);
    m_oRegisters.AddU32(0x710034, c.nMapScale);
    m_oRegisters.AddU32(0x100034, c.nRegCapability | (c.bTickRegister ? 0x10u : 0u));
    m_oRegisters.AddU32(0x100078, c.nFrameHeaderVersion);
    m_oRegisters.AddU32(0x10002C, 0);                  // data mode: results only
    m_oRegisters.AddU32(0x400140, 0);                  // bin mode / left-eye flag
    m_oRegisters.AddU32(0x100090, 0);                  // calibration ROI off
    m_oRegisters.AddU32(0x100088, 0);                  // application switch
    m_oRegisters.Add(0x10005C, 8, Doubles({TimeStampTick(c.nHardwareVersion)}));  // seconds per time-stamp tick
    m_oRegisters.Add(0x100214, 8, Doubles({0.001}));   // encoder period

    // Q matrix of a stereo pair (focal 1000 px, principal point at the image centre, 60 mm
    // base line) and the right image's column offset behind it.
    const double dCx = c.nWidth / 2.0;
    const double dCy = c.nHeight / 2.0;
    const std::vector<uint8_t> vetQ =
        Doubles({1, 0, 0, -dCx, 0, 1, 0, -dCy, 0, 0, 0, 1000.0, 0, 0, 1.0 / 60.0, 0});
    m_oRegisters.Add(0x300000, 128, vetQ);
    m_oRegisters.AddU32(0x300080, 0);
    m_oRegisters.Add(0x300200, 128, vetQ);
    m_oRegisters.AddU32(0x300280, 0);
    m_oRegisters.Add(0x600088, 128, Doubles({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));  // inverse RT
    m_oRegisters.Add(0x300084, 24, Doubles({0, 0, 0}));                                         // 3D reference

    // Detect ROIs: the whole image on both sides.
    const uint32_t w = c.nWidth;
    const uint32_t h = c.nHeight;
    m_oRegisters.Add(0x40006C, 64, Words({0, w, 0, h, 0, w, 0, h, 0, w, 0, h, 0, w, 0, h}));
    m_oRegisters.Add(0x400214, 24, Words({w, h, 0, 0, 0, 0}));
    m_oRegisters.Add(0x400000, 20, Words({w, h, 0, 0, 0}));

    // Camera servo (dust cover): speed cycle, pulse width, parameter block.
    m_oRegisters.AddU32(0x530000, 2000000);
    m_oRegisters.AddU32(0x530004, 50000);
    m_oRegisters.Add(0x530008, 24, Words({2, 200000, 50000, 2000000, 100, 10}));

    // Head clock in 5 ns ticks since the head started.
    m_oRegisters.Add(0x120028, 8, std::vector<uint8_t>(8, 0), [this](const uint8_t*, uint32_t, std::vector<uint8_t>& out) {
        const auto nNs = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                                              m_tpStart).count();
        out.assign(8, 0);
        QxWire::PutU64LE(out.data(), static_cast<uint64_t>(nNs) / 5);
        return 0;
    });
}

uint64_t CQxSimHead::_MapArea(uint32_t nSide)
{
    return nSide == 1 ? 0x1000000 : nSide == 2 ? 0x3000000 : 0xC000000;
}

uint32_t CQxSimHead::CalibMapSize()
{
    const uint32_t nScaleX = m_oRegisters.PeekU32(0x710030);
    const uint32_t nScaleY = m_oRegisters.PeekU32(0x710034);
    if (nScaleX == 0 || nScaleY == 0) {
        return 0;
    }
    return (m_sConfig.nWidth / nScaleX) * (m_sConfig.nHeight / nScaleY) * 8;
}

void CQxSimHead::SeedCalibMaps()
{
    const uint32_t nScaleX = m_oRegisters.PeekU32(0x710030);
    const uint32_t nColumns = nScaleX == 0 ? 0 : m_sConfig.nWidth / nScaleX;
    const uint32_t nPoints = CalibMapSize() / 8;
    for (uint32_t nSide = 1; nSide <= 3; ++nSide) {
        std::vector<uint8_t> vet(static_cast<size_t>(nPoints) * 8);
        for (uint32_t i = 0; i < nPoints; ++i) {
            QxWire::PutU32LE(vet.data() + 8 * i, (i % nColumns) * 1024 + nSide);
            QxWire::PutU32LE(vet.data() + 8 * i + 4, (i / nColumns) * 1024);
        }
        m_oFlash.Write(_MapArea(nSide), vet.data(), static_cast<uint32_t>(vet.size()));
    }
}

std::vector<uint8_t> CQxSimHead::CalibMap(uint32_t nSide)
{
    const uint32_t nCenter = m_nCenterMapBytes;
    std::vector<uint8_t> vet(nSide == 3 && nCenter != 0 ? nCenter : CalibMapSize());
    m_oFlash.Read(_MapArea(nSide), vet.data(), static_cast<uint32_t>(vet.size()));
    return vet;
}

std::vector<uint8_t> CQxSimHead::LastParamCommand()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return m_vetLastParam;
}

void CQxSimHead::_InstallCalibCommands()
{
    // 204 {1, side}: one map whole in the reply.
    SetCommand(204, [this](const SQxSimPacket& s, std::vector<uint8_t>& out) {
        QxWire::CQxWireReader r(s.vetPayload.data(), s.vetPayload.size());
        uint32_t nKind = 0;
        uint32_t nSide = 0;
        if (!r.U32LE(&nKind) || !r.U32LE(&nSide) || nKind != 1 || nSide < 1 || nSide > 3) {
            return kSimErrBadPayload;
        }
        // A failing flash range (CQxSimFlash::FailRange) fails the map's read here as well.
        if (const int32_t nFault = m_oFlash.Fault(false, _MapArea(nSide), CalibMapSize()); nFault != 0) {
            return nFault;
        }
        out = CalibMap(nSide);
        return 0;
    });
    // 208: the data-area steps with a u32 prefix (1 write, 2 read) and area numbers.
    SetCommand(208, [this](const SQxSimPacket& s, std::vector<uint8_t>& out) {
        QxWire::CQxWireReader r(s.vetPayload.data(), s.vetPayload.size());
        uint32_t nOperation = 0;
        uint32_t nNumber = 0;
        uint32_t nAddress = 0;
        if (!r.U32LE(&nOperation) || !r.U32LE(&nNumber) || (nOperation != 1 && nOperation != 2) ||
            !NumberedArea(nNumber, &nAddress)) {
            return kSimErrBadPayload;
        }
        SQxSimPacket sInner = s;
        sInner.vetPayload.erase(sInner.vetPayload.begin(), sInner.vetPayload.begin() + 4);
        QxWire::PutU32LE(sInner.vetPayload.data(), nAddress);
        return _OnDataArea(sInner, nOperation == 1, out);
    });
}
