#include "kernel/arrival_floor.h"

#include <algorithm>
#include <cmath>

namespace {

// A frame later than the floor by more than this (or a quarter period, when shorter) opens a
// watch. Delivery jitter on a busy host stays well inside it.
constexpr double kLateSeconds = 0.25;
// A settled floor this close (or an eighth of a period) to a step the counter allows takes
// that step; farther off, the counter started again. The settled floor is the smallest delay
// over many frames, steady to a few milliseconds; a restart whose gap happens to fall this
// close to whole periods is taken for a pause.
constexpr double kMatchSeconds = 0.1;
// The watch settles once its floor held this long (and over a few frames): frames come at
// their own pace again.
constexpr double kSettleSeconds = 0.5;
constexpr uint32_t kSettleFrames = 3;
// A fall of the watch's floor by more than this starts its hold again (a backlog still drains).
constexpr double kFallSeconds = 0.02;
// The floor is the smallest offset of the current and the previous window, so it follows a
// slow drift between the two clocks.
constexpr double kWindowSeconds = 2.0;

}  // namespace

void CQxArrivalFloor::Configure(double dPeriod, double dTicksPerSecond)
{
    m_dPeriod = std::isfinite(dPeriod) && dPeriod > 0.0 ? dPeriod : 0.0;
    m_dTick = std::isfinite(dTicksPerSecond) && dTicksPerSecond > 0.0 ? dTicksPerSecond : 0.0;
}

void CQxArrivalFloor::Reset()
{
    m_eState = EState::Learning;
    m_bHasLast = false;
    m_bObserved = false;
    m_sGap = SQxGap{};
}

double CQxArrivalFloor::_Late() const { return std::min(kLateSeconds * m_dTick, m_dPeriod / 4.0); }

double CQxArrivalFloor::_Match() const { return std::min(kMatchSeconds * m_dTick, m_dPeriod / 8.0); }

double CQxArrivalFloor::_Floor() const { return std::min(m_dWindowMin[0], m_dWindowMin[1]); }

void CQxArrivalFloor::_Observe(double dOffset, double dHost)
{
    const double dFall = std::min(kFallSeconds * m_dTick, _Match() / 4.0);
    if (!m_bObserved || dOffset < m_dObservedMin - dFall) {
        m_dHeldSince = dHost;
        m_nHeldFrames = 0;
    }
    if (!m_bObserved || dOffset < m_dObservedMin) {
        m_dObservedMin = dOffset;
    }
    m_bObserved = true;
    ++m_nHeldFrames;
}

bool CQxArrivalFloor::_Settled(double dHost) const
{
    return m_nHeldFrames >= kSettleFrames && dHost - m_dHeldSince >= kSettleSeconds * m_dTick;
}

void CQxArrivalFloor::_SteadyFrom(double dFloor, double dHost)
{
    m_eState = EState::Steady;
    m_dWindowMin[0] = dFloor;
    m_dWindowMin[1] = dFloor;
    m_dWindowStart = dHost;
}

void CQxArrivalFloor::_Follow(double dOffset, double dHost)
{
    if (dHost - m_dWindowStart >= kWindowSeconds * m_dTick) {
        m_dWindowMin[1] = m_dWindowMin[0];
        m_dWindowMin[0] = dOffset;
        m_dWindowStart = dHost;
    } else {
        m_dWindowMin[0] = std::min(m_dWindowMin[0], dOffset);
    }
}

void CQxArrivalFloor::_OpenWatch(const SQxFrame& f, double dOffset)
{
    m_sGap.nStep = f.nStep;
    m_sGap.bModKnown = f.bModKnown;
    m_sGap.nModStep = f.nModStep;
    m_sGap.bRestartRead = f.bRestartRead;
    m_sGap.dArrivalGap = m_bHasLast ? f.dHost - m_dLastHost : 0.0;
    m_sGap.dFloorBefore = _Floor();
    m_eState = EState::Watching;
    m_bObserved = false;
    _Observe(dOffset, f.dHost);
}

