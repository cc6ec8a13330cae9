// The colour-mark adapter against the scripted fake module: settings, hue range, tracking,
// ROIs, and what bad input gets.
#include <gtest/gtest.h>

#include "color_mark_fixture.h"
#include "qxld/qxld_errors.h"
#include "support/log_capture.h"

namespace qxcolormark {
namespace {

using AlgoTest = ColorMarkTest;

TEST_F(AlgoTest, WithoutProfileTheSearchIsRedWithDefaultSettingsAndTheModuleGetsItsRecords)
{
    QxRef<CQxCorvaneColorMarkAlgo> algo = MakeAlgo();
    ASSERT_TRUE(algo);
    const CQxCorvaneColorMarkAlgo::SSettings s = algo->GetSettings();
    const double arrTable[4][2] = {{330, 30}, {330, 30}, {70, 130}, {200, 240}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s.arrColorTable[i][0], arrTable[i][0]) << i;
        EXPECT_EQ(s.arrColorTable[i][1], arrTable[i][1]) << i;
    }
    EXPECT_EQ(s.nTimeOut, 500u);
    EXPECT_EQ(s.nMatchOffset, 10);
    EXPECT_EQ(s.nUnmatchOffset, 20);
    EXPECT_EQ(s.nDebugFlags, 0);
    EXPECT_EQ(s.nExternLength, 50);

    ASSERT_EQ(algo->SetCheckMarkCount(2), 0);
    ASSERT_EQ(algo->ResetDetect(&m_rcImage, &m_rcImage), 0);
    Queue(Answer({Mark(0, 0)}));  // a wrong count, which would make a dump if dumps were on
    QxRef<IQxDetectColorMarkResult> result = Run(algo.Get());
    ASSERT_TRUE(result);
    const SQxFakeMarkCall c = LastCall();
    EXPECT_EQ(c.dHueLow, 330);
    EXPECT_EQ(c.dHueHigh, 30);
    EXPECT_EQ(c.nTag, 1013);
    EXPECT_EQ(c.nRangeCount, 1);
    EXPECT_EQ(c.nLeftKind, 3);
    EXPECT_EQ(c.nRightKind, 3);
    EXPECT_EQ(c.nWidth, 640u);
    EXPECT_EQ(c.nHeight, 480u);
    EXPECT_EQ(c.nExpected, 2u);
    EXPECT_FALSE(c.bFlag);
    EXPECT_TRUE(c.bReuseSet);
    EXPECT_EQ(c.dQ0, 1.0);
    EXPECT_EQ(c.dQ3, -320.0);
    ASSERT_EQ(c.nLeftCount, 1u);
    EXPECT_EQ(c.arrLeft[0].nRight, 639);
    EXPECT_EQ(c.arrLeft[0].nBottom, 479);
    for (const char* szFolder : {"Crash", "TimeOut", "Incorrect", "AlgoErr"}) {
        EXPECT_NE(QxFilesUtils::DoesDirExist(szFolder), 0) << szFolder;
    }
    EXPECT_EQ(LiveLists(), 0) << "the module's list is freed";

    char szVersion[64] = "untouched";
    algo->GetVersion(szVersion);
    EXPECT_STREQ(szVersion, "2.7.1.9000000001");
}

TEST_F(AlgoTest, ProfileLinesChangeOnlyTheirEntryAndSetting)
{
    struct Case {
        const char* szProfile;
        int nColor;           // ConfigDetectColor argument
        double dLow, dHigh;   // range searched then
        int32_t nMatch, nUnmatch, nDebug;
        uint32_t nTimeOut;
    } aCases[] = {
        {"GreenRange:(60,120)\n", 2, 60, 120, 10, 20, 0, 500},
        {"RedRange:(0,20)\n", 1, 0, 20, 10, 20, 0, 500},
        {"Range:(1,2)\n", 1, 330, 30, 10, 20, 0, 500},  // entry 0 is read, never searched
        {"BlueRange:(190,250)\nDebugInfo:6\nTimeOut:250\n", 3, 190, 250, 10, 20, 6, 250},
        {"MarkColorOffset:[5, 0]\n", 2, 70, 130, 5, 20, 0, 500},
        {"MarkColorOffset:[0, 33]\n", 0, 330, 30, 10, 33, 0, 500},  // colour 0 changes nothing
        {"MarkColorOffset:[7]\n", 4, 330, 30, 7, 20, 0, 500},       // nor does colour 4
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szProfile);
        WriteProfile(c.szProfile);
        QxRef<CQxCorvaneColorMarkAlgo> algo = MakeAlgo();
        ASSERT_TRUE(algo);
        EXPECT_EQ(algo->ConfigDetectColor(c.nColor), 0);
        const CQxCorvaneColorMarkAlgo::SSettings s = algo->GetSettings();
        EXPECT_EQ(s.nMatchOffset, c.nMatch);
        EXPECT_EQ(s.nUnmatchOffset, c.nUnmatch);
        EXPECT_EQ(s.nDebugFlags, c.nDebug);
        EXPECT_EQ(s.nTimeOut, c.nTimeOut);
        ASSERT_EQ(algo->ResetDetect(&m_rcImage, &m_rcImage), 0);
        Run(algo.Get());
        EXPECT_EQ(LastCall().dHueLow, c.dLow);
        EXPECT_EQ(LastCall().dHueHigh, c.dHigh);
    }
    WriteProfile("GreenRange:(60,120)\n");
    const CQxCorvaneColorMarkAlgo::SSettings s = MakeAlgo()->GetSettings();
    EXPECT_EQ(s.arrColorTable[0][0], 330);
    EXPECT_EQ(s.arrColorTable[1][0], 330);
    EXPECT_EQ(s.arrColorTable[2][0], 60);
    EXPECT_EQ(s.arrColorTable[2][1], 120);
    EXPECT_EQ(s.arrColorTable[3][0], 200);
}

