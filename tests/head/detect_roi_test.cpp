// Detection ROI setting of a head device against the simulated head: the sensor path with
// its register fallback and bin scaling, the calibrated path with its alignment, and the
// colour ROI the head derives, including its failures.
#include <gtest/gtest.h>

#include "calib_fixture.h"
#include "head/features/swing_motor_defaults.h"
#include "kernel/map_data.h"

namespace {

using qxtest::CalibDeviceTest;
using qxtest::FakeRGBCamera;
using qxtest::SameRect;

class DetectROITest : public CalibDeviceTest {
protected:
    // The device's current record i, from 0 to 3 with no range check: 0 and 1 are the sensor pair,
    // 2 and 3 the calibrated pair.
    SQxLdROIRect ROI(int i)
    {
        SQxLdROIRect s[4];
        Dev()->_GetROIs(s);
        return s[i];
    }
    // Covers all four registers a setting can reach. The write log also holds attempts the head
    // refused, so true means that nothing was even tried.
    bool NoROIWrites()
    {
        return WritesTo(0x40006C).empty() && WritesTo(0x400214).empty() && WritesTo(0x400000).empty() &&
               WritesTo(0x40003C).empty();
    }
};

TEST_F(DetectROITest, SensorPathWritesTheHeadRecordAndReadsBack)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    const SQxLdROIRect sLeft{100, 228, 10, 266};
    const SQxLdROIRect sRight{300, 428, 20, 276};
    ASSERT_EQ(p->_ConfigDetectROI(sLeft, sRight, true), 0);
    ASSERT_EQ(WritesTo(0x400214).size(), 1u);
    EXPECT_EQ(WritesTo(0x400214)[0].vetData, WordBytes({128, 256, 10, 100, 300, 20}));
    // The short record is only a fallback and stays unused once the head accepts the full one.
    EXPECT_TRUE(WritesTo(0x400000).empty());
    EXPECT_TRUE(SameRect(ROI(0), sLeft)) << ROI(0);
    EXPECT_TRUE(SameRect(ROI(1), sRight)) << ROI(1);

    // The narrowest pair the rules take.
    const SQxLdROIRect sStrip{0, 64, 0, 256};
    EXPECT_EQ(p->_ConfigDetectROI(sStrip, sStrip, true), 0);
    EXPECT_TRUE(SameRect(ROI(0), sStrip));
}

TEST_F(DetectROITest, BadPairsAreRefusedWithoutAWrite)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    struct SCase {
        const char* szName;
        SQxLdROIRect sLeft, sRight;
        int nExpected;
    };
    // The edges break their limit by just one: 1281 against 1280, 1025 against 1024, and a top of
    // -1. Both sides keep the same size in those cases (81 wide, 225 high), so unequal sizes are
    // not what gets them refused.
    const SCase cases[] = {
        {"empty", {0, 0, 0, 256}, {0, 0, 0, 256}, -79924},
        {"beyond the width", {1200, 1281, 0, 256}, {0, 81, 0, 256}, -79924},
        {"negative top", {0, 64, -1, 255}, {0, 64, 0, 256}, -79924},
        {"beyond the height", {0, 64, 800, 1025}, {0, 64, 0, 225}, -79924},
        {"unequal widths", {0, 64, 0, 256}, {0, 128, 0, 256}, -79924},
        {"below the minimum width", {0, 32, 0, 256}, {0, 32, 0, 256}, -79924},
    };
    const SQxLdROIRect sBefore = ROI(0);
    for (const SCase& c : cases) {
        EXPECT_EQ(p->_ConfigDetectROI(c.sLeft, c.sRight, true), c.nExpected) << c.szName;
    }
    EXPECT_TRUE(NoROIWrites());
    EXPECT_TRUE(SameRect(ROI(0), sBefore));
}

