// A fused frame handed to the test-data saver, as the multi-head tool does with the debug switch
// on, while the tool's sink goes on reading the frame in another point type: the saver writes
// the points the frame had when handed over, and never makes it fuse again under the sink.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "capture/test_data_saver.h"
#include "fusion/fusion_test_util.h"
#include "support/test_env.h"

namespace fused_result_saver_test {

using namespace qxfusiontest;
using namespace std::chrono_literals;

class FusedResultSaver : public CFusionFixture {
protected:
    qxtest::ScopedWorkDir m_oDir;
};

TEST_F(FusedResultSaver, TheSinkReadsItsPointsWhileTheSaverWritesItsOwn)
{
    constexpr int kSinkType = 0;
    constexpr int kSavedType = 3;
    Make({Head({0, 1, 2, 3, 4}, 7.0), Head({2.5, 3.5, 4.5}, 7.0, 10)}, true, false, 0);
    const std::vector<double> vetSinkYs = Ys(kSinkType);
    const std::vector<double> vetSavedYs = Ys(kSavedType);
    ASSERT_FALSE(vetSinkYs.empty());
    ASSERT_FALSE(vetSavedYs.empty());

    QxRef<IQxTestDataSaver> saver;
    ASSERT_TRUE(QxCreateTestDataSaver(saver.Out()));
    std::filesystem::create_directories("batch");
    ASSERT_EQ(saver->BeginSave("batch", 1.0, nullptr, nullptr, nullptr, 0, 1.0), 0);
    // The tool's delivering thread: the saver first, then its sink.
    ASSERT_EQ(saver->AddResult(m_result.Get()), 0);
    saver->EndSave();
    // The sink reads its own type until the save thread let go of the frame.
    ASSERT_TRUE(qxtest::WaitUntil(
        [&] {
            EXPECT_EQ(Ys(kSinkType), vetSinkYs);
            return m_result->RefCount() == 1;
        },
        10s));
    EXPECT_EQ(Ys(kSinkType), vetSinkYs);

    std::ifstream in("batch/LaserData.txt");
    const std::string strText((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string strHead = "Line_0_0_" + std::to_string(vetSavedYs.size()) + "\n";
    ASSERT_NE(strText.find(strHead), std::string::npos) << strText;
    // The saved points are the type the saver writes, in output order.
    size_t nAt = strText.find(strHead) + strHead.size();
    for (double dY : vetSavedYs) {
        const size_t nEnd = strText.find('\n', nAt);
        ASSERT_NE(nEnd, std::string::npos);
        const std::string strLine = strText.substr(nAt, nEnd - nAt);
        float fX = 0, fY = 0, fZ = 0;
        ASSERT_EQ(std::sscanf(strLine.c_str(), "{%g,%g,%g}", &fX, &fY, &fZ), 3) << strLine;
        EXPECT_FLOAT_EQ(fY, static_cast<float>(dY)) << strLine;
        EXPECT_FLOAT_EQ(fZ, 7.0f) << strLine;
        nAt = nEnd + 1;
    }
}

}  // namespace fused_result_saver_test
