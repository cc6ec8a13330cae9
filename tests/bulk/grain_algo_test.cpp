// The grain-counting module's adapter and the grains result: the points the module gets, the
// grain records, the dumps the profile asks for, and the point-cloud file reader.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "bulk_devices.h"
#include "bulk_fixture.h"
#include "fake_laser_frame.h"
#include "kernel/files_utils.h"
#include "tools/grain/trellon_detect_grain_algo.h"

namespace {

using namespace qxbulk;

// A frame of n points at x = i + nFirstX, z alternating 5 (kept under 10) and 50.
QxRef<CQxTrellonDetectGrainsResult> GrainsOf(int n, double dFirstX, double dTravel = 0)
{
    std::vector<SQxLd3DPosition> vetPoints;
    for (int i = 0; i < n; ++i) {
        vetPoints.push_back({i, 0, dFirstX + 1.0 * i, 1.0, i % 2 == 0 ? 5.0 : 50.0});
    }
    QxRef<FakeLaserFrame> frame(new FakeLaserFrame(1, vetPoints));
    SQxLaserResultAfterProcParam sParam;
    sParam.dTotleStep = dTravel;
    frame->SetAfterProcParam(&sParam);
    QxRef<CQxTrellonDetectGrainsResult> result(new CQxTrellonDetectGrainsResult());
    result->SetLaserResult(frame.Get(), 10.0);
    return result;
}

TEST(GrainsResult, KeepsThePointsUnderTheHeightAndTakesTheTravelOut)
{
    const QxRef<CQxTrellonDetectGrainsResult> r = GrainsOf(4, 0.0, 7.0);
    int32_t nLaser = 0;
    int32_t nProc = 0;
    int32_t nGrains = -1;
    const auto* pLaser = static_cast<const SQxLd3DPosition*>(r->GetLaserResult(&nLaser));
    const auto* pProc = static_cast<const SQxLd3DPosition*>(r->GetProcLaserResult(&nProc));
    EXPECT_EQ(r->GetGrainsResult(&nGrains), nullptr);
    EXPECT_EQ(nGrains, 0);
    ASSERT_EQ(nLaser, 4);
    ASSERT_EQ(nProc, 2);
    EXPECT_EQ(pLaser[2].dX, 2.0);            // the frame's own x
    EXPECT_EQ(pProc[1].dX, pLaser[2].dX + 7.0);  // the kept x carries the travel
    EXPECT_EQ(pProc[1].nIndex, 1);
    EXPECT_FALSE(r->IsDetected());  // mean z 27.5 is not under 10
    EXPECT_EQ(r->GetTimeStamp(), 0u);
    EXPECT_EQ(r->GetFrameIndex(), 0u);

    const QxRef<CQxTrellonDetectGrainsResult> empty = GrainsOf(0, 0.0);
    EXPECT_EQ(empty->GetLaserResult(&nLaser), nullptr);
    EXPECT_EQ(empty->GetProcLaserResult(&nProc), nullptr);
    EXPECT_EQ(nLaser + nProc, 0);
    EXPECT_FALSE(empty->IsDetected());
    empty->Reset();
    EXPECT_TRUE(empty->IsDetected());
    EXPECT_EQ(empty->GetType(), 14);
}

class GrainAlgo : public qxtest::WorkDirTest {
protected:
    void SetUp() override
    {
        ASSERT_EQ(LoadFakeModule(kQxAlgoSlotCounter), 0);
        CounterHook<FnFakeVoid>("fakeCounterReset")();
    }
    void Make()
    {
        IQxTrellonGrainAlgo* p = nullptr;
        ASSERT_TRUE(QxCreateTrellonDetectGrainAlgo(&p));
        m_pAlgo = QxRef<IQxTrellonGrainAlgo>(p);
    }
    // n results of 4 points each (2 kept), result k at x from 100 k.
    void Collect(int n)
    {
        m_pAlgo->ResetCalc();
        for (int k = 0; k < n; ++k) {
            m_pAlgo->AddLaserResult(GrainsOf(4, 100.0 * k).Get());
        }
    }
    int Calcs() { return CounterHook<int (*)()>("fakeCounterCalcs")(); }
    std::string Saves()
    {
        char sz[1024] = {};
        CounterHook<FnFakeCounterSaves>("fakeCounterSaves")(sz, sizeof(sz));
        return sz;
    }

    QxRef<IQxTrellonGrainAlgo> m_pAlgo;
};

TEST_F(GrainAlgo, OnlyTheFramesInsideTheExclusionReachTheModule)
{
    Make();
    std::vector<SQxLdGrainInfo> vetGrains(3);
    EXPECT_EQ(m_pAlgo->CalcCount(&vetGrains), -1);  // nothing collected
    m_pAlgo->ConfigExcludeLineCount(2);
    Collect(4);  // n = 2e
    EXPECT_EQ(m_pAlgo->CalcCount(&vetGrains), 0);
    EXPECT_TRUE(vetGrains.empty());
    EXPECT_EQ(Calcs(), 0);

    Collect(7);
    ASSERT_EQ(m_pAlgo->CalcCount(&vetGrains), 0);
    std::vector<SQxLd3DPosition> vetPoints(64);
    const int n = CounterHook<FnFakeCounterLastPoints>("fakeCounterLastPoints")(vetPoints.data(), 64);
    ASSERT_EQ(n, 6);  // results 2, 3 and 4, two kept points each, with their own numbers
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(vetPoints[i].dX, 100.0 * (2 + i / 2) + 2.0 * (i % 2));
        EXPECT_EQ(vetPoints[i].nIndex, i % 2);
    }
    // Three results, each a cluster of its own: three grains, numbered, values in the
    // module's order third, first, second, fourth, then 28 zero bytes and the block.
    ASSERT_EQ(vetGrains.size(), 3u);
    for (size_t i = 0; i < vetGrains.size(); ++i) {
        const SQxLdGrainInfo& g = vetGrains[i];
        EXPECT_EQ(g.nIndex, static_cast<int32_t>(i));
        EXPECT_EQ(g.fValue3, i + 3.0f);
        EXPECT_EQ(g.fValue1, i + 1.0f);
        EXPECT_EQ(g.fValue2, i + 2.0f);
        EXPECT_EQ(g.fValue4, i + 4.0f);
        EXPECT_EQ(std::memcmp(g.reserved, std::string(28, '\0').data(), 28), 0);
        EXPECT_EQ(g.block[0], i + 1);
        EXPECT_EQ(g.block[191], i + 1);
    }
}

