// The parameter configurations of a Kestrin head kept in the head's memory; the default
// configuration lives at 0x2000000. Made on the caller's storage for one call.
//
// The configuration record (the head's current parameters with the caller's custom data) is
// not part of this store yet: SaveDefaultConfig checks its arguments and then answers -80000
// with a log line.
//
// Thread safety: none of its own.
#pragma once

#include <cstdint>

#include "kernel/unknown.h"

class IQxDevice;
class IQxDetectLaser;
class IQxKestrinDevice;

class CQxParameterConfig : public IQxUnknown {
public:
    static constexpr uint32_t kDefaultConfigAddress = 0x2000000;

    CQxParameterConfig() = default;
    ~CQxParameterConfig() override;

    // Keeps the device as a Kestrin head and the laser tool (may be null), one reference each.
    // 0, or -1 when the device is no Kestrin head.
    int Init(IQxDevice* pIDevice, IQxDetectLaser* pIDetectLaser);
    // -59998 for a negative length or a null buffer with a positive length.
    int SaveDefaultConfig(const char* pCustomData, int32_t nLength);

private:
    IQxKestrinDevice* m_pIDevice = nullptr;
    IQxDetectLaser* m_pIDetectLaser = nullptr;
};
