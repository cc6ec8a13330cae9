#include "capture/test_factory.h"

#include <mutex>

#include "kernel/safe.h"

namespace {

// The test eye, the saver and the debug profile join with the diagnostics; until then the
// factory holds only the notify a host registers.
class CQxTestFactory final : public IQxTestFactory {
public:
    ~CQxTestFactory() override { SafeRelease(&m_pINotify); }

    bool GetTestEye(IQxTestEye** ppITestEye) override
    {
        (void)ppITestEye;
        return false;
    }

    bool GetTestDataSaver(IQxTestDataSaver** ppISaver) override
    {
        (void)ppISaver;
        return false;
    }

    bool GetTestDataNotify(IQxTestDataNotify** ppINotify) override
    {
        if (ppINotify == nullptr) {
            return false;
        }
        std::lock_guard<std::mutex> guard(m_oLock);
        SafeAddRef(m_pINotify);
        *ppINotify = m_pINotify;
        return *ppINotify != nullptr;
    }

    void SetTestDataNotify(IQxTestDataNotify* pINotify) override
    {
        IQxTestDataNotify* pIOld = nullptr;
        {
            std::lock_guard<std::mutex> guard(m_oLock);
            pIOld = m_pINotify;
            SafeAddRef(pINotify);
            m_pINotify = pINotify;
        }
        SafeRelease(&pIOld);
    }

    bool GetDebugProfile(IQxDebugProfile** ppIProfile) override
    {
        (void)ppIProfile;
        return false;
    }

private:
    std::mutex m_oLock;
    IQxTestDataNotify* m_pINotify = nullptr;
};

}  // namespace

bool QxCreateTestFactory(IQxTestFactory** ppIFactory)
{
    if (ppIFactory == nullptr) {
        return false;
    }
    *ppIFactory = new CQxTestFactory();
    return true;
}
