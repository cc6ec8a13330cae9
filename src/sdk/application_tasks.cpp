// The application's two service threads and the tasks they start.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <memory>
#include <system_error>

#include "capture/data_capture_engine.h"
#include "head/chain/kestrin_device.h"
#include "kernel/device_manager.h"
#include "kernel/global_setting.h"
#include "kernel/log.h"
#include "kernel/mem_block.h"
#include "kernel/safe.h"
#include "kernel/service_clock.h"
#include "sdk/application.h"
#include "sdk/device_center.h"

namespace {

// Polling period while something can only be polled (signals of running captures, tasks in
// flight). Otherwise the system thread sleeps until its earliest due time (heartbeats, the
// strobe switch-off, idle buffers), woken sooner by the service clock (a head opened, a strobe
// switched on, stop); the task thread sleeps until its reconnect pass or a report.
constexpr int kPassWaitMs = 10;
// The starting value of each system pass; due times can only shorten it.
constexpr int64_t kSystemLongestSleepMs = 60000;
constexpr int64_t kStrobeRetryMs = 100;  // a switch-off the head refused is tried again this soon
constexpr double kReconnectPeriodMs = 3000.0;
constexpr int kIdlePassWaitMs = static_cast<int>(kReconnectPeriodMs);
// Reports waiting for the task thread; beyond this a report is dropped (and logged).
constexpr size_t kMaxQueuedTasks = 1024;

// Number of coming task starts that _StartTask makes fail; 0 in normal running.
std::atomic<int> g_nTaskStartFaultsForTest{0};

bool HeartBeatEnabled() { return QxGlobalSetting::GetSetting()->bHeartBeat != 0; }

// Adds no reference, so the result is good only as long as the caller's own pointer. Null or
// another device type gives null.
IQxKestrinDevice* AsKestrin(IQxDevice* pIDevice)
{
    if (pIDevice == nullptr || pIDevice->GetDeviceType() != 4) {
        return nullptr;
    }
    return dynamic_cast<IQxKestrinDevice*>(pIDevice);
}

// Owns one reference to each argument and releases both at the end, whatever the device turns out
// to be. The data-lost flag set last is what lets a later DeviceLostTask raise event 10, so events
// 9 and 10 come as a pair.
void DataLostTask(IQxDevice* pIDevice, CQxSDKDeviceCenter* pICenter)
{
    if (auto* pITrellon = dynamic_cast<IQxTrellonDevice*>(pIDevice)) {
        pITrellon->RaiseDeviceEvent(9);
        // Zero-filled so that slots the call leaves alone are skipped below; each filled slot
        // carries a reference that is released in the loop.
        IQxDetect* apTools[kDetectTypeCount] = {};
        if (pICenter != nullptr && pICenter->GetAllDetectByDevice(pIDevice, apTools) == 0) {
            for (IQxDetect*& pITool : apTools) {
                if (pITool != nullptr) {
                    // Detection is stopped before its sink is cleared.
                    pITool->StartAutoDetect(false);
                    pITool->ClearResultSink();
                    SafeRelease(&pITool);
                }
            }
        }
        if (auto* pIKestrin = dynamic_cast<IQxKestrinDevice*>(pIDevice)) {
            pIKestrin->SetDataLost(true);
        }
    }
    SafeRelease(&pICenter);
    SafeRelease(&pIDevice);
}

void DeviceLostTask(IQxDevice* pIDevice)
{
    if (auto* pIKestrin = dynamic_cast<IQxKestrinDevice*>(pIDevice)) {
        pIKestrin->AbortCapture();
        // Event 10 is raised only after a data loss was flagged, and the flag is cleared with it,
        // so a second device-lost report without a new data loss raises nothing. The capture is
        // aborted in either case.
        if (pIKestrin->IsDataLost()) {
            pIKestrin->RaiseDeviceEvent(10);
            pIKestrin->SetDataLost(false);
        }
    }
    SafeRelease(&pIDevice);
}

void ReconnectTask(IQxKestrinDevice* pIKestrin)
{
    if (pIKestrin != nullptr) {
        pIKestrin->ReConnectDevice();
    }
    // Gives back the reference _ReconnectPass took for this task.
    SafeRelease(&pIKestrin);
}

}  // namespace

// Only queues the report; the work happens later in DeviceLostTask, started from the task thread.
// The entry has no signal, so the next pass starts it at once.
void CQxApplication::OnDeviceLost(IQxDevice* pIDevice)
{
    if (pIDevice == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> guard(m_oTaskMutex);
    if (m_lstSDKTask.size() >= kMaxQueuedTasks) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxApplication::OnDeviceLost task list full, report dropped");
        return;
    }
    // Taken after the full-list check, so a dropped report leaves no reference behind.
    // DeviceLostTask releases it.
    pIDevice->AddRef();
    m_lstSDKTask.push_back({3, pIDevice, nullptr});
    if (m_pITaskWake != nullptr) {
        m_pITaskWake->Set();
    }
}

size_t CQxApplication::PendingTaskCount()
{
    std::lock_guard<std::mutex> guard(m_oTaskMutex);
    // Counts only entries not yet taken over by the task thread; those it holds back for a signal
    // are in its own list.
    return m_lstSDKTask.size();
}

