// The gangue tool of one Dalbox head in detection mode 21. The head detects by itself: the tool
// forwards settings as numbered commands, registers as the head's receiver, keeps the object
// list the head sends (command 137), and passes the laser frames that come between the head's
// notification 136 and its next list to the result sink.
//
// Thread safety: host threads call the operations; the box library's thread calls
// OnDeviceData; the capture loop delivers frames. The object list is guarded, the delivery
// switch atomic.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "detect/detect_gangue.h"
#include "head/chain/dalbox_device.h"
#include "tools/dalbox/dalbox_tool.h"

// The head's object list (int32 n, then n records of 200 bytes) into *pvetList: the whole
// records the packet holds, at most n (none for n < 1). False, logged, when it holds fewer
// than n or no count.
bool QxDecodeGangueObjects(const void* pData, uint32_t nLength, std::vector<SQxLdGangueObjResult>* pvetList);

// Passes frames on only while the head says a load is under way.
class CQxGangueDataCaptureCallback final : public CQxDalboxCaptureCallback {
public:
    using CQxDalboxCaptureCallback::CQxDalboxCaptureCallback;
    void OnCaptureData(IQxUnknown* pIDevice, IQxDetectResult* pIResult) override
    {
        if (m_bDeliver) {
            CQxDalboxCaptureCallback::OnCaptureData(pIDevice, pIResult);
        }
    }
    void SetDeliver(bool bDeliver) { m_bDeliver = bDeliver; }

private:
    std::atomic<bool> m_bDeliver{false};
};

class CQxDetectGangue final : public IQxDetectGangue, public IQxDalboxDeviceCallBack, private IQxDalboxToolReceiver {
public:
    CQxDetectGangue() = default;
    ~CQxDetectGangue() override;
    bool Init(const SQxDetectCreateParam* pParam, IQxDevice* pIDevice);

    int32_t GetDetectType() override { return keDetectType_Gangue; }
    void GetResolution(SQxVideoResolution* pResolution) override { m_oCore.GetResolution(pResolution); }
    int Detect() override { return m_oCore.Detect(keDetectType_Gangue); }
    int StartAutoDetect(bool bStart) override { return m_oCore.StartAutoDetect(bStart, keDetectType_Gangue, m_pCallBack); }
    bool IsAutoDetecting() override { return m_oCore.IsAutoDetecting(); }
    int GetDetectResult(IQxDetectResult** ppIDetectResult) override { return m_oCore.GetDetectResult(ppIDetectResult); }
    void SetResultSink(IQxEyeDeviceSink* pISink) override { m_oCore.SetResultSink(pISink); }
    void ClearResultSink() override { m_oCore.ClearResultSink(); }
    int GetAlgo(IQxEyeAlgo** ppIEyeAlgo) override;

    int SetDetectParam(const SQxLdGangueDetectParam* pParam) override;
    int GetDetectParam(SQxLdGangueDetectParam* pParam) override;
    int Calibration() override;
    bool IsCalibration() override;
    int SetPLCNetwork(const char* szAddress) override;
    int GetPLCNetwork(char* szAddress) override;
    int SetPointInterval(int32_t nInterval) override;
    int GetPointInterval(int32_t* pnInterval) override;
    int SetConveyorBeltSpeed(double dSpeed) override;
    int GetConveyorBeltSpeed(double* pdSpeed) override;
    int EnableFilterBaseHeight(bool bEnable) override;
    int IsEnableFilterBaseHeight(bool* pbEnable) override;
    void GetObjResult(std::vector<SQxLdGangueObjResult>* pvetResult) override;

    // 136: frames pass from now on (-1 answered, as the head expects); 137: the object list,
    // after which frames stop passing (0); anything else -1.
    int OnDeviceData(int32_t nCommand, const void* pData, uint32_t nLength) override;

private:
    void OnToolData(IQxUnknown* pIDevice, IQxDetectResult* pIResult) override;
    int _Send(int32_t nCommand, const void* pData, uint32_t nLength);
    // The reply of a query into *pReply; the head's code.
    int _Query(int32_t nCommand, const void* pData, uint32_t nLength, SQxDalboxNotifyData* pReply);
    void _TakeObjectList(const void* pData, uint32_t nLength);

    CQxDalboxToolCore m_oCore;
    CQxGangueDataCaptureCallback* m_pCallBack = nullptr;
    bool m_bRegistered = false;
    std::mutex m_oLock;
    std::vector<SQxLdGangueObjResult> m_vetGangueObjResult;
};
