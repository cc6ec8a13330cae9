/*
 * Changes and reads a head's network settings by sending one request and waiting for its answer.
 * An operation checks its inputs, builds a payload and, holding m_oCallLock, calls _Exchange,
 * which records the awaited answer, broadcasts the request and blocks on m_pIAnswerEvent.
 * OnRecvData compares each incoming answer with that record and sets the event; m_oStateLock
 * guards what the two share. SetDeviceMac goes another way, through a command channel. Init must
 * succeed before any exchange, since it creates the event.
 */
#include "head/xilinx_device_eth_config.h"

#include <cstring>
#include <new>
#include <vector>

#include "head/chain/trellon_device.h"
#include "head/wire_bytes.h"
#include "head/xilinx_commands.h"
#include "head/xilinx_eye_cmd_executer.h"
#include "kernel/event.h"
#include "kernel/log.h"
#include "kernel/mem_block.h"
#include "kernel/safe.h"
#include "net/net_utils.h"
#include "qxld/qxld_errors.h"

namespace {

constexpr int kAnswerWaitMs = 1000;
// Kinds 5 and 8 end the wait of a change and of a query; kind 4 carries the settings and ends
// neither.
constexpr uint16_t kAnswerChanged = 5;
constexpr uint16_t kAnswerSettings = 4;
constexpr uint16_t kAnswerQueryDone = 8;
constexpr uint16_t kSettingsPayload = 16;

}  // namespace

CQxXilinxDeviceEthConfig::CQxXilinxDeviceEthConfig(IQxRandomMemBlockPool* pIMemPool) : m_pIMemPool(pIMemPool)
{
    if (m_pIMemPool != nullptr) {
        m_pIMemPool->AddRef();
    }
}

CQxXilinxDeviceEthConfig::~CQxXilinxDeviceEthConfig()
{
    SafeRelease(&m_pIAnswerEvent);
    SafeRelease(&m_pIMemPool);
}

bool CQxXilinxDeviceEthConfig::Init() { return QxKernel::QxCreateEvent(true, false, &m_pIAnswerEvent); }

const SQxLdEyeDeviceInfoEx* CQxXilinxDeviceEthConfig::_DeviceRecord(IQxDevice* pIDevice)
{
    auto* pIHead = dynamic_cast<IQxTrellonDevice*>(pIDevice);
    return pIHead != nullptr ? pIHead->GetDeviceInfo() : nullptr;
}

// The caller must hold m_oCallLock: the sequence counter and the single pending request have no
// other protection against a second operation. The transfer is opened for this one request, on the
// card named in pInfo.
int CQxXilinxDeviceEthConfig::_Exchange(const SQxLdEyeDeviceInfoEx* pInfo, const uint8_t* pPayload, uint16_t nLength,
                                        uint16_t nAwaitKind)
{
    QxRef<IQxUDPTransfer> pITransfer;
    if (!QxCreateUDPTransfer(1, pITransfer.Out(), false) || !pITransfer) {
        return QXLD_E_NOT_SUPPORTED;
    }
    if (!pITransfer->Setup(&pInfo->sNetCard, kXilinxUdpPort, 0) || !pITransfer->Open(this)) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxXilinxDeviceEthConfig: no UDP transfer on card %d",
                             pInfo->sNetCard.nIndex);
        return QXLD_E_NOT_SUPPORTED;
    }
    // From a counter, so two requests close in time never share a sequence.
    const uint16_t nSequence = m_nSequence++;
    SQxXilinxUDPCommand sCommand{};
    std::memcpy(sCommand.bySerial, pInfo->bySerial, sizeof(sCommand.bySerial));
    sCommand.nRequestKind = kXilinxEthRequestConfig;
    sCommand.nCommand = kXilinxEthCommandNetwork;
    sCommand.nSequence = nSequence;
    sCommand.pPayload = pPayload;
    sCommand.nPayloadLength = nLength;
    uint32_t nSize = 0;
    std::vector<uint8_t> vetPacket;
    // The first call, without a buffer, only asks for the size; the second fills the vector.
    if (PackEthConfigPacket(sCommand, nullptr, &nSize)) {
        vetPacket.resize(nSize);
    }
    if (vetPacket.empty() || !PackEthConfigPacket(sCommand, vetPacket.data(), &nSize)) {
        pITransfer->Close();
        return QXLD_E_NOT_SUPPORTED;
    }
    {
        // The expectation is stored before sending, since the answer can arrive before SendTo
        // returns and would be ignored without m_bPending. Reset, under the same lock, clears a
        // signal left by an answer that came just after an earlier wait ran out.
        std::lock_guard<std::mutex> guard(m_oStateLock);
        std::memcpy(m_szTargetIP, pInfo->szDeviceIP, sizeof(m_szTargetIP));
        m_szTargetIP[sizeof(m_szTargetIP) - 1] = '\0';
        m_nAwaitKind = nAwaitKind;
        m_nAwaitSequence = nSequence;
        m_bPending = true;
        m_pIAnswerEvent->Reset();
    }
    int nResult = 0;
    if (!pITransfer->SendTo("255.255.255.255", vetPacket.data(), static_cast<int32_t>(vetPacket.size()))) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxXilinxDeviceEthConfig: request to %s not sent",
                             m_szTargetIP);
        nResult = QXLD_E_UDP_SEND;
    } else if (!m_pIAnswerEvent->Wait(kAnswerWaitMs)) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError,
                             "CQxXilinxDeviceEthConfig: no answer from %s within %d ms (head off, or the card "
                             "cannot reach its wire)",
                             m_szTargetIP, kAnswerWaitMs);
        nResult = QXLD_E_UDP_NO_REPLY;
    }
    // Closed without holding m_oStateLock: the handler takes that lock, so a Close that waits for
    // the handler could not return if it were held here.
    pITransfer->Close();
    std::lock_guard<std::mutex> guard(m_oStateLock);
    // From here late answers are ignored, and the stored settings stay as they are.
    m_bPending = false;
    return nResult;
}

