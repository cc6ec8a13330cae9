// A group of heads as one data source: one master head and its slaves, driven together and
// fused frame by frame. The operations after IQxDataSource's, in their slot order.
#pragma once

#include <cstdint>

#include "capture/data_capture.h"

class IQxMulDevNotify;

class IQxMultiDataSource : public IQxDataSource {
public:
    // Trigger type 0 free run, 1 external, 2 the master's frames trigger the slaves.
    virtual void SwitchExternTrigger(int32_t nTriggerType) = 0;
    virtual void EnableCalcMatrix(bool bEnable) = 0;
    virtual void EnableUseAllPoint(bool bEnable) = 0;
    virtual void SetOverlayProcessType(int32_t nType) = 0;
    virtual int32_t GetOverlayProcessType() = 0;
    // Reads master, matrices and Y ranges of the heads again; taken only when every head
    // answered, else the head's code and the group as it was.
    virtual int UpdateCalibration() = 0;
    virtual void SetOptionFlag(bool bFlag) = 0;
    // The master with a reference; true when there is one.
    virtual bool GetMasterDevice(IQxDevice** ppIDevice) = 0;
    virtual int32_t GetDeviceCount() = 0;
    virtual bool GetDevice(int32_t nIndex, IQxDevice** ppIDevice) = 0;
    virtual int32_t GetExternTriggerMode() = 0;
    // 1: a group of static heads.
    virtual void SetMulDevType(int32_t nType) = 0;
    virtual int32_t GetMulDevType() = 0;
    // 0 with group kind 1: one head after another.
    virtual void SetStaticDevScanMode(int32_t nMode) = 0;
    virtual int32_t GetStaticDevScanMode() = 0;
    // Keeps the receiver with a reference (null clears); it hears status 1 when a one-after-
    // another scan has ended, from the source's task thread.
    virtual void SetStatusNotify(IQxMulDevNotify* pINotify) = 0;
    virtual bool IsSupportHighFrequenceFallingEdge() = 0;
};
