/*
 * Seeds a head with calibration data made from simple formulas and returns the scalar, matrix and
 * swing values for later comparison. Matrices, parameters, the swing table and the interpolated
 * fitting maps go into registers, the C-mode maps and other fitting maps into flash. The two
 * public map functions recompute the same bytes on demand from the head's configured size, so that
 * size must stay unchanged after seeding.
 */
#include "sim/sim_dump_inputs.h"

#include <cstring>

#include "head/wire_bytes.h"
#include "sim/sim_head.h"

namespace {

constexpr uint32_t kRegQMatrix = 0x300000;
constexpr uint32_t kRegCModeQMatrix = 0x300200;
constexpr uint32_t kRegASync = 0x10011C;
constexpr uint32_t kRegSwingPanel = 0x300400;
constexpr uint32_t kRegFittingIntp[2] = {0x700054, 0x700050};  // right, left
constexpr uint64_t kCModeArea[2] = {0xF000000, 0xE000000};     // right, left
constexpr uint64_t kFittingArea[2][2] = {{0x11100000, 0x11000000}, {0x16100000, 0x16000000}};  // [C-mode][left]

// Copies the memory image as it is, in the byte order of the machine, so T must be trivially
// copyable.
template <typename T>
std::vector<uint8_t> Bytes(const T* p, size_t n)
{
    std::vector<uint8_t> vet(n * sizeof(T));
    std::memcpy(vet.data(), p, vet.size());
    return vet;
}

uint32_t Width(CQxSimHead& h)
{
    return h.Config().nWidth;
}
uint32_t Height(CQxSimHead& h)
{
    return h.Config().nHeight;
}

// Fitting-map rows: value k of row r in set s and side b is s + b / 2 + r / 8 + k / 64.
std::vector<uint8_t> FittingRows(int nSet, bool bLeft, uint32_t nRows)
{
    // Each row is 16 floats, or 64 bytes. Set 1, left, row 8, value 32 gives 1 + 0.5 + 1 + 0.5 =
    // 3.
    std::vector<float> vet(static_cast<size_t>(nRows) * 16);
    for (uint32_t r = 0; r < nRows; ++r) {
        for (uint32_t k = 0; k < 16; ++k) {
            vet[r * 16 + k] = static_cast<float>(nSet) + (bLeft ? 0.5f : 0.0f) + static_cast<float>(r) / 8.0f +
                              static_cast<float>(k) / 64.0f;
        }
    }
    return Bytes(vet.data(), vet.size());
}

// At a height of 1024, set 0 has 257 rows and the other sets have 1024.
uint32_t FittingRowCount(CQxSimHead& h, int nSet)
{
    return nSet == 0 ? Height(h) / 4 + 1 : Height(h);
}

}  // namespace

std::vector<uint8_t> QxSimCModeMap(CQxSimHead& oHead, bool bLeft)
{
    // The map covers half the width, row by row, as x, y pairs. At width 1280 there are 640
    // columns, so point 641 is column 1 of row 1 and holds 513, 1024 on the left side. The added 1
    // or 3 makes left and right maps differ.
    const uint32_t nColumns = Width(oHead) / 2;
    const uint32_t nPoints = nColumns * Height(oHead);
    std::vector<int32_t> vet(static_cast<size_t>(nPoints) * 2);
    for (uint32_t i = 0; i < nPoints; ++i) {
        vet[2 * i] = static_cast<int32_t>((i % nColumns) * 512 + (bLeft ? 1 : 3));
        vet[2 * i + 1] = static_cast<int32_t>((i / nColumns) * 1024);
    }
    // A point the calibration could not place, and one exactly two pixels in.
    vet[0] = -1;
    // Both special values replace the pair of point 0, so the map needs at least one point.
    vet[1] = 2048;
    return Bytes(vet.data(), vet.size());
}

std::vector<uint8_t> QxSimFittingMap(CQxSimHead& oHead, int nSet, bool bLeft)
{
    return FittingRows(nSet, bLeft, FittingRowCount(oHead, nSet));
}

