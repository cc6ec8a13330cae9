// The scene moving under the head along the travel axis: every frame of the stream carries the
// 16-bit encoder count and the time stamp the head would give it at a set speed.
#pragma once

#include <cstdint>

#include "sim/sim_frame_builder.h"

struct SQxSimTravel {
    double dSpeed = 100.0;            // travel per second
    double dDistancePerCount = 0.1;   // travel of one encoder count
    double dRate = 200.0;             // frames per second (spacing of the time stamps)
    bool bReverse = false;            // the counter counts down
    uint16_t nStartCount = 0;         // count of frame 0
    uint32_t nStartTimeStamp = 0;     // time stamp of frame 0, microseconds
};

namespace QxSimTravel {

// The encoder count of frame nIndex, wrapping after 65535 either way.
uint16_t EncoderCount(const SQxSimTravel& t, uint32_t nIndex);
// Microseconds.
uint32_t TimeStamp(const SQxSimTravel& t, uint32_t nIndex);
// Writes both into the frame (the encoder count into the low half of the flag word).
void Apply(const SQxSimTravel& t, uint32_t nIndex, SQxSimLaserFrame& f);

}  // namespace QxSimTravel
