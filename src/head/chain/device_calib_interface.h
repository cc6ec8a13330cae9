// Calibration side interface of a head: Q matrices and parallax offsets, inverse RT, sensor
// swap and flip, the calibration ROI and its map, the convert matrix. Reached by an interface
// cast from IQxDevice, which adds no reference.
#pragma once

#include <cstdint>

class IQxDeviceCalibInterface {
public:
    virtual ~IQxDeviceCalibInterface() = default;

    virtual int WriteCalibReg3000C8(int32_t nValue) = 0;
    virtual int ReadCalibReg3000C8(int32_t* pnValue) = 0;
    virtual int WriteCalibReg3000CC(int32_t nValue) = 0;
    virtual int ReadCalibReg3000CC(int32_t* pnValue) = 0;
    virtual int WriteCalibFlag3000D0(bool bFlag) = 0;
    virtual bool ReadCalibFlag3000D0(int32_t* pnError = nullptr) = 0;
    virtual int WriteCalibFlag3000D4(bool bFlag) = 0;
    virtual bool ReadCalibFlag3000D4(int32_t* pnError = nullptr) = 0;
    virtual bool IsRawDetectROI() = 0;
    virtual int EnableCalibROI(bool bEnable) = 0;
    virtual bool IsEnableCalibROI() = 0;
    virtual int SetParallaxOffset(int32_t nOffset) = 0;
    virtual int32_t GetParallaxOffset(int32_t* pnError = nullptr) = 0;
    // 128 bytes.
    virtual int SetInverseRT(const void* pMatrix) = 0;
    // 128 bytes.
    virtual int QueryInverseRT(void* pBuffer) = 0;
    virtual int ResetInverseRT() = 0;
    virtual int EnableRotateMap(bool bEnable) = 0;
    virtual bool IsEnableRotateMap(int32_t* pnError = nullptr) = 0;
    virtual int SwapLRSensor(bool bSwap) = 0;
    virtual bool IsSwapLRSensor(int32_t* pnError = nullptr) = 0;
    virtual int FlipSensor(bool bFlip) = 0;
    virtual bool IsFlipSensor(int32_t* pnError = nullptr) = 0;
    virtual void PrepareCalibMap() = 0;
    virtual void ReleaseCalibMap() = 0;
    virtual bool IsSupportCMode() = 0;
    // 128 bytes.
    virtual int SetCModeQMatrix(const void* pMatrix) = 0;
    // 128 bytes.
    virtual int GetCModeQMatrix(void* pBuffer) = 0;
    virtual int SetCModeParallaxOffset(int32_t nOffset) = 0;
    virtual int32_t GetCModeParallaxOffset(int32_t* pnError = nullptr) = 0;
    virtual int WriteCalibFlag400144(bool bFlag) = 0;
    virtual int ReadCalibFlag400144(bool* pbFlag) = 0;
    // Reads the head's matrix (128 bytes). Bytes, not doubles, so that a device can keep this apart
    // from the eye interface's operation of the same name, which answers the kept matrix. Signature
    // ours: the parameter type.
    virtual int GetImageCalibMatrix(void* pBuffer) = 0;
    virtual int ReadCalibFlag300350(bool* pbFlag) = 0;
    virtual int WriteCalibFlag300354(bool bFlag) = 0;
    virtual int ReadCalibFlag300354(bool* pbFlag) = 0;
    // 128 bytes.
    virtual int SetConvertMatrix(const void* pMatrix) = 0;
    // 128 bytes.
    virtual void GetConvertMatrix(void* pBuffer) = 0;
};
