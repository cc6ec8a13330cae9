/*
 * Keeps one driver per port name in m_vetRelays and runs every request on it under m_oLock. A
 * channel operation finds its driver through _OpenDriver, checks the channel against the record's
 * count and leaves the frames to the driver's Exchange, so the port has to be opened first.
 * Closing a port only disconnects it: driver and record stay for a later opening until a search
 * removes the closed ones. The two list operations fill separate name tables, so neither
 * overwrites the other's result.
 */
#include "net/usb_serial_relay_manager.h"

#include <cstring>
#include <string>

#include "kernel/log.h"

using namespace QxRelayCodes;

namespace {

// Answered for a port name that has no driver, in place of an error.
constexpr SQxUSBSerialRelayCfgPara kDefaultCfg = {2, 3, 4, 0, 0};

CQxUSBSerialRelayManager g_oRelayManager;

// The entry must hold kNameSize bytes. A longer name is cut to kNameSize - 1 characters, which
// leaves room for the terminator.
void CopyName(char* szEntry, const std::string& strName)
{
    const size_t n = std::min(strName.size(), static_cast<size_t>(CQxUSBSerialRelayManager::kNameSize - 1));
    std::memcpy(szEntry, strName.data(), n);
    szEntry[n] = '\0';
}

}  // namespace

CQxUSBSerialRelayManager& GetUSBSerialRelayManager()
{
    return g_oRelayManager;
}

CQxUSBSerialRelayManager::CQxUSBSerialRelayManager() = default;

CQxUSBSerialRelayManager::~CQxUSBSerialRelayManager()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    for (auto& pDriver : m_vetRelays) {
        pDriver->DisconnectDevice();
    }
    m_vetRelays.clear();
}

// The caller holds m_oLock and passes a non-null name. Names are compared exactly, so "COM3" and
// "com3" are two ports. The pointer must not be kept past the lock, since a search may destroy the
// driver.
CQxUSBSerialRelayDriver* CQxUSBSerialRelayManager::_Find(const char* szPort) const
{
    for (const auto& pDriver : m_vetRelays) {
        if (pDriver->Name() == szPort) {
            return pDriver.get();
        }
    }
    return nullptr;
}

// Opening a port that is already open with the same line settings leaves the connection alone and
// only takes over the record, for instance a new channel count. Changed line settings close the
// port and open it again.
int CQxUSBSerialRelayManager::OpenUSBSerialRelay(const char* szPort, const SQxUSBSerialRelayCfgPara* pCfg)
{
    if (szPort == nullptr || pCfg == nullptr) {
        return QXLD_RELAY_E_NULL_POINTER;
    }
    const SQxUSBSerialRelayCfgPara sCfg = *pCfg;
    std::lock_guard<std::mutex> guard(m_oLock);
    if (CQxUSBSerialRelayDriver* pDriver = _Find(szPort)) {
        if (pDriver->_IsConnectDevice()) {
            const SQxUSBSerialRelayCfgPara sNow = pDriver->CurrentCfg();
            // The codes read back are always within range, so a request with an out-of-range code,
            // such as baud rate index 9, never matches and leads to a reopening.
            if (sNow.nBaudRateIndex != sCfg.nBaudRateIndex || sNow.nDataBits != sCfg.nDataBits ||
                sNow.nParity != sCfg.nParity || sNow.nStopBits != sCfg.nStopBits) {
                pDriver->DisconnectDevice();
            }
        }
        // Stored before OpenPort, which takes its line settings from the record.
        pDriver->m_sCfg = sCfg;
        if (pDriver->_IsConnectDevice()) {
            return QXLD_RELAY_OK;
        }
        // On failure a known driver stays in the list, closed and with the new record; a driver
        // made for a new name is dropped instead.
        return pDriver->OpenPort(szPort) ? QXLD_RELAY_OK : QXLD_RELAY_E_OPEN;
    }
    auto pDriver = std::make_unique<CQxUSBSerialRelayDriver>();
    pDriver->m_sCfg = sCfg;
    if (!pDriver->OpenPort(szPort)) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "serial relay %s: the port could not be opened", szPort);
        return QXLD_RELAY_E_OPEN;
    }
    m_vetRelays.push_back(std::move(pDriver));
    return QXLD_RELAY_OK;
}

