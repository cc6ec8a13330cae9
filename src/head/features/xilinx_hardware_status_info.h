// Status information of a Xilinx head: chip readings (0x220000 + 0x10 per chip), the
// information text (0x100094, read once while it is not empty) and the switch 0x100098.
//
// Thread safety: one register access per operation; the text cache is filled under a mutex
// and keeps its bytes once filled, so the returned pointer stays valid for the object's life.
#pragma once

#include <cstdint>
#include <mutex>

#include "head/features/hardware_status_info.h"

class CQxXilinxEyeCmdExecuter;
class IQxDevice;

class CQxXilinxHardwareStatusInfo : public IQxHardwareStatusInfo {
public:
    CQxXilinxHardwareStatusInfo() = default;
    // False without executor or device; the executor gets one reference. Nothing here reaches
    // back into the device, so no pointer to it is kept.
    bool Init(CQxXilinxEyeCmdExecuter* pIExecuter, IQxDevice* pIDevice);

    const char* QueryInfoText() override;
    int QueryChipInfo(int32_t nIndex, float* pfA, float* pfB, float* pfC) override;
    int SetInfoSwitch(bool bOn) override;

protected:
    ~CQxXilinxHardwareStatusInfo() override;

private:
    CQxXilinxEyeCmdExecuter* m_pIExecuter = nullptr;
    std::mutex m_mtxText;
    char m_szText[33] = {};  // 32 bytes of the head and a terminator
};

bool QxCreateXilinxHardwareStatusInfo(CQxXilinxEyeCmdExecuter* pIExecuter, IQxDevice* pIDevice,
                                      IQxHardwareStatusInfo** ppIHardwareStatusInfo);
