// A simulated head on the test's own loopback address and a host-side pool, with the
// channel's time-outs shortened.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "head/head_timing.h"
#include "head/xilinx_eye_cmd_executer.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "sim/sim_head.h"
#include "support/test_env.h"

namespace qxtest {

// Records what the transport hands to its callback.
class RecordingCallBack : public IQxXilinxDeviceTCPTransferCallBack {
public:
    // Holds its own copy of the payload, so a test can examine a packet after the callback has
    // returned.
    struct SRecord {
        uint32_t nType;
        uint32_t nCommand;
        std::vector<uint8_t> vetData;
    };
    // Copies the payload while the block is locked, and takes m_oLock only afterwards to append
    // the record. When the block cannot be locked, the packet is still recorded with an empty
    // vetData, so WaitPackets counts it all the same.
    int OnRecvPacket(const SQxXilinxCmdPacket* pPacket, IQxMemBlock* pIView) override
    {
        SRecord r{pPacket->nType, pPacket->nCommand, {}};
        SQxMemBlockInfo s{};
        if (pIView->Lock(&s)) {
            r.vetData.assign(s.pData, s.pData + s.nLength);
            pIView->Unlock();
        }
        std::lock_guard<std::mutex> g(m_oLock);
        m_vetPackets.push_back(std::move(r));
        m_cv.notify_all();
        return 0;
    }
    int OnStatusNotify(uint32_t nCode) override
    {
        std::lock_guard<std::mutex> g(m_oLock);
        m_vetStatus.push_back(static_cast<int32_t>(nCode));
        m_cv.notify_all();
        return 0;
    }
    // Waits for at least n packets since construction, not for n new ones. The predicate is tested
    // before sleeping, so packets that arrived before the call count too; on time-out the result
    // is false.
    bool WaitPackets(size_t n, int nMs)
    {
        std::unique_lock<std::mutex> l(m_oLock);
        return m_cv.wait_for(l, std::chrono::milliseconds(nMs), [&] { return m_vetPackets.size() >= n; });
    }
    bool WaitStatus(int nMs)
    {
        std::unique_lock<std::mutex> l(m_oLock);
        return m_cv.wait_for(l, std::chrono::milliseconds(nMs), [&] { return !m_vetStatus.empty(); });
    }
    // Returns a copy made under the lock, so the caller can walk it while the transport thread
    // keeps appending.
    std::vector<SRecord> Packets()
    {
        std::lock_guard<std::mutex> g(m_oLock);
        return m_vetPackets;
    }
    std::vector<int32_t> Status()
    {
        std::lock_guard<std::mutex> g(m_oLock);
        return m_vetStatus;
    }

private:
    std::mutex m_oLock;
    std::condition_variable m_cv;
    std::vector<SRecord> m_vetPackets;
    std::vector<int32_t> m_vetStatus;
};

class SimHeadTest : public WorkDirTest {
protected:
    static constexpr uint32_t kTimeoutMs = 400;

    // The shortened times are set before the head starts and before a test can connect, so that
    // connections run with them.
    void SetUp() override
    {
        QxLogUtils::Init();
        SQxHeadTiming sTiming;
        sTiming.nCommandTimeoutMs = kTimeoutMs;
        sTiming.nConnectRetrySleepMs = 40;
        sTiming.nOneWayPrevWaitMs = 300;
        sTiming.nSearchWindowMs = 300;
        QxHeadTiming::SetForTest(sTiming);
        m_strIP = UniqueLoopback();
        SQxSimHeadConfig sConfig;
        sConfig.strAddress = m_strIP;
        m_pHead = std::make_unique<CQxSimHead>(sConfig);
        std::string strError;
        ASSERT_TRUE(m_pHead->Start(&strError)) << strError;
        ASSERT_TRUE(QxCreateRandomMemPool(60.0, m_pPool.Out()));
    }

    // The executor goes first, while its head and the pool it was created with still exist. Times
    // and log are restored last, after their users are gone.
    void TearDown() override
    {
        m_pExec.Reset();
        if (m_pHead) {
            m_pHead->Stop();
        }
        m_pPool.Reset();
        QxHeadTiming::ResetForTest();
        QxLogUtils::Destroy();
    }

    // Connects an executor to the head; the callback may be null.
    void Connect(IQxXilinxDeviceTCPTransferCallBack* pICallBack = nullptr)
    {
        // Starts at 1 so that the check for 0 proves the factory wrote the code.
        int32_t nError = 1;
        ASSERT_TRUE(QxCreateXilinxEyeCmdExecuter(nullptr, m_pPool.Get(), m_strIP.c_str(), pICallBack, m_pExec.Out(),
                                                 &nError));
        EXPECT_EQ(nError, 0);
        // A client's connect can finish before the other side has accepted, so this waits until
        // the head itself counts the connection.
        ASSERT_TRUE(m_pHead->WaitForConnections(1, 2000));
    }

    // Requests of one command as the head saw them.
    std::vector<SQxSimRequestRecord> Seen(uint32_t nCommand)
    {
        std::vector<SQxSimRequestRecord> vet;
        for (auto& r : m_pHead->Requests()) {
            if (r.nCommand == nCommand) {
                vet.push_back(r);
            }
        }
        return vet;
    }

    // Shuts the log down before reading the file and starts it again afterwards, so the rest of
    // the test can still log and TearDown finds it running. The path is relative to the current
    // directory.
    static std::string ReadLog()
    {
        QxLogUtils::Destroy();
        std::ifstream in("QuilmLog/QxLdSDK.log");
        std::stringstream ss;
        ss << in.rdbuf();
        QxLogUtils::Init();
        return ss.str();
    }

    std::string m_strIP;
    std::unique_ptr<CQxSimHead> m_pHead;
    QxRef<IQxRandomMemBlockPool> m_pPool;
    QxRef<CQxXilinxEyeCmdExecuter> m_pExec;
};

// Fractions are cut off: 399.9 ms elapsed gives 399, which matters when comparing with a lower
// bound.
inline int64_t MsSince(std::chrono::steady_clock::time_point tp)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - tp).count();
}

}  // namespace qxtest
