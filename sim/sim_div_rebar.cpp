/*
 * Emulates a parameter store behind command 100 and builds the laser frames of a divided scan.
 * Writes land under odd numbers and the next even number reads them back, while the accessors
 * reach the same maps and log under one lock. Separately, QxSimRebarProfile makes points for a
 * line that QxSimDivRebarFrame turns into a push.
 */
#include "sim/sim_div_rebar.h"

#include <cmath>

#include "head/wire_bytes.h"
#include "sim/sim_head.h"

namespace {
constexpr uint32_t kFirstId = 1;
constexpr uint32_t kLastId = 22;
}  // namespace

CQxSimDivRebar::CQxSimDivRebar(CQxSimHead& oHead)
{
    oHead.Registers().Poke(0x700000, 0, {4, 0, 0, 0});
    // The earlier handler is fetched before SetCommand replaces it, which keeps the fallback
    // working. The lambda holds this, so the object must outlive its use by the head.
    oHead.SetCommand(100, [this, fnOld = oHead.Command(100)](const SQxSimPacket& s, std::vector<uint8_t>& out) {
        if (s.vetPayload.size() < 4) {
            return kSimErrBadPayload;
        }
        const uint32_t nId = QxWire::GetU32LE(s.vetPayload.data());
        if (nId < kFirstId || nId > kLastId) {
            return fnOld ? fnOld(s, out) : kSimErrBadPayload;
        }
        std::lock_guard<std::mutex> guard(m_oLock);
        // Logged before the refusal check, so refused writes and reads appear in the log as well.
        m_vetLog.push_back(s.vetPayload);
        // Read 18 answers what write 17 stored. A value that is missing or empty reads as zeros,
        // eight bytes for 18 and four for the others.
        if (nId % 2 == 0) {
            out = m_mapValues[nId - 1];
            if (out.empty()) {
                out.assign(nId == 18 ? 8 : 4, 0);
            }
            return 0;
        }
        // A refused write returns here and leaves the earlier value in place.
        auto it = m_mapRefusals.find(nId);
        if (it != m_mapRefusals.end() && it->second != 0) {
            return it->second;
        }
        m_mapValues[nId].assign(s.vetPayload.begin() + 4, s.vetPayload.end());
        return 0;
    });
}

void CQxSimDivRebar::SetRefusal(uint32_t nWriteId, int32_t nCode)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    m_mapRefusals[nWriteId] = nCode;
}

std::vector<uint8_t> CQxSimDivRebar::Value(uint32_t nWriteId)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return m_mapValues[nWriteId];
}

void CQxSimDivRebar::SetValue(uint32_t nWriteId, const std::vector<uint8_t>& vetValue)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    m_mapValues[nWriteId] = vetValue;
}

std::vector<std::vector<uint8_t>> CQxSimDivRebar::Log()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return m_vetLog;
}

void CQxSimDivRebar::ClearLog()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    m_vetLog.clear();
}

std::vector<SQxSimPoint> QxSimRebarProfile(uint32_t nPoints)
{
    std::vector<SQxSimPoint> vet(nPoints);
    for (uint32_t i = 0; i < nPoints; ++i) {
        // Spreads the points evenly with both ends included: five points give -50, -25, 0, 25 and
        // 50. A single point sits at 0, which avoids dividing by zero.
        const float fY = nPoints > 1 ? -50.0f + 100.0f * static_cast<float>(i) / static_cast<float>(nPoints - 1) : 0.0f;
        // Bars are centred on 0, ±20 and ±40: y = 4 gives 9 and is on a bar, y = 6 gives 11 and is
        // not, y = 18 wraps to 3 and is on the next.
        const bool bBar = std::fmod(std::fabs(fY) + 5.0f, 20.0f) < 10.0f;
        vet[i] = {0.0f, fY, bBar ? 900.0f : 1000.0f, i & 0xFFu};
    }
    return vet;
}

std::vector<uint8_t> QxSimDivRebarFrame(const SQxSimDivRebarLine& sLine, const SQxSimFrameLayout& sLayout)
{
    SQxSimLaserFrame f;
    f.nKindWord = kSimPushDivRebar;
    f.nHeaderLength = sLayout.nHeaderLength;
    f.nSectionLength = sLayout.nSectionLength;
    f.bLongLayout = true;
    f.nFrameWord = sLine.nFrameIndex;
    // The encoder fills the low 16 bits and the flag is bit 16: encoder 0x1234 on a last line
    // gives 0x11234.
    f.nFlagWord = sLine.nEncoder | (sLine.bLastLine ? 0x10000u : 0u);
    f.nTimeStamp = sLine.nTimeStamp;
    f.vetPoints = sLine.vetPoints;
    return QxSimFrames::LaserFrame(f);
}
