/*
 * Joins the simulator's parts into one head that answers requests through a table of handlers
 * keyed by command number. The constructor derives address, serial, MAC and identifier and fills
 * the table; Start then opens the transport and after it discovery. For each packet _OnPacket logs
 * the request, runs the handler, lets the fault plan alter the reply and sends it. m_oLock guards
 * the handler table, the log, the data areas and the last parameter block. It is released before a
 * handler runs, because some handlers take it themselves.
 */
#include "sim/sim_head.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <thread>

#include "head/wire_bytes.h"
#include "sim/sim_calib_block.h"
#include "sim/sim_description.h"
#include "sim/sim_laser_algo.h"
#include "sim/sim_periphery.h"

namespace {

constexpr size_t kMaxLog = 10000;
constexpr uint32_t kReplyType = 2;
constexpr uint32_t kPushType = 3;
constexpr uint32_t kTypedPushCommand = 17;
constexpr uint32_t kHeartBeatCommand = 203;

// The hardware address of the card holding the address, so a host that learns the head's
// MAC from its answer can really reach it. False on loopback (no hardware address).
bool CardMAC(const uint8_t* pbyAddress, uint8_t* pbyMAC)
{
    ifaddrs* pList = nullptr;
    if (getifaddrs(&pList) != 0) {
        return false;
    }
    std::string strName;
    // Two passes are needed because getifaddrs lists a card's IPv4 address and its hardware
    // address as separate entries, tied together by the interface name.
    for (ifaddrs* p = pList; p != nullptr; p = p->ifa_next) {
        if (p->ifa_addr != nullptr && p->ifa_addr->sa_family == AF_INET &&
            std::memcmp(&reinterpret_cast<sockaddr_in*>(p->ifa_addr)->sin_addr.s_addr, pbyAddress, 4) == 0) {
            strName = p->ifa_name;
        }
    }
    bool bFound = false;
    for (ifaddrs* p = pList; p != nullptr && !strName.empty(); p = p->ifa_next) {
        if (p->ifa_addr != nullptr && p->ifa_addr->sa_family == AF_PACKET && strName == p->ifa_name) {
            const sockaddr_ll* pLink = reinterpret_cast<const sockaddr_ll*>(p->ifa_addr);
            const uint8_t byZero[6] = {};
            // Loopback reports six zero bytes. Passing over them leaves pbyMAC untouched, so the
            // caller's preset value stays.
            if (pLink->sll_halen == 6 && std::memcmp(pLink->sll_addr, byZero, 6) != 0) {
                std::memcpy(pbyMAC, pLink->sll_addr, 6);
                bFound = true;
            }
        }
    }
    freeifaddrs(pList);
    return bFound;
}

uint64_t Fnv1a(const std::string& str)
{
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : str) {
        // The product wraps at 64 bits, and the same text gives the same value in every run.
        h = (h ^ c) * 1099511628211ull;
    }
    return h;
}

}  // namespace

CQxSimHead::CQxSimHead(SQxSimHeadConfig sConfig) : m_sConfig(std::move(sConfig))
{
    in_addr sAddr{};
    if (inet_pton(AF_INET, m_sConfig.strAddress.c_str(), &sAddr) == 1) {
        std::memcpy(m_byAddress, &sAddr.s_addr, 4);
    }
    m_strSerial = m_sConfig.strSerial;
    if (m_strSerial.empty()) {
        char sz[32];
        std::snprintf(sz, sizeof(sz), "SIM%03u%03u%03u%03u", m_byAddress[0], m_byAddress[1], m_byAddress[2],
                      m_byAddress[3]);
        m_strSerial = sz;
    }
    if (m_strSerial.size() > 16) {
        m_strSerial.resize(16);
    }
    const uint8_t byMAC[6] = {0x02, 0x51, m_byAddress[0], m_byAddress[1], m_byAddress[2], m_byAddress[3]};
    std::memcpy(m_byMAC, byMAC, 6);
    if (m_sConfig.bSetIdentifier) {
        std::memcpy(m_byIdentifier, m_sConfig.byIdentifier, 8);
    } else {
        // The same serial and address give the same identifier in each run. MoveTo does not
        // compute it again, so a head keeps its identifier when its address changes.
        QxWire::PutU64LE(m_byIdentifier, Fnv1a(m_strSerial + "@" + m_sConfig.strAddress));
    }
    // Comes last because the network settings made there take the address and MAC worked out
    // above.
    _InstallDefaults();
}

