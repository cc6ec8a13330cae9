// Board data that comes back through the head's debug data block: the board log and the
// read-back of written data.
#include "head/features/xilinx_dev_swing_motor_device.h"

int CQxXilinxDevSwingMotorDevice::WriteSwingData(const uint8_t*, uint32_t) { return kSwingErrNotSupported; }

int CQxXilinxDevSwingMotorDevice::GetSwingDevLog(uint8_t*, int32_t*) { return kSwingErrNotSupported; }
