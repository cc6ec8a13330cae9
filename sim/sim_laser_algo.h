// The head's laser-algorithm and calibration registers: the fixed algorithm block at
// 0x600004.., the calibration switches and blocks at 0x300100.., the swing-panel table at
// 0x300400 (as long as what was last written), the RGB Tu/Tv/Tk and calibration registers,
// and the list of registers the head describes itself (count at 0x700064, name and type
// answered for {0x700060, j} and {0x700058, j}, values from 0x800000).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/sim_registers.h"

struct SQxSimAlgoReg {
    std::string strName;
    int32_t nType = 1;   // 1 integer, 2 float
    uint32_t nValue = 0; // the register's bits
};

void QxSimInstallLaserAlgo(CQxSimRegisterTable& oRegisters);
// Replaces the described list; the values start as given.
void QxSimSetAlgoList(CQxSimRegisterTable& oRegisters, const std::vector<SQxSimAlgoReg>& vetList);
