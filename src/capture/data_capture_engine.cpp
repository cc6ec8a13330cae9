#include "capture/data_capture_engine.h"

#include <map>
#include <mutex>

#include "kernel/event.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "qxld/qxld_errors.h"

namespace {

class CQxDataCaptureEngine final : public IQxDataCaptureEngine {
public:
    ~CQxDataCaptureEngine() override
    {
        for (auto& [pKey, pICapture] : m_mapDeviceToCapture) {
            SafeRelease(&pICapture);
        }
        m_mapDeviceToCapture.clear();
        for (SQxWaitSignalInfo& info : m_vetWaitSignal) {
            SafeRelease(&info.pIDevice);
            SafeRelease(&info.pISignal);
        }
        m_vetWaitSignal.clear();
    }

    int GetImage(IQxDataSource* pIDataSource, IQxSurfaceCollection** ppICollection) override
    {
        if (ppICollection == nullptr) {
            return QXLD_E_NULL_INPUT;
        }
        return _Forward(pIDataSource, keGet, [&](IQxDataCapture* p) { return p->GetImage(ppICollection); });
    }

    int GetImage(IQxDevice* pIDevice, IQxSurfaceCollection** ppICollection) override
    {
        if (ppICollection == nullptr) {
            return QXLD_E_NULL_INPUT;
        }
        return _Forward(pIDevice, keGet, [&](IQxDataCapture* p) { return p->GetImage(ppICollection); });
    }

    int Detect(IQxDataSource* pIDataSource, int eDetectType, IQxDetectResult** ppIResult) override
    {
        if (ppIResult == nullptr) {
            return QXLD_E_NULL_INPUT;
        }
        return _Forward(pIDataSource, keStart, [&](IQxDataCapture* p) { return p->Detect(eDetectType, ppIResult); });
    }

    int Detect(IQxDevice* pIDevice, int eDetectType, IQxDetectResult** ppIResult) override
    {
        if (ppIResult == nullptr) {
            return QXLD_E_NULL_INPUT;
        }
        return _Forward(pIDevice, keStart, [&](IQxDataCapture* p) { return p->Detect(eDetectType, ppIResult); });
    }

    int StartCapture(IQxDevice* pIDevice, IQxDataCaptureCallBack* pICallBack) override
    {
        if (pICallBack == nullptr) {
            return QXLD_E_NULL_INPUT;
        }
        return _Forward(pIDevice, keStart, [&](IQxDataCapture* p) { return p->StartCapture(pICallBack); });
    }

    int StopCapture(IQxDevice* pIDevice) override
    {
        const int nResult = _Forward(pIDevice, keStop, [](IQxDataCapture* p) { return p->StopCapture(); });
        _DropWaitSignals(pIDevice, false);
        return nResult;
    }

    int StartAutoDetect(IQxDataSource* pIDataSource, int eDetectType, IQxDataCaptureCallBack* pICallBack,
                        IQxSignal** ppISignal) override
    {
        if (pICallBack == nullptr) {
            return QXLD_E_NULL_INPUT;
        }
        return _Forward(pIDataSource, keStart,
                        [&](IQxDataCapture* p) { return p->StartAutoDetect(eDetectType, pICallBack, ppISignal); });
    }

    int StartAutoDetect(IQxDevice* pIDevice, int eDetectType, IQxDataCaptureCallBack* pICallBack,
                        IQxSignal** ppISignal) override
    {
        if (pICallBack == nullptr) {
            return QXLD_E_NULL_INPUT;
        }
        return _Forward(pIDevice, keStart, [&](IQxDataCapture* p) {
            IQxSignal* pISignalEvt = nullptr;
            const int nResult = p->StartAutoDetect(eDetectType, pICallBack, &pISignalEvt);
            if (pISignalEvt != nullptr) {
                std::lock_guard<std::mutex> guard(m_oWaitSignalLock);
                pIDevice->AddRef();
                pISignalEvt->AddRef();
                m_vetWaitSignal.push_back({pIDevice, pISignalEvt});
            }
            if (ppISignal != nullptr) {
                SafeAddRef(pISignalEvt);
                *ppISignal = pISignalEvt;
            }
            SafeRelease(&pISignalEvt);
            return nResult;
        });
    }

    int StopAutoDetect(IQxDataSource* pIDataSource) override
    {
        return _Forward(pIDataSource, keStop, [](IQxDataCapture* p) { return p->StopAutoDetect(); });
    }

    int StopAutoDetect(IQxDevice* pIDevice) override
    {
        const int nResult = _Forward(pIDevice, keStop, [](IQxDataCapture* p) { return p->StopAutoDetect(); });
        // The stop cancelled the run's signal, whatever the head answered: its entry and the
        // device reference it holds go now, not at the system thread's next pass.
        _DropWaitSignals(pIDevice, false);
        return nResult;
    }

    int RemoveCapture(IQxUnknown* pIDevice) override
    {
        IQxDataCapture* pICapture = nullptr;
        {
            std::lock_guard<std::mutex> guard(m_oCaptureMapLock);
            auto it = m_mapDeviceToCapture.find(pIDevice);
            if (it != m_mapDeviceToCapture.end()) {
                pICapture = it->second;
                m_mapDeviceToCapture.erase(it);
            }
        }
        // Destroying a capture stops its stream and joins its thread: never under the map lock,
        // which every other device's lookup needs.
        SafeRelease(&pICapture);
        // A closed device is released at its close, not when its last run's signal is seen.
        _DropWaitSignals(pIDevice, true);
        return 0;
    }

