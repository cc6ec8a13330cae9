// One relay board on a serial port: its configuration record and the board's 4-byte frames.
// Request and reply alike: 0xA0, channel + 1, command (2 off, 3 on, 5 ask) or state (0 off,
// anything else on), and the low byte of the sum of the first three.
#pragma once

#include <cstdint>
#include <string>

#include "net/serail_port_call_back.h"
#include "net/serial_port_comm.h"
#include "qxld/qxld_relay.h"

using SQxUSBSerialRelayCfgPara = SQxLdUSBSerialRelayCfgPara;

namespace QxRelayCodes {
constexpr uint8_t kFrameHead = 0xA0;
constexpr uint8_t kCommandOff = 2;
constexpr uint8_t kCommandOn = 3;
constexpr uint8_t kCommandAsk = 5;
constexpr int kTries = 3;

// Record codes to line settings (opening) and back (reading back); out-of-range values take
// the fallbacks of the record's description (qxld_relay.h), read back as 3, 4, 0 and 0.
int BaudRateOfIndex(int nIndex);
int IndexOfBaudRate(int nBaudRate);
int DataBitsOfCode(int nCode);
int CodeOfDataBits(int nDataBits);
int ParityOfCode(int nCode);
int CodeOfParity(int nParity);
int StopBitsOfCode(int nCode);
int CodeOfStopBits(int nStopBits);
}  // namespace QxRelayCodes

// Used by the relay manager under its lock only.
class CQxUSBSerialRelayDriver : public CQxSerialPortComm {
public:
    CQxUSBSerialRelayDriver();
    // Stops the port's threads before the reply collector goes.
    ~CQxUSBSerialRelayDriver();

    // Opens the port with the settings of the record.
    bool OpenPort(const std::string& strName);
    // The record's line-setting codes refreshed from the port's settings.
    void ReadBackCfg();
    // The codes the port's settings read back as, in a copy of the record.
    SQxUSBSerialRelayCfgPara CurrentCfg() const;
    // One command to a channel, at most three tries, the port closed and reopened after each
    // failed one. The reported state (1 on, 0 off) goes to pbyState when it is not null.
    // 0, or the relay code of the last failed try; 2 when reopening failed.
    int Exchange(int nChannel, uint8_t byCommand, uint8_t* pbyState);

    const std::string& Name() const { return m_strName; }

    SQxUSBSerialRelayCfgPara m_sCfg;

private:
    int _TryOnce(int nChannel, uint8_t byCommand, uint8_t* pbyState);

    std::string m_strName;
    uint8_t m_abyFrame[4] = {};
    uint8_t m_abyReply[4] = {};
    CQxSerailPortCallBack m_oCollector;
};
