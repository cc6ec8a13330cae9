/*
 * Keeps one set of network settings that two channels read and change: OnCommand serves the
 * command channel and OnDatagram the UDP requests. Both take a sub-kind from the first two payload
 * bytes, check the length of a change and update m_sSettings under m_oLock. A malformed change
 * gets an error code on the command channel but silence over UDP. OnDatagram also logs requests
 * and frames its answers with BuildAnswer, then gives them to the send hook or leaves them to the
 * caller. The fault setters take effect from the next request, since the handlers read those
 * fields under the same lock.
 */
#include "sim/sim_net_config.h"

#include <cstring>

#include "head/wire_bytes.h"
#include "sim/sim_registers.h"

namespace {

constexpr uint32_t kRequestPreamble = 0xE4E3E2E1;
constexpr uint16_t kConfigRequest = 1;
constexpr uint16_t kNetworkCommand = 12;
constexpr size_t kRequestHeader = 32;  // bytes before the payload
// Once the log is full, later requests are still processed but no longer recorded, so the oldest
// ones are kept.
constexpr size_t kMaxUdpLog = 1000;

}  // namespace

// Reads 4 and 6 bytes from the pointers. Mode, mask and gateway keep the defaults of the struct.
CQxSimNetConfig::CQxSimNetConfig(const uint8_t* pbyIP, const uint8_t* pbyMAC)
{
    std::memcpy(m_sSettings.byIP, pbyIP, 4);
    std::memcpy(m_sSettings.byMAC, pbyMAC, 6);
}

// Call with m_oLock held: it reads the settings without locking, and std::mutex cannot be locked
// twice by one thread. The MAC is not part of the block.
std::vector<uint8_t> CQxSimNetConfig::_SettingsBytes()
{
    std::vector<uint8_t> vet(16, 0);
    QxWire::PutU32LE(vet.data(), m_sSettings.nMode);
    std::memcpy(vet.data() + 4, m_sSettings.byIP, 4);
    std::memcpy(vet.data() + 8, m_sSettings.byMask, 4);
    std::memcpy(vet.data() + 12, m_sSettings.byGateway, 4);
    return vet;
}

// False means not handled, and *pnCode is then left untouched; a handled but malformed request
// returns true with an error code.
bool CQxSimNetConfig::OnCommand(const std::vector<uint8_t>& vetPayload, int32_t* pnCode, std::vector<uint8_t>& vetOut)
{
    if (vetPayload.size() < 2) {
        return false;
    }
    const uint8_t* p = vetPayload.data();
    const size_t n = vetPayload.size();
    std::lock_guard<std::mutex> guard(m_oLock);
    switch (QxWire::GetU16LE(p)) {
    case 2:
        if (n != 8) {
            *pnCode = kSimErrBadPayload;
            return true;
        }
        std::memcpy(m_sSettings.byMAC, p + 2, 6);
        *pnCode = 0;
        return true;
    case 5:
        if (n != 6) {
            *pnCode = kSimErrBadPayload;
            return true;
        }
        m_sSettings.nMode = QxWire::GetU32LE(p + 2);
        *pnCode = 0;
        return true;
    case 7:
        // 18 bytes are the sub-kind (2), a word that must be 1 (4), and address, mask and gateway
        // (4 each).
        if (n != 18 || QxWire::GetU32LE(p + 2) != 1) {
            *pnCode = kSimErrBadPayload;
            return true;
        }
        // Tested after the format, so a malformed request still gets kSimErrBadPayload, and before
        // the copies, so a refusal changes nothing.
        if (m_nRefuseAddressCode != 0) {
            *pnCode = m_nRefuseAddressCode;
            return true;
        }
        std::memcpy(m_sSettings.byIP, p + 6, 4);
        std::memcpy(m_sSettings.byMask, p + 10, 4);
        std::memcpy(m_sSettings.byGateway, p + 14, 4);
        m_sSettings.nMode = 1;
        *pnCode = 0;
        return true;
    case 8:
        vetOut = _SettingsBytes();
        // Can only shorten the reply: 0 leaves it empty with code 0, and 16 or more leaves it
        // whole.
        if (m_nQueryReplyBytes >= 0 && static_cast<size_t>(m_nQueryReplyBytes) < vetOut.size()) {
            vetOut.resize(static_cast<size_t>(m_nQueryReplyBytes));
        }
        *pnCode = 0;
        return true;
    default: return false;
    }
}