SQxSimDumpInputs QxSimSeedDumpInputs(CQxSimHead& oHead)
{
    SQxSimDumpInputs s{};
    // The ranges do not overlap, -1 to 2.75 against 100 to 107.5, so a mix-up of the two matrices
    // is visible.
    for (int i = 0; i < 16; ++i) {
        s.dQ[i] = 0.25 * i - 1.0;
        s.dCModeQ[i] = 100.0 + 0.5 * i;
    }
    for (int i = 0; i < 4; ++i) {
        s.fCamInfo[i] = 600.0f + 10.0f * static_cast<float>(i);
    }
    for (int i = 0; i < 12; ++i) {
        s.fRT[i] = 0.125f * static_cast<float>(i);
    }
    s.fASyncBase = 1.5f;
    s.fASyncMiddle[0] = 2.25f;
    s.fASyncMiddle[1] = 3.0f;
    s.fASyncMaximum[0] = 4.5f;
    s.fASyncMaximum[1] = 5.75f;
    s.nASyncDivisor = 7;
    s.fSwingStep = 0.5f;
    s.vetSwing = {{-1.0f, 0.1f, 0.2f, 0.9f, 300.0f}, {-0.5f, 0.0f, 0.25f, 0.95f, 310.5f}};

    CQxSimRegisterTable& r = oHead.Registers();
    r.Poke(kRegQMatrix, 0, Bytes(s.dQ, 16));
    r.Poke(kRegCModeQMatrix, 0, Bytes(s.dCModeQ, 16));
    // Packed without gaps: base at 0, middle pair at 4, maximum pair at 12, divisor at 20.
    std::vector<uint8_t> vetASync(24);
    std::memcpy(vetASync.data(), &s.fASyncBase, 4);
    std::memcpy(vetASync.data() + 4, s.fASyncMiddle, 8);
    std::memcpy(vetASync.data() + 12, s.fASyncMaximum, 8);
    std::memcpy(vetASync.data() + 20, &s.nASyncDivisor, 4);
    // The register is added only if the head has none, so that the Poke has a target and an
    // existing one is kept.
    if (!r.Has(kRegASync)) {
        r.Add(kRegASync, 24, {});
    }
    r.Poke(kRegASync, 0, vetASync);

    // A count word and the step come first, then 20 bytes (five floats) per row; the two rows here
    // make 48 bytes.
    std::vector<uint8_t> vetSwing(8 + 20 * s.vetSwing.size());
    QxWire::PutU32LE(vetSwing.data(), static_cast<uint32_t>(s.vetSwing.size()));
    std::memcpy(vetSwing.data() + 4, &s.fSwingStep, 4);
    for (size_t i = 0; i < s.vetSwing.size(); ++i) {
        std::memcpy(vetSwing.data() + 8 + 20 * i, s.vetSwing[i].data(), 20);
    }
    r.Write(kRegSwingPanel, vetSwing.data(), static_cast<uint32_t>(vetSwing.size()));

    oHead.SeedCalibMaps();
    oHead.SeedColorCalibration(s.fCamInfo, s.fRT, Width(oHead), Height(oHead));
    // bLeft doubles as an array index: false picks the right-hand address, true the left-hand one.
    for (bool bLeft : {false, true}) {
        const std::vector<uint8_t> vetCMode = QxSimCModeMap(oHead, bLeft);
        oHead.Flash().Write(kCModeArea[bLeft], vetCMode.data(), static_cast<uint32_t>(vetCMode.size()));
        const std::vector<uint8_t> vetIntp = QxSimFittingMap(oHead, 0, bLeft);
        // The map's length depends on the head's height, so the register is recreated at exactly
        // that size instead of being overwritten.
        r.Remove(kRegFittingIntp[bLeft]);
        r.Add(kRegFittingIntp[bLeft], static_cast<uint32_t>(vetIntp.size()), vetIntp);
        // Set 0 went into the register above; nSet - 1 selects the normal or C-mode pair of flash
        // areas.
        for (int nSet : {1, 2}) {
            const std::vector<uint8_t> vet = QxSimFittingMap(oHead, nSet, bLeft);
            oHead.Flash().Write(kFittingArea[nSet - 1][bLeft], vet.data(), static_cast<uint32_t>(vet.size()));
        }
    }
    return s;
}
