/*
 * Lists the host's serial ports, and opens, writes, reads and watches one of them. Opening checks
 * the name against the list, locks the device and applies its line settings; then one thread reads
 * into a buffer for the callback, while another polls for hang-up and closes and reopens the port
 * after a line error. These threads and SendData share the descriptor through a user count, so a
 * close first hides it, wakes the polls and waits for the count to reach zero. m_oOpenLock is
 * taken before m_oLock, and neither is held while a callback runs.
 */
#include "net/serial_port_comm.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "kernel/log.h"
#include "net/net_timing.h"

namespace {

constexpr size_t kMaxPortName = 63;
constexpr int kReceiveBufferSize = 256;

int MakeEventFd()
{
    return eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

// Needs a non-blocking eventfd: the first read returns the counter and sets it to 0, the next
// fails with EAGAIN and ends the loop.
void DrainEventFd(int nFd)
{
    uint64_t nValue = 0;
    while (read(nFd, &nValue, sizeof(nValue)) == static_cast<ssize_t>(sizeof(nValue))) {
    }
}

// Needs an exact match: 115200 gives B115200, while 14400 is not in the table, so MakeTermios
// fails and the port is not opened.
bool SpeedOf(int nBaudRate, speed_t* pSpeed)
{
    static const struct {
        int nRate;
        speed_t nSpeed;
    } kSpeeds[] = {
        {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
        {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
        {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
        {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
    };
    for (const auto& s : kSpeeds) {
        if (s.nRate == nBaudRate) {
            *pSpeed = s.nSpeed;
            return true;
        }
    }
    return false;
}

// Raw mode with the wanted settings; false when a setting has no termios form.
bool MakeTermios(termios* pTio, int nBaudRate, int nDataBits, int nParity, int nStopBits)
{
    speed_t nSpeed = B9600;
    if (!SpeedOf(nBaudRate, &nSpeed)) {
        return false;
    }
    cfmakeraw(pTio);
    // CLOCAL ignores the modem control lines, so a cable without carrier detect still works; CREAD
    // turns the receiver on.
    pTio->c_cflag |= CLOCAL | CREAD;
    // Cleared first because the cases below only add bits to what the driver had set. If they add
    // none, the result is no parity and one stop bit; RTS/CTS flow control stays off in either
    // case.
    pTio->c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    switch (nDataBits) {
    case 5: pTio->c_cflag |= CS5; break;
    case 6: pTio->c_cflag |= CS6; break;
    case 7: pTio->c_cflag |= CS7; break;
    case 8: pTio->c_cflag |= CS8; break;
    default: return false;
    }
    switch (nParity) {
    case keParityNone: break;
    case keParityOdd: pTio->c_cflag |= PARENB | PARODD; break;
    case keParityEven: pTio->c_cflag |= PARENB; break;
    // CMSPAR makes the parity bit constant: 1 (mark) with PARODD, 0 (space) without it.
    case keParityMark: pTio->c_cflag |= PARENB | CMSPAR | PARODD; break;
    case keParitySpace: pTio->c_cflag |= PARENB | CMSPAR; break;
    default: return false;
    }
    pTio->c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    if (nParity != keParityNone) {
        // Bytes with a parity error are dropped rather than delivered wrong.
        pTio->c_iflag |= INPCK | IGNPAR;
    }
    switch (nStopBits) {
    case keStopBitsOne: break;
    case keStopBitsOneHalf:  // no termios form: two stop bits
    case keStopBitsTwo: pTio->c_cflag |= CSTOPB; break;
    default: return false;
    }
    // With both values at 0 a read returns at once with whatever is there; the waiting is done by
    // poll.
    pTio->c_cc[VMIN] = 0;
    pTio->c_cc[VTIME] = 0;
    return cfsetispeed(pTio, nSpeed) == 0 && cfsetospeed(pTio, nSpeed) == 0;
}

// ---- port list -----------------------------------------------------------------------------

std::mutex g_oListLock;
std::string g_strSysfsRoot = "/sys/class/tty";
std::vector<std::string> g_vetExtraNames;

// ttyS2 before ttyS10: the text before the trailing digits, then their value.
bool NaturalLess(const std::string& a, const std::string& b)
{
    // "ttyS10" splits into ("ttyS", 10) and "ttyS2" into ("ttyS", 2), so ttyS2 comes first
    // although it is the greater one as text.
    auto split = [](const std::string& s) {
        size_t n = s.size();
        while (n > 0 && s[n - 1] >= '0' && s[n - 1] <= '9') {
            --n;
        }
        const std::string strDigits = s.substr(n);
        // Up to 18 digits fit in 64 bits; a longer run counts as 0, because std::stoull throws
        // when the value is out of range.
        const unsigned long long nValue = strDigits.empty() || strDigits.size() > 18 ? 0 : std::stoull(strDigits);
        return std::make_pair(s.substr(0, n), nValue);
    };
    const auto sa = split(a);
    const auto sb = split(b);
    // Names with equal pairs, such as ttyS1 and ttyS01, fall back to text order, so two different
    // names never count as equal in the sort.
    return sa != sb ? sa < sb : a < b;
}

// An 8250 port entry whose type reads 0 has no UART behind it.
bool IsEmptyUartSlot(const std::string& strEntry)
{
    // A port whose type file cannot be opened stays in the list. A content of "0" gives true, "4"
    // gives false; reading one byte less than the buffer holds keeps the text terminated for atoi.
    const int nFd = open((strEntry + "/type").c_str(), O_RDONLY | O_CLOEXEC);
    if (nFd < 0) {
        return false;
    }
    char szType[16] = {};
    const ssize_t n = read(nFd, szType, sizeof(szType) - 1);
    close(nFd);
    return n > 0 && std::atoi(szType) == 0;
}

}  // namespace

// ---- CQxSerialPortComm -----------------------------------------------------------------------

CQxSerialPortComm::CQxSerialPortComm()
    : m_nCloseEvent(MakeEventFd()), m_nWatchEvent(MakeEventFd())
{
}

CQxSerialPortComm::~CQxSerialPortComm()
{
    // The threads poll both events, so they must be joined before the events are closed.
    _Shutdown();
    if (m_nCloseEvent >= 0) {
        close(m_nCloseEvent);
    }
    if (m_nWatchEvent >= 0) {
        close(m_nWatchEvent);
    }
}

void CQxSerialPortComm::_Shutdown()
{
    {
        // _ClosePort tests m_bStop under this same lock before it drains the close event, so a
        // close in progress cannot swallow the wake that is meant for the stop.
        std::lock_guard<std::mutex> guard(m_oLock);
        m_bStop = true;
        _Wake(m_nCloseEvent);
        m_cvState.notify_all();
    }
    // Joined without m_oOpenLock, because the watch thread may be waiting for that lock to close
    // or reopen the port. A callback must not get here, as its thread would join itself.
    if (m_oReadThread.joinable()) {
        m_oReadThread.join();
    }
    if (m_oWatchThread.joinable()) {
        m_oWatchThread.join();
    }
    std::lock_guard<std::mutex> open(m_oOpenLock);
    _ClosePort(-1);
}

// The event stays readable until it is drained, so a wake sent before the other thread reaches
// poll is not lost.
void CQxSerialPortComm::_Wake(int nEventFd)
{
    if (nEventFd >= 0) {
        const uint64_t nOne = 1;
        [[maybe_unused]] const ssize_t n = write(nEventFd, &nOne, sizeof(nOne));
    }
}

bool CQxSerialPortComm::ConnectDevice(const char* szPortName, int nBaudRate, int nDataBits, int nParity, int nStopBits)
{
    if (szPortName == nullptr) {
        return false;
    }
    const std::string strName(szPortName);
    std::lock_guard<std::mutex> open(m_oOpenLock);
    return _OpenPort(strName, nBaudRate, nDataBits, nParity, nStopBits);
}

bool CQxSerialPortComm::ReConnectDevice()
{
    // Held from reading the settings until the open is done, so that no other connect can change
    // them in between. They are copied because _OpenPort takes m_oLock itself, and that mutex is
    // not recursive.
    std::lock_guard<std::mutex> open(m_oOpenLock);
    std::string strName;
    int nBaud = 0, nData = 0, nParity = 0, nStop = 0;
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        strName = m_strPortName;
        nBaud = m_nBaudRate;
        nData = m_nDataBits;
        nParity = m_nParity;
        nStop = m_nStopBits;
    }
    return _OpenPort(strName, nBaud, nData, nParity, nStop);
}

// The caller holds m_oOpenLock but not m_oLock. The device work runs between two short m_oLock
// sections, so queries do not wait for a slow open, while m_oOpenLock keeps other opens and closes
// out.
bool CQxSerialPortComm::_OpenPort(const std::string& strName, int nBaudRate, int nDataBits, int nParity, int nStopBits)
{
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        if (m_nFd >= 0) {
            return true;
        }
        // Without both events the threads could not be woken out of poll, so the port does not
        // open at all.
        if (m_bStop || m_nCloseEvent < 0 || m_nWatchEvent < 0) {
            return false;
        }
        // Stored even when a later step fails. A failed ConnectDevice after a line error therefore
        // also changes what the watch thread tries to reopen.
        m_strPortName = strName.substr(0, kMaxPortName);
        m_nBaudRate = nBaudRate;
        m_nDataBits = nDataBits;
        m_nParity = nParity;
        m_nStopBits = nStopBits;
    }
    if (strName.empty() || strName.size() > kMaxPortName) {
        return false;
    }
    std::vector<std::string> vetPorts;
    GetSerialPortList(vetPorts, 1);
    // The whole string must match a list entry: "/dev/ttyS0" can be found, "ttyS0" cannot.
    if (std::find(vetPorts.begin(), vetPorts.end(), strName) == vetPorts.end()) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "serial port %s: not among the host's serial ports", strName.c_str());
        return false;
    }
    // O_NONBLOCK keeps open from waiting for a carrier and makes write return EAGAIN when the port
    // is full, which SendData relies on. O_NOCTTY keeps the port from becoming the controlling
    // terminal of the process.
    const int nFd = open(strName.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (nFd < 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogDebug, "serial port %s: open failed: %s", strName.c_str(), std::strerror(errno));
        return false;
    }
    // TIOCEXCL alone does not stop a privileged process; the lock is what other serial
    // programs look at as well.
    if (flock(nFd, LOCK_EX | LOCK_NB) != 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "serial port %s: in use by another program", strName.c_str());
        close(nFd);
        return false;
    }
    termios sTio{};
    // The order matters: tcgetattr fills sTio before MakeTermios changes it, and tcsetattr applies
    // the result. The first failure ends the chain, and closing the descriptor also gives up the
    // flock.
    if (!isatty(nFd) || ioctl(nFd, TIOCEXCL) != 0 || tcgetattr(nFd, &sTio) != 0 ||
        !MakeTermios(&sTio, nBaudRate, nDataBits, nParity, nStopBits) || tcsetattr(nFd, TCSANOW, &sTio) != 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning,
                             "serial port %s: refuses the settings %d baud, %d data bits, parity %d, stop bits %d",
                             strName.c_str(), nBaudRate, nDataBits, nParity, nStopBits);
        close(nFd);
        return false;
    }
    // Drops bytes queued before the new settings took effect, so they do not reach the callback as
    // the first data.
    tcflush(nFd, TCIOFLUSH);

    std::lock_guard<std::mutex> guard(m_oLock);
    m_nFd = nFd;
    // The kernel may hand out the same descriptor number again, so the receive thread recognises a
    // new open by this counter.
    ++m_nGeneration;
    m_bLineError = false;
    m_bErrorClosed = false;
    // The new threads block on m_oLock until this function returns and so find the state complete.
    // They then serve later opens too.
    if (!m_bThreadsStarted) {
        m_bThreadsStarted = true;
        m_oWatchThread = std::thread([this] { _OnWatchLoop(); });
        m_oReadThread = std::thread([this] { _OnReadLoop(); });
    }
    m_cvState.notify_all();
    return true;
}

