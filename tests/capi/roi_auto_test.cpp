// Detection ROI from a distance range and back, and the calibrated and dynamic ROI switches,
// over the simulated Kestrin head (with and without a swing board) and the fake sibling devices.
#include <cmath>
#include <cstring>
#include <mutex>

#include "capi/roi_fixture.h"
#include "head/wire_bytes.h"
#include "sim/sim_stream.h"
#include "sim/sim_swing_board.h"

namespace {

using qxtest::DalboxOp;

// Tests reach these registers directly in the simulated head: Poke sets what the library will
// read, and the write log shows what it sent. A wrong address would make the zero-count checks
// pass without proving anything.
constexpr uint32_t kRegQMatrix = 0x300000;
constexpr uint32_t kRegParallaxOffset = 0x300080;
constexpr uint32_t kRegAutoSensorROI = 0x400214;
constexpr uint32_t kRegROIOffsetByAngle = 0x500044;
constexpr uint32_t kRegCalibROIFlag = 0x100090;

// Packs the doubles as little-endian 8-byte values. Each goes through a uint64_t by memcpy, which
// copies the bit pattern without an aliasing problem and leaves the byte order to PutU64LE, not to
// the host. pd must point to at least n doubles.
std::vector<uint8_t> DoubleBytes(const double* pd, size_t n)
{
    std::vector<uint8_t> vet(n * 8);
    for (size_t i = 0; i < n; ++i) {
        uint64_t nBits = 0;
        std::memcpy(&nBits, pd + i, 8);
        QxWire::PutU64LE(vet.data() + 8 * i, nBits);
    }
    return vet;
}

// The head's Q matrix: focal 1000 px, principal point at the image centre, disparity factor
// k = Q[11] / Q[14].
void SetHeadQ(CQxSimHead& oHead, double dQ11, double dQ14)
{
    // Row-major 4x4 matrix. With disparity d, the scale is w = d * Q[14], and a left pixel (u, v)
    // maps to ((u - 640) / w, (v - 512) / w, Q[11] / w). Depth is therefore k / d, which is why
    // the tests only need to vary elements 11 and 14 to change the range arithmetic.
    const double dQ[16] = {1, 0, 0, -640, 0, 1, 0, -512, 0, 0, 0, dQ11, 0, 0, dQ14, 0};
    oHead.Registers().Poke(kRegQMatrix, 0, DoubleBytes(dQ, 16));
}

// Reads the pair back from the device and returns the left half. The check is EXPECT because
// ASSERT cannot be used in a function that returns a value; after a failed read the caller goes on
// with whatever sLeft holds, zeros if nothing was filled in.
SQxLdROIRect HeadLeft(QxLdDeviceHandle h)
{
    SQxLdROIRect sLeft{};
    SQxLdROIRect sRight{};
    EXPECT_EQ(QxLd_GetConfigDetectROI(h, &sLeft, &sRight), 0);
    return sLeft;
}

// ---- no swing board: the distance step alone ---------------------------------------------

class RoiRange : public qxtest::RoiTest {
protected:
    // The offset has to be in the head before the device is opened. It enters the distance
    // arithmetic as a constant added to the column difference between the two rectangles, so the
    // expected columns below hold only for 24.
    void _BeforeOpen() override { m_pHead->Registers().Poke(kRegParallaxOffset, 0, QxWire::WordsLE({24})); }
};

// Round trip: a distance range is turned into a pair, and the pair in force is turned back into a
// range. The result cannot be exact because columns are whole pixels, so the test allows for that
// rounding.
TEST_F(RoiRange, WorkRangeComesBackFromTheConfiguredPair)
{
    // k = 60000, offset 24; each range's pair is at least the head's 64 columns wide.
    const struct {
        // Far distance and depth going back from it, so the near end is dFar - dDepth. For {600,
        // 300} the ends are 300 and 600, with disparities 60000 / 300 = 200 and 60000 / 600 = 100.
        double dFar, dDepth;
    } aCases[] = {{600, 300}, {900, 500}, {1500, 1000}, {400, 150}};
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.dFar);
        int nTop = 100;
        int nBottom = 300;
        ASSERT_EQ(QxLd_AutoConfigDetectROI(m_hKestrin, c.dFar, c.dDepth, &nTop, &nBottom), 0);
        SQxLdROIRect sLeft{};
        SQxLdROIRect sRight{};
        ASSERT_EQ(QxLd_GetConfigDetectROI(m_hKestrin, &sLeft, &sRight), 0);
        EXPECT_EQ(sLeft.nTop, 100);
        EXPECT_EQ(sRight.nBottom, 300);
        double dNear = 0;
        double dFar = 0;
        ASSERT_EQ(QxLd_CalcWorkRangeFromROI(m_hKestrin, &dNear, &dFar), 0);
        // Within a pixel of disparity at both ends.
        EXPECT_NEAR(60000.0 / dNear, 60000.0 / (c.dFar - c.dDepth), 1.0);
        EXPECT_NEAR(60000.0 / dFar, 60000.0 / c.dFar, 1.0);
    }
    // The first range's pair, as the geometry of the kernel places it.
    int nTop = 100;
    int nBottom = 300;
    ASSERT_EQ(QxLd_AutoConfigDetectROI(m_hKestrin, 600, 300, &nTop, &nBottom), 0);
    SQxLdROIRect sLeft{};
    SQxLdROIRect sRight{};
    ASSERT_EQ(QxLd_GetConfigDetectROI(m_hKestrin, &sLeft, &sRight), 0);
    // Rectangles list columns first, then rows: left, right, top, bottom. The left edges differ by
    // 674 - 548 = 126, and 126 + 24 = 150 is the middle of the disparities 100 and 200. The width
    // of 82 is half their span, 50, plus 32.
    EXPECT_EQ(sLeft, (SQxLdROIRect{674, 756, 100, 300}));
    EXPECT_EQ(sRight, (SQxLdROIRect{548, 630, 100, 300}));
}

