/*
 * Runs colour-mark detection on a stereo device, once per Detect call or continuously after
 * StartAutoDetect. In automatic mode the capture callback leaves the newest pair in a single
 * place, where it replaces a pair not yet taken, and the processing thread takes it, runs the
 * adapter and hands the result to the sink. m_oControlLock orders start, stop and single
 * detection; m_oFrameLock guards the pair, the sink, the windows and the run flags; m_oAlgoLock
 * guards this tool's calls into the adapter. Where the last two are held together, the frame lock
 * is taken first. Init must succeed before anything else is used.
 */
#include "tools/colormark/corvane_detect_color_mark.h"

#include <atomic>
#include <chrono>
#include <new>
#include <utility>

#include "capture/algo_factory.h"
#include "capture/data_capture_engine.h"
#include "detect/detect_color_mark_result.h"
#include "detect/eye_device_sink.h"
#include "head/chain/corvane_device.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "kernel/surface.h"
#include "kernel/surface_collection.h"
#include "kernel/thread.h"
#include "qxld/qxld_errors.h"
#include "tools/colormark/corvane_color_mark_algo.h"

namespace {

// Must equal the slot in which the adapter looks up its entry points.
constexpr int kColorMarkModuleSlot = 1;

// Steady-clock time of the last processed frame of the process, 0 before the first.
std::atomic<int64_t> s_nPrevFrameNs{0};

// Surfaces 0 and 1 of a collection with a reference each, when it holds more than one.
void TakePair(IQxSurfaceCollection* pICollection, IQxSurface** ppILeft, IQxSurface** ppIRight)
{
    *ppILeft = nullptr;
    *ppIRight = nullptr;
    if (pICollection != nullptr && pICollection->GetCount() > 1) {
        // If the second surface cannot be had, the first is given back too, so callers see both or
        // neither.
        if (!pICollection->GetSurface(0, ppILeft) || !pICollection->GetSurface(1, ppIRight)) {
            SafeRelease(ppILeft);
            SafeRelease(ppIRight);
        }
    }
}

}  // namespace

void CQxDetectColorMarkCaptureCB::OnCaptureImage(IQxUnknown*, IQxSurfaceCollection* pICollection,
                                                 const SQxFrameProps*)
{
    IQxSurface* pILeft = nullptr;
    IQxSurface* pIRight = nullptr;
    TakePair(pICollection, &pILeft, &pIRight);
    {
        // Held across SetLatestFrame, so that Detach cannot return while a frame is still being
        // handed to the tool.
        std::lock_guard<std::mutex> guard(m_oLock);
        if (m_pTool != nullptr) {
            m_pTool->SetLatestFrame(pILeft, pIRight);
        }
    }
    SafeRelease(&pILeft);
    SafeRelease(&pIRight);
}

// Once this returns, a late capture callback finds no tool and drops its frame; the tool may then
// be destroyed even if the engine still holds the callback.
void CQxDetectColorMarkCaptureCB::Detach()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    m_pTool = nullptr;
}

// A null pParam leads to a null engine, which Init refuses. *ppIDetect is null after a failure,
// and on success the caller owns the reference.
bool QxCreateCorvaneDetectColorMark(const SQxDetectCreateParam* pParam, IQxDevice* pIDevice, IQxDetect** ppIDetect)
{
    if (ppIDetect == nullptr) {
        return false;
    }
    *ppIDetect = nullptr;
    auto* pTool = new (std::nothrow) CQxCorvaneDetectColorMark();
    if (pTool == nullptr) {
        return false;
    }
    if (!pTool->Init(pIDevice, pParam != nullptr ? pParam->m_pIDataCaptureEngine : nullptr,
                     pParam != nullptr ? pParam->m_pIAlgoFactory : nullptr)) {
        // The destructor copes with a tool that stopped halfway through Init, so this one call
        // undoes every step already taken.
        pTool->Release();
        return false;
    }
    *ppIDetect = pTool;
    return true;
}

