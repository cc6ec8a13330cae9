// Trigger, identity and swing-offset registers of the simulated head.
#pragma once

#include <cstdint>

class CQxSimRegisterTable;

// The ROI offsets the head reports for a swing angle (register 0x500044 read with the angle):
// with n = the angle in tenths of a degree, rounded, {1000 + n, 2000 - 2n}.
void QxSimROIOffsetsForAngle(float fAngle, int32_t* pnOffsets);

// Trigger and encoder registers (all 0), the 16-byte device ID 0x100030, and 0x500044.
void QxSimInstallPeriphery(CQxSimRegisterTable& oRegisters);
