// Detection ROI exports that read, write and format the pair, over the simulated Kestrin head and
// the fake sibling devices.
#include "capi/roi_fixture.h"

namespace {

using qxtest::DalboxOp;
using RoiExports = qxtest::RoiTest;

// Counting writes to this register separates calls that reach the head from those that only
// compute or refuse.
constexpr uint32_t kRegSensorROI = 0x400214;

// Fixes the order of the checks shared by the four exports: library state first, then the
// rectangles, then the handle lookup. Callers see the code of the first check that fails, so
// reordering them changes the result.
TEST_F(RoiExports, ChecksComeInOrderAndUnservedKindsAreRefused)
{
    SQxLdROIRect sLeft{};
    SQxLdROIRect sRight{};
    int nDummy = 0;
    // One signature lets all four exports run through the same checks. The format export takes a
    // fourth argument, so a lambda without captures, which converts to a plain function pointer,
    // fixes it at 0.
    struct Case {
        const char* szName;
        int (*fn)(QxLdDeviceHandle, SQxLdROIRect*, SQxLdROIRect*);
    } aCases[] = {
        {"Get", QxLd_GetConfigDetectROI},
        {"Config", QxLd_ConfigDetectROI},
        {"Format", [](QxLdDeviceHandle h, SQxLdROIRect* l, SQxLdROIRect* r) { return QxLd_FormatDetectROI(h, l, r, 0); }},
        {"ConfigWithFormat", QxLd_ConfigDetectROIWithFormat},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szName);
        EXPECT_EQ(c.fn(nullptr, &sLeft, &sRight), -79995);
        EXPECT_EQ(c.fn(m_hKestrin, nullptr, &sRight), -59998);
        EXPECT_EQ(c.fn(m_hKestrin, &sLeft, nullptr), -59998);
        EXPECT_EQ(c.fn(&nDummy, &sLeft, &sRight), -79995);
        EXPECT_EQ(c.fn(&nDummy, nullptr, nullptr), -59998);  // the rectangles come before the lookup
    }
    // The Corvane device is an eye device whose library keeps no ROI.
    EXPECT_EQ(QxLd_GetConfigDetectROI(m_hCorvane, &sLeft, &sRight), -80000);
    EXPECT_EQ(QxLd_ConfigDetectROI(m_hCorvane, &sLeft, &sRight), -80000);
    QxLd_Destroy();
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szName);
        // Every argument is bad here, yet -60000 wins, which shows that the library state is
        // tested before anything else.
        EXPECT_EQ(c.fn(nullptr, nullptr, nullptr), -60000);
    }
}

// Both rectangles are 132 columns wide, and the head stores them unchanged. The pair read back
// equals the one sent, so no second write follows.
TEST_F(RoiExports, PairTheHeadTakesAsItIsIsWrittenOnce)
{
    SQxLdROIRect sLeft{410, 542, 100, 300};
    SQxLdROIRect sRight{380, 512, 100, 300};
    ASSERT_EQ(QxLd_ConfigDetectROI(m_hKestrin, &sLeft, &sRight), 0);
    EXPECT_EQ(WritesTo(kRegSensorROI), 1u);
    SQxLdROIRect sBackLeft{};
    SQxLdROIRect sBackRight{};
    ASSERT_EQ(QxLd_GetConfigDetectROI(m_hKestrin, &sBackLeft, &sBackRight), 0);
    EXPECT_EQ(sBackLeft, sLeft);
    EXPECT_EQ(sBackRight, sRight);
}

// When the head changes the pair, the read-back differs from what was sent and the export sends it
// once more. It does not loop until they match: the head aligns the second write too.
TEST_F(RoiExports, PairTheHeadAlignsIsWrittenASecondTime)
{
    m_pHead->SetROIColumnAlign(8);
    SQxLdROIRect sLeft{410, 542, 100, 300};
    SQxLdROIRect sRight{380, 512, 100, 300};
    ASSERT_EQ(QxLd_ConfigDetectROI(m_hKestrin, &sLeft, &sRight), 0);
    // The log is copied so that the records themselves can be compared, not just counted. This
    // tells a repeat of the caller's pair from a write of the aligned one.
    const std::vector<SQxSimRegWrite> vetWrites = m_pHead->Registers().Writes();
    std::vector<std::vector<uint8_t>> vetRecords;
    for (const SQxSimRegWrite& s : vetWrites) {
        if (s.nAddress == kRegSensorROI) {
            vetRecords.push_back(s.vetData);
        }
    }
    ASSERT_EQ(vetRecords.size(), 2u);
    EXPECT_EQ(vetRecords[0], vetRecords[1]);  // the caller's pair both times
    SQxLdROIRect sBackLeft{};
    SQxLdROIRect sBackRight{};
    ASSERT_EQ(QxLd_GetConfigDetectROI(m_hKestrin, &sBackLeft, &sBackRight), 0);
    // Left edges drop to a multiple of 8 and the width of 132 is kept: 410 becomes 408 and 408 +
    // 132 = 540; 380 becomes 376 and 376 + 132 = 508.
    EXPECT_EQ(sBackLeft, (SQxLdROIRect{408, 540, 100, 300}));
    EXPECT_EQ(sBackRight, (SQxLdROIRect{376, 508, 100, 300}));
    // The caller's rectangles are left as they were.
    EXPECT_EQ(sLeft, (SQxLdROIRect{410, 542, 100, 300}));
}

