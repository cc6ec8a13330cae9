// The gate every result of a sink passes on its way to the host's callback. An end, stop or
// close shuts the gates of what it ends and waits for a callback in progress to return: once it
// returns, no callback of it runs and none starts, so a host may free its callback's user data.
// A callback that stops its own tool is not waited for (it is the caller).
//
// Thread safety: any thread. A closing thread holds no lock of the SDK while it waits, so the
// callback it waits for may call any export; the host must not hold a lock its callback takes.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CQxDeliveryGate {
public:
    // A gate open for deliveries, closed by CloseFor(hOwner, eDetectType).
    static std::shared_ptr<CQxDeliveryGate> Open(const void* hOwner, int eDetectType);
    // Closes the gates of a handle's tool of a kind (-1: of every kind; a null handle: every
    // gate) and returns once no callback passes them on another thread.
    static void CloseFor(const void* hOwner, int eDetectType);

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

    CQxDeliveryGate(const void* hOwner, int eDetectType) : m_hOwner(hOwner), m_eDetectType(eDetectType) {}
    void Close();

private:
    bool _Enter();
    void _Leave();

    const void* const m_hOwner;
    const int m_eDetectType;
    std::mutex m_oLock;
    std::condition_variable m_cvLeft;
    bool m_bClosed = false;
    std::vector<std::thread::id> m_vetInside;  // one entry per delivery in progress
};