bool CQxSerialPortComm::DisconnectDevice()
{
    std::lock_guard<std::mutex> open(m_oOpenLock);
    _ClosePort(-1);
    return true;
}

// The caller holds m_oOpenLock. False means that nothing was closed: the port was closed already,
// or its descriptor is not nOnlyFd.
bool CQxSerialPortComm::_ClosePort(int nOnlyFd)
{
    std::unique_lock<std::mutex> lock(m_oLock);
    const int nFd = m_nFd;
    if (nFd < 0 || (nOnlyFd >= 0 && nFd != nOnlyFd)) {
        return false;
    }
    // No thread takes the descriptor from now on; those that hold it leave their poll.
    m_nFd = -1;
    _Wake(m_nCloseEvent);
    m_cvState.notify_all();
    // The close event stays readable during this wait, so a user that has taken the descriptor but
    // not yet reached poll leaves it at once as well.
    m_cvState.wait(lock, [this] { return m_nFdUsers == 0; });
    lock.unlock();
    // Only now may the number be handed out again.
    close(nFd);
    lock.lock();
    // Left readable, the event would end each poll of the next open at once. After a stop it must
    // stay readable, so that the threads cannot block again.
    if (!m_bStop) {
        DrainEventFd(m_nCloseEvent);
    }
    return true;
}