    size_t WaitSignalCount() override
    {
        std::lock_guard<std::mutex> guard(m_oWaitSignalLock);
        return m_vetWaitSignal.size();
    }

    void PollWaitSignals(std::vector<SQxWaitSignalInfo>* pvetSignals) override
    {
        // Entries are taken out under the lock, references and all: a close that drops the
        // entries of its device meanwhile never releases one this pass still uses.
        std::vector<SQxWaitSignalInfo> vetDone = _TakeWaitSignals([](const SQxWaitSignalInfo& info) {
            const int nState = info.pISignal->GetState(0);
            return nState == IQxSignal::keRaised || nState == IQxSignal::keCancelled;
        });
        for (SQxWaitSignalInfo& info : vetDone) {
            if (pvetSignals != nullptr && info.pISignal->GetState(0) == IQxSignal::keRaised) {
                pvetSignals->push_back(info);  // its references go with it
                continue;
            }
            SafeRelease(&info.pIDevice);
            SafeRelease(&info.pISignal);
        }
    }

private:
    // What a forwarded operation may do about a missing capture object: stops never make one
    // and answer 0; GetImage makes one and answers 0 for a kind without captures; Detect and
    // the starts make one and refuse a kind without captures, so a caller never takes a
    // capture that did not happen for a success.
    enum EForward { keStop, keGet, keStart };

    // Finds or makes the capture of a key; *pbKnown says whether a kind that should have one
    // lacked it (reported as not supported rather than as a silent success).
    template <typename Key>
    IQxDataCapture* _GetCapture(Key* pKey, bool bCreate, bool* pbKnown)
    {
        std::lock_guard<std::mutex> guard(m_oCaptureMapLock);
        *pbKnown = false;
        auto it = m_mapDeviceToCapture.find(pKey);
        if (it != m_mapDeviceToCapture.end()) {
            it->second->AddRef();
            return it->second;
        }
        if (!bCreate) {
            return nullptr;
        }
        IQxDataCapture* pICapture = nullptr;
        if constexpr (std::is_same_v<Key, IQxDevice>) {
            QxCreateDeviceCapture(pKey, &pICapture, pbKnown);
        } else {
            *pbKnown = true;
            QxCreateDataSourceCapture(pKey, &pICapture);
        }
        if (pICapture == nullptr) {
            return nullptr;
        }
        m_mapDeviceToCapture[pKey] = pICapture;
        pICapture->AddRef();
        return pICapture;
    }

    template <typename Key, typename Fn>
    int _Forward(Key* pKey, EForward eForward, Fn&& fn)
    {
        if (pKey == nullptr) {
            return QXLD_E_NULL_INPUT;
        }
        bool bKnown = false;
        IQxDataCapture* pICapture = _GetCapture(pKey, eForward != keStop, &bKnown);
        if (pICapture == nullptr) {
            if (eForward == keStop || (eForward == keGet && !bKnown)) {
                return 0;
            }
            return QXLD_E_NOT_SUPPORTED;
        }
        const int nResult = fn(pICapture);
        SafeRelease(&pICapture);
        return nResult;
    }

    // Takes the entries that fnTake picks out of the wait list, with their references.
    template <typename Fn>
    std::vector<SQxWaitSignalInfo> _TakeWaitSignals(Fn fnTake)
    {
        std::vector<SQxWaitSignalInfo> vetTaken;
        std::lock_guard<std::mutex> guard(m_oWaitSignalLock);
        for (auto it = m_vetWaitSignal.begin(); it != m_vetWaitSignal.end();) {
            if (fnTake(*it)) {
                vetTaken.push_back(*it);
                it = m_vetWaitSignal.erase(it);
            } else {
                ++it;
            }
        }
        return vetTaken;
    }

    // Drops the device's entries (all, or those whose run was cancelled) outside the lock: the
    // last device reference may end its threads.
    void _DropWaitSignals(IQxUnknown* pIDevice, bool bAll)
    {
        std::vector<SQxWaitSignalInfo> vetDropped = _TakeWaitSignals([&](const SQxWaitSignalInfo& info) {
            return info.pIDevice == pIDevice && (bAll || info.pISignal->GetState(0) == IQxSignal::keCancelled);
        });
        for (SQxWaitSignalInfo& info : vetDropped) {
            SafeRelease(&info.pIDevice);
            SafeRelease(&info.pISignal);
        }
    }

    std::mutex m_oCaptureMapLock;
    std::map<IQxUnknown*, IQxDataCapture*> m_mapDeviceToCapture;
    std::mutex m_oWaitSignalLock;
    std::vector<SQxWaitSignalInfo> m_vetWaitSignal;
};

}  // namespace

bool QxCreateDataCaptureEngine(IQxDataCaptureEngine** ppIEngine)
{
    if (ppIEngine == nullptr) {
        return false;
    }
    *ppIEngine = new CQxDataCaptureEngine();
    return true;
}
