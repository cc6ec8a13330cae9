// The head's laser-algorithm registers (line dispatch, peak detection, region filtering,
// calibration points, left/right point generation, smoothing), the switches and calibration
// registers beside them, the automatic-register index space (38 fixed registers, then those
// the head describes itself) and the parameter text file. Handed out by
// IQxTrellonDevice::GetHardwareLaserAlgo with a reference. Operations and their order:
// hardware_laser_algo_ops.inc.
//
// Results: 0 or the executor's code (-79996 offline, -79997 time-out, -79929 reply length, a
// head code). Value getters answer 0 (switches false) when the read failed; the code goes to
// the optional error pointer.
// Thread safety: every operation may be called from any thread; each is one or two head
// commands. The read-modify-write of 0x600004 and the kept swing-panel table are guarded by
// the object's lock.
#pragma once

#include <cstdint>

#include "head/features/swing_panel_calib_data.h"
#include "kernel/unknown.h"

// Indexes of the automatic-register space.
constexpr int32_t kAlgoFixedRegCount = 38;
// Value types of an automatic register.
constexpr int32_t kAlgoRegTypeInt = 1;
constexpr int32_t kAlgoRegTypeFloat = 2;
constexpr int32_t kAlgoRegNameBytes = 64;  // name buffers: at most 63 characters and the zero

class IQxHardwareLaserAlgo : public IQxUnknown {
public:
// clang-format off
#define QX_ALGO_VALUE(Set, Get, Address) \
    virtual int Set(int32_t nValue) = 0; virtual int32_t Get(int32_t* pnError = nullptr) = 0;
#define QX_ALGO_SWITCH(Set, Get, Address) \
    virtual int Set(bool bOn) = 0; virtual bool Get(int32_t* pnError = nullptr) = 0;
#define QX_ALGO_BLOCK(Set, Get, Address, Bytes) \
    virtual int Set(const void* pData) = 0; virtual int Get(void* pBuffer) = 0;
#define QX_ALGO_OP(Result, Name, ...) virtual Result Name(__VA_ARGS__) = 0;
// clang-format on
#include "head/features/hardware_laser_algo_ops.inc"
#undef QX_ALGO_VALUE
#undef QX_ALGO_SWITCH
#undef QX_ALGO_BLOCK
#undef QX_ALGO_OP
};
