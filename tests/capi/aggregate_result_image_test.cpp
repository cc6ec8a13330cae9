// The aggregate result image through the C interface when the aggregate module answers its image
// without pixels: no image record is handed out, the export answers -1 and says why.
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>

#include <qxld/qxld_aggregate.h>

#include "capi/tool_rows.h"
#include "fakes/fake_algo_modules.h"

namespace aggregate_result_image_test {

using namespace qxtoolrows;
using namespace std::chrono_literals;

void OnAggregate(int32_t, const SQxLd3DPosition*, uint32_t, void*) {}

class AggregateResultImage : public BulkHeadExportTest {
protected:
    void TearDown() override
    {
        if (m_bHooked) {
            AggregateHook<FnFakeVoid>("fakeAggregateReset")();
        }
        BulkHeadExportTest::TearDown();
    }
    // Begins the tool and runs until the module counted one load of two particles.
    void CountOneLoad()
    {
        ASSERT_EQ(QxLd_BeginDetectAggregate(m_hKestrin), 0);
        m_bHooked = true;
        AggregateHook<FnFakeVoid>("fakeAggregateReset")();
        AggregateHook<void (*)(int)>("fakeAggregateSetCount")(2);
        {
            std::lock_guard<std::mutex> guard(m_oSceneLock);
            m_sConveyor.nLoads = 0;
        }
        ASSERT_EQ(QxLd_ConfigAggregatesFilterHeight(m_hKestrin, 900.0), 0);
        ASSERT_EQ(QxLd_StartAutoDetectAggregates(m_hKestrin, 0, OnAggregate, nullptr), 0);
        EXPECT_TRUE(qxtest::WaitUntil([&] { return QxLd_IsRedayAggregateDetect(m_hKestrin); }, 20s));
        EXPECT_EQ(QxLd_StopAutoDetectAggregates(m_hKestrin), 0);
    }
    static std::string LogText()
    {
        std::ifstream in("QuilmLog/QxLdSDK.log");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    bool m_bHooked = false;
};

TEST_F(AggregateResultImage, AnImageWithoutPixelsGivesNoRecordAndIsLogged)
{
    CountOneLoad();
    ASSERT_EQ(QxLd_GetAggregateResultCount(m_hKestrin), 2);
    AggregateHook<FnFakeAggregateSetImage>("fakeAggregateSetImage")(8, 4, 32, 77);
    // With its pixels the image is handed out.
    SQxLdImageData* pImage = nullptr;
    ASSERT_EQ(QxLd_GetAggregateResultImage(m_hKestrin, &pImage), 0);
    ASSERT_NE(pImage, nullptr);
    ASSERT_NE(pImage->pData, nullptr);
    EXPECT_EQ(pImage->pData[0], 77);
    EXPECT_EQ(QxLd_ReleaseImage(&pImage), 0);

    AggregateHook<void (*)(int)>("fakeAggregateSetImageWithoutPixels")(1);
    pImage = nullptr;
    EXPECT_EQ(QxLd_GetAggregateResultImage(m_hKestrin, &pImage), -1);
    EXPECT_EQ(pImage, nullptr);
    EXPECT_NE(LogText().find("QxLd_GetAggregateResultImage: no image of the result"), std::string::npos);
    EXPECT_EQ(AggregateHook<int (*)()>("fakeAggregateImagesOut")(), 0) << "every image went back to the module";
}

}  // namespace aggregate_result_image_test
