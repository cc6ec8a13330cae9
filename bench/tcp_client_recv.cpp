// Receive throughput of the framed TCP client against a plain recv loop, both fed the same
// bytes by one loopback writer in the same run. The ratio column is client / plain. A burst not
// received whole, by either reader, fails the benchmark (exit 1).
//
//   qxld_bench_tcp_client_recv [--benchmark_min_time=2]
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "bench_reporter.h"
#include "kernel/mem_block.h"
#include "kernel/safe.h"
#include "net/protocol_info.h"
#include "net/tcp_client.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

// A loopback address of its own, away from 127.0.0.1 where real services may listen.
constexpr const char* kAddress = "127.77.0.1";
// Upper bound on one burst, not its exact size: the benchmark rounds down to whole frames.
constexpr size_t kBurstBytes = 96u * 1024u * 1024u;

// One frame on the wire is nBody + 24 bytes: 20 before the body, starting with "cmds", and the
// four of "cmde" after it. The length field holds nBody alone, without those 24 bytes.
Bytes DefaultFrame(size_t nBody)
{
    SQxProtocolInfo s;
    QxProtocol::InitDefault(&s);
    Bytes v(24 + nBody, 0x5A);
    std::memcpy(v.data(), "cmds", 4);
    QxProtocol::WriteLengthField(s, v.data(), static_cast<uint32_t>(nBody));
    std::memcpy(v.data() + 20 + nBody, "cmde", 4);
    return v;
}

// Accepts connections and writes bursts of one frame on request, on its own thread.
class LoopbackWriter {
public:
    LoopbackWriter()
    {
        m_nListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in s{};
        s.sin_family = AF_INET;
        inet_pton(AF_INET, kAddress, &s.sin_addr);
        const int nOne = 1;
        setsockopt(m_nListen, SOL_SOCKET, SO_REUSEADDR, &nOne, sizeof(nOne));
        bind(m_nListen, reinterpret_cast<sockaddr*>(&s), sizeof(s));
        listen(m_nListen, 4);
        // sin_port was left at 0, so bind let the kernel pick a free port; getsockname reads back
        // which one, for Port() to hand out.
        socklen_t n = sizeof(s);
        getsockname(m_nListen, reinterpret_cast<sockaddr*>(&s), &n);
        m_nPort = ntohs(s.sin_port);
        // Started last, when the members _Run uses, some declared after m_oThread, are all
        // constructed.
        m_oThread = std::thread([this] { _Run(); });
    }
    ~LoopbackWriter()
    {
        {
            // _Run looks at m_bStop only between bursts, so the join below waits for a burst under
            // way to end.
            std::lock_guard<std::mutex> guard(m_oLock);
            m_bStop = true;
        }
        m_oCond.notify_all();
        m_oThread.join();
        close(m_nListen);
    }
    int Port() const { return m_nPort; }
    // Waits up to 5 s and gives -1 when nobody connects. The caller owns the returned socket and
    // closes it.
    int Accept()
    {
        pollfd sPoll{m_nListen, POLLIN, 0};
        return poll(&sPoll, 1, 5000) > 0 ? accept4(m_nListen, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    }
    // Hands over one burst of nCount copies of the frame. Only the pointer is kept, so the frame
    // must outlive the burst, and WaitDone must come before the next Post, which overwrites the
    // request.
    void Post(int nSocket, const Bytes* pFrame, size_t nCount)
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        m_nSocket = nSocket;
        m_pFrame = pFrame;
        m_nCount = nCount;
        m_bBusy = true;
        m_oCond.notify_all();
    }
    void WaitDone()
    {
        std::unique_lock<std::mutex> lock(m_oLock);
        m_oCond.wait(lock, [this] { return !m_bBusy; });
    }

private:
    void _Run()
    {
        std::unique_lock<std::mutex> lock(m_oLock);
        for (;;) {
            // Writer thread and WaitDone share this condition variable, hence notify_all
            // everywhere and a predicate on each wait.
            m_oCond.wait(lock, [this] { return m_bStop || m_bBusy; });
            if (m_bStop) {
                return;
            }
            // The request is copied out under the lock and sent without it, so that WaitDone and
            // the destructor can take the lock while send blocks.
            const int nSocket = m_nSocket;
            const Bytes& frame = *m_pFrame;
            const size_t nCount = m_nCount;
            lock.unlock();
            for (size_t i = 0; i < nCount; ++i) {
                size_t nAt = 0;
                while (nAt < frame.size()) {
                    // send may accept only part of the frame, so nAt tracks what is left.
                    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE
                    // that would end the process.
                    const ssize_t r = send(nSocket, frame.data() + nAt, frame.size() - nAt, MSG_NOSIGNAL);
                    if (r <= 0) {
                        break;
                    }
                    nAt += static_cast<size_t>(r);
                }
            }
            lock.lock();
            m_bBusy = false;
            m_oCond.notify_all();
        }
    }

