/*
 * Records which threads are inside each delivery gate and what waiting threads wait for, and
 * searches that graph before a wait starts, so that callbacks ending each other's runs do not
 * deadlock. A delivery enters through CPass, which notes its thread in the gate; Close shuts the
 * gate and sleeps until no other thread is left inside. CWaitFor and CWaitHolder only announce a
 * wait that their caller makes itself, and must be tested first. One mutex guards the whole graph,
 * so a search and the registration that follows it are a single step.
 */
#include "sdk/delivery_gate.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>

#include "kernel/log.h"

// Every gate, and which thread waits for which gate: the graph a close looks at before it waits.
struct SQxGateGraph {
    std::mutex oLock;
    std::condition_variable cvLeft;
    // Pruned as sinks go, so it holds about one entry per live sink.
    std::vector<std::weak_ptr<CQxDeliveryGate>> vetGates;
    // One entry per gate a thread waits for, inside Close() or a CWaitFor.
    std::multimap<std::thread::id, const CQxDeliveryGate*> mapWaiting;

    // Never destroyed: a delivery thread that outlives main may still leave its gate at exit.
    static SQxGateGraph& Get()
    {
        static SQxGateGraph* s_pGraph = new SQxGateGraph();
        return *s_pGraph;
    }

    // One entry per lock a thread waits for (CWaitHolder): the lock's holder, read as it is now.
    std::multimap<std::thread::id, const std::atomic<std::thread::id>*> mapHolders;

    // Under oLock: whether a callback inside pGate waits, directly or through other gates or
    // locks, for a delivery of idSelf.
    bool ReachesSelf(const CQxDeliveryGate* pGate, std::thread::id idSelf)
    {
        std::vector<std::thread::id> vetTodo;
        AddInside(pGate, idSelf, vetTodo);
        // pGate counts as already seen because its threads have just been added.
        return Reaches(std::move(vetTodo), {pGate}, idSelf);
    }

    // Under oLock: whether thread idHolder waits, directly or through gates or locks, for a
    // delivery of idSelf.
    bool HolderReachesSelf(std::thread::id idHolder, std::thread::id idSelf)
    {
        return Reaches({idHolder}, {}, idSelf);
    }

    // The waiter's own entries are left out: a thread does not wait for its own delivery, and
    // counting it would make a callback that closes its own gate look like a cycle.
    static void AddInside(const CQxDeliveryGate* pGate, std::thread::id idWaiter, std::vector<std::thread::id>& vetTodo)
    {
        for (std::thread::id id : pGate->m_vetInside) {
            if (id != idWaiter) {
                vetTodo.push_back(id);
            }
        }
    }

    // Walks from thread to the gates it waits for, to the threads inside them, and to the holders
    // of locks it waits for. Say A, inside gate 1, closes gate 2, while B, inside gate 2, waits
    // for gate 1. The list starts with B, B leads to gate 1, gate 1 to A, and A is idSelf, so the
    // answer is true. The two seen lists end the walk when it meets a loop that does not include
    // idSelf.
    bool Reaches(std::vector<std::thread::id> vetTodo, std::vector<const CQxDeliveryGate*> vetSeen,
                 std::thread::id idSelf)
    {
        std::vector<std::thread::id> vetSeenThreads;
        while (!vetTodo.empty()) {
            const std::thread::id id = vetTodo.back();
            vetTodo.pop_back();
            if (id == idSelf) {
                return true;
            }
            if (std::find(vetSeenThreads.begin(), vetSeenThreads.end(), id) != vetSeenThreads.end()) {
                continue;
            }
            vetSeenThreads.push_back(id);
            const auto range = mapWaiting.equal_range(id);
            for (auto it = range.first; it != range.second; ++it) {
                if (std::find(vetSeen.begin(), vetSeen.end(), it->second) == vetSeen.end()) {
                    vetSeen.push_back(it->second);
                    AddInside(it->second, id, vetTodo);
                }
            }
            const auto holders = mapHolders.equal_range(id);
            for (auto it = holders.first; it != holders.second; ++it) {
                const std::thread::id idHolder = it->second->load();
                // An empty id is a free lock. A thread may also have obtained the lock it
                // announced, and then it is not waiting for itself.
                if (idHolder != std::thread::id() && idHolder != id) {
                    vetTodo.push_back(idHolder);
                }
            }
        }
        return false;
    }

