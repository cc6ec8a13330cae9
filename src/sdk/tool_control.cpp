#include "sdk/tool_control.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "kernel/log.h"
#include "sdk/delivery_gate.h"
#include "sdk/delivery_mark.h"

struct CQxToolControl::SEntry {
    std::mutex oLock;
    std::condition_variable cvFree;
    // None while free; atomic: the delivery gates' cycle search reads it under their lock.
    std::atomic<std::thread::id> idOwner;
    int nDepth = 0;
};

namespace {

struct SControls {
    std::mutex oLock;
    // An entry lives while a control holds or waits for it; the rest are pruned as keys come.
    std::map<std::pair<const void*, int>, std::weak_ptr<CQxToolControl::SEntry>> mapEntries;
};

// Never destroyed: a tool's thread may still take a control at an exit without QxLd_Destroy.
SControls& Controls()
{
    static SControls* s_pControls = new SControls();
    return *s_pControls;
}

std::shared_ptr<CQxToolControl::SEntry> EntryFor(const void* hOwner, int eDetectType)
{
    SControls& controls = Controls();
    std::lock_guard<std::mutex> guard(controls.oLock);
    std::weak_ptr<CQxToolControl::SEntry>& wEntry = controls.mapEntries[{hOwner, eDetectType}];
    std::shared_ptr<CQxToolControl::SEntry> pEntry = wEntry.lock();
    if (!pEntry) {
        std::erase_if(controls.mapEntries, [](const auto& kv) { return kv.second.expired(); });
        pEntry = std::make_shared<CQxToolControl::SEntry>();
        controls.mapEntries[{hOwner, eDetectType}] = pEntry;
    }
    return pEntry;
}

}  // namespace

CQxToolControl::CQxToolControl(const void* hOwner, int eDetectType, const char* szWho)
    : m_pEntry(EntryFor(hOwner, eDetectType))
{
    const std::thread::id idSelf = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(m_pEntry->oLock);
    if (m_pEntry->idOwner == idSelf) {
        ++m_pEntry->nDepth;
        m_bHeld = true;
        return;
    }
    if (m_pEntry->nDepth != 0 && CQxDeliveryMark::ForTool(hOwner, eDetectType)) {
        return;  // the holder may be waiting for this callback: run beside it
    }
    if (m_pEntry->nDepth != 0) {
        const CQxDeliveryGate::CWaitHolder wait(&m_pEntry->idOwner);
        if (!wait) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError,
                                 "%s: not waiting for the tool's control, held by a thread that waits for this "
                                 "thread's own callback; answered busy",
                                 szWho);
            m_bRefused = true;
            return;
        }
        m_pEntry->cvFree.wait(lock, [&] { return m_pEntry->nDepth == 0; });
    }
    m_pEntry->idOwner = idSelf;
    m_pEntry->nDepth = 1;
    m_bHeld = true;
}

CQxToolControl::~CQxToolControl()
{
    if (!m_bHeld) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_pEntry->oLock);
        if (--m_pEntry->nDepth != 0) {
            return;
        }
        m_pEntry->idOwner = std::thread::id();
    }
    m_pEntry->cvFree.notify_one();
}
