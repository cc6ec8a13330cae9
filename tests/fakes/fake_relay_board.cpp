/*
 * Plays the board's end of a serial line on the master side of a pseudo-terminal, while the host
 * opens the slave side through a symbolic link. A thread started by _Open cuts the received bytes
 * into 4-byte frames and answers them in _OnFrame until _Close signals and joins it. m_oLock
 * guards the channel states, the fault and the recorded traffic; answers are written outside it.
 * ComeBack must follow a HangUp, because _Open replaces the thread and descriptors without closing
 * earlier ones.
 */
#include "fakes/fake_relay_board.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace qxtest {

CFakeRelayBoard::CFakeRelayBoard(int nChannels) : m_nChannels(nChannels), m_vetOn(static_cast<size_t>(nChannels), false)
{
    // mkdtemp rewrites the X characters in place, so the template must be a writable array.
    char szDir[] = "/tmp/qxrelay.XXXXXX";
    if (mkdtemp(szDir) == nullptr) {
        throw std::runtime_error("fake relay board: no folder");
    }
    m_strDir = szDir;
    m_strLink = m_strDir + "/ttyRELAY";
    _Open();
}

CFakeRelayBoard::~CFakeRelayBoard()
{
    // Removes the link first, since rmdir takes only an empty folder.
    _Close();
    rmdir(m_strDir.c_str());
}

void CFakeRelayBoard::_Open()
{
    m_nMaster = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_nMaster < 0 || grantpt(m_nMaster) != 0 || unlockpt(m_nMaster) != 0) {
        throw std::runtime_error("fake relay board: no pseudo-terminal");
    }
    const std::string strSlave = ptsname(m_nMaster);
    m_nSlave = open(strSlave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios sTio{};
    if (m_nSlave < 0 || tcgetattr(m_nSlave, &sTio) != 0) {
        throw std::runtime_error("fake relay board: no slave side");
    }
    // Without raw mode the terminal would echo answers, translate some byte values and hold input
    // back until a line end, which breaks binary frames.
    cfmakeraw(&sTio);
    tcsetattr(m_nSlave, TCSANOW, &sTio);
    fcntl(m_nMaster, F_SETFL, fcntl(m_nMaster, F_GETFL) | O_NONBLOCK);
    // Packet mode: the master learns of every flush of the line, which the host does on open.
    int nOn = 1;
    ioctl(m_nMaster, TIOCPKT, &nOn);
    unlink(m_strLink.c_str());
    if (symlink(strSlave.c_str(), m_strLink.c_str()) != 0) {
        throw std::runtime_error("fake relay board: no link");
    }
    // The loop polls without a timeout, so this descriptor is what wakes it. The thread starts
    // last, when everything it uses is ready.
    m_nStop = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_oThread = std::thread([this] { _Loop(); });
}

void CFakeRelayBoard::_Close()
{
    if (m_oThread.joinable()) {
        const uint64_t nOne = 1;
        [[maybe_unused]] ssize_t n = write(m_nStop, &nOne, sizeof(nOne));
        // Joined before the descriptors close, or the loop could poll a number that has since been
        // reused.
        m_oThread.join();
    }
    // The -1 lets a second _Close, as when the destructor follows HangUp, skip them, and makes
    // Send return false.
    for (int* pFd : {&m_nMaster, &m_nSlave, &m_nStop}) {
        if (*pFd >= 0) {
            close(*pFd);
            *pFd = -1;
        }
    }
    unlink(m_strLink.c_str());
    std::lock_guard<std::mutex> guard(m_oLock);
    // A half-received frame must not be joined to the first bytes after ComeBack.
    m_vetPending.clear();
}

void CFakeRelayBoard::HangUp()
{
    _Close();
}

void CFakeRelayBoard::ComeBack()
{
    _Open();
}

void CFakeRelayBoard::SetFault(EFault eFault, int nCount)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    m_eFault = eFault;
    // With 2 the next two answers are spoilt, with -1 every one until the next call, with 0 none.
    m_nFaultCount = nCount;
}

bool CFakeRelayBoard::IsOn(int nChannel) const
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return m_vetOn.at(static_cast<size_t>(nChannel));
}

void CFakeRelayBoard::SetOn(int nChannel, bool bOn)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    m_vetOn.at(static_cast<size_t>(nChannel)) = bOn;
}

std::vector<std::array<uint8_t, 4>> CFakeRelayBoard::Frames() const
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return m_vetFrames;
}

size_t CFakeRelayBoard::FrameCount() const
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return m_vetFrames.size();
}

bool CFakeRelayBoard::WaitFrames(size_t nCount, std::chrono::milliseconds timeout) const
{
    std::unique_lock<std::mutex> lock(m_oLock);
    // The total since construction counts, so frames that came before the call can satisfy it at
    // once.
    return m_cvFrames.wait_for(lock, timeout, [&] { return m_vetFrames.size() >= nCount; });
}

int CFakeRelayBoard::FlushCount() const
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return m_nFlushes;
}