// Works once per tool: a device already held makes a second call fail. It does not clean up after
// a failed step but leaves that to the destructor.
bool CQxCorvaneDetectColorMark::Init(IQxDevice* pIDevice, IQxDataCaptureEngine* pIEngine, IQxEyeAlgoFactory* pIFactory)
{
    if (pIDevice == nullptr || pIEngine == nullptr || m_pICorvaneDevice != nullptr) {
        return false;
    }
    m_pICorvaneDevice = dynamic_cast<IQxCorvaneDevice*>(pIDevice);
    if (m_pICorvaneDevice == nullptr) {
        return false;
    }
    // The cast adds no reference, so the tool takes its own and the destructor releases it.
    m_pICorvaneDevice->AddRef();
    if (pIFactory != nullptr) {
        m_pIAlgoFactory = pIFactory;
        m_pIAlgoFactory->AddRef();
    } else if (!QxGetEyeAlgoFactory(&m_pIAlgoFactory)) {
        return false;
    }
    // Has to come before the adapter is created, because the adapter resolves its functions from
    // the loaded module.
    if (m_pIAlgoFactory->LoadAlgoModule(kColorMarkModuleSlot, pIDevice) != 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxCorvaneDetectColorMark: no colour-mark module");
        return false;
    }
    double dQMatrix[16] = {};
    m_pICorvaneDevice->GetImageCalibMatrix(dQMatrix);
    IQxEyeAlgo* pIAlgo = nullptr;
    if (!QxCreateCorvaneColorMarkAlgo(dQMatrix, &pIAlgo)) {
        return false;
    }
    // The reference obtained from the creator passes to the member; only when the cast fails is it
    // released here.
    m_pIColorMarkAlgo = dynamic_cast<IQxCorvaneColorMarkAlgo*>(pIAlgo);
    if (m_pIColorMarkAlgo == nullptr) {
        SafeRelease(&pIAlgo);
        return false;
    }
    m_pICaptureEngine = pIEngine;
    m_pICaptureEngine->AddRef();
    if (m_pICorvaneDevice->GetConfigDetectROI(&m_sLeftROI, &m_sRightROI) != 0) {
        // No detection windows: the whole images.
        SQxVideoResolution sRes{};
        m_pICorvaneDevice->GetResolution(&sRes);
        m_sLeftROI = {0, static_cast<int32_t>(sRes.nWidth), 0, static_cast<int32_t>(sRes.nHeight)};
        m_sRightROI = m_sLeftROI;
    }
    // Started last, since the loop may use the adapter as soon as it runs.
    if (!QxKernel::QxCreateThread(&m_pIProcessThread, 0xFFFFFFFF)) {
        return false;
    }
    m_pIProcessThread->SetLevel(4);
    m_pIProcessThread->SetThreadProc(
        [this](void*, IQxEvent*) { return _OnProcessLoop(); },
        "std::bind(&CQxCorvaneDetectColorMark::_OnProcessLoop, this, std::placeholders::_1, std::placeholders::_2)",
        nullptr);
    if (!m_pIProcessThread->Start(0)) {
        SafeRelease(&m_pIProcessThread);
        return false;
    }
    return true;
}

// The order matters: first the frames are cut off, then the thread is ended, and only then are the
// sink, the adapter and the surfaces released, because a detection in progress may still be using
// them.
CQxCorvaneDetectColorMark::~CQxCorvaneDetectColorMark()
{
    {
        std::lock_guard<std::mutex> control(m_oControlLock);
        if (m_bAutoRunning) {
            _StopAuto();
        }
    }
    if (m_pCaptureCB != nullptr) {
        m_pCaptureCB->Detach();
    }
    SafeRelease(&m_pCaptureCB);
    SafeRelease(&m_pICaptureEngine);
    if (m_pIProcessThread != nullptr) {
        {
            // The flag is set under the lock, so the loop cannot test it, miss the change and then
            // go to sleep after the wake-up.
            std::lock_guard<std::mutex> guard(m_oFrameLock);
            m_bQuit = true;
        }
        m_oFrameCond.notify_all();
        m_pIProcessThread->Stop();
        // A detection cannot be broken off. After two seconds the delay is logged and the wait
        // goes on, as the thread still uses the members released below.
        if (!m_pIProcessThread->Wait(2000)) {
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "CQxCorvaneDetectColorMark: detection still busy, waiting");
            m_pIProcessThread->Wait(-1);
        }
        SafeRelease(&m_pIProcessThread);
    }
    SafeRelease(&m_pIResultSink);
    SafeRelease(&m_pIColorMarkAlgo);
    SafeRelease(&m_pICorvaneDevice);
    m_oResult.Clear();
    SafeRelease(&m_pILatestLeft);
    SafeRelease(&m_pILatestRight);
    SafeRelease(&m_pIAlgoFactory);
}