TEST_F(AlgoTest, HueRangeFollowsTheHueFoundWhenEnoughMarksWereFound)
{
    struct Case {
        double dHue;
        uint32_t n;
        double dLow, dHigh;
    } aCases[] = {
        {355, 4, 345, 5},    // expected count: match offset, wrapped through 0
        {5, 4, 355, 15},
        {100, 3, 80, 120},   // another count: unmatch offset
        {100, 5, 80, 120},
        {-1, 4, 330, 30},    // no hue found: kept
        {100, 2, 330, 30},   // at most half the count: kept
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.dHue);
        SCOPED_TRACE(c.n);
        QxRef<CQxCorvaneColorMarkAlgo> algo = MakeAlgo();
        algo->SetCheckMarkCount(4);
        algo->UpdateHueRange(c.dHue, c.n);
        double dLow = 0;
        double dHigh = 0;
        algo->GetHueRange(&dLow, &dHigh);
        EXPECT_EQ(dLow, c.dLow);
        EXPECT_EQ(dHigh, c.dHigh);
    }
    // Through the module: the next frame searches around the hue just found.
    QxRef<CQxCorvaneColorMarkAlgo> algo = MakeAlgo();
    algo->SetCheckMarkCount(1);
    algo->ResetDetect(&m_rcImage, &m_rcImage);
    Queue(Answer({Mark(0, 0)}, 355));
    Run(algo.Get());
    Run(algo.Get());
    EXPECT_EQ(LastCall().dHueLow, 345);
    EXPECT_EQ(LastCall().dHueHigh, 5);
}

TEST_F(AlgoTest, TrackingStartsWithTheSecondFrameAndTwoWrongCountsInARowForgetTheMarks)
{
    QxRef<CQxCorvaneColorMarkAlgo> algo = MakeAlgo();
    algo->SetCheckMarkCount(2);
    algo->ResetDetect(&m_rcImage, &m_rcImage);
    // Frame 1: the state moves on, the module's ids stay, nothing is stored.
    Queue(Answer({Mark(7, 0, 0, 500, 100, 100), Mark(9, 300, 0, 500, 300, 200)}));
    std::vector<SQxLdColorMarkResult> vet = Marks(Run(algo.Get()).Get());
    ASSERT_EQ(vet.size(), 2u);
    EXPECT_EQ(vet[0].nId, 7);
    EXPECT_EQ(vet[1].nId, 9);
    EXPECT_EQ(algo->GetSettings().nState, CQxCorvaneColorMarkAlgo::keStateTracking);
    EXPECT_EQ(algo->GetSettings().nStoredCount, 0);

    // Frame 2: stored in list order, ids 0 and 1; frame 3 gets ROIs around them.
    Queue(Answer({Mark(5, 0, 0, 500, 100, 100), Mark(5, 300, 0, 500, 300, 200)}));
    vet = Marks(Run(algo.Get()).Get());
    EXPECT_EQ(LastCall().nLeftCount, 1u) << "frame 2 still searched the whole image";
    ASSERT_EQ(vet.size(), 2u);
    EXPECT_EQ(vet[0].nId, 0);
    EXPECT_EQ(vet[1].nId, 1);
    EXPECT_EQ(algo->GetSettings().nStoredCount, 2);

    // Frame 3: one mark missing: still matched, its ROI moved.
    Queue(Answer({Mark(4, 302, 0, 500, 320, 210)}));
    vet = Marks(Run(algo.Get()).Get());
    SQxFakeMarkCall c = LastCall();
    ASSERT_EQ(c.nLeftCount, 2u);
    ASSERT_EQ(c.nRightCount, 2u);
    EXPECT_EQ(c.arrLeft[0].nLeft, 50);
    EXPECT_EQ(c.arrLeft[0].nRight, 170);
    EXPECT_EQ(c.arrLeft[1].nLeft, 250);
    EXPECT_EQ(c.arrRight[1].nLeft, 210);
    EXPECT_EQ(c.arrRight[1].nRight, 330);
    EXPECT_EQ(c.arrLeft[1].nTop, 150);
    ASSERT_EQ(vet.size(), 1u);
    EXPECT_EQ(vet[0].nId, 1) << "matched to the nearest stored mark";
    EXPECT_EQ(algo->GetSettings().nStoredCount, 2);

    // Frame 4 saw the moved ROI; a second wrong count returns to the whole image.
    Queue(Answer({Mark(4, 302, 0, 500, 320, 210)}));
    Run(algo.Get());
    c = LastCall();
    EXPECT_EQ(c.arrLeft[1].nLeft, 270 - 50) << "the ROI of mark 1 followed it (and was widened once more)";
    Run(algo.Get());
    c = LastCall();
    EXPECT_EQ(c.nLeftCount, 1u);
    EXPECT_EQ(c.arrLeft[0].nLeft, 0);
    EXPECT_EQ(c.arrLeft[0].nRight, 639);
    EXPECT_EQ(algo->GetSettings().nStoredCount, 0);
}

