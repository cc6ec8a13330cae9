/*
 * Keeps one process-wide timing record behind a mutex. Get returns a copy, so callers hold no lock
 * while using it.
 */
#include "net/net_timing.h"

#include <mutex>

namespace {

std::mutex g_oTimingLock;
SQxNetTiming g_sTiming;

}  // namespace

namespace QxNetTiming {

SQxNetTiming Get()
{
    std::lock_guard<std::mutex> guard(g_oTimingLock);
    return g_sTiming;
}

void Set(const SQxNetTiming& sTiming)
{
    std::lock_guard<std::mutex> guard(g_oTimingLock);
    g_sTiming = sTiming;
}

void Reset() { Set(SQxNetTiming{}); }

}  // namespace QxNetTiming
