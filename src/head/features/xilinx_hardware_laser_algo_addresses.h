// Register addresses the laser algorithm's switches, file and register table share.
#pragma once

#include <cstdint>

namespace QxLaserAlgoRegs {

inline constexpr uint32_t kRegSupportSS = 0x600004;
inline constexpr uint32_t kRegDescribedCount = 0x700064;
inline constexpr uint32_t kRegDescribedValues = 0x800000;

}  // namespace QxLaserAlgoRegs