// Must be called with m_oLock held, which the unnamed parameter stands for. Each result other than
// -1 needs exactly one _ReleaseFd; a missing one leaves _ClosePort waiting forever.
int CQxSerialPortComm::_AcquireFd(std::unique_lock<std::mutex>&)
{
    if (m_nFd < 0) {
        return -1;
    }
    ++m_nFdUsers;
    return m_nFd;
}

void CQxSerialPortComm::_ReleaseFd(std::unique_lock<std::mutex>&)
{
    // The last user wakes the closer that waits in _ClosePort.
    if (--m_nFdUsers == 0) {
        m_cvState.notify_all();
    }
}

// Counts as a user of the descriptor but does not hold m_oLock while writing, so queries and the
// receive thread carry on. A false result can come after part of the data has gone out.
bool CQxSerialPortComm::SendData(const void* pData, int nLength, IQxEvent* pIAbort)
{
    if (pData == nullptr || nLength <= 0 || (pIAbort != nullptr && pIAbort->Wait(0))) {
        return false;
    }
    std::unique_lock<std::mutex> lock(m_oLock);
    const int nFd = _AcquireFd(lock);
    lock.unlock();
    if (nFd < 0) {
        return false;
    }
    const auto* pBytes = static_cast<const uint8_t*>(pData);
    // One deadline covers the whole call: 10 bytes get 5000 + 500 = 5500 ms. The long long factor
    // keeps the product from overflowing int.
    const auto tpEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(5000 + 50LL * nLength);
    int nSent = 0;
    bool bOk = true;
    while (nSent < nLength) {
        const ssize_t n = write(nFd, pBytes + nSent, static_cast<size_t>(nLength - nSent));
        if (n > 0) {
            nSent += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // EAGAIN, or a write that took nothing, means that the output queue is full, so the code
        // goes on to wait for room.
        if (n < 0 && errno != EAGAIN) {
            bOk = false;
            break;
        }
        const auto nLeftMs = std::chrono::duration_cast<std::chrono::milliseconds>(tpEnd - std::chrono::steady_clock::now()).count();
        if (nLeftMs <= 0) {
            bOk = false;
            break;
        }
        // With an abort event the wait is cut into slices to look at it.
        const int nWaitMs = static_cast<int>(pIAbort != nullptr ? std::min<long long>(nLeftMs, 20) : nLeftMs);
        pollfd aFds[2] = {{nFd, POLLOUT, 0}, {m_nCloseEvent, POLLIN, 0}};
        // When a signal interrupts poll, revents keeps its initial 0, so the tests below find
        // nothing and the loop tries to write again.
        if (poll(aFds, 2, nWaitMs) < 0 && errno != EINTR) {
            bOk = false;
            break;
        }
        // A readable close event means that _ClosePort is waiting for this call to give the
        // descriptor back.
        if ((aFds[1].revents & POLLIN) != 0 || (aFds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 ||
            (pIAbort != nullptr && pIAbort->Wait(0))) {
            bOk = false;
            break;
        }
    }
    lock.lock();
    _ReleaseFd(lock);
    return bOk;
}

void CQxSerialPortComm::GetCommParam(int* pnBaudRate, int* pnDataBits, int* pnParity, int* pnStopBits) const
{
    std::lock_guard<std::mutex> guard(m_oLock);
    if (pnBaudRate != nullptr) {
        *pnBaudRate = m_nBaudRate;
    }
    if (pnDataBits != nullptr) {
        *pnDataBits = m_nDataBits;
    }
    if (pnParity != nullptr) {
        *pnParity = m_nParity;
    }
    if (pnStopBits != nullptr) {
        *pnStopBits = m_nStopBits;
    }
}

// The threads copy the pointer under m_oLock and call it after unlocking, so a call on the
// previous callback may still be running when this returns.
void CQxSerialPortComm::SetSerialPortCallBack(IQxSerailPortCallBack* pICallBack)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    m_pICallBack = pICallBack;
}

bool CQxSerialPortComm::_IsConnectDevice() const
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return m_nFd >= 0;
}