void CQxXilinxDeviceEthConfig::OnRecvData(const uint8_t* pData, int32_t nLength, SQxUDPHostInfo* pHostInfo,
                                          SQxNetCardInfo*, SQxUDPReplyMsg*)
{
    if (pData == nullptr || nLength <= 0 || pHostInfo == nullptr) {
        return;
    }
    SQxXilinxUDPCommand sAnswer{};
    if (!ParseEthConfigAnswer(pData, static_cast<uint32_t>(nLength), &sAnswer) ||
        sAnswer.nFrameType != kXilinxAnswerFrameType) {
        return;
    }
    // One byte longer than the source and zeroed, so the text ends even when the address fills its
    // field.
    char szSender[sizeof(pHostInfo->szIP) + 1] = {};
    std::memcpy(szSender, pHostInfo->szIP, sizeof(pHostInfo->szIP));
    std::lock_guard<std::mutex> guard(m_oStateLock);
    // Pending state, sequence and sender must all fit; an answer from an address other than the
    // one in pInfo is ignored even with the right sequence.
    if (!m_bPending || sAnswer.nSequence != m_nAwaitSequence || std::strcmp(szSender, m_szTargetIP) != 0) {
        return;
    }
    if (sAnswer.nAckType == m_nAwaitKind) {
        m_pIAnswerEvent->Set();
    } else if (sAnswer.nAckType == kAnswerSettings && sAnswer.nPayloadLength == kSettingsPayload) {
        // A settings answer is stored while the wait goes on, so in a query it must arrive before
        // the final answer for that call to return it.
        m_nMode = static_cast<int32_t>(QxWire::GetU32LE(sAnswer.pPayload));
        std::memcpy(m_byIP, sAnswer.pPayload + 4, 4);
        std::memcpy(m_byMask, sAnswer.pPayload + 8, 4);
        std::memcpy(m_byGateway, sAnswer.pPayload + 12, 4);
    }
}

