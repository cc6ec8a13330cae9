// The circle tool (detect kind 12) of a Dalbox head in detection mode 12. The head finds the
// circles; the tool keeps the template list (uploaded with command 130 when it changed, read
// back with request 131), relays the output (132/133) and third (134/135) parameters, and
// forwards every circle result to the sink.
//
// Threads: host threads call the operations; the Dalbox library calls OnDeviceData on its own
// thread; the capture loop calls the callback. The template list and its changed flag are
// guarded by one lock, the two parameter records by another. Neither is held across a
// command: a library may call OnDeviceData on the sending thread. Uploads of the list, and
// sends of the output parameter, each go one at a time under a lock of their own.
#pragma once

#include <mutex>
#include <vector>

#include "capture/data_capture.h"
#include "detect/detect_circle.h"
#include "detect/result_sink_slot.h"
#include "head/chain/dalbox_device.h"
#include "tools/dalbox/dalbox_tool.h"

class IQxDataCaptureEngine;

class CQxCircleCaptureCallback final : public CQxDalboxCaptureCallback {
public:
    using CQxDalboxCaptureCallback::CQxDalboxCaptureCallback;
};

// The output parameter record of commands 132 and 133.
struct SQxCircleOutputParam {
    double dOutputValue;
    int32_t nOutputFlag;
    int32_t nReserved;
};
static_assert(sizeof(SQxCircleOutputParam) == 16, "SQxCircleOutputParam is 16 bytes");

class CQxDetectCircle final : public IQxDetectCircle, public IQxDalboxDeviceCallBack, private IQxDalboxToolReceiver {
public:
    CQxDetectCircle() = default;
    ~CQxDetectCircle() override;
    bool Init(const SQxDetectCreateParam* pParam, IQxDevice* pIDevice);

    int32_t GetDetectType() override { return keDetectType_Circle; }
    void GetResolution(SQxVideoResolution* pResolution) override;
    int Detect() override;
    int StartAutoDetect(bool bStart) override;
    bool IsAutoDetecting() override;
    int GetDetectResult(IQxDetectResult** ppIDetectResult) override { return m_oSink.GetCurrent(ppIDetectResult); }
    void SetResultSink(IQxEyeDeviceSink* pISink) override { m_oSink.SetSink(pISink); }
    void ClearResultSink() override { m_oSink.ClearSink(); }
    int GetAlgo(IQxEyeAlgo**) override;

    int ClearDetectParam() override;
    int AddDetectParam(const SQx3DCircleParam& sParam) override;
    int RemoveDetectParam(uint32_t nIndex) override;
    int SetMaxRDeviation(int32_t nDeviation) override;
    int UpdateDetectParam() override;
    int GetDetectParam(uint32_t nIndex, SQx3DCircleParam* pParam) override;
    int GetDetectParamCount() override;
    int SetDetectOutputParam(double dValue, bool bFlag) override;
    int GetDetectOutputParam(double* pdValue, bool* pbFlag) override;
    // Three floats each.
    int SetThirdDetectParam(const float* pfValues) override;
    int GetThirdDetectParam(float* pfValues) override;

    // Replies 131 (the head's template list) and 135 (the third parameter); others ignored.
    int OnDeviceData(int32_t nCommand, const void* pData, uint32_t nLength) override;

    // The bytes of command 130 for a template list.
    static std::vector<uint8_t> EncodeTemplates(const std::vector<SQx3DCircleParam>& vetParams);
    // A reply 131 decoded; false (logged) for a list that is short or inconsistent.
    static bool DecodeTemplates(const uint8_t* pData, uint32_t nLength, std::vector<SQx3DCircleParam>* pvetParams);

private:
    // Capture loop: a circle result to the sink.
    void OnToolData(IQxUnknown* pIDevice, IQxDetectResult* pIResult) override;

    IQxDalboxDevice* m_pIDevice = nullptr;
    CQxResultSinkSlot m_oSink;
    IQxDataCaptureEngine* m_pICaptureEngine = nullptr;
    CQxCircleCaptureCallback* m_pCallBack = nullptr;
    void _MarkEdited();  // under m_mtxParam

    std::mutex m_mtxOutputSend;  // one output-parameter send at a time
    std::mutex m_mtxOutput;      // m_sOutputParam, m_fThirdParam
    SQxCircleOutputParam m_sOutputParam{};
    float m_fThirdParam[3] = {};
    std::mutex m_mtxParamSend;  // one list upload at a time
    std::mutex m_mtxParam;      // the template list, its changed flag and edit count
    std::vector<SQx3DCircleParam> m_vet3DCircleParam;
    bool m_bParamChanged = false;
    uint64_t m_nParamEdits = 0;  // changes of the list, so an upload knows whether it sent the last
    int32_t m_nMaxRDeviation = 5;
};

bool QxCreateDetectCircle(const SQxDetectCreateParam* pParam, IQxDevice* pIDevice, IQxDetect** ppIDetect);
