/*
 * Turns a frame index into the encoder count of a scene moving at constant speed.
 */
#include "sim/sim_travel.h"

#include <cmath>

namespace QxSimTravel {

uint16_t EncoderCount(const SQxSimTravel& t, uint32_t nIndex)
{
    if (t.dRate <= 0 || t.dDistancePerCount <= 0) {
        return t.nStartCount;
    }
    const double dTravel = t.dSpeed * static_cast<double>(nIndex) / t.dRate;
    // The 1e-9 keeps rounding from losing a count: 0.3 / 0.1 comes out just under 3, which floor
    // alone would make 2.
    const auto nCounts = static_cast<int64_t>(std::floor(dTravel / t.dDistancePerCount + 1e-9));
    const int64_t nCount = static_cast<int64_t>(t.nStartCount) + (t.bReverse ? -nCounts : nCounts);
    // Adding 65536 lifts a negative remainder: -5 becomes 65531.
    return static_cast<uint16_t>(((nCount % 65536) + 65536) % 65536);
}

void Apply(const SQxSimTravel& t, uint32_t nIndex, SQxSimLaserFrame& f)
{
    f.nFlagWord = (f.nFlagWord & 0xFFFF0000u) | EncoderCount(t, nIndex);
}

}  // namespace QxSimTravel