std::string CQxSerialPortComm::GetPortName() const
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return m_strPortName;
}

void CQxSerialPortComm::_OnReadLoop()
{
    // The first nFill bytes are those the callback has not consumed yet. nFill is below the buffer
    // size at each read, so read is never asked for 0 bytes.
    uint8_t abyBuffer[kReceiveBufferSize];
    int nFill = 0;
    uint64_t nGeneration = 0;
    std::unique_lock<std::mutex> lock(m_oLock);
    while (true) {
        // After a line error the thread rests here; poll on the failed descriptor would return at
        // once, over and over.
        m_cvState.wait(lock, [this] { return m_bStop || (m_nFd >= 0 && !m_bLineError); });
        if (m_bStop) {
            break;
        }
        // Bytes left over from the previous open must not be joined to those of the new one.
        if (m_nGeneration != nGeneration) {
            nGeneration = m_nGeneration;
            nFill = 0;
        }
        const int nFd = _AcquireFd(lock);
        lock.unlock();

        pollfd aFds[2] = {{nFd, POLLIN, 0}, {m_nCloseEvent, POLLIN, 0}};
        const int nReady = poll(aFds, 2, -1);
        bool bLineError = false;
        int nRead = 0;
        // When the close event is readable nothing is read; the thread gives the descriptor back
        // and returns to the wait above.
        if (nReady > 0 && (aFds[1].revents & POLLIN) == 0) {
            if ((aFds[0].revents & POLLIN) != 0) {
                // After POLLIN a count of 0 is treated as a failed line, like a real error; only
                // EAGAIN and EINTR lead to another try.
                const ssize_t n = read(nFd, abyBuffer + nFill, static_cast<size_t>(kReceiveBufferSize - nFill));
                if (n > 0) {
                    nRead = static_cast<int>(n);
                } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    bLineError = true;  // EIO: the adapter is gone or the line hung up
                }
            } else if ((aFds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
                bLineError = true;
            }
        }

        lock.lock();
        _ReleaseFd(lock);
        // If a close has begun meanwhile, m_nFd is already -1 and the error is ignored, since that
        // descriptor is going away anyway.
        if (bLineError && m_nFd == nFd && m_nGeneration == nGeneration) {
            // Leave the descriptor alone until the watch thread has closed it.
            m_bLineError = true;
            _Wake(m_nWatchEvent);
            continue;
        }
        if (nRead == 0 || m_nGeneration != nGeneration) {
            continue;
        }
        IQxSerailPortCallBack* pICallBack = m_pICallBack;
        // The callback runs without the lock, so it can call functions such as SendData or
        // GetPortName, which take it.
        lock.unlock();
        nFill += nRead;
        int nUsed = pICallBack != nullptr ? pICallBack->OnRecvData(abyBuffer, nFill) : nFill;
        // Keeps a wrong count from the callback from moving nFill outside the buffer.
        nUsed = std::clamp(nUsed, 0, nFill);
        // With 2 bytes left over and 5 new ones the callback sees 7; if it consumes 4, the last 3
        // move to the front and the next read appends behind them.
        nFill -= nUsed;
        if (nFill >= kReceiveBufferSize) {
            nFill = 0;  // nobody takes these bytes: drop them rather than stall
        } else if (nFill > 0 && nUsed > 0) {
            std::memmove(abyBuffer, abyBuffer + nUsed, static_cast<size_t>(nFill));
        }
        lock.lock();
    }
}

