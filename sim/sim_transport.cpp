/*
 * Carries framed packets between the simulated head and its TCP peers. An accept thread owns the
 * listening socket and makes one connection object per peer; each has a reader thread, which cuts
 * the byte stream into packets and hands them to the callback, and a sender thread for packets
 * that must wait. Packets with nothing queued ahead are written directly on the caller's thread. A
 * write lock keeps packets whole on the wire and is taken before the queue lock. Ending goes in
 * two steps: Cut shuts the socket down, then Join collects the threads and closes it.
 */
#include "sim/sim_transport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "head/wire_bytes.h"
#include "sim/sim_faults.h"

namespace {
constexpr uint32_t kMaxPacket = 64u * 1024u * 1024u;
constexpr size_t kMaxQueuedPackets = 4096;
constexpr uint8_t kBegin[4] = {'Q', 'X', 'E', 'B'};
constexpr uint8_t kEnd[4] = {'Q', 'X', 'E', 'E'};

void Wake(int nFd)
{
    // An eventfd takes its count as an 8-byte write. The count is not read back here, so the
    // descriptor stays readable and a wake sent before the poll begins still ends it.
    const uint64_t n = 1;
    [[maybe_unused]] ssize_t r = write(nFd, &n, sizeof(n));
}
}  // namespace

// The frame is begin mark, total length, type, command and sequence (20 bytes), then the payload
// and a 4-byte end mark. The length field counts all of it: a 14-byte payload gives 38.
std::vector<uint8_t> QxSimBuildPacket(uint32_t nType, uint32_t nCommand, uint32_t nSequence, const uint8_t* pPayload,
                                      uint32_t nLength)
{
    std::vector<uint8_t> vet(nLength + 24);
    std::memcpy(vet.data(), kBegin, 4);
    QxWire::PutU32LE(vet.data() + 4, nLength + 24);
    QxWire::PutU32LE(vet.data() + 8, nType);
    QxWire::PutU32LE(vet.data() + 12, nCommand);
    QxWire::PutU32LE(vet.data() + 16, nSequence);
    if (nLength != 0) {
        std::memcpy(vet.data() + 20, pPayload, nLength);
    }
    std::memcpy(vet.data() + 20 + nLength, kEnd, 4);
    return vet;
}

CQxSimConnection::CQxSimConnection(int nSocket, CQxSimFaults* pFaults, PacketFn fnPacket)
    : m_nSocket(nSocket), m_nWakeFd(eventfd(0, EFD_CLOEXEC)), m_pFaults(pFaults), m_fnPacket(std::move(fnPacket))
{
    // Mixing in the socket number gives connections different chunk sizes when writes are split.
    m_nRandom ^= static_cast<uint32_t>(nSocket * 2654435761u);
}

CQxSimConnection::~CQxSimConnection() { Join(); }

void CQxSimConnection::Start()
{
    m_oReader = std::thread([this] { _ReadLoop(); });
    m_oSender = std::thread([this] { _SendLoop(); });
}

bool CQxSimConnection::Send(std::vector<uint8_t> vetBytes, uint32_t nDelayMs)
{
    if (!m_bAlive) {
        return false;
    }
    const uint32_t nJunk = m_pFaults != nullptr ? m_pFaults->TakeJunkBeforeNextPacket() : 0;
    if (nJunk != 0) {
        std::vector<uint8_t> vetJunk(nJunk);
        for (uint32_t i = 0; i < nJunk; ++i) {
            // The bytes run from Q to W and start over, so the junk has many a Q but no QX, and
            // the receiver finds no begin mark inside it.
            vetJunk[i] = static_cast<uint8_t>('Q' + (i % 7));  // looks half like a magic on purpose
        }
        vetBytes.insert(vetBytes.begin(), vetJunk.begin(), vetJunk.end());
    }
    return _Deliver(vetBytes.data(), vetBytes.size(), &vetBytes, nDelayMs);
}

bool CQxSimConnection::SendView(const uint8_t* pBytes, size_t nBytes)
{
    // Junk has to go in front of the packet in the same buffer, which takes an owned copy. Without
    // junk the caller's bytes are used as they are, and copied only if they must be queued.
    if (m_pFaults != nullptr && m_pFaults->JunkPending()) {
        return Send(std::vector<uint8_t>(pBytes, pBytes + nBytes));
    }
    if (!m_bAlive) {
        return false;
    }
    return _Deliver(pBytes, nBytes, nullptr, 0);
}

