// The plain baseline of the capture benchmarks: one TCP writer and one reader of the head's
// packets on a loopback address, the reader cutting packets by their length word
// ("QXEB", length of the whole packet, ...) and stamping each arrival. The writer has
// TCP_NODELAY, as the simulated head's sockets do: without it the baseline would measure Nagle.
// With a hand-off the reader passes each packet to a second thread that stamps it, the shape of
// a receive thread feeding a processing thread.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qxbench {

// The value at fraction p (0..1) of the sorted samples, nearest rank; 0 for none.
inline double Percentile(std::vector<double> v, double p)
{
    if (v.empty()) {
        return 0.0;
    }
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

class CPlainTcpPath {
public:
    using Bytes = std::vector<uint8_t>;

    explicit CPlainTcpPath(const char* szAddress, bool bHandOff = false) : m_bHandOff(bHandOff)
    {
        m_nListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in s{};
        s.sin_family = AF_INET;
        inet_pton(AF_INET, szAddress, &s.sin_addr);
        const int nOne = 1;
        setsockopt(m_nListen, SOL_SOCKET, SO_REUSEADDR, &nOne, sizeof(nOne));
        bind(m_nListen, reinterpret_cast<sockaddr*>(&s), sizeof(s));
        listen(m_nListen, 1);
        socklen_t n = sizeof(s);
        getsockname(m_nListen, reinterpret_cast<sockaddr*>(&s), &n);
        m_nWriter = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        setsockopt(m_nWriter, IPPROTO_TCP, TCP_NODELAY, &nOne, sizeof(nOne));
        connect(m_nWriter, reinterpret_cast<sockaddr*>(&s), sizeof(s));
        pollfd sPoll{m_nListen, POLLIN, 0};
        m_nReader = poll(&sPoll, 1, 5000) > 0 ? accept4(m_nListen, nullptr, nullptr, SOCK_CLOEXEC) : -1;
        m_oThread = std::thread([this] { _Read(); });
        if (m_bHandOff) {
            m_oTaker = std::thread([this] { _Take(); });
        }
    }
    ~CPlainTcpPath()
    {
        shutdown(m_nWriter, SHUT_RDWR);
        shutdown(m_nReader, SHUT_RDWR);
        m_oThread.join();
        if (m_bHandOff) {
            {
                std::lock_guard<std::mutex> guard(m_oHandLock);
                m_bQuit = true;
            }
            m_cvHand.notify_all();
            m_oTaker.join();
        }
        close(m_nWriter);
        close(m_nReader);
        close(m_nListen);
    }
    CPlainTcpPath(const CPlainTcpPath&) = delete;
    CPlainTcpPath& operator=(const CPlainTcpPath&) = delete;

    // Writes nCount packets (packet k from fnPacket) at dRate a second; each one's time from
    // its write to its arrival, in microseconds.
    std::vector<double> Latencies(size_t nCount, double dRate, const std::function<const Bytes&(size_t)>& fnPacket)
    {
        _Begin(nCount);
        const auto tpStart = Clock::now();
        for (size_t k = 0; k < nCount; ++k) {
            std::this_thread::sleep_until(tpStart + std::chrono::duration_cast<Clock::duration>(
                                                        std::chrono::duration<double>(double(k) / dRate)));
            {
                std::lock_guard<std::mutex> guard(m_oLock);
                m_vetPushedNs[k] = _Now();
            }
            _Write(fnPacket(k));
        }
        _Wait(nCount);
        std::lock_guard<std::mutex> guard(m_oLock);
        m_vetPushedNs.clear();
        return m_vetLatencyUs;
    }

    // Seconds to write nCount copies of the packet and read them, with at most nInFlight unread;
    // 0 when not all of them arrived.
    double Seconds(const Bytes& packet, size_t nCount, size_t nInFlight)
    {
        _Begin(0);
        const auto t0 = Clock::now();
        for (size_t k = 0; k < nCount; ++k) {
            if (k >= nInFlight && !_Wait(k + 1 - nInFlight)) {
                return 0.0;
            }
            _Write(packet);
        }
        if (!_Wait(nCount)) {
            return 0.0;
        }
        return std::chrono::duration<double>(Clock::now() - t0).count();
    }

private:
    using Clock = std::chrono::steady_clock;

    static int64_t _Now()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
    }
    void _Begin(size_t nStamps)
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        m_vetPushedNs.assign(nStamps, 0);
        m_nFrames = 0;
        m_vetLatencyUs.clear();
        m_vetLatencyUs.reserve(nStamps);
    }
    bool _Wait(size_t n)
    {
        std::unique_lock<std::mutex> lock(m_oLock);
        return m_cv.wait_for(lock, std::chrono::seconds(5), [&] { return m_nFrames >= n; });
    }
    void _Write(const Bytes& v)
    {
        size_t nAt = 0;
        while (nAt < v.size()) {
            const ssize_t r = send(m_nWriter, v.data() + nAt, v.size() - nAt, MSG_NOSIGNAL);
            if (r <= 0) {
                return;
            }
            nAt += static_cast<size_t>(r);
        }
    }
    bool _ReadAll(uint8_t* p, size_t n)
    {
        while (n > 0) {
            const ssize_t r = recv(m_nReader, p, n, 0);
            if (r <= 0) {
                return false;
            }
            p += r;
            n -= static_cast<size_t>(r);
        }
        return true;
    }
    // Packets as the head frames them: "QXEB", length, type, command, sequence, payload, "QXEE".
    void _Read()
    {
        uint8_t byHeader[20];
        Bytes vetBody;
        while (_ReadAll(byHeader, sizeof(byHeader))) {
            uint32_t nLength = 0;  // the whole packet
            std::memcpy(&nLength, byHeader + 4, 4);
            if (nLength < sizeof(byHeader) + 4) {
                return;
            }
            vetBody.resize(nLength - sizeof(byHeader));
            if (!_ReadAll(vetBody.data(), vetBody.size())) {
                return;
            }
            if (!m_bHandOff) {
                _Stamp();
                continue;
            }
            {
                std::lock_guard<std::mutex> guard(m_oHandLock);
                m_vetQueue.push_back(std::move(vetBody));
                vetBody = Bytes();
                if (!m_vetFree.empty()) {
                    vetBody = std::move(m_vetFree.back());
                    m_vetFree.pop_back();
                }
            }
            m_cvHand.notify_one();
        }
    }
    void _Take()
    {
        std::unique_lock<std::mutex> lock(m_oHandLock);
        for (;;) {
            m_cvHand.wait(lock, [&] { return m_bQuit || !m_vetQueue.empty(); });
            if (m_vetQueue.empty()) {
                return;
            }
            std::vector<Bytes> vetTaken;
            vetTaken.swap(m_vetQueue);
            lock.unlock();
            for (Bytes& v : vetTaken) {
                _Stamp();
                v.clear();
            }
            lock.lock();
            for (Bytes& v : vetTaken) {
                m_vetFree.push_back(std::move(v));
            }
        }
    }
    void _Stamp()
    {
        const int64_t nNow = _Now();
        std::lock_guard<std::mutex> guard(m_oLock);
        if (m_nFrames < m_vetPushedNs.size()) {
            m_vetLatencyUs.push_back(double(nNow - m_vetPushedNs[m_nFrames]) / 1000.0);
        }
        ++m_nFrames;
        m_cv.notify_all();
    }

    int m_nListen = -1;
    int m_nWriter = -1;
    int m_nReader = -1;
    std::thread m_oThread;
    std::mutex m_oLock;
    std::condition_variable m_cv;
    std::vector<int64_t> m_vetPushedNs;  // write stamps of a latency run
    size_t m_nFrames = 0;
    std::vector<double> m_vetLatencyUs;
    const bool m_bHandOff;
    std::thread m_oTaker;
    std::mutex m_oHandLock;
    std::condition_variable m_cvHand;
    std::vector<Bytes> m_vetQueue;
    std::vector<Bytes> m_vetFree;
    bool m_bQuit = false;
};

}  // namespace qxbench