    int m_nListen = -1;
    int m_nPort = 0;
    std::thread m_oThread;
    std::mutex m_oLock;
    std::condition_variable m_oCond;
    bool m_bStop = false;
    bool m_bBusy = false;
    int m_nSocket = -1;
    const Bytes* m_pFrame = nullptr;
    size_t m_nCount = 0;
};

// Adds up the lengths of the blocks the client delivers, without reading their contents, and wakes
// the benchmark once the target is reached.
class ByteCounter : public IQxTCPClientNotify {
public:
    void OnRecvData(IQxMemBlock* pIMemBlock) override
    {
        // Zeroed first, so a block that cannot be locked counts as 0 bytes.
        SQxMemBlockInfo sInfo{};
        if (pIMemBlock->Lock(&sInfo)) {
            pIMemBlock->Unlock();
        }
        std::lock_guard<std::mutex> guard(m_oLock);
        m_nBytes += sInfo.nLength;
        if (m_nBytes >= m_nTarget) {
            m_oCond.notify_all();
        }
    }
    void OnDisconnect(int32_t) override {}
    // Must be called before the burst is posted: it resets the count, and bytes that arrived
    // earlier would be lost from it.
    void Expect(size_t nBytes)
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        m_nBytes = 0;
        m_nTarget = nBytes;
    }
    bool Wait()
    {
        std::unique_lock<std::mutex> lock(m_oLock);
        return m_oCond.wait_for(lock, std::chrono::seconds(30), [this] { return m_nBytes >= m_nTarget; });
    }

private:
    std::mutex m_oLock;
    std::condition_variable m_oCond;
    size_t m_nBytes = 0;
    size_t m_nTarget = 0;
};

struct SRatio {
    double fClientMBps = 0;
    double fPlainMBps = 0;
};
// Keyed by body size, so the table prints in ascending order. The library may run a benchmark
// several times; the last run without an error stays.
std::map<size_t, SRatio> g_mapRatios;

