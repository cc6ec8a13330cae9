// Register reads per second through the command executor against a simulated head, beside a
// plain TCP request/reply loop of the same sizes (28-byte request, 32-byte reply) over one
// shared connection, so the executor's own cost shows as the difference.
// Only loopback addresses are used.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "head/xilinx_eye_cmd_executer.h"
#include "kernel/safe.h"
#include "sim/sim_head.h"

namespace {

constexpr const char* kHeadIP = "127.77.0.2";
constexpr const char* kPlainIP = "127.77.0.3";
constexpr uint16_t kPlainPort = 6680;
constexpr size_t kRequestSize = 28;  // packet of a register read: 24 + address
constexpr size_t kReplySize = 32;    // 24 + code + 4 register bytes

// One head and one executor for the whole run.
struct SExecutorRig {
    std::unique_ptr<CQxSimHead> pHead;
    QxRef<IQxRandomMemBlockPool> pPool;
    QxRef<CQxXilinxEyeCmdExecuter> pExec;
    bool bOk = false;

    SExecutorRig()
    {
        SQxSimHeadConfig s;
        s.strAddress = kHeadIP;
        pHead = std::make_unique<CQxSimHead>(s);
        std::string strError;
        bOk = pHead->Start(&strError) && QxCreateRandomMemPool(60.0, pPool.Out()) &&
              QxCreateXilinxEyeCmdExecuter(nullptr, pPool.Get(), kHeadIP, nullptr, pExec.Out());
    }
};

SExecutorRig& ExecutorRig()
{
    static SExecutorRig s_oRig;
    return s_oRig;
}

bool ReadAll(int nSocket, uint8_t* p, size_t n)
{
    while (n > 0) {
        const ssize_t r = recv(nSocket, p, n, 0);
        if (r <= 0) {
            return false;
        }
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

bool WriteAll(int nSocket, const uint8_t* p, size_t n)
{
    while (n > 0) {
        const ssize_t r = send(nSocket, p, n, MSG_NOSIGNAL);
        if (r <= 0) {
            return false;
        }
        p += r;
        n -= static_cast<size_t>(r);
    }
    return true;
}

// A server answering every 28-byte request with 32 bytes, and one client connection.
struct SPlainRig {
    int nListen = -1;
    int nClient = -1;
    std::thread oServer;
    std::mutex oLock;  // one request in flight, as on a head channel
    bool bOk = false;

    SPlainRig()
    {
        sockaddr_in sAddr{};
        sAddr.sin_family = AF_INET;
        sAddr.sin_port = htons(kPlainPort);
        inet_pton(AF_INET, kPlainIP, &sAddr.sin_addr);
        nListen = socket(AF_INET, SOCK_STREAM, 0);
        const int nOn = 1;
        setsockopt(nListen, SOL_SOCKET, SO_REUSEADDR, &nOn, sizeof(nOn));
        if (bind(nListen, reinterpret_cast<sockaddr*>(&sAddr), sizeof(sAddr)) != 0 || listen(nListen, 4) != 0) {
            return;
        }
        oServer = std::thread([this] {
            const int nConn = accept(nListen, nullptr, nullptr);
            if (nConn < 0) {
                return;
            }
            const int nOn = 1;
            setsockopt(nConn, IPPROTO_TCP, TCP_NODELAY, &nOn, sizeof(nOn));
            uint8_t byIn[kRequestSize];
            uint8_t byOut[kReplySize] = {};
            while (ReadAll(nConn, byIn, sizeof(byIn)) && WriteAll(nConn, byOut, sizeof(byOut))) {
            }
            close(nConn);
        });
        nClient = socket(AF_INET, SOCK_STREAM, 0);
        setsockopt(nClient, IPPROTO_TCP, TCP_NODELAY, &nOn, sizeof(nOn));
        bOk = connect(nClient, reinterpret_cast<sockaddr*>(&sAddr), sizeof(sAddr)) == 0;
    }
    ~SPlainRig()
    {
        if (nClient >= 0) {
            close(nClient);
        }
        if (oServer.joinable()) {
            oServer.join();
        }
        if (nListen >= 0) {
            close(nListen);
        }
    }
};

SPlainRig& PlainRig()
{
    static SPlainRig s_oRig;
    return s_oRig;
}

void BM_ExecutorReadReg(benchmark::State& state)
{
    SExecutorRig& oRig = ExecutorRig();
    if (!oRig.bOk) {
        state.SkipWithError("no simulated head on 127.77.0.2");
        return;
    }
    uint32_t nValue = 0;
    int64_t nFailed = 0;
    for (auto _ : state) {
        if (oRig.pExec->ReadReg(0x10008C, &nValue, 4) != 0) {
            ++nFailed;
        }
        benchmark::DoNotOptimize(nValue);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["failed"] = static_cast<double>(nFailed);
}
BENCHMARK(BM_ExecutorReadReg)->Threads(1)->Threads(8)->UseRealTime();

void BM_PlainTcpRequestReply(benchmark::State& state)
{
    SPlainRig& oRig = PlainRig();
    if (!oRig.bOk) {
        state.SkipWithError("no plain server on 127.77.0.3");
        return;
    }
    uint8_t byRequest[kRequestSize] = {'Q', 'X', 'E', 'B'};
    uint8_t byReply[kReplySize];
    for (auto _ : state) {
        std::lock_guard<std::mutex> guard(oRig.oLock);
        if (!WriteAll(oRig.nClient, byRequest, sizeof(byRequest)) || !ReadAll(oRig.nClient, byReply, sizeof(byReply))) {
            state.SkipWithError("plain connection failed");
            break;
        }
        benchmark::DoNotOptimize(byReply[0]);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainTcpRequestReply)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
