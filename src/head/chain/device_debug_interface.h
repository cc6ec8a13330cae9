// The head's debug requests (command 200 and a few registers): debug memory and blocks,
// the swing log, RTC status, test pattern, data mode, C-mode images, angle resolution, log
// data, and two host-side switches (rotate image, debug mode). Results are 0 or an error
// code unless stated. Slot order is fixed: new operations go at the end.
#pragma once

#include <cstdint>

#include "kernel/unknown.h"

class IQxMemBlock;

class IQxDeviceDebugInterface : public IQxUnknown {
public:
    virtual int ReadDebugData(uint32_t nKind, void* pData, uint32_t nLength, void* pExtra, uint32_t nExtraLength) = 0;
    // Kind 22 without data reboots the head.
    virtual int WriteDebugData(uint32_t nKind, const void* pData, uint32_t nLength) = 0;
    virtual int EnableRotateImage(bool bEnable) = 0;
    // When true the device adds 0x10 to its data-mode value and rotates the side images.
    virtual bool IsEnableRotateImage() = 0;
    virtual int DebugCommand9(uint32_t nValue) = 0;
    virtual int EnableFreeFrameRate(const uint32_t* pnFlags) = 0;
    virtual int DebugCommand14() = 0;
    virtual int SetTestPatten(uint32_t nPattern) = 0;
    virtual int DebugCommand25(bool bEnable) = 0;
    // Entries of the head's swing log; 32 when the head does not say.
    virtual int32_t GetSwingLogCount() = 0;
    // szText holds 255 bytes; it gets at most 254 characters and a terminating NUL.
    virtual int GetPSSwingLog(int32_t nIndex, char* szText) = 0;
    // The caller owns the reply block (null when the head sent no data).
    virtual int QueryDebugDataBlock(uint32_t nFirst, uint32_t nSecond, IQxMemBlock** ppIReply) = 0;
    virtual int SetDataMode(uint32_t nMode) = 0;
    virtual int EnableCModeImage(bool bEnable) = 0;
    virtual int EnableSwingLog(bool bEnable) = 0;
    virtual void PrintSwingLog() = 0;
    virtual int DebugCommand29(bool bEnable) = 0;
    // Two 16-byte ROI buffers.
    virtual int GetSwingCalibROI(void* pLeftROI, void* pRightROI) = 0;
    virtual int QueryDebugCommand32(uint32_t nValue, int32_t* pnOut) = 0;
    virtual int SetEthSendDataLength(uint32_t nLength) = 0;
    // A 12-byte buffer.
    virtual int GetSwingInterruptInfo(void* pBuffer) = 0;
    virtual int WriteEmptyRegister() = 0;
    // The value (0 when the read failed); the read's code through pnError when given.
    virtual int32_t GetRTCStatus(int32_t* pnError) = 0;
    virtual int SetAngleResolution(int32_t nIndex) = 0;
    // The index (low byte of the register); the read's code through pnError when given.
    virtual int32_t GetAngleResolution(int32_t* pnError) = 0;
    virtual int DebugCommand8() = 0;
    virtual int EnterDebugMode(bool bEnter) = 0;
    virtual bool IsEnterDebugMode() = 0;
    virtual int Query3DRef(int32_t* pnX, int32_t* pnY, int32_t* pnZ) = 0;
    virtual int GetLogData(uint8_t nType, void* pBuffer, int32_t* pnLength) = 0;
    // The head's answer (0 without one); the command's code through pnError when given.
    virtual int32_t IsUseCalibParam(int32_t* pnError) = 0;
    // An 80-byte buffer.
    virtual int QueryDebugRecord39(void* pBuffer) = 0;
};
