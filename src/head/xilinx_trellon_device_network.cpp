// Network configuration and identity of an open head: address, mask, gateway, address mode
// and MAC over command 12 of the command channel, device ID and name over registers, and the
// network-speed check.
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "head/wire_bytes.h"
#include "head/xilinx_commands.h"
#include "head/xilinx_eye_cmd_executer.h"
#include "head/xilinx_trellon_device.h"
#include "kernel/log.h"
#include "kernel/system_utils.h"
#include "kernel/safe.h"
#include "net/net_utils.h"
#include "qxld/qxld_errors.h"

namespace {

// Commands that set or ask for network values are packed into small little-endian payloads and go
// through _NetworkCommand, which needs an open device; the ID, the name and the head's link speed
// go through registers instead. The host also keeps its own copy of the address as text, guarded
// by m_oOperationMutex. ConfigEthernetInfo changes that copy only after the command has succeeded,
// while UpdateDeviceIP changes it without contacting the head.
constexpr uint32_t kRegDeviceID = 0x100030;
constexpr uint32_t kDeviceIDSize = 16;
constexpr uint32_t kRegDeviceName = 0x1000B4;
constexpr size_t kMaxNameLength = 31;  // the 32-byte register keeps the NUL
constexpr uint32_t kRegLinkSpeed = 0x710018;
constexpr uint32_t kAddressReplySize = 16;  // mode, address, mask, gateway

}  // namespace

// A null pReply selects a send without reply data. Otherwise pReply is filled only on success, so
// callers may ignore their buffer after any error.
int CQxXilinxTrellonDevice::_NetworkCommand(const uint8_t* pPayload, uint32_t nLength, uint8_t* pReply,
                                            uint32_t nReplySize)
{
    if (m_pICmdExecuter == nullptr) {
        return QXLD_E_NOT_OPEN;
    }
    if (pReply == nullptr) {
        return m_pICmdExecuter->SendCommandNoReply(keXilinxCmd_Network, pPayload, nLength);
    }
    QxRef<IQxMemBlock> pIReply;
    const int nResult = m_pICmdExecuter->SendCommand(keXilinxCmd_Network, pPayload, nLength, pIReply.Out());
    if (nResult != 0) {
        return nResult;
    }
    SQxMemBlockInfo sInfo{};
    if (!pIReply || !pIReply->Lock(&sInfo)) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonDevice: network query answered without data");
        return QXLD_E_REPLY_SIZE;
    }
    int nCode = 0;
    // Longer replies are accepted and cut to the wanted size: with nReplySize 16, a 20-byte reply
    // yields its first 16 bytes and a 12-byte one fails.
    if (sInfo.nLength < nReplySize) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonDevice: network query answered %u bytes, %u expected",
                             sInfo.nLength, nReplySize);
        nCode = QXLD_E_REPLY_SIZE;
    } else {
        std::memcpy(pReply, sInfo.pData, nReplySize);
    }
    // Reached from both branches, so a short reply is unlocked too, and only after the copy is
    // done.
    pIReply->Unlock();
    return nCode;
}

void CQxXilinxTrellonDevice::_SetKeptIP(const uint8_t* pbyIP)
{
    char szIP[16];
    IPToString(pbyIP, szIP);
    std::lock_guard<CQxOperationLock> guard(m_oOperationMutex);
    std::snprintf(m_sDeviceInfo.sBase.szIP, sizeof(m_sDeviceInfo.sBase.szIP), "%s", szIP);
    std::snprintf(m_sDeviceInfo.szDeviceIP, sizeof(m_sDeviceInfo.szDeviceIP), "%s", szIP);
}

int CQxXilinxTrellonDevice::ConfigEthernetInfo(const uint8_t* pbyIP, const int32_t* pnMask, const int32_t* pnGateway)
{
    if (pbyIP == nullptr || pnMask == nullptr || pnGateway == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    // Two bytes of kind, four holding 1, then address, mask and gateway of four bytes each: 2 + 4
    // + 3 * 4 = 18. Mask and gateway are copied as they lie in memory, so the caller's integers
    // must already hold their bytes in sending order.
    uint8_t byPayload[18];
    QxWire::PutU16LE(byPayload, keXilinxNet_StaticAddress);
    QxWire::PutU32LE(byPayload + 2, 1);
    std::memcpy(byPayload + 6, pbyIP, 4);
    std::memcpy(byPayload + 10, pnMask, 4);
    std::memcpy(byPayload + 14, pnGateway, 4);
    const int nResult = _NetworkCommand(byPayload, sizeof(byPayload), nullptr, 0);
    if (nResult != 0) {
        // The head keeps its old address: so do the host's neighbour table and the kept texts.
        return nResult;
    }
    uint8_t byOldIP[4] = {};
    uint8_t byMac[6] = {};
    SQxNetCardInfo sCard{};
    bool bOldIP = false;
    bool bMac = false;
    {
        // Takes a snapshot under the lock, so the ARP calls below run without holding it.
        std::lock_guard<CQxOperationLock> guard(m_oOperationMutex);
        char szText[sizeof(m_sDeviceInfo.szDeviceMAC) + 1] = {};
        std::memcpy(szText, m_sDeviceInfo.szDeviceIP, sizeof(m_sDeviceInfo.szDeviceIP));
        bOldIP = StringToIP(szText, byOldIP);
        std::memcpy(szText, m_sDeviceInfo.szDeviceMAC, sizeof(m_sDeviceInfo.szDeviceMAC));
        bMac = StringToMac(szText, byMac);
        sCard = m_sDeviceInfo.sNetCard;
    }
    // The head has already taken the new address here, so a missing privilege only skips the ARP
    // entry and the call still succeeds.
    if (!QxSystemUtils::HasNetAdminCapability()) {
        QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "No ARP entry for %d.%d.%d.%d: no network privilege", pbyIP[0],
                             pbyIP[1], pbyIP[2], pbyIP[3]);
    } else if (bMac) {
        // The old entry goes first: if old and new address are equal, the reverse order would
        // delete the entry just set.
        if (bOldIP) {
            DeleteArpEntry(&sCard, byOldIP, byMac);
        }
        SetStaticArpEntry(&sCard, pbyIP, byMac);
    }
    // Has to follow the snapshot, or byOldIP would already be the new address.
    _SetKeptIP(pbyIP);
    return 0;
}