TEST_F(DetectROITest, HeadWithoutTheNewRegisterGetsTheShortRecord)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    // Removed after the open, so the device learns of the missing register only from the failed
    // write.
    m_pHead->Registers().Remove(0x400214);
    const SQxLdROIRect sLeft{64, 192, 32, 288};
    const SQxLdROIRect sRight{640, 768, 40, 296};
    ASSERT_EQ(p->_ConfigDetectROI(sLeft, sRight, true), 0);
    ASSERT_EQ(WritesTo(0x400214).size(), 1u);
    EXPECT_NE(WritesTo(0x400214)[0].nResult, 0);
    ASSERT_EQ(WritesTo(0x400000).size(), 1u);
    // Five words: width 128, height 256, the common top 32, then the left edges 64 and 640. The
    // right top of 40 has no place and is lost.
    EXPECT_EQ(WritesTo(0x400000)[0].vetData, WordBytes({128, 256, 32, 64, 640}));
    EXPECT_TRUE(SameRect(ROI(0), sLeft)) << ROI(0);
    // The short record has no right top: the head uses the left one.
    EXPECT_TRUE(SameRect(ROI(1), (SQxLdROIRect{640, 768, 32, 288}))) << ROI(1);
}

TEST_F(DetectROITest, RefusedWhileCapturing)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    m_pHead->Registers().AddU32(0x200018, 1);  // the head streams
    // The reconnect is what makes the device take over the head's running stream; setting the
    // register alone does not tell it.
    ASSERT_EQ(p->ReConnectDevice(), 0);
    ASSERT_TRUE(p->IsCapturing());
    // Forgets what the reconnect wrote, so that NoROIWrites judges the ROI call alone.
    m_pHead->Registers().ClearWrites();
    const SQxLdROIRect s{0, 64, 0, 256};
    EXPECT_EQ(p->_ConfigDetectROI(s, s, true), -79971);
    EXPECT_TRUE(NoROIWrites());
}

// A swing board that is enabled and counts how often its work range is applied.
class FakeSwing : public CQxSwingMotorDefaults {
public:
    bool IsEnableSwingMotor() override { return m_bEnable; }
    int ApplySwingMotorWorkRange() override
    {
        ++m_nApplied;
        return 0;
    }
    bool m_bEnable = true;
    int m_nApplied = 0;
};

TEST_F(DetectROITest, EnabledSwingGetsItsWorkRangeAfterASetting)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    QxRef<FakeSwing> pSwing(new FakeSwing());
    p->_SetSwingMotorForTest(pSwing.Get());
    const SQxLdROIRect s{0, 64, 0, 256};
    ASSERT_EQ(p->_ConfigDetectROI(s, s, true), 0);
    EXPECT_EQ(pSwing->m_nApplied, 1);
    EXPECT_EQ(p->_ConfigDetectROI(SQxLdROIRect{0, 0, 0, 0}, s, true), -79924);
    EXPECT_EQ(pSwing->m_nApplied, 1) << "a refused setting changes nothing";
    // The head takes the setting but its ROIs cannot be read back: the work range stays.
    m_pHead->Registers().Add(0x40006C, 64, std::vector<uint8_t>(64, 0),
                             [](const uint8_t*, uint32_t, std::vector<uint8_t>&) { return -2; });
    // An error here does not mean that the head kept its old ROI: the record was taken and only
    // the read back failed.
    EXPECT_NE(p->_ConfigDetectROI(s, s, true), 0);
    EXPECT_EQ(pSwing->m_nApplied, 1) << "only ROIs read back move the work range";
    // Makes the block readable again, so the next setting succeeds and only the disabled flag can
    // keep the count at 1.
    m_pHead->Registers().Add(0x40006C, 64, std::vector<uint8_t>(64, 0));
    pSwing->m_bEnable = false;
    ASSERT_EQ(p->_ConfigDetectROI(s, s, true), 0);
    EXPECT_EQ(pSwing->m_nApplied, 1);
    IQxSwingMotorDevice* pIHanded = nullptr;
    // The getter hands out the motor even while it is disabled, with a reference that the caller
    // has to release.
    ASSERT_TRUE(p->GetSwingMotorDevice(&pIHanded));
    EXPECT_EQ(pIHanded, pSwing.Get());
    SafeRelease(&pIHanded);
    // Detaches the fake from the device before the test's own reference ends.
    p->_SetSwingMotorForTest(nullptr);
}