std::vector<uint8_t> CFakeRelayBoard::Received() const
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return m_vetReceived;
}

bool CFakeRelayBoard::Send(const void* pData, size_t nLength)
{
    return m_nMaster >= 0 && write(m_nMaster, pData, nLength) == static_cast<ssize_t>(nLength);
}

void CFakeRelayBoard::_Write(const uint8_t* pData, size_t nLength)
{
    [[maybe_unused]] ssize_t n = write(m_nMaster, pData, nLength);
}

void CFakeRelayBoard::_Loop()
{
    while (true) {
        pollfd aFds[2] = {{m_nMaster, POLLIN, 0}, {m_nStop, POLLIN, 0}};
        if (poll(aFds, 2, -1) < 0 || (aFds[1].revents & POLLIN) != 0) {
            return;
        }
        // One status byte that packet mode puts in front, plus up to 256 data bytes.
        uint8_t abyPacket[257];
        const ssize_t nPacket = read(m_nMaster, abyPacket, sizeof(abyPacket));
        if (nPacket <= 0) {
            continue;
        }
        if (abyPacket[0] != TIOCPKT_DATA) {
            if ((abyPacket[0] & (TIOCPKT_FLUSHREAD | TIOCPKT_FLUSHWRITE)) != 0) {
                std::lock_guard<std::mutex> guard(m_oLock);
                ++m_nFlushes;
            }
            continue;
        }
        const uint8_t* abyBuffer = abyPacket + 1;
        const ssize_t n = nPacket - 1;
        if (n <= 0) {
            continue;
        }
        // A local copy, because _OnFrame takes m_oLock itself and may sleep.
        std::vector<std::array<uint8_t, 4>> vetFrames;
        {
            std::lock_guard<std::mutex> guard(m_oLock);
            m_vetReceived.insert(m_vetReceived.end(), abyBuffer, abyBuffer + n);
            m_vetPending.insert(m_vetPending.end(), abyBuffer, abyBuffer + n);
            // Six bytes give one frame and leave two pending. Frames are cut by count alone, so
            // malformed ones are recorded too.
            while (m_vetPending.size() >= 4) {
                std::array<uint8_t, 4> aFrame{};
                std::copy(m_vetPending.begin(), m_vetPending.begin() + 4, aFrame.begin());
                m_vetPending.erase(m_vetPending.begin(), m_vetPending.begin() + 4);
                m_vetFrames.push_back(aFrame);
                vetFrames.push_back(aFrame);
            }
            // Waiters can wake before _OnFrame has changed the channel state or answered.
            m_cvFrames.notify_all();
        }
        for (const auto& aFrame : vetFrames) {
            _OnFrame(aFrame);
        }
    }
}

void CFakeRelayBoard::_OnFrame(const std::array<uint8_t, 4>& aFrame)
{
    const int nChannel = aFrame[1] - 1;
    // The checksum is the low byte of the sum: switching channel 0 on is A0 01 03 A4. A channel
    // byte of 0 gives -1 and is refused. Refused frames use up no fault.
    if (aFrame[0] != 0xA0 || aFrame[3] != static_cast<uint8_t>(aFrame[0] + aFrame[1] + aFrame[2]) || nChannel < 0 ||
        nChannel >= m_nChannels) {
        return;
    }
    std::array<uint8_t, 4> aReply{0xA0, aFrame[1], 0, 0};
    EFault eFault = EFault::None;
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        // Other commands leave the state alone and just have it reported.
        if (aFrame[2] == 3 || aFrame[2] == 2) {
            m_vetOn[static_cast<size_t>(nChannel)] = aFrame[2] == 3;
        }
        aReply[2] = m_vetOn[static_cast<size_t>(nChannel)] ? 1 : 0;
        if (m_nFaultCount != 0) {
            eFault = m_eFault;
            if (m_nFaultCount > 0) {
                --m_nFaultCount;
            }
        }
    }
    // These faults go in before the checksum, so nothing else is wrong with the answer: A0 01 01
    // A2 becomes A0 02 01 A3 for BadChannel.
    if (eFault == EFault::BadChannel) {
        aReply[1] = static_cast<uint8_t>(aReply[1] + 1);
    } else if (eFault == EFault::BadHeader) {
        aReply[0] = 0xA1;
    }
    aReply[3] = static_cast<uint8_t>(aReply[0] + aReply[1] + aReply[2]);
    switch (eFault) {
    // The channel has already switched; just the answer is missing.
    case EFault::Silent: return;
    case EFault::BadChecksum: aReply[3] = static_cast<uint8_t>(aReply[3] ^ 0x5A); break;
    // Sleeps on the loop's thread, so later frames and _Close wait as well.
    case EFault::Late: std::this_thread::sleep_for(std::chrono::milliseconds(m_nLateMs.load())); break;
    case EFault::Split:
        _Write(aReply.data(), 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        _Write(aReply.data() + 2, 2);
        return;
    default: break;
    }
    _Write(aReply.data(), aReply.size());
}

}  // namespace qxtest