// The reply starts with the mode, which is skipped here, so the address begins at byte 4. The
// three outputs stay untouched on failure.
int CQxXilinxTrellonDevice::QueryEthernetInfo(uint8_t* pbyIP, uint8_t* pbyMask, uint8_t* pbyGateway)
{
    if (pbyIP == nullptr || pbyMask == nullptr || pbyGateway == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    uint8_t byPayload[4];
    QxWire::PutU32LE(byPayload, keXilinxNet_QueryAddress);
    uint8_t byReply[kAddressReplySize] = {};
    const int nResult = _NetworkCommand(byPayload, sizeof(byPayload), byReply, sizeof(byReply));
    if (nResult == 0) {
        std::memcpy(pbyIP, byReply + 4, 4);
        std::memcpy(pbyMask, byReply + 8, 4);
        std::memcpy(pbyGateway, byReply + 12, 4);
    }
    return nResult;
}

int CQxXilinxTrellonDevice::SetDeviceMac(const uint8_t* pbyMac)
{
    if (pbyMac == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    uint8_t byPayload[8];
    QxWire::PutU16LE(byPayload, keXilinxNet_SetMAC);
    std::memcpy(byPayload + 2, pbyMac, 6);
    return _NetworkCommand(byPayload, sizeof(byPayload), nullptr, 0);
}

int CQxXilinxTrellonDevice::ChangeEthernetIPType(int32_t nMode)
{
    uint8_t byPayload[6];
    QxWire::PutU16LE(byPayload, keXilinxNet_AddressMode);
    QxWire::PutU32LE(byPayload + 2, static_cast<uint32_t>(nMode));
    return _NetworkCommand(byPayload, sizeof(byPayload), nullptr, 0);
}

// Sends the same query as QueryEthernetInfo but takes only the first four reply bytes. A failed
// query also gives 0, so 0 alone does not prove what the head reported.
int32_t CQxXilinxTrellonDevice::GetEthernetIPType()
{
    uint8_t byPayload[4];
    QxWire::PutU32LE(byPayload, keXilinxNet_QueryAddress);
    uint8_t byReply[4] = {};
    if (_NetworkCommand(byPayload, sizeof(byPayload), byReply, sizeof(byReply)) != 0) {
        return 0;
    }
    return static_cast<int32_t>(QxWire::GetU32LE(byReply));
}

// Changes only the host's texts: no command is sent and no ARP entry is touched.
void CQxXilinxTrellonDevice::UpdateDeviceIP(const uint8_t* pbyIP)
{
    if (pbyIP != nullptr) {
        _SetKeptIP(pbyIP);
    }
}

// pID must point to at least 16 readable bytes; all of them are written, with no search for a
// terminator.
int CQxXilinxTrellonDevice::SetDeviceID(const void* pID)
{
    if (pID == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    return _RegWrite(kRegDeviceID, pID, kDeviceIDSize);
}

int CQxXilinxTrellonDevice::RenameDeviceName(const char* szName)
{
    if (szName == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    // The scan stops after 32 characters, enough to tell a fitting name from a long one. A name of
    // 31 gives 31 and passes; one of 32 or more gives 32 and is refused.
    const size_t nLength = strnlen(szName, kMaxNameLength + 1);
    if (nLength > kMaxNameLength) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonDevice::RenameDeviceName: name longer than %zu",
                             kMaxNameLength);
        return QXLD_E_INVALID_ARG;
    }
    // The NUL is sent too, so an empty name writes one byte and a 31-character name fills all 32.
    return _RegWrite(kRegDeviceName, szName, static_cast<uint32_t>(nLength + 1));
}

// pnSpeed must hold two values: the host card's link speed, then the head's. The result tells only
// about the head's register; if the card is not found, the first value stays as the caller left
// it.
int CQxXilinxTrellonDevice::CheckNetworkSpeed(int32_t* pnSpeed)
{
    if (pnSpeed == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    int32_t nCardIndex = 0;
    {
        std::lock_guard<CQxOperationLock> guard(m_oOperationMutex);
        nCardIndex = m_sDeviceInfo.sNetCard.nIndex;
    }
    std::vector<SQxNetCardInfo> vetCards;
    if (GetNetCardInfoList(vetCards)) {
        for (const SQxNetCardInfo& sCard : vetCards) {
            if (sCard.nIndex == nCardIndex) {
                pnSpeed[0] = static_cast<int32_t>(sCard.nLinkSpeed);
                break;
            }
        }
    }
    // The caller's second value is read here, so it must be set before the call; it is replaced
    // only when the register read succeeds.
    uint32_t nSpeed = static_cast<uint32_t>(pnSpeed[1]);
    const int nResult = _ReadU32(kRegLinkSpeed, &nSpeed);
    if (nResult == 0) {
        pnSpeed[1] = static_cast<int32_t>(nSpeed);
    }
    return nResult;
}