class BinnedROITest : public DetectROITest {
protected:
    void Configure(SQxSimHeadConfig& c) override
    {
        DetectROITest::Configure(c);
        c.nSensorWidth = 640;  // the stream is binned by 2 in both directions
        c.nSensorHeight = 512;
    }
};

TEST_F(BinnedROITest, CallerRecordsAreScaledByTheBinFactors)
{
    m_pHead->Registers().AddU32(0x400140, 1);  // bin mode configured
    CQxXilinxTrellonDevice* p = OpenDevice();
    ASSERT_EQ(p->_SwitchCalibROI(false), 0);  // bin scaling comes in force with the configured flag
    const SQxLdROIRect sLeft{101, 165, 5, 133};
    const SQxLdROIRect sRight{301, 365, 5, 133};
    ASSERT_EQ(p->_ConfigDetectROI(sLeft, sRight, true), 0);
    ASSERT_EQ(WritesTo(0x400214).size(), 1u);
    // All values are doubled: 64 x 128 becomes 128 x 256, the left edges 101 and 301 become 202
    // and 602, and the top 5 becomes 10.
    EXPECT_EQ(WritesTo(0x400214)[0].vetData, WordBytes({128, 256, 10, 202, 602, 10}));
    EXPECT_TRUE(SameRect(ROI(0), (SQxLdROIRect{202, 330, 10, 266}))) << ROI(0);
    SQxLdROIRect sCallerLeft{};
    SQxLdROIRect sCallerRight{};
    // The way back for callers: 202 / 2 = 101 and 330 / 2 = 165, so the records match what was
    // passed in.
    p->_GetUnscaledROIs(&sCallerLeft, &sCallerRight);
    EXPECT_TRUE(SameRect(sCallerLeft, sLeft));
    EXPECT_TRUE(SameRect(sCallerRight, sRight));
}

// The calibrated path: calibration ROI on, a map that sends calibrated (x, y) to sensor
// (x + 8, y + 4) on the left and (x - 8, y) on the right.
class CalibratedROITest : public DetectROITest {
protected:
    // Maps, calibration flag and colour feature are seeded before the open, and the map is fetched
    // before a test sets an ROI, because the calibrated path maps the pair through it. The checks
    // are EXPECT since ASSERT cannot be used in a function that returns a value.
    CQxXilinxTrellonDevice* OpenCalibrated(uint32_t nFeature = 0)
    {
        m_pHead->SeedShiftedCalibMaps(8, 4, -8, 0, false);
        m_pHead->Registers().AddU32(0x100090, 1);
        m_pHead->SetColorMapFeature(nFeature);
        CQxXilinxTrellonDevice* p = OpenDevice();
        QxRef<IQxMapData> pMap;
        EXPECT_TRUE(p->GetMapData(pMap.Out()));
        EXPECT_TRUE(p->IsEnableCalibROI());
        return p;
    }
    // Each call attaches a new camera, which counts as synchronised until a test clears m_bSync.
    void AttachCamera()
    {
        m_pCamera.Reset();
        m_pCamera = QxRef<FakeRGBCamera>(new FakeRGBCamera());
        Dev()->_SetRGBCameraForTest(m_pCamera.Get());
    }
    // The camera is detached while the device still exists, and the base goes last. Dev() may be
    // null when a test ended before making a device.
    void TearDown() override
    {
        if (Dev() != nullptr) {
            Dev()->_SetRGBCameraForTest(nullptr);
        }
        m_pCamera.Reset();
        DetectROITest::TearDown();
    }

    const SQxLdROIRect m_sLeft{100, 300, 40, 200};
    const SQxLdROIRect m_sRight{120, 320, 40, 200};
    // Both mapped, lefts and tops down to 32, width up to 224, height up to 256.
    const SQxLdROIRect m_sSensor{96, 320, 32, 288};
    QxRef<FakeRGBCamera> m_pCamera;
};

