// Counters that turn a head's wrapping 32-bit values (frame index, encoder count, time
// stamp) into continuous 64-bit totals and log their discontinuities. A step back is a wrap
// only from near the maximum to near 0 (value counters: within a quarter of the range each;
// time stamps: within half); any other step back is a counter that started again: the total
// goes on by one and one line says so. A time stamp converted with the host's receive time
// (ConvertAt) is also checked against the host's clock, which tells how often a counter of a
// few seconds wrapped while no frame came (kernel/arrival_floor.h). Each suite has one owner
// that serialises its calls; no lock.
#pragma once

#include <cstdint>

#include "kernel/unknown.h"

// 0xFFFFFFFF as a last raw value means "no value yet".
constexpr uint32_t kConvertEmptyMarker = 0xFFFFFFFFu;

class IQxValueConvertSuite : public IQxUnknown {
public:
    virtual void SetMaxValue(uint32_t nMax) = 0;
    // Steps larger than this are logged; the initial threshold logs nothing.
    virtual void SetDeltaThreshold(uint32_t nThreshold) = 0;
    virtual void Reset() = 0;
    // The counter is about to start again from 0 (a head that restarted its stream): the next
    // step backwards continues from the last total instead of wrapping. Steps forwards before
    // it count as usual. Reset forgets it.
    virtual void ExpectRestart() = 0;
    // The new total.
    virtual uint64_t Convert(uint32_t nRaw) = 0;
    virtual void Stop() = 0;
};

class IQxTimeStampConvertSuite : public IQxUnknown {
public:
    // Logs every step that differs from the previous one by more than half of it.
    virtual void EnableDeltaCheck(bool bEnable) = 0;
    virtual void SetMaxValue(uint32_t nMax) = 0;
    virtual void SetScale(double dScale) = 0;
    virtual void Reset() = 0;
    // Continues from a known total; the scale becomes 0.01.
    virtual void ResetWithValue(uint64_t nValue) = 0;
    // The scaled new total.
    virtual uint64_t Convert(uint32_t nRaw) = 0;
    virtual void Stop() = 0;
    // The scaled total a raw value would give, changing nothing.
    virtual uint64_t ConvertWithoutUpdate(uint32_t nRaw) = 0;
    // Convert of a frame the host received at nHostUs (microseconds of a steady clock; the
    // scale must give microseconds too): whole counter periods lost across a pause are
    // added, and a counter that started again goes on from the host's time, once the frames
    // after the gap show it (see kernel/arrival_floor.h).
    virtual uint64_t ConvertAt(uint32_t nRaw, uint64_t nHostUs) = 0;
};

bool QxCreateValueConvertSuite(const char* szName, IQxValueConvertSuite** ppISuite);
bool QxCreateTimeStampConvertSuite(const char* szName, IQxTimeStampConvertSuite** ppISuite);