TEST_F(GrainAlgo, FailedOrNegativeCountsGiveNoRecords)
{
    Make();
    for (auto [nAnswer, nCount] : {std::pair{-1, 5}, std::pair{0, -4}}) {
        SCOPED_TRACE(nCount);
        CounterHook<void (*)(int)>("fakeCounterSetCalc")(nAnswer);
        CounterHook<void (*)(int)>("fakeCounterSetCount")(nCount);
        Collect(3);
        std::vector<SQxLdGrainInfo> vetGrains;
        EXPECT_EQ(m_pAlgo->CalcCount(&vetGrains), 0);
        EXPECT_TRUE(vetGrains.empty());
    }
}

TEST_F(GrainAlgo, ProfileAsksForTheDumps)
{
    struct Case {
        const char* szProfile;
        std::string strSaves;  // names the module was asked to write, in order
    };
    const std::string strDir = m_oDir.Path();
    const Case cases[] = {
        {"GrainCount:3\n", ""},
        {"DebugInfo:2\nGrainCount:3\n", ""},  // the count is right
        {"DebugInfo:2\nGrainCount:5\n", strDir + "/Incorrect/Incorrect_0\n" + strDir + "/Incorrect/Incorrect_1\n"},
        {"DebugInfo:3\nGrainCount:5\n",
         "Crash\n" + strDir + "/Incorrect/Incorrect_0\nCrash\n" + strDir + "/Incorrect/Incorrect_1\n"},
        {"DebugInfo:1\n", "Crash\nCrash\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szProfile);
        std::filesystem::remove_all(strDir + "/Incorrect");
        CounterHook<FnFakeVoid>("fakeCounterReset")();
        m_oDir.WriteFile("GrainProfile.ini", c.szProfile);
        Make();
        for (int nRun = 0; nRun < 2; ++nRun) {
            Collect(3);  // three grains
            std::vector<SQxLdGrainInfo> vetGrains;
            ASSERT_EQ(m_pAlgo->CalcCount(&vetGrains), 0);
        }
        EXPECT_EQ(Saves(), c.strSaves);
        if (!c.strSaves.empty() && c.strSaves.find("Incorrect") != std::string::npos) {
            EXPECT_EQ(QxFilesUtils::IsFileExist((strDir + "/Incorrect/Incorrect_1").c_str()), 0);
        }
    }
}

TEST(GrainPointCloudFile, ReadsThePointsAndSkipsLinesThatAreNone)
{
    qxtest::ScopedWorkDir oDir;
    oDir.WriteFile("cloud.pcd", "# .PCD v0.7\nFIELDS x y z\nPOINTS 3\nDATA ascii\n1 2 3\nbad line\n4 5\n"
                                "7.5 8 9\n");
    std::vector<SQxLd3DPosition> vetPoints;
    ASSERT_TRUE(LoadPointCloudFile("cloud.pcd", &vetPoints));
    ASSERT_EQ(vetPoints.size(), 2u);
    EXPECT_EQ(vetPoints[1].nIndex, 1);
    EXPECT_EQ(vetPoints[1].dX, 7.5);
    EXPECT_EQ(vetPoints[1].dZ, 9.0);
    EXPECT_FALSE(LoadPointCloudFile("missing.pcd", &vetPoints));
}

// The stated count is a hint only: a file cannot hold more points than it has lines, so a
// short file that claims 2^24 points reserves room for what it can hold, not 2^24 records.
TEST(GrainPointCloudFile, ReservesNoMoreThanTheFileCanHold)
{
    qxtest::ScopedWorkDir oDir;
    oDir.WriteFile("alone.pcd", "POINTS 16777216\n");
    oDir.WriteFile("short.pcd", "POINTS 16777216\nDATA ascii\n1 2 3\n4 5 6\n");
    std::vector<SQxLd3DPosition> vetAlone;
    ASSERT_TRUE(LoadPointCloudFile("alone.pcd", &vetAlone));
    EXPECT_TRUE(vetAlone.empty());
    EXPECT_LE(vetAlone.capacity(), 16u);
    std::vector<SQxLd3DPosition> vetShort;
    ASSERT_TRUE(LoadPointCloudFile("short.pcd", &vetShort));
    ASSERT_EQ(vetShort.size(), 2u);
    EXPECT_EQ(vetShort[1].dZ, 6.0);
    EXPECT_LE(vetShort.capacity(), 64u);
}

}  // namespace
