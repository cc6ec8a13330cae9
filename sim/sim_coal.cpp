/*
 * Serves the head's command 100 from a table of prepared replies keyed by the payload's first
 * word; one mutex guards that table and the log of payloads.
 */
#include "sim/sim_coal.h"

#include "head/wire_bytes.h"
#include "sim/sim_head.h"

CQxSimCoal::CQxSimCoal(CQxSimHead& oHead)
{
    oHead.SetCommand(100, [this](const SQxSimPacket& s, std::vector<uint8_t>& vetOut) -> int32_t {
        // A payload too short to hold a code is refused before logging, so it leaves no entry.
        if (s.vetPayload.size() < 4) {
            return kSimErrBadPayload;
        }
        std::lock_guard<std::mutex> guard(m_oLock);
        m_vetLog.push_back(s.vetPayload);
        auto it = m_mapReplies.find(QxWire::GetU32LE(s.vetPayload.data()));
        if (it == m_mapReplies.end()) {
            return 0;
        }
        // Bytes stored with a non-zero answer are not sent.
        if (it->second.nAnswer == 0) {
            vetOut = it->second.vetBytes;
        }
        return it->second.nAnswer;
    });
}

void CQxSimCoal::SetReply(uint32_t nCode, std::vector<uint8_t> vetReply, int32_t nAnswer)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    m_mapReplies[nCode] = SQxReply{std::move(vetReply), nAnswer};
}

std::vector<std::vector<uint8_t>> CQxSimCoal::Log()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return m_vetLog;
}
