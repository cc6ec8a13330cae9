/*
 * Counts host allocations down from a set number and reports one failure, when the counter steps
 * from 0 to -1.
 */
#include "sdk/exports/host_memory.h"

#include <atomic>

namespace qxexp {

namespace {
std::atomic<int> g_nFaultAfter{-1};
}  // namespace

bool HostAllocationFails()
{
    int n = g_nFaultAfter.load();
    while (n >= 0) {
        // A failed exchange reloads n, so each count is taken by one thread. After
        // SetHostAllocationFaultForTest(2), two calls return false, the third true, later ones
        // false.
        if (g_nFaultAfter.compare_exchange_weak(n, n - 1)) {
            return n == 0;
        }
    }
    return false;
}

void SetHostAllocationFaultForTest(int nSkip) { g_nFaultAfter.store(nSkip < 0 ? -1 : nSkip); }

}  // namespace qxexp
