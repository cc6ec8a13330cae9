// The 3D model object tool of one Dalbox head in detection mode 11. Settings go to the head at
// once; every result continuous detection brings goes to the result sink, whatever its kind.
//
// Thread safety: host threads call the operations (the distance pair is theirs); the capture
// loop delivers through the callback.
#pragma once

#include <atomic>

#include "detect/detect_3d_object.h"
#include "tools/dalbox/dalbox_tool.h"

class CQx3DObjectDataCaptureCallback final : public CQxDalboxCaptureCallback {
public:
    using CQxDalboxCaptureCallback::CQxDalboxCaptureCallback;
};

class CQxDetect3DModelObject final : public IQxDetect3DObject, private IQxDalboxToolReceiver {
public:
    CQxDetect3DModelObject() = default;
    ~CQxDetect3DModelObject() override;
    bool Init(const SQxDetectCreateParam* pParam, IQxDevice* pIDevice);

    int32_t GetDetectType() override { return keDetectType_3DObject; }
    void GetResolution(SQxVideoResolution* pResolution) override { m_oCore.GetResolution(pResolution); }
    int Detect() override { return m_oCore.Detect(keDetectType_3DObject); }
    int StartAutoDetect(bool bStart) override
    {
        return m_oCore.StartAutoDetect(bStart, keDetectType_3DObject, m_pCallBack);
    }
    bool IsAutoDetecting() override { return m_oCore.IsAutoDetecting(); }
    int GetDetectResult(IQxDetectResult** ppIDetectResult) override { return m_oCore.GetDetectResult(ppIDetectResult); }
    void SetResultSink(IQxEyeDeviceSink* pISink) override { m_oCore.SetResultSink(pISink); }
    void ClearResultSink() override { m_oCore.ClearResultSink(); }
    int GetAlgo(IQxEyeAlgo** ppIEyeAlgo) override;

    int ConfigDetectDistance(uint32_t nMin, uint32_t nMax) override;
    void GetDetectDistance(int32_t* pnMin, int32_t* pnMax) override;
    int ConfigDetectThres(double dThres1, double dThres2, double dThres3) override;
    int ConfigDetectMinEdges(uint32_t nMinEdges) override;
    int SetDetectObject(const void* pData, uint32_t nLength) override;

private:
    void OnToolData(IQxUnknown* pIDevice, IQxDetectResult* pIResult) override;

    CQxDalboxToolCore m_oCore;
    std::atomic<int32_t> m_nMinDistance{0};
    std::atomic<int32_t> m_nMaxDistance{0};
    CQx3DObjectDataCaptureCallback* m_pCallBack = nullptr;
};
