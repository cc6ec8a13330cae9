// A head's time-stamp counter wraps every few seconds (a 10 us tick in 19 bits: 5.24 s), so
// its raw values cannot tell how many times it wrapped while no frame came: a head that
// paused longer than half a period (a flash write, a firmware stall) comes back with whole
// periods missing from its total, or with a step back that reads as a restart. The host's own
// clock can tell, read with care: frames also arrive late (a link hiccup delivers seconds of
// frames at once, their stamps right), so the host's time between two arrivals is not their
// capture gap.
//
// So this keeps, over the recent frames, the smallest (host receive time - head total): the
// clock offset plus the shortest delivery delay, which does not move on its own. A frame that
// arrives much later than that floor, or whose counter stepped back as a restart, opens a
// watch; once frames come at their own pace again (the watch's own floor has held for half a
// second) the floor says what happened at the gap:
//   - back where it was: the frames were only late, the step as read stands;
//   - whole counter periods higher: the total gains those periods from the gap on;
//   - anywhere else, after a step back the wrap rule took for a restart: the counter started
//     again, the total goes on from the host's time;
//   - anywhere else after a step as read: the frames stayed late (a host falling behind the
//     stream), the step stands.
// Frames between the gap and the settling carry the time as read. A total never steps back.
//
// Units: counter ticks; host times converted to ticks by the caller. One owner serialises
// the calls; no lock.
#pragma once

#include <cstdint>

class CQxArrivalFloor {
public:
    // A frame as the counter's wrap rule read it.
    struct SQxFrame {
        double dHost = 0.0;          // host receive time (ticks)
        uint64_t nTotalBefore = 0;   // total before this frame
        uint64_t nStep = 0;          // step as read
        bool bRestartRead = false;   // the wrap rule took it for a restart
        bool bModKnown = false;      // both raw values lie inside the counter's range
        uint64_t nModStep = 0;       // (raw - last) modulo the period, when known
    };
    // What a settled watch found, for the owner's log line.
    enum class EFound { Nothing, Late, Periods, Paused, Restarted };
    struct SQxOutcome {
        EFound eFound = EFound::Nothing;
        uint64_t nPeriods = 0;       // periods gained (Periods)
        double dGap = 0.0;           // host time between the gap frame and the one before (ticks)
        uint64_t nAdded = 0;         // ticks added to the total
        double dStep = 0.0;          // the gap's step as it now stands (ticks)
    };

    // dPeriod: the counter's period (its maximum + 1); dTicksPerSecond: to scale the time
    // constants. A period or rate of 0 switches the floor off (steps stay as read).
    void Configure(double dPeriod, double dTicksPerSecond);
    void Reset();
    // Whether a gap is judged by the floor: it is learned (and the floor is on).
    bool Judging() const { return _Active() && m_eState != EState::Learning; }
    // The step to add for this frame: the step as read, plus what a watch settled on at this
    // frame. *pOutcome says what a settling found (Nothing when none settled here).
    uint64_t Step(const SQxFrame& f, SQxOutcome* pOutcome);

private:
    enum class EState { Learning, Steady, Watching };
    struct SQxGap {
        uint64_t nStep = 0;          // step taken at the gap frame
        bool bModKnown = false;
        uint64_t nModStep = 0;
        bool bRestartRead = false;
        double dArrivalGap = 0.0;
        double dFloorBefore = 0.0;   // the floor before the gap
    };

    bool _Active() const { return m_dPeriod > 0.0 && m_dTick > 0.0; }
    double _Late() const;
    double _Match() const;
    // The watch's (or the learning's) own floor: its smallest offset and since when it held.
    void _Observe(double dOffset, double dHost);
    bool _Settled(double dHost) const;
    void _OpenWatch(const SQxFrame& f, double dOffset);
    // The ticks the gap's step lacked; fills the outcome.
    uint64_t _Judge(SQxOutcome* pOutcome) const;
    void _SteadyFrom(double dFloor, double dHost);
    void _Follow(double dOffset, double dHost);
    double _Floor() const;

    double m_dPeriod = 0.0;
    double m_dTick = 0.0;  // ticks per second
    EState m_eState = EState::Learning;
    bool m_bHasLast = false;
    double m_dLastHost = 0.0;
    // Steady: the smallest offset of the current and of the previous window.
    double m_dWindowMin[2] = {0.0, 0.0};
    double m_dWindowStart = 0.0;
    // Learning and watching: the smallest offset since they began, when it last fell, frames since.
    bool m_bObserved = false;
    double m_dObservedMin = 0.0;
    double m_dHeldSince = 0.0;
    uint32_t m_nHeldFrames = 0;
    SQxGap m_sGap;
};
