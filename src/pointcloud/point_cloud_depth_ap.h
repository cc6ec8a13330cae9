// The depth after-processing tool: one laser profile per row of an 8-bit depth picture,
// handed out block by block (qxld_depth_ap.h gives the picture's rules).
//
// Thread safety: the tool is driven from one host thread at a time; the callback runs on the
// thread that pushes (AfterProc) or ends the run. The attached head and laser tool are held
// with a reference until Detach or destruction.
#pragma once

#include <cstdint>
#include <vector>

#include "detect/detect_laser.h"
#include "kernel/device.h"
#include "kernel/mem_block.h"
#include "kernel/unknown.h"
#include "qxld/qxld_depth_ap.h"

class IQxPointCloudDepthAPCallBack {
public:
    virtual ~IQxPointCloudDepthAPCallBack() = default;
    // a: the block's SQxLdImageData*, b: its row count.
    virtual void OnAfterProcResult(uintptr_t a, uintptr_t b) = 0;
    // True for a callback object the tool deletes when it is destroyed with it installed.
    virtual bool IsOwnedByTool() { return false; }
};

class IQxPointCloudDepthAftertProcess : public IQxUnknown {
public:
    virtual void SetCallBack(IQxPointCloudDepthAPCallBack* pICallBack) = 0;
    virtual IQxPointCloudDepthAPCallBack* GetCallBack() = 0;
    virtual int AttachDevice(IQxDevice* pIDevice) = 0;
    virtual int AttachDetect(IQxDetectLaser* pIDetect) = 0;
    virtual void Detach() = 0;
    virtual int GetAttachedDevice(IQxDevice** ppIDevice) = 0;
    virtual int GetAttachedDetect(IQxDetectLaser** ppIDetect) = 0;
    virtual int SetParam(const SQxDepthMapParam* pParam) = 0;
    virtual void GetParam(SQxDepthMapParam* pParam) = 0;
    virtual void SetImageWidth(uint32_t nWidth) = 0;
    virtual int SetBaseLine(const float* pBaseLine, uint32_t nCount) = 0;
    virtual uint32_t GetImageHeight() = 0;
    virtual void EnableBaseLineMode(bool bEnable) = 0;
    virtual bool IsEnableBaseLineMode() = 0;
    virtual int BeginAfterProc(uint32_t nRowsPerBlock, uint32_t nMaxRows, uint32_t nReserved) = 0;
    virtual void AfterProc(const SQxLdPointProfile* pProfile) = 0;
    virtual void EndAfterProc() = 0;
    // Mean Y travel between consecutive profiles of the run (0 before two profiles).
    virtual double GetYStep() = 0;
};

// A new tool with one reference; pIMemPool (may be null) is not used for the pictures.
bool QxCreatePointCloudDepthAP(IQxRandomMemBlockPool* pIMemPool, IQxPointCloudDepthAftertProcess** ppITool);

class CQxPointCloudDepthAP : public IQxPointCloudDepthAftertProcess {
public:
    void SetCallBack(IQxPointCloudDepthAPCallBack* pICallBack) override { m_pICallBack = pICallBack; }
    IQxPointCloudDepthAPCallBack* GetCallBack() override { return m_pICallBack; }
    int AttachDevice(IQxDevice* pIDevice) override;
    int AttachDetect(IQxDetectLaser* pIDetect) override;
    void Detach() override;
    int GetAttachedDevice(IQxDevice** ppIDevice) override;
    int GetAttachedDetect(IQxDetectLaser** ppIDetect) override;
    int SetParam(const SQxDepthMapParam* pParam) override;
    void GetParam(SQxDepthMapParam* pParam) override;
    void SetImageWidth(uint32_t nWidth) override;
    int SetBaseLine(const float* pBaseLine, uint32_t nCount) override;
    uint32_t GetImageHeight() override { return m_nRows; }
    void EnableBaseLineMode(bool bEnable) override { m_bBaseLineMode = bEnable; }
    bool IsEnableBaseLineMode() override { return m_bBaseLineMode; }
    int BeginAfterProc(uint32_t nRowsPerBlock, uint32_t nMaxRows, uint32_t nReserved) override;
    void AfterProc(const SQxLdPointProfile* pProfile) override;
    void EndAfterProc() override;
    double GetYStep() override;

protected:
    ~CQxPointCloudDepthAP() override;

private:
    void _Flush();

    IQxPointCloudDepthAPCallBack* m_pICallBack = nullptr;
    IQxDevice* m_pIDevice = nullptr;
    IQxDetectLaser* m_pIDetect = nullptr;
    SQxDepthMapParam m_sParam{0, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 255.0f, 0};
    uint32_t m_nWidth = 0;
    std::vector<float> m_vetBaseLine;
    bool m_bBaseLineMode = false;
    bool m_bRunning = false;
    uint32_t m_nRowsPerBlock = 1;
    uint32_t m_nMaxRows = 0;
    uint32_t m_nRows = 0;          // rows made in the run
    uint32_t m_nBlockRows = 0;     // rows in the block being filled
    std::vector<uint8_t> m_vetBlock;
    double m_dYSum = 0.0;          // Y travel between consecutive profiles
    uint32_t m_nYSteps = 0;
    double m_dLastY = 0.0;
    bool m_bHaveLastY = false;
};
