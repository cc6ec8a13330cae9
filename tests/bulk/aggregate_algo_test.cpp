// The aggregate module's adapter against the fake module: what the module is given at the end
// of a load, the readers' guard while it computes and after it failed, the records copied to
// the host, the result image, and the profile switches.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "bulk_devices.h"
#include "bulk_fixture.h"
#include "kernel/files_utils.h"
#include "kernel/surface.h"
#include "tools/aggregate/trellon_aggregate_algo.h"

namespace {

using namespace qxbulk;

// Drives the adapter from both sides: tests feed it frames and call its readers, while hooks
// looked up by name script the fake module and read back what it received. The usual order is
// Make, Collect, CalcCount, then the readers, with scripting hooks set before the CalcCount they
// affect. Until a computation has succeeded, the readers have nothing to hand out and answer with
// a code. The fake module's state is shared by the tests, so SetUp resets it before each one.
class AggregateAlgo : public qxtest::WorkDirTest {
protected:
    void SetUp() override
    {
        ASSERT_EQ(LoadFakeModule(kQxAlgoSlotMultiCalib), 0);
        AggregateHook<FnFakeVoid>("fakeAggregateReset")();
    }
    void TearDown() override { m_pAlgo.Reset(); }
    void Make()
    {
        IQxTrellonAggregateAlgo* p = nullptr;
        ASSERT_TRUE(QxCreateTrellonAggregateAlgo(&p));
        m_pAlgo = QxRef<IQxTrellonAggregateAlgo>(p);
    }
    // n frames of two points each, time stamps 100, 200, ...
    void Collect(int n)
    {
        // Drops the frames gathered earlier, so a second Collect in one test does not add to the
        // first.
        m_pAlgo->ResetCalc();
        for (int i = 0; i < n; ++i) {
            QxRef<CQxDetectAggregateResult> r(new CQxDetectAggregateResult());
            // The third value comes back as the module's dFirstX and carries the frame number:
            // frame 2 has first X 2.0 and time stamp 300.
            const SQxLd3DPosition pts[2] = {{0, 0, 1.0 * i, 0, 5}, {1, 0, 1.0 * i + 1, 0, 5}};
            r->SetResultData(pts, nullptr, 2, 100u * (i + 1), i, 0, 0);
            // The adapter takes its own reference, which keeps the frame alive when r goes at the
            // end of the pass.
            m_pAlgo->AddLaserResult(r.Get());
        }
    }
    // The fake must count a computation on entry, not at its end; the busy test relies on this to
    // know that one is under way.
    int Calcs() { return AggregateHook<int (*)()>("fakeAggregateCalcs")(); }
    // Holds at most 64 frames, which is enough for the seven that the largest Collect here adds.
    std::vector<SQxFakeAggregateFrame> Chain()
    {
        std::vector<SQxFakeAggregateFrame> v(64);
        v.resize(static_cast<size_t>(AggregateHook<FnFakeAggregateChain>("fakeAggregateChain")(v.data(), 64)));
        return v;
    }