TEST_F(CalibratedROITest, PairIsMappedAlignedAndWrittenWithTheCallerRecords)
{
    CQxXilinxTrellonDevice* p = OpenCalibrated();
    ASSERT_EQ(p->_ConfigDetectROI(m_sLeft, m_sRight, false), 0);
    ASSERT_EQ(WritesTo(0x40006C).size(), 1u);
    // The aligned sensor pair comes first, then the caller's records unchanged, which is how the
    // calibrated pair can be read back later.
    EXPECT_EQ(WritesTo(0x40006C)[0].vetData, RectBytes({m_sSensor, m_sSensor, m_sLeft, m_sRight}));
    EXPECT_TRUE(WritesTo(0x40003C).empty()) << "no synchronised colour camera";
    EXPECT_TRUE(SameRect(ROI(0), m_sSensor));
    EXPECT_TRUE(SameRect(ROI(2), m_sLeft));
    SQxLdROIRect sLeft{};
    SQxLdROIRect sRight{};
    ASSERT_EQ(p->GetCalibROI(&sLeft, &sRight), 0);
    EXPECT_TRUE(SameRect(sRight, m_sRight));

    m_pHead->Registers().ClearWrites();
    const SQxLdROIRect sLower{120, 320, 44, 200};
    EXPECT_EQ(p->_ConfigDetectROI(m_sLeft, sLower, false), -79924) << "tops differ";
    EXPECT_TRUE(NoROIWrites());
}

TEST_F(CalibratedROITest, UpdateSetsTheConfiguredPairAgain)
{
    CQxXilinxTrellonDevice* p = OpenCalibrated();
    ASSERT_EQ(p->_ConfigDetectROI(m_sLeft, m_sRight, false), 0);
    m_pHead->Registers().ClearWrites();
    ASSERT_EQ(p->UpdateCalibROI(), 0);
    ASSERT_EQ(WritesTo(0x40006C).size(), 1u);
    // The same four records as before: the update starts from the caller's pair, not from the
    // aligned one, so repeating it does not make the ROI grow.
    EXPECT_EQ(WritesTo(0x40006C)[0].vetData, RectBytes({m_sSensor, m_sSensor, m_sLeft, m_sRight}));

    // Switched off before the log is cleared, so a write made by the switch itself would not count
    // against the update.
    ASSERT_EQ(p->EnableCalibROI(false), 0);
    m_pHead->Registers().ClearWrites();
    EXPECT_EQ(p->UpdateCalibROI(), 0);
    EXPECT_TRUE(NoROIWrites()) << "calibration ROI off: nothing to do";
}

TEST_F(CalibratedROITest, AlignmentTable)
{
    CQxXilinxTrellonDevice* p = OpenCalibrated();
    struct SCase {
        const char* szName;
        SQxLdROIRect sLeft, sRight;
        // Lower bounds on the aligned size, -1 for none. They are rounded up as well: 100 gives a
        // width of 128, 300 a height of 384.
        int32_t nMinW, nMinH;
        SQxLdROIRect sWantLeft, sWantRight;
    };
    // Map: left (x + 8, y + 4), right (x - 8, y); sensor 1280 x 1024.
    const SCase cases[] = {
        {"tiny pair", {10, 20, 10, 20}, {10, 20, 10, 20}, -1, -1, {0, 64, 0, 256}, {0, 64, 0, 256}},
        {"moved up to the bottom", {0, 64, 1000, 1020}, {40, 104, 1000, 1020}, -1, -1, {0, 96, 768, 1024},
         {32, 128, 768, 1024}},
        {"minimum sizes", {0, 64, 0, 10}, {0, 64, 0, 10}, 100, 300, {0, 128, 0, 384}, {0, 128, 0, 384}},
        {"wider than the sensor", {0, 1280, 0, 100}, {40, 1280, 0, 100}, -1, -1, {0, 1280, 0, 256},
         {0, 1280, 0, 256}},
        {"pushed back inside", {1200, 1280, 0, 100}, {1250, 1280, 0, 100}, -1, -1, {1184, 1280, 0, 256},
         {1184, 1280, 0, 256}},
    };
    for (const SCase& c : cases) {
        SQxLdROIRect sLeft{};
        SQxLdROIRect sRight{};
        p->_FormatCalibROI(c.sLeft, c.sRight, &sLeft, &sRight, c.nMinW, c.nMinH);
        EXPECT_TRUE(SameRect(sLeft, c.sWantLeft)) << c.szName << " left " << sLeft;
        EXPECT_TRUE(SameRect(sRight, c.sWantRight)) << c.szName << " right " << sRight;
    }
}

