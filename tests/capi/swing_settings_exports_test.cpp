// Swing-motor, head swing, swing log, ROI table, dust-cover and camera-servo exports: their
// frames on every kind of handle, and what reaches the simulated head and its swing board.
#include "capi/advanced_fixture.h"

namespace swing_settings_test {

using qxadv::EAt;
using qxadv::ESig;
using qxadv::SFrameCase;

// Reached through the head's swing motor: no motor (or no Trellon-family head) is -80000.
const std::vector<SFrameCase> kMotorRows = {
    {"QxLd_EnableCheckSwingAngleSpeed", ESig::Bool, EAt::Result, -60000, -79995, -80000},
    {"QxLd_IsEnableCheckSwingAngleSpeed", ESig::BoolOut, EAt::Result, -60000, -79995, -80000},
    {"QxLd_EnableSaveSwingParam", ESig::Bool, EAt::Result, -60000, -79995, -80000},
    {"QxLd_SetSwingBackAngleSpeed", ESig::Int, EAt::Result, -60000, -79995, -80000},
    {"QxLd_GetSwingBackAngleSpeed", ESig::IntOut, EAt::Result, -60000, -79995, -80000},
    {"QxLd_SetRoateAngleThres", ESig::Float, EAt::Result, -60000, -79995, -80000},
    {"QxLd_GetRoateAngleThres", ESig::FloatStatus, EAt::Status, -60000, -79995, -80000},
    {"QxLd_GetSwingDevLog", ESig::BytesLength, EAt::Result, -60000, -79995, -80000},
};
// Trellon-family rows: the Dalbox box misses.
const std::vector<SFrameCase> kTrellonRows = {
    {"QxLd_EnableAutoRotateSwingToStopAngle", ESig::Bool, EAt::Result, -60000, -79995, -80000},
    {"QxLd_IsEnableAutoRotateSwingToStopAngle", ESig::BoolStatus, EAt::Status, -60000, -79995, -80000},
};
// Kestrin rows: every other kind misses.
const std::vector<SFrameCase> kKestrinRows = {
    {"QxLd_EnableSwingDebugMode", ESig::Bool, EAt::Result, -80000, -80000, -80000},
    {"QxLd_GetSwingEncode", ESig::IntOut, EAt::Status, -79995, -79995, -79995},
    {"QxLd_EnableSwingLog", ESig::Bool, EAt::Result, -80000, -80000, -80000},
    {"QxLd_GetSwingLogCount", ESig::Handle, EAt::Result, 0, 0, 0},
    {"QxLd_GetPSSwingLog", ESig::IndexText, EAt::Result, -80000, -80000, -80000},
    {"QxLd_GetSwingInterruptInfo", ESig::Ptr, EAt::Result, -80000, -80000, -80000},
    {"QxLd_SetROIOffsetAngle", ESig::Floats, EAt::Result, -60000, -79995, -89995},
    {"QxLd_GetROIOffsetAngle", ESig::FloatsOut, EAt::Result, -60000, -79995, -89995},
    {"QxLd_GetROITraceTableSize", ESig::IntOut, EAt::Result, -60000, -79995, -89995},
    {"QxLd_GetROITraceTable", ESig::TraceTable, EAt::Result, -60000, -79995, -89995},
    {"QxLd_EnableLinearActuatorCover", ESig::Bool, EAt::Result, -60000, -79995, -79995},
    {"QxLd_IsEnableLinearActuatorCover", ESig::BoolStatus, EAt::Status, -60000, -79995, -79995},
    {"QxLd_IsSupportLinearActuatorCover", ESig::BoolStatus, EAt::Status, -60000, -79995, -79995},
    {"QxLd_SetSupportLinearActuatorDevice", ESig::Bool, EAt::Result, -60000, -79995, -79995},
    {"QxLd_LinearActuatorFindZero", ESig::Handle, EAt::Result, -60000, -79995, -79995},
    {"QxLd_LinearActuatorMFindZero", ESig::Handle, EAt::Result, -60000, -79995, -79995},
    {"QxLd_LinearActuatorSaveClosePos", ESig::Handle, EAt::Result, -60000, -79995, -79995},
    {"QxLd_SetOpenCoverRound", ESig::Int, EAt::Result, -60000, -79995, -79995},
    {"QxLd_GetOpenCoverRound", ESig::IntOut, EAt::Status, -79995, -79995, -79995, -1},
    {"QxLd_SetDustOpenAngle", ESig::Int, EAt::Result, -60000, -79995, -79995},
    {"QxLd_GetDustOpenAngle", ESig::IntOut, EAt::Status, -79995, -79995, -79995, -1},
    {"QxLd_SetCloseCoverOffset", ESig::Int, EAt::Result, -60000, -79995, -79995},
    {"QxLd_GetCloseCoverOffset", ESig::IntOut, EAt::Status, -79995, -79995, -79995, -1},
    {"QxLd_SetAutoCoverControlParam", ESig::Ptr, EAt::Result, -60000, -79995, -79995},
    {"QxLd_GetAutoCoverControlParam", ESig::Ptr, EAt::Result, -60000, -79995, -79995},
    {"QxLd_SetCameraServoPola", ESig::Int, EAt::Result, -60000, -79995, -79995},
    {"QxLd_GetCameraServoPola", ESig::IntOut, EAt::Result, -60000, -79995, -79995},
    {"QxLd_SetCameraServoStatusPlusWidth", ESig::IntInt, EAt::Result, -60000, -79995, -79995},
    {"QxLd_GetCameraServoStatusPlusWidth", ESig::IntIntOut, EAt::Result, -60000, -79995, -79995},
    {"QxLd_SetCameraServoSpeedCycle", ESig::Int, EAt::Result, -60000, -79995, -79995},
    {"QxLd_GetCameraServoSpeedCycle", ESig::IntOut, EAt::Result, -60000, -79995, -79995},
    {"QxLd_SetCameraServoWaitTime", ESig::Int, EAt::Result, -60000, -79995, -79995},
    {"QxLd_GetCameraServoWaitTime", ESig::IntOut, EAt::Result, -60000, -79995, -79995},
    {"QxLd_SetCameraServoMoveCount", ESig::Int, EAt::Result, -60000, -79995, -79995},
    {"QxLd_GetCameraServoMoveCount", ESig::IntOut, EAt::Result, -60000, -79995, -79995},
    {"QxLd_SetCameraServoPlusWidth", ESig::Int, EAt::Result, -60000, -79995, -79995},
    {"QxLd_SetCameraServoDefaultPlusWidth", ESig::Int, EAt::Result, -60000, -79995, -79995},
    {"QxLd_GetCameraServoDefaultPlusWidth", ESig::IntOut, EAt::Result, -60000, -79995, -79995},
    {"QxLd_InstallServoMotor", ESig::Bool, EAt::Result, -60000, -79995, -79995},
    {"QxLd_IsInstallServoMotor", ESig::BoolStatus, EAt::Status, -60000, -79995, -79995},
};

// Leaves the SDK uninitialised, which the first code of the rows depends on.
class SwingSettingsBeforeInit : public qxtest::WorkDirTest {};
// Offers the four handles without a swing board, so the Kestrin head here has no motor.
class SwingSettingsExports : public qxadv::AdvancedExportTest {};

// A head with a swing board of a version that logs, with a linear-actuator cover fitted.
class SwingBoardExports : public qxadv::AdvancedExportTest {
protected:
    // The flag is set in the constructor because that runs before SetUp, where the head is put
    // together.
    SwingBoardExports() { m_bSwingBoard = true; }
    void _SetUpBoard(CQxSimSwingBoard& oBoard) override
    {
        // The board's log and cover tests depend on these two settings; without the actuator the
        // cover getters would answer -1.
        oBoard.SetVersion(30);
        oBoard.SetLinearActuator(true);
    }
};

TEST_F(SwingSettingsBeforeInit, EachRowReportsItsNoSdkCode)
{
    // The three codes of a row are for no SDK, for a null handle and for a handle of the wrong
    // kind. Rows that start with -80000 or -79995 do not report the missing SDK separately.
    qxadv::CheckBeforeInit(kMotorRows);
    qxadv::CheckBeforeInit(kTrellonRows);
    qxadv::CheckBeforeInit(kKestrinRows);
    int nStatus = 0;
    // Shows a row with a fourth value: the getter returns -1 and leaves its code, -79995, in the
    // status. Before the init that is the null handle's code, not -60000.
    EXPECT_EQ(QxLd_GetCloseCoverOffset(nullptr, &nStatus), -1);
    EXPECT_EQ(nStatus, -79995);
    // Process-wide switch: no SDK and no handle needed.
    QxLd_EnableAutoChangeSwingROI(nullptr, true);
    // Ends with the switch off, since a process-wide setting would carry over to later tests.
    QxLd_EnableAutoChangeSwingROI(nullptr, false);
}

TEST_F(SwingSettingsExports, FramesOnEveryKindOfHandle)
{
    // Without a swing board the Kestrin head has no motor either.
    CheckFrames(kMotorRows, {m_hDalbox, m_hTrellon, m_hCorvane, m_hKestrin});
    // The Dalbox box is the only one of the four handles outside the Trellon family, so the others
    // are left out here.
    CheckFrames(kTrellonRows, {m_hDalbox});
    // The Kestrin head is missing from the list because these rows work on it.
    CheckFrames(kKestrinRows, {m_hDalbox, m_hTrellon, m_hCorvane});
    // These calls return nothing. They have to get through a null handle and a handle of another
    // kind without harm.
    QxLd_PrintSwingLog(nullptr);
    QxLd_PrintSwingLog(m_hDalbox);
    QxLd_EnableAutoChangeSwingROI(m_hKestrin, true);
}

TEST_F(SwingSettingsExports, HeadSwitchesAndSwingLog)
{
    // Going through both values makes at least one pass change the switch, whatever it was before.
    for (bool b : {false, true}) {
        ASSERT_EQ(QxLd_EnableAutoRotateSwingToStopAngle(m_hKestrin, b), 0);
        // The 1 has to survive: on success this getter does not write the status, unlike
        // QxLd_GetSwingEncode below, which sets it to 0. A caller must clear it before the call to
        // read it afterwards.
        int nStatus = 1;
        EXPECT_EQ(QxLd_IsEnableAutoRotateSwingToStopAngle(m_hKestrin, &nStatus), b);
        EXPECT_EQ(nStatus, 1) << "a success leaves the status as it was";
        EXPECT_EQ(QxLd_IsEnableAutoRotateSwingToStopAngle(m_hKestrin, nullptr), b);
    }
    EXPECT_EQ(QxLd_EnableSwingDebugMode(m_hKestrin, true), 0);
    // Planting the value in the head's register shows that the encoder reading comes from there.
    Poke(0x220055, 1234);
    int nStatus = 1;
    EXPECT_EQ(QxLd_GetSwingEncode(m_hKestrin, &nStatus), 1234);
    EXPECT_EQ(nStatus, 0);

    ASSERT_EQ(QxLd_EnableSwingLog(m_hKestrin, true), 0);
    EXPECT_EQ(Regs().PeekU32(0x720000), 1u);
    // With a count of 3 the entries run from 0 to 2. Index 2 is the last one, and its text carries
    // the same number, so the index goes through unshifted.
    m_pHead->Debug().SetSwingLogCount(3);
    EXPECT_EQ(QxLd_GetSwingLogCount(m_hKestrin), 3);
    char szText[255] = {};
    ASSERT_EQ(QxLd_GetPSSwingLog(m_hKestrin, 2, szText), 0);
    EXPECT_STREQ(szText, "swing log entry 2");
    uint8_t byInfo[12] = {};
    ASSERT_EQ(QxLd_GetSwingInterruptInfo(m_hKestrin, byInfo), 0);
    // The first and last of the twelve bytes show that the whole block was copied.
    EXPECT_EQ(byInfo[0], 1);
    EXPECT_EQ(byInfo[11], 12);
    QxLd_PrintSwingLog(m_hKestrin);

    // Clearing the requests first makes the empty list below proof that a null buffer is refused
    // before the head is asked.
    m_pHead->ClearRequests();
    EXPECT_EQ(QxLd_GetPSSwingLog(m_hKestrin, 0, nullptr), -59998);
    EXPECT_EQ(QxLd_GetSwingInterruptInfo(m_hKestrin, nullptr), -59998);
    EXPECT_TRUE(m_pHead->Requests().empty());
}

// The servo's settings reach its registers; an index other than 0 and 1, or a null pointer,
// never reaches the head.
TEST_F(SwingSettingsExports, CameraServo)
{
    ASSERT_EQ(QxLd_SetCameraServoPola(m_hKestrin, 1), 0);
    // The register is checked as well as the getter, because a getter that answered from a kept
    // copy would hide a write that was lost.
    EXPECT_EQ(Regs().PeekU32(0x53000C), 1u);
    int n = -1;
    ASSERT_EQ(QxLd_GetCameraServoPola(m_hKestrin, &n), 0);
    EXPECT_EQ(n, 1);
    ASSERT_EQ(QxLd_SetCameraServoDefaultPlusWidth(m_hKestrin, 1500), 0);
    EXPECT_EQ(Regs().PeekU32(0x530010), 1500u);
    ASSERT_EQ(QxLd_GetCameraServoDefaultPlusWidth(m_hKestrin, &n), 0);
    EXPECT_EQ(n, 1500);
    ASSERT_EQ(QxLd_SetCameraServoPlusWidth(m_hKestrin, 1700), 0);
    // This width has no getter and is a movement target for the servo, so the check looks at the
    // last target the simulated servo received.
    EXPECT_EQ(m_pHead->Servo().Targets().back(), 1700u);
    ASSERT_EQ(QxLd_SetCameraServoSpeedCycle(m_hKestrin, 20), 0);
    EXPECT_EQ(Regs().PeekU32(0x530000), 20u);
    ASSERT_EQ(QxLd_GetCameraServoSpeedCycle(m_hKestrin, &n), 0);
    EXPECT_EQ(n, 20);
    // For these two settings the round trip through setter and getter is the whole check. One
    // shared table keeps the two tests alike.
    const struct {
        const char* szName;
        int (*fnSet)(QxLdDeviceHandle, int);
        int (*fnGet)(QxLdDeviceHandle, int*);
    } kKept[] = {
        {"wait time", QxLd_SetCameraServoWaitTime, QxLd_GetCameraServoWaitTime},
        {"move count", QxLd_SetCameraServoMoveCount, QxLd_GetCameraServoMoveCount},
    };
    for (const auto& c : kKept) {
        ASSERT_EQ(c.fnSet(m_hKestrin, 9), 0) << c.szName;
        // Resetting to -1 keeps the 9 of the row before from passing this one.
        n = -1;
        ASSERT_EQ(c.fnGet(m_hKestrin, &n), 0) << c.szName;
        EXPECT_EQ(n, 9) << c.szName;
    }
    // Covered (0) never below open (1).
    for (const auto& c : {std::pair<int, int>{1, 40000}, {0, 210000}}) {
        // The pair 40000 and 210000 keeps index 0 above index 1. Reading each index straight after
        // its set shows that the index picks the right slot.
        ASSERT_EQ(QxLd_SetCameraServoStatusPlusWidth(m_hKestrin, c.first, c.second), 0);
        ASSERT_EQ(QxLd_GetCameraServoStatusPlusWidth(m_hKestrin, c.first, &n), 0);
        EXPECT_EQ(n, c.second);
    }
    for (bool b : {true, false}) {
        ASSERT_EQ(QxLd_InstallServoMotor(m_hKestrin, b), 0);
        // The status starts at 1, so the 0 shows that it is written for both answers.
        int nStatus = 1;
        EXPECT_EQ(QxLd_IsInstallServoMotor(m_hKestrin, &nStatus), b);
        EXPECT_EQ(nStatus, 0);
    }

    m_pHead->ClearRequests();
    // The valid indexes are 0 and 1, so 2 and -1 lie just outside either end. A bad index gives
    // -79993, a null pointer -59998.
    EXPECT_EQ(QxLd_GetCameraServoStatusPlusWidth(m_hKestrin, 2, &n), -79993);
    EXPECT_EQ(QxLd_SetCameraServoStatusPlusWidth(m_hKestrin, -1, 5), -79993);
    EXPECT_EQ(QxLd_GetCameraServoStatusPlusWidth(m_hKestrin, 0, nullptr), -59998);
    for (auto fn : {QxLd_GetCameraServoPola, QxLd_GetCameraServoSpeedCycle, QxLd_GetCameraServoWaitTime,
                    QxLd_GetCameraServoMoveCount, QxLd_GetCameraServoDefaultPlusWidth}) {
        EXPECT_EQ(fn(m_hKestrin, nullptr), -59998);
    }
    EXPECT_TRUE(m_pHead->Requests().empty());
    // Together with the next line this fixes the order of the checks: a null handle is reported
    // before the bad index, and the bad index before the wrong kind, which would give -79995 on
    // the Dalbox box.
    EXPECT_EQ(QxLd_GetCameraServoStatusPlusWidth(nullptr, 2, &n), -79995);  // the handle first
    EXPECT_EQ(QxLd_GetCameraServoStatusPlusWidth(m_hDalbox, 2, &n), -79993);
}

// Without a linear actuator the cover answers false with status 0 and the getters -1.
TEST_F(SwingSettingsExports, CoverWithoutActuator)
{
    int nStatus = 1;
    // False with status 0 is a real answer here, not a failure. Only the status tells it from the
    // false of a wrong handle.
    EXPECT_FALSE(QxLd_IsEnableLinearActuatorCover(m_hKestrin, &nStatus));
    EXPECT_EQ(nStatus, 0);
    EXPECT_FALSE(QxLd_IsSupportLinearActuatorCover(m_hKestrin, &nStatus));
    EXPECT_EQ(nStatus, 0);
    // The -1 is the same for any failure, so the reason is in the status: -80000 for a missing
    // actuator, against -79995 for a wrong handle.
    EXPECT_EQ(QxLd_GetOpenCoverRound(m_hKestrin, &nStatus), -1);
    EXPECT_EQ(nStatus, -80000);
    EXPECT_EQ(QxLd_SetOpenCoverRound(m_hKestrin, 3), -80000);

    SQxLdAutoCoverControlParam s{};
    // The control parameters can be read without an actuator. These are the values in force before
    // anything has been set.
    ASSERT_EQ(QxLd_GetAutoCoverControlParam(m_hKestrin, &s), 0);
    EXPECT_EQ(s.nStepMs, 500);
    EXPECT_EQ(s.nTotalWaitMs, 2000);
    EXPECT_EQ(s.nTolerancePercent, 10);
    // The values differ from the defaults in every field, so a set that was ignored, or dropped
    // one of them, shows in the copy read back.
    s = {100, 1000, 5};
    ASSERT_EQ(QxLd_SetAutoCoverControlParam(m_hKestrin, &s), 0);
    SQxLdAutoCoverControlParam sBack{};
    ASSERT_EQ(QxLd_GetAutoCoverControlParam(m_hKestrin, &sBack), 0);
    EXPECT_EQ(sBack.nStepMs, 100);
    EXPECT_EQ(sBack.nTotalWaitMs, 1000);
    EXPECT_EQ(sBack.nTolerancePercent, 5);
    m_pHead->ClearRequests();
    EXPECT_EQ(QxLd_SetAutoCoverControlParam(m_hKestrin, nullptr), -59998);
    EXPECT_EQ(QxLd_GetAutoCoverControlParam(m_hKestrin, nullptr), -59998);
    // With a valid pointer the Dalbox box would give -79995, so -59998 places the pointer check
    // ahead of the kind. The null handle further down still comes before both.
    EXPECT_EQ(QxLd_GetAutoCoverControlParam(m_hDalbox, nullptr), -59998);  // before the lookup
    EXPECT_TRUE(m_pHead->Requests().empty());
    EXPECT_EQ(QxLd_GetAutoCoverControlParam(nullptr, nullptr), -79995);
}

TEST_F(SwingBoardExports, MotorSettingsReachTheBoard)
{
    ASSERT_EQ(QxLd_EnableCheckSwingAngleSpeed(m_hKestrin, true), 0);
    // The answer comes through the pointer and the code as the result, the reverse of the
    // auto-rotate query.
    QxLdBool bEnabled = false;
    ASSERT_EQ(QxLd_IsEnableCheckSwingAngleSpeed(m_hKestrin, &bEnabled), 0);
    EXPECT_TRUE(bEnabled);
    ASSERT_EQ(QxLd_SetRoateAngleThres(m_hKestrin, 0.5f), 0);
    int nStatus = 1;
    EXPECT_FLOAT_EQ(QxLd_GetRoateAngleThres(m_hKestrin, &nStatus), 0.5f);
    EXPECT_EQ(nStatus, 0);
    ASSERT_EQ(QxLd_EnableSaveSwingParam(m_hKestrin, true), 0);
    // The head may refuse this speed, and the test accepts that. The read-back is checked only
    // when the set succeeded.
    const int nSet = QxLd_SetSwingBackAngleSpeed(m_hKestrin, 20);
    if (nSet == 0) {
        int nSpeed = -1;
        ASSERT_EQ(QxLd_GetSwingBackAngleSpeed(m_hKestrin, &nSpeed), 0);
        EXPECT_EQ(nSpeed, 20);
    }
    m_pBoard->SetLog({'a', 'b', 'c', 'd'});
    uint8_t byLog[64] = {};
    // The length goes in as the room in the buffer, 64, and comes back as the bytes of the log, 4.
    int nLength = sizeof(byLog);
    ASSERT_EQ(QxLd_GetSwingDevLog(m_hKestrin, byLog, &nLength), 0);
    EXPECT_EQ(nLength, 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(byLog), 4), "abcd");
    // Without a buffer the log's length alone comes back.
    m_pBoard->SetLog({'a', 'b', 'c', 'd', 'e', 'f'});
    // The new log has six bytes, so the answer cannot be the 4 left from the read before. The
    // length goes in again as 64 for the same reason.
    nLength = sizeof(byLog);
    ASSERT_EQ(QxLd_GetSwingDevLog(m_hKestrin, nullptr, &nLength), 0);
    EXPECT_EQ(nLength, 6);

