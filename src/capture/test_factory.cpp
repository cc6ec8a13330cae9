/*
 * Owns the diagnostic objects for the factory's lifetime and keeps the crash handler installed for
 * the same span. The saver and the profile are set in the constructor and not replaced, so their
 * getters take no lock; the eye, made on demand, and the replaceable notify go through m_oLock.
 * Except for the profile, a getter adds a reference that the caller must release.
 */
#include "capture/test_factory.h"

#include <mutex>

#include "capture/crash_handler.h"
#include "kernel/debug_profile.h"
#include "capture/test_data_saver.h"
#include "capture/test_eye.h"
#include "kernel/safe.h"

namespace {

class CQxTestFactory final : public IQxTestFactory {
public:
    CQxTestFactory()
    {
        // A failed creation leaves its field null; the factory itself always works.
        QxCreateTestDataSaver(&m_pISaver);
        QxCreateDebugProfile(&m_pIProfile);
        QxInstallCrashHandler();
    }

    ~CQxTestFactory() override
    {
        QxRemoveCrashHandler();
        SafeRelease(&m_pITestEye);
        SafeRelease(&m_pINotify);
        SafeRelease(&m_pISaver);
        SafeDelete(&m_pIProfile);
    }

    bool GetTestEye(IQxTestEye** ppITestEye) override
    {
        if (ppITestEye == nullptr) {
            return false;
        }
        std::lock_guard<std::mutex> guard(m_oLock);
        if (m_pITestEye == nullptr) {
            // Created under the lock, so two first callers cannot each make an eye. The creation's
            // reference stays in the field.
            QxCreateTestEye(&m_pITestEye);
        }
        SafeAddRef(m_pITestEye);
        *ppITestEye = m_pITestEye;
        return *ppITestEye != nullptr;
    }

    bool GetTestDataSaver(IQxTestDataSaver** ppISaver) override
    {
        if (ppISaver == nullptr) {
            return false;
        }
        SafeAddRef(m_pISaver);
        *ppISaver = m_pISaver;
        return *ppISaver != nullptr;
    }

    bool GetTestDataNotify(IQxTestDataNotify** ppINotify) override
    {
        if (ppINotify == nullptr) {
            return false;
        }
        std::lock_guard<std::mutex> guard(m_oLock);
        // Taken under the lock, so SetTestDataNotify cannot release the notify between the read
        // and the AddRef.
        SafeAddRef(m_pINotify);
        *ppINotify = m_pINotify;
        return *ppINotify != nullptr;
    }

    void SetTestDataNotify(IQxTestDataNotify* pINotify) override
    {
        IQxTestDataNotify* pIOld = nullptr;
        {
            std::lock_guard<std::mutex> guard(m_oLock);
            // The old notify is released only after the lock is gone: its last release may run
            // host code that calls back into this factory.
            pIOld = m_pINotify;
            SafeAddRef(pINotify);
            m_pINotify = pINotify;
        }
        SafeRelease(&pIOld);
    }

    bool GetDebugProfile(IQxDebugProfile** ppIProfile) override
    {
        if (ppIProfile == nullptr) {
            return false;
        }
        *ppIProfile = m_pIProfile;
        return *ppIProfile != nullptr;
    }

private:
    std::mutex m_oLock;  // guards the test eye's creation and the notify
    IQxTestEye* m_pITestEye = nullptr;
    IQxTestDataNotify* m_pINotify = nullptr;
    IQxTestDataSaver* m_pISaver = nullptr;      // set once at construction
    IQxDebugProfile* m_pIProfile = nullptr;     // owned outright; set once at construction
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
