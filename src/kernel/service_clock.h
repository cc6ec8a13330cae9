// When the SDK's service thread wakes next. It sleeps until the earliest due time of its
// periodic duties (heartbeats, the strobe's automatic switch-off, trimming idle buffers);
// whoever makes a duty come due sooner than that, or adds one (a head opened, a strobe
// switched on), says so here and the thread wakes to look again.
//
// Thread safety: every function may be called from any thread. DueAt is cheap when the time
// is not sooner than the planned wake (one atomic read), so data paths may call it freely.
#pragma once

#include <chrono>
#include <cstdint>

namespace QxServiceClock {

using TimePoint = std::chrono::steady_clock::time_point;

// Wakes the sleeping service thread when tp comes before the wake it planned; while it is
// awake the next sleep returns at once.
void DueAt(TimePoint tp);
// Wakes it now.
void Wake();

// The service thread: a ticket taken before a pass over its duties, then a sleep until tpWake
// that returns early when DueAt or Wake came after the ticket was taken. True when woken early.
uint64_t Ticket();
bool SleepUntil(TimePoint tpWake, uint64_t nTicket);
// Whether a service thread is inside SleepUntil (tests).
bool Sleeping();

}  // namespace QxServiceClock
