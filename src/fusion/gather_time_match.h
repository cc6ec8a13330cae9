// The time check of the group's gather. Heads on one trigger number their frames alike, so a
// set is made of one frame per head by index; but a head that stalled resumes its own index
// where it stopped, and one at another rate numbers other moments. So each set's parts must
// also agree in time: each head's time-stamp offset to the reference head (the first) is
// learned from the first set of a scan and follows the later ones; a set whose parts lie more
// than half the frame period apart (the shortest period any head shows) is not made. The
// heads are then re-aligned by time: the fronts older than the newest one by more than the
// tolerance go (no other head has a frame of their time), and once the fronts agree each
// head's index shift to the reference is taken from them, and pairing by index goes on.
// A head whose stamps teach no period (no stamps, frames pushed by hand) is paired by index
// only. Used by the gathering thread alone; no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The oldest frame of one head at or after its expected index.
struct SQxGatherFront {
    uint64_t nIndex = 0;
    uint64_t nTimeStamp = 0;  // microseconds
    uint64_t nPeriod = 0;     // the head's frame period (microseconds), 0 unknown
};

class CQxGatherTimeMatch {
public:
    enum class EAction {
        Take,     // the fronts form the set
        Advance,  // the reference index moves to nRefIndex (fronts before it are stale)
        Drop,     // the fronts of vetDrop have no partner in time: they go
    };
    struct SQxVerdict {
        EAction eAction = EAction::Take;
        uint64_t nRefIndex = 0;
        std::vector<size_t> vetDrop;
    };

    // A gather of scan nScan over nHeads heads: a new scan (or another head count) forgets
    // what the last one learned.
    void Begin(uint64_t nScan, size_t nHeads);
    // The index head i is expected at when the reference expects nRefIndex.
    uint64_t ExpectedOf(size_t nHead, uint64_t nRefIndex) const;
    // What to do with the fronts (one per head, in head order) while the reference expects
    // nRefIndex.
    SQxVerdict Judge(const std::vector<SQxGatherFront>& vetFronts, uint64_t nRefIndex);
    // The fronts were taken as a set: learns (first set) or follows the offsets. A set made
    // after a re-alignment gives one log line's text in *pstrLog (empty when nothing to say).
    void Taken(const std::vector<SQxGatherFront>& vetFronts, std::string* pstrLog);
    // Frames dropped for want of a partner in time (counted by the caller).
    void Dropped(uint64_t nFrames) { m_nEpisodeDropped += nFrames; }

private:
    struct SQxHead {
        int64_t nShift = 0;     // own index minus the reference's for one set
        double dOffset = 0.0;   // own time stamp minus the reference's (microseconds)
    };
    // Tolerance in microseconds; 0 when time cannot be checked.
    double _Tolerance(const std::vector<SQxGatherFront>& vetFronts) const;
    bool _Timed(const std::vector<SQxGatherFront>& vetFronts, size_t nHead) const;
    double _TimeOf(const SQxGatherFront& s, size_t nHead) const;
    int64_t _RefIndexOf(const SQxGatherFront& s, size_t nHead) const;
    SQxVerdict _ByIndex(const std::vector<SQxGatherFront>& vetFronts, double dTolerance);
    SQxVerdict _ByTime(const std::vector<SQxGatherFront>& vetFronts, double dTolerance);

    uint64_t m_nScan = 0;
    bool m_bBegun = false;
    bool m_bLearned = false;
    bool m_bRealigning = false;
    std::vector<SQxHead> m_vetHeads;
    // Of the re-alignment in progress (or the last): the spread that started it, its drops.
    double m_dEpisodeSpread = 0.0;
    double m_dEpisodeTolerance = 0.0;
    uint64_t m_nEpisodeDropped = 0;
    // Re-alignments and their drops not yet logged; sets since the last line.
    uint64_t m_nUnloggedEpisodes = 0;
    uint64_t m_nUnloggedDropped = 0;
    uint64_t m_nSetsSinceLog = 0;
    bool m_bLoggedOnce = false;
};