// Rows are taken from the caller only when both pointers are given. With one or both null, the
// rows already configured stay, while the columns are still computed from the distance range.
TEST_F(RoiRange, ExactlyOneRowPointerKeepsTheRowsInForce)
{
    SQxLdROIRect sLeft{0, 1280, 40, 200};
    SQxLdROIRect sRight{0, 1280, 40, 200};
    ASSERT_EQ(QxLd_ConfigDetectROI(m_hKestrin, &sLeft, &sRight), 0);
    // A row value that differs from both configured rows, so using the lone pointer by mistake
    // would show up as 500 in place of 40 or 200.
    int nRow = 500;
    for (auto [pTop, pBottom] : {std::pair<int*, int*>{&nRow, nullptr}, {nullptr, &nRow}, {nullptr, nullptr}}) {
        ASSERT_EQ(QxLd_AutoConfigDetectROI(m_hKestrin, 600, 300, pTop, pBottom), 0);
        const SQxLdROIRect s = HeadLeft(m_hKestrin);
        EXPECT_EQ(s.nTop, 40);
        EXPECT_EQ(s.nBottom, 200);
        // The columns moved from 0 to 674, which proves that the call did configure a new pair and
        // did not merely leave the old one alone.
        EXPECT_EQ(s.nLeft, 674);
    }
}

// A refusal must leave no trace: besides the returned code, the test checks that the box received
// no ROI call and that the simulated head's register was not written on behalf of another device.
TEST_F(RoiRange, DevicesThatAreNoTrellonHeadConfigureNothing)
{
    int nTop = 10;
    int nBottom = 50;
    EXPECT_EQ(QxLd_AutoConfigDetectROI(m_hDalbox, 600, 300, &nTop, &nBottom), -80000);
    EXPECT_EQ(QxLd_AutoConfigDetectROI(m_hCorvane, 600, 300, &nTop, &nBottom), -80000);
    EXPECT_EQ(DalboxOp("ConfigDetectROI"), 0);
    // The Trellon library's head keeps no ROI: its refusal of the write comes through.
    EXPECT_EQ(QxLd_AutoConfigDetectROI(m_hTrellon, 600, 300, &nTop, &nBottom), -80000);
    EXPECT_EQ(WritesTo(kRegAutoSensorROI), 0u);
}