TEST_F(RoiExports, RefusedPairIsNotReadBackNorWrittenAgain)
{
    SQxLdROIRect sLeft{0, 100, 0, 100};
    SQxLdROIRect sRight{0, 200, 0, 100};  // another width: the head takes one for both
    // Only failure is required, not a particular code. The zero count below shows that no write
    // was accepted, neither the first nor a repeat.
    EXPECT_NE(QxLd_ConfigDetectROI(m_hKestrin, &sLeft, &sRight), 0);
    EXPECT_EQ(WritesTo(kRegSensorROI), 0u);
}

TEST_F(RoiExports, DalboxBoxKeepsThePairItIsGiven)
{
    SQxLdROIRect sLeft{10, 90, 20, 60};
    SQxLdROIRect sRight{30, 110, 20, 60};
    ASSERT_EQ(QxLd_ConfigDetectROI(m_hDalbox, &sLeft, &sRight), 0);
    std::string strArgs;
    EXPECT_EQ(DalboxOp("ConfigDetectROI", &strArgs), 1);
    // The order in which the box receives the edges: left, right, top, bottom of the left
    // rectangle, then the same for the right one.
    EXPECT_EQ(strArgs, "10,90,20,60,30,110,20,60");
    SQxLdROIRect sBackLeft{};
    SQxLdROIRect sBackRight{};
    ASSERT_EQ(QxLd_GetConfigDetectROI(m_hDalbox, &sBackLeft, &sBackRight), 0);
    EXPECT_EQ(sBackLeft, sLeft);
    EXPECT_EQ(sBackRight, sRight);
}

// Formatting works in place on the caller's rectangles and needs the device only for its limits,
// such as image size and minimum width.
TEST_F(RoiExports, FormatBringsThePairIntoTheHeadsForm)
{
    struct Case {
        SQxLdROIRect sLeft, sRight, sWantLeft, sWantRight;
    } aCases[] = {
        // one width and one height for both, at least the head's minimum width of 64
        {{10, 30, 5, 20}, {100, 150, 5, 40}, {10, 74, 5, 40}, {100, 164, 5, 40}},
        // reversed edges swap; a rectangle past the image moves back inside
        {{300, 100, 50, 10}, {1250, 1300, 10, 50}, {100, 300, 10, 50}, {1080, 1280, 10, 50}},
    };
    for (const Case& c : aCases) {
        SQxLdROIRect sLeft = c.sLeft;
        SQxLdROIRect sRight = c.sRight;
        ASSERT_EQ(QxLd_FormatDetectROI(m_hKestrin, &sLeft, &sRight, 0), 0);
        EXPECT_EQ(sLeft, c.sWantLeft);
        EXPECT_EQ(sRight, c.sWantRight);
    }
    EXPECT_EQ(WritesTo(kRegSensorROI), 0u);  // formatting writes nothing

    // The box's own size (3 x 7 at open, index 3): clipped into it.
    SQxLdROIRect sLeft{0, 50, 0, 50};
    SQxLdROIRect sRight{0, 50, 0, 50};
    SQxVideoResolution sRes{};
    ASSERT_EQ(QxLd_GetResolution(m_hDalbox, &sRes), 0);
    ASSERT_EQ(QxLd_FormatDetectROI(m_hDalbox, &sLeft, &sRight, 0), 0);
    // Upper limits only, since the box is far smaller than the head's minimum width and the exact
    // edges are not the point here.
    EXPECT_LE(sLeft.nRight, sRes.nWidth);
    EXPECT_LE(sLeft.nBottom, sRes.nHeight);
    EXPECT_EQ(DalboxOp("ConfigDetectROI"), 0);
}

// The formatted pair is handed back to the caller. It is what was sent, not what the head made of
// it: 410 remains although the head aligns columns to 8.
TEST_F(RoiExports, ConfigWithFormatWritesTheFormattedPairOnce)
{
    m_pHead->SetROIColumnAlign(8);
    SQxLdROIRect sLeft{410, 430, 100, 300};
    SQxLdROIRect sRight{380, 400, 100, 200};
    ASSERT_EQ(QxLd_ConfigDetectROIWithFormat(m_hKestrin, &sLeft, &sRight), 0);
    // The width grows from 20 to 64, and the right rectangle takes the larger height of 200, so
    // its bottom moves from 200 to 300.
    EXPECT_EQ(sLeft, (SQxLdROIRect{410, 474, 100, 300}));
    EXPECT_EQ(sRight, (SQxLdROIRect{380, 444, 100, 300}));
    EXPECT_EQ(WritesTo(kRegSensorROI), 1u);  // no read-back, no second write though the head aligned

    SQxLdROIRect sBoxLeft{5, 25, 0, 10};
    SQxLdROIRect sBoxRight{5, 45, 0, 10};
    ASSERT_EQ(QxLd_ConfigDetectROIWithFormat(m_hDalbox, &sBoxLeft, &sBoxRight), 0);
    EXPECT_EQ(DalboxOp("ConfigDetectROI"), 1);
    // The widths 20 and 40 must come out equal; their value depends on the size of the box, so it
    // is not fixed here.
    EXPECT_EQ(sBoxLeft.nRight - sBoxLeft.nLeft, sBoxRight.nRight - sBoxRight.nLeft);
    EXPECT_EQ(QxLd_ConfigDetectROIWithFormat(m_hCorvane, &sBoxLeft, &sBoxRight), -80000);
}

}  // namespace
