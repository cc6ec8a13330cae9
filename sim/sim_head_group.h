// Heads of one group on the simulated side: each head's multi-device product record in its
// flash, a trigger line between heads of one process (a head in trigger mode 2 or 10 makes one
// frame for every frame of the trigger head, with that frame's index).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "head/mul_dev_product_record.h"
#include "sim/sim_frame_builder.h"

class CQxSimHead;
class CQxSimStream;

// The scene under a group, in the group's (the master head's) coordinates: the laser line lies
// along Y at x = dLineX over a plane at z dPlaneZ that steps to dStepZ from y = dStepY on.
struct SQxSimGroupScene {
    double dLineX = 0.0;
    double dPlaneZ = 1000.0;
    double dStepZ = 800.0;
    double dStepY = 120.0;
    double HeightAt(double dY) const { return dY >= dStepY ? dStepZ : dPlaneZ; }
};

namespace QxSimGroup {

// Writes the record into the head's flash where the host reads it; RemoveProductData
// leaves the area as a head without one has it (all 0xFF).
void SetProductData(CQxSimHead& oHead, const SQxMulDevProductData& sData);
void SetProductBytes(CQxSimHead& oHead, const std::vector<uint8_t>& vetBytes);
void RemoveProductData(CQxSimHead& oHead);

// Exactly n comma-separated numbers; false otherwise.
bool ParseDoubles(const char* szText, double* pdOut, int n);

// A head's pose as its product record keeps it: the 3x4 convert matrix [R | t] row by row
// takes the head's coordinates into the group's (group = R * head + t, R a rotation).
// PosedLine gives the line's points over group Y from dYLow to dYHigh (nPoints samples,
// equally spaced) in the head's own coordinates, as that head measures them; a neighbour whose
// view overlaps sees the same points of the scene.
std::vector<SQxSimPoint> PosedLine(const SQxSimGroupScene& sScene, const double dPose[12], double dYLow, double dYHigh,
                                   uint32_t nPoints);

}  // namespace QxSimGroup

// The trigger line. Install Tap() as the trigger head's stream shaping: each frame it emits
// makes every joined head that streams with trigger mode 2 or 10 (register 0x10001C) push the
// frame of the same index. Joined heads should stream at rate 0, so they only make triggered
// frames. Joined heads must outlive the trigger head's stream.
class CQxSimTriggerLine {
public:
    using ShapeFn = std::function<void(uint32_t, SQxSimLaserFrame&)>;

    void Join(CQxSimHead& oHead, CQxSimStream& oStream);
    // The shaping function for the trigger head; fnInner (may be empty) shapes its own frames.
    ShapeFn Tap(ShapeFn fnInner = nullptr);
    uint64_t Triggers() const;

private:
    void _Trigger(uint32_t nIndex);

    struct SQxJoined {
        CQxSimHead* pHead;
        CQxSimStream* pStream;
    };
    mutable std::mutex m_oLock;
    std::vector<SQxJoined> m_vetJoined;
    uint64_t m_nTriggers = 0;
};
