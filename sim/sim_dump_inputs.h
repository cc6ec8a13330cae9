// What a head's debug dump reads, seeded with known values: the Q and C-mode Q matrices, the
// colour calibration and asynchronous parameters, the forward, centre, C-mode and fitting
// maps and the swing plane table. The capability bits that make a head offer them (colour
// camera 1, C-mode 16, fitting maps 23, static calibration 25) belong to its configuration.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

class CQxSimHead;

// Capability bits of register 0x100034 that offer every part of the dump.
constexpr uint32_t kQxSimDumpCapability = (1u << 1) | (1u << 16) | (1u << 23) | (1u << 25);

struct SQxSimDumpInputs {
    double dQ[16];
    double dCModeQ[16];
    float fCamInfo[4];
    float fRT[12];
    float fASyncBase;
    float fASyncMiddle[2];
    float fASyncMaximum[2];
    int32_t nASyncDivisor;
    float fSwingStep;
    std::vector<std::array<float, 5>> vetSwing;  // angle, plane a b c d
};

// Writes the inputs into the head, before a host opens it (the host takes the Q matrix at
// open). The C-mode maps hold -1 and 2048 among their values.
SQxSimDumpInputs QxSimSeedDumpInputs(CQxSimHead& oHead);

// The bytes the head holds. C-mode maps: (width / 2) x height int32 pairs. Fitting maps:
// rows of 16 floats; nSet 0 the interpolated ones (height / 4 + 1 rows, registers 0x700050
// and 0x700054), 1 the normal and 2 the C-mode ones (height rows, in flash).
std::vector<uint8_t> QxSimCModeMap(CQxSimHead& oHead, bool bLeft);
std::vector<uint8_t> QxSimFittingMap(CQxSimHead& oHead, int nSet, bool bLeft);
