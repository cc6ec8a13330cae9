// Maintenance of a swing head's motor board: PI loops, speed factor, reset and restart, zero
// search, self check, data transfer in CRC-checked pieces, the board log and the SPI link
// check. Reached from IQxSwingMotorDevice by a checked cast.
#pragma once

#include <cstdint>

// The two characters with which the board answers the SPI link check (high byte first).
constexpr char kSwingSPIMarker[2] = {'Q', 'X'};

class IQxSwingMotorDebugInterface {
public:
    // Deletes the whole object behind it.
    virtual ~IQxSwingMotorDebugInterface() = default;
    virtual int SetSpeedPI(uint8_t byP, uint8_t byI) = 0;
    virtual int GetSpeedPI(uint8_t* pbyP, uint8_t* pbyI) = 0;
    virtual int SetCurrentPI(uint8_t byP, uint8_t byI) = 0;
    virtual int GetCurrentPI(uint8_t* pbyP, uint8_t* pbyI) = 0;
    virtual int EnableSwingAdjustPI(bool bEnable) = 0;
    virtual int UpdateSwing(const char* szPath) = 0;
    virtual int WriteSwingData(const uint8_t* pData, uint32_t nLength) = 0;
    virtual int SetSwingSpeedFactor(float fFactor) = 0;
    virtual int ResetSwing() = 0;
    virtual int RebootSwing() = 0;
    virtual int FindMotorZero() = 0;
    virtual int MotorSelfCheck() = 0;
    // *pnLength: capacity in, log length out.
    virtual int GetSwingDevLog(uint8_t* pBuffer, int32_t* pnLength) = 0;
    virtual int CheckSwingSPIComm() = 0;
};
