// A head device made from a simulated head's own description, on the test's loopback
// address, with the channel's time-outs shortened.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "head/head_timing.h"
#include "head/xilinx_device_info.h"
#include "head/xilinx_trellon_device.h"
#include "kernel/log.h"
#include "kernel/mem_block.h"
#include "kernel/safe.h"
#include "kernel/surface_pool.h"
#include "sim/sim_head.h"
#include "support/test_env.h"

namespace qxtest {

class DeviceTest : public WorkDirTest {
protected:
    void SetUp() override
    {
        QxLogUtils::Init();
        SQxHeadTiming sTiming;
        sTiming.nCommandTimeoutMs = 1000;
        sTiming.nConnectTries = 2;
        sTiming.nConnectRetrySleepMs = 20;
        sTiming.nOneWayPrevWaitMs = 500;
        QxHeadTiming::SetForTest(sTiming);
        m_sConfig.strAddress = UniqueLoopback();
        Configure(m_sConfig);
        StartHead();
        ASSERT_TRUE(QxCreateRandomMemPool(60.0, m_pPool.Out()));
        ASSERT_TRUE(QxCreateSurfacePool(m_pPool.Get(), m_pSurfacePool.Out()));
    }

    void TearDown() override
    {
        m_pDevice.Reset();
        if (m_pHead) {
            m_pHead->Stop();
        }
        m_pSurfacePool.Reset();
        m_pPool.Reset();
        QxHeadTiming::ResetForTest();
        QxLogUtils::Destroy();
    }

    // Changes the simulated head before it starts.
    virtual void Configure(SQxSimHeadConfig&) {}

    void StartHead()
    {
        m_pHead = std::make_unique<CQxSimHead>(m_sConfig);
        std::string strError;
        ASSERT_TRUE(m_pHead->Start(&strError)) << strError;
    }

    // The head's description as discovery would give it; nLinkSpeed is the host card's.
    SQxLdEyeDeviceInfoEx Description(uint32_t nLinkSpeed = 0)
    {
        SQxNetCardInfo sCard{};
        sCard.nLinkSpeed = nLinkSpeed;
        SQxLdEyeDeviceInfoEx sInfo{};
        const std::vector<uint8_t> vet = m_pHead->Description();
        EXPECT_TRUE(ParseDeviceInfoReply(vet.data(), static_cast<uint32_t>(vet.size()), &sCard, &sInfo));
        sInfo.sNetCard = sCard;
        return sInfo;
    }

    // A new device object (threads running, not connected) in m_pDevice.
    CQxXilinxTrellonDevice* MakeDevice(uint32_t nLinkSpeed = 0)
    {
        m_pDevice.Reset();
        const SQxLdEyeDeviceInfoEx sInfo = Description(nLinkSpeed);
        EXPECT_TRUE(QxCreateXilinxTrellonDevice(&sInfo, m_pSurfacePool.Get(), m_pPool.Get(), m_pDevice.Out()));
        return Dev();
    }

    CQxXilinxTrellonDevice* Dev() { return static_cast<CQxXilinxTrellonDevice*>(m_pDevice.Get()); }

    // The start-up steps of the open path this device has, in open order.
    void StartUp(CQxXilinxTrellonDevice* p)
    {
        ASSERT_EQ(p->_ConnectCmdExecuter(), 0);
        p->_InitResolution();
        p->_ReadHeadIdentity();
        p->_ReadLayoutRegisters();
        ASSERT_EQ(p->_CreateDataStore(), 0);
        p->_ReadCounterSettings();
        p->_LoadConvertMatrix();
        ASSERT_TRUE(p->_CreateConvertSuites());
    }

    // Makes the head refuse connections and waits until it really does (its listener closes
    // on its own accept thread); false when it still accepts after two seconds.
    bool RefuseConnections()
    {
        m_pHead->Faults().SetRefuseConnections(true);
        sockaddr_in sAddr{};
        sAddr.sin_family = AF_INET;
        sAddr.sin_port = htons(m_sConfig.nTcpPort);
        inet_pton(AF_INET, m_sConfig.strAddress.c_str(), &sAddr.sin_addr);
        const auto tpEnd = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < tpEnd) {
            const int nSocket = socket(AF_INET, SOCK_STREAM, 0);
            const bool bRefused = connect(nSocket, reinterpret_cast<sockaddr*>(&sAddr), sizeof(sAddr)) != 0;
            close(nSocket);
            if (bRefused) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Waits until the head has no live connection; false after nMs.
    bool NoConnectionsWithin(int nMs)
    {
        const auto tpEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMs);
        while (m_pHead->LiveConnections() != 0) {
            if (std::chrono::steady_clock::now() >= tpEnd) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // Waits until the head has seen n requests of a command; false after nMs.
    bool WaitSeen(uint32_t nCommand, size_t n, int nMs)
    {
        const auto tpEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMs);
        while (Seen(nCommand).size() < n) {
            if (std::chrono::steady_clock::now() >= tpEnd) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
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

    SQxSimHeadConfig m_sConfig;
    std::unique_ptr<CQxSimHead> m_pHead;
    QxRef<IQxRandomMemBlockPool> m_pPool;
    QxRef<IQxSurfacePool> m_pSurfacePool;
    QxRef<IQxKestrinDevice> m_pDevice;
};

}  // namespace qxtest
