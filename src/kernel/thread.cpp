#include "kernel/thread.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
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

class CQxThread final : public IQxThread {
public:
    explicit CQxThread(uint32_t nAffinityMask) : m_nAffinityMask(nAffinityMask)
    {
        QxKernel::QxCreateEvent(true, false, &m_pIStopEvent);
        QxKernel::QxCreateEvent(true, false, &m_pIEndEvent);
    }

    ~CQxThread() override
    {
        if (m_oThread.joinable()) {
            m_pIStopEvent->Set();
            if (!m_pIEndEvent->Wait(0)) {
                QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "CQxThread %s still running at release, joining",
                                     m_strDescription.c_str());
            }
            m_oThread.join();
        }
        SafeRelease(&m_pIStopEvent);
        SafeRelease(&m_pIEndEvent);
    }

    void SetThreadProc(QxThreadProc fnProc, const char* szDescription, void* pParam) override
    {
        if (m_oThread.joinable()) {
            return;
        }
        m_fnProc = std::move(fnProc);
        m_strDescription = szDescription != nullptr ? szDescription : "";
        m_pParam = pParam;
    }

    bool Start(int /*nFlags*/) override
    {
        if (!m_fnProc || m_oThread.joinable()) {
            return false;
        }
        m_pIStopEvent->Reset();
        m_pIEndEvent->Reset();
        m_bRunning = true;
        m_oThread = std::thread([this] { _Run(); });
        // Named before Start returns, so the thread is known by its name from the first moment
        // anyone can see it.
        pthread_setname_np(m_oThread.native_handle(), ShortName(m_strDescription).c_str());
        return true;
    }

    void Stop() override { m_pIStopEvent->Set(); }

    bool Wait(int nMilliseconds) override
    {
        if (!m_oThread.joinable()) {
            return true;
        }
        if (!m_pIEndEvent->Wait(nMilliseconds)) {
            return false;
        }
        m_oThread.join();
        return true;
    }

    void SetLevel(int nLevel) override
    {
        m_nLevel = nLevel;
        if (m_oThread.joinable()) {
            _ApplyLevel(m_oThread.native_handle());
        }
    }

    bool IsRunning() override { return m_bRunning; }

private:
    void _Run()
    {
        const pthread_t self = pthread_self();
        if (m_nAffinityMask != 0xFFFFFFFFu && m_nAffinityMask != 0) {
            cpu_set_t set;
            CPU_ZERO(&set);
            for (int i = 0; i < 32; ++i) {
                if (m_nAffinityMask & (1u << i)) {
                    CPU_SET(i, &set);
                }
            }
            pthread_setaffinity_np(self, sizeof(set), &set);
        }
        _ApplyLevel(self);
        try {
            m_fnProc(m_pParam, m_pIStopEvent);
        } catch (const std::exception& e) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxThread %s ended by exception: %s",
                                 m_strDescription.c_str(), e.what());
        } catch (...) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxThread %s ended by exception", m_strDescription.c_str());
        }
        m_bRunning = false;
        m_pIEndEvent->Set();
    }

    void _ApplyLevel(pthread_t handle)
    {
        if (m_nLevel <= 0) {
            return;
        }
        // Real-time scheduling needs privileges; without them the thread keeps its policy.
        sched_param param{};
        param.sched_priority = std::min(m_nLevel, sched_get_priority_max(SCHED_RR));
        if (pthread_setschedparam(handle, SCHED_RR, &param) != 0) {
            QxLogUtils::PrintLog(QxLogUtils::keLogDebug, "CQxThread %s keeps normal priority",
                                 m_strDescription.c_str());
        }
    }

    const uint32_t m_nAffinityMask;
    QxThreadProc m_fnProc;
    std::string m_strDescription;
    void* m_pParam = nullptr;
    int m_nLevel = 0;
    std::atomic<bool> m_bRunning{false};
    IQxEvent* m_pIStopEvent = nullptr;
    IQxEvent* m_pIEndEvent = nullptr;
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