// The callbacks given to transport and discovery hold this, so both are stopped before the members
// go away.
CQxSimHead::~CQxSimHead() { Stop(); }

bool CQxSimHead::Start(std::string* pstrError)
{
    if (m_bStarted) {
        return true;
    }
    CardMAC(m_byAddress, m_byMAC);  // the made-up MAC stays on loopback
    const bool bLoopback = m_byAddress[0] == 127;
    // A negative setting decides by address: no broadcast on 127.x.x.x, broadcast elsewhere. Zero
    // forces it off, a positive value on.
    const bool bBroadcast = m_sConfig.nBroadcast < 0 ? !bLoopback : m_sConfig.nBroadcast != 0;
    // A typed push of kind 10011 with no body: another host connected.
    const uint8_t byNewClient[4] = {0x1B, 0x27, 0x00, 0x00};
    // Set before the transport starts, so that no connection is accepted without it.
    if (m_sConfig.bNewPeerNotice) {
        m_oTransport.SetNewPeerNotice(
            QxSimBuildPacket(kPushType, kTypedPushCommand, 0, byNewClient, sizeof(byNewClient)));
    }
    if (!m_oTransport.Start(
            m_sConfig.strAddress, m_sConfig.nTcpPort, &m_oFaults,
            [this](CQxSimConnection& oConn, const SQxSimPacket& sPacket) { _OnPacket(oConn, sPacket); }, pstrError)) {
        return false;
    }
    {
        // The MAC may just have come from the card, and MoveTo may have changed the address since
        // these settings were made. Reading them first and writing them back keeps the other
        // fields.
        SQxSimNetSettings sNet = m_pNetConfig->Settings();
        std::memcpy(sNet.byIP, m_byAddress, 4);
        std::memcpy(sNet.byMAC, m_byMAC, 6);
        m_pNetConfig->SetSettings(sNet);
    }
    m_oDiscovery.SetConfigHandler([this](const uint8_t* p, size_t n, const sockaddr_in& sFrom,
                                         std::vector<std::vector<uint8_t>>& vetAnswers) {
        return m_pNetConfig->OnDatagram(p, n, m_byIdentifier, sFrom, vetAnswers);
    });
    // The answer is built anew for each search, so it shows the description as it is at that
    // moment.
    if (!m_oDiscovery.Start(
            m_sConfig.strAddress, m_sConfig.nUdpPort, bBroadcast, m_byIdentifier,
            [this](uint16_t nSequence) { return QxSimBuildSearchAnswer(m_byIdentifier, nSequence, Description()); },
            pstrError)) {
        // Both services run or neither does: without this a failed Start would leave the port open
        // while m_bStarted is still false.
        m_oTransport.Stop();
        return false;
    }
    m_bStarted = true;
    return true;
}

bool CQxSimHead::MoveTo(const std::string& strAddress, std::string* pstrError)
{
    in_addr sAddr{};
    // Checked before Stop, so a bad address leaves the head running where it was.
    if (inet_pton(AF_INET, strAddress.c_str(), &sAddr) != 1) {
        if (pstrError != nullptr) {
            *pstrError = "bad address " + strAddress;
        }
        return false;
    }
    // From here on the old address is given up. If Start fails, the head stays stopped but keeps
    // the new address, and a later Start tries that one.
    Stop();
    m_sConfig.strAddress = strAddress;
    std::memcpy(m_byAddress, &sAddr.s_addr, 4);
    return Start(pstrError);
}

void CQxSimHead::Stop()
{
    // Discovery ends first, so the head stops announcing itself before its connections close. The
    // destructor and MoveTo may call this on a head that never started.
    m_oDiscovery.Stop();
    m_oTransport.Stop();
    m_bStarted = false;
}

std::vector<uint8_t> CQxSimHead::Description() const
{
    SQxSimDescription sDesc;
    sDesc.nHardwareVersion = m_sConfig.nHardwareVersion;
    sDesc.strFirmware = m_sConfig.strFirmware;
    sDesc.nWidth = m_sConfig.nWidth;
    sDesc.nHeight = m_sConfig.nHeight;
    std::memcpy(sDesc.byIP, m_byAddress, 4);
    std::memcpy(sDesc.byMAC, m_byMAC, 6);
    // The field named bySerial carries the 8-byte identifier; the readable serial travels as item
    // 128 below.
    std::memcpy(sDesc.bySerial, m_byIdentifier, 8);
    sDesc.strName = m_sConfig.strName;
    sDesc.vetItems.emplace_back(1, QxSimItemU32(m_sConfig.nCapability));
    sDesc.vetItems.emplace_back(2, QxSimItemU32(m_nUseItem2));
    sDesc.vetItems.emplace_back(4, QxSimItemU32(m_nUseItem4));
    sDesc.vetItems.emplace_back(32, QxSimItemU32(m_sConfig.nResearchFlag));
    sDesc.vetItems.emplace_back(128, QxSimItemText(m_strSerial, 16));
    return QxSimBuildDescription(sDesc);
}

