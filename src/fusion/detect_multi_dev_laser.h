// The laser-line tool over a group of heads (detect kind 15): the laser-line interface, then
// the group's own operations in their slot order.
#pragma once

#include <cstdint>
#include <vector>

#include "detect/detect_laser.h"
#include "qxld/qxld_multi_device.h"

class IQxMulDevNotify;

class IQxDetectMultiDevLaser : public IQxDetectLaser {
public:
    // A group tool records nothing of its own.
    void SaveLaserResult(const char*) override {}

    virtual bool IsMasterDev(IQxDevice* pIDevice) = 0;
    // True when the device is one of the group's heads.
    virtual bool UsesDevice(IQxDevice* pIDevice) = 0;
    // The group's master with a reference; false when the group has none.
    virtual bool GetMasterDevice(IQxDevice** ppIDevice) = 0;
    // 0 free run, 1 external, 2 the master's frames trigger the slaves.
    virtual void SwitchExternTrigger(int32_t nTriggerType) = 0;
    virtual void EnableCalcMatrix(bool bEnable) = 0;
    virtual void EnableUseAllPoint(bool bEnable) = 0;
    virtual void SetOverlayProcessType(int32_t nType) = 0;
    virtual int32_t GetOverlayProcessType() = 0;
    // Reads master, matrices and Y ranges of the heads again; taken only when every head
    // answered, else the head's code and the group as it was.
    virtual int UpdateCalibration() = 0;
    virtual void SetOptionFlag(bool bFlag) = 0;
    // The range of a head parameter that every Kestrin head of the group accepts.
    virtual int QueryParamRange(int32_t nType, uint32_t* pnMin, uint32_t* pnMax) = 0;
    virtual int SetMulDevType(int32_t nType) = 0;
    virtual int32_t GetMulDevType() = 0;
    virtual int SetStaticDevScanMode(int32_t nMode) = 0;
    virtual int32_t GetStaticDevScanMode() = 0;
    virtual void SetStatusNotify(IQxMulDevNotify* pINotify) = 0;
    virtual bool IsSupportHighFrequenceFallingEdge() = 0;
    // Fuses every kept frame of the last scan again with the heads' new calibration (one record
    // per device); the entries go to the host until ReleaseReFusionPointCloud.
    virtual int RedoPointCloudFusion(int32_t nCount, IQxDevice* const* ppIDevices, const SQxLdMulDevCalibInfo* pInfos,
                                     SQxLdReFusionPointCloud* pOut) = 0;
    virtual int ReleaseReFusionPointCloud(SQxLdReFusionPointCloud* pCloud) = 0;
};

// The tool over the devices (the host's order); false (out null) when the devices form no
// group or the tool cannot be made.
bool QxCreateTrellonMultiDeviceDetectLaser(const SQxDetectCreateParam* pParam, const std::vector<IQxDevice*>& vetDevice,
                                           IQxDetectMultiDevLaser** ppIDetect);