// A name without a driver also counts as success, so closing twice does no harm.
int CQxUSBSerialRelayManager::CloseUSBSerialRelay(const char* szPort)
{
    if (szPort == nullptr) {
        return QXLD_RELAY_E_NULL_POINTER;
    }
    std::lock_guard<std::mutex> guard(m_oLock);
    if (CQxUSBSerialRelayDriver* pDriver = _Find(szPort)) {
        pDriver->DisconnectDevice();
    }
    return QXLD_RELAY_OK;
}

bool CQxUSBSerialRelayManager::IsUSBSerialRelayOpen(const char* szPort)
{
    if (szPort == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> guard(m_oLock);
    const CQxUSBSerialRelayDriver* pDriver = _Find(szPort);
    return pDriver != nullptr && pDriver->_IsConnectDevice();
}

// Lists the open ports first, then those the system reports, up to kMaxNames in total. The caller
// gets one block of fixed-width entries: name i starts at i * kNameSize.
int CQxUSBSerialRelayManager::SearchUSBSerialRelay(int* pnCount, char** ppszNames)
{
    if (pnCount == nullptr || ppszNames == nullptr) {
        return QXLD_RELAY_E_NULL_POINTER;
    }
    std::lock_guard<std::mutex> guard(m_oLock);
    m_nSearchCount = 0;
    std::memset(m_szSearchNames, 0, sizeof(m_szSearchNames));
    // Destroying a closed driver also discards its record, so its configuration reads as
    // kDefaultCfg from here on.
    std::erase_if(m_vetRelays, [](const auto& pDriver) { return !pDriver->_IsConnectDevice(); });
    for (const auto& pDriver : m_vetRelays) {
        if (m_nSearchCount == kMaxNames) {
            break;
        }
        CopyName(m_szSearchNames[m_nSearchCount++], pDriver->Name());
    }
    if (m_nSearchCount < kMaxNames) {
        std::vector<std::string> vetPorts;
        GetSerialPortList(vetPorts, 1);
        for (const std::string& strPort : vetPorts) {
            if (m_nSearchCount == kMaxNames) {
                break;
            }
            if (strPort.size() < static_cast<size_t>(kNameSize)) {  // a longer name could not be opened
                CopyName(m_szSearchNames[m_nSearchCount++], strPort);
            }
        }
    }
    *pnCount = m_nSearchCount;
    *ppszNames = m_szSearchNames[0];
    return QXLD_RELAY_OK;
}

// Unlike the search, this passes over closed drivers without removing them.
int CQxUSBSerialRelayManager::GetOpenedUSBSerialRelayList(int* pnCount, char** ppszNames)
{
    if (pnCount == nullptr || ppszNames == nullptr) {
        return QXLD_RELAY_E_NULL_POINTER;
    }
    std::lock_guard<std::mutex> guard(m_oLock);
    m_nOpenCount = 0;
    std::memset(m_szOpenNames, 0, sizeof(m_szOpenNames));
    for (const auto& pDriver : m_vetRelays) {
        if (m_nOpenCount == kMaxNames) {
            break;
        }
        if (pDriver->_IsConnectDevice()) {
            CopyName(m_szOpenNames[m_nOpenCount++], pDriver->Name());
        }
    }
    *pnCount = m_nOpenCount;
    *ppszNames = m_szOpenNames[0];
    return QXLD_RELAY_OK;
}

int CQxUSBSerialRelayManager::GetUSBSerialRelayCfgPara(const char* szPort, SQxUSBSerialRelayCfgPara* pCfg)
{
    if (szPort == nullptr || pCfg == nullptr) {
        return QXLD_RELAY_E_NULL_POINTER;
    }
    std::lock_guard<std::mutex> guard(m_oLock);
    CQxUSBSerialRelayDriver* pDriver = _Find(szPort);
    if (pDriver == nullptr) {
        *pCfg = kDefaultCfg;
        return QXLD_RELAY_OK;
    }
    // Refreshes the stored line-setting codes from the port as well; the channel count stays as it
    // was given on opening.
    pDriver->ReadBackCfg();
    *pCfg = pDriver->m_sCfg;
    return QXLD_RELAY_OK;
}

// The caller holds m_oLock. *ppDriver is written on success only, so the code has to be checked
// before the pointer is used.
int CQxUSBSerialRelayManager::_OpenDriver(const char* szPort, CQxUSBSerialRelayDriver** ppDriver) const
{
    if (szPort == nullptr) {
        return QXLD_RELAY_E_NULL_POINTER;
    }
    CQxUSBSerialRelayDriver* pDriver = _Find(szPort);
    if (pDriver == nullptr) {
        return QXLD_RELAY_E_UNKNOWN_PORT;
    }
    if (!pDriver->_IsConnectDevice()) {
        return QXLD_RELAY_E_NOT_OPEN;
    }
    *ppDriver = pDriver;
    return QXLD_RELAY_OK;
}

int CQxUSBSerialRelayManager::GetUSBSerialRelayChannelOnOffState(const char* szPort, int nChannel, uint8_t* pbyState)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    CQxUSBSerialRelayDriver* pDriver = nullptr;
    if (const int nCode = _OpenDriver(szPort, &pDriver); nCode != QXLD_RELAY_OK) {
        return nCode;
    }
    // Tested after the port, so a null pointer together with an unknown name reports the unknown
    // name.
    if (pbyState == nullptr) {
        return QXLD_RELAY_E_NULL_POINTER;
    }
    // Compared unsigned: a negative channel fails as well.
    if (static_cast<unsigned>(nChannel) >= static_cast<unsigned>(pDriver->m_sCfg.nChannelCount)) {
        return QXLD_RELAY_E_CHANNEL;
    }
    return pDriver->Exchange(nChannel, kCommandAsk, pbyState);
}

