// Colour-mark results and the adapter's debug dumps.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <limits>

#include "color_mark_fixture.h"

namespace qxcolormark {
namespace {

using ResultDumpTest = ColorMarkTest;

TEST(ColorMarkResultTest, RecordsCutImageValuesTowardZeroAndClampThem)
{
    struct Case {
        double dValue;
        int32_t nPixel;
    } aCases[] = {
        {12.9, 12},
        {-3.7, -3},
        {0.0, 0},
        {std::nan(""), 0},
        {1e12, INT32_MAX},
        {-1e12, INT32_MIN},
        {std::numeric_limits<double>::infinity(), INT32_MAX},
    };
    for (const Case& c : aCases) {
        EXPECT_EQ(CQxCorvaneColorMarkResult::ToPixel(c.dValue), c.nPixel) << c.dValue;
    }

    SQxColorMarkObject a{};
    SQxColorMarkObject b{};
    a.pNext = &b;
    a.nId = 4;
    a.dLeftU = 12.9;
    a.dLeftV = -3.7;
    a.dRightU = std::nan("");
    a.dRightV = 7.2;
    a.dX = 1.25;
    a.dY = -2.5;
    a.dZ = 900;
    const int32_t arrL[4] = {1, 2, 3, 4};
    const int32_t arrR[4] = {5, 6, 7, 8};
    std::memcpy(a.nLeftRect, arrL, sizeof(arrL));
    std::memcpy(a.nRightRect, arrR, sizeof(arrR));
    b.nId = 9;
    std::memset(a.reserved1, 0xAB, sizeof(a.reserved1));

    QxRef<IQxSurface> left = Surface(8, 8);
    QxRef<IQxSurface> right = Surface(8, 8);
    QxRef<CQxCorvaneColorMarkResult> result(new CQxCorvaneColorMarkResult());
    ASSERT_TRUE(result->SetData(left.Get(), right.Get(), &a));
    EXPECT_EQ(result->GetType(), 13);
    const std::vector<SQxLdColorMarkResult> vet = Marks(result.Get());
    ASSERT_EQ(vet.size(), 2u);
    EXPECT_EQ(vet[0].nId, 4);
    EXPECT_EQ(vet[0].reserved, 0u) << "no unset bytes reach the host";
    EXPECT_EQ(vet[0].dX, 1.25);
    EXPECT_EQ(vet[0].dY, -2.5);
    EXPECT_EQ(vet[0].dZ, 900);
    EXPECT_EQ(vet[0].nLeftU, 12);
    EXPECT_EQ(vet[0].nLeftV, -3);
    EXPECT_EQ(vet[0].nRightU, 0);
    EXPECT_EQ(vet[0].nRightV, 7);
    EXPECT_EQ(std::memcmp(vet[0].nLeftRect, arrL, sizeof(arrL)), 0);
    EXPECT_EQ(std::memcmp(vet[0].nRightRect, arrR, sizeof(arrR)), 0);
    EXPECT_EQ(vet[1].nId, 9);

    result->SetTimeStamp(-1);
    EXPECT_EQ(result->GetTimeStamp(), 0xFFFFFFFFull);
    result->Reset();
    EXPECT_TRUE(Marks(result.Get()).empty());
    EXPECT_EQ(result->GetTimeStamp(), 0u);
    EXPECT_EQ(left->RefCount(), 1) << "a reset lets the images go";
}

TEST(ColorMarkResultTest, NothingFoundStillCarriesBothImages)
{
    QxRef<IQxSurface> left = Surface(8, 8);
    QxRef<IQxSurface> right = Surface(8, 8);
    QxRef<CQxCorvaneColorMarkResult> result(new CQxCorvaneColorMarkResult());
    ASSERT_TRUE(result->SetData(left.Get(), right.Get(), nullptr));
    int32_t n = -1;
    EXPECT_EQ(result->GetColorMarkResult(&n), nullptr);
    EXPECT_EQ(n, 0);
    QxRef<IQxSurface> outLeft;
    QxRef<IQxSurface> outRight;
    EXPECT_TRUE(result->GetLRSurface(outLeft.Out(), outRight.Out()));
    EXPECT_EQ(outLeft.Get(), left.Get());
    EXPECT_EQ(outRight.Get(), right.Get());
}

// The files of one numbered dump in a folder, "" when missing.
std::string DumpNumber(const char* szFolder)
{
    for (const auto& e : std::filesystem::directory_iterator(szFolder)) {
        const std::string strName = e.path().filename().string();
        if (strName.rfind("ROI_", 0) == 0) {
            return strName.substr(4, strName.size() - 8);
        }
    }
    return "";
}

TEST_F(ResultDumpTest, DumpsWriteThePairTheRoisAndTheRangeAndNumberTheirFilesFromOneCounter)
{
    WriteProfile("DebugInfo:15\nTimeOut:0\n");
    QxRef<CQxCorvaneColorMarkAlgo> algo = MakeAlgo();
    algo->SetCheckMarkCount(2);
    const SQxLdROIRect rcLeft{8, 632, 8, 472};
    algo->ResetDetect(&rcLeft, &m_rcImage);
    SetDelay(3);
    Queue(Answer({Mark(0, 0)}, -1));   // a time-out and a wrong count
    Queue(Answer({}, -1, -7));          // a time-out and a module error
    Run(algo.Get());
    Run(algo.Get());

    // Crash dumps replace each other.
    const std::vector<std::string> vetCrash = {"CFGInfo_Crash.txt", "Left_Image_Crash.png", "ROI_Crash.txt",
                                               "Right_Image_Crash.png"};
    std::vector<std::string> vetFound;
    for (const auto& e : std::filesystem::directory_iterator("Crash")) {
        vetFound.push_back(e.path().filename().string());
    }
    std::sort(vetFound.begin(), vetFound.end());
    EXPECT_EQ(vetFound, vetCrash);

    // Order of the dumps: time-out, wrong count, time-out, module error.
    std::vector<std::string> vetTimeOut;
    for (const auto& e : std::filesystem::directory_iterator("TimeOut")) {
        const std::string strName = e.path().filename().string();
        if (strName.rfind("ROI_", 0) == 0) {
            vetTimeOut.push_back(strName.substr(4, strName.size() - 8));
        }
    }
    ASSERT_EQ(vetTimeOut.size(), 2u);
    std::sort(vetTimeOut.begin(), vetTimeOut.end(), [](const std::string& a, const std::string& b) {
        return std::stoi(a) < std::stoi(b);
    });
    const int nBase = std::stoi(vetTimeOut[0]);
    EXPECT_EQ(std::stoi(vetTimeOut[1]), nBase + 2);
    EXPECT_EQ(DumpNumber("Incorrect"), std::to_string(nBase + 1));
    EXPECT_EQ(DumpNumber("AlgoErr"), std::to_string(nBase + 3));
    for (const char* szFile : {"Left_Image_", "Right_Image_"}) {
        EXPECT_TRUE(std::filesystem::exists("AlgoErr/" + std::string(szFile) + std::to_string(nBase + 3) + ".png"));
    }

    const std::string strRoi = "LeftROI0(8,631,8,471)\nRightROI0(0,639,0,479)\n";
    EXPECT_EQ(ReadText("Crash/ROI_Crash.txt"), strRoi);
    EXPECT_EQ(ReadText("Incorrect/ROI_" + std::to_string(nBase + 1) + ".txt"), strRoi);
    EXPECT_EQ(ReadText("Incorrect/CFGInfo_" + std::to_string(nBase + 1) + ".txt"), "ColorRange:[ 330, 30 ]\n");
    EXPECT_EQ(ReadText("AlgoErr/CFGInfo_" + std::to_string(nBase + 3) + ".txt"),
              "ColorRange:[ 330, 30 ]\nAlgoErrCode:-7");
    const std::string strTime = ReadText("TimeOut/CFGInfo_" + std::to_string(nBase) + ".txt");
    ASSERT_EQ(strTime.rfind("ColorRange:[ 330, 30 ]\nDetectTime:", 0), 0u) << strTime;
    EXPECT_GE(std::stoi(strTime.substr(strTime.find(':', 12) + 1)), 3);
}

}  // namespace
}  // namespace qxcolormark
