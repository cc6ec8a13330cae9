#include "sdk/sdk_app.h"

#include <atomic>

#include "kernel/kernel.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "qxld/qxld_errors.h"
#include "sdk/application.h"

namespace {
// Written only by SDKInit and SDKDestroy (one host thread); read by every export.
std::atomic<CQxApplication*> g_pApplication{nullptr};
}  // namespace

CQxApplication* GetApplication() { return g_pApplication.load(std::memory_order_acquire); }

int SDKInit(int nInitValue)
{
    if (GetApplication() != nullptr) {
        return 0;
    }
    QxKernel::Init(3);
    QxLogUtils::Init();

    CQxApplication* pApp = nullptr;
    if (!CQxApplication::Create(nInitValue, &pApp)) {
        return QXLD_E_NOT_INIT;
    }
    if (!pApp->Start()) {
        pApp->Shutdown();
        SafeRelease(&pApp);
        return QXLD_E_NOT_INIT;
    }
    g_pApplication.store(pApp, std::memory_order_release);
    return 0;
}

void SDKDestroy()
{
    CQxApplication* pApp = g_pApplication.exchange(nullptr, std::memory_order_acq_rel);
    if (pApp != nullptr) {
        pApp->Shutdown();
        SafeRelease(&pApp);
    }
    QxLogUtils::Destroy();
    QxKernel::Close();
}
