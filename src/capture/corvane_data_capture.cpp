/*
 * Runs a Corvane device's image capture and hands left and right pairs to one receiver. In push
 * mode the device calls OnSurfaceData itself; otherwise the loop thread, let through by m_oGate,
 * runs _FetchPair, which ends in the same OnSurfaceData, so delivery and rate counting share one
 * path. StartCapture sets the rate fields and the receiver before it starts the device, and _Stop
 * pauses an existing gate before it stops the device. m_oLock is not held while the receiver is
 * called.
 */
#include "capture/corvane_data_capture.h"

#include <chrono>
#include <cstdio>
#include <mutex>

#include "capture/capture_helpers.h"
#include "capture/capture_loop_gate.h"
#include "capture/test_factory.h"
#include "head/chain/corvane_device.h"
#include "head/chain/eye_device_data_callback.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "kernel/surface_collection.h"
#include "kernel/thread.h"
#include "qxld/qxld_errors.h"

namespace {

using Clock = std::chrono::steady_clock;

class CQxCorvaneDataCapture final : public IQxDataCapture, public IQxEyeDeviceDataCallBack {
public:
    ~CQxCorvaneDataCapture() override;

    bool Init(IQxDevice* pIDevice);

    int GetImage(IQxSurfaceCollection** ppICollection) override;
    int Detect(int, IQxDetectResult**) override { return QXLD_E_NOT_SUPPORTED; }
    int StartAutoDetect(int, IQxDataCaptureCallBack*, IQxSignal**) override { return QXLD_E_NOT_SUPPORTED; }
    int StopAutoDetect() override { return QXLD_E_NOT_SUPPORTED; }
    int StartCapture(IQxDataCaptureCallBack* pICallBack) override;
    int StopCapture() override;

    void OnSurfaceData(IQxSurface* pILeftSurface, IQxSurface* pIRightSurface, SQxFrameProps* pProps) override;
    void OnDataBlock(IQxDataBlock*) override {}

private:
    bool _MakeLoop();
    void _FetchPair();
    void _LeavePause();
    int _Stop();

    IQxCorvaneDevice* m_pIDevice = nullptr;
    IQxThread* m_pIThread = nullptr;
    CQxCaptureLoopGate m_oGate;
    IQxTestDataNotify* m_pITestNotify = nullptr;
    Clock::time_point m_tBegin{};
    Clock::time_point m_tLastRateLog{};
    uint64_t m_nFrameCount = 0;

    std::mutex m_oControlLock;  // one start or stop at a time
    std::mutex m_oLock;         // guards the rate fields
};

// The loop uses the device until Join returns, so the device is released after it. The receiver is
// dropped here as well, because _Stop keeps it when the device refuses to stop or was not
// capturing.
CQxCorvaneDataCapture::~CQxCorvaneDataCapture()
{
    if (m_pIDevice != nullptr) {
        _Stop();
    }
    if (m_pIThread != nullptr) {
        m_oGate.Join(m_pIThread, "CQxCorvaneDataCapture");
    }
    SafeRelease(&m_pIThread);
    m_oGate.DropReceiver();
    SafeRelease(&m_pIDevice);
    SafeRelease(&m_pITestNotify);
}

bool CQxCorvaneDataCapture::Init(IQxDevice* pIDevice)
{
    m_pIDevice = dynamic_cast<IQxCorvaneDevice*>(pIDevice);
    if (m_pIDevice == nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxCorvaneDataCapture: device kind %d is no Corvane device",
                             pIDevice->GetDeviceType());
        return false;
    }
    // Added after the cast has succeeded, so a failed Init holds no reference and leaves
    // m_pIDevice null, which the destructor checks.
    m_pIDevice->AddRef();
    m_pITestNotify = QxGetTestDataNotify().Detach();
    return true;
}

int CQxCorvaneDataCapture::GetImage(IQxSurfaceCollection** ppICollection)
{
    if (ppICollection == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    return QxCaptureImagePair(m_pIDevice, ppICollection);
}

// Makes the gate and the thread on the first pull-mode start and keeps both; later starts find
// them and just reopen the gate.
bool CQxCorvaneDataCapture::_MakeLoop()
{
    if (!m_oGate.Make()) {
        return false;
    }
    if (m_pIThread != nullptr) {
        return true;
    }
    if (!QxKernel::QxCreateThread(&m_pIThread, 0xFFFFFFFF)) {
        return false;
    }
    m_pIThread->SetThreadProc(
        [this](void*, IQxEvent* pIStopEvent) {
            return m_oGate.Run(pIStopEvent, [this] { _LeavePause(); }, [this] { _FetchPair(); });
        },
                              "std::bind(&CQxCorvaneDataCapture::_OnCaptureLoop, this, _1, _2)", nullptr);
    return m_pIThread->Start(0);
}

int CQxCorvaneDataCapture::StartCapture(IQxDataCaptureCallBack* pICallBack)
{
    if (pICallBack == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    std::lock_guard<std::mutex> control(m_oControlLock);
    if (m_pIDevice->IsCapturing()) {
        return QXLD_E_BUSY;
    }
    // In push mode the device brings the frames on its own, so neither thread nor gate is needed.
    const bool bPull = !m_pIDevice->IsPushDataMode();
    if (bPull && !_MakeLoop()) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxCorvaneDataCapture: no capture loop");
        return QXLD_E_FAILED;
    }
    if (m_pITestNotify != nullptr) {
        m_pITestNotify->OnDoubleValue(m_pIDevice, 0.0);
        m_pITestNotify->OnIntValue(m_pIDevice, 0);
    }
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        m_tBegin = m_tLastRateLog = Clock::now();
        m_nFrameCount = 0;
    }
    // Set before the device starts, because a pushed frame can arrive before the device's
    // StartCapture returns.
    m_oGate.SetReceiver(pICallBack);

    m_pIDevice->Lock();
    const int nResult = m_pIDevice->StartCapture(static_cast<IQxEyeDeviceDataCallBack*>(this));
    m_pIDevice->Unlock();
    // A refused start still lets the loop ask the device for frames.
    if (bPull) {
        m_oGate.Open();
    }
    if (nResult != 0) {
        m_oGate.DropReceiver();
    }
    return nResult;
}