    m_pHead->ClearRequests();
    EXPECT_EQ(QxLd_IsEnableCheckSwingAngleSpeed(m_hKestrin, nullptr), -59998);
    EXPECT_EQ(QxLd_GetSwingBackAngleSpeed(m_hKestrin, nullptr), -59998);
    // The missing length has its own code, while the two getters above give -59998 for a null
    // pointer.
    EXPECT_EQ(QxLd_GetSwingDevLog(m_hKestrin, byLog, nullptr), -79931) << "the log's own code";
    EXPECT_TRUE(m_pHead->Requests().empty());
}

// With the actuator fitted each cover command reaches its board register, and the fitted
// switch is what the head reports afterwards.
TEST_F(SwingBoardExports, LinearActuatorCommandsReachTheBoard)
{
    const struct {
        const char* szName;
        int (*fn)(QxLdDeviceHandle);
        // The board register that carries the command, used below to pick out its frames.
        uint8_t nRegister;
    } kCommands[] = {
        {"find zero", QxLd_LinearActuatorFindZero, 62},
        {"manual find zero", QxLd_LinearActuatorMFindZero, 71},
        {"save close position", QxLd_LinearActuatorSaveClosePos, 74},
    };
    for (const auto& c : kCommands) {
        SCOPED_TRACE(c.szName);
        // Without this a frame of an earlier command could satisfy the check.
        m_pBoard->ClearFrames();
        EXPECT_EQ(c.fn(m_hKestrin), 0);
        EXPECT_FALSE(m_pBoard->Frames(c.nRegister).empty());
    }
    m_pBoard->ClearFrames();
    EXPECT_EQ(QxLd_EnableLinearActuatorCover(m_hKestrin, true), 0);
    // Switching the cover on goes to register 58, separate from the registers that declare the
    // actuator as fitted.
    EXPECT_FALSE(m_pBoard->Frames(58).empty());
    ASSERT_EQ(QxLd_SetSupportLinearActuatorDevice(m_hKestrin, false), 0);
    // Fitted and not fitted have a register each: 64 takes the actuator away and 63 brings it
    // back.
    EXPECT_FALSE(m_pBoard->Frames(64).empty());
    int nStatus = 1;
    // The query succeeds with status 0 and answers false, so the head follows the switch and not
    // the actuator simulated on the board.
    EXPECT_FALSE(QxLd_IsSupportLinearActuatorCover(m_hKestrin, &nStatus));
    EXPECT_EQ(nStatus, 0);
    ASSERT_EQ(QxLd_SetSupportLinearActuatorDevice(m_hKestrin, true), 0);
    EXPECT_FALSE(m_pBoard->Frames(63).empty());
    EXPECT_TRUE(QxLd_IsSupportLinearActuatorCover(m_hKestrin, &nStatus));
}

