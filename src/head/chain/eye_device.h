// Eye device: a stereo head with exposure, gain, frame rate, detect ROI, single images,
// identity and a watched connection.
#pragma once

#include <cstdint>

#include "kernel/device.h"
#include "qxld/qxld_types.h"

class IQxSurface;

class IQxEyeDevice : public IQxDevice {
public:
    virtual int GetVersion(SQxLdVersionInfo* pVersion) = 0;
    virtual int EnableDenoiseMode(bool bEnable) = 0;
    // False also when the read fails.
    virtual bool IsEnableDenoiseMode() = 0;
    virtual int ConfigEyeExpose(int32_t nCamera, int32_t nExpose) = 0;
    virtual int GetConfigEyeExpose(int32_t* pnCamera, int32_t* pnExpose) = 0;
    virtual int ConfigDetectROI(const SQxLdROIRect* pLeftROI, const SQxLdROIRect* pRightROI) = 0;
    virtual int GetConfigDetectROI(SQxLdROIRect* pLeftROI, SQxLdROIRect* pRightROI) = 0;
    virtual int SetCameraGain(int32_t nCamera, uint16_t nGain) = 0;
    virtual int GetCameraGain(int32_t nCamera, uint16_t* pnGain) = 0;
    // One left/right pair, a reference each.
    virtual int GetImage(IQxSurface** ppILeft, IQxSurface** ppIRight, int32_t nTimeOut) = 0;
    // Reserved slot.
    virtual int ReservedA() = 0;
    virtual int SetFrameRate(uint16_t nFrameRate) = 0;
    virtual int GetFrameRate(uint16_t* pnFrameRate) = 0;
    // The kept 4x4 Q matrix, 16 doubles row by row.
    virtual int GetImageCalibMatrix(double* pdQMatrix) = 0;
    // 16 doubles.
    virtual int SetImageCalibMatrix(const double* pdQMatrix) = 0;
    // Four address bytes; kept texts only.
    virtual void UpdateDeviceIP(const uint8_t* pbyIP) = 0;
    // 8 bytes.
    virtual int SetDeviceTag(const uint8_t* pbyTag) = 0;
    // 16 bytes.
    virtual int SetDeviceID(const void* pID) = 0;
    // 6 bytes.
    virtual int SetDeviceMac(const uint8_t* pbyMac) = 0;
    // True while the head is considered alive.
    virtual bool CheckHeartBeat() = 0;
    virtual int ReConnectDevice() = 0;
    // The device library's own handle of the head; the built-in head has none.
    virtual void* GetEyeHandle() { return nullptr; }
};
