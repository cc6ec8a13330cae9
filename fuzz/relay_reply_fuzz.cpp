// Replies of a serial relay board, read by the relay driver through its serial port: a board
// on a pseudo-terminal answers each request frame with the next reply of the input (no socket
// involved). Byte 0: channel (bit 0) and command (bits 1-2: ask, on, off); then records
// {u8 length % 16, bytes}, one per try of the exchange.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fuzz_blocks.h"
#include "kernel/log.h"
#include "net/net_timing.h"
#include "net/serial_port_comm.h"
#include "net/usb_serial_relay_driver.h"

namespace {

class CQxFuzzBoard {
public:
    CQxFuzzBoard()
    {
        m_nMaster = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_nMaster < 0 || grantpt(m_nMaster) != 0 || unlockpt(m_nMaster) != 0) {
            __builtin_trap();
        }
        m_strSlave = ptsname(m_nMaster);
        // Held so the board never sees a hang-up while the driver reopens its port.
        m_nSlave = open(m_strSlave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios sTio{};
        tcgetattr(m_nSlave, &sTio);
        cfmakeraw(&sTio);
        tcsetattr(m_nSlave, TCSANOW, &sTio);
        std::thread([this] { _Loop(); }).detach();
    }

    const std::string& PortName() const { return m_strSlave; }

    void SetReplies(std::deque<std::vector<uint8_t>> lst)
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        m_lstReplies = std::move(lst);
        m_nFill = 0;
    }

private:
    void _Loop()
    {
        uint8_t byIn[64];
        for (;;) {
            const ssize_t n = read(m_nMaster, byIn, sizeof(byIn));
            if (n <= 0) {
                continue;
            }
            std::lock_guard<std::mutex> guard(m_oLock);
            m_nFill += static_cast<size_t>(n);
            // One reply per whole request frame of 4 bytes.
            for (; m_nFill >= 4; m_nFill -= 4) {
                if (m_lstReplies.empty()) {
                    continue;
                }
                const std::vector<uint8_t> vet = std::move(m_lstReplies.front());
                m_lstReplies.pop_front();
                if (!vet.empty() && write(m_nMaster, vet.data(), vet.size()) < 0) {
                    continue;
                }
            }
        }
    }

    int m_nMaster = -1;
    int m_nSlave = -1;
    std::string m_strSlave;
    std::mutex m_oLock;
    std::deque<std::vector<uint8_t>> m_lstReplies;
    size_t m_nFill = 0;
};

struct SQxRig {
    CQxFuzzBoard oBoard;
    CQxUSBSerialRelayDriver oDriver;
};

SQxRig& Rig()
{
    static SQxRig* s_pRig = [] {
        QxLogUtils::SetLogParam(1, 0);
        SQxNetTiming sTiming;
        sTiming.nRelayReplyWaitMs = 2;
        QxNetTiming::Set(sTiming);
        auto* p = new SQxRig();
        // The port is a pseudo-terminal: listed as the tests list their boards.
        QxSerialPortList::SetExtraNames({p->oBoard.PortName()});
        if (!p->oDriver.OpenPort(p->oBoard.PortName())) {
            __builtin_trap();
        }
        return p;
    }();
    return *s_pRig;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize < 1 || nSize > 256) {
        return 0;
    }
    SQxRig& r = Rig();
    std::deque<std::vector<uint8_t>> lst;
    for (size_t nPos = 1; nPos < nSize;) {
        const size_t nLength = std::min<size_t>(pData[nPos] % 16u, nSize - nPos - 1);
        lst.emplace_back(pData + nPos + 1, pData + nPos + 1 + nLength);
        nPos += 1 + nLength;
    }
    r.oBoard.SetReplies(std::move(lst));
    static const uint8_t kCommands[4] = {QxRelayCodes::kCommandAsk, QxRelayCodes::kCommandOn,
                                         QxRelayCodes::kCommandOff, QxRelayCodes::kCommandAsk};
    uint8_t byState = 0xFF;
    const int nCode = r.oDriver.Exchange(pData[0] & 1u, kCommands[(pData[0] >> 1) & 3u], &byState);
    g_dFuzzSink = nCode + byState;
    r.oBoard.SetReplies({});
    return 0;
}