TEST_F(CalibratedROITest, SynchronisedColourCameraGetsTheHeadsColourROI)
{
    CQxXilinxTrellonDevice* p = OpenCalibrated(0);
    AttachCamera();
    ASSERT_EQ(p->_ConfigDetectROI(m_sLeft, m_sRight, false), 0);
    // Operation 1 on the left record: {90, 190, 56, 136}; left and top down to 32, then the
    // size of the left sensor ROI.
    ASSERT_EQ(WritesTo(0x40003C).size(), 1u);
    // 90 goes down to 64 and 56 to 32; with the sensor ROI's 224 x 256 both far edges come to 288.
    EXPECT_EQ(WritesTo(0x40003C)[0].vetData, RectBytes({{64, 288, 32, 288}}));
    EXPECT_EQ(WritesTo(0x40006C).size(), 1u);

    // Camera not synchronised: no colour ROI.
    m_pCamera->m_bSync = false;
    m_pHead->Registers().ClearWrites();
    ASSERT_EQ(p->_ConfigDetectROI(m_sLeft, m_sRight, false), 0);
    EXPECT_TRUE(WritesTo(0x40003C).empty());
}

TEST_F(CalibratedROITest, TwoStepColourMappingWritesBothColourRecords)
{
    CQxXilinxTrellonDevice* p = OpenCalibrated(0x6);
    ASSERT_EQ(p->_ColorMapFeature(), 0x6u);
    AttachCamera();
    ASSERT_EQ(p->_ConfigDetectROI(m_sLeft, m_sRight, false), 0);
    ASSERT_EQ(WritesTo(0x40003C).size(), 1u);
    // The first record is aligned as in the one-step case. The second goes out as it is: 50 and 20
    // are not moved to a multiple of 32.
    EXPECT_EQ(WritesTo(0x40003C)[0].vetData, RectBytes({{64, 288, 32, 288}, {50, 150, 20, 100}}));
}

TEST_F(CalibratedROITest, FailedOrShortColourAnswersLeaveTheRegistersUnwritten)
{
    struct SCase {
        const char* szName;
        uint32_t nFeature;
        // The colour operation to disturb, the error it answers with (0 for none) and the length
        // of its answer, where -1 leaves the length alone.
        int32_t nOperation, nError, nBytes;
        int nExpected;
    };
    // The head's own error reaches the caller unchanged, while an answer too short for a rectangle
    // becomes -79929. A full rectangle takes 16 bytes, so 12 is one value short. The two-step
    // mapping uses operations 2 and 3, and either one can fail the setting.
    const SCase cases[] = {
        {"error answer", 0, 1, -7, -1, -7},
        {"short answer", 0, 1, 0, 8, -79929},
        {"empty answer", 0, 1, 0, 0, -79929},
        {"two-step, first fails", 0x6, 2, -9, -1, -9},
        {"two-step, second short", 0x6, 3, 0, 12, -79929},
    };
    for (const SCase& c : cases) {
        CQxXilinxTrellonDevice* p = OpenCalibrated(c.nFeature);
        AttachCamera();
        const SQxLdROIRect sBefore = ROI(0);
        // Set after the open and the camera, so the fault meets only the ROI setting.
        m_pHead->SetColorMapFault(c.nOperation, c.nError, c.nBytes);
        EXPECT_EQ(p->_ConfigDetectROI(m_sLeft, m_sRight, false), c.nExpected) << c.szName;
        // The colour answers must be in hand before the first register write; otherwise a failure
        // would leave the head with a new sensor ROI and an old colour ROI.
        EXPECT_TRUE(NoROIWrites()) << c.szName;
        EXPECT_TRUE(SameRect(ROI(0), sBefore)) << c.szName;
        // Takes the fault away before the next case opens its device; -2 matches none of the
        // operations used here.
        m_pHead->SetColorMapFault(-2, 0, -1);
    }
}

}  // namespace