void CQxCorvaneDetectColorMark::GetResolution(SQxVideoResolution* pResolution)
{
    if (m_pICorvaneDevice != nullptr && pResolution != nullptr) {
        m_pICorvaneDevice->GetResolution(pResolution);
    }
}

// Takes its own references to the new pair before the lock and drops the old ones after it, so
// that releasing a surface never holds up the loop. A null pair also replaces the waiting one, but
// wakes nobody.
void CQxCorvaneDetectColorMark::SetLatestFrame(IQxSurface* pILeft, IQxSurface* pIRight)
{
    SafeAddRef(pILeft);
    SafeAddRef(pIRight);
    IQxSurface* pIOldLeft = nullptr;
    IQxSurface* pIOldRight = nullptr;
    bool bPair = false;
    {
        std::lock_guard<std::mutex> guard(m_oFrameLock);
        pIOldLeft = m_pILatestLeft;
        pIOldRight = m_pILatestRight;
        m_pILatestLeft = pILeft;
        m_pILatestRight = pIRight;
        bPair = pILeft != nullptr && pIRight != nullptr;
    }
    if (bPair) {
        m_oFrameCond.notify_all();
    }
    SafeRelease(&pIOldLeft);
    SafeRelease(&pIOldRight);
}

unsigned CQxCorvaneDetectColorMark::_OnProcessLoop()
{
    // Lets StartAutoDetect and _StopAuto recognise a call that comes from the sink's callback on
    // this very thread.
    m_idLoop.store(std::this_thread::get_id());
    std::unique_lock<std::mutex> lock(m_oFrameLock);
    for (;;) {
        // Three reasons to wake: quitting, a start or stop not yet taken up, or a full pair with a
        // sink to receive it. Without a sink the newest pair simply waits.
        m_oFrameCond.wait(lock, [this] {
            const bool bPair = m_pILatestLeft != nullptr && m_pILatestRight != nullptr && m_pIResultSink != nullptr;
            return m_bQuit || m_bStarted != m_bWorking || (m_bStarted && bPair);
        });
        if (m_bQuit) {
            break;
        }
        if (m_bStarted != m_bWorking) {
            // Start taken up, or the stop seen after the last detection.
            m_bWorking = m_bStarted;
            // m_bWorking is the loop's answer to m_bStarted; _StartAuto and _StopAuto sleep until
            // they see it change.
            m_oFrameCond.notify_all();
            continue;
        }
        // The references move to the locals, leaving the place empty for the next frame while this
        // pair is processed.
        IQxSurface* pILeft = std::exchange(m_pILatestLeft, nullptr);
        IQxSurface* pIRight = std::exchange(m_pILatestRight, nullptr);
        IQxEyeDeviceSink* pISink = m_pIResultSink;
        // An own reference keeps the sink alive if SetResultSink replaces it during the callback.
        pISink->AddRef();
        // Without this, capture could deliver no frame during a detection, and a sink that stops
        // the tool from its callback would block on its own thread.
        lock.unlock();
        _ProcessPair(pILeft, pIRight, pISink);
        SafeRelease(&pILeft);
        SafeRelease(&pIRight);
        SafeRelease(&pISink);
        lock.lock();
    }
    // Frees a caller that is still waiting in _StopAuto when the loop quits.
    m_bWorking = false;
    m_oFrameCond.notify_all();
    m_idLoop.store(std::thread::id());  // a later thread may be given the same id
    return 0;
}