TEST_F(AlgoTest, ModuleErrorGivesItsObjectsWholeImageRoisAndNoStoredMarks)
{
    qxtest::LogCapture log;
    QxRef<CQxCorvaneColorMarkAlgo> algo = MakeAlgo();
    algo->SetCheckMarkCount(1);
    algo->ResetDetect(&m_rcImage, &m_rcImage);
    Queue(Answer({Mark(0, 0)}));
    Queue(Answer({Mark(0, 0)}));
    Run(algo.Get());
    Run(algo.Get());
    ASSERT_EQ(algo->GetSettings().nStoredCount, 1);
    Queue(Answer({Mark(3, 1), Mark(4, 2)}, 10, -7));
    int nRet = 1;
    QxRef<IQxDetectColorMarkResult> result = Run(algo.Get(), &nRet);
    EXPECT_EQ(nRet, 0);
    ASSERT_TRUE(result);
    const std::vector<SQxLdColorMarkResult> vet = Marks(result.Get());
    ASSERT_EQ(vet.size(), 2u);
    EXPECT_EQ(vet[0].nId, 3);
    EXPECT_EQ(algo->GetSettings().nStoredCount, 0);
    EXPECT_EQ(log.Count("Color Mark Algo ErrCode: -7"), 1);
    Run(algo.Get());
    EXPECT_EQ(LastCall().nLeftCount, 1u);
    EXPECT_EQ(LastCall().arrLeft[0].nRight, 639);
}

TEST_F(AlgoTest, ListOrderOrNearestIdsWhicheverCostsLess)
{
    struct Case {
        const char* szName;
        std::vector<double> vetX;     // the frame's objects in list order
        std::vector<int32_t> vetIds;  // ids in result order
        std::vector<double> vetOrder; // x in result order
    } aCases[] = {
        // Swapped in the list: nearest ids win, the list is re-ordered by id.
        {"swapped", {101, 1}, {0, 1}, {1, 101}},
        // The greedy nearest pick costs more than keeping the list order.
        {"greedy loses", {6, 16}, {0, 1}, {6, 16}},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szName);
        QxRef<CQxCorvaneColorMarkAlgo> algo = MakeAlgo();
        algo->SetCheckMarkCount(2);
        algo->ResetDetect(&m_rcImage, &m_rcImage);
        const double dSecond = std::string(c.szName) == "swapped" ? 100 : 10;
        Queue(Answer({Mark(0, 0), Mark(1, dSecond)}));
        Queue(Answer({Mark(0, 0), Mark(1, dSecond)}));
        Run(algo.Get());
        Run(algo.Get());
        Queue(Answer({Mark(8, c.vetX[0]), Mark(8, c.vetX[1])}));
        const std::vector<SQxLdColorMarkResult> vet = Marks(Run(algo.Get()).Get());
        ASSERT_EQ(vet.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(vet[i].nId, c.vetIds[i]) << i;
            EXPECT_EQ(vet[i].dX, c.vetOrder[i]) << i;
        }
    }
}