// Each round handles one state, chosen under m_oLock: open, open with a line error, closed by an
// error, or idle. The branches return to the top because the state may have changed while the lock
// was released.
void CQxSerialPortComm::_OnWatchLoop()
{
    std::unique_lock<std::mutex> lock(m_oLock);
    while (!m_bStop) {
        if (m_nFd >= 0 && !m_bLineError) {
            const int nFd = _AcquireFd(lock);
            lock.unlock();
            // No events asked on the port: poll still reports hang-up and errors.
            pollfd aFds[3] = {{nFd, 0, 0}, {m_nCloseEvent, POLLIN, 0}, {m_nWatchEvent, POLLIN, 0}};
            poll(aFds, 3, -1);
            if ((aFds[2].revents & POLLIN) != 0) {
                DrainEventFd(m_nWatchEvent);
            }
            const bool bHangUp =
                (aFds[1].revents & POLLIN) == 0 && (aFds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
            lock.lock();
            _ReleaseFd(lock);
            // As long as this thread counted as a user, a close could get no further than setting
            // m_nFd to -1, so an equal number still means the same open.
            if (bHangUp && m_nFd == nFd) {
                m_bLineError = true;
            }
            continue;
        }
        if (m_nFd >= 0) {
            // A line error on the current descriptor: close it and tell the owner.
            const int nFd = m_nFd;
            // Released because m_oOpenLock has to come first; an opener that holds it waits for
            // m_oLock, and both threads would hang.
            lock.unlock();
            bool bClosed = false;
            {
                std::lock_guard<std::mutex> open(m_oOpenLock);
                // Gives false when a caller has closed the port in the meantime; then no reopening
                // starts and the callback is not told.
                bClosed = _ClosePort(nFd);
                if (bClosed) {
                    // Set while m_oOpenLock is still held. Otherwise another thread could open the
                    // port first, and this would mark the open port as closed by an error.
                    std::lock_guard<std::mutex> guard(m_oLock);
                    m_bErrorClosed = true;
                }
            }
            lock.lock();
            if (bClosed) {
                IQxSerailPortCallBack* pICallBack = m_pICallBack;
                const std::string strName = m_strPortName;
                lock.unlock();
                QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "serial port %s: line error, port closed", strName.c_str());
                if (pICallBack != nullptr) {
                    pICallBack->OnPortStatus(0);
                }
                lock.lock();
            }
            continue;
        }
        if (m_bErrorClosed) {
            const auto tpInterval = std::chrono::milliseconds(QxNetTiming::Get().nSerialReopenMs);
            // A successful connect by a caller clears m_bErrorClosed and ends the wait early. If
            // the interval runs out with the state unchanged, a reopen is tried.
            m_cvState.wait_for(lock, tpInterval, [this] { return m_bStop || !m_bErrorClosed || m_nFd >= 0; });
            if (m_bStop || !m_bErrorClosed || m_nFd >= 0) {
                continue;
            }
            lock.unlock();
            bool bReopened = false;
            {
                std::lock_guard<std::mutex> open(m_oOpenLock);
                std::unique_lock<std::mutex> state(m_oLock);
                // Tested again because no lock was held for a moment, in which a caller may have
                // opened the port or the stop may have begun.
                if (m_bErrorClosed && m_nFd < 0 && !m_bStop) {
                    const std::string strName = m_strPortName;
                    const int nBaud = m_nBaudRate, nData = m_nDataBits, nParity = m_nParity, nStop = m_nStopBits;
                    state.unlock();
                    bReopened = _OpenPort(strName, nBaud, nData, nParity, nStop);
                }
            }
            lock.lock();
            // After a failed try m_bErrorClosed is still set, so the next round waits another
            // interval; the callback hears only of a success.
            if (bReopened) {
                IQxSerailPortCallBack* pICallBack = m_pICallBack;
                const std::string strName = m_strPortName;
                lock.unlock();
                QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "serial port %s: reopened after a line error", strName.c_str());
                if (pICallBack != nullptr) {
                    pICallBack->OnPortStatus(1);
                }
                lock.lock();
            }
            continue;
        }
        // Idle after DisconnectDevice, until the next open or the stop.
        m_cvState.wait(lock, [this] { return m_bStop || m_nFd >= 0 || m_bErrorClosed; });
    }
}

