#include "capture/algo_factory.h"

#include "kernel/log.h"
#include "qxld/qxld_errors.h"

namespace {

// Module loading joins with the algorithm adapters; until then no module is available and
// every request says so.
class CQxEyeAlgoFactory final : public IQxEyeAlgoFactory {
public:
    int LoadAlgoModule(int nSlot, IQxDevice* pIDevice) override
    {
        if (pIDevice == nullptr) {
            return QXLD_E_NULL_INPUT;
        }
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxEyeAlgoFactory::LoadAlgoModule slot %d not available",
                             nSlot);
        return QXLD_E_NOT_SUPPORTED;
    }

    int CreateAlgoByName(const char* szName, IQxDevice* pIDevice, void**, char*) override
    {
        if (pIDevice == nullptr) {
            return QXLD_E_NULL_INPUT;
        }
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxEyeAlgoFactory::CreateAlgoByName %s not available",
                             szName != nullptr ? szName : "(null)");
        return QXLD_E_NOT_SUPPORTED;
    }

    int CreateAlgo(int nType, IQxDevice* pIDevice, IQxEyeAlgo**) override
    {
        if (pIDevice == nullptr) {
            return QXLD_E_NULL_INPUT;
        }
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxEyeAlgoFactory::CreateAlgo type %d not available", nType);
        return QXLD_E_NOT_SUPPORTED;
    }
};

}  // namespace

bool QxGetEyeAlgoFactory(IQxEyeAlgoFactory** ppIFactory)
{
    if (ppIFactory == nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "Param is Null");
        return false;
    }
    *ppIFactory = new CQxEyeAlgoFactory();
    return true;
}
