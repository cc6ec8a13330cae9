// Light, strobe and laser-light exports over the simulated head, with and without a swing
// board, and the fake Dalbox box.
#include "capi/accessory_fixture.h"
#include "sim/sim_swing_board.h"

#include <dlfcn.h>

namespace {

class LightExports : public qxtest::AccessoryTest {};

// A head whose swing board answers: the laser light is the board's.
class SwingLightExports : public qxtest::AccessoryTest {
protected:
    // The board is attached to the simulated head in this hook, so it is already there when the
    // head's handle is opened.
    void _BeforeOpen() override { m_pBoard = std::make_unique<CQxSimSwingBoard>(*m_pHead); }
    void TearDown() override
    {
        // The base teardown runs first, so the board still exists while the fixture closes what it
        // opened; it is released only afterwards.
        AccessoryTest::TearDown();
        m_pBoard.reset();
    }
    std::unique_ptr<CQxSimSwingBoard> m_pBoard;
};

// Setter and getter pairs of the strobe-laser object: what is set is read back.
struct RoundTrip {
    // Label for SCOPED_TRACE, so a failure inside the shared loop names its row.
    const char* szName;
    int (*fnSet)(QxLdDeviceHandle, uint32_t);
    uint32_t (*fnGet)(QxLdDeviceHandle, int*);
    uint32_t nValue;
};
// Gives a boolean setter the uint32_t signature of RoundTrip. The export is a template argument
// rather than a captured value, so the result is still a plain function pointer that fits fnSet.
template <int (*F)(QxLdDeviceHandle, QxLdBool)>
int SetFlag(QxLdDeviceHandle h, uint32_t n)
{
    return F(h, n != 0);
}
// Counterpart of SetFlag: true becomes 1 and false 0, so the answer compares directly with nValue.
// A flag row must therefore use 1; with 2 the setter would pass true but the read would give 1.
template <QxLdBool (*F)(QxLdDeviceHandle, int*)>
uint32_t GetFlag(QxLdDeviceHandle h, int* p)
{
    return F(h, p) ? 1u : 0u;
}
// The rows run one after another on the same open head, so a later row sees the settings made by
// the earlier ones.
const RoundTrip kStrobe[] = {
    {"Strobe", SetFlag<QxLd_EnableStrobe>, GetFlag<QxLd_IsEnableStrobe>, 1},
    {"StrobeLaser", SetFlag<QxLd_TurnOnStrobeLaser>, GetFlag<QxLd_IsTurnOnStrobeLaser>, 1},
    {"StrobeTime", QxLd_SetStrobeTime, QxLd_GetStrobeTime, 120},
    {"StrobeTimeOffset", QxLd_SetStrobeTimeOffset, QxLd_GetStrobeTimeOffset, 7},
    {"AutoTurnOff", QxLd_SetAutoTurnOffStrobeLaserTime, QxLd_GetAutoTurnOffStrobeLaserTime, 15},
    {"PwmFreq", QxLd_SetPwmFreq, QxLd_GetPwmFreq, 2000},
    {"PwmRatio", QxLd_SetPwmRatio, QxLd_GetPwmRatio, 40},
    {"ExtLight", SetFlag<QxLd_TurnOnExtLight>, GetFlag<QxLd_IsTurnOnExtLight>, 1},
    {"AutoExtLight", SetFlag<QxLd_EnableAutoControlExtLight>, GetFlag<QxLd_IsEnableAutoControlExtLight>, 1},
    {"WaitTime", QxLd_SetAutoControlWaitTime, QxLd_GetAutoControlWaitTime, 33},
    {"Ch3", SetFlag<QxLd_EnableCh3>, GetFlag<QxLd_IsEnableCh3>, 1},
    {"Ch3Freq", QxLd_SetCh3Freq, QxLd_GetCh3Freq, 500},
    {"Ch3Ratio", QxLd_SetCh3Ratio, QxLd_GetCh3Ratio, 25},
};
// Support queries whose answer depends on the head. On an open head only the error code is
// checked; the answer itself is fixed only for a null handle.
const struct {
    const char* szName;
    QxLdBool (*fn)(QxLdDeviceHandle, int*);
} kSupport[] = {
    {"Strobe", QxLd_IsSupportStrobe},
    {"Pwm", QxLd_IsSupportPwmControl},
    {"ExtLight", QxLd_IsSupportExtLight},
    {"Ch3", QxLd_IsSupportCh3},
};

TEST_F(LightExports, StrobeSettingsReachTheHead)
{
    for (const RoundTrip& c : kStrobe) {
        SCOPED_TRACE(c.szName);
        const int nSet = c.fnSet(m_hHead, c.nValue);
        // Starts at a value that is not success, so a getter that leaves the code untouched fails
        // the check for 0.
        int nError = 1;
        const uint32_t nRead = c.fnGet(m_hHead, &nError);
        // A head may refuse a setting, and then both directions have to agree. For StrobeTime, a
        // setter result of 0 demands 120 back with error 0; another result demands 0 back with a
        // nonzero error.
        if (nSet == 0) {
            EXPECT_EQ(nError, 0);
            EXPECT_EQ(nRead, c.nValue);
        } else {
            EXPECT_EQ(nRead, 0u);  // the default comes back with the head's code
            EXPECT_NE(nError, 0);
        }
        // A foreign handle never reaches a head.
        EXPECT_EQ(c.fnSet(m_hDalbox, c.nValue), -79995);
        EXPECT_EQ(c.fnGet(m_hDalbox, &nError), 0u);
        EXPECT_EQ(nError, -79995);
        // The error pointer is optional. Nothing is compared here; the call just has to return.
        c.fnGet(m_hHead, nullptr);
    }
    for (const auto& c : kSupport) {
        int nError = 1;
        c.fn(m_hHead, &nError);
        EXPECT_EQ(nError, 0) << c.szName;
        EXPECT_FALSE(c.fn(nullptr, &nError));
        EXPECT_EQ(nError, -79995) << c.szName;
    }
}

TEST_F(LightExports, StrobeRatioIsReadOnly)
{
    int nError = 1;
    // The value in force is read first. Adding 0.5 to it gives a value that surely differs, so
    // reading fBefore again afterwards shows that the refused call changed nothing.
    const float fBefore = QxLd_GetStrobeTimeRatio(m_hHead, &nError);
    EXPECT_EQ(nError, 0);
    EXPECT_EQ(QxLd_SetStrobeTimeRatio(m_hHead, fBefore + 0.5f), -80000);
    EXPECT_EQ(QxLd_SetStrobeTimeRatio(m_hDalbox, 0.5f), -80000);
    // Only a null handle gets the handle code. The head and the Dalbox box are both refused with
    // -80000, unlike the other strobe setters, which answer -79995 for the box.
    EXPECT_EQ(QxLd_SetStrobeTimeRatio(nullptr, 0.5f), -79995);
    EXPECT_EQ(QxLd_GetStrobeTimeRatio(m_hHead, &nError), fBefore);
    EXPECT_EQ(nError, 0);
}

// The anti-reflection gain belongs to a head with a strobe laser (or a running swing motor):
// without one nothing reaches the head and the query gives the default 1.
TEST_F(LightExports, AntiReflectGain)
{
    auto& r = m_pHead->Registers();
    ASSERT_EQ(r.PeekU32(0x521008), 0u);  // no strobe laser
    // Empties the write log so that it holds only what the refused setter might cause, not the
    // traffic from opening the head.
    r.ClearWrites();
    EXPECT_EQ(QxLd_SetAntiReflectGainType(m_hHead, 2), -80000);
    int nError = 0;
    EXPECT_EQ(QxLd_GetAntiReflectGainType(m_hHead, &nError), 1);
    EXPECT_EQ(nError, -80000);
    // Other writes are allowed here; what must not appear is a write to the gain register
    // 0x521040.
    for (const SQxSimRegWrite& w : r.Writes()) {
        EXPECT_NE(w.nAddress, 0x521040u);
    }

    // The four bytes go in least significant first, so the register reads as 1. The handle is not
    // reopened, so the setter has to notice the laser from the register's present state.
    r.Poke(0x521008, 0, {1, 0, 0, 0});  // the strobe laser reports itself
    ASSERT_EQ(QxLd_SetAntiReflectGainType(m_hHead, 2), 0);
    EXPECT_EQ(r.PeekU32(0x521040), 2u);
    nError = 1;
    EXPECT_EQ(QxLd_GetAntiReflectGainType(m_hHead, &nError), 2);
    EXPECT_EQ(nError, 0);
    r.Poke(0x521040, 0, {3, 0, 0, 0});  // read from the head, not remembered
    EXPECT_EQ(QxLd_GetAntiReflectGainType(m_hHead, nullptr), 3);

    // The default 1 comes back here as well, so only the code separates a wrong handle (-79995)
    // from a head without the laser (-80000).
    EXPECT_EQ(QxLd_GetAntiReflectGainType(m_hDalbox, &nError), 1);
    EXPECT_EQ(nError, -79995);
    EXPECT_EQ(QxLd_SetAntiReflectGainType(m_hDalbox, 2), -79995);
    EXPECT_EQ(QxLd_GetAntiReflectGainType(nullptr, nullptr), 1);
}

TEST_F(LightExports, ControllerLaserLight)
{
    int nError = 1;
    const SQxLdLaserLightRange sRange = QxLd_GetExtLaserLightRange(m_hHead, &nError);
    EXPECT_EQ(nError, 0);
    // The limits come from the head, so only their order is checked and no particular numbers.
    EXPECT_LE(sRange.nMin, sRange.nMax);
    ASSERT_EQ(QxLd_SetLaserLightLevel(m_hHead, 3), 0);
    EXPECT_EQ(QxLd_GetLaserLightLevel(m_hHead, &nError), 3);
    EXPECT_EQ(nError, 0);
    // Both values are tried, so an answer stuck at either true or false fails in one of the two
    // rounds.
    for (bool b : {true, false}) {
        ASSERT_EQ(QxLd_SetIsSupportTurnOffLaserLight(m_hHead, b), 0);
        EXPECT_EQ(QxLd_IsSupportTurnOffLaserLight(m_hHead, &nError), b);
        EXPECT_EQ(nError, 0);
        ASSERT_EQ(QxLd_SetIsSupportChangeLaserLightLevel(m_hHead, b), 0);
        EXPECT_EQ(QxLd_IsSupportChangeLaserLightLevel(m_hHead, &nError), b);
        EXPECT_EQ(nError, 0);
    }
    const SQxLdLaserLightRange sNone = QxLd_GetExtLaserLightRange(m_hDalbox, &nError);
    EXPECT_EQ(nError, -79995);
    EXPECT_EQ(sNone.nMin, 0);
    EXPECT_EQ(sNone.nMax, 0);

    // Without a swing motor the motor's laser-light exports have nothing to talk to.
    EXPECT_EQ(QxLd_EnableLaserLight(m_hHead, true), -80000);
    EXPECT_FALSE(QxLd_IsEnableLaserLight(m_hHead));
    EXPECT_EQ(QxLd_SetLaserLight(m_hHead, 2), -80000);
    // Level 0 is returned for both failures below. The code tells them apart: -80000 for a head
    // without the motor, -79995 for a null handle.
    EXPECT_EQ(QxLd_GetLaserLight(m_hHead, &nError), 0);
    EXPECT_EQ(nError, -80000);
    EXPECT_EQ(QxLd_GetLaserLight(nullptr, &nError), 0);
    EXPECT_EQ(nError, -79995);
}

// A head without the support registers says so; without a swing motor that answer is handed on.
TEST_F(LightExports, SupportQueriesOfAHeadWithoutTheRegisters)
{
    m_pHead->Registers().Remove(0x52000C);
    m_pHead->Registers().Remove(0x520010);
    // Failure is expected, so the code starts at 0: a query that forgot to write it would be
    // caught.
    int nError = 0;
    EXPECT_FALSE(QxLd_IsSupportTurnOffLaserLight(m_hHead, &nError));
    EXPECT_EQ(nError, -80002);
    nError = 0;
    EXPECT_FALSE(QxLd_IsSupportChangeLaserLightLevel(m_hHead, &nError));
    EXPECT_EQ(nError, -80002);
}

// On a swing-motor head that answer means support; the head's own "no" and a failed read
// are handed on as they came.
TEST_F(SwingLightExports, SupportQueriesOfAHeadWithoutTheRegisters)
{
    const struct {
        const char* szName;
        uint32_t nRegister;
        int (*fnSet)(QxLdDeviceHandle, QxLdBool);
        QxLdBool (*fnQuery)(QxLdDeviceHandle, int*);
    } kQueries[] = {
        {"TurnOff", 0x52000C, QxLd_SetIsSupportTurnOffLaserLight, QxLd_IsSupportTurnOffLaserLight},
        {"ChangeLevel", 0x520010, QxLd_SetIsSupportChangeLaserLightLevel, QxLd_IsSupportChangeLaserLightLevel},
    };
    for (const auto& c : kQueries) {
        SCOPED_TRACE(c.szName);
        // Stores the head's own "no" while the register still exists. The order of the three
        // stages matters, because the removal at the end of the round cannot be followed by
        // another ordinary read.
        ASSERT_EQ(c.fnSet(m_hHead, false), 0);
        int nError = 1;
        EXPECT_FALSE(c.fnQuery(m_hHead, &nError));
        EXPECT_EQ(nError, 0);

        // The injected fault spoils the length of a reply. That is a failed read, not a missing
        // register, so it must stay false with its own code and not turn into support.
        m_pHead->Faults().Add({EQxSimFault::ReplyDataLength, 1, 1, 2});
        nError = 0;
        EXPECT_FALSE(c.fnQuery(m_hHead, &nError));
        EXPECT_EQ(nError, -79929);

        // Now the register is gone. The same query that gives false with -80002 on a head without
        // a swing board gives true with 0 here.
        m_pHead->Registers().Remove(c.nRegister);
        nError = 1;
        EXPECT_TRUE(c.fnQuery(m_hHead, &nError));
        EXPECT_EQ(nError, 0);
        // The missing register counts as support even when the caller passes no place for the
        // code.
        EXPECT_TRUE(c.fnQuery(m_hHead, nullptr));
    }
}

TEST_F(SwingLightExports, SwingMotorLaserLight)
{
    ASSERT_EQ(QxLd_EnableLaserLight(m_hHead, true), 0);
    EXPECT_TRUE(QxLd_IsEnableLaserLight(m_hHead));
    // The board's own state is checked beside the export, so an answer kept only on the host side
    // would not pass.
    EXPECT_TRUE(m_pBoard->LaserOn());
    ASSERT_EQ(QxLd_EnableLaserLight(m_hHead, false), 0);
    EXPECT_FALSE(QxLd_IsEnableLaserLight(m_hHead));
    EXPECT_FALSE(m_pBoard->LaserOn());
    // The laser was just switched off, and the level can still be set and read back as 4.
    ASSERT_EQ(QxLd_SetLaserLight(m_hHead, 4), 0);
    int nError = 1;
    EXPECT_EQ(QxLd_GetLaserLight(m_hHead, &nError), 4);
    EXPECT_EQ(nError, 0);
    // For this export a Dalbox handle counts as a kind without the function, hence -80000 and not
    // the bad-handle code.
    EXPECT_EQ(QxLd_EnableLaserLight(m_hDalbox, true), -80000);
}

// Turn-off and its query agree on both kinds of head.
TEST_F(LightExports, TurnOffThenQueryOnControllerHead)
{
    // The third round switches off again after on, so both transitions are exercised whatever
    // state the head started in.
    for (bool bOff : {true, false, true}) {
        ASSERT_EQ(QxLd_TurnOffLaserLight(m_hHead, bOff), 0);
        int nError = 1;
        EXPECT_EQ(QxLd_IsTurnOffLaserLight(m_hHead, &nError), bOff);
        EXPECT_EQ(nError, 0);
    }
    EXPECT_EQ(QxLd_TurnOffLaserLight(m_hDalbox, true), -79995);
    int nError = 0;
    // On failure the query answers true, meaning turned off, so a caller needs the code to tell a
    // dark laser from a bad handle.
    EXPECT_TRUE(QxLd_IsTurnOffLaserLight(m_hDalbox, &nError));
    EXPECT_EQ(nError, -79995);
}

TEST_F(SwingLightExports, TurnOffThenQueryOnSwingHead)
{
    for (bool bOff : {true, false, true}) {
        ASSERT_EQ(QxLd_TurnOffLaserLight(m_hHead, bOff), 0);
        // The two flags are opposites: bOff true must leave the board's laser off.
        EXPECT_EQ(m_pBoard->LaserOn(), !bOff);
        int nError = 1;
        EXPECT_EQ(QxLd_IsTurnOffLaserLight(m_hHead, &nError), bOff);
        EXPECT_EQ(nError, 0);
        EXPECT_EQ(QxLd_IsTurnOffLaserLight(m_hHead, nullptr), bOff);
    }
}

TEST_F(LightExports, LaserAcceleratorByKind)
{
    EXPECT_EQ(QxLd_EnableLaserAccelerator(m_hHead, true), -80000);
    EXPECT_EQ(QxLd_EnableLaserAccelerator(nullptr, true), -79995);
    // RTLD_NOLOAD returns a library only if it is already in the process and does not load it. The
    // counter function found here thus belongs to the same fake that the box handle uses.
    auto fnAccel = reinterpret_cast<int (*)()>(
        dlsym(dlopen(QXLD_FAKES_DIR "/libQxDalboxDevice.so", RTLD_NOW | RTLD_NOLOAD), "QxFakeDalboxLaserAccelerator"));
    ASSERT_NE(fnAccel, nullptr);
    EXPECT_EQ(QxLd_EnableLaserAccelerator(m_hDalbox, true), 0);
    EXPECT_EQ(fnAccel(), 1);
    EXPECT_EQ(QxLd_EnableLaserAccelerator(m_hDalbox, false), 0);
    EXPECT_EQ(fnAccel(), 0);
}

// Plain TEST without a fixture: nothing has initialised the SDK, so the order of the checks
// becomes visible.
TEST(LightExportsNoSdk, BeforeInit)
{
    int nError = 0;
    EXPECT_TRUE(QxLd_IsTurnOffLaserLight(nullptr, &nError));
    EXPECT_EQ(nError, -60000);
    EXPECT_TRUE(QxLd_IsTurnOffLaserLight(nullptr, nullptr));
    EXPECT_EQ(QxLd_GetStrobeTime(nullptr, &nError), 0u);
    EXPECT_EQ(nError, -60000);  // SDK first
    EXPECT_EQ(QxLd_SetStrobeTimeRatio(nullptr, 1.0f), -60000);
    // This export looks at the handle before the SDK, so null gives -79995 even without
    // initialisation.
    EXPECT_EQ(QxLd_EnableLaserAccelerator(nullptr, true), -79995);
    EXPECT_EQ(QxLd_GetLaserLight(nullptr, &nError), 0);
    EXPECT_EQ(nError, -60000);
}

}  // namespace
