// A detection object's last reference can go on a thread that delivers its results (a capture
// loop, a host callback that called an export): its destructor would then wait for that very
// thread, or free the frames that thread still runs in. Such threads carry a mark while they
// deliver; a last release made under the mark is handed to a finisher thread of its own, which
// runs the destructor once the delivering thread may be waited for.
//
// Thread safety: the mark is the calling thread's own; the hand-over may come from any thread.
#pragma once

#include <functional>

#include "kernel/unknown.h"

class CQxDeliveryThread {
public:
    CQxDeliveryThread();
    ~CQxDeliveryThread();
    CQxDeliveryThread(const CQxDeliveryThread&) = delete;
    CQxDeliveryThread& operator=(const CQxDeliveryThread&) = delete;

    // True while the calling thread delivers.
    static bool Here();
};

namespace QxKernel {
// Deletes an object whose count reached 0: here, or on the finisher thread under the mark.
void DeleteReleased(IQxUnknown* pIObject);
// Returns once every object handed over so far is deleted and the finisher thread has ended.
void DrainReleased();
// Runs fnCall here, or under the mark on the finisher thread after what was handed over before:
// the rest of a stop that would have waited for a callback waiting on this thread's own.
void RunLate(std::function<void()> fnCall);
// A start's wait for what was left to the finisher, so that a late stop of the old run never
// meets the new one; no wait on a delivering thread or on the finisher itself.
void AwaitLate();
}  // namespace QxKernel
