// The debug interface of a Xilinx head: command 200 sub-commands and a few registers, and
// two host-side switches. Made by the head device right after its channel connects.
//
// Thread safety: every operation may be called from any thread. Multi-command transfers
// (debug memory, log data, the swing-log print) hold the executor's transfer lock for their
// whole sequence; the switches are atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "head/chain/device_debug_interface.h"

class CQxXilinxEyeCmdExecuter;
class IQxTrellonDevice;

class CQxXilinxDeviceDebugInterface : public IQxDeviceDebugInterface {
public:
    CQxXilinxDeviceDebugInterface() = default;

    // False (nothing kept) without an executor. The device is a back-pointer (no reference);
    // the executor gets one reference.
    bool Init(IQxTrellonDevice* pIDevice, CQxXilinxEyeCmdExecuter* pIExecuter);

    // Memory kinds (1, 2, 3, 4, 12, 13): pExtra points to the u32 head address; pieces of
    // 1024 bytes. The first failing step ends the transfer (end record still sent) with its
    // code; a piece answered with fewer bytes than asked gives -79951. Other kinds: the
    // request {kind, data} (at most 32780 data bytes, else -59998) with a reply of exactly
    // nExtraLength bytes copied to pExtra; another length gives -1.
    int ReadDebugData(uint32_t nKind, void* pData, uint32_t nLength, void* pExtra, uint32_t nExtraLength) override;
    // Memory kinds: begin, pieces of at most 0x8000 bytes, end (no address). Other kinds:
    // {kind, data}, at most 32780 data bytes. The first failing send ends it with its code.
    int WriteDebugData(uint32_t nKind, const void* pData, uint32_t nLength) override;
    // -79971 while the device captures.
    int EnableRotateImage(bool bEnable) override;
    bool IsEnableRotateImage() override { return m_bRotateImage; }
    int DebugCommand9(uint32_t nValue) override;
    int EnableFreeFrameRate(const uint32_t* pnFlags) override;
    int DebugCommand14() override { return _Send({14}); }
    int SetTestPatten(uint32_t nPattern) override { return _Send({18, nPattern}); }
    int DebugCommand25(bool bEnable) override { return _Send({25, bEnable ? 1u : 0u}); }
    int32_t GetSwingLogCount() override;
    int GetPSSwingLog(int32_t nIndex, char* szText) override;
    int QueryDebugDataBlock(uint32_t nFirst, uint32_t nSecond, IQxMemBlock** ppIReply) override;
    int SetDataMode(uint32_t nMode) override { return _Send({7, nMode}); }
    int EnableCModeImage(bool bEnable) override { return _Send({26, bEnable ? 1u : 0u}); }
    int EnableSwingLog(bool bEnable) override;
    // Logs the entries from the last down to the first (level 3).
    void PrintSwingLog() override;
    int DebugCommand29(bool bEnable) override { return _Send({29, bEnable ? 1u : 0u}); }
    int GetSwingCalibROI(void* pLeftROI, void* pRightROI) override;
    int QueryDebugCommand32(uint32_t nValue, int32_t* pnOut) override;
    int SetEthSendDataLength(uint32_t nLength) override;
    int GetSwingInterruptInfo(void* pBuffer) override;
    int WriteEmptyRegister() override;
    int32_t GetRTCStatus(int32_t* pnError) override;
    int SetAngleResolution(int32_t nIndex) override;
    int32_t GetAngleResolution(int32_t* pnError) override;
    int DebugCommand8() override { return _Send({8}); }
    int EnterDebugMode(bool bEnter) override;
    bool IsEnterDebugMode() override { return m_bDebugMode; }
    int Query3DRef(int32_t* pnX, int32_t* pnY, int32_t* pnZ) override;
    // At most *pnLength bytes (and what the head has) in pieces of 1024; *pnLength then holds
    // the bytes delivered, or with a null buffer the bytes the head has. -59998 for a null or
    // negative length.
    int GetLogData(uint8_t nType, void* pBuffer, int32_t* pnLength) override;
    int32_t IsUseCalibParam(int32_t* pnError) override;
    int QueryDebugRecord39(void* pBuffer) override;

protected:
    ~CQxXilinxDeviceDebugInterface() override;

private:
    bool _IsCapturing();
    // Command 200 without reply.
    int _Send(std::initializer_list<uint32_t> lstWords);
    int _SendBytes(const std::vector<uint8_t>& vetPayload);
    // Command 200 with reply; vetReply gets the reply's bytes (empty without data).
    int _Query(std::initializer_list<uint32_t> lstWords, std::vector<uint8_t>& vetReply);
    int _QueryBytes(const std::vector<uint8_t>& vetPayload, std::vector<uint8_t>& vetReply);
    int _ReadMemory(uint32_t nKind, uint8_t* pData, uint32_t nLength, uint32_t nAddress);
    int _WriteMemory(uint32_t nKind, const uint8_t* pData, uint32_t nLength);

    CQxXilinxEyeCmdExecuter* m_pIExecuter = nullptr;
    IQxTrellonDevice* m_pIDevice = nullptr;  // the owning head, no reference: a call on us holds it
    std::atomic<bool> m_bRotateImage{true};
    std::atomic<bool> m_bDebugMode{false};
};

// Makes and initialises the object (one reference); false and null when Init fails.
bool QxCreateXilinxDeviceDebugInterface(IQxTrellonDevice* pIDevice, CQxXilinxEyeCmdExecuter* pIExecuter,
                                        IQxDeviceDebugInterface** ppIDebug);
