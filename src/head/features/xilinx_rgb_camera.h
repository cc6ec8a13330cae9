// The colour camera of a Xilinx head over its registers, commands 207 (colour mapping) and
// 16 (software trigger) and the application data store (keys 48, 49, 54). A few values are
// cached at Init and then follow only this object's own successful writes.
//
// Thread safety: EnableRGB, EnableSyncRGBD and SetRGBROI run under the device's operation
// lock and refuse while it captures. CalcRGBUV runs under the camera's mutex; the records it
// returns stay valid until the next CalcRGBUV on this camera. CopyRGBUV hands its records out
// as a copy, from a reply of its own, under the same mutex. Other operations are one
// register access each (the executor serialises them).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "head/features/rgb_camera_defaults.h"

class CQxXilinxEyeCmdExecuter;
class IQxDeviceAppDataStore;
class IQxKestrinDevice;
class IQxMemBlock;

class CQxXilinxRGBCamera : public CQxRGBCameraDefaults {
public:
    CQxXilinxRGBCamera() = default;

    // False (nothing kept) without executor or device; the executor gets one reference. Without a data store the stored
    // values keep their defaults and the HDR store operations answer -80000.
    bool Init(IQxKestrinDevice* pIDevice, CQxXilinxEyeCmdExecuter* pIExecuter, IQxDeviceAppDataStore* pIDataStore);

    int EnableRGB(bool bEnable) override;
    bool IsEnableRGB(int32_t* pnError = nullptr) override;
    int SetRGBROI(const SQxLdROIRect* pROI) override;
    int GetRGBROI(SQxLdROIRect* pROI) override;
    int EnableRGBAWB(bool bEnable) override;
    bool IsEnableRGBAWB(int32_t* pnError = nullptr) override;
    // Gains are gain x 256 on the head, truncated.
    int SetRGBRValue(float fGain) override;
    float GetRGBRValue(int32_t* pnError = nullptr) override;
    int SetRGBGValue(float fGain) override;
    float GetRGBGValue(int32_t* pnError = nullptr) override;
    int SetRGBBValue(float fGain) override;
    float GetRGBBValue(int32_t* pnError = nullptr) override;
    int SetRGBFrameRate(int32_t n) override;
    int32_t GetRGBFrameRate(int32_t* pnError = nullptr) override;
    int SetRGBExpose(int32_t n) override;
    int32_t GetRGBExpose(int32_t* pnError = nullptr) override;
    int RefreshRGBExpose() override;
    int SetRGBGain(int32_t n) override;
    int32_t GetRGBGain(int32_t* pnError = nullptr) override;
    int SetRGBTriggerMode(int32_t n) override;
    int32_t GetRGBTriggerMode(int32_t* pnError = nullptr) override;
    int SetRGBParamWord(int32_t n) override;
    int32_t GetRGBParamWord(int32_t* pnError = nullptr) override;
    int GenRGBSoftSignal() override;
    int SetRGBParamPair(const void* pData) override;
    int GetRGBParamPair(void* pBuffer) override;
    int EnableRGBAutoExpose(bool bEnable) override;
    bool IsEnableRGBAutoExpose(int32_t* pnError = nullptr) override;
    int SetRGBAutoExposeThres(float f) override;
    float GetRGBAutoExposeThres(int32_t* pnError = nullptr) override;
    int SetRGBAutoAdjustTimeOut(int32_t n) override;
    int32_t GetRGBAutoAdjustTimeOut(int32_t* pnError = nullptr) override;
    int SetRGBColorCortectMatrix(const void* pData) override;
    int GetRGBColorCortectMatrix(void* pBuffer) override;
    int EnableCustomAWBAlgo(bool bEnable) override;
    int EnableSyncRGBD(bool bEnable) override;
    bool IsEnableSyncRGBD(int32_t* pnError = nullptr) override;
    int SetRGBASyncParamData(float fBase, const float* pfMiddle, const float* pfMaximum, int32_t nDivisor) override;
    int GetRGBASyncParamData(float* pfBase, float* pfMiddle, float* pfMaximum, int32_t* pnDivisor) override;
    // 0.0 without a reply of at least one float.
    float CalcRGBViewXSize(const SQxLd3DPointF* pPoint, bool bHighEnd, float fScale) override;
    // Null unless the reply holds exactly nCount records (count word and 8 bytes each).
    const void* CalcRGBUV(const SQxLd3DPointF* pPoints, int32_t nCount) override;
    int CopyRGBUV(const SQxLd3DPointF* pPoints, int32_t nCount, int32_t* pnUV) override;
    void GetRGBResolution(SQxVideoResolution* pResolution) override;
    int32_t GetColorSensorImageType() override { return m_nColorFormat; }
    int SetCenterSensorImageType(bool bGrey) override;
    int GetCenterSensorImageType(bool* pbGrey) override;
    int SetIsSupportRGBHDR(bool bSupport) override;
    int IsSupportRGBHDR(bool* pbSupport) override;
    int EnableRGBHDR(bool bEnable) override;
    int IsEnableRGBHDR(bool* pbEnable) override;
    int SetRGBHDRHighExpose(int32_t n) override;
    int32_t GetRGBHDRHighExpose(int32_t* pnError = nullptr) override;
    int SetRGBHDRLowExpose(int32_t n) override;
    int32_t GetRGBHDRLowExpose(int32_t* pnError = nullptr) override;
    int ConfigMoltenPoolROI(const SQxLdROIRect* pROI) override;
    int GetConfigMoltenPoolROI(SQxLdROIRect* pROI) override;
    int SetRGBHDRImageMode(int32_t nMode) override;
    int32_t GetRGBHDRImageMode(int32_t* pnError = nullptr) override;

protected:
    ~CQxXilinxRGBCamera() override;

private:
    // Under the device's lock: -79971 while capturing, else fnWrite's code.
    template <typename F>
    int _Guarded(F fnWrite);
    void _DeriveColorFormat();
    void _ReadResolution();
    // Sends the mapping of nCount points: the reply with a reference, or null.
    IQxMemBlock* _SendUV(const SQxLd3DPointF* pPoints, int32_t nCount);
    // Copies the reply's 2 x nCount words into pnUV; false unless it holds exactly nCount records.
    static bool _ReadUV(IQxMemBlock* pIReply, int32_t nCount, int32_t* pnUV);