    // Under oLock: takes out one entry of the thread's waits for pGate.
    void EraseWait(std::thread::id idSelf, const CQxDeliveryGate* pGate)
    {
        const auto range = mapWaiting.equal_range(idSelf);
        for (auto it = range.first; it != range.second; ++it) {
            if (it->second == pGate) {
                mapWaiting.erase(it);
                return;
            }
        }
    }

    static void LogCycle(const char* szWho)
    {
        QxLogUtils::PrintLog(QxLogUtils::keLogError,
                             "%s: not waiting for a callback that waits for this thread's own callback; it is called "
                             "no more, and what it ran is stopped once this callback has returned",
                             szWho);
    }
};

std::shared_ptr<CQxDeliveryGate> CQxDeliveryGate::Open(const void* hOwner, int eKind)
{
    auto pGate = std::make_shared<CQxDeliveryGate>(hOwner, eKind);
    SQxGateGraph& graph = SQxGateGraph::Get();
    std::lock_guard<std::mutex> guard(graph.oLock);
    std::erase_if(graph.vetGates, [](const std::weak_ptr<CQxDeliveryGate>& w) { return w.expired(); });
    // The graph keeps a weak pointer, so the gate lives only as long as the returned pointer and
    // its copies.
    graph.vetGates.push_back(pGate);
    return pGate;
}

// Returns strong pointers, so the gates outlive the lock. It takes oLock itself and must not be
// called with that lock held. A null hOwner selects every live gate and ignores eKind.
std::vector<std::shared_ptr<CQxDeliveryGate>> CQxDeliveryGate::_GatesOf(const void* hOwner, int eKind)
{
    std::vector<std::shared_ptr<CQxDeliveryGate>> vetGates;
    SQxGateGraph& graph = SQxGateGraph::Get();
    std::lock_guard<std::mutex> guard(graph.oLock);
    for (const std::weak_ptr<CQxDeliveryGate>& w : graph.vetGates) {
        std::shared_ptr<CQxDeliveryGate> pGate = w.lock();
        if (pGate && (hOwner == nullptr || (pGate->m_hOwner == hOwner && (eKind == -1 || pGate->m_eKind == eKind)))) {
            vetGates.push_back(std::move(pGate));
        }
    }
    return vetGates;
}

bool CQxDeliveryGate::CloseFor(const void* hOwner, int eKind, const char* szWho)
{
    bool bWaited = true;
    for (const std::shared_ptr<CQxDeliveryGate>& pGate : _GatesOf(hOwner, eKind)) {
        // Close stands left of && so that it runs for every gate; the other way round, the first
        // false would leave the later gates open.
        bWaited = pGate->Close(szWho) && bWaited;
    }
    return bWaited;
}

void CQxDeliveryGate::ShutFor(const void* hOwner, int eKind)
{
    // Collected before the lock below, because _GatesOf locks the same non-recursive mutex.
    const std::vector<std::shared_ptr<CQxDeliveryGate>> vetGates = _GatesOf(hOwner, eKind);
    std::lock_guard<std::mutex> guard(SQxGateGraph::Get().oLock);
    for (const std::shared_ptr<CQxDeliveryGate>& pGate : vetGates) {
        pGate->m_bClosed = true;
    }
}

bool CQxDeliveryGate::Close(const char* szWho)
{
    const std::thread::id idSelf = std::this_thread::get_id();
    SQxGateGraph& graph = SQxGateGraph::Get();
    std::unique_lock<std::mutex> lock(graph.oLock);
    // Set before the search, so the gate is shut even when false is returned.
    m_bClosed = true;
    if (graph.ReachesSelf(this, idSelf)) {
        SQxGateGraph::LogCycle(szWho);
        return false;
    }
    // Registered under the same lock as the search, and before the wait lets go of it, so another
    // closing thread sees this wait in its own search.
    graph.mapWaiting.emplace(idSelf, this);
    graph.cvLeft.wait(lock, [&] {
        // This thread's own entries are allowed to remain; waiting for them would never end when a
        // callback closes its own gate. An empty gate passes at once.
        return std::all_of(m_vetInside.begin(), m_vetInside.end(), [&](std::thread::id id) { return id == idSelf; });
    });
    graph.EraseWait(idSelf, this);
    return true;
}

