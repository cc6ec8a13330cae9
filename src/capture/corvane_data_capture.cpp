#include "capture/corvane_data_capture.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "capture/capture_helpers.h"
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

enum ELoopState { keLoopNeverRan = 1, keLoopFetching = 2, keLoopPaused = 3 };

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
    unsigned _OnCaptureLoop(IQxEvent* pIStopEvent);
    // Loop side of the run gate: true when the loop may fetch; *pbResumed on the pass that
    // leaves a pause.
    bool _EnterFetching(bool* pbResumed);
    void _LeavePause();
    // Stop side: resets the run event and waits until the loop has left fetching.
    void _PauseLoop();
    int _Stop();
    void _DropReceiver();

    IQxCorvaneDevice* m_pIDevice = nullptr;
    IQxThread* m_pIThread = nullptr;
    IQxEvent* m_pIRunEvent = nullptr;
    std::atomic<int> m_nLoopState{keLoopNeverRan};
    IQxDataCaptureCallBack* m_pICaptureCallBack = nullptr;
    IQxTestDataNotify* m_pITestNotify = nullptr;
    Clock::time_point m_tBegin{};
    Clock::time_point m_tLastRateLog{};
    uint64_t m_nFrameCount = 0;

    std::mutex m_oControlLock;  // one start or stop at a time
    std::mutex m_oLock;         // guards the receiver and the rate fields
    std::mutex m_oStateLock;    // loop-state changes against the run event
    std::condition_variable m_oStateCond;
};

CQxCorvaneDataCapture::~CQxCorvaneDataCapture()
{
    if (m_pIDevice != nullptr) {
        _Stop();
    }
    if (m_pIThread != nullptr) {
        QxJoinCaptureLoop(m_pIThread, m_pIRunEvent, "CQxCorvaneDataCapture");
    }
    SafeRelease(&m_pIThread);
    SafeRelease(&m_pIRunEvent);
    SafeRelease(&m_pICaptureCallBack);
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
    m_pIDevice->AddRef();
    m_pITestNotify = QxCaptureTestNotify();
    return true;
}

int CQxCorvaneDataCapture::GetImage(IQxSurfaceCollection** ppICollection)
{
    if (ppICollection == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    return QxCaptureImagePair(m_pIDevice, ppICollection);
}

bool CQxCorvaneDataCapture::_MakeLoop()
{
    if (m_pIRunEvent == nullptr && !QxKernel::QxCreateEvent(true, false, &m_pIRunEvent)) {
        return false;
    }
    if (m_pIThread != nullptr) {
        return true;
    }
    if (!QxKernel::QxCreateThread(&m_pIThread, 0xFFFFFFFF)) {
        return false;
    }
    m_pIThread->SetThreadProc([this](void*, IQxEvent* pIStopEvent) { return _OnCaptureLoop(pIStopEvent); },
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
    const bool bPull = !m_pIDevice->IsPushDataMode();
    if (bPull && !_MakeLoop()) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxCorvaneDataCapture: no capture loop");
        return QXLD_E_FAILED;
    }
    if (m_pITestNotify != nullptr) {
        m_pITestNotify->OnDoubleValue(m_pIDevice, 0.0);
        m_pITestNotify->OnIntValue(m_pIDevice, 0);
    }
    IQxDataCaptureCallBack* pIOld = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        m_tBegin = m_tLastRateLog = Clock::now();
        m_nFrameCount = 0;
        pIOld = m_pICaptureCallBack;
        pICallBack->AddRef();
        m_pICaptureCallBack = pICallBack;
    }
    SafeRelease(&pIOld);

    m_pIDevice->Lock();
    const int nResult = m_pIDevice->StartCapture(static_cast<IQxEyeDeviceDataCallBack*>(this));
    m_pIDevice->Unlock();
    // A refused start still lets the loop ask the device for frames.
    if (bPull) {
        m_pIRunEvent->Set();
    }
    if (nResult != 0) {
        _DropReceiver();
    }
    return nResult;
}

int CQxCorvaneDataCapture::StopCapture()
{
    std::lock_guard<std::mutex> control(m_oControlLock);
    return _Stop();
}