bool CQxSimConnection::_Deliver(const uint8_t* pBytes, size_t nBytes, std::vector<uint8_t>* pOwned, uint32_t nDelayMs)
{
    // Lock order everywhere: write lock, then queue lock.
    std::unique_lock<CQxSimFifoLock> writeLock(m_oWriteLock);
    std::unique_lock<std::mutex> lock(m_oLock);
    // The write lock is already held here, so an empty queue also means that the sender thread is
    // not in the middle of a packet it has popped.
    if (nDelayMs == 0 && m_lstOut.empty()) {
        // Nothing waits ahead of it: write now, on the caller's thread, without a thread hop.
        lock.unlock();
        if (m_nSocket < 0) {
            return false;  // joined by another thread
        }
        if (!_WriteAll(pBytes, nBytes)) {
            Cut();
        }
        return true;
    }
    // Queueing needs no socket, so the write lock is given back and a slow write elsewhere does
    // not hold up later callers.
    writeLock.unlock();
    if (m_lstOut.size() >= kMaxQueuedPackets) {
        return false;
    }
    SQxOut sOut{std::chrono::steady_clock::now() + std::chrono::milliseconds(nDelayMs), m_nOrder++,
                pOwned != nullptr ? std::move(*pOwned) : std::vector<uint8_t>(pBytes, pBytes + nBytes)};
    // Sorted by due time, with equal times in order of arrival: into 10, 20, 20 a new 20 goes
    // last. An undelayed packet therefore passes those that are not yet due.
    auto it = std::find_if(m_lstOut.begin(), m_lstOut.end(), [&](const SQxOut& o) { return o.tpDue > sOut.tpDue; });
    m_lstOut.insert(it, std::move(sOut));
    m_cvOut.notify_all();
    return true;
}

void CQxSimConnection::Cut()
{
    {
        std::lock_guard<std::mutex> guard(m_oFdLock);
        if (m_nSocket >= 0) {
            // Shutdown wakes the reader and makes a blocked send fail, while the descriptor number
            // stays taken until Join closes it. The descriptor lock keeps this call from hitting a
            // number that was closed and given out again.
            shutdown(m_nSocket, SHUT_RDWR);
        }
    }
    m_cvOut.notify_all();
}

void CQxSimConnection::Join()
{
    m_bStop = true;
    if (m_nWakeFd >= 0) {
        Wake(m_nWakeFd);
    }
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        // The stop flag is set before this lock is taken. The sender tests the flag and begins its
        // wait under the same lock, so it either sees the flag or gets this notice.
        m_cvOut.notify_all();
    }
    if (m_oReader.joinable()) {
        m_oReader.join();
    }
    if (m_oSender.joinable()) {
        m_oSender.join();
    }
    {
        // A test thread may be writing inline (Send) or cutting while the connection is pruned.
        std::lock_guard<CQxSimFifoLock> writeGuard(m_oWriteLock);
        std::lock_guard<std::mutex> fdGuard(m_oFdLock);
        if (m_nSocket >= 0) {
            close(m_nSocket);
            m_nSocket = -1;
        }
    }
    if (m_nWakeFd >= 0) {
        close(m_nWakeFd);
        m_nWakeFd = -1;
    }
}

void CQxSimConnection::_ReadLoop()
{
    std::vector<uint8_t> vetBuf;
    std::vector<uint8_t> vetChunk(64 * 1024);
    while (!m_bStop) {
        pollfd fds[2] = {{m_nSocket, POLLIN, 0}, {m_nWakeFd, POLLIN, 0}};
        const int n = poll(fds, 2, -1);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        // The wake descriptor is looked at before the socket, so Join ends the loop even while
        // data keeps coming.
        if (fds[1].revents != 0) {
            break;
        }
        const ssize_t nRead = recv(m_nSocket, vetChunk.data(), vetChunk.size(), 0);
        if (nRead <= 0) {
            if (nRead < 0 && (errno == EINTR || errno == EAGAIN)) {
                continue;
            }
            break;
        }
        // One read may hold part of a packet or several; whatever _CutStream cannot use yet stays
        // in the buffer for the next round.
        vetBuf.insert(vetBuf.end(), vetChunk.begin(), vetChunk.begin() + nRead);
        _CutStream(vetBuf);
    }
    // Changed under the queue lock so that the sender cannot test the flag and then sleep through
    // the notice.
    std::lock_guard<std::mutex> guard(m_oLock);
    m_bAlive = false;
    m_cvOut.notify_all();
}