void CQxCorvaneDetectColorMark::_ProcessPair(IQxSurface* pILeft, IQxSurface* pIRight, IQxEyeDeviceSink* pISink)
{
    IQxDetectColorMarkResult* pIResult = nullptr;
    int nRet = 0;
    {
        // Released before the sink is called, so the sink may change the adapter's settings
        // through the tool from its callback.
        std::lock_guard<std::mutex> guard(m_oAlgoLock);
        nRet = m_pIColorMarkAlgo->DetectColorMark(pILeft, pIRight, &pIResult);
    }
    if (nRet == 0 && pIResult != nullptr) {
        pISink->OnDetectResult(pIResult);
    }
    SafeRelease(&pIResult);
    const int64_t nNow = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count();
    // The logged time runs from the end of one processed frame to the end of the next, not over
    // this detection alone: 33,000,000 ns prints as 33 ms. The clock value is shared, so frames of
    // several tools are mixed.
    const int64_t nPrev = s_nPrevFrameNs.exchange(nNow);
    if (nPrev != 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "ColorAlgo ProcessLoop Time: %lf\r\n",
                             static_cast<double>(nNow - nPrev) / 1e6);
    }
}

// A single detection on the caller's thread. When the engine delivers no full pair, both surfaces
// are null and the adapter's error for a missing surface is returned.
int CQxCorvaneDetectColorMark::Detect()
{
    std::lock_guard<std::mutex> control(m_oControlLock);
    // The adapter must not run on two threads at once.
    if (m_bAutoRunning) {
        return QXLD_E_BUSY;
    }
    // Cleared first, so that a failure leaves no result of an earlier call to be fetched.
    m_oResult.Clear();
    IQxSurfaceCollection* pICollection = nullptr;
    int nRet = m_pICaptureEngine->GetImage(m_pICorvaneDevice, &pICollection);
    if (nRet != 0) {
        return nRet;
    }
    IQxSurface* pILeft = nullptr;
    IQxSurface* pIRight = nullptr;
    TakePair(pICollection, &pILeft, &pIRight);
    SafeRelease(&pICollection);
    SQxLdROIRect sLeft{};
    SQxLdROIRect sRight{};
    {
        // The windows are copied here so that the frame lock is free again before the long
        // detection starts.
        std::lock_guard<std::mutex> guard(m_oFrameLock);
        sLeft = m_sLeftROI;
        sRight = m_sRightROI;
    }
    IQxDetectColorMarkResult* pIResult = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_oAlgoLock);
        // The reset makes each call independent of earlier ones: full windows and no tracked
        // marks. The hue range, though, carries over.
        nRet = m_pIColorMarkAlgo->ResetDetect(&sLeft, &sRight);
        if (nRet == 0) {
            nRet = m_pIColorMarkAlgo->DetectColorMark(pILeft, pIRight, &pIResult);
        }
        if (nRet == 0) {
            m_pIColorMarkAlgo->StopDetect();
        }
    }
    SafeRelease(&pILeft);
    SafeRelease(&pIRight);
    if (nRet != 0) {
        SafeRelease(&pIResult);
        return nRet;
    }
    m_oResult.Set(pIResult);
    return 0;
}

int CQxCorvaneDetectColorMark::StartAutoDetect(bool bStart)
{
    std::unique_lock<std::mutex> control(m_oControlLock, std::defer_lock);
    // Another thread may wait for the control lock, but the loop thread must not: its holder may
    // itself be waiting for the loop to finish. So in the sink's callback a start gives up with
    // QXLD_E_BUSY when the lock is taken, and a stop goes on without it.
    if (m_idLoop.load() != std::this_thread::get_id()) {
        control.lock();
    } else if (!control.try_lock() && bStart) {
        return QXLD_E_BUSY;  // a host thread is stopping or starting the tool
    }
    return bStart ? _StartAuto() : _StopAuto();
}

int CQxCorvaneDetectColorMark::_StartAuto()
{
    auto* pCallBack = new CQxDetectColorMarkCaptureCB(this);
    // Frames that arrive before the loop is started just wait in the tool; the newest is processed
    // as soon as the start is taken up.
    const int nRet = m_pICaptureEngine->StartCapture(m_pICorvaneDevice, pCallBack);
    if (nRet != 0) {
        pCallBack->Detach();
        pCallBack->Release();
        return nRet;
    }
    if (m_pCaptureCB != nullptr) {
        m_pCaptureCB->Detach();
    }
    SafeRelease(&m_pCaptureCB);
    m_pCaptureCB = pCallBack;
    std::unique_lock<std::mutex> lock(m_oFrameLock);
    {
        // The reset is done before m_bStarted is set, so the loop's first pair already meets the
        // reset state.
        std::lock_guard<std::mutex> guard(m_oAlgoLock);
        m_pIColorMarkAlgo->ResetDetect(&m_sLeftROI, &m_sRightROI);
    }
    m_bAutoRunning = true;
    m_bStarted = true;
    m_oFrameCond.notify_all();
    // When called from the sink's callback, m_bWorking is still true and this returns at once;
    // otherwise the loop has to take up the start first.
    m_oFrameCond.wait(lock, [this] { return m_bWorking || m_bQuit; });
    return 0;
}