bool CQxSimNetConfig::OnDatagram(const uint8_t* pData, size_t nLength, const uint8_t* pbyIdentifier,
                                 const sockaddr_in& sFrom, std::vector<std::vector<uint8_t>>& vetAnswers)
{
    // The length test must come first, as it covers the fixed offsets read below, up to the
    // sub-kind at 32. The request kind is big-endian, while the command fields are little-endian.
    if (nLength < kRequestHeader + 2 || QxWire::GetU32LE(pData) != kRequestPreamble ||
        QxWire::GetU16BE(pData + 14) != kConfigRequest || QxWire::GetU16LE(pData + 26) != kNetworkCommand) {
        return false;
    }
    const uint16_t nCommandLength = QxWire::GetU16LE(pData + 28);
    // The command length is the payload plus 6, and two more bytes follow the payload. A static
    // address request has 18 payload bytes, so its length field is 24 and the datagram needs at
    // least 32 + 18 + 2 = 52 bytes. The minimum of 8 guarantees a sub-kind.
    if (nCommandLength < 8 || kRequestHeader + (nCommandLength - 6u) + 2u > nLength) {
        return true;  // a configuration request, but not a whole one: nothing to answer
    }
    const size_t nPayload = nCommandLength - 6u;
    const uint8_t* p = pData + kRequestHeader;
    SQxSimNetRequest sRequest;
    sRequest.nSequence = QxWire::GetU16LE(pData + 30);
    sRequest.nSubKind = QxWire::GetU16LE(p);
    sRequest.vetPayload.assign(p + 2, p + nPayload);
    SendFn fnSend;
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        // Logged before the silent test and the payload checks, so requests that get no answer
        // show up too.
        if (m_vetUdp.size() < kMaxUdpLog) {
            m_vetUdp.push_back(sRequest);
        }
        if (m_bSilent) {
            return true;
        }
        switch (sRequest.nSubKind) {
        case 7:
            if (nPayload != 18 || QxWire::GetU32LE(p + 2) != 1) {
                return true;
            }
            // The refusal code is not consulted here; it applies to the command channel alone.
            std::memcpy(m_sSettings.byIP, p + 6, 4);
            std::memcpy(m_sSettings.byMask, p + 10, 4);
            std::memcpy(m_sSettings.byGateway, p + 14, 4);
            m_sSettings.nMode = 1;
            vetAnswers.push_back(BuildAnswer(pbyIdentifier, 5, sRequest.nSequence, {0, 0, 0, 0}));
            break;
        case 5:
            if (nPayload != 6) {
                return true;
            }
            m_sSettings.nMode = QxWire::GetU32LE(p + 2);
            vetAnswers.push_back(BuildAnswer(pbyIdentifier, 5, sRequest.nSequence, {0, 0, 0, 0}));
            break;
        case 8:
            if (!m_bQueryWithoutSettings) {
                vetAnswers.push_back(BuildAnswer(pbyIdentifier, 4, sRequest.nSequence, _SettingsBytes()));
            }
            vetAnswers.push_back(BuildAnswer(pbyIdentifier, 8, sRequest.nSequence, {}));
            break;
        default: return true;
        }
        // The hook is copied under the lock but called after its release, so it may call back into
        // this object without a deadlock.
        fnSend = m_fnSend;
    }
    // Sends and clears everything in vetAnswers, so it should arrive empty; clearing keeps the
    // caller from sending the answers a second time.
    if (fnSend) {
        for (const auto& vet : vetAnswers) {
            fnSend(vet, sFrom);
        }
        vetAnswers.clear();
    }
    return true;
}

// The frame is a 36-byte head, the payload and two closing bytes, with unset bytes left zero. The
// length field counts the payload plus 14: the 16 settings bytes give 30 in a 54-byte frame. The
// identifier must supply 8 bytes. The preamble and the word at 24 are little-endian, the other
// numbers big-endian.
std::vector<uint8_t> CQxSimNetConfig::BuildAnswer(const uint8_t* pbyIdentifier, uint16_t nKind, uint16_t nSequence,
                                                  const std::vector<uint8_t>& vetPayload)
{
    std::vector<uint8_t> vet(36 + vetPayload.size() + 2, 0);
    QxWire::PutU32LE(vet.data(), kRequestPreamble);
    std::memcpy(vet.data() + 4, pbyIdentifier, 8);
    QxWire::PutU16BE(vet.data() + 12, 64);
    QxWire::PutU16BE(vet.data() + 14, kNetworkCommand);
    QxWire::PutU16LE(vet.data() + 24, 0x4253);
    QxWire::PutU16BE(vet.data() + 26, nKind);
    QxWire::PutU16BE(vet.data() + 28, static_cast<uint16_t>(vetPayload.size() + 14));
    QxWire::PutU16BE(vet.data() + 34, nSequence);
    // An empty vector may return a null data(), which memcpy must not be given even for zero
    // bytes.
    if (!vetPayload.empty()) {
        std::memcpy(vet.data() + 36, vetPayload.data(), vetPayload.size());
    }
    vet[36 + vetPayload.size()] = 0x45;
    vet[37 + vetPayload.size()] = 0x42;
    return vet;
}

SQxSimNetSettings CQxSimNetConfig::Settings()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return m_sSettings;
}

void CQxSimNetConfig::SetSettings(const SQxSimNetSettings& s)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    m_sSettings = s;
}

std::vector<SQxSimNetRequest> CQxSimNetConfig::UdpRequests()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return m_vetUdp;
}

void CQxSimNetConfig::SetSilent(bool b)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    m_bSilent = b;
}

void CQxSimNetConfig::SetQueryWithoutSettings(bool b)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    m_bQueryWithoutSettings = b;
}

void CQxSimNetConfig::SetRefuseAddressCode(int32_t n)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    m_nRefuseAddressCode = n;
}

// An empty function removes the hook, and answers go back to the caller through vetAnswers.
void CQxSimNetConfig::SetSendHook(SendFn fn)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    m_fnSend = std::move(fn);
}

void CQxSimNetConfig::SetQueryReplyBytes(int32_t n)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    m_nQueryReplyBytes = n;
}