// ---- port list -----------------------------------------------------------------------------

bool GetSerialPortList(std::vector<std::string>& vetNames, int nFlags)
{
    if ((nFlags & 1) == 0) {
        return !vetNames.empty();
    }
    std::string strRoot;
    std::vector<std::string> vetExtra;
    {
        // Copied so that the folder is read without holding the lock.
        std::lock_guard<std::mutex> guard(g_oListLock);
        strRoot = g_strSysfsRoot;
        vetExtra = g_vetExtraNames;
    }
    std::vector<std::string> vetFound;
    // If the folder cannot be opened, the list consists of the extra names alone.
    if (DIR* pDir = opendir(strRoot.c_str()); pDir != nullptr) {
        while (const dirent* pEntry = readdir(pDir)) {
            const std::string strName = pEntry->d_name;
            if (strName.empty() || strName[0] == '.') {
                continue;
            }
            const std::string strEntry = strRoot + "/" + strName;
            if (access((strEntry + "/device").c_str(), F_OK) != 0) {
                continue;  // virtual terminals and pseudo-terminals have no device behind them
            }
            // Only names that begin with ttyS have their type checked; ttyUSB0, for example, needs
            // just the device link.
            if (strName.rfind("ttyS", 0) == 0 && IsEmptyUartSlot(strEntry)) {
                continue;
            }
            vetFound.push_back(strName);
        }
        closedir(pDir);
    }
    // Sorts the host's ports only; the extra names follow in their given order. What the vector
    // held before stays in front, so a second call with the same vector adds the names again.
    std::sort(vetFound.begin(), vetFound.end(), NaturalLess);
    for (const std::string& strName : vetFound) {
        vetNames.push_back("/dev/" + strName);
    }
    vetNames.insert(vetNames.end(), vetExtra.begin(), vetExtra.end());
    return !vetNames.empty();
}

namespace QxSerialPortList {

void SetSysfsRoot(const std::string& strRoot)
{
    std::lock_guard<std::mutex> guard(g_oListLock);
    g_strSysfsRoot = strRoot;
}

// The names are appended as they are, without "/dev/" in front, and _OpenPort compares and opens
// them in that form, so they must be full paths.
void SetExtraNames(const std::vector<std::string>& vetNames)
{
    std::lock_guard<std::mutex> guard(g_oListLock);
    g_vetExtraNames = vetNames;
}

void Reset()
{
    std::lock_guard<std::mutex> guard(g_oListLock);
    g_strSysfsRoot = "/sys/class/tty";
    g_vetExtraNames.clear();
}

}  // namespace QxSerialPortList