// Takes every complete packet off the front of the buffer and passes it on, on the reader thread
// with no lock of this class held. Bytes that belong to no packet are counted as junk. What
// remains is an unfinished packet or up to three bytes that may begin one.
void CQxSimConnection::_CutStream(std::vector<uint8_t>& vetBuf)
{
    size_t nPos = 0;
    while (true) {
        auto it = std::search(vetBuf.begin() + static_cast<std::ptrdiff_t>(nPos), vetBuf.end(), kBegin, kBegin + 4);
        const size_t nFound = static_cast<size_t>(it - vetBuf.begin());
        if (it == vetBuf.end()) {
            // Keep a tail that may be the start of a magic.
            const size_t nKeep = std::min<size_t>(3, vetBuf.size() - nPos);
            m_nJunkSkipped += vetBuf.size() - nPos - nKeep;
            nPos = vetBuf.size() - nKeep;
            break;
        }
        m_nJunkSkipped += nFound - nPos;
        nPos = nFound;
        // Mark and length field take 8 bytes; with fewer, wait for the next read.
        if (vetBuf.size() - nPos < 8) {
            break;
        }
        const uint32_t nLen = QxWire::GetU32LE(vetBuf.data() + nPos + 4);
        // 24 is the size of a packet without payload. With a length outside the range the mark was
        // a chance match, so the search goes on one byte further and a real packet close behind is
        // still found.
        if (nLen < 24 || nLen > kMaxPacket) {
            nPos += 1;
            m_nJunkSkipped += 1;
            continue;
        }
        if (vetBuf.size() - nPos < nLen) {
            break;
        }
        if (std::memcmp(vetBuf.data() + nPos + nLen - 4, kEnd, 4) != 0) {
            nPos += 1;
            m_nJunkSkipped += 1;
            continue;
        }
        SQxSimPacket sPacket;
        const uint8_t* p = vetBuf.data() + nPos;
        sPacket.nType = QxWire::GetU32LE(p + 8);
        sPacket.nCommand = QxWire::GetU32LE(p + 12);
        sPacket.nSequence = QxWire::GetU32LE(p + 16);
        sPacket.vetPayload.assign(p + 20, p + nLen - 4);
        nPos += nLen;
        m_fnPacket(*this, sPacket);
    }
    // Erased once after all packets, so the remaining bytes are moved once per read.
    vetBuf.erase(vetBuf.begin(), vetBuf.begin() + static_cast<std::ptrdiff_t>(nPos));
}