int CQxXilinxDeviceEthConfig::ConfigEthernetInfo(const SQxLdEyeDeviceInfoEx* pInfo, const uint8_t* pbyIP,
                                                 const uint8_t* pbyMask, const uint8_t* pbyGateway)
{
    if (pInfo == nullptr || pbyIP == nullptr || pbyMask == nullptr || pbyGateway == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    int32_t nCode = 0;
    if (!CheckIPConfig(pbyIP, pbyMask, pbyGateway, &nCode)) {
        return nCode;
    }
    // Two bytes of command, a 32-bit 1 and three 4-byte fields: 2 + 4 + 12 = 18.
    uint8_t byPayload[18];
    QxWire::PutU16LE(byPayload, keXilinxNet_StaticAddress);
    QxWire::PutU32LE(byPayload + 2, 1);
    std::memcpy(byPayload + 6, pbyIP, 4);
    std::memcpy(byPayload + 10, pbyMask, 4);
    std::memcpy(byPayload + 14, pbyGateway, 4);
    // Held for the whole exchange: a second caller waits until the first has its answer or has
    // timed out.
    std::lock_guard<std::mutex> guard(m_oCallLock);
    return _Exchange(pInfo, byPayload, sizeof(byPayload), kAnswerChanged);
}

int CQxXilinxDeviceEthConfig::ConfigEthernetInfo(IQxDevice* pIDevice, const uint8_t* pbyIP, const uint8_t* pbyMask,
                                                 const uint8_t* pbyGateway)
{
    const SQxLdEyeDeviceInfoEx* pInfo = _DeviceRecord(pIDevice);
    if (pInfo == nullptr) {
        return QXLD_E_NOT_SUPPORTED;
    }
    return ConfigEthernetInfo(pInfo, pbyIP, pbyMask, pbyGateway);
}

int CQxXilinxDeviceEthConfig::QueryEthernetInfo(const SQxLdEyeDeviceInfoEx* pInfo, int32_t* pnMode, uint8_t* pbyIP,
                                                uint8_t* pbyMask, uint8_t* pbyGateway)
{
    if (pInfo == nullptr || pnMode == nullptr || pbyIP == nullptr || pbyMask == nullptr || pbyGateway == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    uint8_t byPayload[2];
    QxWire::PutU16LE(byPayload, keXilinxNet_QueryAddress);
    std::lock_guard<std::mutex> guard(m_oCallLock);
    const int nResult = _Exchange(pInfo, byPayload, sizeof(byPayload), kAnswerQueryDone);
    if (nResult == 0) {
        // _Exchange has released this lock by now, so taking it here cannot deadlock. The order is
        // m_oCallLock first, then m_oStateLock.
        std::lock_guard<std::mutex> state(m_oStateLock);
        *pnMode = m_nMode;
        std::memcpy(pbyIP, m_byIP, 4);
        std::memcpy(pbyMask, m_byMask, 4);
        std::memcpy(pbyGateway, m_byGateway, 4);
    }
    return nResult;
}

int CQxXilinxDeviceEthConfig::ChangeEthernetIPType(const SQxLdEyeDeviceInfoEx* pInfo, int32_t nMode)
{
    if (pInfo == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    uint8_t byPayload[6];
    QxWire::PutU16LE(byPayload, keXilinxNet_AddressMode);
    // The mode is sent as given, in 32 bits; -1 goes out as 0xFFFFFFFF.
    QxWire::PutU32LE(byPayload + 2, static_cast<uint32_t>(nMode));
    std::lock_guard<std::mutex> guard(m_oCallLock);
    return _Exchange(pInfo, byPayload, sizeof(byPayload), kAnswerChanged);
}

// Unlike the UDP operations, this one has to reach the head's own address, so it fails when the
// host has no path to it. The payload is two bytes of command and six of MAC.
int CQxXilinxDeviceEthConfig::SetDeviceMac(const SQxLdEyeDeviceInfoEx* pInfo, const uint8_t* pbyMac)
{
    if (pInfo == nullptr || pbyMac == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    char szIP[sizeof(pInfo->szDeviceIP) + 1] = {};
    std::memcpy(szIP, pInfo->szDeviceIP, sizeof(pInfo->szDeviceIP));
    std::lock_guard<std::mutex> guard(m_oCallLock);
    QxRef<CQxXilinxEyeCmdExecuter> pIExecuter;
    if (!QxCreateXilinxEyeCmdExecuter(nullptr, m_pIMemPool, szIP, this, pIExecuter.Out()) || !pIExecuter) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxXilinxDeviceEthConfig::SetDeviceMac: %s not reached", szIP);
        return QXLD_E_NOT_SUPPORTED;
    }
    uint8_t byPayload[8];
    QxWire::PutU16LE(byPayload, keXilinxNet_SetMAC);
    std::memcpy(byPayload + 2, pbyMac, 6);
    return pIExecuter->SendCommandNoReply(keXilinxCmd_Network, byPayload, sizeof(byPayload));
}

int CQxXilinxDeviceEthConfig::SetDeviceMac(IQxDevice* pIDevice, const uint8_t* pbyMac)
{
    const SQxLdEyeDeviceInfoEx* pInfo = _DeviceRecord(pIDevice);
    if (pInfo == nullptr) {
        return QXLD_E_NOT_SUPPORTED;
    }
    return SetDeviceMac(pInfo, pbyMac);
}

bool QxCreateXilinxDeviceEthConfig(IQxRandomMemBlockPool* pIMemPool, CQxXilinxDeviceEthConfig** ppIConfig)
{
    if (ppIConfig == nullptr) {
        return false;
    }
    *ppIConfig = nullptr;
    auto* pConfig = new (std::nothrow) CQxXilinxDeviceEthConfig(pIMemPool);
    if (pConfig == nullptr) {
        return false;
    }
    if (!pConfig->Init()) {
        // The destructor is protected, so the object is given up through its reference count.
        pConfig->Release();
        return false;
    }
    *ppIConfig = pConfig;
    return true;
}
