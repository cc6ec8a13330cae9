// A head with a swing board behind command 18, opened by a device whose swing waits are short.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "device_fixture.h"
#include "head/features/swing_motor_cover_interface.h"
#include "head/features/swing_motor_debug_interface.h"
#include "head/features/xilinx_dev_swing_motor_device.h"
#include "sim/sim_swing_board.h"

namespace qxtest {

class SwingTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        SQxHeadTiming sTiming = QxHeadTiming::Get();
        sTiming.nSwingReadyWaitMs = 300;
        sTiming.nSwingReadyPollMs = 2;
        QxHeadTiming::SetForTest(sTiming);
        m_pBoard = std::make_unique<CQxSimSwingBoard>(*m_pHead);
    }

    void TearDown() override
    {
        m_pSwing.Reset();
        DeviceTest::TearDown();
    }

    // A new head and board in place of the old ones (nothing kept on the board or in flash).
    void FreshHead()
    {
        m_pSwing.Reset();
        m_pDevice.Reset();
        m_pBoard.reset();
        m_pHead->Stop();
        StartHead();
        m_pBoard = std::make_unique<CQxSimSwingBoard>(*m_pHead);
    }

    // Opens the device; the swing object (when the device made one) is in m_pSwing.
    int OpenHead()
    {
        MakeDevice();
        SQxDeviceOpenParam sParam{};
        const int nResult = Dev()->Open(&sParam);
        m_pSwing.Reset();
        Dev()->GetSwingMotorDevice(m_pSwing.Out());
        return nResult;
    }

    // Opens a head whose board reports nVersion; fails the test when no swing object came.
    CQxXilinxDevSwingMotorDevice* OpenSwing(int32_t nVersion)
    {
        m_pBoard->SetVersion(nVersion);
        EXPECT_EQ(OpenHead(), 0);
        EXPECT_TRUE(m_pSwing) << "no swing object";
        m_pBoard->ClearFrames();
        return Swing();
    }

    CQxXilinxDevSwingMotorDevice* Swing() { return static_cast<CQxXilinxDevSwingMotorDevice*>(m_pSwing.Get()); }
    IQxSwingMotorDebugInterface* Debug() { return dynamic_cast<IQxSwingMotorDebugInterface*>(m_pSwing.Get()); }
    IQxSwingMotorCoverInterface* Cover() { return dynamic_cast<IQxSwingMotorCoverInterface*>(m_pSwing.Get()); }

    // Values the board saw for one of its registers, oldest first.
    std::vector<int32_t> Values(uint8_t nRegister)
    {
        std::vector<int32_t> vet;
        for (const SQxSimSwingFrame& s : m_pBoard->Frames(nRegister)) {
            vet.push_back(s.nValue);
        }
        return vet;
    }

    std::unique_ptr<CQxSimSwingBoard> m_pBoard;
    QxRef<IQxSwingMotorDevice> m_pSwing;
};

// Board registers of the motor commands the tests look for.
namespace board {
constexpr uint8_t kSetLaserLight = 3;
constexpr uint8_t kSetSpeed = 8;
constexpr uint8_t kRotateToAngle = 9;
constexpr uint8_t kQueryStatus = 15;
constexpr uint8_t kCurPos = 18;
constexpr uint8_t kSetStartAngle = 21;
constexpr uint8_t kSetEndAngle = 22;
constexpr uint8_t kRotateToStartPos = 23;
constexpr uint8_t kGetLaserLight = 30;
constexpr uint8_t kGetResolution = 32;
constexpr uint8_t kSetStopTime = 34;
constexpr uint8_t kSetSpeedPI = 41;
constexpr uint8_t kGetSpeedPI = 42;
constexpr uint8_t kUpdateBegin = 48;
constexpr uint8_t kUpdateData = 49;
constexpr uint8_t kUpdateEnd = 50;
constexpr uint8_t kReadData = 52;
constexpr uint8_t kSpeedFactor = 53;
constexpr uint8_t kCheckSPI = 56;
constexpr uint8_t kCoverOpen = 60;
constexpr uint8_t kCoverClose = 61;
constexpr uint8_t kCoverStatus = 66;
constexpr uint8_t kSetOpenRound = 67;
constexpr uint8_t kSetCloseOffset = 69;
constexpr uint8_t kSetDustAngle = 72;
constexpr uint8_t kStop = 17;
}  // namespace board

}  // namespace qxtest
