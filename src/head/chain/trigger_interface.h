// Trigger side interface of a head: trigger and external-signal inputs, trigger output, encoder
// inputs. Reached by an interface cast from IQxDevice, which adds no reference.
#pragma once

#include <cstdint>

#include "head/chain/device_records.h"

// No destructor slot: the interface lives exactly as long as the device object.
class IQxTriggerInterface {
public:
    virtual int GenerateTriggerSignal() = 0;
    virtual int SetTriggerDelay(int32_t nType, int32_t nDelay) = 0;
    virtual int GetTriggerDelay(int32_t nType, int32_t* pnDelay) = 0;
    virtual int SetTriggerPolar(bool bPolar) = 0;
    virtual bool GetTriggerPolar(int32_t* pnError = nullptr) = 0;
    virtual int SetTriggerDivCoe(int32_t nCoe) = 0;
    virtual int GetTriggerDivCoe(int32_t* pnCoe) = 0;
    virtual int IgnoreTriggerExtSignal(bool bIgnore) = 0;
    virtual bool IsIgnoreTriggerExtSignal(int32_t* pnError = nullptr) = 0;
    virtual int EnableTriggerHwExtEn(bool bEnable) = 0;
    virtual bool IsEnableTriggerHwExtEn(int32_t* pnError = nullptr) = 0;
    virtual int GenerateTriggerSoftExtEn(bool bEnable) = 0;
    virtual int SwapTriggerSignal(bool bSwap) = 0;
    virtual bool IsSwapTriggerSignal(int32_t* pnError = nullptr) = 0;
    virtual bool IsSupportBiPhaseEncoder() = 0;
    virtual int SetEnInPointSignal(int32_t nSignal) = 0;
    virtual int GetEnInPointSignal(int32_t* pnSignal) = 0;
    virtual int SetStrobeTriggerOutMode(int32_t nMode) = 0;
    virtual int GetStrobeTriggerOutMode(int32_t* pnMode) = 0;
    virtual int GenerateTriggerOutSignal(bool bOn) = 0;
    virtual int IsTriggerOutOnSignal(bool* pbOn) = 0;
    virtual int SetTriggerDebounce(int32_t nDebounce) = 0;
    virtual int GetTriggerDebounce(int32_t* pnDebounce) = 0;
    virtual int HasTriggerSignalToCamera(bool* pbHas) = 0;
    virtual int GetCameraTriggerEncoderData(SQxLdCameraTriggerEncoderData* pData) = 0;

protected:
    ~IQxTriggerInterface() = default;
};