void CQxSimHead::SetCommand(uint32_t nCommand, CommandFn fnHandler)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    // Replaces a handler already set for this number. To extend one instead, fetch it with Command
    // first and call it from the new handler.
    m_mapCommands[nCommand] = std::move(fnHandler);
}

CQxSimHead::CommandFn CQxSimHead::Command(uint32_t nCommand)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    auto it = m_mapCommands.find(nCommand);
    // Returns a copy, which keeps working after the table entry is replaced; an unknown number
    // gives an empty function, which must not be called.
    return it != m_mapCommands.end() ? it->second : CommandFn();
}

// SetCommand and Command take m_oLock, so this must not run with the lock held. The order matters
// for command 12, whose second handler wraps the first.
void CQxSimHead::_InstallDefaults()
{
    // Registers the host reads when it opens a head.
    m_oRegisters.Add(0x1000B4, 32, QxSimItemText(m_sConfig.strName, 32));
    m_oRegisters.AddU32(0x700000, 0);                 // project type
    m_oRegisters.AddU32(0x700004, 256);               // frame header length
    m_oRegisters.AddU32(0x700008, 104);               // section length
    m_oRegisters.AddU32(0x10008C, 0);
    m_oRegisters.AddU32(0x200018, 0);
    m_oRegisters.AddU32(0x120014, 0);                 // capture mode
    _InstallStartupRegisters();
    _InstallSettingRegisters();
    _InstallCalibCommands();
    QxSimInstallLaserAlgo(m_oRegisters);
    QxSimInstallPeriphery(m_oRegisters);

    // The payload starts with the register address; what follows it goes to the register store as
    // it came.
    SetCommand(1, [this](const SQxSimPacket& s, std::vector<uint8_t>& out) {
        if (s.vetPayload.size() < 4) {
            return kSimErrBadPayload;
        }
        return m_oRegisters.Read(QxWire::GetU32LE(s.vetPayload.data()), s.vetPayload.data() + 4,
                                 static_cast<uint32_t>(s.vetPayload.size() - 4), out);
    });
    SetCommand(2, [this](const SQxSimPacket& s, std::vector<uint8_t>&) {
        if (s.vetPayload.size() < 4) {
            return kSimErrBadPayload;
        }
        return m_oRegisters.Write(QxWire::GetU32LE(s.vetPayload.data()), s.vetPayload.data() + 4,
                                  static_cast<uint32_t>(s.vetPayload.size() - 4));
    });
    SetCommand(5, [this](const SQxSimPacket&, std::vector<uint8_t>&) {
        // Only the flag changes here; the handler itself pushes no frame.
        m_bStreaming = true;
        return 0;
    });
    SetCommand(6, [this](const SQxSimPacket&, std::vector<uint8_t>&) {
        m_bStreaming = false;
        return 0;
    });
    SetCommand(12, [this](const SQxSimPacket& s, std::vector<uint8_t>& out) {
        if (s.vetPayload.size() < 2) {
            return kSimErrBadPayload;
        }
        switch (QxWire::GetU16LE(s.vetPayload.data())) {
        case 4: out = Description(); return 0;
        case 8: {
            // Four words: the mode, the address, the mask, and a last one left at zero.
            out.assign(16, 0);
            QxWire::PutU32LE(out.data(), 1);  // static address
            std::memcpy(out.data() + 4, m_byAddress, 4);
            const uint8_t byMask[4] = {255, 0, 0, 0};
            std::memcpy(out.data() + 8, byMask, 4);
            return 0;
        }
        default: return kSimErrBadPayload;
        }
    });
    m_pNetConfig = std::make_unique<CQxSimNetConfig>(m_byAddress, m_byMAC);
    // fnOld is fetched while the new handler is being built, before SetCommand replaces the entry.
    // The network settings see each request first, and what they do not claim falls through to the
    // handler above.
    SetCommand(12, [this, fnOld = Command(12)](const SQxSimPacket& s, std::vector<uint8_t>& out) {
        int32_t nCode = 0;
        return m_pNetConfig->OnCommand(s.vetPayload, &nCode, out) ? nCode : fnOld(s, out);
    });
    SetCommand(13, [this](const SQxSimPacket& s, std::vector<uint8_t>& out) { return _OnDataArea(s, true, out); });
    SetCommand(14, [this](const SQxSimPacket& s, std::vector<uint8_t>& out) { return _OnDataArea(s, false, out); });
    SetCommand(100, [this](const SQxSimPacket& s, std::vector<uint8_t>&) {
        if (s.vetPayload.size() < 4) {
            return kSimErrBadPayload;
        }
        std::lock_guard<std::mutex> guard(m_oLock);
        // Kept whole, unlike the log, which stops at 64 bytes.
        m_vetLastParam = s.vetPayload;
        return 0;
    });
    SetCommand(203, [](const SQxSimPacket&, std::vector<uint8_t>&) { return 0; });
    m_pDebug = std::make_unique<CQxSimDebug>(m_oRegisters);
    m_pAccessories = std::make_unique<CQxSimAccessories>(m_oRegisters);
    m_pServo = std::make_unique<CQxSimServo>(m_oRegisters);
    QxSimInstallCalibBlock(m_oRegisters);
    SetCommand(19, [this](const SQxSimPacket& s, std::vector<uint8_t>& out) { return m_oFileSystem.OnCommand(s, out); });
    // Command 16: the colour camera's trigger carries a u32, the trigger input's none.
    SetCommand(16, [](const SQxSimPacket& s, std::vector<uint8_t>&) {
        // The one handler serves both triggers, so any length other than 0 or 4 is refused.
        return s.vetPayload.size() == 4 || s.vetPayload.empty() ? 0 : kSimErrBadPayload;
    });
    SetCommand(200, [this](const SQxSimPacket& s, std::vector<uint8_t>& out) { return m_pDebug->OnCommand(s, out); });
}

