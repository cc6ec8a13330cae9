/*
 * Runs a data source and passes its results to one receiver from a worker thread. The first start
 * makes the thread and the pause event, and later starts and stops reuse them. Each start or stop
 * sets the event and waits for the loop to leave its take before it changes the source and the
 * receiver; a successful start then clears the event. The loop answers through m_nLoopState.
 * GetImage and Detect go straight to the source on the caller's thread.
 */
#include "capture/source_data_capture.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "detect/detect_result.h"
#include "kernel/event.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "kernel/surface.h"
#include "kernel/surface_collection.h"
#include "kernel/thread.h"
#include "qxld/qxld_errors.h"

namespace {

// keLoopNeverRan holds until the first take; from then on the loop moves between the other two.
// Waiting callers test for keLoopTaking alone.
enum ELoopState : int32_t { keLoopNeverRan = 1, keLoopTaking = 2, keLoopPaused = 3 };

class CQxSourceDataCapture final : public IQxDataCapture {
public:
    explicit CQxSourceDataCapture(IQxDataSource* pIDataSource) : m_pIDataSource(pIDataSource)
    {
        m_pIDataSource->AddRef();
    }

    ~CQxSourceDataCapture() override
    {
        if (m_pICaptureCallBack.load() != nullptr) {
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "nullptr == m_pICaptureCallBack");
        }
        _Stop(true);
        // The thread is ended before the event, the receiver and the source are released, because
        // its loop uses all three.
        if (m_pIThread != nullptr) {
            m_pIThread->Stop();
            m_pIThread->Wait(2000);
        }
        SafeRelease(&m_pIThread);
        SafeRelease(&m_pIPauseEvent);
        _SwapReceiver(nullptr);
        SafeRelease(&m_pIDataSource);
    }

    int GetImage(IQxSurfaceCollection** ppICollection) override
    {
        if (ppICollection == nullptr) {
            return QXLD_E_NULL_INPUT;
        }
        return m_pIDataSource->GetImage(ppICollection);
    }

    int Detect(int eDetectType, IQxDetectResult** ppIResult) override
    {
        if (ppIResult == nullptr) {
            return QXLD_E_NULL_INPUT;
        }
        // Type 0 alone is passed on here, while StartAutoDetect hands its type to the source
        // untested.
        if (eDetectType != 0) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxSourceDataCapture::Detect: detect type %d", eDetectType);
            return QXLD_E_NOT_SUPPORTED;
        }
        return m_pIDataSource->Detect(0, ppIResult);
    }

    int StartAutoDetect(int eDetectType, IQxDataCaptureCallBack* pICallBack, IQxSignal**) override
    {
        return _Start(false, eDetectType, pICallBack);
    }
    int StopAutoDetect() override { return _Stop(false); }
    int StartCapture(IQxDataCaptureCallBack* pICallBack) override { return _Start(true, 0, pICallBack); }
    int StopCapture() override { return _Stop(true); }

