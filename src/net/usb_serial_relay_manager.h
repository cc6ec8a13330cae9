// The relay boards the host has opened, one per serial port name, for the whole process.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "net/usb_serial_relay_driver.h"

// Results are the relay codes of qxld_relay.h. Every operation is thread-safe: one lock
// serialises them, exchanges with a board included. The name tables handed out stay valid
// until the next call of the same operation (from any thread).
// Limit: as that lock is held across an exchange, a board that does not answer holds up every
// other port (and the open, close and list operations) until its exchange times out. A host
// that drives several boards from several threads sees them one at a time.
class CQxUSBSerialRelayManager {
public:
    static constexpr int kMaxNames = QXLD_RELAY_MAX_PORTS;
    static constexpr int kNameSize = QXLD_RELAY_PORT_NAME_SIZE;

    CQxUSBSerialRelayManager();
    // Closes every port and destroys every driver.
    ~CQxUSBSerialRelayManager();
    CQxUSBSerialRelayManager(const CQxUSBSerialRelayManager&) = delete;
    CQxUSBSerialRelayManager& operator=(const CQxUSBSerialRelayManager&) = delete;

    int OpenUSBSerialRelay(const char* szPort, const SQxUSBSerialRelayCfgPara* pCfg);
    int CloseUSBSerialRelay(const char* szPort);
    bool IsUSBSerialRelayOpen(const char* szPort);
    int SearchUSBSerialRelay(int* pnCount, char** ppszNames);
    int GetOpenedUSBSerialRelayList(int* pnCount, char** ppszNames);
    int GetUSBSerialRelayCfgPara(const char* szPort, SQxUSBSerialRelayCfgPara* pCfg);
    int GetUSBSerialRelayChannelOnOffState(const char* szPort, int nChannel, uint8_t* pbyState);
    // Mask of failed channels, or a code.
    int GetUSBSerialRelayAllChannelOnOffState(const char* szPort, int* pnOnMask);
    // byOn 1 switches on, any other value off.
    int SetUSBSerialRelayChannelOnOff(const char* szPort, uint8_t byOn, int nChannel, uint8_t* pbyState);
    // Mask of failed channels, or a code.
    int SetUSBSerialRelayAllChannelOnOff(const char* szPort, uint8_t byOn, int* pnOnMask);

private:
    CQxUSBSerialRelayDriver* _Find(const char* szPort) const;
    // The checks every channel operation starts with: null name, unknown name, closed port.
    int _OpenDriver(const char* szPort, CQxUSBSerialRelayDriver** ppDriver) const;
    int _AllChannels(const char* szPort, uint8_t byCommand, int* pnOnMask, bool bMaskRequired);

    std::mutex m_oLock;
    int m_nSearchCount = 0;
    char m_szSearchNames[kMaxNames][kNameSize] = {};
    int m_nOpenCount = 0;
    char m_szOpenNames[kMaxNames][kNameSize] = {};
    std::vector<std::unique_ptr<CQxUSBSerialRelayDriver>> m_vetRelays;
};

// The process's one manager, built when the library is loaded.
CQxUSBSerialRelayManager& GetUSBSerialRelayManager();
