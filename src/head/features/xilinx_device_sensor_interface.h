// The image-sensor interface of a Xilinx head over its registers and command 200
// sub-commands 19 and 35. No state besides the executor (one reference).
#pragma once

#include <cstdint>

#include "head/features/device_sensor_interface.h"

class CQxXilinxEyeCmdExecuter;

class CQxXilinxDeviceSensorInterface : public IQxDeviceSensorInterface {
public:
    // The pointer must not be null: the methods use it without a check, and the create function
    // below refuses null before it gets here.
    explicit CQxXilinxDeviceSensorInterface(CQxXilinxEyeCmdExecuter* pIExecuter);

    int SendSensorCommand() override;
    int QueryCameraPhase(bool bLeft, void* pBuffer) override;
    uint8_t GetSensorStatus(int32_t* pnError) override;
    // The digits in the parameter names of the pair and block accessors are the byte counts
    // transferred: 8 for the pair, 32 for the block.
    int SetSensorParamPair(const void* pData8) override;
    int GetSensorParamPair(void* pBuffer8) override;
    int EnableSensorSwitch(bool bEnable) override;
    int IsEnableSensorSwitch(bool* pbEnable) override;
    int SetSensorLenType(int32_t nType) override;
    int GetSensorLenType(int32_t* pnType) override;
    int SetSensorParamBlock(const void* pData32) override;
    int GetSensorParamBlock(void* pBuffer32) override;
    // On entry *pnSize is the capacity in bytes, on success the bytes copied; a failed command
    // leaves it unchanged.
    int QuerySensorData(void* pBuffer, uint32_t* pnSize) override;
    int EnableAutoResetPhase(bool bEnable) override;
    uint8_t IsEnableAutoResetPhase(int32_t* pnError) override;
    int TriggerSensorControl() override;
    int SetSensorThreshold(int32_t nThreshold) override;
    uint8_t GetSensorThreshold(int32_t* pnError) override;
    // nCapacity counts bytes, the return value counts 4-byte entries of the whole reply, which can
    // exceed what was copied.
    int32_t ReadSensorTableA(void* pBuffer, uint32_t nCapacity, int32_t* pnError) override;
    int32_t ReadSensorTableB(void* pBuffer, uint32_t nCapacity, int32_t* pnError) override;

protected:
    // Protected, so outside code can neither delete the object directly nor place it on the stack.
    ~CQxXilinxDeviceSensorInterface() override;

private:
    int32_t _ReadTable(uint32_t nAddress, void* pBuffer, uint32_t nCapacity, int32_t* pnError);

    CQxXilinxEyeCmdExecuter* m_pIExecuter = nullptr;
};

// False and null without executor or out-pointer.
bool QxCreateXilinxDeviceSensorInterface(CQxXilinxEyeCmdExecuter* pIExecuter, IQxDeviceSensorInterface** ppISensor);