TEST_F(RoiRange, ChecksOfTheRangeExports)
{
    double d = 0;
    // The address of a local serves as a handle that is not null yet belongs to no open device, so
    // it exercises the lookup and not just the null check.
    int nDummy = 0;
    EXPECT_EQ(QxLd_AutoConfigDetectROI(nullptr, 600, 300, nullptr, nullptr), -79995);
    EXPECT_EQ(QxLd_AutoConfigDetectROI(&nDummy, 600, 300, nullptr, nullptr), -79995);
    EXPECT_EQ(QxLd_CalcWorkRangeFromROI(nullptr, &d, &d), -79995);
    EXPECT_EQ(QxLd_CalcWorkRangeFromROI(m_hKestrin, nullptr, &d), -59998);
    EXPECT_EQ(QxLd_CalcWorkRangeFromROI(m_hKestrin, &d, nullptr), -59998);
    EXPECT_EQ(QxLd_CalcWorkRangeFromROI(&nDummy, &d, &d), -79995);
    // The box answers its own pair and offset (24): the range of a pair it was given.
    SQxLdROIRect sLeft{674, 756, 0, 10};
    SQxLdROIRect sRight{548, 630, 0, 10};
    ASSERT_EQ(QxLd_ConfigDetectROI(m_hDalbox, &sLeft, &sRight), 0);
    double dNear = 0;
    double dFar = 0;
    ASSERT_EQ(QxLd_CalcWorkRangeFromROI(m_hDalbox, &dNear, &dFar), 0);
    // The fake box's matrix has element i = i + 0.5: k = 11.5 / 14.5.
    const double k = 11.5 / 14.5;
    // The larger disparity belongs to the nearer end. With k about 0.793 the distances are only
    // about 0.004 and 0.008, hence the very small tolerance.
    EXPECT_NEAR(dNear, k / 200.0, 1e-12);
    EXPECT_NEAR(dFar, k / 100.0, 1e-12);
    // After Destroy the same handle answers -60000 where an unknown handle gave -79995, so the
    // library's own state is checked before the handle.
    QxLd_Destroy();
    EXPECT_EQ(QxLd_AutoConfigDetectROI(m_hKestrin, 600, 300, nullptr, nullptr), -60000);
    EXPECT_EQ(QxLd_CalcWorkRangeFromROI(m_hKestrin, &d, &d), -60000);
}

// ---- swing board: the angle path ---------------------------------------------------------

class RoiSwing : public qxtest::RoiTest {
protected:
    void _BeforeOpen() override
    {
        m_pBoard = std::make_unique<CQxSimSwingBoard>(*m_pHead);
        SetHeadQ(*m_pHead, -1000.0, 1.0 / 60.0);  // k = -60000
        // The head's table of ROI columns by swing angle; records the angles asked.
        m_pHead->Registers().Add(kRegROIOffsetByAngle, 8, {}, [this](const uint8_t* p, uint32_t n, std::vector<uint8_t>& out) {
            if (n != 4) {
                return kSimErrBadPayload;
            }
            float fAngle = 0;
            const uint32_t nBits = QxWire::GetU32LE(p);
            std::memcpy(&fAngle, &nBits, 4);
            {
                // The lock covers only the push, and Angles() takes the same lock to copy the
                // list, so a test can read it even if the head serves requests on another thread.
                std::lock_guard<std::mutex> guard(m_oLock);
                m_vetAngles.push_back(fAngle);
            }
            out = QxWire::WordsLE({410, 380});
            return 0;
        });
    }
    void TearDown() override
    {
        // The base tear-down runs while the board still exists; the board was built on the head
        // and is released only afterwards.
        RoiTest::TearDown();
        m_pBoard.reset();
    }
    std::vector<float> Angles()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_vetAngles;
    }

    std::unique_ptr<CQxSimSwingBoard> m_pBoard;
    std::mutex m_oLock;
    std::vector<float> m_vetAngles;
};