void CQxApplication::SetTaskStartFaultsForTest(int nCount) { g_nTaskStartFaultsForTest = nCount; }

// Normally returns at once and keeps the future in m_vetTaskFuture; if no thread can be started,
// it returns only after the task has run here. That vector is used without a lock, so calls belong
// on the task thread, as those from _TaskPass and _ReconnectPass do.
void CQxApplication::_StartTask(std::function<void()> fnTask)
{
    // The task owns references it releases when it runs. A failed start destroys what was
    // handed to std::async, so the task is kept here too and then runs on this thread.
    auto pTask = std::make_shared<std::function<void()>>(std::move(fnTask));
    std::shared_future<void> future;
    try {
        // With a count of 2 the next two starts throw and the third goes through. The load comes
        // first so that normal starts do not drive the counter below zero.
        if (g_nTaskStartFaultsForTest.load() > 0 && g_nTaskStartFaultsForTest.fetch_sub(1) > 0) {
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        future = std::async(std::launch::async, [pTask] { (*pTask)(); }).share();
    } catch (const std::exception& e) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxApplication: task thread not started (%s), task runs inline",
                             e.what());
        try {
            (*pTask)();
        } catch (const std::exception& eTask) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxApplication: inline task failed: %s", eTask.what());
        }
        return;
    }
    m_vetTaskFuture.push_back(std::move(future));
}

unsigned CQxApplication::_OnSystemThread(void*, IQxEvent* pIStopEvent)
{
    // Stop ends the sleep as the clock's other wake-ups do.
    const uint64_t nWaker = pIStopEvent->AddWaker([] { QxServiceClock::Wake(); });
    while (!pIStopEvent->Wait(0)) {
        // Taken before the pass and handed to SleepUntil, so that a wake arriving while the pass
        // runs is not slept through.
        const uint64_t nTicket = QxServiceClock::Ticket();
        const int nWaitMs = _SystemPass();
        QxServiceClock::SleepUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(nWaitMs), nTicket);
    }
    pIStopEvent->RemoveWaker(nWaker);
    return 0;
}

// Does the due work once and returns the milliseconds until the next is due. With a pool update
// due in 4000 ms and a heartbeat in 700 ms it returns 700; a capture signal still being polled
// brings that down to 10.
int CQxApplication::_SystemPass()
{
    int64_t nWaitMs = kSystemLongestSleepMs;
    const auto fnDue = [&nWaitMs](int64_t nDue) {
        // A negative due time means nothing is pending and is ignored. 0 is raised to 1, so the
        // result is never a zero sleep.
        if (nDue >= 0) {
            nWaitMs = std::min(nWaitMs, std::max<int64_t>(1, nDue));
        }
    };
    if (m_pIMemPool != nullptr) {
        m_pIMemPool->Update();
        fnDue(m_pIMemPool->UpdateDueInMs());
    }
    if (m_pIDataCaptureEngine != nullptr) {
        std::vector<IQxDataCaptureEngine::SQxWaitSignalInfo> vetSignals;
        m_pIDataCaptureEngine->PollWaitSignals(&vetSignals);
        std::lock_guard<std::mutex> guard(m_oTaskMutex);
        for (auto& info : vetSignals) {
            if (m_lstSDKTask.size() >= kMaxQueuedTasks) {
                QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxApplication data-loss report dropped: task list full");
                // A polled signal comes with references to itself and its device. A dropped report
                // must release both; a queued one passes them on to the task entry.
                SafeRelease(&info.pISignal);
                SafeRelease(&info.pIDevice);
                continue;
            }
            m_lstSDKTask.push_back({2, info.pIDevice, info.pISignal});
        }
        if (!vetSignals.empty() && m_pITaskWake != nullptr) {
            m_pITaskWake->Set();
        }
        if (m_pIDataCaptureEngine->WaitSignalCount() != 0) {
            fnDue(kPassWaitMs);  // a running capture's loss signal is polled
        }
    }
    if (m_pIDeviceManager == nullptr) {
        return static_cast<int>(nWaitMs);
    }
    std::vector<IQxDevice*> vetDevices;
    // The list holds references, given back by SafeReleaseAll below, so a device closed meanwhile
    // stays alive for this pass.
    GetAllOpenDevice(vetDevices);
    const bool bHeartBeat = HeartBeatEnabled();
    for (IQxDevice* pIDevice : vetDevices) {
        if (IQxKestrinDevice* pIKestrin = AsKestrin(pIDevice)) {
            if (bHeartBeat) {
                pIKestrin->CheckHeartBeat();
                fnDue(pIKestrin->HeartBeatDueInMs());
            }
            // Runs even with heartbeats turned off, since the strobe switch-off does not depend on
            // that setting.
            pIKestrin->CheckAutoTurnOffStrobeLaser();
            const int64_t nStrobeDue = pIKestrin->AutoTurnOffDueInMs();
            // Still 0 right after the check means the switch-off did not take. Passing 0 on would
            // retry every millisecond; this makes it 100.
            fnDue(nStrobeDue == 0 ? kStrobeRetryMs : nStrobeDue);
        }
    }
    SafeReleaseAll(vetDevices);
    return static_cast<int>(nWaitMs);
}

