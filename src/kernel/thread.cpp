#include "kernel/thread.h"

#include "kernel/late_release.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "kernel/log.h"
#include "kernel/safe.h"

namespace {

// "std::bind(&CQxApplication::_OnSystemThread, ...)" -> "_OnSystemThread", cut to 15 bytes.
std::string ShortName(const std::string& strDescription)
{
    std::string strName = strDescription;
    const size_t nColons = strName.rfind("::", strName.find(','));
    if (nColons != std::string::npos) {
        strName = strName.substr(nColons + 2);
    }
    const size_t nEnd = strName.find_first_of(", )");
    if (nEnd != std::string::npos) {
        strName.resize(nEnd);
    }
    if (strName.empty()) {
        strName = "qxld";
    }
    return strName.substr(0, 15);
}

// What the running thread uses. It is shared with the thread, so that an object released from
// its own procedure can let the thread finish on its own.
struct SQxThreadRun {
    explicit SQxThreadRun(uint32_t nMask) : nAffinityMask(nMask)
    {
        QxKernel::QxCreateEvent(true, false, &pIStopEvent);
        QxKernel::QxCreateEvent(true, false, &pIEndEvent);
    }
    ~SQxThreadRun()
    {
        SafeRelease(&pIStopEvent);
        SafeRelease(&pIEndEvent);
    }
    SQxThreadRun(const SQxThreadRun&) = delete;
    SQxThreadRun& operator=(const SQxThreadRun&) = delete;

    const uint32_t nAffinityMask;
    QxThreadProc fnProc;
    std::string strDescription;
    void* pParam = nullptr;
    int nLevel = 0;
    std::atomic<bool> bRunning{false};
    IQxEvent* pIStopEvent = nullptr;
    IQxEvent* pIEndEvent = nullptr;
};

void ApplyLevel(const SQxThreadRun& run, pthread_t handle)
{
    if (run.nLevel <= 0) {
        return;
    }
    // Real-time scheduling needs privileges; without them the thread keeps its policy.
    sched_param param{};
    param.sched_priority = std::min(run.nLevel, sched_get_priority_max(SCHED_RR));
    if (pthread_setschedparam(handle, SCHED_RR, &param) != 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogDebug, "CQxThread %s keeps normal priority", run.strDescription.c_str());
    }
}

void RunThread(SQxThreadRun& run)
{
    const pthread_t self = pthread_self();
    if (run.nAffinityMask != 0xFFFFFFFFu && run.nAffinityMask != 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (int i = 0; i < 32; ++i) {
            if (run.nAffinityMask & (1u << i)) {
                CPU_SET(i, &set);
            }
        }
        pthread_setaffinity_np(self, sizeof(set), &set);
    }
    ApplyLevel(run, self);
    try {
        // The SDK's threads capture and deliver: a tool's last release there goes to the finisher.
        const CQxDeliveryThread oDelivering;
        run.fnProc(run.pParam, run.pIStopEvent);
    } catch (const std::exception& e) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxThread %s ended by exception: %s",
                             run.strDescription.c_str(), e.what());
    } catch (...) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxThread %s ended by exception", run.strDescription.c_str());
    }
    run.bRunning = false;
    run.pIEndEvent->Set();
}

class CQxThread final : public IQxThread {
public:
    explicit CQxThread(uint32_t nAffinityMask) : m_pRun(std::make_shared<SQxThreadRun>(nAffinityMask)) {}

    ~CQxThread() override
    {
        if (!m_oThread.joinable()) {
            return;
        }
        m_pRun->pIStopEvent->Set();
        if (m_oThread.get_id() == std::this_thread::get_id()) {
            // Released from its own procedure: joining would wait for itself. The thread keeps
            // what it uses and ends when the procedure returns.
            m_oThread.detach();
            return;
        }
        if (!m_pRun->pIEndEvent->Wait(0)) {
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "CQxThread %s still running at release, joining",
                                 m_pRun->strDescription.c_str());
        }
        m_oThread.join();
    }

    void SetThreadProc(QxThreadProc fnProc, const char* szDescription, void* pParam) override
    {
        if (m_oThread.joinable()) {
            return;
        }
        m_pRun->fnProc = std::move(fnProc);
        m_pRun->strDescription = szDescription != nullptr ? szDescription : "";
        m_pRun->pParam = pParam;
    }

    bool Start(int /*nFlags*/) override
    {
        if (!m_pRun->fnProc || m_oThread.joinable()) {
            return false;
        }
        m_pRun->pIStopEvent->Reset();
        m_pRun->pIEndEvent->Reset();
        m_pRun->bRunning = true;
        m_oThread = std::thread([pRun = m_pRun] { RunThread(*pRun); });
        // Named before Start returns, so the thread is known by its name from the first moment
        // anyone can see it.
        pthread_setname_np(m_oThread.native_handle(), ShortName(m_pRun->strDescription).c_str());
        return true;
    }

    void Stop() override { m_pRun->pIStopEvent->Set(); }

    bool Wait(int nMilliseconds) override
    {
        if (!m_oThread.joinable()) {
            return true;
        }
        if (!m_pRun->pIEndEvent->Wait(nMilliseconds)) {
            return false;
        }
        m_oThread.join();
        return true;
    }

    void SetLevel(int nLevel) override
    {
        m_pRun->nLevel = nLevel;
        if (m_oThread.joinable()) {
            ApplyLevel(*m_pRun, m_oThread.native_handle());
        }
    }

    bool IsRunning() override { return m_pRun->bRunning; }

private:
    const std::shared_ptr<SQxThreadRun> m_pRun;
    std::thread m_oThread;
};

}  // namespace

namespace QxKernel {

bool QxCreateThread(IQxThread** ppIThread, uint32_t nAffinityMask)
{
    if (ppIThread == nullptr) {
        return false;
    }
    *ppIThread = new CQxThread(nAffinityMask);
    return true;
}

}  // namespace QxKernel
