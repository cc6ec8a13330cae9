/*
 * Decides whether the front frames of several heads form one set, first by frame index and, once
 * clock offsets are learned, by time as well. Judge compares the fronts through per-head index
 * shifts. If times contradict the indexes, it switches to matching by time, asks for frames to be
 * dropped until the fronts agree, then derives new shifts and returns to indexes. Begin must size
 * the per-head state first, since fronts of another count are not matched. Taken follows each
 * accepted set, because it supplies the offsets that timing relies on.
 */
#include "fusion/gather_time_match.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace {

// Offsets follow the sets by this share of each set's difference: two heads' clocks drift
// apart slowly, and one late stamp must not move the offset far.
constexpr double kOffsetFollow = 1.0 / 8.0;
// After the first line, re-alignments are reported once per this many sets: a head at another
// rate re-aligns every few sets.
constexpr uint64_t kSetsBetweenReports = 64;

}  // namespace

// Repeated calls for the same scan and head count keep the learned state; a change in either
// discards offsets, shifts and pending report counts together.
void CQxGatherTimeMatch::Begin(uint64_t nScan, size_t nHeads)
{
    if (m_bBegun && nScan == m_nScan && nHeads == m_vetHeads.size()) {
        return;
    }
    *this = CQxGatherTimeMatch();
    m_bBegun = true;
    m_nScan = nScan;
    m_vetHeads.resize(nHeads);
}

// Inverse of _RefIndexOf: with shift -3, reference index 100 gives 97 for that head. A head out of
// range counts as shift 0.
uint64_t CQxGatherTimeMatch::ExpectedOf(size_t nHead, uint64_t nRefIndex) const
{
    const int64_t nShift = nHead < m_vetHeads.size() ? m_vetHeads[nHead].nShift : 0;
    // The sum below is unsigned, so a negative shift larger than the index would wrap to a huge
    // value; index 2 with shift -3 yields 0 instead.
    if (nShift < 0 && nRefIndex < static_cast<uint64_t>(-nShift)) {
        return 0;
    }
    return nRefIndex + static_cast<uint64_t>(nShift);
}

// Head 0 is the time base, so without its period no head can be compared by time. Callers must
// have checked that the fronts are not empty.
bool CQxGatherTimeMatch::_Timed(const std::vector<SQxGatherFront>& vetFronts, size_t nHead) const
{
    return m_bLearned && vetFronts[0].nPeriod != 0 && vetFronts[nHead].nPeriod != 0;
}

// Half the shortest known period: 10000 and 4000 give 2000. Zero means that time cannot be used
// yet.
double CQxGatherTimeMatch::_Tolerance(const std::vector<SQxGatherFront>& vetFronts) const
{
    if (!m_bLearned || vetFronts.empty() || vetFronts[0].nPeriod == 0) {
        return 0.0;
    }
    uint64_t nPeriod = std::numeric_limits<uint64_t>::max();
    for (const SQxGatherFront& s : vetFronts) {
        if (s.nPeriod != 0) {
            nPeriod = std::min(nPeriod, s.nPeriod);
        }
    }
    return static_cast<double>(nPeriod) / 2.0;
}

double CQxGatherTimeMatch::_TimeOf(const SQxGatherFront& s, size_t nHead) const
{
    return static_cast<double>(s.nTimeStamp) - m_vetHeads[nHead].dOffset;
}

// Signed on purpose, as a head with a positive shift can map below zero.
int64_t CQxGatherTimeMatch::_RefIndexOf(const SQxGatherFront& s, size_t nHead) const
{
    return static_cast<int64_t>(s.nIndex) - m_vetHeads[nHead].nShift;
}

CQxGatherTimeMatch::SQxVerdict CQxGatherTimeMatch::Judge(const std::vector<SQxGatherFront>& vetFronts,
                                                         uint64_t nRefIndex)
{
    SQxVerdict v;
    v.nRefIndex = nRefIndex;
    if (vetFronts.size() != m_vetHeads.size() || vetFronts.empty()) {
        return v;
    }
    const double dTolerance = _Tolerance(vetFronts);
    if (dTolerance <= 0.0) {
        // A re-alignment in progress cannot continue without usable times, so it is abandoned
        // here.
        m_bRealigning = false;
        return _ByIndex(vetFronts, 0.0);
    }
    // The flag outlives the call: while frames are still being dropped, later calls go straight to
    // time matching and do not start a new episode.
    return m_bRealigning ? _ByTime(vetFronts, dTolerance) : _ByIndex(vetFronts, dTolerance);
}

