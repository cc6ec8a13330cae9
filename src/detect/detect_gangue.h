// The gangue tool's interface (detect kind 21): a Dalbox head finds gangue on a belt by itself;
// the tool forwards its settings as numbered commands and keeps the head's last object list.
#pragma once

#include <cstdint>
#include <vector>

#include "detect/detect.h"
#include "qxld/qxld_gangue.h"

class IQxDevice;

// Every operation answers the head's code; a getter leaves its out-argument as it was when the
// head refuses.
class IQxDetectGangue : public IQxDetect {
public:
    virtual int SetDetectParam(const SQxLdGangueDetectParam* pParam) = 0;
    virtual int GetDetectParam(SQxLdGangueDetectParam* pParam) = 0;
    virtual int Calibration() = 0;
    virtual bool IsCalibration() = 0;
    // A dotted IPv4 text of at most 15 characters.
    virtual int SetPLCNetwork(const char* szAddress) = 0;
    // Into a buffer of 16 characters.
    virtual int GetPLCNetwork(char* szAddress) = 0;
    virtual int SetPointInterval(int32_t nInterval) = 0;
    virtual int GetPointInterval(int32_t* pnInterval) = 0;
    virtual int SetConveyorBeltSpeed(double dSpeed) = 0;
    virtual int GetConveyorBeltSpeed(double* pdSpeed) = 0;
    virtual int EnableFilterBaseHeight(bool bEnable) = 0;
    virtual int IsEnableFilterBaseHeight(bool* pbEnable) = 0;
    // A copy of the last object list the head sent.
    virtual void GetObjResult(std::vector<SQxLdGangueObjResult>* pvetResult) = 0;
};

// False (and null) for a null out-pointer or device, a head that is not a Dalbox head, or one
// that refuses detection mode 21.
bool QxCreateDetectGangue(const SQxDetectCreateParam* pParam, IQxDevice* pIDevice, IQxDetect** ppIDetect);
