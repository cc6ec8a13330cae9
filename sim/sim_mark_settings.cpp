/*
 * Answers command 100 of a simulated head from a few fields, so that a host can write mark
 * settings and read them back. The constructor registers one handler, which logs the payload,
 * reads the sub-command and an optional second word, then stores or returns a field. The accessors
 * below work on the same fields, and m_oLock guards them on both sides. The handler captures this,
 * so the object must stay alive as long as the head can still receive command 100.
 */
#include "sim/sim_mark_settings.h"

#include "head/wire_bytes.h"
#include "sim/sim_head.h"

namespace {

std::vector<uint8_t> Word(uint32_t n)
{
    std::vector<uint8_t> vet(4);
    QxWire::PutU32LE(vet.data(), n);
    return vet;
}

}  // namespace

CQxSimMarkSettings::CQxSimMarkSettings(CQxSimHead& oHead)
{
    oHead.Registers().Poke(0x700000, 0, {3, 0, 0, 0});
    oHead.Registers().AddU32(kRegSaturation, 128);
    oHead.SetCommand(100, [this](const SQxSimPacket& s, std::vector<uint8_t>& out) {
        QxWire::CQxWireReader r(s.vetPayload.data(), s.vetPayload.size());
        uint32_t nSub = 0;
        // Refused before the log is written, so each logged payload starts with a whole
        // sub-command word.
        if (!r.U32LE(&nSub)) {
            return kSimErrBadPayload;
        }
        std::lock_guard<std::mutex> guard(m_oLock);
        m_vetLog.push_back(s.vetPayload);
        uint32_t nValue = 0;
        // The second word may be absent, because the queries carry none; the sub-commands that
        // need it test bValue themselves.
        const bool bValue = r.U32LE(&nValue);
        switch (nSub) {
        case 1: m_nMarkType = nValue; return bValue ? 0 : kSimErrBadPayload;
        case 2: m_nDiameter = static_cast<int32_t>(nValue); return bValue ? 0 : kSimErrBadPayload;
        case 3: out = Word(static_cast<uint32_t>(m_nDiameter)); return 0;
        // The value is only checked for presence; the log entry is the sole trace of it.
        case 4: return bValue ? 0 : kSimErrBadPayload;
        case 5: m_nTrace = nValue; return bValue ? 0 : kSimErrBadPayload;
        case 6: out = Word(m_nTrace); return 0;
        case 7: m_nTraceDistance = nValue; return bValue ? 0 : kSimErrBadPayload;
        case 8: out = Word(m_nTraceDistance); return 0;
        case 9: {
            // Exactly four bytes per number must remain. The product is 64-bit because 0x40000001
            // numbers times 4 would wrap to 4 in 32 bits and pass. Checking before assign keeps
            // the old list when a request is refused; a count of 0 with nothing behind it empties
            // the list.
            if (!bValue || r.Left() != 4ull * nValue) {
                return kSimErrBadPayload;
            }
            m_vetIDs.assign(nValue, 0);
            for (uint32_t& n : m_vetIDs) {
                r.U32LE(&n);
            }
            return 0;
        }
        case 10:
            out = Word(m_nClaimedCount >= 0 ? static_cast<uint32_t>(m_nClaimedCount)
                                            : static_cast<uint32_t>(m_vetIDs.size()));
            return 0;
        case 11: {
            // The real size, even when a claimed count is set, so sub-commands 10 and 11 can
            // disagree.
            out = Word(static_cast<uint32_t>(m_vetIDs.size()));
            for (uint32_t n : m_vetIDs) {
                const std::vector<uint8_t> w = Word(n);
                out.insert(out.end(), w.begin(), w.end());
            }
            return 0;
        }
        default: return kSimErrBadPayload;
        }
    });
}

// Returns a copy, so the caller can walk it while the handler goes on appending.
std::vector<std::vector<uint8_t>> CQxSimMarkSettings::Log()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return m_vetLog;
}

void CQxSimMarkSettings::ClearLog()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    m_vetLog.clear();
}

std::vector<uint32_t> CQxSimMarkSettings::SequenceIDs()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return m_vetIDs;
}

void CQxSimMarkSettings::SetSequenceIDs(std::vector<uint32_t> vetIDs)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    m_vetIDs = std::move(vetIDs);
}

void CQxSimMarkSettings::SetClaimedCount(int64_t nCount)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    m_nClaimedCount = nCount;
}

int32_t CQxSimMarkSettings::Diameter()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return m_nDiameter;
}

// Any nonzero word counts as on, while sub-command 6 returns the word exactly as it was stored.
bool CQxSimMarkSettings::Trace()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return m_nTrace != 0;
}