// Serves command 13 as write and 14 as read. Step 1 announces a total, step 2 moves one piece,
// step 3 forgets the area. The area number is also the flash address its offsets count from. Both
// directions share the area's state, so a begin sent with one command also opens the area for the
// other.
int32_t CQxSimHead::_OnDataArea(const SQxSimPacket& s, bool bWrite, std::vector<uint8_t>& vetReply)
{
    QxWire::CQxWireReader r(s.vetPayload.data(), s.vetPayload.size());
    uint32_t nArea = 0;
    uint32_t nStep = 0;
    if (!r.U32LE(&nArea) || !r.U32LE(&nStep)) {
        return kSimErrBadPayload;
    }
    std::lock_guard<std::mutex> guard(m_oLock);
    // An area not seen before is created here unbegun, so step 2 on it is refused.
    SQxArea& sArea = m_mapAreas[nArea];
    switch (nStep) {
    case 3:
        sArea = SQxArea{};
        return 0;
    case 1: {
        uint32_t nTotal = 0;
        if (!r.U32LE(&nTotal)) {
            return kSimErrBadPayload;
        }
        sArea.bBegun = true;
        sArea.nTotal = nTotal;
        return 0;
    }
    case 2: {
        uint32_t nOffset = 0;
        uint32_t nLength = 0;
        // Subtracting avoids the sum nOffset + nLength, which could wrap in 32 bits; the test
        // before it ensures that nTotal - nOffset is not negative. With a total of 100, offset 90
        // takes 10 bytes but not 11.
        if (!sArea.bBegun || !r.U32LE(&nOffset) || !r.U32LE(&nLength) || nOffset > sArea.nTotal ||
            nLength > sArea.nTotal - nOffset) {
            return kSimErrBadAreaStep;
        }
        // Asked before any byte moves, so a failing write leaves the flash as it was. The address
        // is summed in 64 bits so that it cannot wrap.
        if (const int32_t nFault = m_oFlash.Fault(bWrite, static_cast<uint64_t>(nArea) + nOffset, nLength); nFault != 0) {
            return nFault;
        }
        if (bWrite) {
            // A write must bring exactly the bytes it announces, since Write below reads nLength
            // bytes from the cursor.
            if (r.Left() != nLength) {
                return kSimErrBadPayload;
            }
            m_oFlash.Write(static_cast<uint64_t>(nArea) + nOffset, r.Cur(), nLength);
        } else {
            vetReply.resize(nLength);
            m_oFlash.Read(static_cast<uint64_t>(nArea) + nOffset, vetReply.data(), nLength);
        }
        return 0;
    }
    default: return kSimErrBadAreaStep;
    }
}

