// Where a head's wrapping counters really wrap. The convert and encoder suites are told
// the largest raw value before 0; a wrong value turns every wrap into a huge jump.
#pragma once

#include <cstdint>

class IQxDevice;
struct SQxLdEyeDeviceInfoEx;

// The raw encoder field of a frame is 16 bits on every Xilinx head.
constexpr uint32_t kXilinxEncoderMaxValue = 0xFFFF;
// Frame indexes from heads with frame-header version 1 or more are 16 bits.
constexpr uint32_t kXilinxShortFrameIndexMax = 0xFFFF;
constexpr uint32_t kXilinxFullCounterMax = 0xFFFFFFFF;
constexpr uint32_t kXilinxHardwareVersionCount = 9;

// The time-stamp counter mask of a hardware version (0 to 8); false for versions beyond
// the table, leaving *pnMask untouched.
bool QxXilinxTimeStampMask(uint32_t nHardwareVersion, uint32_t* pnMask);

// The encoder maximum a tool gives its encoder suite for this device. Kestrin heads: the
// 16-bit frame field, whatever the description says at byte 512 (that word is the device's
// frame-index wrap). Other kinds: byte 512 of their description, or 0xFFFF when it is 0.
uint32_t QxEncoderMaxValueOf(IQxDevice* pIDevice);