// With the swing on, the head supplies the left edges and the distance range supplies only the
// width. Disparities of size 200 and 100 span 100 pixels, and 32 more give 132: 410 + 132 = 542
// and 380 + 132 = 512. The negative k of this fixture does not change the width.
TEST_F(RoiSwing, AnglePathWidthIsTheDisparitySpanPlusMargin)
{
    ASSERT_EQ(QxLd_EnableSwingMotorEx(m_hKestrin, true, false), 0);
    // Clears the log so that the count below covers only the call under test.
    m_pHead->Registers().ClearWrites();
    int nTop = 100;
    int nBottom = 300;
    ASSERT_EQ(QxLd_AutoConfigDetectROI(m_hKestrin, 600, 300, &nTop, &nBottom), 0);
    SQxLdROIRect sLeft{};
    SQxLdROIRect sRight{};
    ASSERT_EQ(QxLd_GetConfigDetectROI(m_hKestrin, &sLeft, &sRight), 0);
    EXPECT_EQ(sLeft, (SQxLdROIRect{410, 542, 100, 300}));
    EXPECT_EQ(sRight, (SQxLdROIRect{380, 512, 100, 300}));
    EXPECT_EQ(WritesTo(kRegAutoSensorROI), 1u);
    // Both sides asked at the swing's angle (no offset angles stored in the head).
    const std::vector<float> vetAngles = Angles();
    ASSERT_EQ(vetAngles.size(), 2u);
    EXPECT_FLOAT_EQ(vetAngles[0], vetAngles[1]);
    EXPECT_NEAR(vetAngles[0], QxLd_GetSwingCurAngle(m_hKestrin, nullptr), 0.1);
}

// Both ends of the range must be positive, and a bad range has to be rejected before the head is
// asked for columns or written to.
TEST_F(RoiSwing, AnglePathRefusesARangeNotInFrontOfTheHead)
{
    ASSERT_EQ(QxLd_EnableSwingMotorEx(m_hKestrin, true, false), 0);
    const SQxLdROIRect sBefore = HeadLeft(m_hKestrin);
    m_pHead->Registers().ClearWrites();
    const struct {
        double dFar, dDepth;
    } aCases[] = {{600, 600}, {600, 700}, {0, -300}, {-100, 100}};
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.dFar);
        EXPECT_EQ(QxLd_AutoConfigDetectROI(m_hKestrin, c.dFar, c.dDepth, nullptr, nullptr), -59998);
    }
    // A head whose matrix has no Q[14].
    SetHeadQ(*m_pHead, -1000.0, 0.0);
    EXPECT_EQ(QxLd_AutoConfigDetectROI(m_hKestrin, 600, 300, nullptr, nullptr), -59998);
    EXPECT_EQ(WritesTo(kRegAutoSensorROI), 0u);
    EXPECT_TRUE(Angles().empty());
    EXPECT_EQ(HeadLeft(m_hKestrin), sBefore);
}

// ---- swing board fitted but off: one laser detection over the whole image ----------------

class RoiLaser : public RoiSwing {
protected:
    void _BeforeOpen() override
    {
        RoiSwing::_BeforeOpen();
        // Must follow the base call, which sets Q[11] to -1000; this restores a positive k of
        // 60000 and so positive depths for the scene.
        SetHeadQ(*m_pHead, 1000.0, 1.0 / 60.0);
    }
    void TearDown() override
    {
        // The library is shut down before the stream goes away, so the device is not left using a
        // stream that has been destroyed. The swing fixture's own tear-down comes last.
        QxLd_Destroy();
        m_pStream.reset();
        RoiSwing::TearDown();
    }
    // The head answers one detection with points that land on these left pixels at disparity 50.
    void Scene(const std::vector<std::pair<int, int>>& vetLeft)
    {
        const double dQ14 = 1.0 / 60.0;
        const double d = 50.0;
        // Inverse of the projection. For u = 100, w = 50 / 60, x = -540 / w = -648 and z = 1000 /
        // w = 1200; projecting back gives 1000 * -648 / 1200 + 640 = 100. The depth of 1200 lies
        // inside the range 1000 to 1500 that the tests ask for.
        const double w = d * dQ14;
        SQxSimStreamConfig sStream;
        sStream.dRate = 0;
        for (auto [u, v] : vetLeft) {
            sStream.sFrame.vetPoints.push_back(SQxSimPoint{static_cast<float>((u - 640.0) / w),
                                                           static_cast<float>((v - 512.0) / w),
                                                           static_cast<float>(1000.0 / (d * dQ14)), 0});
        }
        m_pStream = std::make_unique<CQxSimStream>(*m_pHead, sStream);
        // Starts at 1 so that the 0 below proves the call wrote it. The swing must be off here,
        // otherwise the tests would run the angle path and ignore the scene.
        int nError = 1;
        EXPECT_FALSE(QxLd_IsEnableSwingMotor(m_hKestrin, &nError));
        EXPECT_EQ(nError, 0);
    }
    // Returns the values written to the flag register in order, so a test can tell an absent write
    // from a write of 0. Records shorter than one word are skipped.
    std::vector<uint32_t> CalibFlagWrites()
    {
        std::vector<uint32_t> vet;
        for (const SQxSimRegWrite& s : m_pHead->Registers().Writes()) {
            if (s.nAddress == kRegCalibROIFlag && s.vetData.size() >= 4) {
                vet.push_back(QxWire::GetU32LE(s.vetData.data()));
            }
        }
        return vet;
    }
    // Puts a recognisable pair in force, then clears the log, so this write is not counted with
    // those of the call under test.
    void SetOldPair()
    {
        ASSERT_EQ(QxLd_ConfigDetectROI(m_hKestrin, &m_sOldLeft, &m_sOldRight), 0);
        m_pHead->Registers().ClearWrites();
    }

