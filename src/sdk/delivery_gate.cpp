#include "sdk/delivery_gate.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>

#include "kernel/log.h"

// Every gate, and which thread waits for which gate: the graph a close looks at before it waits.
struct SQxGateGraph {
    std::mutex oLock;
    std::condition_variable cvLeft;
    // Pruned as sinks go, so it holds about one entry per live sink.
    std::vector<std::weak_ptr<CQxDeliveryGate>> vetGates;
    // One entry per thread inside Close().
    std::map<std::thread::id, const CQxDeliveryGate*> mapWaiting;

    static SQxGateGraph& Get()
    {
        static SQxGateGraph s_oGraph;
        return s_oGraph;
    }

    // Under oLock: whether a callback inside pGate waits, directly or through other gates, for
    // a delivery of idSelf.
    bool ReachesSelf(const CQxDeliveryGate* pGate, std::thread::id idSelf)
    {
        std::vector<std::thread::id> vetTodo;
        std::vector<const CQxDeliveryGate*> vetSeen{pGate};
        auto fnAdd = [&](const CQxDeliveryGate* p, std::thread::id idWaiter) {
            for (std::thread::id id : p->m_vetInside) {
                if (id != idWaiter) {
                    vetTodo.push_back(id);
                }
            }
        };
        fnAdd(pGate, idSelf);
        while (!vetTodo.empty()) {
            const std::thread::id id = vetTodo.back();
            vetTodo.pop_back();
            if (id == idSelf) {
                return true;
            }
            auto it = mapWaiting.find(id);
            if (it == mapWaiting.end() || std::find(vetSeen.begin(), vetSeen.end(), it->second) != vetSeen.end()) {
                continue;
            }
            vetSeen.push_back(it->second);
            fnAdd(it->second, id);
        }
        return false;
    }
};

std::shared_ptr<CQxDeliveryGate> CQxDeliveryGate::Open(const void* hOwner, int eKind)
{
    auto pGate = std::make_shared<CQxDeliveryGate>(hOwner, eKind);
    SQxGateGraph& graph = SQxGateGraph::Get();
    std::lock_guard<std::mutex> guard(graph.oLock);
    std::erase_if(graph.vetGates, [](const std::weak_ptr<CQxDeliveryGate>& w) { return w.expired(); });
    graph.vetGates.push_back(pGate);
    return pGate;
}

bool CQxDeliveryGate::CloseFor(const void* hOwner, int eKind, const char* szWho)
{
    std::vector<std::shared_ptr<CQxDeliveryGate>> vetClose;
    {
        SQxGateGraph& graph = SQxGateGraph::Get();
        std::lock_guard<std::mutex> guard(graph.oLock);
        for (const std::weak_ptr<CQxDeliveryGate>& w : graph.vetGates) {
            std::shared_ptr<CQxDeliveryGate> pGate = w.lock();
            if (pGate && (hOwner == nullptr || (pGate->m_hOwner == hOwner && (eKind == -1 || pGate->m_eKind == eKind)))) {
                vetClose.push_back(std::move(pGate));
            }
        }
    }
    bool bWaited = true;
    for (const std::shared_ptr<CQxDeliveryGate>& pGate : vetClose) {
        bWaited = pGate->Close(szWho) && bWaited;
    }
    return bWaited;
}

bool CQxDeliveryGate::Close(const char* szWho)
{
    const std::thread::id idSelf = std::this_thread::get_id();
    SQxGateGraph& graph = SQxGateGraph::Get();
    std::unique_lock<std::mutex> lock(graph.oLock);
    m_bClosed = true;
    if (graph.ReachesSelf(this, idSelf)) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError,
                             "%s: not waiting for a callback that waits for this thread's own callback; it is called "
                             "no more, and what it ran is stopped by a call from another thread",
                             szWho);
        return false;
    }
    graph.mapWaiting[idSelf] = this;
    graph.cvLeft.wait(lock, [&] {
        return std::all_of(m_vetInside.begin(), m_vetInside.end(), [&](std::thread::id id) { return id == idSelf; });
    });
    graph.mapWaiting.erase(idSelf);
    return true;
}

bool CQxDeliveryGate::_Enter()
{
    SQxGateGraph& graph = SQxGateGraph::Get();
    std::lock_guard<std::mutex> guard(graph.oLock);
    if (m_bClosed) {
        return false;
    }
    m_vetInside.push_back(std::this_thread::get_id());
    return true;
}

void CQxDeliveryGate::_Leave()
{
    SQxGateGraph& graph = SQxGateGraph::Get();
    {
        std::lock_guard<std::mutex> guard(graph.oLock);
        auto it = std::find(m_vetInside.begin(), m_vetInside.end(), std::this_thread::get_id());
        if (it != m_vetInside.end()) {
            m_vetInside.erase(it);
        }
    }
    graph.cvLeft.notify_all();
}

CQxDeliveryGate::CPass::CPass(CQxDeliveryGate* pGate) : m_pGate(pGate)
{
    // A sink with no owner has no gate: nothing can end it but its own release.
    m_bEntered = m_pGate == nullptr || m_pGate->_Enter();
}

CQxDeliveryGate::CPass::~CPass()
{
    if (m_pGate != nullptr && m_bEntered) {
        m_pGate->_Leave();
    }
}
