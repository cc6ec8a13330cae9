// Trigger, identity and swing-offset registers of the simulated head.
#pragma once

#include <cstdint>
#include <vector>

class CQxSimRegisterTable;

// The ROI offsets the head reports for a swing angle (register 0x500044 read with the angle):
// with n = the angle in tenths of a degree, rounded, {1000 + n, 2000 - 2n}.
void QxSimROIOffsetsForAngle(float fAngle, int32_t* pnOffsets);

// The colour image register 0x100128 answers: u32 width, u32 height, u32 image type (2: three
// bytes B, G, R a pixel), then the rows. Pixel (x, y) of the 16 x 8 picture is {10x, 20y, 200}.
constexpr uint32_t kSimColorWidth = 16;
constexpr uint32_t kSimColorHeight = 8;
std::vector<uint8_t> QxSimColorImage();

// Trigger and encoder registers (all 0), the 16-byte device ID 0x100030, 0x500044 and the
// colour image 0x100128.
void QxSimInstallPeriphery(CQxSimRegisterTable& oRegisters);
