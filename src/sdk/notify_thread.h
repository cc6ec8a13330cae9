// The threads status notifiers are called on. A head reports a status on whatever thread
// notices it (the receive thread of its connection, the heartbeat, a reconnect); the host's
// notifier may then call any export, and one that waits for the head's reply or for a lock of
// the head would hang or time out on those threads. So a status is queued here, and called on
// a thread that reads no head's replies, holds no lock of the SDK's and is never joined by a
// reconnect.
//
// Calls of one owner (a device handle, a multi-head tool) run one at a time, in the order they
// were posted; owners run side by side on up to kMaxThreads threads, so a notifier that takes
// its time holds back only its own owner's statuses. The queue is bounded: a status posted to
// a full queue is dropped, counted and logged.
//
// The gate of the notifier (delivery_gate.h) is passed when the call runs, not when it is
// posted: a status still queued when its notifier is replaced, cleared or closed is not called.
//
// Thread safety: Post from any thread. Start and Stop from the SDK's init and destroy; Stop
// joins every thread and drops what is queued; a post after it is dropped quietly.
#pragma once

#include <cstdint>
#include <functional>

namespace QxNotifyThread {

constexpr size_t kMaxQueued = 4096;
constexpr size_t kMaxThreads = 8;

void Start();
void Stop();

// Queues fnCall for hOwner's line of calls. False when it was dropped (full, or stopped).
bool Post(const void* hOwner, int nStatus, std::function<void()> fnCall);

// Statuses dropped for a full queue since the process started.
uint64_t DroppedCount();

// True on one of these threads.
bool OnNotifyThread();

}  // namespace QxNotifyThread