// Both callers hold the write lock, which keeps the pieces of one packet together and also guards
// m_nRandom.
bool CQxSimConnection::_WriteAll(const uint8_t* p, size_t n)
{
    const uint32_t nMaxChunk = m_pFaults != nullptr ? m_pFaults->Chunking() : 0;
    while (n > 0) {
        size_t nChunk = n;
        if (nMaxChunk != 0) {
            m_nRandom = m_nRandom * 1664525u + 1013904223u;
            // The size lies between 1 and nMaxChunk, and never above what is left. The shift drops
            // the low bits, which repeat quickly in a generator of this kind.
            nChunk = std::min<size_t>(n, 1 + (m_nRandom >> 8) % nMaxChunk);
        }
        // With MSG_NOSIGNAL a peer that has gone away gives an error here instead of a SIGPIPE
        // that would end the process.
        const ssize_t nSent = send(m_nSocket, p, nChunk, MSG_NOSIGNAL);
        if (nSent < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        p += nSent;
        n -= static_cast<size_t>(nSent);
    }
    return true;
}

void CQxSimConnection::_SendLoop()
{
    std::unique_lock<std::mutex> lock(m_oLock);
    while (!m_bStop && m_bAlive) {
        if (m_lstOut.empty()) {
            m_cvOut.wait(lock);
            // A wake-up may mean a new packet, a stop or a dead reader, so the loop tests
            // everything again.
            continue;
        }
        const auto tpDue = m_lstOut.front().tpDue;
        if (std::chrono::steady_clock::now() < tpDue) {
            m_cvOut.wait_until(lock, tpDue);
            continue;
        }
        // The queue lock is dropped first to keep the order of write lock, then queue lock;
        // waiting for the write lock while holding it could deadlock with _Deliver.
        lock.unlock();
        std::unique_lock<CQxSimFifoLock> writeLock(m_oWriteLock);
        lock.lock();
        if (m_lstOut.empty() || m_lstOut.front().tpDue > std::chrono::steady_clock::now()) {
            continue;
        }
        // Popped only with the write lock in hand; otherwise a direct send could find the queue
        // empty and overtake this packet.
        std::vector<uint8_t> vetBytes = std::move(m_lstOut.front().vetBytes);
        m_lstOut.pop_front();
        lock.unlock();
        const bool bOk = _WriteAll(vetBytes.data(), vetBytes.size());
        writeLock.unlock();
        lock.lock();
        if (!bOk) {
            break;
        }
    }
}

CQxSimTransport::~CQxSimTransport() { Stop(); }

bool CQxSimTransport::Start(const std::string& strAddress, uint16_t nPort, CQxSimFaults* pFaults,
                            CQxSimConnection::PacketFn fnPacket, std::string* pstrError)
{
    m_strAddress = strAddress;
    m_nPort = nPort;
    m_pFaults = pFaults;
    m_fnPacket = std::move(fnPacket);
    m_nWakeFd = eventfd(0, EFD_CLOEXEC);
    if (m_nWakeFd < 0 || !_Listen(pstrError)) {
        // Stop also clears up a start that got only halfway, such as a wake descriptor without a
        // listener.
        Stop();
        return false;
    }
    m_bStop = false;
    m_oAccept = std::thread([this] { _AcceptLoop(); });
    return true;
}

bool CQxSimTransport::_Listen(std::string* pstrError)
{
    sockaddr_in sAddr{};
    sAddr.sin_family = AF_INET;
    sAddr.sin_port = htons(m_nPort);
    if (inet_pton(AF_INET, m_strAddress.c_str(), &sAddr.sin_addr) != 1) {
        if (pstrError != nullptr) {
            *pstrError = "bad address " + m_strAddress;
        }
        return false;
    }
    const int nSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (nSocket < 0) {
        if (pstrError != nullptr) {
            *pstrError = std::string("socket: ") + std::strerror(errno);
        }
        return false;
    }
    const int nOn = 1;
    // The accept loop closes and reopens the listener on the same port, and old connections in
    // TIME_WAIT would otherwise make the bind fail.
    setsockopt(nSocket, SOL_SOCKET, SO_REUSEADDR, &nOn, sizeof(nOn));
    if (bind(nSocket, reinterpret_cast<sockaddr*>(&sAddr), sizeof(sAddr)) != 0 || listen(nSocket, 16) != 0) {
        if (pstrError != nullptr) {
            *pstrError = "bind " + m_strAddress + ":" + std::to_string(m_nPort) + ": " + std::strerror(errno);
        }
        close(nSocket);
        return false;
    }
    m_nListen = nSocket;
    return true;
}

void CQxSimTransport::_AcceptLoop()
{
    while (!m_bStop) {
        const bool bRefuse = m_pFaults != nullptr && m_pFaults->RefuseConnections();
        if (bRefuse && m_nListen >= 0) {
            // Closing the listener lets the system itself refuse new peers; connections already
            // made go on. It is opened again once the rule is gone, with a try every 20 ms if that
            // fails.
            close(m_nListen);
            m_nListen = -1;
        } else if (!bRefuse && m_nListen < 0 && !_Listen(nullptr)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        pollfd fds[2] = {{m_nWakeFd, POLLIN, 0}, {m_nListen, POLLIN, 0}};
        // The 20 ms limit lets the refusal rule and the pruning take effect even when no peer
        // calls.
        const int n = poll(fds, m_nListen >= 0 ? 2 : 1, 20);
        if (n < 0 && errno != EINTR) {
            break;
        }
        if (fds[0].revents != 0) {
            break;
        }
        if (m_nListen >= 0 && (fds[1].revents & POLLIN) != 0) {
            const int nConn = accept4(m_nListen, nullptr, nullptr, SOCK_CLOEXEC);
            if (nConn >= 0) {
                const int nOn = 1;
                // Sends small packets at once instead of holding them back to be joined with later
                // ones.
                setsockopt(nConn, IPPROTO_TCP, TCP_NODELAY, &nOn, sizeof(nOn));
                if (m_pFaults != nullptr && m_pFaults->AcceptDelay() != 0) {
                    // This sleeps on the accept thread, so further peers, pruning and Stop wait
                    // for it too.
                    std::this_thread::sleep_for(std::chrono::milliseconds(m_pFaults->AcceptDelay()));
                }
                auto pConn = std::make_shared<CQxSimConnection>(nConn, m_pFaults, m_fnPacket);
                std::vector<std::shared_ptr<CQxSimConnection>> vetOthers;
                {
                    // Listed before it reads: a peer that has had an answer hears every push after it.
                    std::lock_guard<std::mutex> guard(m_oLock);
                    // Copied before the new connection is added, so the newcomer gets no notice
                    // about itself. The sending happens outside the lock, where a slow peer cannot
                    // block the list.
                    vetOthers.assign(m_lstConns.begin(), m_lstConns.end());
                    m_lstConns.push_back(pConn);
                }
                if (!m_vetNewPeerNotice.empty()) {
                    for (auto& pOther : vetOthers) {
                        if (pOther->IsAlive()) {
                            pOther->SendView(m_vetNewPeerNotice.data(), m_vetNewPeerNotice.size());
                        }
                    }
                }
                ++m_nAccepted;
                pConn->Start();
            }
        }
        _Prune(false);
    }
}

void CQxSimTransport::_Prune(bool bAll)
{
    std::list<std::shared_ptr<CQxSimConnection>> lstDead;
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        for (auto it = m_lstConns.begin(); it != m_lstConns.end();) {
            if (bAll || !(*it)->IsAlive()) {
                lstDead.push_back(std::move(*it));
                it = m_lstConns.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Joined outside the list lock: Join waits for the reader, whose packet callback may be in
    // SendToAll and need that lock. Cut comes first so that a send stuck on a peer that does not
    // read fails and lets Join finish.
    for (auto& pConn : lstDead) {
        pConn->Cut();
        pConn->Join();
    }
}

// The accept thread ends first, so that no connection is added and the listener is not reopened
// while the rest is taken down. The wake descriptor goes last. It must not be called from a packet
// callback, as a reader thread cannot join itself.
void CQxSimTransport::Stop()
{
    m_bStop = true;
    if (m_nWakeFd >= 0) {
        Wake(m_nWakeFd);
    }
    if (m_oAccept.joinable()) {
        m_oAccept.join();
    }
    if (m_nListen >= 0) {
        close(m_nListen);
        m_nListen = -1;
    }
    _Prune(true);
    if (m_nWakeFd >= 0) {
        close(m_nWakeFd);
        m_nWakeFd = -1;
    }
}

void CQxSimTransport::SendToAll(const std::vector<uint8_t>& vetBytes)
{
    std::vector<std::shared_ptr<CQxSimConnection>> vetConns;
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        // The copied pointers keep each connection object alive if it is pruned meanwhile; a send
        // to one already joined just returns false.
        vetConns.assign(m_lstConns.begin(), m_lstConns.end());
    }
    for (auto& pConn : vetConns) {
        pConn->SendView(vetBytes.data(), vetBytes.size());
    }
}

void CQxSimTransport::CutAll()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    for (auto& pConn : m_lstConns) {
        pConn->Cut();
    }
}

size_t CQxSimTransport::LiveConnections()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    // Dead connections stay in the list until the next pruning, so its size alone would count too
    // many.
    return static_cast<size_t>(std::count_if(m_lstConns.begin(), m_lstConns.end(),
                                             [](const auto& p) { return p->IsAlive(); }));
}