// Announces the wait for all the gates or for none. On success the gates stay open; when a cycle
// is found they are all shut, and the emptied list leaves the destructor nothing to erase.
CQxDeliveryGate::CWaitFor::CWaitFor(const void* hOwner, int eKind, const char* szWho)
    : m_vetGates(_GatesOf(hOwner, eKind))
{
    const std::thread::id idSelf = std::this_thread::get_id();
    SQxGateGraph& graph = SQxGateGraph::Get();
    std::lock_guard<std::mutex> guard(graph.oLock);
    for (const std::shared_ptr<CQxDeliveryGate>& pGate : m_vetGates) {
        m_bNoCycle = m_bNoCycle && !graph.ReachesSelf(pGate.get(), idSelf);
    }
    if (!m_bNoCycle) {
        SQxGateGraph::LogCycle(szWho);
        for (const std::shared_ptr<CQxDeliveryGate>& pGate : m_vetGates) {
            pGate->m_bClosed = true;
        }
        m_vetGates.clear();
        return;
    }
    for (const std::shared_ptr<CQxDeliveryGate>& pGate : m_vetGates) {
        graph.mapWaiting.emplace(idSelf, pGate.get());
    }
}

CQxDeliveryGate::CWaitFor::~CWaitFor()
{
    // Entries are found by thread id, so the object must be destroyed on the thread that made it.
    const std::thread::id idSelf = std::this_thread::get_id();
    SQxGateGraph& graph = SQxGateGraph::Get();
    std::lock_guard<std::mutex> guard(graph.oLock);
    for (const std::shared_ptr<CQxDeliveryGate>& pGate : m_vetGates) {
        graph.EraseWait(idSelf, pGate.get());
    }
}

CQxDeliveryGate::CWaitHolder::CWaitHolder(const std::atomic<std::thread::id>* pHolder) : m_pHolder(pHolder)
{
    const std::thread::id idSelf = std::this_thread::get_id();
    SQxGateGraph& graph = SQxGateGraph::Get();
    std::lock_guard<std::mutex> guard(graph.oLock);
    const std::thread::id idHolder = m_pHolder->load();
    // A free lock cannot close a cycle. A thread that already holds this lock finds itself at once
    // and gets false too.
    m_bNoCycle = idHolder == std::thread::id() || !graph.HolderReachesSelf(idHolder, idSelf);
    if (m_bNoCycle) {
        // Stores the address, not the id read above, so later searches follow the lock to
        // whichever thread holds it then.
        graph.mapHolders.emplace(idSelf, m_pHolder);
    }
}

CQxDeliveryGate::CWaitHolder::~CWaitHolder()
{
    // A refused wait was not registered, and erasing could take the entry of another wait of this
    // thread for the same lock.
    if (!m_bNoCycle) {
        return;
    }
    const std::thread::id idSelf = std::this_thread::get_id();
    SQxGateGraph& graph = SQxGateGraph::Get();
    std::lock_guard<std::mutex> guard(graph.oLock);
    const auto range = graph.mapHolders.equal_range(idSelf);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == m_pHolder) {
            graph.mapHolders.erase(it);
            return;
        }
    }
}

// Testing the flag and adding the entry happen under one lock, so Close either sees this delivery
// inside or the delivery sees the gate shut. A thread entering twice gets two entries.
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
        // Removes one entry of the calling thread, so it must run on the thread that entered.
        auto it = std::find(m_vetInside.begin(), m_vetInside.end(), std::this_thread::get_id());
        if (it != m_vetInside.end()) {
            m_vetInside.erase(it);
        }
    }
    // All gates share this condition variable, so every waiting closer is woken and tests its own
    // gate again.
    graph.cvLeft.notify_all();
}

CQxDeliveryGate::CPass::CPass(CQxDeliveryGate* pGate) : m_pGate(pGate)
{
    // A sink with no owner has no gate: nothing can end it but its own release.
    m_bEntered = m_pGate == nullptr || m_pGate->_Enter();
}

CQxDeliveryGate::CPass::~CPass()
{
    // A refused pass must not leave, or it would remove the entry of an outer delivery on the same
    // thread.
    if (m_pGate != nullptr && m_bEntered) {
        m_pGate->_Leave();
    }
}