TEST_F(AlgoTest, RoisAreWidenedAndClampedToTheImageRectangle)
{
    QxRef<CQxCorvaneColorMarkAlgo> algo = MakeAlgo();
    const SQxLdROIRect rcLeft{5, 600, 8, 470};
    algo->SetCheckMarkCount(1);
    algo->SetROIExternLength(30);
    algo->ResetDetect(&rcLeft, &m_rcImage);
    EXPECT_EQ(algo->GetSettings().nExternLength, 30);
    SQxFakeMark m = Mark(0, 0);
    const int32_t arrL[4] = {10, 590, 12, 460};
    const int32_t arrR[4] = {40, 80, 200, 220};
    std::memcpy(m.arrLeftRect, arrL, sizeof(arrL));
    std::memcpy(m.arrRightRect, arrR, sizeof(arrR));
    Queue(Answer({m}));
    Queue(Answer({m}));
    Run(algo.Get());
    Run(algo.Get());
    Run(algo.Get());
    const SQxFakeMarkCall c = LastCall();
    ASSERT_EQ(c.nLeftCount, 1u);
    EXPECT_EQ(c.arrLeft[0].nLeft, 5);
    EXPECT_EQ(c.arrLeft[0].nRight, 599);
    EXPECT_EQ(c.arrLeft[0].nTop, 8);
    EXPECT_EQ(c.arrLeft[0].nBottom, 469);
    EXPECT_EQ(c.arrRight[0].nLeft, 10);
    EXPECT_EQ(c.arrRight[0].nRight, 110);
    EXPECT_EQ(c.arrRight[0].nTop, 170);
    EXPECT_EQ(c.arrRight[0].nBottom, 250);
}

TEST_F(AlgoTest, TooManyObjectsAreNotStoredAndIdsPastTheTablesAreLeftOut)
{
    qxtest::LogCapture log;
    QxRef<CQxCorvaneColorMarkAlgo> algo = MakeAlgo();
    std::vector<SQxFakeMark> vetMany;
    for (int i = 0; i < 65; ++i) {
        vetMany.push_back(Mark(i, i * 10.0, 0, 500, 5 * i, 50));
    }
    algo->SetCheckMarkCount(65);
    algo->ResetDetect(&m_rcImage, &m_rcImage);
    Queue(Answer(vetMany));
    Queue(Answer(vetMany));
    Run(algo.Get());
    Run(algo.Get());
    EXPECT_EQ(algo->GetSettings().nStoredCount, 0);
    EXPECT_EQ(log.Count("_StoreDetectdRes Error, Input ObjCount Too Much: 65!!!"), 1);

    // Tracking two marks; unmatched objects keep module ids of 64 and more, or past the
    // two ROIs: they are left out of storing and ROIs (a log line once), the rest is kept.
    algo->SetCheckMarkCount(2);
    algo->ResetDetect(&m_rcImage, &m_rcImage);
    Queue(Answer({Mark(0, 0), Mark(1, 100)}));
    Queue(Answer({Mark(0, 0), Mark(1, 100)}));
    Run(algo.Get());
    Run(algo.Get());
    Queue(Answer({Mark(0, 1), Mark(1, 101), Mark(70, 9000), Mark(5, -9000), Mark(-3, 8000)}));
    Queue(Answer({Mark(0, 1), Mark(70, 9000)}));
    const std::vector<SQxLdColorMarkResult> vet = Marks(Run(algo.Get()).Get());
    ASSERT_EQ(vet.size(), 5u);
    Run(algo.Get());
    EXPECT_EQ(log.Count("left out of tracking"), 1);
    EXPECT_EQ(algo->GetSettings().nStoredCount, 2);
}

TEST_F(AlgoTest, BadInputGetsItsCodeAndNoResultWithoutCallingTheModule)
{
    QxRef<CQxCorvaneColorMarkAlgo> algo = MakeAlgo();
    algo->ResetDetect(&m_rcImage, &m_rcImage);
    QxRef<IQxSurface> grey = Surface(640, 480, keLdImage_Mono8);
    QxRef<IQxSurface> bgra = Surface(640, 480, keLdImage_BGRA32);
    struct Case {
        IQxSurface* pILeft;
        IQxSurface* pIRight;
        int nCode;
    } aCases[] = {
        {nullptr, m_oRight.Get(), QXLD_E_INVALID_ARG},
        {m_oLeft.Get(), nullptr, QXLD_E_INVALID_ARG},
        {grey.Get(), m_oRight.Get(), QXLD_E_NOT_SUPPORTED},
        {m_oLeft.Get(), bgra.Get(), QXLD_E_NOT_SUPPORTED},
    };
    for (const Case& c : aCases) {
        QxRef<IQxDetectColorMarkResult> result;
        EXPECT_EQ(algo->DetectColorMark(c.pILeft, c.pIRight, result.Out()), c.nCode);
        EXPECT_FALSE(result);
    }
    EXPECT_EQ(Calls(), 0);
    // An RGB pair is read as well.
    QxRef<IQxSurface> rgb = Surface(640, 480, keLdImage_RGB24);
    QxRef<IQxDetectColorMarkResult> result;
    EXPECT_EQ(algo->DetectColorMark(rgb.Get(), rgb.Get(), result.Out()), 0);
    EXPECT_EQ(Calls(), 1);
}

}  // namespace
}  // namespace qxcolormark
