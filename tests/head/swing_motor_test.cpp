// The swing object against a simulated board: creation, ranges per firmware version, speeds,
// positions, the resting target and the work range's refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "support/log_capture.h"
#include "swing_fixture.h"

namespace {

using qxtest::SwingTest;
namespace board = qxtest::board;

// Gives the raw bytes of a double in the machine's own order, ready to be poked into a register
// table.
std::vector<uint8_t> Double(double d)
{
    std::vector<uint8_t> vet(8);
    std::memcpy(vet.data(), &d, 8);
    return vet;
}

TEST_F(SwingTest, RangesAcrossVersions)
{
    struct Case {
        int32_t nVersion;
        // Versions 18 and 19 have a speed range of their own that stays in force when the check is
        // switched off, so 193 never gets through there.
        bool bSpeed193Unchecked;  // 193 accepted once the check is off
    };
    // The board answers 30.5 degrees as 694 encoder counts (18), 305 tenths, 3050 hundredths (250).
    const Case cases[] = {{18, false}, {19, false}, {30, true}, {250, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nVersion);
        // Angles and speeds set for one version must not carry over to the next, or the defaults
        // checked below would be wrong.
        FreshHead();
        qxtest::LogCapture oLog;
        CQxXilinxDevSwingMotorDevice* p = OpenSwing(c.nVersion);
        ASSERT_NE(p, nullptr);
        SQxLdSwingMotorInfo sInfo{};
        p->GetSwingMotorInfo(&sInfo);
        EXPECT_EQ(sInfo.nMaxAngle, 60);
        EXPECT_EQ(sInfo.nStartAngle, 10);
        EXPECT_EQ(sInfo.nEndAngle, 50);

        // The range must be at least 10 degrees wide: 19 - 10 = 9 is refused, 20 - 10 = 10 passes.
        // The missing start frame shows that the pair is checked before either half is sent.
        EXPECT_EQ(p->SetSwingMotorAngle(10, 19), kSwingErrRange);
        EXPECT_TRUE(m_pBoard->Frames(board::kSetStartAngle).empty());
        EXPECT_EQ(p->SetSwingMotorAngle(10, 20), 0);
        EXPECT_EQ(Values(board::kSetStartAngle), std::vector<int32_t>{100});
        EXPECT_EQ(Values(board::kSetEndAngle), std::vector<int32_t>{200});
        m_pBoard->ClearFrames();
        // Repeating the current pair returns 0 but sends nothing, so success does not mean that
        // the board was written.
        EXPECT_EQ(p->SetSwingMotorAngle(10, 20), 0);
        EXPECT_TRUE(m_pBoard->Frames().empty());

        EXPECT_EQ(p->RotateSwing(60.1f, false), kSwingErrRange);
        EXPECT_TRUE(m_pBoard->Frames(board::kRotateToAngle).empty());
        EXPECT_EQ(p->RotateSwing(60.0f, true), 0);
        // Angles go to the board in tenths on all four versions, and the maximum of 60 itself is
        // allowed.
        EXPECT_EQ(Values(board::kRotateToAngle), std::vector<int32_t>{600});

        EXPECT_EQ(p->SetSwingStopTime(499), kSwingErrRange);
        EXPECT_TRUE(m_pBoard->Frames(board::kSetStopTime).empty());
        EXPECT_EQ(p->SetSwingStopTime(500), 0);
        EXPECT_EQ(Values(board::kSetStopTime), std::vector<int32_t>{500});

        EXPECT_EQ(p->SetLaserLight(1001), kSwingErrRange);
        EXPECT_EQ(oLog.Count("Light Out of Range"), 1);
        EXPECT_TRUE(m_pBoard->Frames(board::kSetLaserLight).empty());
        EXPECT_EQ(p->SetLaserLight(1000), 0);
        EXPECT_EQ(Values(board::kSetLaserLight), std::vector<int32_t>{1000});

        // 193 fails the 1..192 check of newer boards, or the older boards' own range.
        EXPECT_EQ(p->SetSwingAngleSpeed(193), kSwingErrRange);
        EXPECT_TRUE(m_pBoard->Frames(board::kSetSpeed).empty());
        p->EnableCheckSwingAngleSpeed(false);
        EXPECT_EQ(p->SetSwingAngleSpeed(193), c.bSpeed193Unchecked ? 0 : kSwingErrRange);
        // The list covers both calls, so on newer boards the one 1930 comes from the unchecked
        // call alone.
        EXPECT_EQ(Values(board::kSetSpeed), c.bSpeed193Unchecked ? std::vector<int32_t>{1930} : std::vector<int32_t>{});
        p->EnableCheckSwingAngleSpeed(true);

        // Whatever unit the board answers in, the object converts it, so the position is 305
        // tenths and the angle 30.5 degrees for each version.
        m_pBoard->SetPositionTenths(305);
        int32_t nError = 1;
        EXPECT_EQ(p->GetSwingCurPos(&nError), 305);
        EXPECT_EQ(nError, 0);
        EXPECT_FLOAT_EQ(p->GetSwingCurAngle(&nError), 30.5f);
        // Only this bit is compared, since the rest of the status word is not part of the check.
        EXPECT_EQ(p->QuerySwingStatus(&nError) & 0x8000, 0x8000);
    }
}

TEST_F(SwingTest, ReturnToRestSkipsShortDistancesAndUsesBackSpeed)
{
    m_pBoard->SetSpeedRaw(500);  // the board runs at 50
    CQxXilinxDevSwingMotorDevice* p = OpenSwing(30);
    ASSERT_NE(p, nullptr);
    // The swing is not enabled yet and rests at 30. Once it is enabled the rest moves to the start
    // angle, as EnableAndScanModeRegisters checks.
    EXPECT_EQ(p->GetSwingStopAngle(), 30);

    // 1.9 degrees from the resting target (threshold 2.0): nothing is sent.
    m_pBoard->SetPositionTenths(319);
    EXPECT_EQ(p->RotateSwingToStopAngle(true), 0);
    EXPECT_TRUE(m_pBoard->Frames(board::kRotateToAngle).empty());
    EXPECT_TRUE(m_pBoard->Frames(board::kSetSpeed).empty());

    // Further away: the return runs at 96 without key 45, then the old speed comes back.
    int32_t nBack = 7;
    EXPECT_NE(p->GetSwingBackAngleSpeed(&nBack), 0);
    EXPECT_EQ(nBack, 7);
    m_pBoard->SetPositionTenths(330);
    EXPECT_EQ(p->RotateSwingToStopAngle(true), 0);
    EXPECT_EQ(Values(board::kRotateToAngle), std::vector<int32_t>{300});
    // The order matters: 960 goes out before the return and 500 after it. Without the second frame
    // later scans would run at the back speed.
    EXPECT_EQ(Values(board::kSetSpeed), (std::vector<int32_t>{960, 500}));

    m_pBoard->ClearFrames();
    ASSERT_EQ(p->SetSwingBackAngleSpeed(80), 0);
    EXPECT_EQ(p->GetSwingBackAngleSpeed(&nBack), 0);
    EXPECT_EQ(nBack, 80);
    // This time the swing comes from the other side, 20 degrees below the target, and the stored
    // 80 replaces the default 96.
    m_pBoard->SetPositionTenths(100);
    EXPECT_EQ(p->RotateSwingToStopAngle(true), 0);
    EXPECT_EQ(Values(board::kSetSpeed), (std::vector<int32_t>{800, 500}));
    EXPECT_EQ(m_pBoard->PositionTenths(), 300);
}

TEST_F(SwingTest, NoSwingObjectWithoutBoardOrResolution)
{
    qxtest::LogCapture oLog;
    // A failed presence check does not fail the open: the device works without a swing, and no
    // motor frame is sent.
    m_pBoard->SetPresenceFails(true);
    ASSERT_EQ(OpenHead(), 0);
    EXPECT_FALSE(m_pSwing);
    EXPECT_TRUE(m_pBoard->Frames().empty());

    // A board that reports resolution 0 would make every speed conversion divide by zero.
    m_pBoard->SetPresenceFails(false);
    m_pBoard->SetResolution(0);
    ASSERT_EQ(OpenHead(), 0);
    EXPECT_FALSE(m_pSwing);
    // The first open sent no frames, so this single query belongs to the second one: the
    // resolution is asked for once and the 0 ends the creation.
    EXPECT_EQ(m_pBoard->Frames(board::kGetResolution).size(), 1u);
    EXPECT_EQ(oLog.Count("board resolution is 0"), 1);

    // Only the resolution changes here, which proves that the 0 alone kept the object from being
    // made.
    m_pBoard->SetResolution(360);
    ASSERT_EQ(OpenHead(), 0);
    EXPECT_TRUE(m_pSwing);
}

TEST_F(SwingTest, CurrentPositionAsStartOrEnd)
{
    CQxXilinxDevSwingMotorDevice* p = OpenSwing(30);
    ASSERT_NE(p, nullptr);
    // Left of zero: never a (wrapped) angle.
    m_pBoard->SetPositionTenths(-25);
    EXPECT_EQ(p->SetSwingCurPosToMotorEndPos(), kSwingErrRange);
    EXPECT_EQ(p->SetSwingCurPosToMotorStartPos(), kSwingErrRange);
    EXPECT_TRUE(m_pBoard->Frames(board::kSetEndAngle).empty());
    EXPECT_TRUE(m_pBoard->Frames(board::kSetStartAngle).empty());
    // Both refusals must also leave the held range as it was, not just keep the frames back.
    SQxLdSwingMotorInfo sInfo{};
    p->GetSwingMotorInfo(&sInfo);
    EXPECT_EQ(sInfo.nStartAngle, 10);
    EXPECT_EQ(sInfo.nEndAngle, 50);

    m_pBoard->SetPositionTenths(355);
    EXPECT_EQ(p->SetSwingCurPosToMotorEndPos(), 0);
    // The board gets the exact 355 tenths, while the info struct holds whole degrees and reports
    // 35 below.
    EXPECT_EQ(Values(board::kSetEndAngle), std::vector<int32_t>{355});
    m_pBoard->SetPositionTenths(400);
    EXPECT_EQ(p->SetSwingCurPosToMotorStartPos(), kSwingErrRange);  // not below the end (35)
    m_pBoard->SetPositionTenths(120);
    // 12 lies below the end at 35 and leaves more than the 10 degrees a range needs.
    EXPECT_EQ(p->SetSwingCurPosToMotorStartPos(), 0);
    p->GetSwingMotorInfo(&sInfo);
    EXPECT_EQ(sInfo.nStartAngle, 12);
    EXPECT_EQ(sInfo.nEndAngle, 35);
}

TEST_F(SwingTest, WorkRangeRefusesUnusableInput)
{
    CQxXilinxDevSwingMotorDevice* p = OpenSwing(30);
    ASSERT_NE(p, nullptr);
    CQxSimRegisterTable& oRegs = m_pHead->Registers();
    // Q is poked as doubles of 8 bytes, so entry 11 sits at byte 88 and entry 14 at byte 112.
    auto fnSetQ = [&](double dQ11, double dQ14) {
        oRegs.Poke(0x300000, 8 * 11, Double(dQ11));
        oRegs.Poke(0x300000, 8 * 14, Double(dQ14));
    };
    struct Case {
        double dQ11, dQ14, dNear, dFar;
    };
    // A distance becomes a position by Q11 / Q14 / distance: 2000 / 0.01 / 1000 = 200 and 2000 /
    // 0.01 / 500 = 400. With near and far swapped the width is 200 - 400 + 32 = -168. For 1e-320
    // the division overflows to infinity, although Q14 is not zero.
    const Case cases[] = {
        {2000.0, 0.01, 0.0, 100.0},     // near 0
        {2000.0, 0.01, 500.0, -1.0},    // far negative
        {2000.0, 0.01, NAN, 1000.0},    // not a number
        {2000.0, 0.0, 500.0, 1000.0},   // Q14 = 0
        {2000.0, 1e-320, 500.0, 1000.0},  // quotient not finite
        {2000.0, 0.01, 1000.0, 500.0},  // width 200 - 400 + 32 < 1
    };
    oRegs.ClearWrites();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.dQ14 << " " << c.dNear << " " << c.dFar);
        fnSetQ(c.dQ11, c.dQ14);
        EXPECT_EQ(p->SetSwingMotorWorkRange(c.dNear, c.dFar), kSwingErrRange);
    }
    // A Q matrix that cannot be read gives the read's code.
    oRegs.Remove(0x300000);
    EXPECT_EQ(p->SetSwingMotorWorkRange(500.0, 1000.0), kSimErrNoRegister);
    // The writes were cleared before the first case, so this covers all the refusals: none may
    // leave part of a range in the head.
    for (const SQxSimRegWrite& w : oRegs.Writes()) {
        EXPECT_NE(w.nAddress, 0x50000Cu);
    }
    // Starting at 1 shows that the getter really writes the zeros it reports while no range has
    // been accepted.
    double dNear = 1, dFar = 1;
    EXPECT_EQ(p->GetSwingMotorWorkRange(&dNear, &dFar), 0);
    EXPECT_EQ(dNear, 0.0);
    EXPECT_EQ(dFar, 0.0);
}

