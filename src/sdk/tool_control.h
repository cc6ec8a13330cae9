// The run controls of one tool — begin, start, stop, end and the switches that change what a
// run does — taken one at a time, so that each sees the state the previous one left: two
// starts never both find the tool stopped, and a stop never meets a start half way.
//
// A control is keyed by the handle the tool is reached through and its kind (the same key as
// its delivery gate and mark). The same thread may nest controls (a start that hands a result
// to the host on the calling thread, whose callback stops the tool).
//
// A call made inside a host callback of that very tool never waits for the control: the thread
// holding it may be waiting for this very callback (a stop waits for the frame in hand and for
// the delivery gate). There it takes the control when it is free and otherwise runs beside the
// holder, which is parked until the callback returns; the tool's own locks keep the state it
// touches whole, and its stop there does not wait for itself.
//
// A wait for the control that would close a cycle (its holder waits, through the callbacks it
// stops, for a callback this thread delivers) is not made: the caller answers busy, and a stop
// hands its work to the finisher, as on a cycle of delivery gates (sdk/delivery_gate.h).
//
// Thread safety: any thread.
#pragma once

#include <memory>

class CQxToolControl {
public:
    // szWho names the caller in the line that says a wait was refused.
    CQxToolControl(const void* hOwner, int eDetectType, const char* szWho);
    ~CQxToolControl();
    CQxToolControl(const CQxToolControl&) = delete;
    CQxToolControl& operator=(const CQxToolControl&) = delete;

    // True when this call holds the control; false only inside the tool's own callback while
    // another thread holds it.
    bool Held() const { return m_bHeld; }
    // True when waiting would have closed a cycle: nothing is held, and the caller answers
    // QXLD_E_BUSY (a stop leaves its work to the finisher).
    bool Refused() const { return m_bRefused; }

    struct SEntry;

private:
    std::shared_ptr<SEntry> m_pEntry;
    bool m_bHeld = false;
    bool m_bRefused = false;
};