    CQxXilinxEyeCmdExecuter* m_pIExecuter = nullptr;  // one reference
    // The owning head, without a reference (it owns us): a call on us holds the head counted.
    IQxKestrinDevice* m_pIDevice = nullptr;
    IQxDeviceAppDataStore* m_pIDataStore = nullptr;  // one reference
    std::mutex m_mtxCache;  // the two rectangles
    SQxLdROIRect m_sROI{};
    SQxLdROIRect m_sMoltenPoolROI{};
    SQxVideoResolution m_sResolution{};
    std::atomic<bool> m_bSyncRGBD{false};
    std::atomic<bool> m_bEnableRGB{false};
    std::mutex m_mtxUV;
    IQxMemBlock* m_pIUVReply = nullptr;
    std::vector<int32_t> m_vetUV;  // the last records handed out, column and row each
    std::atomic<int32_t> m_nColorFormat{3};
    std::atomic<bool> m_bSupportHDR{false};
    std::atomic<bool> m_bEnableHDR{false};
    std::atomic<int32_t> m_nHDRImageMode{0};
};

// Makes and initialises the camera (one reference); false and null when Init fails.
bool QxCreateXilinxRGBCamera(CQxXilinxEyeCmdExecuter* pIExecuter, IQxDeviceAppDataStore* pIDataStore,
                             IQxKestrinDevice* pIDevice, IQxRGBCamera** ppICamera);
