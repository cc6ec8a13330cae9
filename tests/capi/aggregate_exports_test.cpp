// Aggregate exports through the C interface: each export's checks in its order, the tool on a
// simulated Kestrin head streaming a conveyor, its points and images, and the algorithm calls.
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include <qxld/qxld_aggregate.h>

#include "capi/tool_rows.h"
#include "fakes/fake_algo_modules.h"

namespace aggregate_exports_test {

using namespace qxtoolrows;
using namespace std::chrono_literals;

// Each row holds an export, the shape of its arguments and three expected answers: before the SDK
// is initialised, with a null handle, and with a good handle that has no aggregate tool. The codes
// show which check comes first. A row of kNoSdk, kBad, kNoTool tests the SDK, then the handle,
// then the tool, while a row with one code three times does not tell these cases apart.
const std::vector<SToolRow> kRows = {
    {"QxLd_DetectAggregateLaser", H, kNoSdk, kBad, kNoTool},
    {"QxLd_ConfigAggregatesFilterHeight", HD, kNoSdk, kBad, kNoTool},
    {"QxLd_ConfigAggregateRunSpeed", HID, kNoSdk, kBad, kNoTool},
    {"QxLd_SwitchAggragateDetect", HU8, kNoSdk, kBad, kNoTool},
    {"QxLd_ConfigAggregateValidCount", HI, kNoSdk, kBad, kNoTool},
    {"QxLd_ConfigExcludeLineCount", HI, kNoSdk, kBad, kNoTool},
    {"QxLd_SetAggregateBaseInfo", HCC, kNoSdk, kBad, kNoTool},
    // The algorithm's answers: "A only", a missing SDK or handle is a missing tool.
    {"QxLd_GetAggregateResultCount", H, kNoTool, kNoTool, kNoTool},
    {"QxLd_GetAggregateInfoFromIndex", HUP, kNoTool, kNoTool, kNoTool},
    {"QxLd_GetAggregateInfoFromPosition", HIIP, kNoTool, kNoTool, kNoTool},
    {"QxLd_GetAggregateMeanInfo", HP, kNoTool, kNoTool, kNoTool},
    {"QxLd_GetAggregateLevelInfo", HUP, kNoTool, kNoTool, kNoTool},
    {"QxLd_SaveAggregateImage", HUC, kNoTool, kNoTool, kNoTool},
    {"QxLd_IsRedayAggregateDetect", HBool, 0, 0, 0},
    {"QxLd_QueryAggregateInterface", HPtr, 0, 0, 0},
    {"QxLd_GetAggregateResultImage", HP, kNoSdk, kBad, kNoTool},
    // "R only": the result lookup alone.
    {"QxLd_GetAggregateImageResult", HPP, kNoResult, kNoResult, kNoResult},
    {"QxLd_GetAggregateLaser2DResult", HPoints, kNoSdk, kBad, kNoResult},
    {"QxLd_GetAggregateLaser3DResult", HPoints, kNoSdk, kBad, kNoResult},
    {"QxLd_GetAggregateLaserResultPointCount", H, kNoSdk, kBad, 0},
    {"QxLd_StartAutoDetectAggregates", HStart, kNoSdk, kBad, kNoTool},
    {"QxLd_StopAutoDetectAggregates", H, kNoSdk, kBad, kNoTool},
    {"QxLd_BeginDetectAggregate", H, kNoSdk, kBad, QXLD_E_CREATE_TOOL},
};

TEST(AggregateExportsBeforeInit, EveryRowAnswersItsNoSdkCode)
{
    CheckBeforeInit(kRows);
    // The end returns nothing, so it has no row in the table. The call only has to come back when
    // there is neither an SDK nor a handle.
    QxLd_EndDetectAggregates(nullptr);
}

// Work states the callback saw, in order.
struct SStates {
    // The tool reports states while the test polls the list, so both sides take this lock.
    std::mutex oLock;
    std::vector<int32_t> vet;
    // Returns a copy made under the lock, so the caller can walk it while the callback goes on
    // adding states.
    std::vector<int32_t> Get()
    {
        std::lock_guard<std::mutex> guard(oLock);
        return vet;
    }
};
// pUser is the SStates given at the start of the run, and it has to live until the run is stopped.
// The points are ignored, only the order of the states matters here.
void OnAggregate(int32_t nState, const SQxLd3DPosition*, uint32_t, void* pUser)
{
    auto* p = static_cast<SStates*>(pUser);
    std::lock_guard<std::mutex> guard(p->oLock);
    p->vet.push_back(nState);
}

class AggregateExports : public BulkHeadExportTest {};

TEST_F(AggregateExports, NullHandleAndMissingToolCodes)
{
    // The last row is dropped by position, so QxLd_BeginDetectAggregate has to stay at the end of
    // kRows. A row added after it would put the begin back into a check that needs the tool to be
    // missing.
    std::vector<SToolRow> vetRows(kRows.begin(), kRows.end() - 1);  // begin makes the tool
    CheckNullAndNoTool(vetRows, m_hKestrin);
    // The callback is tested before the tool, after the handle.
    EXPECT_EQ(HStartNull("QxLd_StartAutoDetectAggregates", m_hKestrin), QXLD_E_NULL_CALLBACK);
    EXPECT_EQ(HStartNull("QxLd_StartAutoDetectAggregates", nullptr), kBad);
    // A Dalbox box takes no aggregate tool.
    EXPECT_EQ(QxLd_BeginDetectAggregate(m_hDalbox), QXLD_E_CREATE_TOOL);
}

TEST_F(AggregateExports, OneShotPointsAndImagesOfTheCurrentResult)
{
    ASSERT_EQ(QxLd_BeginDetectAggregate(m_hKestrin), 0);
    // No current result yet.
    int nCapacity = 10;
    // Holds more than the capacity of 10 passed with it, so that an element past the given room
    // can be looked at later.
    SQxLd3DPosition arr3D[80];
    EXPECT_EQ(QxLd_GetAggregateLaser3DResult(m_hKestrin, arr3D, &nCapacity), kNoResult);
    // The count answers 0 where the point getter answers kNoResult, so a count of 0 alone does not
    // say whether a result exists.
    EXPECT_EQ(QxLd_GetAggregateLaserResultPointCount(m_hKestrin), 0);
    SQxLdImageData* pLeft = nullptr;
    SQxLdImageData* pRight = nullptr;
    EXPECT_EQ(QxLd_GetAggregateImageResult(m_hKestrin, &pLeft, &pRight), kNoResult);

    // The one shot leaves its result as the current one, which the getters below read without
    // another detection.
    ASSERT_EQ(QxLd_DetectAggregateLaser(m_hKestrin), 0);
    const int nCount = QxLd_GetAggregateLaserResultPointCount(m_hKestrin);
    // More than 10 points are needed for the next step to mean anything. With 10 or fewer, a
    // capacity of 10 would cut nothing off and element 10 would stay zero anyway.
    ASSERT_GT(nCount, 10);
    // Room for 10 of the points: 10 copied, the full count written.
    std::memset(arr3D, 0, sizeof(arr3D));
    nCapacity = 10;
    ASSERT_EQ(QxLd_GetAggregateLaser3DResult(m_hKestrin, arr3D, &nCapacity), 0);
    EXPECT_EQ(nCapacity, nCount);
    // The array was zeroed, so a height at index 9 proves that the tenth and last allowed point
    // was written, and the zero at index 10 that the copy stopped there.
    EXPECT_NE(arr3D[9].dZ, 0.0);
    EXPECT_EQ(arr3D[10].dZ, 0.0) << "only the room given is written";
    SQxLd2DPosition arr2D[80] = {};
    // The capacity goes in and the full count comes out through the same variable. The call before
    // left nCount in it, so it is set again to the size of arr2D.
    nCapacity = 80;
    ASSERT_EQ(QxLd_GetAggregateLaser2DResult(m_hKestrin, arr2D, &nCapacity), 0);
    EXPECT_EQ(nCapacity, nCount);
    // A null capacity: 0 for the 2D getter, -79993 for the 3D one.
    EXPECT_EQ(QxLd_GetAggregateLaser2DResult(m_hKestrin, arr2D, nullptr), 0);
    EXPECT_EQ(QxLd_GetAggregateLaser3DResult(m_hKestrin, arr3D, nullptr), QXLD_E_NULL_INPUT);
    EXPECT_EQ(QxLd_GetAggregateLaser3DResult(nullptr, arr3D, nullptr), kBad) << "the handle first";

    // Only the right image asked for: only the right one handed out.
    const int nImages = QxLd_GetAggregateImageResult(m_hKestrin, nullptr, &pRight);
    // Both outcomes are accepted, because the frame may carry no images. In that case the pointer
    // has to stay null, so that a caller does not release something it never got.
    if (nImages == 0) {
        ASSERT_NE(pRight, nullptr);
        EXPECT_NE(pRight->pData, nullptr);
        EXPECT_EQ(QxLd_ReleaseImage(&pRight), 0);
    } else {
        EXPECT_EQ(nImages, kNoResult) << "a laser frame without images";
        EXPECT_EQ(pRight, nullptr);
    }
    QxLd_EndDetectAggregates(m_hKestrin);
    // The handle is still good after the end. Only the tool is gone, hence the missing tool code
    // and not the bad handle one.
    EXPECT_EQ(QxLd_DetectAggregateLaser(m_hKestrin), kNoTool);
}

TEST_F(AggregateExports, OnlySwitchOneAnnouncesTheWorkAtStartAndSettingsWaitForTheStop)
{
    ASSERT_EQ(QxLd_BeginDetectAggregate(m_hKestrin), 0);
    // The value 2 is not zero and still counts as off, so the switch cannot be treated as a plain
    // boolean.
    for (const unsigned char bySwitch : {2, 1}) {
        SCOPED_TRACE(static_cast<int>(bySwitch));
        // The tool keeps the address of this list during the run. Each pass has its own, and the
        // stop below comes before it goes out of scope.
        SStates states;
        ASSERT_EQ(QxLd_SwitchAggragateDetect(m_hKestrin, bySwitch), 0);
        ASSERT_EQ(QxLd_StartAutoDetectAggregates(m_hKestrin, 0, OnAggregate, &states), 0);
        // Settings of the travel and the height wait for the stop; the direction rule holds.
        EXPECT_EQ(QxLd_ConfigAggregatesFilterHeight(m_hKestrin, 900.0), QXLD_E_BUSY);
        EXPECT_EQ(QxLd_ConfigAggregateRunSpeed(m_hKestrin, 1, 5.0), QXLD_E_BUSY);
        if (bySwitch == 1) {
            EXPECT_TRUE(qxtest::WaitUntil([&] { return !states.Get().empty(); }, 10s));
        } else {
            // With the switch off there is no event to wait for. The fixed pause gives a wrong
            // announcement time to show up.
            std::this_thread::sleep_for(200ms);
        }
        EXPECT_EQ(QxLd_StopAutoDetectAggregates(m_hKestrin), 0);
        // Read after the stop, so later states may be in the list too. That is why only the first
        // entry is compared with the begin state, and not the length.
        const std::vector<int32_t> vet = states.Get();
        if (bySwitch == 1) {
            ASSERT_FALSE(vet.empty());
            EXPECT_EQ(vet.front(), QXLD_WORK_STATE_BEGIN);
        } else {
            for (int32_t n : vet) {
                EXPECT_NE(n, QXLD_WORK_STATE_BEGIN) << "switch 2 is off: no announced work";
            }
        }
    }
    // The same call with direction 1 and speed 5.0 was refused as busy during the run. Its success
    // here shows that the run was the reason, and not the values.
    for (const int nDirection : {0, 1, 2}) {
        EXPECT_EQ(QxLd_ConfigAggregateRunSpeed(m_hKestrin, nDirection, 5.0), 0) << nDirection;
    }
    EXPECT_EQ(QxLd_ConfigAggregatesFilterHeight(m_hKestrin, 900.0), 0);
}

TEST_F(AggregateExports, AlgorithmCallsBeforeAnyCalculation)
{
    ASSERT_EQ(QxLd_BeginDetectAggregate(m_hKestrin), 0);
    AggregateHook<FnFakeVoid>("fakeAggregateReset")();
    EXPECT_NE(QxLd_QueryAggregateInterface(m_hKestrin), nullptr) << "the module's own object";
    EXPECT_EQ(QxLd_QueryAggregateInterface(nullptr), nullptr);
    EXPECT_FALSE(QxLd_IsRedayAggregateDetect(m_hKestrin));
    // A finished calculation that found nothing also answers 0. The getters tell the two apart:
    // -89980 here, -79974 once a calculation is done.
    EXPECT_EQ(QxLd_GetAggregateResultCount(m_hKestrin), 0);
    SQxLdAggregateFeature sFeature;
    // Filling the struct with 0x5A makes any write to the index visible. Both getters below share
    // the struct, so the one check after them covers both.
    std::memset(&sFeature, 0x5A, sizeof(sFeature));
    EXPECT_EQ(QxLd_GetAggregateInfoFromIndex(m_hKestrin, 0, &sFeature), -89980);
    EXPECT_EQ(QxLd_GetAggregateInfoFromPosition(m_hKestrin, 1, 2, &sFeature), -89980);
    EXPECT_EQ(sFeature.nIndex, 0x5A5A5A5A) << "nothing written";
    SQxLdAggregateMean sMean{};
    EXPECT_EQ(QxLd_GetAggregateMeanInfo(m_hKestrin, &sMean), -89980);
    SQxLdAggregateLevel sLevel{};
    EXPECT_EQ(QxLd_GetAggregateLevelInfo(m_hKestrin, 0, &sLevel), -89980);
    SQxLdImageData* pImage = nullptr;
    EXPECT_EQ(QxLd_GetAggregateResultImage(m_hKestrin, &pImage), -89980);
    EXPECT_EQ(pImage, nullptr);
    // A null output is refused before the algorithm is asked; the handle comes first.
    EXPECT_EQ(QxLd_GetAggregateResultImage(m_hKestrin, nullptr), QXLD_E_NULL_OUTPUT);
    EXPECT_EQ(QxLd_GetAggregateResultImage(nullptr, nullptr), kBad);
    EXPECT_EQ(QxLd_SaveAggregateImage(m_hKestrin, 0, "x.png"), -89980);
    // The settings need the tool but no calculation, and null texts are accepted as well.
    EXPECT_EQ(QxLd_SetAggregateBaseInfo(m_hKestrin, nullptr, nullptr), 0);
    EXPECT_EQ(QxLd_ConfigAggregateValidCount(m_hKestrin, 3), 0);
    EXPECT_EQ(QxLd_ConfigExcludeLineCount(m_hKestrin, 2), 0);
}

// Frames whose side images are a region of the sensor, far smaller than its image.
class AggregateRegionImages : public AggregateExports {
protected:
    void _ShapeStream(SQxSimStreamConfig& s) override
    {
        // Both sides have the same 16 x 8 size, so one loop can check the left and the right image
        // against the same numbers.
        s.sFrame.sLeft = {16, 8, 100, 200, false, 1};
        s.sFrame.sRight = {16, 8, 90, 200, false, 50};
    }
    void TearDown() override
    {
        // The format is set without a handle, so it does not belong to this test's device. It is
        // put back here to keep later tests from getting BGR24 images.
        QxLd_SetOutputImageFormat(keLdImage_Unknown);
        AggregateExports::TearDown();
    }
};

// The images are converted to the output type at their own size, not stretched to the sensor's.
TEST_F(AggregateRegionImages, ImagesKeepTheirOwnSize)
{
    QxLd_SetOutputImageFormat(keLdImage_BGR24);
    ASSERT_EQ(QxLd_BeginDetectAggregate(m_hKestrin), 0);
    ASSERT_EQ(QxLd_DetectAggregateLaser(m_hKestrin), 0);
    SQxLdImageData* pLeft = nullptr;
    SQxLdImageData* pRight = nullptr;
    ASSERT_EQ(QxLd_GetAggregateImageResult(m_hKestrin, &pLeft, &pRight), 0);
    for (SQxLdImageData* p : {pLeft, pRight}) {
        ASSERT_NE(p, nullptr);
        // The head's 16 x 8 region, turned a quarter as the head is mounted.
        EXPECT_EQ(p->nWidth, 8u);
        EXPECT_EQ(p->nHeight, 16u);
        EXPECT_EQ(p->eImageType, static_cast<uint32_t>(keLdImage_BGR24));
        // Three bytes for each pixel and no padding at the row ends: 8 * 16 * 3 = 384.
        EXPECT_EQ(p->nDataSize, 8u * 16u * 3u);
    }
    QxLd_ReleaseImage(&pLeft);
    QxLd_ReleaseImage(&pRight);
}

}  // namespace aggregate_exports_test

