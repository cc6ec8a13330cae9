#include "capture/data_capture_engine.h"

#include <map>
#include <mutex>
#include <set>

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
        return _Forward(pIDevice, keStop, [](IQxDataCapture* p) { return p->StopCapture(); });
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
        return _Forward(pIDevice, keStop, [](IQxDataCapture* p) { return p->StopAutoDetect(); });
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
        return 0;
    }

    size_t WaitSignalCount() override
    {
        std::lock_guard<std::mutex> guard(m_oWaitSignalLock);
        return m_vetWaitSignal.size();
    }

    void PollWaitSignals(std::vector<SQxWaitSignalInfo>* pvetSignals) override
    {
        std::vector<SQxWaitSignalInfo> vetCaptureInfo;
        {
            std::lock_guard<std::mutex> guard(m_oWaitSignalLock);
            vetCaptureInfo = m_vetWaitSignal;
        }
        std::set<IQxSignal*> setRemoveEvt;
        for (SQxWaitSignalInfo& info : vetCaptureInfo) {
            const int nState = info.pISignal->GetState(0);
            if (nState == IQxSignal::keRaised && pvetSignals != nullptr) {
                pvetSignals->push_back(info);
                setRemoveEvt.insert(info.pISignal);
            } else if (nState == IQxSignal::keRaised || nState == IQxSignal::keCancelled) {
                setRemoveEvt.insert(info.pISignal);
                SafeRelease(&info.pIDevice);
                SafeRelease(&info.pISignal);
            }
        }
        if (setRemoveEvt.empty()) {
            return;
        }
        std::lock_guard<std::mutex> guard(m_oWaitSignalLock);
        for (auto it = m_vetWaitSignal.begin(); it != m_vetWaitSignal.end() && !setRemoveEvt.empty();) {
            if (setRemoveEvt.erase(it->pISignal) > 0) {
                it = m_vetWaitSignal.erase(it);
            } else {
                ++it;
            }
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
