// The infrared circle-mark tool (detect kinds 18 and 19) on a Dalbox head in detection mode 18
// or a Kestrin head with the infrared-mark capability. The head finds and follows the marks;
// the tool relays the mark settings, takes single detections, starts continuous detection and
// hands every mark result to the sink. It keeps no settings of its own.
//
// Threads: host threads call the operations; the capture loop calls the callback. Members
// change only during creation, Detect and the sink calls.
#pragma once

#include "capture/data_capture.h"
#include "detect/detect_infrared_mark.h"
#include "detect/result_sink_slot.h"
#include "tools/dalbox/dalbox_tool.h"

class IQxDataCaptureEngine;
class IQxTrellonDevice;

// Dalbox heads hand finished mark results, Kestrin heads raw mark blocks.
class CQxInfraredMarkCaptureCallback final : public CQxDalboxCaptureCallback {
public:
    using CQxDalboxCaptureCallback::CQxDalboxCaptureCallback;
};

class CQxDetectInfraredMark final : public IQxDetectInfraredMark, private IQxDalboxToolReceiver {
public:
    // Sub-commands of the Kestrin head's mark command.
    enum : uint32_t {
        keMarkType = 1,
        keSetDiameter = 2,
        keGetDiameter = 3,
        keEnableTrace = 5,
        keIsEnableTrace = 6,
        keSetTraceDistance = 7,
        keGetTraceDistance = 8,
        keResetSequence = 9,
        keGetSequenceCount = 10,
        keGetSequence = 11,
    };
    // Most sequence numbers a head can report.
    static constexpr uint32_t kMaxSequenceIDs = 65536;

    CQxDetectInfraredMark() = default;
    ~CQxDetectInfraredMark() override;
    // bMark: kind 18 (true) or 19; only a Dalbox head's mode parameter differs.
    bool Init(bool bMark, const SQxDetectCreateParam* pParam, IQxDevice* pIDevice);

    int32_t GetDetectType() override { return keDetectType_InfraredMark; }
    void GetResolution(SQxVideoResolution* pResolution) override;
    int Detect() override;
    int StartAutoDetect(bool bStart) override;
    bool IsAutoDetecting() override;
    int GetDetectResult(IQxDetectResult** ppIDetectResult) override { return m_oSink.GetCurrent(ppIDetectResult); }
    void SetResultSink(IQxEyeDeviceSink* pISink) override { m_oSink.SetSink(pISink); }
    void ClearResultSink() override { m_oSink.ClearSink(); }
    int GetAlgo(IQxEyeAlgo**) override;

    int SetMarkDiameter(int32_t nDiameter) override;
    int SetMarkSatureate(int32_t nSaturation) override;
    int GetMarkSatureate(int32_t* pnSaturation) override;
    int EnableTraceMark(bool bEnable) override;
    int IsEnableTraceMark(bool* pbEnable) override;
    int SetMarkTraceDistance(float fDistance) override;
    int GetMarkTraceDistance(float* pfDistance) override;
    int ResetMarkSequenceID(const uint32_t* pIDs, uint32_t nCount) override;
    // -79982 for a head count above kMaxSequenceIDs.
    int GetMarkSequenceID(uint32_t* pIDs, uint32_t* pnCount) override;
    int GetMarkDiameter(int32_t* pnDiameter);

    void OnMarkResult(IQxDetectResult* pIResult);
    void OnMarkBlock(IQxDataBlock* pIDataBlock);

private:
    void OnToolData(IQxUnknown*, IQxDetectResult* pIResult) override { OnMarkResult(pIResult); }
    void OnToolBlock(IQxDevice*, IQxDataBlock* pIDataBlock) override { OnMarkBlock(pIDataBlock); }
    // The Kestrin head, or null (the operation then answers -80000).
    IQxTrellonDevice* _Kestrin();
    // Sub-command nSub with its data; a reply of nReply bytes into pReply when given.
    int _MarkCommand(uint32_t nSub, const void* pData, uint32_t nLength, void* pReply, uint32_t nReply);

    IQxDevice* m_pIDevice = nullptr;
    CQxResultSinkSlot m_oSink;
    IQxDataCaptureEngine* m_pICaptureEngine = nullptr;
    CQxInfraredMarkCaptureCallback* m_pCallBack = nullptr;
};

bool QxCreateDetectInfraredMark(bool bMark, const SQxDetectCreateParam* pParam, IQxDevice* pIDevice,
                                IQxDetect** ppIDetect);
