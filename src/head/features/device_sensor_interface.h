// Image-sensor controls of a head: lens type, sensor and phase status, threshold, sensor
// tables, raw parameter registers and two debug sub-commands. Slot order is fixed.
#pragma once

#include <cstdint>

#include "kernel/unknown.h"

class IQxDeviceSensorInterface : public IQxUnknown {
public:
    virtual int SendSensorCommand() = 0;
    // A 16-byte buffer.
    virtual int QueryCameraPhase(bool bLeft, void* pBuffer) = 0;
    virtual uint8_t GetSensorStatus(int32_t* pnError) = 0;
    virtual int SetSensorParamPair(const void* pData8) = 0;
    virtual int GetSensorParamPair(void* pBuffer8) = 0;
    virtual int EnableSensorSwitch(bool bEnable) = 0;
    virtual int IsEnableSensorSwitch(bool* pbEnable) = 0;
    virtual int SetSensorLenType(int32_t nType) = 0;
    virtual int GetSensorLenType(int32_t* pnType) = 0;
    virtual int SetSensorParamBlock(const void* pData32) = 0;
    virtual int GetSensorParamBlock(void* pBuffer32) = 0;
    // *pnSize in: the buffer's capacity; out: the bytes copied.
    virtual int QuerySensorData(void* pBuffer, uint32_t* pnSize) = 0;
    virtual int EnableAutoResetPhase(bool bEnable) = 0;
    virtual uint8_t IsEnableAutoResetPhase(int32_t* pnError) = 0;
    virtual int TriggerSensorControl() = 0;
    virtual int SetSensorThreshold(int32_t nThreshold) = 0;
    virtual uint8_t GetSensorThreshold(int32_t* pnError) = 0;
    // The entry count of the head's table (reply bytes / 4); at most nCapacity bytes are
    // copied into the buffer when one is given.
    virtual int32_t ReadSensorTableA(void* pBuffer, uint32_t nCapacity, int32_t* pnError) = 0;
    virtual int32_t ReadSensorTableB(void* pBuffer, uint32_t nCapacity, int32_t* pnError) = 0;
};
