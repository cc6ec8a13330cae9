#include <gtest/gtest.h>

#include "device_fixture.h"
#include "head/xilinx_cmd_packet.h"

namespace {

using qxtest::DeviceTest;

// Pushes reach the device from the receive thread before any capture: the ones a device that
// is not capturing must refuse are refused, everything else is taken without fuss.
TEST_F(DeviceTest, PushesBeforeCaptureAreRefusedOrIgnored)
{
    CQxXilinxTrellonDevice* p = MakeDevice();
    ASSERT_NE(p, nullptr);
    SQxXilinxCmdPacket sPacket{};
    sPacket.nType = keXilinxPacket_Push;
    sPacket.nCommand = 15;  // laser frame block
    EXPECT_EQ(p->OnRecvPacket(&sPacket, nullptr), -1);
    sPacket.nCommand = 99;
    EXPECT_EQ(p->OnRecvPacket(&sPacket, nullptr), 0);
    sPacket.nType = keXilinxPacket_Reply;
    EXPECT_EQ(p->OnRecvPacket(&sPacket, nullptr), 0);
    EXPECT_EQ(p->OnRecvPacket(nullptr, nullptr), 0);
    p->Stop();
    sPacket.nType = keXilinxPacket_Push;
    EXPECT_EQ(p->OnRecvPacket(&sPacket, nullptr), -1);  // a stopped device takes nothing
}

}  // namespace