// The cover's round and angle are bytes, read back unsigned: a round of -5 reads 251.
TEST_F(SwingBoardExports, CoverFieldsReadUnsigned)
{
    int nStatus = 1;
    // Fitted and switched on are separate states: the actuator is supported from the start while
    // the cover is still off.
    EXPECT_TRUE(QxLd_IsSupportLinearActuatorCover(m_hKestrin, &nStatus));
    EXPECT_EQ(nStatus, 0);
    EXPECT_FALSE(QxLd_IsEnableLinearActuatorCover(m_hKestrin, &nStatus));
    EXPECT_EQ(nStatus, 0);
    // A byte holds -5 as 256 - 5 = 251. The setter takes the negative value without complaint, so
    // a caller comparing the two has to allow for that.
    ASSERT_EQ(QxLd_SetOpenCoverRound(m_hKestrin, -5), 0);
    EXPECT_EQ(QxLd_GetOpenCoverRound(m_hKestrin, &nStatus), 251);
    EXPECT_EQ(nStatus, 0);
    ASSERT_EQ(QxLd_SetDustOpenAngle(m_hKestrin, 60), 0);
    EXPECT_EQ(QxLd_GetDustOpenAngle(m_hKestrin, &nStatus), 60);
    // 40000 does not fit a signed 16-bit field, where it would read back as -25536, so the offset
    // is wider or unsigned.
    ASSERT_EQ(QxLd_SetCloseCoverOffset(m_hKestrin, 40000), 0);
    EXPECT_EQ(QxLd_GetCloseCoverOffset(m_hKestrin, &nStatus), 40000);
    EXPECT_EQ(nStatus, 0);
}