private:
    int _Start(bool bImageMode, int eDetectType, IQxDataCaptureCallBack* pICallBack)
    {
        if (pICallBack == nullptr) {
            return QXLD_E_NULL_INPUT;
        }
        // The event must exist before the thread does: the loop waits on it from its first turn.
        if (m_pIPauseEvent == nullptr && !QxKernel::QxCreateEvent(true, true, &m_pIPauseEvent)) {
            return QXLD_E_NO_MEMORY;
        }
        if (m_pIThread == nullptr) {
            if (!QxKernel::QxCreateThread(&m_pIThread, 0xFFFFFFFF)) {
                return QXLD_E_NO_MEMORY;
            }
            m_pIThread->SetThreadProc(
                [this](void*, IQxEvent* pIStopEvent) { return _OnCaptureLoop(pIStopEvent); },
                "std::bind(&CQxSourceDataCapture::_OnCaptureLoop, this)", nullptr);
            m_pIThread->Start(0);
        }
        // The loop reads the receiver while it takes results: pause it before the receiver
        // changes (a start over a running capture would otherwise free it under the loop).
        _PauseLoop();
        // Taken before the swap: a restart with the same receiver could otherwise drop its last
        // reference.
        pICallBack->AddRef();
        _SwapReceiver(pICallBack);
        const int nResult = bImageMode ? m_pIDataSource->StartCapture() : m_pIDataSource->StartAutoDetect(eDetectType);
        // After a failed start the event stays set, so the loop keeps pausing; the new receiver is
        // held until the next start or stop.
        if (nResult == 0) {
            m_pIPauseEvent->Reset();
        }
        return nResult;
    }

    int _Stop(bool bImageMode)
    {
        // Without the event no start got as far as the source, so there is nothing to stop.
        if (m_pIPauseEvent == nullptr) {
            return 0;
        }
        _PauseLoop();
        const int nResult = bImageMode ? m_pIDataSource->StopCapture() : m_pIDataSource->StopAutoDetect();
        _SwapReceiver(nullptr);
        return nResult;
    }

    // A stop and an end may stop the capture from two host threads at once: each takes the
    // receiver out whole, so it is released once.
    void _SwapReceiver(IQxDataCaptureCallBack* pINew)
    {
        IQxDataCaptureCallBack* pIOld = m_pICaptureCallBack.exchange(pINew);
        SafeRelease(&pIOld);
    }

    void _PauseLoop()
    {
        // Set before the state is read. A loop that has just passed its own pause test may still
        // report keLoopTaking, but its inner loop then finds the event set and takes nothing.
        m_pIPauseEvent->Set();
        // A receiver that stops or restarts its capture runs inside the loop's own take: the
        // loop pauses as soon as the receiver returns.
        if (m_idLoop.load() == std::this_thread::get_id()) {
            return;
        }
        // There is no time limit: the wait lasts as long as the running take and its delivery.
        while (m_nLoopState.load() == keLoopTaking) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    unsigned _OnCaptureLoop(IQxEvent* pIStopEvent)
    {
        // Stored before the first take, so _PauseLoop can recognise a call made from inside a
        // delivery.
        m_idLoop.store(std::this_thread::get_id());
        // The stop event is tested only here, outside the inner loop, so the thread can end only
        // after a pause. The destructor's _Stop sees to that first.
        while (!pIStopEvent->Wait(1)) {
            if (m_pIPauseEvent->Wait(1)) {
                if (m_nLoopState.load() == keLoopTaking) {
                    m_nLoopState.store(keLoopPaused);
                }
                continue;
            }
            m_nLoopState.store(keLoopTaking);
            // A stop sets the pause event first, then waits for this state to change.
            while (!m_pIPauseEvent->Wait(0)) {
                IQxDetectResult* pIResult = nullptr;
                if (m_pIDataSource->GetAutoDetectResult(&pIResult, m_pIPauseEvent) == 0 && pIResult != nullptr) {
                    _Deliver(pIResult);
                }
                // Also releases a result that came with a non-zero code and was not delivered.
                SafeRelease(&pIResult);
            }
            m_nLoopState.store(keLoopPaused);
        }
        return 0;
    }

    // The receiver is held over the delivery: a stop from inside it lets the capture's go.
    void _Deliver(IQxDetectResult* pIResult)
    {
        IQxDataCaptureCallBack* pICallBack = m_pICaptureCallBack.load();
        if (pICallBack == nullptr) {
            return;
        }
        pICallBack->AddRef();
        pICallBack->OnCaptureData(m_pIDataSource, pIResult);
        IQxSurface* pISurfaces[2] = {};
        // The image call needs the right surface: a result with a left image alone gives
        // OnCaptureData but no OnCaptureImage.
        if (pIResult->GetLRSurface(&pISurfaces[0], &pISurfaces[1]) && pISurfaces[1] != nullptr) {
            IQxSurfaceCollection* pICollection = nullptr;
            if (QxCreateSurfaceCollection(&pICollection) && pICollection->SetSurfaces(pISurfaces, 2)) {
                const SQxFrameProps sProps{0, 0};
                pICallBack->OnCaptureImage(m_pIDataSource, pICollection, &sProps);
            }
            SafeRelease(&pICollection);
        }
        SafeRelease(&pISurfaces[0]);
        SafeRelease(&pISurfaces[1]);
        SafeRelease(&pICallBack);
    }

    IQxDataSource* m_pIDataSource;
    IQxThread* m_pIThread = nullptr;
    IQxEvent* m_pIPauseEvent = nullptr;
    // Written by the loop thread alone; the other threads read it.
    std::atomic<int32_t> m_nLoopState{keLoopNeverRan};
    // The default id equals no running thread, so before the loop runs no caller is mistaken for
    // it.
    std::atomic<std::thread::id> m_idLoop{};
    std::atomic<IQxDataCaptureCallBack*> m_pICaptureCallBack{nullptr};
};

}  // namespace

bool QxCreateSourceDataCapture(IQxDataSource* pIDataSource, IQxDataCapture** ppICapture)
{
    if (ppICapture == nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "QxCreateSourceDataCapture: null out-parameter");
        return false;
    }
    if (pIDataSource == nullptr) {
        *ppICapture = nullptr;
        return false;
    }
    *ppICapture = new CQxSourceDataCapture(pIDataSource);
    return true;
}