    QxRef<IQxTrellonAggregateAlgo> m_pAlgo;
};

TEST_F(AggregateAlgo, ExcludedFramesAtBothEndsNeverReachTheModule)
{
    Make();
    m_pAlgo->ConfigExcludeLineCount(2);
    // With e = 2 excluded at each end, 4 - 2 * 2 leaves no frame, so CalcCount must refuse without
    // calling the module.
    Collect(4);  // n = 2e
    EXPECT_EQ(m_pAlgo->CalcCount(), kAggregateNotComputed);
    EXPECT_EQ(Calcs(), 0);
    EXPECT_FALSE(m_pAlgo->IsRedayDetect());
    m_pAlgo->ResetCalc();
    EXPECT_EQ(m_pAlgo->CalcCount(), kAggregateNotComputed);  // nothing collected

    // 7 - 2 * 2 leaves frames 2, 3 and 4, with time stamps 300, 400 and 500. Their nIndex starts
    // again at 0, because the module sees positions in the chain, not in the load.
    Collect(7);
    EXPECT_EQ(m_pAlgo->CalcCount(), 0);
    const std::vector<SQxFakeAggregateFrame> chain = Chain();
    ASSERT_EQ(chain.size(), 3u);
    for (size_t i = 0; i < chain.size(); ++i) {
        EXPECT_EQ(chain[i].nIndex, static_cast<int32_t>(i));
        EXPECT_EQ(chain[i].nTimeStamp, 100u * (i + 3));
        EXPECT_EQ(chain[i].nPointCount, 2);
        EXPECT_EQ(chain[i].dFirstX, 1.0 * (i + 2));
    }
    EXPECT_TRUE(m_pAlgo->IsRedayDetect());
    EXPECT_EQ(m_pAlgo->GetResultCount(), 1);  // one run of frames with points
}

TEST_F(AggregateAlgo, FailedComputationIsReadyButEveryReaderAnswersNothingComputed)
{
    Make();
    // The module's -1 is not passed on: CalcCount still answers 0 and the adapter reports ready.
    // The failure shows only in the readers' code and in a result count of 0.
    AggregateHook<FnFakeAggregateSetCalc>("fakeAggregateSetCalc")(-1, 0);
    Collect(3);
    EXPECT_EQ(m_pAlgo->CalcCount(), 0);
    EXPECT_TRUE(m_pAlgo->IsRedayDetect());
    EXPECT_EQ(m_pAlgo->GetResultCount(), 0);
    SQxLdAggregateFeature sFeature{};
    SQxLdAggregateMean sMean{};
    SQxLdAggregateLevel sLevel{};
    const int32_t pos[2] = {1, 1};
    EXPECT_EQ(m_pAlgo->GetInfoFromIndex(0, &sFeature), kAggregateNotComputed);
    EXPECT_EQ(m_pAlgo->GetInfoFromPosition(pos, &sFeature), kAggregateNotComputed);
    EXPECT_EQ(m_pAlgo->GetMeanInfo(&sMean), kAggregateNotComputed);
    EXPECT_EQ(m_pAlgo->GetLevelInfo(0, &sLevel), kAggregateNotComputed);
    EXPECT_EQ(m_pAlgo->SaveImage(1, nullptr), kAggregateNotComputed);
}

TEST_F(AggregateAlgo, ReadersDuringAComputationAnswerBusyAtOnce)
{
    Make();
    SQxLdAggregateFeature sFeature{};
    // Before the first computation the answer is busy, not kAggregateNotComputed, which the
    // readers keep for a computation that failed.
    EXPECT_EQ(m_pAlgo->GetInfoFromIndex(0, &sFeature), kAggregateBusy);  // nothing computed yet
    // One computation succeeds first, so that a busy answer later can only come from the one then
    // running.
    Collect(3);
    ASSERT_EQ(m_pAlgo->CalcCount(), 0);
    AggregateHook<FnFakeAggregateSetCalc>("fakeAggregateSetCalc")(0, 600);
    std::thread calc([&] { m_pAlgo->CalcCount(); });
    // The first computation already counted 1, so 2 means that the second has entered the module.
    ASSERT_TRUE(qxtest::WaitUntil([&] { return Calcs() >= 2; }, 5s));  // the module is computing
    const auto tp = std::chrono::steady_clock::now();
    EXPECT_EQ(m_pAlgo->GetInfoFromIndex(0, &sFeature), kAggregateBusy);
    EXPECT_EQ(m_pAlgo->SetBaseInfo("a", "b"), kAggregateBusy);
    EXPECT_EQ(m_pAlgo->GetResultCount(), 0);
    // A reader that waited for the slow computation to end would overrun this limit.
    EXPECT_LT(std::chrono::steady_clock::now() - tp, 300ms);
    calc.join();
    EXPECT_EQ(m_pAlgo->GetInfoFromIndex(0, &sFeature), 0);
}

TEST_F(AggregateAlgo, RecordsReachTheHostAsLaidOut)
{
    uint8_t module[384];
    for (size_t i = 0; i < sizeof(module); ++i) {
        // The step 7 is odd, so the pattern repeats only after 256 bytes and a shifted copy shows.
        // Byte 260 is 260 * 7 + 1 = 1821, or 29 modulo 256, which differs from the 0xAB fill used
        // to prove the gap untouched.
        module[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    const int32_t n332 = 332332;
    const int32_t n336 = 336336;
    std::memcpy(module + 332, &n332, 4);
    std::memcpy(module + 336, &n336, 4);
    AggregateHook<FnFakeAggregateSetFeature>("fakeAggregateSetFeature")(module);
    AggregateHook<FnFakeAggregateSetLevel>("fakeAggregateSetLevel")(5, 6, 1.5f, 2.5f, 3.5f);
    AggregateHook<FnFakeAggregateSetMeans>("fakeAggregateSetMeans")(0.25f, 0.5f, 0.75f, 1.0f);
    Make();
    Collect(2);
    ASSERT_EQ(m_pAlgo->CalcCount(), 0);

    SQxLdAggregateFeature sFeature;
    std::memset(&sFeature, 0xAB, sizeof(sFeature));
    ASSERT_EQ(m_pAlgo->GetInfoFromIndex(0, &sFeature), 0);
    const auto* p = reinterpret_cast<const uint8_t*>(&sFeature);
    EXPECT_EQ(std::memcmp(p, module, 260), 0);
    EXPECT_EQ(p[260], 0xAB);  // the gap is not written
    // Covers bytes 264 to 324; the checks after it take up again at 328.
    EXPECT_EQ(std::memcmp(p + 264, module + 264, 61), 0);
    EXPECT_EQ(sFeature.nValue332, n336);  // the module keeps these two swapped
    EXPECT_EQ(sFeature.nValue336, n332);
    EXPECT_EQ(std::memcmp(p + 328, module + 328, 4), 0);
    EXPECT_EQ(std::memcmp(p + 340, module + 340, 4), 0);
    EXPECT_EQ(m_pAlgo->GetInfoFromIndex(5, &sFeature), -2);  // the module's own code

    SQxLdAggregateLevel sLevel;
    std::memset(&sLevel, 0xCD, sizeof(sLevel));
    ASSERT_EQ(m_pAlgo->GetLevelInfo(2, &sLevel), 0);
    // The fake adds the level asked for to its first value, 5 + 2 = 7, which proves that the index
    // reaches the module.
    EXPECT_EQ(sLevel.nValue1, 7);
    EXPECT_EQ(sLevel.nValue2, 6);
    // The reserved bytes keep the host's fill, so the record is written field by field rather than
    // as a whole.
    EXPECT_EQ(sLevel.reserved[0], 0xCD);
    EXPECT_EQ(sLevel.reserved[3], 0xCD);
    EXPECT_EQ(sLevel.fValues[2], 3.5f);

    // Null texts go to the module as empty ones; a text too long for its field is cut.
    ASSERT_EQ(m_pAlgo->SetBaseInfo("first", "second"), 0);
    // The second call must replace "first" with an empty text, so a null is sent and not skipped.
    // Of the 300 characters 127 remain.
    ASSERT_EQ(m_pAlgo->SetBaseInfo(nullptr, std::string(300, 'x').c_str()), 0);
    SQxLdAggregateMean sMean;
    std::memset(&sMean, 0xEE, sizeof(sMean));
    ASSERT_EQ(m_pAlgo->GetMeanInfo(&sMean), 0);
    EXPECT_STREQ(sMean.szBaseInfo1, "");
    EXPECT_EQ(std::string(sMean.szBaseInfo2), std::string(127, 'x'));
    EXPECT_EQ(sMean.fMeans[0], 0.25f);
    EXPECT_EQ(sMean.fMeans[3], 1.0f);

    EXPECT_EQ(m_pAlgo->SaveImage(9, &sMean), 7);
    const SQxFakeAggregateSave sSave = AggregateHook<FnFakeAggregateLastSave>("fakeAggregateLastSave")();
    EXPECT_EQ(sSave.nValue, 9);
    EXPECT_EQ(sSave.pParam, &sMean);
    // The host passes only the value and the pointer; these three floats are supplied by the
    // adapter.
    EXPECT_EQ(sSave.fA, 100.0f);
    EXPECT_EQ(sSave.fB, 200.0f);
    EXPECT_EQ(sSave.fC, 100.0f);

    char szVersion[64] = {};
    m_pAlgo->GetVersion(szVersion);
    EXPECT_STREQ(szVersion, "3.1.4");
}

TEST_F(AggregateAlgo, ResultImageIsCopiedAtMostToItsSurface)
{
    Make();
    Collect(2);
    ASSERT_EQ(m_pAlgo->CalcCount(), 0);
    IQxSurface* pISurface = nullptr;
    EXPECT_EQ(m_pAlgo->GetResultImage(nullptr, &pISurface), -1);  // the module has none
    // The module says 1000 bytes for an 8 x 4 grey image.
    AggregateHook<FnFakeAggregateSetImage>("fakeAggregateSetImage")(8, 4, 1000, 77);
    // 8 x 4 grey pixels need far fewer than 1000 bytes, so the copy has to be bounded by the
    // surface, not by the module's figure.
    ASSERT_EQ(m_pAlgo->GetResultImage(nullptr, &pISurface), 0);
    QxRef<IQxSurface> surface(pISurface);
    SQxSurfaceLock sLock{};
    ASSERT_TRUE(surface->Lock(&sLock));
    EXPECT_EQ(sLock.nFrameWidth, 8u);
    EXPECT_EQ(sLock.nFrameHeight, 4u);
    EXPECT_EQ(sLock.pData[0], 77);
    // The last byte is checked too, so that the bounded copy still fills the whole surface.
    EXPECT_EQ(sLock.pData[sLock.nDataSize - 1], 77);
    surface->Unlock();
    EXPECT_EQ(AggregateHook<int (*)()>("fakeAggregateImagesOut")(), 0);  // every image went back
    // IsFileExist answers 0 when the file is there, so any other value means that no image was
    // written.
    EXPECT_NE(QxFilesUtils::IsFileExist("Crash.bmp"), 0);  // the switch is off
}

TEST_F(AggregateAlgo, ProfileSwitchesTheImageFileOnOnlyForAKeyAtTheLineStart)
{
    struct Case {
        const char* szProfile;
        bool bWritten;
    };
    // The key counts on any line, but only with no blanks before it and a colon right behind it.
    const Case cases[] = {
        {"DebugInfo:4\n", true},
        {"ValidCount:12\nDebugInfo:6\n", true},
        {"  DebugInfo:4\n", false},
        {"DebugInfo 4\n", false},
        {"", false},
    };
    AggregateHook<FnFakeAggregateSetImage>("fakeAggregateSetImage")(4, 2, 8, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szProfile);
        // Removes the file an earlier case wrote, which would otherwise make the cases expecting
        // none fail.
        std::remove("Crash.bmp");
        // Written before Make, so that the new adapter finds this case's profile from its creation
        // on.
        m_oDir.WriteFile("AggregateProfile.ini", c.szProfile);
        Make();
        Collect(1);
        ASSERT_EQ(m_pAlgo->CalcCount(), 0);
        IQxSurface* pISurface = nullptr;
        ASSERT_EQ(m_pAlgo->GetResultImage(nullptr, &pISurface), 0);
        SafeRelease(&pISurface);
        EXPECT_EQ(QxFilesUtils::IsFileExist("Crash.bmp") == 0, c.bWritten);
    }
}

}  // namespace
