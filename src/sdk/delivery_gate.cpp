#include "sdk/delivery_gate.h"

#include <algorithm>

namespace {

struct SGates {
    std::mutex oLock;
    // Pruned as sinks go, so it holds about one entry per live sink.
    std::vector<std::weak_ptr<CQxDeliveryGate>> vetGates;
};

SGates& Gates()
{
    static SGates s_oGates;
    return s_oGates;
}

}  // namespace

std::shared_ptr<CQxDeliveryGate> CQxDeliveryGate::Open(const void* hOwner, int eDetectType)
{
    auto pGate = std::make_shared<CQxDeliveryGate>(hOwner, eDetectType);
    SGates& gates = Gates();
    std::lock_guard<std::mutex> guard(gates.oLock);
    std::erase_if(gates.vetGates, [](const std::weak_ptr<CQxDeliveryGate>& w) { return w.expired(); });
    gates.vetGates.push_back(pGate);
    return pGate;
}

void CQxDeliveryGate::CloseFor(const void* hOwner, int eDetectType)
{
    std::vector<std::shared_ptr<CQxDeliveryGate>> vetClose;
    {
        SGates& gates = Gates();
        std::lock_guard<std::mutex> guard(gates.oLock);
        for (const std::weak_ptr<CQxDeliveryGate>& w : gates.vetGates) {
            std::shared_ptr<CQxDeliveryGate> pGate = w.lock();
            if (pGate && (hOwner == nullptr ||
                          (pGate->m_hOwner == hOwner && (eDetectType < 0 || pGate->m_eDetectType == eDetectType)))) {
                vetClose.push_back(std::move(pGate));
            }
        }
    }
    for (const std::shared_ptr<CQxDeliveryGate>& pGate : vetClose) {
        pGate->Close();
    }
}

void CQxDeliveryGate::Close()
{
    const std::thread::id idSelf = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(m_oLock);
    m_bClosed = true;
    m_cvLeft.wait(lock, [&] {
        return std::all_of(m_vetInside.begin(), m_vetInside.end(), [&](std::thread::id id) { return id == idSelf; });
    });
}

bool CQxDeliveryGate::_Enter()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    if (m_bClosed) {
        return false;
    }
    m_vetInside.push_back(std::this_thread::get_id());
    return true;
}

void CQxDeliveryGate::_Leave()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    auto it = std::find(m_vetInside.begin(), m_vetInside.end(), std::this_thread::get_id());
    if (it != m_vetInside.end()) {
        m_vetInside.erase(it);
    }
    m_cvLeft.notify_all();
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
