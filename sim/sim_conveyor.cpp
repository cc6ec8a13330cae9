/*
 * Works out from a frame index alone how far the belt has moved, which load lies under the line
 * and what profile the laser draws. LoadAt decides for the rest: Profile asks it whether to draw
 * grains, and the first and last frame searches step through indices until its answer changes.
 */
#include "sim/sim_conveyor.h"

#include <algorithm>
#include <cmath>

namespace QxSimConveyor {

double Travel(const SQxSimConveyor& c, uint32_t nIndex) { return nIndex * c.dSpeed / c.dRate; }

int LoadAt(const SQxSimConveyor& c, uint32_t nIndex)
{
    // A frame list replaces the travel rule entirely; where ranges overlap, the lowest load number
    // wins.
    if (!c.vetLoadFrames.empty()) {
        for (size_t k = 0; k < c.vetLoadFrames.size(); ++k) {
            if (nIndex >= c.vetLoadFrames[k].first && nIndex <= c.vetLoadFrames[k].second) {
                return static_cast<int>(k);
            }
        }
        return -1;
    }
    const double dFrom = Travel(c, nIndex) - c.dFirstLoadAt;
    if (dFrom < 0) {
        return -1;
    }
    // With the defaults a frame moves the belt 0.5, so frame 20 is at travel 10 and starts load 0;
    // frame 49 is 14.5 into it, and frame 50, at 15, is bare belt.
    const double dPeriod = c.dLoadLength + c.dGapLength;
    const auto k = static_cast<uint32_t>(std::floor(dFrom / dPeriod));
    if (c.nLoads != 0 && k >= c.nLoads) {
        return -1;
    }
    return dFrom - k * dPeriod < c.dLoadLength ? static_cast<int>(k) : -1;
}

uint32_t FirstFrameOf(const SQxSimConveyor& c, uint32_t k)
{
    if (k < c.vetLoadFrames.size()) {
        return c.vetLoadFrames[k].first;
    }
    uint32_t i = 0;
    // Ends only on a match, so load k must exist and cover at least one frame.
    while (LoadAt(c, i) != static_cast<int>(k)) {
        ++i;
    }
    return i;
}

uint32_t LastFrameOf(const SQxSimConveyor& c, uint32_t k)
{
    uint32_t i = FirstFrameOf(c, k);
    while (LoadAt(c, i + 1) == static_cast<int>(k)) {
        ++i;
    }
    return i;
}

std::vector<SQxSimPoint> Profile(const SQxSimConveyor& c, uint32_t nIndex)
{
    const bool bLoad = LoadAt(c, nIndex) >= 0;
    std::vector<SQxSimPoint> vetPoints(c.nPoints);
    const float fStep = c.nPoints > 1 ? (c.fMaxX - c.fMinX) / static_cast<float>(c.nPoints - 1) : 0.0f;
    // With the defaults a slot is 66.7 wide and its grain covers the first 53.3, so the first
    // grain runs from x = -100 to about -46.7.
    const float fSlot = (c.fMaxX - c.fMinX) / static_cast<float>(c.nGrains == 0 ? 1 : c.nGrains);
    for (uint32_t i = 0; i < c.nPoints; ++i) {
        const float fX = c.fMinX + fStep * static_cast<float>(i);
        // The last column belongs to the last grain's slot, not to a new one.
        const auto nSlot = std::min(static_cast<uint32_t>((fX - c.fMinX) / fSlot), c.nGrains == 0 ? 0 : c.nGrains - 1);
        const float fInSlot = fX - c.fMinX - fSlot * static_cast<float>(nSlot);
        const bool bGrain = bLoad && c.nGrains != 0 && fInSlot < fSlot * c.fGrainFill;
        vetPoints[i] = {fX, 0.0f, bGrain ? c.fLoadZ : c.fBeltZ, i & 0xFFu};
    }
    return vetPoints;
}

void Apply(const SQxSimConveyor& c, uint32_t nIndex, SQxSimLaserFrame& f)
{
    f.vetPoints = Profile(c, nIndex);
}

}  // namespace QxSimConveyor