uint64_t CQxArrivalFloor::_Judge(SQxOutcome* pOutcome) const
{
    const double dMatch = _Match();
    const SQxGap& g = m_sGap;
    // The gap's frames came this much later than those before it: the step the host's clock
    // gives is the step taken plus that.
    const double dShift = m_dObservedMin - g.dFloorBefore;
    const double dHostStep = static_cast<double>(g.nStep) + dShift;
    pOutcome->dGap = g.dArrivalGap;

    // The steps the counter allows: the step modulo its period plus whole periods, no more
    // than the host saw pass between the two arrivals.
    bool bFound = false;
    uint64_t nPeriods = 0;
    double dBest = 0.0;
    if (g.bModKnown) {
        const double dMod = static_cast<double>(g.nModStep);
        const double dLongest = std::max(dMod, g.dArrivalGap + dMatch);
        const double dMostPeriods = std::floor((dLongest - dMod) / m_dPeriod);
        const double dPeriods = std::clamp(std::round((dHostStep - dMod) / m_dPeriod), 0.0, dMostPeriods);
        dBest = dMod + dPeriods * m_dPeriod;
        nPeriods = static_cast<uint64_t>(dPeriods);
        bFound = std::fabs(dBest - dHostStep) <= dMatch;
    }
    double dNew = static_cast<double>(g.nStep);
    if (bFound) {
        dNew = dBest;
        if (nPeriods > 0) {
            pOutcome->eFound = EFound::Periods;
            pOutcome->nPeriods = nPeriods;
        } else if (static_cast<uint64_t>(dBest) != g.nStep) {
            pOutcome->eFound = EFound::Paused;
        } else {
            pOutcome->eFound = EFound::Late;
        }
    } else if (g.bRestartRead) {
        // The counter started again: its raw values say nothing of the gap; the host's do. Only
        // a step back the wrap rule refused counts: frames that stay late (a host that falls
        // behind the stream) must not move a head's time.
        pOutcome->eFound = EFound::Restarted;
        dNew = std::max(dHostStep, 1.0);
    } else {
        // Frames that stayed late a while: the step as read stands.
        pOutcome->eFound = EFound::Late;
    }
    const double dAdded = std::floor(dNew) - static_cast<double>(g.nStep);
    pOutcome->nAdded = dAdded > 0.0 ? static_cast<uint64_t>(dAdded) : 0;
    pOutcome->dStep = static_cast<double>(g.nStep + pOutcome->nAdded);
    return pOutcome->nAdded;
}

uint64_t CQxArrivalFloor::Step(const SQxFrame& f, SQxOutcome* pOutcome)
{
    *pOutcome = SQxOutcome{};
    if (!_Active()) {
        return f.nStep;
    }
    const double dLate = _Late();
    uint64_t nAdded = 0;
    if (m_eState == EState::Watching) {
        // Another gap before the last one settled: settle that one on what its frames showed.
        const double dOffset = f.dHost - static_cast<double>(f.nTotalBefore + f.nStep);
        const bool bAnother =
            f.bRestartRead || (m_bHasLast && f.dHost - m_dLastHost > dLate && dOffset - m_dObservedMin > dLate);
        if (bAnother) {
            nAdded = _Judge(pOutcome);
            _SteadyFrom(m_dObservedMin - static_cast<double>(nAdded), f.dHost);
        }
    }
    const double dOffset = f.dHost - static_cast<double>(f.nTotalBefore + nAdded + f.nStep);
    if (m_eState == EState::Learning) {
        // A gap before the floor settled is still judged on the floor learned so far (a frame
        // early against it may only show that the first ones came late: no cut here).
        const bool bGap = m_bObserved && (f.bRestartRead || dOffset - m_dObservedMin > dLate);
        if (bGap) {
            _SteadyFrom(m_dObservedMin, f.dHost);
        } else {
            _Observe(dOffset, f.dHost);
            if (_Settled(f.dHost)) {
                _SteadyFrom(m_dObservedMin, f.dHost);
            }
        }
    }
    if (m_eState == EState::Watching) {
        _Observe(dOffset, f.dHost);
        if (_Settled(f.dHost)) {
            const uint64_t nLacked = _Judge(pOutcome);
            nAdded += nLacked;
            _SteadyFrom(m_dObservedMin - static_cast<double>(nLacked), f.dHost);
        }
    } else if (m_eState == EState::Steady) {
        if (f.bRestartRead || dOffset - _Floor() > dLate) {
            _OpenWatch(f, dOffset);
        } else {
            _Follow(dOffset, f.dHost);
        }
    }
    m_bHasLast = true;
    m_dLastHost = f.dHost;
    return nAdded + f.nStep;
}
