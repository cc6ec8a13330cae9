// The laser-algorithm registers of a Xilinx head behind IQxHardwareLaserAlgo: every operation
// is a register read, a write, a read-modify-write or one command with a reply, through the
// head's command executor. Made by the head device at open.
//
// Thread safety: see IQxHardwareLaserAlgo. The automatic-register list is written only by
// Init and read afterwards.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "head/features/hardware_laser_algo.h"

class CQxXilinxEyeCmdExecuter;
class IQxMemBlock;
class IQxTrellonDevice;

class CQxXilinxHardwareLaserAlgo : public IQxHardwareLaserAlgo {
public:
    struct AutoRegInfo {
        int32_t index;
        char name[kAlgoRegNameBytes];
    };

    CQxXilinxHardwareLaserAlgo() = default;

    // False without executor or device. Copies the capability word (bit 25: static
    // calibration parameters) and builds the automatic-register list from what the head
    // reports now; a failing head does not make it fail.
    bool Init(IQxTrellonDevice* pIDevice, CQxXilinxEyeCmdExecuter* pIExecuter, const uint32_t* pnCapability);
    // The device calls this before it goes; the parameter file then skips what it would ask
    // the device.
    void DetachDevice();

    // File key of a fixed register ("keXilinxReg_Algo_" and its name); empty outside 0..37.
    static std::string FileKey(int32_t nIndex);
    // Name and address of a fixed register; null and 0 outside 0..37.
    static const char* FixedName(int32_t nIndex);
    static uint32_t FixedAddress(int32_t nIndex);

// clang-format off
#define QX_ALGO_VALUE(Set, Get, Address)                                                        \
    int Set(int32_t nValue) override { return _SetValue(Address, nValue); }                     \
    int32_t Get(int32_t* pnError = nullptr) override { return _GetValue(Address, pnError); }
#define QX_ALGO_SWITCH(Set, Get, Address)                                                       \
    int Set(bool bOn) override { return _SetValue(Address, bOn ? 1 : 0); }                      \
    bool Get(int32_t* pnError = nullptr) override { return (_GetValue(Address, pnError) & 0xFF) != 0; }
#define QX_ALGO_BLOCK(Set, Get, Address, Bytes)                                                 \
    int Set(const void* pData) override { return _WriteBlock(Address, pData, Bytes); }          \
    int Get(void* pBuffer) override { return _ReadBlock(Address, pBuffer, Bytes); }
#define QX_ALGO_OP(Result, Name, ...) Result Name(__VA_ARGS__) override;
// clang-format on
#include "head/features/hardware_laser_algo_ops.inc"
#undef QX_ALGO_VALUE
#undef QX_ALGO_SWITCH
#undef QX_ALGO_BLOCK
#undef QX_ALGO_OP

protected:
    ~CQxXilinxHardwareLaserAlgo() override;

private:
    int _SetValue(uint32_t nAddress, int32_t nValue);
    int32_t _GetValue(uint32_t nAddress, int32_t* pnError);
    int _WriteBlock(uint32_t nAddress, const void* pData, uint32_t nBytes);
    int _ReadBlock(uint32_t nAddress, void* pBuffer, uint32_t nBytes);
    int _SetSupportBit(uint32_t nMask, bool bOn);
    int _ReadSwingPanel(std::vector<SQxPanelCalibData>* pvetTable, float* pfAngleStep);
    // Command 1 with {list register, j}: the reply block (null when none came).
    int _QueryDescribed(uint32_t nListRegister, uint32_t j, IQxMemBlock** ppIReply);
    int _QueryName(uint32_t j, char* szName);
    int32_t _QueryType(uint32_t j, int32_t* pnError);
    // Address of an index: -59998 below 0 or beyond the registers the head described at creation.
    int _AutoRegAddress(int32_t nIndex, uint32_t* pnAddress);
    int _WriteAuto(uint32_t nAddress, const void* pData, int32_t nLength);
    const AutoRegInfo* _FindByName(const char* szName) const;
    int32_t _CalibParamMode();

    CQxXilinxEyeCmdExecuter* m_pIExecuter = nullptr;  // one reference: the channel stays while we do
    std::mutex m_oDeviceLock;
    // Not referenced: the device owns us. A call on us holds the device counted; the device
    // detaches itself at its end for holders that outlive it.
    IQxTrellonDevice* m_pIDevice = nullptr;
    uint32_t m_nCapability = 0;
    uint32_t m_nDescribedCount = 0;  // head-described registers at creation
    std::vector<AutoRegInfo> m_vetAutoRegs;
    std::mutex m_oLock;  // the read-modify-write of 0x600004 and the swing-panel table
    std::vector<SQxPanelCalibData> m_vetPanel;
    float m_fPanelStep = 0.0f;
};

// Makes and initialises the object (one reference); false and null when Init fails.
bool QxCreateXilinxHardwareLaserAlgo(CQxXilinxEyeCmdExecuter* pIExecuter, IQxTrellonDevice* pIDevice,
                                     const uint32_t* pnCapability, IQxHardwareLaserAlgo** ppILaserAlgo);
