/*
 * Links a capture's deliveries to a tool and carries out the tool's detection operations. A single
 * detection runs through the engine and leaves its outcome as the current result for
 * GetDetectResult; continuous detection brings results to the callback, which passes them to the
 * tool, and Deliver takes a result on to the sink. The callback's lock is held over the whole tool
 * call, the core's only while the sink pointer is read or swapped. Hold must succeed first, since
 * detections are refused without a device and an engine.
 */
#include "tools/dalbox/dalbox_tool.h"

#include "capture/data_capture_engine.h"
#include "detect/detect_result.h"
#include "detect/eye_device_sink.h"
#include "detect/result_codes.h"
#include "head/chain/dalbox_device.h"
#include "kernel/late_release.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "qxld/qxld_errors.h"

template <typename Fn>
void CQxDalboxCaptureCallback::_Deliver(const Fn& fnDeliver)
{
    // The captures hold their callback over each call; held here too, so that the tool's
    // destructor, free to drop its reference once the lock goes, never frees it under this frame.
    AddRef();
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        if (m_pTool != nullptr && m_pOwner->RefCount() > 0) {
            // These deliveries come on the box library's threads as well as ours: a last release
            // of the tool in them goes to the finisher, whose destructor waits in Detach.
            const CQxDeliveryThread oDelivering;
            fnDeliver(m_pTool);
        }
    }
    // Comes after the lock's scope has ended: this may be the last reference, and the mutex would
    // go with the object.
    Release();
}

void CQxDalboxCaptureCallback::OnCaptureData(IQxUnknown* pIDevice, IQxDetectResult* pIResult)
{
    _Deliver([&](IQxDalboxToolReceiver* pTool) { pTool->OnToolData(pIDevice, pIResult); });
}

void CQxDalboxCaptureCallback::OnCaptureLaserBlock(IQxDevice* pIDevice, IQxDataBlock* pIDataBlock)
{
    _Deliver([&](IQxDalboxToolReceiver* pTool) { pTool->OnToolBlock(pIDevice, pIDataBlock); });
}

void CQxDalboxCaptureCallback::Detach()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    m_pTool = nullptr;
}

CQxDalboxToolCore::~CQxDalboxToolCore()
{
    // The members are released without m_oLock, so no delivery may still be running here; a tool
    // has to detach its callback before its core goes.
    if (m_pIResultSink != nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "Dalbox tool destroyed with its result sink still set");
    }
    SafeRelease(&m_pIResultSink);
    m_oResult.Clear();
    SafeRelease(&m_pICaptureEngine);
    SafeRelease(&m_pIDevice);
}

bool CQxDalboxToolCore::Hold(const SQxDetectCreateParam* pParam, IQxDevice* pIDevice, const char* szRefusal)
{
    if (pIDevice == nullptr || pIDevice->GetDeviceType() != 1) {
        QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "%s", szRefusal);
        return false;
    }
    SafeRelease(&m_pIDevice);
    m_pIDevice = pIDevice;
    m_pIDevice->AddRef();
    SafeRelease(&m_pICaptureEngine);
    // A missing engine does not fail the call: GetResolution still works then, while the detection
    // operations return QXLD_E_NULL_INPUT.
    if (pParam != nullptr && pParam->m_pIDataCaptureEngine != nullptr) {
        m_pICaptureEngine = pParam->m_pIDataCaptureEngine;
        m_pICaptureEngine->AddRef();
    }
    return true;
}

IQxDalboxDevice* CQxDalboxToolCore::Dalbox(const char* szWhat) const
{
    auto* p = dynamic_cast<IQxDalboxDevice*>(m_pIDevice);
    if (p == nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "%s: the device is no Dalbox device", szWhat);
    }
    return p;
}

void CQxDalboxToolCore::GetResolution(SQxVideoResolution* pResolution)
{
    if (m_pIDevice != nullptr && pResolution != nullptr) {
        m_pIDevice->GetResolution(pResolution);
    }
}

int CQxDalboxToolCore::Detect(int eDetectType)
{
    if (m_pIDevice == nullptr || m_pICaptureEngine == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    // Dropped before the engine runs, so that after a failed detection the previous result cannot
    // be taken for the new one.
    m_oResult.Clear();
    IQxDetectResult* pIResult = nullptr;
    const int nResult = m_pICaptureEngine->Detect(m_pIDevice, eDetectType, &pIResult);
    m_oResult.Set(pIResult);
    return nResult;
}

int CQxDalboxToolCore::StartAutoDetect(bool bStart, int eDetectType, IQxDataCaptureCallBack* pICallBack)
{
    if (m_pIDevice == nullptr || m_pICaptureEngine == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    // The state is asked of the device, not kept here. A start while the head already captures
    // returns 0 without reaching the engine, so pICallBack is not registered by that call.
    if (bStart == IsAutoDetecting()) {
        return 0;
    }
    return bStart ? m_pICaptureEngine->StartAutoDetect(m_pIDevice, eDetectType, pICallBack, nullptr)
                  : m_pICaptureEngine->StopAutoDetect(m_pIDevice);
}

int CQxDalboxToolCore::StopAutoDetect()
{
    if (m_pIDevice == nullptr || m_pICaptureEngine == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    // Goes to the engine whatever IsAutoDetecting says, unlike StartAutoDetect with bStart false.
    return m_pICaptureEngine->StopAutoDetect(m_pIDevice);
}

bool CQxDalboxToolCore::IsAutoDetecting()
{
    // A null device or one without the Dalbox interface counts as not detecting.
    auto* p = dynamic_cast<IQxDalboxDevice*>(m_pIDevice);
    return p != nullptr && p->IsCapturing();
}

int CQxDalboxToolCore::GetDetectResult(IQxDetectResult** ppIResult)
{
    if (ppIResult == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    *ppIResult = m_oResult.Get().Detach();
    return *ppIResult != nullptr ? 0 : kQxNoCurrentResult;
}

void CQxDalboxToolCore::SetResultSink(IQxEyeDeviceSink* pISink)
{
    // The new reference is taken before the old one is given up, so setting the same sink again
    // cannot free it in between.
    SafeAddRef(pISink);
    IQxEyeDeviceSink* pIOld = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        pIOld = m_pIResultSink;
        m_pIResultSink = pISink;
    }
    if (pIOld != nullptr && pISink != nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "Dalbox tool: a result sink replaces the one still set");
    }
    // Released outside m_oLock: a last release runs the sink's destructor, and a call from there
    // back into this object would block on the lock.
    SafeRelease(&pIOld);
}

void CQxDalboxToolCore::ClearResultSink() { SetResultSink(nullptr); }

bool CQxDalboxToolCore::HasResultSink()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return m_pIResultSink != nullptr;
}

bool CQxDalboxToolCore::Deliver(IQxDetectResult* pIResult)
{
    IQxEyeDeviceSink* pISink = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        pISink = m_pIResultSink;
        // This reference keeps the sink alive through the callback even if another thread replaces
        // it meanwhile. A delivery that has already fetched the old sink can therefore still call
        // it after SetResultSink has returned.
        SafeAddRef(pISink);
    }
    if (pISink == nullptr || pIResult == nullptr) {
        // The exchange lets one warning through per object, however many results arrive; a null
        // result with a sink set is dropped silently.
        if (pISink == nullptr && !m_bSinkMissLogged.exchange(true)) {
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "Dalbox tool: results arrive without a result sink");
        }
        SafeRelease(&pISink);
        return false;
    }
    // Called with m_oLock free, so the host may set or clear the sink from inside its callback.
    pISink->OnDetectResult(pIResult);
    SafeRelease(&pISink);
    return true;
}