CQxGatherTimeMatch::SQxVerdict CQxGatherTimeMatch::_ByIndex(const std::vector<SQxGatherFront>& vetFronts,
                                                            double dTolerance)
{
    const size_t n = vetFronts.size();
    int64_t nMax = std::numeric_limits<int64_t>::min();
    for (size_t i = 0; i < n; ++i) {
        nMax = std::max(nMax, _RefIndexOf(vetFronts[i], i));
    }
    double dLow = std::numeric_limits<double>::max();
    double dHigh = std::numeric_limits<double>::lowest();
    // If no head at nMax is timed, this stays at the maximum and the staleness test below cannot
    // report a disagreement.
    double dNewestAhead = std::numeric_limits<double>::max();  // oldest time among the heads at nMax
    bool bBehind = false;
    for (size_t i = 0; i < n; ++i) {
        const bool bAhead = _RefIndexOf(vetFronts[i], i) == nMax;
        bBehind = bBehind || !bAhead;
        if (dTolerance > 0.0 && _Timed(vetFronts, i)) {
            const double t = _TimeOf(vetFronts[i], i);
            dLow = std::min(dLow, t);
            dHigh = std::max(dHigh, t);
            if (bAhead) {
                dNewestAhead = std::min(dNewestAhead, t);
            }
        }
    }
    // With all indexes equal, the spread alone decides. A zero tolerance must be tested first,
    // because dLow and dHigh then still hold their start values.
    bool bDisagree = dTolerance > 0.0 && dHigh - dLow > dTolerance;
    if (bBehind && bDisagree) {
        // A head behind by index is stale only when it is older in time too; one whose frame is
        // newer than those ahead of it stalled or restarted its count.
        bDisagree = false;
        for (size_t i = 0; i < n && !bDisagree; ++i) {
            // With tolerance 2000 and the oldest ahead head at 50000, a head behind at 53000
            // triggers re-alignment, while one at 10000 is merely stale and leads to Advance.
            bDisagree = _RefIndexOf(vetFronts[i], i) < nMax && _Timed(vetFronts, i) &&
                        _TimeOf(vetFronts[i], i) > dNewestAhead + dTolerance;
        }
    }
    if (bDisagree) {
        m_bRealigning = true;
        m_dEpisodeSpread = dHigh - dLow;
        m_dEpisodeTolerance = dTolerance;
        m_nEpisodeDropped = 0;
        return _ByTime(vetFronts, dTolerance);
    }
    SQxVerdict v;
    // The highest reference index is the target, so heads behind catch up and those ahead wait;
    // negative values are clamped before the unsigned cast.
    v.nRefIndex = nMax < 0 ? 0 : static_cast<uint64_t>(nMax);
    v.eAction = bBehind ? EAction::Advance : EAction::Take;
    return v;
}

// Drops every timed front older than the newest by more than the tolerance: with newest 50000 and
// tolerance 2000, 47000 goes and 48000 stays. Untimed heads are neither dropped nor given a new
// shift.
CQxGatherTimeMatch::SQxVerdict CQxGatherTimeMatch::_ByTime(const std::vector<SQxGatherFront>& vetFronts,
                                                           double dTolerance)
{
    const size_t n = vetFronts.size();
    double dNewest = std::numeric_limits<double>::lowest();
    for (size_t i = 0; i < n; ++i) {
        if (_Timed(vetFronts, i)) {
            dNewest = std::max(dNewest, _TimeOf(vetFronts[i], i));
        }
    }
    SQxVerdict v;
    for (size_t i = 0; i < n; ++i) {
        if (_Timed(vetFronts, i) && _TimeOf(vetFronts[i], i) < dNewest - dTolerance) {
            v.vetDrop.push_back(i);
        }
    }
    if (!v.vetDrop.empty()) {
        v.eAction = EAction::Drop;
        return v;
    }
    // The fronts agree in time: their indexes give the shifts from now on.
    for (size_t i = 1; i < n; ++i) {
        if (_Timed(vetFronts, i)) {
            // Index 97 beside head 0 at 100 gives shift -3, so both map to reference index 100.
            m_vetHeads[i].nShift = static_cast<int64_t>(vetFronts[i].nIndex) - static_cast<int64_t>(vetFronts[0].nIndex);
        }
    }
    m_bRealigning = false;
    ++m_nUnloggedEpisodes;
    m_nUnloggedDropped += m_nEpisodeDropped;
    m_nEpisodeDropped = 0;
    // Untimed heads keep their old shifts and may still be behind, so the result can be Advance as
    // well as Take.
    return _ByIndex(vetFronts, dTolerance);
}

void CQxGatherTimeMatch::Taken(const std::vector<SQxGatherFront>& vetFronts, std::string* pstrLog)
{
    pstrLog->clear();
    if (vetFronts.size() != m_vetHeads.size() || vetFronts.empty()) {
        return;
    }
    for (size_t i = 1; i < vetFronts.size(); ++i) {
        const double dDiff = static_cast<double>(vetFronts[i].nTimeStamp) - static_cast<double>(vetFronts[0].nTimeStamp);
        // The first set has no earlier offset to follow, so its difference is adopted whole, even
        // for heads without a period.
        if (!m_bLearned) {
            m_vetHeads[i].dOffset = dDiff;
        } else if (_Timed(vetFronts, i)) {
            // An offset of 800 and a new difference of 1600 give 900.
            m_vetHeads[i].dOffset += (dDiff - m_vetHeads[i].dOffset) * kOffsetFollow;
        }
    }
    // Set only after the loop, so that every head gets its initial offset from the same first set.
    m_bLearned = true;
    ++m_nSetsSinceLog;
    // Returning here keeps the unlogged counts, so a later line covers all episodes since the
    // previous one; the spread and tolerance it prints are those of the latest episode.
    if (m_nUnloggedEpisodes == 0 || (m_bLoggedOnce && m_nSetsSinceLog < kSetsBetweenReports)) {
        return;
    }
    char szLine[320];
    std::snprintf(szLine, sizeof(szLine),
                  "CQxMultiEyeSourceData: parts of a set lay %.1f ms apart (more than %.1f ms, half the frame period); "
                  "heads re-aligned by time, %llu frames without partner dropped in %llu re-alignments",
                  m_dEpisodeSpread / 1000.0, m_dEpisodeTolerance / 1000.0,
                  static_cast<unsigned long long>(m_nUnloggedDropped),
                  static_cast<unsigned long long>(m_nUnloggedEpisodes));
    *pstrLog = szLine;
    m_bLoggedOnce = true;
    m_nSetsSinceLog = 0;
    m_nUnloggedEpisodes = 0;
    m_nUnloggedDropped = 0;
}