void BM_ClientVsPlainRecv(benchmark::State& state)
{
    const size_t nBody = static_cast<size_t>(state.range(0));
    const Bytes frame = DefaultFrame(nBody);
    // Whole frames only, at least one. A 64 KiB body makes a 65560-byte frame: 100663296 / 65560
    // gives 1535 frames, a burst of 100634600 bytes.
    const size_t nFrames = std::max<size_t>(1, kBurstBytes / frame.size());
    const size_t nBurst = nFrames * frame.size();

    LoopbackWriter oWriter;
    QxRef<IQxRandomMemBlockPool> pPool;
    QxRef<IQxTCPClient> pClient;
    ByteCounter oCounter;
    if (!QxCreateRandomMemPool(5.0, pPool.Out()) || !QxCreateTCPClient(pPool.Get(), pClient.Out()) ||
        !pClient->Connect(kAddress, oWriter.Port(), &oCounter)) {
        state.SkipWithError("no loopback connection for the client");
        return;
    }
    // Each connection is accepted before the next is opened, which is what pairs nToClient with
    // the client and nToPlain with the plain reader.
    const int nToClient = oWriter.Accept();
    const int nPlain = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in s{};
    s.sin_family = AF_INET;
    s.sin_port = htons(static_cast<uint16_t>(oWriter.Port()));
    inet_pton(AF_INET, kAddress, &s.sin_addr);
    if (connect(nPlain, reinterpret_cast<sockaddr*>(&s), sizeof(s)) != 0) {
        state.SkipWithError("no loopback connection for the plain reader");
        return;
    }
    const int nToPlain = oWriter.Accept();
    Bytes buffer(1024 * 1024);

    double fClientSeconds = 0;
    double fPlainSeconds = 0;
    for (auto _ : state) {
        // The target includes the 24 framing bytes of each frame, so the client's blocks have to
        // add up to everything sent, not just the bodies.
        oCounter.Expect(nBurst);
        const auto t0 = Clock::now();
        oWriter.Post(nToClient, &frame, nFrames);
        const bool bAll = oCounter.Wait();
        const auto t1 = Clock::now();
        // Outside the timed span, but needed before the writer is given its next burst.
        oWriter.WaitDone();
        if (!bAll) {
            state.SkipWithError("the client did not receive the burst");
            break;
        }

        const auto t2 = Clock::now();
        oWriter.Post(nToPlain, &frame, nFrames);
        size_t nGot = 0;
        while (nGot < nBurst) {
            // Never asks for more than the burst still owes, so the last call does not wait for
            // bytes that will not come.
            const ssize_t r = recv(nPlain, buffer.data(), std::min(buffer.size(), nBurst - nGot), 0);
            if (r <= 0) {
                break;
            }
            nGot += static_cast<size_t>(r);
        }
        const auto t3 = Clock::now();
        oWriter.WaitDone();
        if (nGot < nBurst) {
            state.SkipWithError("the plain reader did not receive the burst");
            break;
        }

        const double fClient = std::chrono::duration<double>(t1 - t0).count();
        // Only the client's span counts as the benchmark's time; the plain reader's shows up in
        // the counters alone.
        state.SetIterationTime(fClient);
        fClientSeconds += fClient;
        fPlainSeconds += std::chrono::duration<double>(t3 - t2).count();
    }
    const double fBytes = static_cast<double>(nBurst) * static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(fBytes));
    SRatio sRatio;
    // Decimal megabytes: 100634600 bytes in 0.05 s are about 2012.7 MB/s. Both readers get the
    // same bytes, so the ratio equals plain time / client time.
    sRatio.fClientMBps = fClientSeconds > 0 ? fBytes / fClientSeconds / 1e6 : 0;
    sRatio.fPlainMBps = fPlainSeconds > 0 ? fBytes / fPlainSeconds / 1e6 : 0;
    state.counters["client_MBps"] = sRatio.fClientMBps;
    state.counters["plain_MBps"] = sRatio.fPlainMBps;
    state.counters["ratio"] = sRatio.fPlainMBps > 0 ? sRatio.fClientMBps / sRatio.fPlainMBps : 0;
    if (!state.error_occurred()) {
        g_mapRatios[nBody] = sRatio;
    }

    // oCounter is declared after pClient and so destroyed before it; disconnecting here happens
    // while the client's notify target still exists.
    pClient->Disconnect();
    close(nPlain);
    close(nToPlain);
    close(nToClient);
}

BENCHMARK(BM_ClientVsPlainRecv)
    ->Arg(64 * 1024)
    ->Arg(1024 * 1024)
    ->Arg(6 * 1024 * 1024)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    qxbench::CRunReporter oReporter;
    if (!qxbench::RunBenchmarks(&argc, argv, oReporter)) {
        return 2;
    }
    std::printf("\n%-12s %14s %14s %8s\n", "frame body", "client MB/s", "plain MB/s", "ratio");
    // Sizes that stored no figures, such as those filtered out on the command line, have no row.
    for (const auto& [nBody, sRatio] : g_mapRatios) {
        std::printf("%-12zu %14.1f %14.1f %8.3f\n", nBody, sRatio.fClientMBps, sRatio.fPlainMBps,
                    sRatio.fPlainMBps > 0 ? sRatio.fClientMBps / sRatio.fPlainMBps : 0.0);
    }
    return oReporter.ExitCode();
}