// Returns an index that stays valid while old records drop out, because m_nLogBase counts the
// records removed from the front. With 10000 records and base 0, the next one pushes the base to 1
// and gets index 10000.
size_t CQxSimHead::_Log(const SQxSimPacket& sPacket)
{
    SQxSimRequestRecord sRec;
    sRec.nType = sPacket.nType;
    sRec.nCommand = sPacket.nCommand;
    sRec.nSequence = sPacket.nSequence;
    sRec.nPayloadLength = static_cast<uint32_t>(sPacket.vetPayload.size());
    // Only the first 64 bytes are kept; nPayloadLength still tells the full size.
    sRec.vetPayload.assign(sPacket.vetPayload.begin(),
                           sPacket.vetPayload.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(64, sPacket.vetPayload.size())));
    sRec.tpIn = std::chrono::steady_clock::now();
    sRec.tpReplyDue = sRec.tpIn;
    std::lock_guard<std::mutex> guard(m_oLock);
    if (m_deqLog.size() >= kMaxLog) {
        m_deqLog.pop_front();
        ++m_nLogBase;
    }
    m_deqLog.push_back(std::move(sRec));
    return static_cast<size_t>(m_nLogBase + m_deqLog.size() - 1);
}

void CQxSimHead::_LogReply(size_t nIndex, std::chrono::steady_clock::time_point tpDue)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    // The record may have been dropped or cleared while the handler ran, and then there is nothing
    // to mark. The first test also keeps the unsigned subtraction from wrapping.
    if (nIndex >= m_nLogBase && nIndex - m_nLogBase < m_deqLog.size()) {
        m_deqLog[nIndex - m_nLogBase].tpReplyDue = tpDue;
        m_deqLog[nIndex - m_nLogBase].bReplied = true;
    }
}

void CQxSimHead::_OnPacket(CQxSimConnection& oConn, const SQxSimPacket& sPacket)
{
    // Logged before the type is looked at, so ignored packets appear in Requests() as well.
    const size_t nLogIndex = _Log(sPacket);
    if (sPacket.nType != 1 && sPacket.nType != kPushType) {
        return;  // replies and unknown types from the host mean nothing to a head
    }
    CommandFn fnHandler;
    {
        // The handler is copied under the lock and called without it. Calling it inside would
        // deadlock, as _OnDataArea and command 100 lock the same mutex.
        std::lock_guard<std::mutex> guard(m_oLock);
        auto it = m_mapCommands.find(sPacket.nCommand);
        if (it != m_mapCommands.end()) {
            fnHandler = it->second;
        }
    }
    std::vector<uint8_t> vetData;
    // The handler runs whatever the fault plan says later, so a request whose reply is dropped or
    // cut has still taken effect.
    const int32_t nCode = fnHandler ? fnHandler(sPacket, vetData) : kSimErrUnknownCommand;
    if (sPacket.nType == kPushType) {
        return;  // one-way: nobody waits
    }
    if (sPacket.nCommand == kHeartBeatCommand && m_oFaults.StallHeartBeat()) {
        return;  // a stalled head takes the heartbeat and says nothing
    }
    const SQxSimReplyPlan sPlan = m_oFaults.PlanReply(sPacket.nCommand);
    if (sPlan.bCut) {
        oConn.Cut();
        return;
    }
    if (sPlan.bDrop) {
        return;
    }
    // Negative means no change. This pads or cuts the data behind the result code, while
    // nShortPayload further down resizes the whole payload: a value of 2 leaves half of the code.
    if (sPlan.nDataLength >= 0) {
        vetData.resize(static_cast<size_t>(sPlan.nDataLength), 0);
    }
    std::vector<uint8_t> vetPayload(4 + vetData.size());
    QxWire::PutU32LE(vetPayload.data(), static_cast<uint32_t>(nCode));
    if (!vetData.empty()) {
        std::memcpy(vetPayload.data() + 4, vetData.data(), vetData.size());
    }
    if (sPlan.nShortPayload >= 0) {
        vetPayload.resize(static_cast<size_t>(sPlan.nShortPayload));
    }
    // Built after the payload is altered, so the packet is made for the altered length. Junk goes
    // in front of the finished packet, and the host has to find the start behind it.
    std::vector<uint8_t> vetPacket = QxSimBuildPacket(kReplyType, sPacket.nCommand, sPacket.nSequence,
                                                      vetPayload.data(), static_cast<uint32_t>(vetPayload.size()));
    if (sPlan.nJunkBytes != 0) {
        std::vector<uint8_t> vetJunk(sPlan.nJunkBytes, 0x5A);
        vetPacket.insert(vetPacket.begin(), vetJunk.begin(), vetJunk.end());
    }
    // Marked before sending, so a test that has received the reply finds its record complete.
    _LogReply(nLogIndex, std::chrono::steady_clock::now() + std::chrono::milliseconds(sPlan.nDelayMs));
    oConn.Send(std::move(vetPacket), sPlan.nDelayMs);
}

