/*
 * Runs posted calls on a pool of threads that grows on demand, keeping one owner's calls in order.
 * Post queues an item and either starts a thread or wakes a waiting one; Run takes the first item
 * whose owner is not busy, marks the owner and makes the call with the lock released. One mutex
 * guards the queue, the busy owners, the thread list and the idle count. Posts are refused until
 * Start, and Stop empties the queue and joins the threads.
 */
#include "sdk/notify_thread.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "kernel/log.h"

namespace QxNotifyThread {
namespace {

struct SItem {
    const void* hOwner;
    std::function<void()> fnCall;
};

struct SState {
    std::mutex oLock;
    std::condition_variable cvWork;
    std::deque<SItem> deqItems;
    std::vector<const void*> vetBusy;  // owners whose call runs now
    std::vector<std::thread> vetThreads;
    // Threads inside the wait; a woken thread still counts until it holds the lock again.
    size_t nIdle = 0;
    bool bRunning = false;
    std::atomic<uint64_t> nDropped{0};
};

SState& State()
{
    static SState* s = new SState();  // a post at exit still finds it
    return *s;
}

thread_local bool t_bNotifyThread = false;

// Under oLock: the first item whose owner has no call running.
std::deque<SItem>::iterator FindRunnable(SState& s)
{
    // With A1, A2, B1 queued and A busy, both A items are passed over and B1 is found. The search
    // starts at the front, so A2 cannot overtake A1.
    return std::find_if(s.deqItems.begin(), s.deqItems.end(), [&](const SItem& item) {
        return std::find(s.vetBusy.begin(), s.vetBusy.end(), item.hOwner) == s.vetBusy.end();
    });
}

void Run()
{
    t_bNotifyThread = true;
    SState& s = State();
    std::unique_lock<std::mutex> lock(s.oLock);
    for (;;) {
        auto it = FindRunnable(s);
        while (s.bRunning && it == s.deqItems.end()) {
            ++s.nIdle;
            s.cvWork.wait(lock);
            --s.nIdle;
            it = FindRunnable(s);
        }
        if (!s.bRunning) {
            return;
        }
        SItem item = std::move(*it);
        s.deqItems.erase(it);
        // Marked before the unlock; otherwise another thread could start this owner's next call
        // beside this one.
        s.vetBusy.push_back(item.hOwner);
        lock.unlock();
        item.fnCall();
        item.fnCall = nullptr;  // what it holds goes here, not under the lock
        lock.lock();
        s.vetBusy.erase(std::find(s.vetBusy.begin(), s.vetBusy.end(), item.hOwner));
        // The owner's next call may run on a thread that waits now.
        if (s.nIdle != 0 && FindRunnable(s) != s.deqItems.end()) {
            s.cvWork.notify_one();
        }
    }
}

}  // namespace

void Start()
{
    SState& s = State();
    std::lock_guard<std::mutex> guard(s.oLock);
    s.bRunning = true;
}

void Stop()
{
    SState& s = State();
    // Declared outside the locked scope, so the dropped calls and what they hold are destroyed
    // without the lock.
    std::deque<SItem> deqDropped;
    std::vector<std::thread> vetThreads;
    {
        std::lock_guard<std::mutex> guard(s.oLock);
        s.bRunning = false;
        deqDropped.swap(s.deqItems);
        // Moved out so the joins below run unlocked: a thread needs the lock to see the stop and
        // leave.
        vetThreads.swap(s.vetThreads);
    }
    s.cvWork.notify_all();
    for (std::thread& t : vetThreads) {
        if (t.get_id() == std::this_thread::get_id()) {
            t.detach();  // the SDK's destroy is refused inside a notifier; this is only a guard
        } else {
            t.join();
        }
    }
}

bool Post(const void* hOwner, int nStatus, std::function<void()> fnCall)
{
    SState& s = State();
    size_t nQueued = 0;
    {
        std::lock_guard<std::mutex> guard(s.oLock);
        if (!s.bRunning) {
            return false;
        }
        nQueued = s.deqItems.size();
        if (nQueued < kMaxQueued) {
            s.deqItems.push_back(SItem{hOwner, std::move(fnCall)});
            if (s.nIdle == 0 && s.vetThreads.size() < kMaxThreads) {
                try {
                    s.vetThreads.emplace_back(&Run);
                } catch (const std::system_error&) {
                    // The threads there are take it in turn.
                }
            } else {
                s.cvWork.notify_one();
            }
            // An empty list means no first thread could be started, so nothing would take the
            // item. The lock has been held since the push, so the last item is still this one.
            if (!s.vetThreads.empty()) {
                return true;
            }
            s.deqItems.pop_back();
        }
    }
    const uint64_t nDropped = ++s.nDropped;
    QxLogUtils::PrintLog(QxLogUtils::keLogError,
                         "status %d not handed to its notifier: %zu statuses wait for the notifier threads, or none "
                         "could start (%llu dropped so far)",
                         nStatus, nQueued, static_cast<unsigned long long>(nDropped));
    return false;
}

uint64_t DroppedCount() { return State().nDropped.load(); }

bool OnNotifyThread() { return t_bNotifyThread; }

}  // namespace QxNotifyThread
