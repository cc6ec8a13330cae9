// Calibration words and switches of the head's calibration block and its sensor switches.
#pragma once

#include "sim/sim_registers.h"

void QxSimInstallCalibBlock(CQxSimRegisterTable& oRegisters);
