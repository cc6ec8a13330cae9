/*
 * Turns one channel command into a 4-byte frame, sends it over the serial port and checks the
 * board's answer. Exchange repeats _TryOnce and reopens the port after each failure; _TryOnce
 * waits on m_oCollector, which is registered as the port's callback. The record in m_sCfg holds
 * codes, which are translated to line values on opening and back to codes on reading.
 */
#include "net/usb_serial_relay_driver.h"

#include "kernel/log.h"
#include "net/net_timing.h"

namespace QxRelayCodes {

namespace {
// The position is the record's code, so the order is fixed; the literal 8 in both lookups is this
// table's length.
constexpr int kBaudRates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
}

int BaudRateOfIndex(int nIndex)
{
    return nIndex >= 0 && nIndex < 8 ? kBaudRates[nIndex] : 9600;
}

int IndexOfBaudRate(int nBaudRate)
{
    for (int i = 0; i < 8; ++i) {
        if (kBaudRates[i] == nBaudRate) {
            return i;
        }
    }
    // Index 3 is 9600, so a rate outside the table, such as 14400, reads back as 9600.
    return 3;
}

// Codes 0 to 4 stand for 4 to 8 data bits: code 3 opens with 7, and 7 reads back as 3.
int DataBitsOfCode(int nCode) { return nCode >= 0 && nCode <= 4 ? nCode + 4 : 8; }
int CodeOfDataBits(int nDataBits) { return nDataBits >= 4 && nDataBits <= 8 ? nDataBits - 4 : 4; }
int ParityOfCode(int nCode) { return nCode >= 0 && nCode <= 4 ? nCode : 0; }
int CodeOfParity(int nParity) { return nParity >= 0 && nParity <= 4 ? nParity : 0; }
int StopBitsOfCode(int nCode) { return nCode >= 0 && nCode <= 2 ? nCode : 1; }
int CodeOfStopBits(int nStopBits) { return nStopBits >= 0 && nStopBits <= 2 ? nStopBits : 0; }

}  // namespace QxRelayCodes

using namespace QxRelayCodes;

CQxUSBSerialRelayDriver::CQxUSBSerialRelayDriver()
{
    SetSerialPortCallBack(&m_oCollector);
    m_sCfg.nChannelCount = 2;
    // Replaces the line-setting codes only; the channel count set above survives, because
    // CurrentCfg starts from a copy of the record.
    ReadBackCfg();
}

CQxUSBSerialRelayDriver::~CQxUSBSerialRelayDriver()
{
    _Shutdown();
}

bool CQxUSBSerialRelayDriver::OpenPort(const std::string& strName)
{
    m_strName = strName;
    return ConnectDevice(strName.c_str(), BaudRateOfIndex(m_sCfg.nBaudRateIndex), DataBitsOfCode(m_sCfg.nDataBits),
                         ParityOfCode(m_sCfg.nParity), StopBitsOfCode(m_sCfg.nStopBits));
}

SQxUSBSerialRelayCfgPara CQxUSBSerialRelayDriver::CurrentCfg() const
{
    int nBaud = 0, nData = 0, nParity = 0, nStop = 0;
    GetCommParam(&nBaud, &nData, &nParity, &nStop);
    SQxUSBSerialRelayCfgPara sCfg = m_sCfg;
    sCfg.nBaudRateIndex = IndexOfBaudRate(nBaud);
    sCfg.nDataBits = CodeOfDataBits(nData);
    sCfg.nParity = CodeOfParity(nParity);
    sCfg.nStopBits = CodeOfStopBits(nStop);
    return sCfg;
}

void CQxUSBSerialRelayDriver::ReadBackCfg()
{
    m_sCfg = CurrentCfg();
}

int CQxUSBSerialRelayDriver::Exchange(int nChannel, uint8_t byCommand, uint8_t* pbyState)
{
    int nCode = 0;
    for (int nTry = 1; nTry <= kTries; ++nTry) {
        nCode = _TryOnce(nChannel, byCommand, pbyState);
        if (nCode == 0) {
            return 0;
        }
        // Reopening follows the last try too, so the next command starts on a fresh port.
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning,
                             "serial relay %s: channel %d, command %u failed with %d (try %d of %d); reopening the port",
                             m_strName.c_str(), nChannel, byCommand, nCode, nTry, kTries);
        // A fresh port drops whatever a confused board left in the line.
        DisconnectDevice();
        m_oCollector.Reset();
        if (!ReConnectDevice()) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "serial relay %s: the port could not be reopened", m_strName.c_str());
            return QXLD_RELAY_E_OPEN;
        }
    }
    return nCode;
}

int CQxUSBSerialRelayDriver::_TryOnce(int nChannel, uint8_t byCommand, uint8_t* pbyState)
{
    // Emptied before sending, so that a late answer to an earlier command is not taken for this
    // one's.
    m_oCollector.Reset();
    m_abyFrame[0] = kFrameHead;
    m_abyFrame[1] = static_cast<uint8_t>(nChannel + 1);
    m_abyFrame[2] = byCommand;
    // Asking channel 1 for its state gives A0 02 05 A7.
    m_abyFrame[3] = static_cast<uint8_t>(m_abyFrame[0] + m_abyFrame[1] + m_abyFrame[2]);
    if (!SendData(m_abyFrame, sizeof(m_abyFrame), nullptr)) {
        return QXLD_RELAY_E_WRITE;
    }
    if (byCommand <= 1) {
        return 0;
    }
    if (!m_oCollector.WaitReply(QxNetTiming::Get().nRelayReplyWaitMs)) {
        return QXLD_RELAY_E_TIMEOUT;
    }
    int nCount = 0;
    if (m_oCollector.TakeReply(m_abyReply, sizeof(m_abyReply), &nCount) != 0) {
        return QXLD_RELAY_E_NO_REPLY_HELD;
    }
    const uint8_t bySum = static_cast<uint8_t>(m_abyReply[0] + m_abyReply[1] + m_abyReply[2]);
    // After a short reply m_abyReply may still end in bytes of an earlier frame, hence the count
    // test. A0 02 01 A3 passes for channel 1 and reports it on.
    if (nCount < 4 || m_abyReply[0] != kFrameHead || m_abyReply[1] != m_abyFrame[1] || m_abyReply[3] != bySum) {
        return QXLD_RELAY_E_BAD_REPLY;
    }
    if (pbyState != nullptr) {
        *pbyState = m_abyReply[2] != 0 ? 1 : 0;
    }
    return 0;
}