    std::unique_ptr<CQxSimStream> m_pStream;
    SQxLdROIRect m_sOldLeft{200, 400, 100, 200};
    SQxLdROIRect m_sOldRight{180, 380, 100, 200};
};

TEST_F(RoiLaser, PairSpansTheFoundPointsWithAHorizontalMargin)
{
    std::vector<std::pair<int, int>> vetLeft;
    // Columns run from 100 to 300 and rows from 50 to 60. The lowest row point is i = 10 while the
    // rightmost is i = 20, so the extremes have to be gathered per axis and not taken from the
    // last point.
    for (int i = 0; i <= 20; ++i) {
        vetLeft.emplace_back(100 + 10 * i, 50 + i % 11);
    }
    Scene(vetLeft);
    SetOldPair();
    ASSERT_EQ(QxLd_AutoConfigDetectROI(m_hKestrin, 1500, 500, nullptr, nullptr), 0);
    SQxLdROIRect sLeft{};
    SQxLdROIRect sRight{};
    ASSERT_EQ(QxLd_GetConfigDetectROI(m_hKestrin, &sLeft, &sRight), 0);
    // Columns get 16 pixels on each side: 100 - 16 = 84 and 300 + 16 = 316. Rows get none. The
    // right rectangle lies 50 columns lower, the disparity of the scene, so 84 - 50 = 34.
    EXPECT_EQ(sLeft, (SQxLdROIRect{84, 316, 50, 60}));
    EXPECT_EQ(sRight, (SQxLdROIRect{34, 266, 50, 60}));
    // The whole image first, then the pair; the head refuses the calibrated ROI and keeps it off.
    EXPECT_EQ(WritesTo(kRegAutoSensorROI), 2u);
    EXPECT_TRUE(CalibFlagWrites().empty());
    int nError = 1;
    EXPECT_FALSE(QxLd_IsEnableCalibROI(m_hKestrin, &nError));
    EXPECT_EQ(nError, 0);
    // The laser tool the call began is ended again; the swing stayed off and unasked.
    EXPECT_EQ(QxLd_DetectLaser(m_hKestrin, 0), -89995);
    EXPECT_TRUE(Angles().empty());
}

// The call may end only a laser tool that it began itself. Here the host began it first, so a
// detection must still be possible afterwards, and the host ends it.
TEST_F(RoiLaser, ToolTheHostBeganStaysBegun)
{
    Scene({{100, 50}, {300, 60}});
    ASSERT_EQ(QxLd_BeginDetectLaser(m_hKestrin), 0);
    ASSERT_EQ(QxLd_AutoConfigDetectROI(m_hKestrin, 1500, 500, nullptr, nullptr), 0);
    EXPECT_EQ(HeadLeft(m_hKestrin), (SQxLdROIRect{84, 316, 50, 60}));
    EXPECT_EQ(QxLd_DetectLaser(m_hKestrin, 0), 0);
    QxLd_EndDetectLaser(m_hKestrin);
}

