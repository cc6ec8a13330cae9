/*
 * Runs a Dalbox device in one of two modes, image pairs or detection results, with one loop thread
 * for both. _Start notes the mode in two atomic flags, starts the device and then opens m_oGate;
 * the loop reads the flags in each pass and calls _FetchPair or _FetchResult, which deliver to the
 * gate's receiver. StopCapture closes the gate before _StopPaused stops the device. The frame
 * checks need no lock, because they live on the loop thread's stack.
 */
#include "capture/dalbox_data_capture.h"

#include <atomic>
#include <chrono>
#include <mutex>

#include "capture/capture_helpers.h"
#include "capture/capture_loop_gate.h"
#include "capture/test_factory.h"
#include "detect/detect_result.h"
#include "head/chain/dalbox_device.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "kernel/surface_collection.h"
#include "kernel/thread.h"
#include "qxld/qxld_errors.h"

namespace {

using Clock = std::chrono::steady_clock;

// Marks that no result has come since the last reset, so the first index is taken as it is and not
// as a gap.
constexpr uint64_t kNoIndex = ~0ull;

// The laser-line detection's own parameter record.
struct SQxDalboxLaserParam {
    uint32_t nFirst;
    uint32_t nSecond;
};
static_assert(sizeof(SQxDalboxLaserParam) == 8, "SQxDalboxLaserParam is 8 bytes");

// What the loop keeps between passes for the frame checks.
struct SQxFrameCheck {
    uint64_t nNeedIndex = kNoIndex;
    uint64_t nLostTotal = 0;
    uint64_t nResultCount = 0;
    Clock::time_point tBegin = Clock::now();
};

class CQxDalboxDataCapture final : public IQxDataCapture {
public:
    ~CQxDalboxDataCapture() override;

    bool Init(IQxDevice* pIDevice);

    int GetImage(IQxSurfaceCollection** ppICollection) override;
    int Detect(int eDetectType, IQxDetectResult** ppIResult) override;
    int StartAutoDetect(int eDetectType, IQxDataCaptureCallBack* pICallBack, IQxSignal**) override
    {
        return _Start(false, eDetectType, pICallBack);
    }
    int StopAutoDetect() override { return StopCapture(); }
    // Image mode does not read the detect type, so -1 just fills the argument.
    int StartCapture(IQxDataCaptureCallBack* pICallBack) override { return _Start(true, -1, pICallBack); }
    int StopCapture() override;

private:
    int _Start(bool bImageMode, int eDetectType, IQxDataCaptureCallBack* pICallBack);
    int _Stop();
    int _StopPaused();
    bool _MakeLoop();
    unsigned _OnCaptureLoop(IQxEvent* pIStopEvent);
    void _FetchPair();
    void _FetchResult(IQxTestDataNotify* pINotify, SQxFrameCheck* pCheck);

    IQxDalboxDevice* m_pIDevice = nullptr;
    IQxThread* m_pIThread = nullptr;
    CQxCaptureLoopGate m_oGate;
    // At most one of the two flags is true, as _Start sets them as opposites.
    std::atomic<bool> m_bImageMode{false};
    std::atomic<bool> m_bResultMode{false};

    std::mutex m_oControlLock;  // one start or stop at a time
};

// The thread must have ended before the device is released, because the loop uses it through this
// object. After a failed Init the device is null and there is nothing to stop.
CQxDalboxDataCapture::~CQxDalboxDataCapture()
{
    if (m_pIDevice != nullptr) {
        _Stop();
    }
    if (m_pIThread != nullptr) {
        m_oGate.Join(m_pIThread, "CQxDalboxDataCapture");
    }
    SafeRelease(&m_pIThread);
    m_oGate.DropReceiver();
    SafeRelease(&m_pIDevice);
}

// pIDevice must not be null, as the failure log asks it for its kind. The reference is added after
// the cast succeeds, so a failed Init holds none.
bool CQxDalboxDataCapture::Init(IQxDevice* pIDevice)
{
    m_pIDevice = dynamic_cast<IQxDalboxDevice*>(pIDevice);
    if (m_pIDevice == nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxDalboxDataCapture: device kind %d is no Dalbox device",
                             pIDevice->GetDeviceType());
        return false;
    }
    m_pIDevice->AddRef();
    return true;
}

