// The scene moving under the head along the travel axis: every frame of the stream carries the
// 16-bit encoder count the head would give it at a set speed (its time stamp is the head's
// clock, which the stream writes).
#pragma once

#include <cstdint>

#include "sim/sim_frame_builder.h"

struct SQxSimTravel {
    double dSpeed = 100.0;            // travel per second
    double dDistancePerCount = 0.1;   // travel of one encoder count
    double dRate = 200.0;             // frames per second
    bool bReverse = false;            // the counter counts down
    uint16_t nStartCount = 0;         // count of frame 0
};

namespace QxSimTravel {

// The encoder count of frame nIndex, wrapping after 65535 either way.
uint16_t EncoderCount(const SQxSimTravel& t, uint32_t nIndex);
// Writes the encoder count into the low half of the frame's flag word.
void Apply(const SQxSimTravel& t, uint32_t nIndex, SQxSimLaserFrame& f);

}  // namespace QxSimTravel
