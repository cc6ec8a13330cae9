// The last arguments of the setting operations a fake sibling device received, as text by
// operation name ("SetFrameRate" -> "4464"), for tests that check what reached the device.
// Each library keeps its own log. Thread-safe.
#pragma once

#include <cstdint>
#include <string>

#include "fake_entries.h"

// Records one call of szOp with its arguments as text.
void QxFakeRecordOp(const char* szOp, const std::string& strArgs);

extern "C" {
// Number of calls of szOp since the last reset; the last arguments' text into szArgs (at most
// nCapacity bytes with the terminator) when not null.
QX_FAKE_EXPORT int QxFakeLastOp(const char* szOp, char* szArgs, uint32_t nCapacity);
// Forgets every recorded call.
QX_FAKE_EXPORT void QxFakeResetOps();
// fnHook(szOp, pUser) on the calling thread after each recorded call (null: none), so a test
// can hold an operation in progress.
QX_FAKE_EXPORT void QxFakeSetOpHook(void (*fnHook)(const char* szOp, void* pUser), void* pUser);
}
