// The gate every call into the host passes: a tool's results, a capture's frames, a device's
// status. An end, stop, close or a notifier's replacement shuts the gates of what it ends and
// waits for a callback in progress to return: once it returns, no callback of it runs and none
// starts, so a host may free its callback's user data. A callback that ends its own run is not
// waited for (it is the caller).
//
// A wait that would close a cycle (the callback waited for is itself, directly or through other
// callbacks or a tool's control, waiting for a run this thread delivers) is not made: the gate is shut all the same
// and the closer is told, so two heads whose callbacks end each other's runs both return.
//
// Thread safety: any thread. A closing thread holds no lock of the SDK while it waits, so the
// callback it waits for may call any export; the host must not hold a lock its callback takes.
#pragma once

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

// Gates of callbacks that are no tool's, beside the tools' kinds (0 .. kDetectTypeCount - 1).
constexpr int kQxGateCapture = 1000;        // the plain and the colour capture of a device
constexpr int kQxGateDeviceStatus = 1001;   // a device's status notifier
constexpr int kQxGateMulDevStatus = 1002;   // a multi-head tool's status notifier

class CQxDeliveryGate {
public:
    // A gate open for deliveries, closed by CloseFor(hOwner, eKind).
    static std::shared_ptr<CQxDeliveryGate> Open(const void* hOwner, int eKind);
    // Closes the gates of a handle of a kind (-1: of every kind; a null handle: every gate) and
    // returns once no callback passes them on another thread. False when a wait would have
    // closed a cycle of callbacks waiting on each other: the gates are closed, but a callback
    // may still be running; a line names szWho, and the caller answers QXLD_E_BUSY.
    static bool CloseFor(const void* hOwner, int eKind, const char* szWho);

    // Closes the gates as CloseFor, without waiting for a callback in progress: a stop that may
    // not wait (its wait would close a cycle) and leaves the rest to the finisher.
    static void ShutFor(const void* hOwner, int eKind);

    // A stop that first waits for the delivering thread in ways of its own (the tool's stop
    // joins its run) and closes the gates after, so that the run's last announcement still
    // passes: it says so for its whole length, so that a cycle is seen as with a closing thread.
    // False: that wait would close a cycle; the gates are closed at once, and nothing waited for.
    class CWaitFor {
    public:
        CWaitFor(const void* hOwner, int eKind, const char* szWho);
        ~CWaitFor();
        CWaitFor(const CWaitFor&) = delete;
        CWaitFor& operator=(const CWaitFor&) = delete;
        explicit operator bool() const { return m_bNoCycle; }

    private:
        std::vector<std::shared_ptr<CQxDeliveryGate>> m_vetGates;
        bool m_bNoCycle = true;
    };

    // A wait for a lock one thread holds at a time (a tool's control), seen by the cycle search
    // as a wait for its holder, *pHolder (none while free), for the whole length of this.
    // False: the holder waits, directly or through callbacks, for a delivery of this thread;
    // the caller must not wait.
    class CWaitHolder {
    public:
        explicit CWaitHolder(const std::atomic<std::thread::id>* pHolder);
        ~CWaitHolder();
        CWaitHolder(const CWaitHolder&) = delete;
        CWaitHolder& operator=(const CWaitHolder&) = delete;
        explicit operator bool() const { return m_bNoCycle; }

    private:
        const std::atomic<std::thread::id>* m_pHolder;
        bool m_bNoCycle = true;
    };

    // One delivery through the gate (none: always passes); false once it is closed, and then
    // nothing is delivered.
    class CPass {
    public:
        explicit CPass(CQxDeliveryGate* pGate);
        ~CPass();
        CPass(const CPass&) = delete;
        CPass& operator=(const CPass&) = delete;
        explicit operator bool() const { return m_bEntered; }

    private:
        CQxDeliveryGate* m_pGate;
        bool m_bEntered = false;
    };

    CQxDeliveryGate(const void* hOwner, int eKind) : m_hOwner(hOwner), m_eKind(eKind) {}
    // False as CloseFor.
    bool Close(const char* szWho);

private:
    friend struct SQxGateGraph;

    static std::vector<std::shared_ptr<CQxDeliveryGate>> _GatesOf(const void* hOwner, int eKind);
    bool _Enter();
    void _Leave();

    const void* const m_hOwner;
    const int m_eKind;
    // Under the one lock of all gates, which also guards who waits for which gate.
    bool m_bClosed = false;
    std::vector<std::thread::id> m_vetInside;  // one entry per delivery in progress
};