// With no points there is nothing to build a pair from. The image has already been opened fully by
// then, so the failure path must write the earlier pair back, or the head would stay on the whole
// image.
TEST_F(RoiLaser, EmptyResultPutsTheOldPairBack)
{
    Scene({});
    SetOldPair();
    EXPECT_EQ(QxLd_AutoConfigDetectROI(m_hKestrin, 1500, 500, nullptr, nullptr), -79989);
    SQxLdROIRect sLeft{};
    SQxLdROIRect sRight{};
    ASSERT_EQ(QxLd_GetConfigDetectROI(m_hKestrin, &sLeft, &sRight), 0);
    EXPECT_EQ(sLeft, m_sOldLeft);
    EXPECT_EQ(sRight, m_sOldRight);
    EXPECT_EQ(WritesTo(kRegAutoSensorROI), 2u);  // the whole image, then the old pair
    EXPECT_FALSE(QxLd_IsEnableCalibROI(m_hKestrin, nullptr));
    EXPECT_EQ(QxLd_DetectLaser(m_hKestrin, 0), -89995);
}

// A result whose points all miss the image is not an empty result: the call succeeds and
// configures a pair, where an empty list gives -79989.
TEST_F(RoiLaser, PointsOutsideTheImageAreSkippedAndTheFormatDecides)
{
    // Only points left of the image: the start values plus the margin go to the format step.
    Scene({{-5, 50}, {-20, 60}});
    SetOldPair();
    ASSERT_EQ(QxLd_AutoConfigDetectROI(m_hKestrin, 1500, 500, nullptr, nullptr), 0);
    // The minimum starts at 99999 and the maximum at 0. No point updates them, so the edges reach
    // the format step reversed. The expected pair comes from the format export itself, and only
    // its left half is compared.
    SQxLdROIRect sLeft{99999 - 16, 0 + 16, 99999, 0};
    SQxLdROIRect sRight = sLeft;
    ASSERT_EQ(QxLd_FormatDetectROI(m_hKestrin, &sLeft, &sRight, 0), 0);
    EXPECT_EQ(HeadLeft(m_hKestrin), sLeft);
    EXPECT_EQ(QxLd_DetectLaser(m_hKestrin, 0), -89995);
}

// ---- calibrated and dynamic ROI switches, Q matrix and right-image offset -----------------

using RoiSwitches = RoiRange;

TEST_F(RoiSwitches, DynamicROIServesDalboxAndTrellonKindsOnly)
{
    // The box accepts the switch but does not answer the query below, so a successful set says
    // nothing about whether the state can be read.
    EXPECT_EQ(QxLd_ConfigDynamicROI(m_hDalbox, true), 0);
    std::string strArgs;
    EXPECT_EQ(DalboxOp("ConfigDynamicROI", &strArgs), 1);
    EXPECT_EQ(strArgs, "1");
    EXPECT_EQ(QxLd_ConfigDynamicROI(m_hKestrin, true), -80000);
    EXPECT_EQ(QxLd_ConfigDynamicROI(m_hCorvane, true), -80000);
    EXPECT_EQ(QxLd_ConfigDynamicROI(m_hTrellon, true), -80000);  // the Trellon library's own answer
    int nError = 0;
    EXPECT_FALSE(QxLd_IsConfigDynamicROI(m_hDalbox, &nError));
    EXPECT_EQ(nError, -80000);
    EXPECT_FALSE(QxLd_IsConfigDynamicROI(m_hKestrin, &nError));
    EXPECT_EQ(nError, -80000);
    QxLd_IsConfigDynamicROI(m_hTrellon, &nError);
    EXPECT_EQ(nError, -80000);
    EXPECT_FALSE(QxLd_IsConfigDynamicROI(nullptr, &nError));
    EXPECT_EQ(nError, -79995);
    EXPECT_EQ(QxLd_ConfigDynamicROI(nullptr, true), -79995);
    QxLd_Destroy();
    // Without the library even a null handle answers -60000; while it was alive the same call gave
    // -79995.
    EXPECT_FALSE(QxLd_IsConfigDynamicROI(nullptr, &nError));
    EXPECT_EQ(nError, -60000);
}

