// The operations the aggregate and grain tools answer alike, over their shared loop and parts:
// the head's resolution and capture state, the single shot, the result sink, the flip mode,
// and the capture callback that hands frames to the loop.
#pragma once

#include <new>

#include "capture/algo_factory.h"
#include "capture/data_capture.h"
#include "detect/detect.h"
#include "kernel/safe.h"
#include "qxld/qxld_errors.h"
#include "tools/bulk/bulk_tool_parts.h"
#include "tools/bulk/bulk_work_loop.h"

class CQxBulkCaptureCB final : public IQxDataCaptureCallBack {
public:
    explicit CQxBulkCaptureCB(CQxBulkWorkLoop* pTool) : m_pTool(pTool) {}
    void OnCaptureImage(IQxUnknown*, IQxSurfaceCollection*, const SQxFrameProps*) override {}
    void OnCaptureData(IQxUnknown*, IQxDetectResult* pIResult) override { m_pTool->Intake(pIResult); }
    void OnCaptureLaserBlock(IQxDevice*, IQxDataBlock*) override {}

private:
    CQxBulkWorkLoop* m_pTool;  // the owner, no reference
};

template <class Interface>
class TQxBulkDetect : public Interface, public CQxBulkWorkLoop {
public:
    explicit TQxBulkDetect(const SQxBulkLoopOptions& sOptions) : CQxBulkWorkLoop(sOptions) {}

    void GetResolution(SQxVideoResolution* pResolution) override { m_oParts.GetResolution(pResolution); }
    int Detect() override { return m_oParts.Detect(); }
    bool IsAutoDetecting() override { return m_oParts.IsAutoDetecting(); }
    void SetResultSink(IQxEyeDeviceSink* pISink) override
    {
        m_oParts.SetSink(pISink);
        _SetHasSink(pISink != nullptr);
    }
    void ClearResultSink() override { SetResultSink(nullptr); }
    int GetAlgo(IQxEyeAlgo** ppIEyeAlgo) override
    {
        if (ppIEyeAlgo == nullptr) {
            return QXLD_E_INVALID_ARG;
        }
        *ppIEyeAlgo = _Algo();
        if (*ppIEyeAlgo == nullptr) {
            return QXLD_E_NO_ALGO;
        }
        (*ppIEyeAlgo)->AddRef();
        return 0;
    }
    int SetYFlipMode(int32_t nMode) override
    {
        m_nYFlipMode.store(nMode);
        return 0;
    }

protected:
    ~TQxBulkDetect() override = default;
    bool _Unreferenced() const override { return this->RefCount() == 0; }
    virtual IQxEyeAlgo* _Algo() = 0;
    // The parts and the capture callback; false when the head or its module is refused.
    bool _InitBulk(IQxDataCaptureEngine* pIEngine, IQxEyeAlgoFactory* pIFactory, IQxDevice* pIDevice, int nSlot,
                   const char* szName)
    {
        if (!m_oParts.Init(pIEngine, pIFactory, pIDevice, nSlot, szName)) {
            return false;
        }
        m_pCaptureCB = new CQxBulkCaptureCB(this);
        return true;
    }
    // The head stops feeding first; then the loop ends and lets the waiting frames go.
    void _ShutdownBulk()
    {
        m_oParts.Shutdown();
        _QuitLoop();
        SafeRelease(&m_pCaptureCB);
    }

    CQxBulkToolParts m_oParts;
    CQxBulkCaptureCB* m_pCaptureCB = nullptr;
};

// Makes a tool and runs its Init; the tool with its creation reference, or false and null.
template <class Tool>
bool QxCreateBulkTool(const SQxDetectCreateParam* pParam, IQxDevice* pIDevice, IQxDetect** ppIDetect)
{
    if (ppIDetect == nullptr) {
        return false;
    }
    *ppIDetect = nullptr;
    auto* pTool = new (std::nothrow) Tool();
    if (pTool == nullptr || pParam == nullptr ||
        !pTool->Init(pParam->m_pIDataCaptureEngine, pParam->m_pIAlgoFactory, pIDevice)) {
        SafeRelease(&pTool);
        return false;
    }
    *ppIDetect = pTool;
    return true;
}