namespace aggregate_exports_test {

// Loads pass one after another; the first load's end makes the module count.
class AggregateCalcExports : public AggregateExports {
protected:
    // Runs until the first calculation finished.
    void RunOneLoad()
    {
        {
            // The lock covers only the change of the conveyor. The inner scope gives it back
            // before the exports are called.
            std::lock_guard<std::mutex> guard(m_oSceneLock);
            m_sConveyor.nLoads = 0;
        }
        ASSERT_EQ(QxLd_ConfigAggregatesFilterHeight(m_hKestrin, 900.0), 0);
        SStates states;
        ASSERT_EQ(QxLd_StartAutoDetectAggregates(m_hKestrin, 0, OnAggregate, &states), 0);
        // A timeout is an EXPECT and not an ASSERT, so the stop below still runs. Leaving early
        // would destroy states while the tool could still call back into it.
        EXPECT_TRUE(qxtest::WaitUntil([&] { return QxLd_IsRedayAggregateDetect(m_hKestrin); }, 20s));
        EXPECT_EQ(QxLd_StopAutoDetectAggregates(m_hKestrin), 0);
    }
};

TEST_F(AggregateCalcExports, AFinishedCalculationWithoutParticlesAnswersNoneFound)
{
    ASSERT_EQ(QxLd_BeginDetectAggregate(m_hKestrin), 0);
    AggregateHook<FnFakeVoid>("fakeAggregateReset")();
    // Set after the reset and before the run, so that the calculation the run brings about reports
    // no particles.
    AggregateHook<void (*)(int)>("fakeAggregateSetCount")(0);
    RunOneLoad();
    EXPECT_EQ(QxLd_GetAggregateResultCount(m_hKestrin), 0);
    SQxLdAggregateFeature sFeature{};
    EXPECT_EQ(QxLd_GetAggregateInfoFromIndex(m_hKestrin, 0, &sFeature), -79974);
    SQxLdImageData* pImage = nullptr;
    EXPECT_EQ(QxLd_GetAggregateResultImage(m_hKestrin, &pImage), -79974);
    EXPECT_EQ(pImage, nullptr);
}

TEST_F(AggregateCalcExports, FeaturesCrossTwoWordsAndNullBaseTextsArriveEmpty)
{
    ASSERT_EQ(QxLd_BeginDetectAggregate(m_hKestrin), 0);
    AggregateHook<FnFakeVoid>("fakeAggregateReset")();
    AggregateHook<void (*)(int)>("fakeAggregateSetCount")(2);
    // The feature as raw bytes in the module's own layout. Each of the four words from 328 to 340
    // holds its own offset as its value, so a word that lands in another field can be recognised
    // by its number.
    uint8_t byFeature[384] = {};
    const int32_t nIndex = 7, n328 = 328, n332 = 332, n336 = 336, n340 = 340;
    std::memcpy(byFeature, &nIndex, 4);
    std::memcpy(byFeature + 328, &n328, 4);
    std::memcpy(byFeature + 332, &n332, 4);
    std::memcpy(byFeature + 336, &n336, 4);
    std::memcpy(byFeature + 340, &n340, 4);
    AggregateHook<FnFakeAggregateSetFeature>("fakeAggregateSetFeature")(byFeature);
    RunOneLoad();
    EXPECT_EQ(QxLd_GetAggregateResultCount(m_hKestrin), 2);
    SQxLdAggregateFeature sFeature{};
    // With a count of 2, index 1 is the last valid one. The answer carries the index 7 planted in
    // the bytes, not the position asked for.
    ASSERT_EQ(QxLd_GetAggregateInfoFromIndex(m_hKestrin, 1, &sFeature), 0);
    EXPECT_EQ(sFeature.nIndex, 7);
    EXPECT_EQ(sFeature.nValue328, 328);
    // The two middle words change places on the way out: the field named 332 receives the word at
    // offset 336, and the field named 336 the word at 332. A plain copy of the whole struct would
    // fail here.
    EXPECT_EQ(sFeature.nValue332, 336) << "the module's word at 336";
    EXPECT_EQ(sFeature.nValue336, 332) << "the module's word at 332";
    EXPECT_EQ(sFeature.nValue340, 340);

    ASSERT_EQ(QxLd_SetAggregateBaseInfo(m_hKestrin, "first", "second"), 0);
    SQxLdAggregateMean sMean{};
    ASSERT_EQ(QxLd_GetAggregateMeanInfo(m_hKestrin, &sMean), 0);
    EXPECT_STREQ(sMean.szBaseInfo1, "first");
    ASSERT_EQ(QxLd_SetAggregateBaseInfo(m_hKestrin, nullptr, nullptr), 0);
    // Filled with x so that an empty text can only come from the getter. In a zeroed struct the
    // texts would look empty even if nothing had been written.
    std::memset(&sMean, 'x', sizeof(sMean));
    ASSERT_EQ(QxLd_GetAggregateMeanInfo(m_hKestrin, &sMean), 0);
    EXPECT_STREQ(sMean.szBaseInfo1, "");
    EXPECT_STREQ(sMean.szBaseInfo2, "");
}

}  // namespace aggregate_exports_test
