// Register addresses and capability bits that several parts of the head device use.
#pragma once

#include <cstdint>

namespace QxTrellonRegs {

inline constexpr uint32_t kCapCMode = 0x10000;
inline constexpr uint32_t kRegCModeQMatrix = 0x300200;
inline constexpr uint32_t kRegROIBlock = 0x40006C;  // current left, right; configured left, right

}  // namespace QxTrellonRegs