void CQxSimHead::Push(uint32_t nCommand, const std::vector<uint8_t>& vetPayload)
{
    // The sequence number is 0 because a push answers no request, and the payload goes out without
    // a result code in front.
    m_oTransport.SendToAll(QxSimBuildPacket(kPushType, nCommand, 0, vetPayload.data(),
                                            static_cast<uint32_t>(vetPayload.size())));
}

bool CQxSimHead::WaitForConnections(size_t n, int nTimeoutMs)
{
    const auto tpEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    // The count is tested before the deadline, so a timeout of 0 still succeeds when enough
    // connections are live.
    while (m_oTransport.LiveConnections() < n) {
        if (std::chrono::steady_clock::now() >= tpEnd) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::vector<SQxSimRequestRecord> CQxSimHead::Requests()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return std::vector<SQxSimRequestRecord>(m_deqLog.begin(), m_deqLog.end());
}

void CQxSimHead::ClearRequests()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    // The base moves on by the cleared records, so an index still held by a running _OnPacket
    // cannot mark a newer record.
    m_nLogBase += m_deqLog.size();
    m_deqLog.clear();
}

uint32_t CQxSimHead::TimeStampMask(uint32_t nHardwareVersion)
{
    // Indexed by hardware version 0 to 8; later versions use all 32 bits. The mask sets where the
    // stamp wraps: 0x7FFFFF at the 1 microsecond tick of version 3 wraps after about 8.4 seconds.
    static constexpr uint32_t kMasks[] = {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFF, 0x7FFFF,
                                          0x7FFFF,    0x7FFFF,    0x1FFFFFFF, 0x7FFFF};
    return nHardwareVersion < std::size(kMasks) ? kMasks[nHardwareVersion] : 0xFFFFFFFFu;
}

double CQxSimHead::TimeStampTick(uint32_t nHardwareVersion)
{
    // Seconds per tick, in the same version order as the masks; versions past the table get 5
    // nanoseconds.
    static constexpr double kTicks[] = {8.5e-9, 1e-8, 1e-8, 1e-6, 1e-5, 1e-5, 1e-5, 1e-5, 1e-5};
    return nHardwareVersion < std::size(kTicks) ? kTicks[nHardwareVersion] : 5e-9;
}

uint32_t CQxSimHead::ClockStamp(std::chrono::steady_clock::time_point tpAt)
{
    double dTick = 5e-9;
    std::vector<uint8_t> vet;
    // The tick register counts only while bit 0x10 of 0x100034 is set and it holds the 8 bytes of
    // a double; otherwise the tick stays at 5 nanoseconds.
    if ((m_oRegisters.PeekU32(0x100034) & 0x10) != 0 && m_oRegisters.Peek(0x10005C, vet) && vet.size() >= 8) {
        double d = 0.0;
        std::memcpy(&d, vet.data(), sizeof(d));
        // Zero, a negative value or NaN would spoil the division below, so such a tick is passed
        // over.
        if (std::isfinite(d) && d > 0.0) {
            dTick = d;
        }
    }
    const std::chrono::duration<double> dElapsed = tpAt - m_tpStart;
    // A time before the start gives 0, since converting a negative double to an unsigned integer
    // is undefined.
    if (dElapsed.count() <= 0.0) {
        return 0;
    }
    // Counted in 64 bits and masked afterwards, so a long run wraps as the hardware version
    // demands: with 0x7FFFFF and 5 nanoseconds about every 42 milliseconds.
    const uint64_t nTicks = static_cast<uint64_t>(dElapsed.count() / dTick);
    return static_cast<uint32_t>(nTicks & TimeStampMask(m_sConfig.nHardwareVersion));
}
