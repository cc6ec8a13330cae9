/*
 * Keeps a process-wide count of Init calls and offers a millisecond sleep that ignores zero and
 * negative times.
 */
#include "kernel/kernel.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {
std::atomic<int> g_nInitCount{0};
}

namespace QxKernel {

bool Init(int /*nFlags*/)
{
    g_nInitCount.fetch_add(1);
    return true;
}

void Close()
{
    int n = g_nInitCount.load();
    // A failed exchange reloads n, so surplus or concurrent Close calls never push the count below
    // zero.
    while (n > 0 && !g_nInitCount.compare_exchange_weak(n, n - 1)) {
    }
}

bool IsInitialised() { return g_nInitCount.load() > 0; }

}  // namespace QxKernel

void QxSleep(int nMilliseconds)
{
    if (nMilliseconds > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(nMilliseconds));
    }
}
