// Replies are released by the calling thread while the receive thread releases the frame they
// were cut from. Open, read registers, reconnect and close a head in a loop while it pushes,
// so the sanitizers see every release order.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "device_fixture.h"
#include "head/xilinx_commands.h"

namespace {

using namespace std::chrono_literals;
using qxtest::DeviceTest;

TEST_F(DeviceTest, RepliesAndPushesSurviveOpenReadReconnectCloseLoops)
{
    m_pHead->Registers().AddU32(0x710010, 25);
    std::atomic<bool> bStop{false};
    std::thread pusher([&] {
        const std::vector<uint8_t> vetPush = {17, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
        while (!bStop.load()) {
            m_pHead->Push(keXilinxCmd_TypedPush, vetPush);
            std::this_thread::sleep_for(200us);
        }
    });
    const auto tpEnd = std::chrono::steady_clock::now() + 3s;
    int nRounds = 0;
    int nReads = 0;
    while (std::chrono::steady_clock::now() < tpEnd && nRounds < 200) {
        CQxXilinxTrellonDevice* p = MakeDevice();
        ASSERT_EQ(p->Open(nullptr), 0) << "round " << nRounds;
        for (int i = 0; i < 20; ++i) {
            int32_t nStatus = -1;
            EXPECT_EQ(p->QueryRunningFPS(&nStatus), 25);
            EXPECT_EQ(nStatus, 0);
            ++nReads;
        }
        EXPECT_EQ(p->ReConnectDevice(), 0) << "round " << nRounds;
        for (int i = 0; i < 20; ++i) {
            uint16_t nGain = 0;
            EXPECT_EQ(p->GetCameraGain(1, &nGain), 0);
            ++nReads;
        }
        EXPECT_EQ(p->Close(), 0);
        m_pDevice.Reset();
        ++nRounds;
    }
    bStop = true;
    pusher.join();
    EXPECT_GE(nRounds, 3);
    EXPECT_EQ(nReads, nRounds * 40);
}

}  // namespace
