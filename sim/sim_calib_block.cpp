#include "sim/sim_calib_block.h"

void QxSimInstallCalibBlock(CQxSimRegisterTable& r)
{
    r.AddU32(0x3000C8, 0);
    r.AddU32(0x3000CC, 0);
    r.AddU32(0x3000D0, 0);
    r.AddU32(0x3000D4, 0);
    r.AddU32(0x400128, 0);  // swap left and right sensor
    r.AddU32(0x400132, 0);  // flip sensors vertically
    r.AddU32(0x400144, 0);
    r.AddU32(0x300350, 0);
    r.AddU32(0x300354, 0);
    // 0x3000D8 (rotate map) is left out: heads that have it deliver their maps transposed.
}