int CQxCorvaneDetectColorMark::_StopAuto()
{
    const int nRet = m_pICaptureEngine->StopCapture(m_pICorvaneDevice);
    // If capture cannot be stopped, nothing else changes and automatic detection goes on.
    if (nRet != 0) {
        return nRet;
    }
    {
        std::unique_lock<std::mutex> lock(m_oFrameLock);
        m_bStarted = false;
        m_oFrameCond.notify_all();
        // The detection in progress finishes first, unless this stop comes from its callback.
        if (m_idLoop.load() != std::this_thread::get_id()) {
            m_oFrameCond.wait(lock, [this] { return !m_bWorking; });
        }
    }
    m_bAutoRunning = false;
    // Comes after the wait, so that the adapter's state is not set to stopped before the last
    // detection is through.
    std::lock_guard<std::mutex> guard(m_oAlgoLock);
    m_pIColorMarkAlgo->StopDetect();
    return 0;
}

// Gives out the result of the last successful Detect, with a reference for the caller. Results of
// automatic detection reach only the sink.
int CQxCorvaneDetectColorMark::GetDetectResult(IQxDetectResult** ppIDetectResult)
{
    if (ppIDetectResult == nullptr) {
        return QXLD_E_FAILED;
    }
    *ppIDetectResult = m_oResult.Get().Detach();
    return *ppIDetectResult != nullptr ? 0 : QXLD_E_FAILED;
}

// A detection already under way holds the former sink and may still call it after this returns.
// The wake-up matters when a pair was waiting for a sink; the old sink is released outside the
// lock.
void CQxCorvaneDetectColorMark::SetResultSink(IQxEyeDeviceSink* pISink)
{
    SafeAddRef(pISink);
    IQxEyeDeviceSink* pIOld = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_oFrameLock);
        pIOld = m_pIResultSink;
        m_pIResultSink = pISink;
    }
    m_oFrameCond.notify_all();
    SafeRelease(&pIOld);
}

void CQxCorvaneDetectColorMark::ClearResultSink() { SetResultSink(nullptr); }

int CQxCorvaneDetectColorMark::GetAlgo(IQxEyeAlgo** ppIEyeAlgo)
{
    if (ppIEyeAlgo == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    // The caller gets a reference of its own and must release it.
    SafeAddRef(m_pIColorMarkAlgo);
    *ppIEyeAlgo = m_pIColorMarkAlgo;
    return m_pIColorMarkAlgo != nullptr ? 0 : QXLD_E_NO_ALGO;
}

// Waits for a detection in progress; the length then applies from the next update of the ROIs on.
int CQxCorvaneDetectColorMark::ConfigAutoROIExternLength(uint32_t nLength)
{
    std::lock_guard<std::mutex> guard(m_oAlgoLock);
    return m_pIColorMarkAlgo->SetROIExternLength(nLength);
}

int CQxCorvaneDetectColorMark::SetTrackPointCount(uint32_t nCount)
{
    std::lock_guard<std::mutex> guard(m_oAlgoLock);
    return m_pIColorMarkAlgo->SetCheckMarkCount(nCount);
}

int CQxCorvaneDetectColorMark::ConfigDetectColor(uint32_t nColor)
{
    std::lock_guard<std::mutex> guard(m_oAlgoLock);
    return m_pIColorMarkAlgo->ConfigDetectColor(static_cast<int32_t>(nColor));
}

// Both windows are required. They take effect with the next Detect or automatic start; a running
// detection keeps its own.
int CQxCorvaneDetectColorMark::ConfigROI(const SQxLdROIRect* pLeft, const SQxLdROIRect* pRight)
{
    if (pLeft == nullptr || pRight == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    std::lock_guard<std::mutex> guard(m_oFrameLock);
    m_sLeftROI = *pLeft;
    m_sRightROI = *pRight;
    return 0;
}