TEST_F(SwingTest, EnableAndScanModeRegisters)
{
    CQxXilinxDevSwingMotorDevice* p = OpenSwing(30);
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(p->IsEnableSwingMotor());
    EXPECT_EQ(p->GetSwingScanMode(), 2);
    // Enabling does more than set the register: it also drives the motor to its new resting place,
    // so the position changes below.
    ASSERT_EQ(p->EnableSwingMotor(true), 0);
    EXPECT_EQ(m_pHead->Registers().PeekU32(0x500004), 1u);
    EXPECT_TRUE(p->IsEnableSwingMotor());
    // Enabled, the swing rests at its start angle (10).
    EXPECT_EQ(m_pBoard->PositionTenths(), 100);
    ASSERT_EQ(p->SetSwingScanMode(1), 0);
    EXPECT_EQ(m_pHead->Registers().PeekU32(0x500008), 1u);
    EXPECT_EQ(p->GetSwingScanMode(), 1);
    // The negative value checks that the sign survives. 1.5 and 2.5 have exact float forms, so the
    // values read back can be compared for equality.
    ASSERT_EQ(p->SetSwingCalibParam(3, -4, 1.5f, 2.5f), 0);
    int32_t nA = 0, nB = 0;
    float fC = 0, fD = 0;
    ASSERT_EQ(p->GetSwingCalibParam(&nA, &nB, &fC, &fD), 0);
    EXPECT_EQ(nA, 3);
    EXPECT_EQ(nB, -4);
    EXPECT_EQ(fC, 1.5f);
    EXPECT_EQ(fD, 2.5f);
}

}  // namespace
