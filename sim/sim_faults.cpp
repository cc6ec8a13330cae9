/*
 * Holds a list of fault rules and condenses those that match a command into one plan per reply.
 * Adding, clearing and planning share a lock, while the connection-wide switches are atomics.
 */
#include "sim/sim_faults.h"

void CQxSimFaults::Add(const SQxSimFaultRule& sRule)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    m_vetRules.push_back(sRule);
}

void CQxSimFaults::Clear()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    m_vetRules.clear();
    m_nMaxChunk = 0;
    m_nJunkNext = 0;
    m_bRefuse = false;
    m_bStallHeartBeat = false;
    m_nAcceptDelayMs = 0;
}

SQxSimReplyPlan CQxSimFaults::PlanReply(uint32_t nCommand)
{
    SQxSimReplyPlan sPlan;
    std::lock_guard<std::mutex> guard(m_oLock);
    // Rules apply in the order they were added: different kinds combine, and a later one of the
    // same kind overwrites the value.
    for (auto it = m_vetRules.begin(); it != m_vetRules.end();) {
        if (it->nCommand >= 0 && static_cast<uint32_t>(it->nCommand) != nCommand) {
            ++it;
            continue;
        }
        switch (it->eKind) {
        case EQxSimFault::DropReply: sPlan.bDrop = true; break;
        case EQxSimFault::CutConnection: sPlan.bCut = true; break;
        case EQxSimFault::DelayReply: sPlan.nDelayMs = it->nValue; break;
        case EQxSimFault::ReplyDataLength: sPlan.nDataLength = it->nValue; break;
        // The mask keeps the length within 0 to 3, so 6 becomes 2.
        case EQxSimFault::ShortPayload: sPlan.nShortPayload = static_cast<int32_t>(it->nValue & 3); break;
        case EQxSimFault::JunkBefore: sPlan.nJunkBytes = it->nValue; break;
        }
        // A count of 1 is used up at the first match. Negative counts skip the decrement and stay
        // until Clear.
        if (it->nCount > 0 && --it->nCount == 0) {
            it = m_vetRules.erase(it);
        } else {
            ++it;
        }
    }
    return sPlan;
}
