// The simulated head's TCP side: listens on its own address, cuts the byte stream into
// command packets, and writes packets out (late, in chunks or after junk when told to).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CQxSimFaults;

// A lock taken in the order it was asked for. A head interleaves its replies with its frames;
// with a plain mutex a streaming thread writing frame after frame to a slow host can take the
// socket again and again while a reply waits for seconds.
class CQxSimFifoLock {
public:
    void lock()
    {
        std::unique_lock<std::mutex> guard(m_oLock);
        const uint64_t nTicket = m_nNext++;
        m_cv.wait(guard, [&] { return m_nServing == nTicket; });
    }
    void unlock()
    {
        {
            std::lock_guard<std::mutex> guard(m_oLock);
            ++m_nServing;
        }
        m_cv.notify_all();
    }

private:
    std::mutex m_oLock;
    std::condition_variable m_cv;
    uint64_t m_nNext = 0;
    uint64_t m_nServing = 0;
};

// One packet cut from the stream; the payload is a copy.
struct SQxSimPacket {
    uint32_t nType = 0;
    uint32_t nCommand = 0;
    uint32_t nSequence = 0;
    std::vector<uint8_t> vetPayload;
};

// Builds "QXEB" length type command sequence payload "QXEE".
std::vector<uint8_t> QxSimBuildPacket(uint32_t nType, uint32_t nCommand, uint32_t nSequence, const uint8_t* pPayload,
                                      uint32_t nLength);

class CQxSimConnection {
public:
    using PacketFn = std::function<void(CQxSimConnection& oConn, const SQxSimPacket& sPacket)>;

    CQxSimConnection(int nSocket, CQxSimFaults* pFaults, PacketFn fnPacket);
    ~CQxSimConnection();

    void Start();
    // Queues bytes to go out after nDelayMs; false when the connection is gone or its queue is full.
    bool Send(std::vector<uint8_t> vetBytes, uint32_t nDelayMs = 0);
    // As Send without delay; the bytes are copied only when they cannot be written at once.
    bool SendView(const uint8_t* pBytes, size_t nBytes);
    // Shuts the socket down both ways; the threads end on their own.
    void Cut();
    bool IsAlive() const { return m_bAlive; }
    // Ends and joins both threads.
    void Join();

    uint64_t JunkBytesSkipped() const { return m_nJunkSkipped; }

private:
    struct SQxOut {
        std::chrono::steady_clock::time_point tpDue;
        uint64_t nOrder;
        std::vector<uint8_t> vetBytes;
    };
    void _ReadLoop();
    void _SendLoop();
    // Writes at once when nothing waits ahead, else queues (a copy, unless pOwned gives the bytes).
    bool _Deliver(const uint8_t* pBytes, size_t nBytes, std::vector<uint8_t>* pOwned, uint32_t nDelayMs);
    void _CutStream(std::vector<uint8_t>& vetBuf);
    bool _WriteAll(const uint8_t* p, size_t n);

    std::atomic<int> m_nSocket;
    int m_nWakeFd;
    CQxSimFaults* m_pFaults;
    PacketFn m_fnPacket;
    std::atomic<bool> m_bAlive{true};
    std::atomic<bool> m_bStop{false};
    std::atomic<uint64_t> m_nJunkSkipped{0};
    std::thread m_oReader;
    std::thread m_oSender;
    CQxSimFifoLock m_oWriteLock;  // one writer on the socket at a time, in the order they came
    std::mutex m_oFdLock;     // the socket is shut down or closed by one thread at a time (after the write lock)
    std::mutex m_oLock;
    std::condition_variable m_cvOut;
    std::list<SQxOut> m_lstOut;
    uint64_t m_nOrder = 0;
    uint32_t m_nRandom = 0x12345678;
};

class CQxSimTransport {
public:
    CQxSimTransport() = default;
    ~CQxSimTransport();

    // Binds to the given address only, so several heads share the port on one host.
    bool Start(const std::string& strAddress, uint16_t nPort, CQxSimFaults* pFaults,
               CQxSimConnection::PacketFn fnPacket, std::string* pstrError);
    void Stop();

    // Sends to every live connection.
    void SendToAll(const std::vector<uint8_t>& vetBytes);
    // Bytes sent to every other live connection when one is accepted (a head tells its hosts
    // that another one connected). Set before Start.
    void SetNewPeerNotice(std::vector<uint8_t> vetBytes) { m_vetNewPeerNotice = std::move(vetBytes); }
    void CutAll();
    size_t LiveConnections();
    uint64_t AcceptedConnections() const { return m_nAccepted; }

private:
    bool _Listen(std::string* pstrError);
    void _AcceptLoop();
    void _Prune(bool bAll);

    std::string m_strAddress;
    uint16_t m_nPort = 0;
    CQxSimFaults* m_pFaults = nullptr;
    CQxSimConnection::PacketFn m_fnPacket;
    int m_nListen = -1;
    int m_nWakeFd = -1;
    std::atomic<bool> m_bStop{false};
    std::atomic<uint64_t> m_nAccepted{0};
    std::thread m_oAccept;
    std::mutex m_oLock;
    std::list<std::shared_ptr<CQxSimConnection>> m_lstConns;
    std::vector<uint8_t> m_vetNewPeerNotice;
};