int CQxCorvaneDataCapture::StopCapture()
{
    std::lock_guard<std::mutex> control(m_oControlLock);
    return _Stop();
}

// Stops a running capture. When the device is not capturing, it returns 0 and leaves the gate and
// the receiver as they are.
int CQxCorvaneDataCapture::_Stop()
{
    if (!m_pIDevice->IsCapturing()) {
        return 0;
    }
    if (!m_pIDevice->IsPushDataMode() && !m_oGate.IsMade()) {
        return 0;
    }
    if (m_oGate.IsMade()) {
        m_oGate.Pause();
    }
    const int nResult = m_pIDevice->StopCapture();
    // A device that refuses to stop may still send frames, so the receiver stays in that case.
    if (nResult == 0) {
        m_oGate.DropReceiver();
    }
    return nResult;
}

void CQxCorvaneDataCapture::_LeavePause()
{
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        // Counting starts again here, so the time spent paused does not lower the rate.
        m_tBegin = Clock::now();
        m_nFrameCount = 0;
    }
    if (m_pITestNotify != nullptr) {
        m_pITestNotify->OnDoubleValue(m_pIDevice, 0.0);
        m_pITestNotify->OnIntValue(m_pIDevice, 0);
    }
}

void CQxCorvaneDataCapture::_FetchPair()
{
    const SQxFrameProps sProps{};
    IQxSurface* pILeft = nullptr;
    IQxSurface* pIRight = nullptr;
    if (m_pIDevice->GetImageFrame(&pILeft, &pIRight, sProps, 500) == 0) {
        SQxFrameProps sDelivered = sProps;
        OnSurfaceData(pILeft, pIRight, &sDelivered);
    }
    // Runs after delivery, and also after a failed call that left a surface behind.
    SafeRelease(&pILeft);
    SafeRelease(&pIRight);
}

// Common end of push and pull delivery. A pair that could not be put into a collection is not
// counted, but the rate check still runs.
void CQxCorvaneDataCapture::OnSurfaceData(IQxSurface* pILeftSurface, IQxSurface* pIRightSurface,
                                          SQxFrameProps* pProps)
{
    IQxSurfaceCollection* pICollection = QxCapturePairCollection(pILeftSurface, pIRightSurface);
    const bool bMade = pICollection != nullptr;
    if (bMade) {
        // The receiver is held for the call, so a stop that drops it meanwhile cannot free it.
        IQxDataCaptureCallBack* pIReceiver = m_oGate.Receiver();
        if (pIReceiver != nullptr) {
            pIReceiver->OnCaptureImage(m_pIDevice, pICollection, pProps);
        } else {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "Stop Thread CallBack Surface???");
        }
        SafeRelease(&pIReceiver);
        SafeRelease(&pICollection);
    }
    double dRate = -1.0;
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        if (bMade) {
            ++m_nFrameCount;
        }
        const Clock::time_point tNow = Clock::now();
        // A rate is due at a multiple of 30 frames, or once 5 seconds have passed since the last
        // report, so a slow stream is reported too. With 90 frames 3 seconds after m_tBegin, 90 /
        // 3.0 gives 30 FPS.
        if (m_pITestNotify != nullptr && m_nFrameCount != 0 &&
            (m_nFrameCount % 30 == 0 || QxCaptureSeconds(m_tLastRateLog, tNow) >= 5.0)) {
            dRate = static_cast<double>(m_nFrameCount) / QxCaptureSeconds(m_tBegin, tNow);
            m_tLastRateLog = tNow;
        }
    }
    // A negative rate means nothing is due. Printing and the notify come after the lock is
    // released, so they do not hold up a start that resets the rate fields.
    if (dRate >= 0.0) {
        std::printf("%lf FPS\r\n", dRate);
        std::fflush(stdout);
        m_pITestNotify->OnDoubleValue(m_pIDevice, dRate);
    }
}

}  // namespace

bool QxCreateCorvaneDataCapture(IQxDevice* pIDevice, IQxDataCapture** ppICapture)
{
    if (pIDevice == nullptr || ppICapture == nullptr) {
        return false;
    }
    auto* pCapture = new CQxCorvaneDataCapture();
    // On failure the new object is given up through Release, and *ppICapture stays as it was.
    if (!pCapture->Init(pIDevice)) {
        pCapture->Release();
        return false;
    }
    *ppICapture = pCapture;
    return true;
}