int CQxCorvaneDataCapture::_Stop()
{
    if (!m_pIDevice->IsCapturing()) {
        return 0;
    }
    if (!m_pIDevice->IsPushDataMode() && m_pIRunEvent == nullptr) {
        return 0;
    }
    if (m_pIRunEvent != nullptr) {
        _PauseLoop();
    }
    const int nResult = m_pIDevice->StopCapture();
    if (nResult == 0) {
        _DropReceiver();
    }
    return nResult;
}

void CQxCorvaneDataCapture::_DropReceiver()
{
    IQxDataCaptureCallBack* pIOld = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        pIOld = m_pICaptureCallBack;
        m_pICaptureCallBack = nullptr;
    }
    SafeRelease(&pIOld);
}

void CQxCorvaneDataCapture::_PauseLoop()
{
    std::unique_lock<std::mutex> lock(m_oStateLock);
    m_pIRunEvent->Reset();
    m_oStateCond.wait(lock, [this] { return m_nLoopState.load() != keLoopFetching; });
}

bool CQxCorvaneDataCapture::_EnterFetching(bool* pbResumed)
{
    std::lock_guard<std::mutex> lock(m_oStateLock);
    if (!m_pIRunEvent->Wait(0)) {
        if (m_nLoopState.exchange(keLoopPaused) == keLoopFetching) {
            m_oStateCond.notify_all();
        }
        return false;
    }
    *pbResumed = m_nLoopState.exchange(keLoopFetching) != keLoopFetching;
    return true;
}

void CQxCorvaneDataCapture::_LeavePause()
{
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        m_tBegin = Clock::now();
        m_nFrameCount = 0;
    }
    if (m_pITestNotify != nullptr) {
        m_pITestNotify->OnDoubleValue(m_pIDevice, 0.0);
        m_pITestNotify->OnIntValue(m_pIDevice, 0);
    }
}

unsigned CQxCorvaneDataCapture::_OnCaptureLoop(IQxEvent* pIStopEvent)
{
    while (!pIStopEvent->Wait(0)) {
        bool bResumed = false;
        if (!_EnterFetching(&bResumed)) {
            // Woken by the next start, or by destruction after the stop event was set.
            m_pIRunEvent->Wait(-1);
            continue;
        }
        if (bResumed) {
            _LeavePause();
        }
        while (m_pIRunEvent->Wait(0) && !pIStopEvent->Wait(0)) {
            const SQxFrameProps sProps{};
            IQxSurface* pILeft = nullptr;
            IQxSurface* pIRight = nullptr;
            if (m_pIDevice->GetImageFrame(&pILeft, &pIRight, sProps, 500) == 0) {
                SQxFrameProps sDelivered = sProps;
                OnSurfaceData(pILeft, pIRight, &sDelivered);
            }
            SafeRelease(&pILeft);
            SafeRelease(&pIRight);
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_oStateLock);
        m_nLoopState = keLoopPaused;
    }
    m_oStateCond.notify_all();
    return 0;
}

void CQxCorvaneDataCapture::OnSurfaceData(IQxSurface* pILeftSurface, IQxSurface* pIRightSurface,
                                          SQxFrameProps* pProps)
{
    IQxSurfaceCollection* pICollection = QxCapturePairCollection(pILeftSurface, pIRightSurface);
    const bool bMade = pICollection != nullptr;
    if (bMade) {
        // The receiver is held for the call, so a stop that drops it meanwhile cannot free it.
        IQxDataCaptureCallBack* pIReceiver = nullptr;
        {
            std::lock_guard<std::mutex> guard(m_oLock);
            pIReceiver = m_pICaptureCallBack;
            SafeAddRef(pIReceiver);
        }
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
        if (m_pITestNotify != nullptr && m_nFrameCount != 0 &&
            (m_nFrameCount % 30 == 0 || QxCaptureSeconds(m_tLastRateLog, tNow) >= 5.0)) {
            dRate = static_cast<double>(m_nFrameCount) / QxCaptureSeconds(m_tBegin, tNow);
            m_tLastRateLog = tNow;
        }
    }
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
    if (!pCapture->Init(pIDevice)) {
        pCapture->Release();
        return false;
    }
    *ppICapture = pCapture;
    return true;
}
