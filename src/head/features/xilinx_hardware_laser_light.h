// The laser light of a Xilinx head over its 0x5200xx registers. The host numbers levels from
// 0 with 0 and 2 exchanged against the head's numbering, and one lower on heads whose range
// starts at 1; the remap flag of the level operations asks for that translation.
//
// Thread safety: one register access per operation (the executor serialises them); the
// range minimum and the last level are atomics.
#pragma once

#include <atomic>
#include <cstdint>

#include "head/features/hardware_laser_light.h"

class CQxXilinxEyeCmdExecuter;

class CQxXilinxHardwareLaserLight : public IQxHardwareLaserLight {
public:
    CQxXilinxHardwareLaserLight() = default;

    // Keeps the executor (one reference) and reads the range once; false without executor.
    bool Init(CQxXilinxEyeCmdExecuter* pIExecuter);

    int GetExtLaserLightRange(int32_t* pnMin, int32_t* pnMax) override;
    int SetLaserLightLevel(bool bRemap, int32_t nLevel) override;
    int GetLaserLightLevel(bool bRemap, int32_t* pnLevel) override;
    int SetIsSupportTurnOffLaserLight(bool bSupport) override;
    int IsSupportTurnOffLaserLight(bool* pbSupport) override;
    int SetIsSupportChangeLaserLightLevel(bool bSupport) override;
    int IsSupportChangeLaserLightLevel(bool* pbSupport) override;
    int TurnOffLaserLight(bool bOff) override;
    bool IsTurnOffLaserLight(int32_t* pnError) override;

    // The translations of the remap flag, with a given range minimum.
    static int32_t HostToHead(int32_t nLevel, int32_t nRangeMin);
    static int32_t HeadToHost(int32_t nLevel, int32_t nRangeMin);

protected:
    ~CQxXilinxHardwareLaserLight() override;

private:
    CQxXilinxEyeCmdExecuter* m_pIExecuter = nullptr;
    std::atomic<int32_t> m_nLastLevel{0};
    std::atomic<int32_t> m_nRangeMin{0};
};

bool QxCreateXilinxHardwareLaserLight(CQxXilinxEyeCmdExecuter* pIExecuter, IQxHardwareLaserLight** ppILaserLight);