int CQxDalboxDataCapture::GetImage(IQxSurfaceCollection** ppICollection)
{
    if (ppICollection == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    return QxCaptureImagePair(m_pIDevice, ppICollection);
}

int CQxDalboxDataCapture::Detect(int eDetectType, IQxDetectResult** ppIResult)
{
    if (ppIResult == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    switch (eDetectType) {
    case 0: {
        const SQxDalboxLaserParam sParam{10, 1};
        return m_pIDevice->Detect(&sParam, sizeof(sParam), ppIResult);
    }
    case 11:
    case 12:
    case 18:
    case 19:
    case 21:
        // Sent without a parameter record, unlike type 0; a type outside this switch is refused
        // without asking the device.
        return m_pIDevice->Detect(nullptr, 0, ppIResult);
    default:
        return QXLD_E_NOT_SUPPORTED;
    }
}

// The thread is made on the first start and then kept; between captures it sleeps on the gate. Its
// procedure holds this, so the object must outlive the loop, which Join in the destructor ensures.
bool CQxDalboxDataCapture::_MakeLoop()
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
    m_pIThread->SetThreadProc([this](void*, IQxEvent* pIStopEvent) { return _OnCaptureLoop(pIStopEvent); },
                              "std::bind(&CQxDalboxDataCapture::_OnCaptureLoop, this, _1, _2)", nullptr);
    return m_pIThread->Start(0);
}

// The receiver and the mode are in place before the device starts, and the gate opens last, so the
// loop is not let in before the device has accepted the start. A refused start drops the receiver
// and does not open the gate.
int CQxDalboxDataCapture::_Start(bool bImageMode, int eDetectType, IQxDataCaptureCallBack* pICallBack)
{
    if (pICallBack == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    std::lock_guard<std::mutex> control(m_oControlLock);
    if (m_pIDevice->IsCapturing()) {
        return QXLD_E_BUSY;
    }
    if (!_MakeLoop()) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxDalboxDataCapture: no capture loop");
        return QXLD_E_FAILED;
    }
    m_oGate.SetReceiver(pICallBack);

    m_pIDevice->Lock();
    m_bImageMode = bImageMode;
    m_bResultMode = !bImageMode;
    const int nResult = bImageMode ? m_pIDevice->StartImageCapture() : m_pIDevice->StartResultCapture(eDetectType);
    m_pIDevice->Unlock();
    if (nResult != 0) {
        m_oGate.DropReceiver();
    } else {
        m_oGate.Open();
    }
    return nResult;
}

int CQxDalboxDataCapture::StopCapture()
{
    std::unique_lock<std::mutex> control(m_oControlLock);
    // Without a gate no start got as far as the device, so there is nothing to stop.
    if (!m_oGate.IsMade()) {
        return 0;
    }
    // The delivery in hand is waited for without the control: its callback may stop this
    // capture too. A start meanwhile opens the gate again, and the stop closes it once more.
    while (!m_oGate.TryPause()) {
        control.unlock();
        m_oGate.Pause();
        control.lock();
    }
    return _StopPaused();
}

// Used by the destructor: it waits in Pause and does not take m_oControlLock.
int CQxDalboxDataCapture::_Stop()
{
    if (!m_oGate.IsMade()) {
        return 0;
    }
    m_oGate.Pause();
    return _StopPaused();
}

// Expects the gate to be closed. A mode flag is cleared when the device accepts the stop, so after
// a refusal the next stop tries again; the receiver is dropped either way.
int CQxDalboxDataCapture::_StopPaused()
{
    int nResult = 0;
    if (m_bImageMode) {
        nResult = m_pIDevice->StopImageCapture();
        if (nResult == 0) {
            m_bImageMode = false;
        }
    }
    if (m_bResultMode) {
        nResult = m_pIDevice->StopResultCapture();
        if (nResult == 0) {
            m_bResultMode = false;
        }
    }
    m_oGate.DropReceiver();
    return nResult;
}

unsigned CQxDalboxDataCapture::_OnCaptureLoop(IQxEvent* pIStopEvent)
{
    SQxFrameCheck sCheck;
    IQxTestDataNotify* pINotify = QxGetTestDataNotify().Detach();
    const unsigned nEnd = m_oGate.Run(
        pIStopEvent,
        [&] {
            // Without this reset, the first index after a restart would be compared with the old
            // run and could count as lost results.
            sCheck = SQxFrameCheck{};
            if (pINotify != nullptr) {
                pINotify->OnDoubleValue(m_pIDevice, 0.0);
                pINotify->OnIntValue(m_pIDevice, 0);
            }
        },
        [&] {
            if (m_bImageMode) {
                _FetchPair();
            }
            if (m_bResultMode) {
                _FetchResult(pINotify, &sCheck);
            }
        });
    SafeRelease(&pINotify);
    return nEnd;
}

void CQxDalboxDataCapture::_FetchPair()
{
    IQxSurface* pILeft = nullptr;
    IQxSurface* pIRight = nullptr;
    if (m_pIDevice->GetImagePair(&pILeft, &pIRight, 500) == 0) {
        IQxSurfaceCollection* pICollection = QxCapturePairCollection(pILeft, pIRight);
        IQxDataCaptureCallBack* pIReceiver = m_oGate.Receiver();
        // A pair that finds no receiver is dropped; its references are still released below.
        if (pICollection != nullptr && pIReceiver != nullptr) {
            const SQxFrameProps sProps{};
            pIReceiver->OnCaptureImage(m_pIDevice, pICollection, &sProps);
        }
        SafeRelease(&pIReceiver);
        SafeRelease(&pICollection);
    }
    SafeRelease(&pILeft);
    SafeRelease(&pIRight);
}

// Delivers one result and then, if there is a notify, checks for index gaps and works out the
// rate. A result counts for these checks even when no receiver took it.
void CQxDalboxDataCapture::_FetchResult(IQxTestDataNotify* pINotify, SQxFrameCheck* pCheck)
{
    IQxDetectResult* pIResult = nullptr;
    if (m_pIDevice->GetDetectResult(&pIResult, 500) != 0) {
        // A result handed out along with an error is released, and the pass goes on as one without
        // a result.
        SafeRelease(&pIResult);
    }
    if (pIResult != nullptr) {
        IQxDataCaptureCallBack* pIReceiver = m_oGate.Receiver();
        if (pIReceiver != nullptr) {
            pIReceiver->OnCaptureData(m_pIDevice, pIResult);
        }
        SafeRelease(&pIReceiver);
    }
    if (pINotify != nullptr) {
        if (pIResult != nullptr) {
            pINotify->OnTestResult(m_pIDevice, pIResult);
            const uint64_t nIndex = pIResult->GetFrameIndex();
            if (pCheck->nNeedIndex != kNoIndex && nIndex != pCheck->nNeedIndex) {
                QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "Current Index %u Need Index %u",
                                     static_cast<unsigned>(nIndex), static_cast<unsigned>(pCheck->nNeedIndex));
                // With 10 expected and 13 received, 10, 11 and 12 are missing: 3 is added, and 14
                // is expected next. A lower index is logged but adds nothing, since the unsigned
                // subtraction would wrap.
                if (nIndex > pCheck->nNeedIndex) {
                    pCheck->nLostTotal += nIndex - pCheck->nNeedIndex;
                }
                pINotify->OnIntValue(m_pIDevice, static_cast<int64_t>(pCheck->nLostTotal));
            }
            pCheck->nNeedIndex = nIndex + 1;
            ++pCheck->nResultCount;
        }
        // 0 % 30 is 0, so passes before the first result report 0.0. 60 results in 2 seconds
        // report 30.0; a pass without a new result at that count reports again, over the longer
        // time.
        if (pCheck->nResultCount % 30 == 0) {
            const double dSeconds = QxCaptureSeconds(pCheck->tBegin, Clock::now());
            const double dRate = pCheck->nResultCount == 0 ? 0.0 : static_cast<double>(pCheck->nResultCount) / dSeconds;
            pINotify->OnDoubleValue(m_pIDevice, dRate);
        }
    }
    SafeRelease(&pIResult);
}

}  // namespace

bool QxCreateDalboxDataCapture(IQxDevice* pIDevice, IQxDataCapture** ppICapture)
{
    if (pIDevice == nullptr || ppICapture == nullptr) {
        return false;
    }
    auto* pCapture = new CQxDalboxDataCapture();
    // A failed Init ends in Release, and the caller's pointer is not written.
    if (!pCapture->Init(pIDevice)) {
        pCapture->Release();
        return false;
    }
    *ppICapture = pCapture;
    return true;
}
