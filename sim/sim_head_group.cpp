/*
 * Gives simulated heads their place in a group: product records go into flash, scene points are
 * turned into one head's coordinates, and a trigger line passes frame indices on. The record
 * setters all end in SetProductBytes, which writes at one flash offset. A trigger starts in the
 * function Tap returns, which runs inside the trigger head's stream and calls _Trigger; heads
 * joined before that moment can take the frame.
 */
#include "sim/sim_head_group.h"

#include <cstdlib>

#include "sim/sim_head.h"
#include "sim/sim_stream.h"

namespace {

constexpr uint32_t kTriggerModeRegister = 0x10001C;
constexpr uint64_t kHeadMemoryBase = 0x40000000;

// Flash offsets count from the head's memory base, so the base is taken off the host's address.
uint64_t ProductArea() { return kQxMulDevProductAddress - kHeadMemoryBase; }

}  // namespace

namespace QxSimGroup {

void SetProductBytes(CQxSimHead& oHead, const std::vector<uint8_t>& vetBytes)
{
    oHead.Flash().Write(ProductArea(), vetBytes.data(), static_cast<uint32_t>(vetBytes.size()));
}

void SetProductData(CQxSimHead& oHead, const SQxMulDevProductData& sData)
{
    SetProductBytes(oHead, QxMulDevProduct::Encode(sData));
}

void RemoveProductData(CQxSimHead& oHead)
{
    SetProductBytes(oHead, std::vector<uint8_t>(kQxMulDevProductSize, 0xFF));
}

bool ParseDoubles(const char* szText, double* pdOut, int n)
{
    const char* p = szText;
    for (int i = 0; i < n; ++i) {
        char* pEnd = nullptr;
        pdOut[i] = std::strtod(p, &pEnd);
        // "1,2" with n = 3 fails at i = 1, where a comma must follow; pdOut already holds 1 and 2
        // by then.
        if (pEnd == p || (i + 1 < n && *pEnd != ',') || (i + 1 == n && *pEnd != '\0')) {
            return false;
        }
        p = pEnd + 1;
    }
    return true;
}

std::vector<SQxSimPoint> PosedLine(const SQxSimGroupScene& sScene, const double dPose[12], double dYLow, double dYHigh,
                                   uint32_t nPoints)
{
    std::vector<SQxSimPoint> vet;
    vet.reserve(nPoints);
    for (uint32_t i = 0; i < nPoints; ++i) {
        const double dY = nPoints > 1 ? dYLow + (dYHigh - dYLow) * i / (nPoints - 1) : dYLow;
        const double g[3] = {sScene.dLineX - dPose[3], dY - dPose[7], sScene.HeightAt(dY) - dPose[11]};
        // head = R^T (group - t)
        double h[3];
        for (int c = 0; c < 3; ++c) {
            // Column c of R, which is row c of its transpose; this inverts the pose only while R
            // is a pure rotation.
            h[c] = dPose[c] * g[0] + dPose[4 + c] * g[1] + dPose[8 + c] * g[2];
        }
        vet.push_back({static_cast<float>(h[0]), static_cast<float>(h[1]), static_cast<float>(h[2]), i & 0xFFu});
    }
    return vet;
}

}  // namespace QxSimGroup

void CQxSimTriggerLine::Join(CQxSimHead& oHead, CQxSimStream& oStream)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    m_vetJoined.push_back({&oHead, &oStream});
}

CQxSimTriggerLine::ShapeFn CQxSimTriggerLine::Tap(ShapeFn fnInner)
{
    // The returned function holds this, so the trigger line must outlive it.
    return [this, fnInner](uint32_t nIndex, SQxSimLaserFrame& f) {
        if (fnInner) {
            fnInner(nIndex, f);
        }
        _Trigger(nIndex);
    };
}

uint64_t CQxSimTriggerLine::Triggers() const
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return m_nTriggers;
}

void CQxSimTriggerLine::_Trigger(uint32_t nIndex)
{
    std::vector<SQxJoined> vetJoined;
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        ++m_nTriggers;
        // Pushing from a copy keeps the lock free while the streams work.
        vetJoined = m_vetJoined;
    }
    for (const SQxJoined& j : vetJoined) {
        const uint32_t nMode = j.pHead->Registers().PeekU32(kTriggerModeRegister);
        if (j.pStream->IsStreaming() && (nMode == 2 || nMode == 10)) {
            j.pStream->PushIndex(nIndex);
        }
    }
}