int CQxUSBSerialRelayManager::SetUSBSerialRelayChannelOnOff(const char* szPort, uint8_t byOn, int nChannel, uint8_t* pbyState)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    CQxUSBSerialRelayDriver* pDriver = nullptr;
    if (const int nCode = _OpenDriver(szPort, &pDriver); nCode != QXLD_RELAY_OK) {
        return nCode;
    }
    // With a count of 2, channels 0 and 1 pass; the driver adds the 1 that the frame needs.
    if (static_cast<unsigned>(nChannel) >= static_cast<unsigned>(pDriver->m_sCfg.nChannelCount)) {
        return QXLD_RELAY_E_CHANNEL;
    }
    // pbyState may be null here. Otherwise it receives the state the board reports, not the one
    // requested.
    return pDriver->Exchange(nChannel, byOn == 1 ? kCommandOn : kCommandOff, pbyState);
}

int CQxUSBSerialRelayManager::GetUSBSerialRelayAllChannelOnOffState(const char* szPort, int* pnOnMask)
{
    return _AllChannels(szPort, kCommandAsk, pnOnMask, true);
}

int CQxUSBSerialRelayManager::SetUSBSerialRelayAllChannelOnOff(const char* szPort, uint8_t byOn, int* pnOnMask)
{
    return _AllChannels(szPort, byOn == 1 ? kCommandOn : kCommandOff, pnOnMask, false);
}

// Runs one command on each channel in turn under a single lock, so no other thread's command falls
// in between. A failed channel does not stop the loop. With two channels, channel 0 on and channel
// 1 timing out, the on mask is 1 and the result is 2. A failed channel's bit in the on mask is 0,
// so that mask has to be read together with the result.
int CQxUSBSerialRelayManager::_AllChannels(const char* szPort, uint8_t byCommand, int* pnOnMask, bool bMaskRequired)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    CQxUSBSerialRelayDriver* pDriver = nullptr;
    if (const int nCode = _OpenDriver(szPort, &pDriver); nCode != QXLD_RELAY_OK) {
        return nCode;
    }
    if (bMaskRequired && pnOnMask == nullptr) {
        return QXLD_RELAY_E_NULL_POINTER;
    }
    uint32_t nFailed = 0;
    uint32_t nOn = 0;
    for (int c = 0; c < pDriver->m_sCfg.nChannelCount; ++c) {
        uint8_t byState = 0;
        // Shifting a 32-bit value by 32 or more is undefined; the mask keeps the shift between 0
        // and 31.
        const uint32_t nBit = 1u << (c & 31);
        if (pDriver->Exchange(c, byCommand, &byState) != QXLD_RELAY_OK) {
            nFailed |= nBit;
        } else if (byState != 0) {
            nOn |= nBit;
        }
    }
    if (pnOnMask != nullptr) {
        *pnOnMask = static_cast<int>(nOn);
    }
    return static_cast<int>(nFailed);
}
