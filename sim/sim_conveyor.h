// A conveyor under the head: the belt at a set distance, loads closer to the head passing at a
// set speed, one after another with belt between them. Each load is a row of grains across the
// belt (belt columns between them), so a frame inside a load has its grain columns at fLoadZ
// and the rest at fBeltZ. Frame i is taken at i / dRate seconds: the travel of the belt
// follows, and with it the frames on which each load begins and ends (the frame's time stamp
// is the head's clock, which the stream writes).
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "sim/sim_frame_builder.h"

struct SQxSimConveyor {
    float fBeltZ = 1000.0f;     // distance of the bare belt
    float fLoadZ = 700.0f;      // distance of a load's top (closer)
    float fMinX = -100.0f;      // the laser line across the belt
    float fMaxX = 100.0f;
    uint32_t nPoints = 64;      // samples per profile
    uint32_t nGrains = 3;       // grains across the belt in a load
    float fGrainFill = 0.8f;    // part of each grain's slot covered by the grain
    double dSpeed = 100.0;      // belt travel per second
    double dRate = 200.0;       // frames per second
    double dFirstLoadAt = 10.0; // travel at which the first load reaches the line
    double dLoadLength = 15.0;  // travel a load takes to pass
    double dGapLength = 30.0;   // bare belt between loads
    uint32_t nLoads = 1;        // 0: loads without end
    // When set, the loads lie on these frames instead (first and last frame, inclusive).
    std::vector<std::pair<uint32_t, uint32_t>> vetLoadFrames;
};

namespace QxSimConveyor {

// Travel of the belt at frame nIndex.
double Travel(const SQxSimConveyor& c, uint32_t nIndex);
// The load under the line at frame nIndex (from 0), or -1 for bare belt.
int LoadAt(const SQxSimConveyor& c, uint32_t nIndex);
// First and last frame of load k.
uint32_t FirstFrameOf(const SQxSimConveyor& c, uint32_t k);
uint32_t LastFrameOf(const SQxSimConveyor& c, uint32_t k);
// The profile of frame nIndex.
std::vector<SQxSimPoint> Profile(const SQxSimConveyor& c, uint32_t nIndex);
// Writes the profile into the frame (a stream's frame shaper).
void Apply(const SQxSimConveyor& c, uint32_t nIndex, SQxSimLaserFrame& f);

}  // namespace QxSimConveyor
