// A relay board seen from its own side, on a pseudo-terminal: it answers the 4-byte frames
// (0xA0, channel + 1, command 2 off / 3 on / 5 ask, checksum) with 0xA0, channel + 1, state,
// checksum, keeps its channel states, and can be told to misbehave. Frames with a wrong head
// or checksum, or for a channel it lacks, get no answer.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qxtest {

class CFakeRelayBoard {
public:
    enum class EFault {
        None,
        Silent,       // no answer
        BadChecksum,  // the answer's last byte is wrong
        BadChannel,   // the answer names the next channel
        BadHeader,    // the answer starts with 0xA1
        Late,         // the answer comes after SetLateMs
        Split,        // the answer comes in two writes, 2 + 2 bytes, 30 ms apart
    };

    explicit CFakeRelayBoard(int nChannels = 2);
    ~CFakeRelayBoard();
    CFakeRelayBoard(const CFakeRelayBoard&) = delete;
    CFakeRelayBoard& operator=(const CFakeRelayBoard&) = delete;

    // The name to open: a link, in a private folder under /tmp, to the pseudo-terminal's
    // device node. It stays the same when the board comes back on a new pseudo-terminal.
    const std::string& PortName() const { return m_strLink; }

    // The next nCount answers (-1: every answer) misbehave this way.
    void SetFault(EFault eFault, int nCount = -1);
    void SetLateMs(int nMs) { m_nLateMs = nMs; }

    // Closes both ends and removes the link, as an unplugged adapter does.
    void HangUp();
    // A new pseudo-terminal behind the link; the channel states are kept.
    void ComeBack();

    bool IsOn(int nChannel) const;
    void SetOn(int nChannel, bool bOn);

    // Request frames taken (well-formed or not), in order.
    std::vector<std::array<uint8_t, 4>> Frames() const;
    size_t FrameCount() const;
    bool WaitFrames(size_t nCount, std::chrono::milliseconds timeout) const;
    // Every byte the board received, frames or not.
    std::vector<uint8_t> Received() const;
    // Times the host flushed the line (it does so each time it opens the port).
    int FlushCount() const;
    // Raw bytes from the board to the host.
    bool Send(const void* pData, size_t nLength);

private:
    void _Open();
    void _Close();
    void _Loop();
    void _OnFrame(const std::array<uint8_t, 4>& aFrame);
    void _Write(const uint8_t* pData, size_t nLength);

    const int m_nChannels;
    std::string m_strDir;
    std::string m_strLink;
    int m_nMaster = -1;
    int m_nSlave = -1;  // held so the master never sees a hang-up while the host's port is closed
    int m_nStop = -1;
    std::thread m_oThread;
    std::atomic<int> m_nLateMs{500};

    mutable std::mutex m_oLock;
    mutable std::condition_variable m_cvFrames;
    std::vector<bool> m_vetOn;
    EFault m_eFault = EFault::None;
    int m_nFaultCount = 0;
    std::vector<std::array<uint8_t, 4>> m_vetFrames;
    std::vector<uint8_t> m_vetReceived;
    std::vector<uint8_t> m_vetPending;
    int m_nFlushes = 0;
};

}  // namespace qxtest
