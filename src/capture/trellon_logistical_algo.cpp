/*
 * Holds one handle of the module in slot kQxAlgoSlotLogistics for the adapter's whole life. Init
 * resolves both entry points and gets the handle, GetAlgoHandle lends it without giving up
 * ownership, and the destructor returns it to the module. The factory hands out an adapter only
 * when Init got a handle.
 */
#include "capture/trellon_logistical_algo.h"

#include "kernel/log.h"

namespace {

CQxAlgoEntry s_fnGetLogisticHandle{kQxAlgoSlotLogistics, "getQxLogisticAPIHandle"};
CQxAlgoEntry s_fnDelLogisticHandle{kQxAlgoSlotLogistics, "delQxLogisticAPIHandle"};
using FnGetHandle = void* (*)();
using FnDelHandle = void (*)(void*);

class CQxTrellonLogisticalAlgo final : public IQxTrellonLogisticalAlgo {
public:
    ~CQxTrellonLogisticalAlgo() override
    {
        if (auto fnDel = s_fnDelLogisticHandle.As<FnDelHandle>()) {
            fnDel(m_pHandle);
            m_pHandle = nullptr;
        }
    }

    bool Init()
    {
        // The delete entry must be there before a handle is asked for, so that none is taken that
        // could not be given back.
        bool bOk = s_fnGetLogisticHandle.Resolve() != nullptr && s_fnDelLogisticHandle.Resolve() != nullptr;
        if (bOk) {
            m_pHandle = s_fnGetLogisticHandle.As<FnGetHandle>()();
            bOk = m_pHandle != nullptr;
        }
        QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "Init Algo %s\r\n", bOk ? "true" : "false");
        return bOk;
    }

    void GetVersion(char*) override {}
    void* GetAlgoHandle() override { return m_pHandle; }
    int SetAlgoParam(void*) override { return 0; }

private:
    void* m_pHandle = nullptr;
};

}  // namespace

bool QxCreateTrellonLogisticalAlgo(IQxEyeAlgo** ppIAlgo)
{
    if (ppIAlgo == nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "QxCreateTrellonLogisticalAlgo: null out-parameter");
        return false;
    }
    auto* p = new CQxTrellonLogisticalAlgo();
    if (!p->Init()) {
        p->Release();
        *ppIAlgo = nullptr;
        return false;
    }
    *ppIAlgo = p;
    return true;
}
