/*
 * Holds the head, the capture engine, the result sink and the last single-shot result for a tool,
 * and passes capture calls on to the engine. Init comes first, since starting and stopping a
 * capture use both pointers unchecked. The sink has its own lock because it can be replaced while
 * a result is being delivered.
 */
#include "tools/bulk/bulk_tool_parts.h"

#include "capture/algo_factory.h"
#include "capture/data_capture_engine.h"
#include "detect/detect.h"
#include "detect/detect_laser_result.h"
#include "detect/eye_device_sink.h"
#include "head/chain/eye_device.h"
#include "head/chain/trellon_device.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "qxld/qxld_errors.h"

CQxBulkToolParts::~CQxBulkToolParts()
{
    if (m_pIResultSink != nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "detection tool ends with its result sink still set");
    }
    SafeRelease(&m_pIResultSink);
    m_oResult.Clear();
    SafeRelease(&m_pIDevice);
    SafeRelease(&m_pICaptureEngine);
}

bool CQxBulkToolParts::Init(IQxDataCaptureEngine* pIEngine, IQxEyeAlgoFactory* pIFactory, IQxDevice* pIDevice,
                            int nModuleSlot, const char* szTool)
{
    const auto fail = [szTool](const char* szStep) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "%s: %s", szTool, szStep);
        return false;
    };
    if (pIDevice == nullptr || (pIDevice->GetDeviceType() != 2 && pIDevice->GetDeviceType() != 4)) {
        return fail("not a Trellon or Kestrin head");
    }
    // The reference is taken before the later checks; when one of them fails, the destructor gives
    // it back.
    pIDevice->AddRef();
    m_pIDevice = pIDevice;
    if (auto* pITrellon = dynamic_cast<IQxTrellonDevice*>(pIDevice)) {
        pITrellon->EnableReservedMode(false);  // the head's option 0
    }
    if (pIEngine == nullptr) {
        return fail("no capture engine");
    }
    pIEngine->AddRef();
    m_pICaptureEngine = pIEngine;
    if (pIFactory == nullptr || pIFactory->LoadAlgoModule(nModuleSlot, pIDevice) != 0) {
        return fail("algorithm module not loaded");
    }
    return true;
}

void CQxBulkToolParts::Shutdown()
{
    // A failed module load leaves both pointers set, so the capture is still stopped and removed
    // then.
    if (Ready()) {
        m_pICaptureEngine->StopCapture(m_pIDevice);
        m_pICaptureEngine->RemoveCapture(m_pIDevice);
    }
}

void CQxBulkToolParts::GetResolution(SQxVideoResolution* pResolution)
{
    // The cast of a null head gives null, so a call before Init leaves the caller's structure
    // untouched.
    if (auto* pIEye = dynamic_cast<IQxEyeDevice*>(m_pIDevice); pIEye != nullptr && pResolution != nullptr) {
        pIEye->GetResolution(pResolution);
    }
}

int CQxBulkToolParts::Detect()
{
    // Cleared first, so a failed shot leaves no earlier result to be taken as its own.
    m_oResult.Clear();
    if (!Ready()) {
        return QXLD_E_NULL_INPUT;
    }
    QxRef<IQxDetectResult> result;
    const int nRet = m_pICaptureEngine->Detect(m_pIDevice, keDetectType_Laser, result.Out());
    if (nRet != 0) {
        return nRet;
    }
    // A result of another kind still answers 0 but leaves no current result.
    auto* pILaser = dynamic_cast<IQxDetectLaserResult*>(result.Get());
    if (pILaser != nullptr) {
        // The local holder drops its own reference on return; this one keeps the frame for
        // m_oResult.
        pILaser->AddRef();
        m_oResult.Set(pILaser);
    }
    return nRet;
}

bool CQxBulkToolParts::IsAutoDetecting()
{
    auto* pITrellon = dynamic_cast<IQxTrellonDevice*>(m_pIDevice);
    return pITrellon != nullptr && pITrellon->IsCapturing();
}

bool CQxBulkToolParts::TakeCurrent(IQxDetectResult** ppIDetectResult)
{
    *ppIDetectResult = m_oResult.Get().Detach();
    return *ppIDetectResult != nullptr;
}

void CQxBulkToolParts::SetSink(IQxEyeDeviceSink* pISink)
{
    // Referenced before the old sink is released, so setting the same sink again cannot destroy it
    // in between.
    SafeAddRef(pISink);
    std::lock_guard<std::mutex> guard(m_oSinkLock);
    SafeRelease(&m_pIResultSink);
    m_pIResultSink = pISink;
}

bool CQxBulkToolParts::HasSink()
{
    std::lock_guard<std::mutex> guard(m_oSinkLock);
    return m_pIResultSink != nullptr;
}

void CQxBulkToolParts::Deliver(IQxDetectResult* pIResult)
{
    // The sink is called outside the lock with a reference of its own: its callback may call
    // SetSink without deadlock, and a replacement meanwhile cannot destroy it during the call.
    QxRef<IQxEyeDeviceSink> sink;
    {
        std::lock_guard<std::mutex> guard(m_oSinkLock);
        sink = QxRef<IQxEyeDeviceSink>::Share(m_pIResultSink);
    }
    if (sink && pIResult != nullptr) {
        sink->OnDetectResult(pIResult);
    }
}

int CQxBulkToolParts::StartCapture(IQxDataCaptureCallBack* pICallBack)
{
    return m_pICaptureEngine->StartAutoDetect(m_pIDevice, keDetectType_Laser, pICallBack, nullptr);
}

int CQxBulkToolParts::StopCapture() { return m_pICaptureEngine->StopAutoDetect(m_pIDevice); }