// Enabling reports success on this head although the flag register is not written and the query
// still says off. Callers who need the real state have to ask for it with the query.
TEST_F(RoiSwitches, CalibROISwitchAnswersZeroOnAHeadThatRefusesIt)
{
    EXPECT_EQ(QxLd_EnableCalibROI(m_hKestrin, true), 0);
    int nError = 1;
    EXPECT_FALSE(QxLd_IsEnableCalibROI(m_hKestrin, &nError));
    EXPECT_EQ(nError, 0);
    EXPECT_EQ(WritesTo(kRegCalibROIFlag), 0u);
    // Devices without a calibration interface, and handles that name nothing.
    int nDummy = 0;
    // An address that names no device gets -80000 here, the same as a device without the
    // interface, unlike the ROI exports, which answer -79995 for it. Only a null handle is told
    // apart.
    for (QxLdDeviceHandle h : {static_cast<QxLdDeviceHandle>(m_hDalbox), static_cast<QxLdDeviceHandle>(&nDummy)}) {
        EXPECT_EQ(QxLd_EnableCalibROI(h, true), -80000);
        EXPECT_FALSE(QxLd_IsEnableCalibROI(h, &nError));
        EXPECT_EQ(nError, -80000);
    }
    EXPECT_EQ(QxLd_EnableCalibROI(nullptr, true), -79995);
    EXPECT_FALSE(QxLd_IsEnableCalibROI(nullptr, &nError));
    EXPECT_EQ(nError, -79995);
    QxLd_Destroy();
    EXPECT_EQ(QxLd_EnableCalibROI(nullptr, true), -60000);
    EXPECT_FALSE(QxLd_IsEnableCalibROI(nullptr, &nError));
    EXPECT_EQ(nError, -60000);
}

TEST_F(RoiSwitches, MatrixComesFreshFromTheHeadOrFromTheDevicesCopy)
{
    double dQ[16] = {};
    SetHeadQ(*m_pHead, 2000.0, 0.5);  // changed behind the host's kept copy
    ASSERT_EQ(QxLd_GetImageCalibMatrix(m_hKestrin, dQ), 0);
    // Exact comparison is fine: 2000 and 0.5 have exact binary forms and the bytes are carried
    // over unchanged.
    EXPECT_EQ(dQ[11], 2000.0);
    EXPECT_EQ(dQ[14], 0.5);
    ASSERT_EQ(QxLd_GetImageCalibMatrix(m_hDalbox, dQ), 0);
    EXPECT_EQ(dQ[11], 11.5);
    EXPECT_EQ(QxLd_GetImageCalibMatrix(m_hKestrin, nullptr), -59998);
    EXPECT_EQ(QxLd_GetImageCalibMatrix(nullptr, dQ), -79995);
    QxLd_Destroy();
    // Unlike the ROI exports, this one answers -79995 after Destroy, the code for a handle that is
    // not found.
    EXPECT_EQ(QxLd_GetImageCalibMatrix(m_hKestrin, dQ), -79995);
}

TEST_F(RoiSwitches, FixedDisparityOfTrellonFamilyHeadsOnly)
{
    // A marker value: after a refusal it must still be -7, which shows that the output is written
    // only on success. It is set again below because the successful read replaced it with 24.
    int nOffset = -7;
    ASSERT_EQ(QxLd_GetFixDisparity(m_hKestrin, &nOffset), 0);
    EXPECT_EQ(nOffset, 24);
    nOffset = -7;
    EXPECT_EQ(QxLd_GetFixDisparity(m_hDalbox, &nOffset), -1);
    EXPECT_EQ(QxLd_GetFixDisparity(m_hCorvane, &nOffset), -1);
    EXPECT_EQ(nOffset, -7);
    EXPECT_EQ(QxLd_GetFixDisparity(m_hTrellon, &nOffset), 0);
    // A null output pointer gives the same code as a bad handle here, not the -59998 used by the
    // matrix and range exports.
    EXPECT_EQ(QxLd_GetFixDisparity(m_hKestrin, nullptr), -79995);
    EXPECT_EQ(QxLd_GetFixDisparity(nullptr, &nOffset), -79995);
}

}  // namespace