// One left and one right offset per 0.1 degree: a table smaller than that is refused.
TEST_F(SwingBoardExports, RoiTraceTable)
{
    int nSize = 0;
    ASSERT_EQ(QxLd_GetROITraceTableSize(m_hKestrin, &nSize), 0);
    // The test asks for nSize - 1 entries below, which needs a size above 1 to be a real but short
    // table.
    ASSERT_GT(nSize, 1);
    // The -7 marks entries that were not written.
    std::vector<int> vetLeft(static_cast<size_t>(nSize), -7);
    std::vector<int> vetRight(static_cast<size_t>(nSize), -7);
    // One entry short is enough for the -1, and the marker in the first left entry shows that no
    // partial table was started.
    EXPECT_EQ(QxLd_GetROITraceTable(m_hKestrin, vetLeft.data(), vetRight.data(), static_cast<uint32_t>(nSize - 1)), -1);
    EXPECT_EQ(vetLeft[0], -7);
    ASSERT_EQ(QxLd_GetROITraceTable(m_hKestrin, vetLeft.data(), vetRight.data(), static_cast<uint32_t>(nSize)), 0);
    // The last entry is checked because it shows that the left table was filled to its end.
    EXPECT_NE(vetLeft.back(), -7);
    // The two angles differ, so swapping left and right would show.
    ASSERT_EQ(QxLd_SetROIOffsetAngle(m_hKestrin, 1.5f, 2.5f), 0);
    float fLeft = 0;
    float fRight = 0;
    ASSERT_EQ(QxLd_GetROIOffsetAngle(m_hKestrin, &fLeft, &fRight), 0);
    EXPECT_FLOAT_EQ(fLeft, 1.5f);
    EXPECT_FLOAT_EQ(fRight, 2.5f);
    m_pHead->ClearRequests();
    EXPECT_EQ(QxLd_GetROITraceTableSize(m_hKestrin, nullptr), -59998);
    // The size is large enough that it cannot be the reason for the refusal, and the null pointer
    // must be caught before anything is written to the right table.
    EXPECT_EQ(QxLd_GetROITraceTable(m_hKestrin, nullptr, vetRight.data(), 100000), -59998);
    EXPECT_EQ(QxLd_GetROIOffsetAngle(m_hKestrin, &fLeft, nullptr), -59998);
    EXPECT_TRUE(m_pHead->Requests().empty());
}

}  // namespace swing_settings_test
