// The head capture's handling of the blocks its head delivers: frame-index continuity and
// frame-rate reports, and the ErrData dumps around frames without 3D points.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstdio>
#include <set>
#include <string>

#include "capture/capture_fixture.h"
#include "kernel/debug_profile.h"

namespace {

class CaptureBlocks : public qxtest::HeadCaptureTest {
protected:
    void SetUp() override
    {
        HeadCaptureTest::SetUp();
        UseTestNotify();
        OpenDevice();
        ASSERT_TRUE(QxCreateTrellonDataCapture(Dev(), m_pICapture.Out()));
        m_pCapture = static_cast<CQxTrellonDataCapture*>(m_pICapture.Get());
    }
    void TearDown() override
    {
        m_pICapture.Reset();
        HeadCaptureTest::TearDown();
    }

    // Hands one frame to the capture as the head's delivery would; returns the block's index.
    uint64_t Deliver(uint32_t nFrameWord, uint32_t nTimeStamp, bool bWith3D = true)
    {
        QxRef<IQxTrellonResultBlock> block(Block(Frame(nFrameWord, nTimeStamp, bWith3D)));
        EXPECT_TRUE(block);
        if (!block) {
            return 0;
        }
        m_pCapture->OnDataBlock(block.Get());
        return block->GetFrameIndex();
    }

    QxRef<IQxDataCapture> m_pICapture;
    CQxTrellonDataCapture* m_pCapture = nullptr;
};

TEST_F(CaptureBlocks, DeviceOfTheXilinxHeadIsPushedTo)
{
    EXPECT_TRUE(m_pCapture->IsPushMode());
    QxRef<IQxDataCapture> none;
    EXPECT_FALSE(QxCreateTrellonDataCapture(nullptr, none.Out()));
}

TEST_F(CaptureBlocks, MissingFrameIndexesAreCountedAndTheBlockReported)
{
    const uint64_t n5 = Deliver(5, 1000);
    const uint64_t n6 = Deliver(6, 1100);
    EXPECT_EQ(n6, n5 + 1);
    EXPECT_TRUE(m_pNotify->Ints().empty());
    const uint64_t n9 = Deliver(9, 1200);
    ASSERT_EQ(n9, n6 + 3);
    EXPECT_EQ(m_pNotify->Ints(), std::vector<int64_t>{2});
    EXPECT_EQ(m_pNotify->Reported(), std::vector<uint64_t>{n9});
    // The next expected index is 10: frame 10 is in order, 12 misses one more.
    Deliver(10, 1300);
    EXPECT_EQ(m_pNotify->Ints().size(), 1u);
    Deliver(12, 1400);
    EXPECT_EQ(m_pNotify->Ints(), (std::vector<int64_t>{2, 3}));
    EXPECT_EQ(m_pNotify->Results(), 5);  // every laser result went to the notify
}

TEST_F(CaptureBlocks, FrameRateIsReportedOnceMoreThanASecondPassed)
{
    // Ticks of the head per microsecond, from two frames.
    QxRef<IQxTrellonResultBlock> a(Block(Frame(1, 100000)));
    QxRef<IQxTrellonResultBlock> b(Block(Frame(2, 200000)));
    const double dTicksPerUs = 100000.0 / double(b->GetTimeStamp() - a->GetTimeStamp());
    auto ticks = [&](double dSeconds) { return uint32_t(300000 + dSeconds * 1e6 * dTicksPerUs); };

    Deliver(3, ticks(1.5));  // more than a second after 0: the first report
    ASSERT_EQ(m_pNotify->Doubles().size(), 1u);
    Deliver(4, ticks(1.9));
    Deliver(5, ticks(2.3));
    EXPECT_EQ(m_pNotify->Doubles().size(), 1u);
    Deliver(6, ticks(2.7));
    ASSERT_EQ(m_pNotify->Doubles().size(), 2u);
    EXPECT_NEAR(m_pNotify->Doubles()[1], 2.5, 0.01);
}

std::set<std::string> ErrDataFiles()
{
    std::set<std::string> setNames;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("ErrData", ec)) {
        // "ErrData_Group<g>_<n>" and the suffix the block's dump adds.
        const std::string strName = entry.path().filename().string();
        unsigned nGroup = 0;
        unsigned nFile = 0;
        if (std::sscanf(strName.c_str(), "ErrData_Group%u_%u", &nGroup, &nFile) == 2) {
            setNames.insert("ErrData_Group" + std::to_string(nGroup) + "_" + std::to_string(nFile));
        }
    }
    return setNames;
}

TEST_F(CaptureBlocks, ErrDataDumpsTheFramesAroundAFrameWithoutPoints)
{
    IQxDebugProfile* pIProfile = nullptr;
    ASSERT_TRUE(m_pFactory->GetDebugProfile(&pIProfile));
    Deliver(1, 100);  // debug mode off: nothing remembered
    pIProfile->SetDebugMode(true);
    Deliver(2, 200);         // A: remembered
    Deliver(3, 300, false);  // B: A and B under group 0
    Deliver(4, 400, false);  // C: nothing remembered, not written
    Deliver(5, 500);         // D: remembered, not written
    EXPECT_EQ(ErrDataFiles(), (std::set<std::string>{"ErrData_Group0_0", "ErrData_Group0_1"}));
    Deliver(6, 600);  // E: closes group 0
    EXPECT_EQ(ErrDataFiles(), (std::set<std::string>{"ErrData_Group0_0", "ErrData_Group0_1", "ErrData_Group0_2"}));
    Deliver(7, 700, false);  // the next group is 1
    EXPECT_EQ(ErrDataFiles().count("ErrData_Group1_3"), 1u);
    EXPECT_EQ(ErrDataFiles().count("ErrData_Group1_4"), 1u);
}

TEST_F(CaptureBlocks, RefusedStartsAndStopsWithoutAStream)
{
    EXPECT_EQ(m_pICapture->StartCapture(nullptr), QXLD_E_NULL_INPUT);
    EXPECT_EQ(m_pICapture->GetImage(nullptr), QXLD_E_NULL_INPUT);
    EXPECT_EQ(m_pICapture->Detect(0, nullptr), QXLD_E_NULL_INPUT);
    IQxDetectResult* pIResult = nullptr;
    EXPECT_EQ(m_pICapture->Detect(5, &pIResult), QXLD_E_NOT_SUPPORTED);
    EXPECT_EQ(pIResult, nullptr);
}

}  // namespace