unsigned CQxApplication::_OnTaskThread(void*, IQxEvent* pIStopEvent)
{
    std::list<_SQxSDKTaskElement> lstSDKTask;
    std::chrono::steady_clock::time_point tpLast = std::chrono::steady_clock::now();
    int nWaitMs = kPassWaitMs;
    while (true) {
        m_pITaskWake->Wait(nWaitMs);
        // Stop is looked at only after the wait, so a stop that does not also set m_pITaskWake is
        // noticed when the wait runs out, 3000 ms at the latest.
        if (pIStopEvent->Wait(0)) {
            break;
        }
        nWaitMs = _TaskPass(lstSDKTask, tpLast);
    }
    // Entries still waiting for their signal are given up here without being started.
    _ReleaseTasks(lstSDKTask);
    return 0;
}

int CQxApplication::_TaskPass(std::list<_SQxSDKTaskElement>& lstSDKTask,
                              std::chrono::steady_clock::time_point& tpLast)
{
    std::vector<std::shared_future<void>> vetFutures;
    // Keeps only unfinished futures. Destroying the last future of a std::async task blocks until
    // that task ends, so dropping an unfinished one would stall this thread.
    vetFutures.swap(m_vetTaskFuture);
    for (std::shared_future<void>& fut : vetFutures) {
        if (fut.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            m_vetTaskFuture.push_back(std::move(fut));
        }
    }

    if (HeartBeatEnabled()) {
        _ReconnectPass(tpLast);
    }

    {
        std::lock_guard<std::mutex> guard(m_oTaskMutex);
        // Moves the queue out under the lock, and tasks start after it is released. A task that
        // runs inline and reports a lost device would otherwise lock the same mutex twice on one
        // thread.
        lstSDKTask.splice(lstSDKTask.end(), m_lstSDKTask);
    }

    for (auto it = lstSDKTask.begin(); it != lstSDKTask.end();) {
        // An entry without a signal is ready at once. One whose signal is not raised stays in the
        // list for the next pass, and later entries may overtake it.
        const bool bReady = it->pISignal == nullptr || it->pISignal->GetState(0) == IQxSignal::keRaised;
        if (!bReady) {
            ++it;
            continue;
        }
        IQxDevice* pIDevice = it->pIDevice;  // its reference passes to the task
        if (it->nType == 2) {
            CQxSDKDeviceCenter* pICenter = m_pIDeviceCenter;
            // A reference for the task; DataLostTask releases it.
            SafeAddRef(pICenter);
            _StartTask([pIDevice, pICenter] { DataLostTask(pIDevice, pICenter); });
        } else if (it->nType == 3) {
            _StartTask([pIDevice] { DeviceLostTask(pIDevice); });
        } else {
            // No task takes over an unknown type, so its device reference ends here.
            SafeRelease(&pIDevice);
        }
        SafeRelease(&it->pISignal);
        it = lstSDKTask.erase(it);
    }
    if (!m_vetTaskFuture.empty() || !lstSDKTask.empty()) {
        return kPassWaitMs;  // tasks in flight or waiting on a signal
    }
    if (!HeartBeatEnabled()) {
        return kIdlePassWaitMs;
    }
    const double dElapsedMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - tpLast).count();
    // With 1200 ms gone the wait is 3000 - 1200 + 1 = 1801 ms. The extra millisecond is there
    // because _ReconnectPass needs more than 3000 ms, so waking exactly on time would do nothing.
    // The clamp turns an overdue, negative value into 1.
    const double dDueMs = std::clamp(kReconnectPeriodMs - dElapsedMs + 1.0, 1.0, double{kIdlePassWaitMs});
    return static_cast<int>(std::ceil(dDueMs));
}

void CQxApplication::_ReconnectPass(std::chrono::steady_clock::time_point& tpLast)
{
    const auto tpNow = std::chrono::steady_clock::now();
    const double dElapsedMs = std::chrono::duration<double, std::milli>(tpNow - tpLast).count();
    if (dElapsedMs <= kReconnectPeriodMs || m_pIDeviceManager == nullptr) {
        return;
    }
    // Moved only when a pass really runs; an early return leaves the period counting.
    tpLast = tpNow;
    std::vector<IQxDevice*> vetDevices;
    GetAllOpenDevice(vetDevices);
    for (IQxDevice* pIDevice : vetDevices) {
        IQxKestrinDevice* pIKestrin = AsKestrin(pIDevice);
        if (pIKestrin != nullptr && !pIKestrin->IsConnected()) {
            QxLogUtils::PrintLog(QxLogUtils::keLogDebug, "Reconnect %p", static_cast<void*>(pIKestrin));
            // The task may outlive this function, and SafeReleaseAll below drops the list's own
            // reference.
            pIKestrin->AddRef();
            _StartTask([pIKestrin] { ReconnectTask(pIKestrin); });
        }
    }
    SafeReleaseAll(vetDevices);
}
