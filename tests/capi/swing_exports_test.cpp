// Swing-motor exports over a simulated head with a swing board, one without, and the fake
// Dalbox box.
#include "capi/accessory_fixture.h"
#include "sim/sim_app_store.h"
#include "sim/sim_swing_board.h"

#include <cstring>

namespace {

using NoSwingExports = qxtest::AccessoryTest;

// Adds a simulated swing board to the head, so that the motor exports find a motor where
// NoSwingExports has none.
class SwingExports : public qxtest::AccessoryTest {
protected:
    // The board has to be on the head before the SDK opens it. A board added later would need a
    // new search.
    void _BeforeOpen() override { m_pBoard = std::make_unique<CQxSimSwingBoard>(*m_pHead); }
    // The base teardown runs first, so the board is still there while it works, and is released
    // only afterwards.
    void TearDown() override
    {
        AccessoryTest::TearDown();
        m_pBoard.reset();
    }
    std::unique_ptr<CQxSimSwingBoard> m_pBoard;
};

// A swing head set up earlier with a maximum work range of 200 to 1200 (kept in its flash,
// read by the SDK at open).
class SwingExportsWithMaximum : public SwingExports {
protected:
    // The base call puts the board on first, then record 41 is stored as two doubles, near bound
    // before far bound. This must happen before the open, because that is when the SDK reads the
    // range.
    void _BeforeOpen() override
    {
        SwingExports::_BeforeOpen();
        const double adRange[2] = {200.0, 1200.0};
        ASSERT_TRUE(QxSimStoreAppRecord(*m_pHead, 41, adRange, sizeof(adRange)));
    }
};

// Every motor and maintenance export on one handle: the result it gave.
struct Call {
    const char* szName;
    // A plain function pointer lets exports that take just a handle stand in the table directly.
    // The others are wrapped in lambdas without captures, which convert to the same type.
    int (*fn)(QxLdDeviceHandle);
};
// These are globals because lambdas without captures cannot reach a test's locals. No check reads
// them: they give the getters valid pointers, so that a refusal comes from the missing motor and
// not from a null argument.
int g_nOut[2];
unsigned char g_byOut[2];
double g_dOut[2];
SQxLdSwingMotorInfo g_sInfo;
// The arguments are fixed and plausible, so the handle decides the outcome. UpdateSwing names a
// file that need not exist: the missing motor has to be reported before the file matters.
const Call kCalls[] = {
    {"EnableSwingMotor", [](QxLdDeviceHandle h) { return QxLd_EnableSwingMotor(h, true); }},
    {"EnableSwingMotorEx", [](QxLdDeviceHandle h) { return QxLd_EnableSwingMotorEx(h, true, false); }},
    {"SetSwingAngleSpeed", [](QxLdDeviceHandle h) { return QxLd_SetSwingAngleSpeed(h, 5); }},
    {"GetSwingAngleSpeed", [](QxLdDeviceHandle h) { return QxLd_GetSwingAngleSpeed(h, &g_nOut[0]); }},
    {"GetSwingAngleSpeedRange", [](QxLdDeviceHandle h) { return QxLd_GetSwingAngleSpeedRange(h, &g_nOut[0], &g_nOut[1]); }},
    {"SetSwingMotorAngle", [](QxLdDeviceHandle h) { return QxLd_SetSwingMotorAngle(h, 10, 40); }},
    {"GetSwingMotorAngle", [](QxLdDeviceHandle h) { return QxLd_GetSwingMotorAngle(h, &g_nOut[0], &g_nOut[1]); }},
    {"SetSwingCurPosToMotorStartPos", QxLd_SetSwingCurPosToMotorStartPos},
    {"SetSwingCurPosToMotorEndPos", QxLd_SetSwingCurPosToMotorEndPos},
    {"RotateSwing", [](QxLdDeviceHandle h) { return QxLd_RotateSwing(h, 20.0f); }},
    {"RotateSwingToStartPos", QxLd_RotateSwingToStartPos},
    {"SetSwingScanMode", [](QxLdDeviceHandle h) { return QxLd_SetSwingScanMode(h, 1); }},
    {"SetSwingStopTime", [](QxLdDeviceHandle h) { return QxLd_SetSwingStopTime(h, 100); }},
    {"GetSwingMotorInfo", [](QxLdDeviceHandle h) { return QxLd_GetSwingMotorInfo(h, &g_sInfo); }},
    {"SetSwingZeroPos", QxLd_SetSwingZeroPos},
    {"SetSwingLeftLimit", QxLd_SetSwingLeftLimit},
    {"SetSwingRightLimit", QxLd_SetSwingRightLimit},
    {"SwingMoveLeft", QxLd_SwingMoveLeft},
    {"SwingMoveRight", QxLd_SwingMoveRight},
    {"SetSwingEndAngleThres", [](QxLdDeviceHandle h) { return QxLd_SetSwingEndAngleThres(h, 0.5f); }},
    {"SetSwingStopAngle", [](QxLdDeviceHandle h) { return QxLd_SetSwingStopAngle(h, 5); }},
    {"SetSwingRotateDirect", [](QxLdDeviceHandle h) { return QxLd_SetSwingRotateDirect(h, 1); }},
    {"GetSwingRotateDirect", [](QxLdDeviceHandle h) { return QxLd_GetSwingRotateDirect(h, &g_nOut[0]); }},
    {"GetSwingMotorWorkRange", [](QxLdDeviceHandle h) { return QxLd_GetSwingMotorWorkRange(h, &g_dOut[0], &g_dOut[1]); }},
    {"SetSpeedPI", [](QxLdDeviceHandle h) { return QxLd_SetSpeedPI(h, 3, 4); }},
    {"GetSpeedPI", [](QxLdDeviceHandle h) { return QxLd_GetSpeedPI(h, &g_byOut[0], &g_byOut[1]); }},
    {"SetCurrentPI", [](QxLdDeviceHandle h) { return QxLd_SetCurrentPI(h, 3, 4); }},
    {"GetCurrentPI", [](QxLdDeviceHandle h) { return QxLd_GetCurrentPI(h, &g_byOut[0], &g_byOut[1]); }},
    {"EnableSwingAdjustPI", [](QxLdDeviceHandle h) { return QxLd_EnableSwingAdjustPI(h, true); }},
    {"UpdateSwing", [](QxLdDeviceHandle h) { return QXLD_UpdateSwing(h, "missing.bin"); }},
    {"SetSwingSpeedFactor", [](QxLdDeviceHandle h) { return QxLd_SetSwingSpeedFactor(h, 1.0f); }},
    {"ResetSwing", QXLD_ResetSwing},
    {"RebootSwing", QxLd_RebootSwing},
    {"FindMotorZero", QXLD_FindMotorZero},
    {"MotorSelfCheck", QXLD_MotorSelfCheck},
    {"CheckSwingSPIComm", QxLd_CheckSwingSPIComm},
};
// These exports return their value and report the error through a pointer. Converting to double
// lets bool, int and float results share one table, with false as 0.0.
const struct {
    const char* szName;
    double (*fn)(QxLdDeviceHandle, int*);
} kValues[] = {
    {"IsEnableSwingMotor", [](QxLdDeviceHandle h, int* p) { return QxLd_IsEnableSwingMotor(h, p) ? 1.0 : 0.0; }},
    {"IsSupportSwingMotor", [](QxLdDeviceHandle h, int* p) { return QxLd_IsSupportSwingMotor(h, p) ? 1.0 : 0.0; }},
    {"GetSwingCurAngle", [](QxLdDeviceHandle h, int* p) { return double(QxLd_GetSwingCurAngle(h, p)); }},
    {"QueryMotorZero", [](QxLdDeviceHandle h, int* p) { return double(QxLd_QueryMotorZero(h, p)); }},
    {"GetSwingEndAngleThres", [](QxLdDeviceHandle h, int* p) { return double(QxLd_GetSwingEndAngleThres(h, p)); }},
    {"GetSwingStopAngle", [](QxLdDeviceHandle h, int* p) { return double(QxLd_GetSwingStopAngle(h, p)); }},
    {"QuerySwingStatus", [](QxLdDeviceHandle h, int* p) { return double(QxLd_QuerySwingStatus(h, p)); }},
};

TEST_F(NoSwingExports, EveryExportAnswersNotSupportedOnDalboxAndHeadWithoutMotor)
{
    // Both handles must give the same answers although one is a Dalbox box and the other a head
    // without a board.
    for (QxLdDeviceHandle h : {m_hDalbox, m_hHead}) {
        for (const Call& c : kCalls) {
            EXPECT_EQ(c.fn(h), -80000) << c.szName;
        }
        for (const auto& c : kValues) {
            // The returned 0 could also be a real reading, so nError is what tells a missing motor
            // apart. It is reset for every row to keep an earlier code from passing the check.
            int nError = 0;
            EXPECT_EQ(c.fn(h, &nError), 0.0) << c.szName;
            EXPECT_EQ(nError, -80000) << c.szName;
        }
        // These two have no error output, so 0 is the whole answer a caller gets.
        EXPECT_EQ(QxLd_GetSwingScanMode(h), 0);
        EXPECT_EQ(QxLd_GetSwingVersionCode(h), 0);
        // The null pointer is refused before the motor is looked for, hence -79993 and not -80000.
        EXPECT_EQ(QxLd_GetSwingRotateDirect(h, nullptr), -79993);
        int nError = 0;
        EXPECT_FALSE(QxLd_IsSupportEndAngleThres(h, &nError));
        EXPECT_EQ(nError, -80000);
    }
    // On the Dalbox box these exports give -79995, the code a null handle gets from
    // QxLd_FindSwing, and not the -80000 of the tables. A caller testing for a missing motor has
    // to expect both.
    EXPECT_EQ(QxLd_SetSwingMotorWorkRange(m_hDalbox, 100, 900), -79995);
    int nError = 0;
    EXPECT_FALSE(QxLd_FindSwing(m_hDalbox, &nError));
    EXPECT_EQ(nError, -79995);
    EXPECT_FALSE(QxLd_IsSupportHighFrequenceFallingEdge(m_hDalbox, &nError));
    EXPECT_EQ(nError, -79995);
    // The answer itself is left open. The error still held -79995 from the line before, so the 0
    // proves that it was written.
    QxLd_IsSupportHighFrequenceFallingEdge(m_hHead, &nError);
    EXPECT_EQ(nError, 0);
    // A new search on a head without a board must not make the motor appear, which the next query
    // confirms.
    QxLd_FindSwing(m_hHead, &nError);  // nothing fitted since the open
    EXPECT_FALSE(QxLd_IsSupportSwingMotor(m_hHead, &nError));
    EXPECT_EQ(nError, -80000);
}

TEST_F(NoSwingExports, NullHandleAndStatusQuery)
{
    int nError = 0;
    // With an error pointer the code goes there and the result is 0. Without one the code itself
    // becomes the result: -79995 for a null handle, -80000 for a head without a motor.
    EXPECT_EQ(QxLd_QuerySwingStatus(nullptr, &nError), 0);
    EXPECT_EQ(nError, -79995);
    EXPECT_EQ(QxLd_QuerySwingStatus(nullptr, nullptr), -79995);
    EXPECT_EQ(QxLd_QuerySwingStatus(m_hHead, nullptr), -80000);
}

TEST_F(SwingExports, MotorExportsReachTheBoard)
{
    int nError = 1;
    EXPECT_TRUE(QxLd_IsSupportSwingMotor(m_hHead, &nError));
    EXPECT_EQ(nError, 0);
    // The motor is switched on through the extended call and off through the plain one, which
    // shows that both work on the same state.
    ASSERT_EQ(QxLd_EnableSwingMotorEx(m_hHead, true, false), 0);
    EXPECT_TRUE(QxLd_IsEnableSwingMotor(m_hHead, &nError));
    EXPECT_EQ(nError, 0);
    ASSERT_EQ(QxLd_EnableSwingMotor(m_hHead, false), 0);
    EXPECT_FALSE(QxLd_IsEnableSwingMotor(m_hHead, &nError));

    // The end angle of 40 is used again below, where the reboot drives the swing to it.
    ASSERT_EQ(QxLd_SetSwingMotorAngle(m_hHead, 10, 40), 0);
    int nStart = 0;
    int nEnd = 0;
    ASSERT_EQ(QxLd_GetSwingMotorAngle(m_hHead, &nStart, &nEnd), 0);
    EXPECT_EQ(nStart, 10);
    EXPECT_EQ(nEnd, 40);
    SQxLdSwingMotorInfo sInfo{};
    EXPECT_EQ(QxLd_GetSwingMotorInfo(m_hHead, &sInfo), 0);
    EXPECT_EQ(sInfo.nStartAngle, 10);
    EXPECT_EQ(sInfo.nEndAngle, 40);

    // The reboot first moves the swing to its end angle.
    ASSERT_EQ(QxLd_RotateSwing(m_hHead, 20.0f), 0);
    // The board counts in tenths of a degree: 20.0 degrees read 200 here, and the end angle of 40
    // reads 400 after the reboot.
    EXPECT_EQ(m_pBoard->PositionTenths(), 200);
    // Dropping the frames of the calls above makes the last check speak for the reboot alone.
    m_pBoard->ClearFrames();
    EXPECT_EQ(QxLd_RebootSwing(m_hHead), 0);
    EXPECT_EQ(m_pBoard->PositionTenths(), 400);
    EXPECT_FALSE(m_pBoard->Frames().empty());
}

// Null out-pointers are refused before the board hears anything.
TEST_F(SwingExports, NullOutPointersRefused)
{
    // Setting up the head may have left frames, so they are cleared before the refusals are
    // counted against the board.
    m_pBoard->ClearFrames();
    int n = 0;
    unsigned char by = 0;
    double d = 0;
    // A braced list is evaluated from left to right, so the calls run in this order. For the
    // two-pointer angle, speed range and work range getters each pointer is null once, since
    // checking one of them alone would let the other through.
    const int aResults[] = {
        QxLd_GetSwingAngleSpeed(m_hHead, nullptr),
        QxLd_GetSwingAngleSpeedRange(m_hHead, &n, nullptr),
        QxLd_GetSwingAngleSpeedRange(m_hHead, nullptr, &n),
        QxLd_GetSwingMotorAngle(m_hHead, nullptr, &n),
        QxLd_GetSwingMotorAngle(m_hHead, &n, nullptr),
        QxLd_GetSwingMotorInfo(m_hHead, nullptr),
        QxLd_GetSwingMotorWorkRange(m_hHead, nullptr, &d),
        QxLd_GetSwingMotorWorkRange(m_hHead, &d, nullptr),
        QxLd_GetSpeedPI(m_hHead, nullptr, &by),
        QxLd_GetCurrentPI(m_hHead, &by, nullptr),
    };
    for (int nResult : aResults) {
        EXPECT_EQ(nResult, -59998);
    }
    EXPECT_TRUE(m_pBoard->Frames().empty());
    // The rotate direction has a code of its own for a null pointer, unlike the -59998 above.
    EXPECT_EQ(QxLd_GetSwingRotateDirect(m_hHead, nullptr), -79993);
}

TEST_F(SwingExports, WorkRangeWithinTheHeadsMaximum)
{
    double dNear = 0;
    double dFar = 0;
    // No maximum set: any range goes to the motor.
    ASSERT_EQ(QxLd_SetSwingMotorWorkRange(m_hHead, 150, 800), 0);
    ASSERT_EQ(QxLd_GetSwingMotorWorkRange(m_hHead, &dNear, &dFar), 0);
    EXPECT_EQ(dNear, 150);
    EXPECT_EQ(dFar, 800);
}

TEST_F(SwingExportsWithMaximum, WorkRangeOutsideTheHeadsMaximumIsRefused)
{
    auto& r = m_pHead->Registers();
    std::vector<uint8_t> vetBefore;
    // The register is copied before the refused calls, so that the comparison afterwards needs no
    // assumption about what the open wrote there.
    ASSERT_TRUE(r.Peek(0x50000C, vetBefore));
    double dNear = -1;
    double dFar = -1;
    ASSERT_EQ(QxLd_GetSwingMotorWorkRange(m_hHead, &dNear, &dFar), 0);
    // The rows break the bounds separately and together: 150 to 800 is too near, 200 to 1300 too
    // far, and 100 to 1500 both. The row 150 to 1200 shows that a far value exactly on its bound
    // does not excuse a near value below 200.
    const struct {
        double dNear, dFar;
    } kOutside[] = {{150, 800}, {150, 1200}, {200, 1300}, {100, 1500}};
    for (const auto& c : kOutside) {
        SCOPED_TRACE(c.dNear);
        EXPECT_EQ(QxLd_SetSwingMotorWorkRange(m_hHead, c.dNear, c.dFar), -79993);
    }
    // The motor was left alone: neither its register nor its kept range moved.
    std::vector<uint8_t> vetAfter;
    // Register and getter are both compared, because a refusal that changed just one of them would
    // leave the motor and the reported range in disagreement.
    ASSERT_TRUE(r.Peek(0x50000C, vetAfter));
    EXPECT_EQ(vetAfter, vetBefore);
    double dNearAfter = -1;
    double dFarAfter = -1;
    ASSERT_EQ(QxLd_GetSwingMotorWorkRange(m_hHead, &dNearAfter, &dFarAfter), 0);
    EXPECT_EQ(dNearAfter, dNear);
    EXPECT_EQ(dFarAfter, dFar);

    // Inside the maximum (its bounds included) the range reaches the motor.
    ASSERT_EQ(QxLd_SetSwingMotorWorkRange(m_hHead, 200, 1200), 0);
    ASSERT_EQ(QxLd_SetSwingMotorWorkRange(m_hHead, 300, 900), 0);
    ASSERT_TRUE(r.Peek(0x50000C, vetAfter));
    // The range takes eight bytes: the doubles of the call are written as two floats, near value
    // first. 300 and 900 are exact in a float, so plain equality is enough.
    ASSERT_EQ(vetAfter.size(), 8u);
    float afWritten[2] = {};
    std::memcpy(afWritten, vetAfter.data(), sizeof(afWritten));
    EXPECT_EQ(afWritten[0], 300.0f);
    EXPECT_EQ(afWritten[1], 900.0f);
    ASSERT_EQ(QxLd_GetSwingMotorWorkRange(m_hHead, &dNear, &dFar), 0);
    EXPECT_EQ(dNear, 300);
    EXPECT_EQ(dFar, 900);
}

TEST(SwingExportsNoSdk, BeforeInit)
{
    // The handle is a made-up address. It must not be followed, which holds because the null
    // pointer is refused first.
    EXPECT_EQ(QxLd_GetSwingRotateDirect(reinterpret_cast<QxLdDeviceHandle>(0x10), nullptr), -79993);
    EXPECT_EQ(QxLd_GetSwingRotateDirect(nullptr, nullptr), -79993);
    int n = 0;
    // With a usable pointer the missing SDK is reported as -60000, ahead of the null handle. This
    // counts on no earlier test having left the SDK initialised.
    EXPECT_EQ(QxLd_GetSwingRotateDirect(nullptr, &n), -60000);
    EXPECT_EQ(QxLd_SetSwingMotorWorkRange(nullptr, 1, 2), -60000);
    int nError = 0;
    // The search does not report the missing SDK: it gives -79995 before the init as well.
    EXPECT_FALSE(QxLd_FindSwing(nullptr, &nError));
    EXPECT_EQ(nError, -79995);
}

}  // namespace
