// Register reads per second through the command executor against a simulated head, beside two
// plain loops over one shared connection each: a plain client reading the same register of the
// same simulated head (so the executor's own cost shows as the difference), and a request/reply
// loop of the same sizes (28-byte request, 32-byte reply) against a trivial echo server (the
// cost of the loopback round trip alone). The ratios executor / plain print at the end.
// A single run of a round-trip loop swings by a third with the machine's scheduling, so by
// default each benchmark runs seven times, interleaved in random order, and the medians are
// compared (any --benchmark_* flag given still wins). A read that fails, on any path, fails its
// benchmark (exit 1). Only loopback addresses are used.
#include <benchmark/benchmark.h>

#include "bench_reporter.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "head/wire_bytes.h"
#include "head/xilinx_eye_cmd_executer.h"
#include "kernel/safe.h"
#include "sim/sim_head.h"

namespace {

constexpr const char* kHeadIP = "127.77.0.2";
constexpr const char* kPlainIP = "127.77.0.3";
constexpr uint16_t kPlainPort = 6680;
constexpr size_t kRequestSize = 28;  // packet of a register read: 24 + address
constexpr size_t kReplySize = 32;    // 24 + code + 4 register bytes
constexpr uint32_t kRegister = 0x10008C;
constexpr uint16_t kHeadPort = 6679;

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

int ConnectTo(const char* szIP, uint16_t nPort)
{
    sockaddr_in sAddr{};
    sAddr.sin_family = AF_INET;
    sAddr.sin_port = htons(nPort);
    inet_pton(AF_INET, szIP, &sAddr.sin_addr);
    const int nSocket = socket(AF_INET, SOCK_STREAM, 0);
    const int nOn = 1;
    setsockopt(nSocket, IPPROTO_TCP, TCP_NODELAY, &nOn, sizeof(nOn));
    if (connect(nSocket, reinterpret_cast<sockaddr*>(&sAddr), sizeof(sAddr)) != 0) {
        close(nSocket);
        return -1;
    }
    return nSocket;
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

// A plain client of the executor's head: its own connection, hand-made register-read
// packets ("QXEB", length, type 1, command 1, sequence, address, "QXEE"), and the reply read
// in place on the calling thread.
struct SPlainHeadRig {
    int nSocket = -1;
    uint32_t nSequence = 0;
    std::mutex oLock;  // one request in flight, as on a head channel
    bool bOk = false;

    SPlainHeadRig()
    {
        if (ExecutorRig().bOk) {
            nSocket = ConnectTo(kHeadIP, kHeadPort);
            bOk = nSocket >= 0;
        }
    }
    ~SPlainHeadRig()
    {
        if (nSocket >= 0) {
            close(nSocket);
        }
    }
    // The register's value, false when the head did not answer with code 0.
    bool ReadRegister(uint32_t nAddress, uint32_t* pnValue)
    {
        uint8_t byRequest[kRequestSize];
        std::memcpy(byRequest, "QXEB", 4);
        QxWire::PutU32LE(byRequest + 4, kRequestSize);
        QxWire::PutU32LE(byRequest + 8, 1);
        QxWire::PutU32LE(byRequest + 12, 1);
        QxWire::PutU32LE(byRequest + 16, ++nSequence);
        QxWire::PutU32LE(byRequest + 20, nAddress);
        std::memcpy(byRequest + 24, "QXEE", 4);
        uint8_t byReply[64];
        if (!WriteAll(nSocket, byRequest, sizeof(byRequest)) || !ReadAll(nSocket, byReply, 8)) {
            return false;
        }
        const uint32_t nLength = QxWire::GetU32LE(byReply + 4);
        if (nLength < 28 || nLength > sizeof(byReply) || !ReadAll(nSocket, byReply + 8, nLength - 8)) {
            return false;
        }
        if (QxWire::GetU32LE(byReply + 20) != 0 || nLength < 32) {
            return false;
        }
        *pnValue = QxWire::GetU32LE(byReply + 24);
        return true;
    }
};

SPlainHeadRig& PlainHeadRig()
{
    static SPlainHeadRig s_oRig;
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
        if (oRig.pExec->ReadReg(kRegister, &nValue, 4) != 0) {
            ++nFailed;
        }
        benchmark::DoNotOptimize(nValue);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["failed"] = static_cast<double>(nFailed);
    if (nFailed != 0) {
        state.SkipWithError((std::to_string(nFailed) + " register reads failed").c_str());
    }
}
BENCHMARK(BM_ExecutorReadReg)->Threads(1)->Threads(8)->UseRealTime();

void BM_PlainClientReadReg(benchmark::State& state)
{
    SPlainHeadRig& oRig = PlainHeadRig();
    if (!oRig.bOk) {
        state.SkipWithError("no plain connection to the simulated head");
        return;
    }
    uint32_t nValue = 0;
    for (auto _ : state) {
        std::lock_guard<std::mutex> guard(oRig.oLock);
        if (!oRig.ReadRegister(kRegister, &nValue)) {
            state.SkipWithError("plain register read failed");
            break;
        }
        benchmark::DoNotOptimize(nValue);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainClientReadReg)->Threads(1)->Threads(8)->UseRealTime();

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

int main(int argc, char** argv)
{
    qxbench::CRunReporter oReporter;
    if (!qxbench::RunInterleaved(argc, argv, oReporter)) {
        return 2;
    }
    std::printf("\n%-8s %14s %14s %14s %12s %12s\n", "threads", "executor/s", "plain head/s", "plain echo/s",
                "vs head", "vs echo");
    for (const char* szThreads : {"1", "8"}) {
        const std::string strSuffix = std::string("/real_time/threads:") + szThreads;
        const double fExec = oReporter.Rate("BM_ExecutorReadReg" + strSuffix);
        const double fHead = oReporter.Rate("BM_PlainClientReadReg" + strSuffix);
        const double fEcho = oReporter.Rate("BM_PlainTcpRequestReply" + strSuffix);
        std::printf("%-8s %14.0f %14.0f %14.0f %12.3f %12.3f\n", szThreads, fExec, fHead, fEcho,
                    fHead > 0 ? fExec / fHead : 0.0, fEcho > 0 ? fExec / fEcho : 0.0);
    }
    return oReporter.ExitCode();
}
