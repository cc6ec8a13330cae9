// The 3D model object tool on a Dalbox box that matches models by itself: settings reach the
// box, and the objects it finds reach the host's 3D-object callback through the Dalbox capture.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "dalbox_tool_fixture.h"
#include "detect/detect_3d_object.h"
#include "detect/detect_3d_object_result.h"
#include "detect/eye_device_sink.h"
#include "qxld/qxld_errors.h"
#include "sdk/trellon_device_sink.h"
#include "tools/model3d/detect_3d_model_object.h"

namespace qxdalboxtools {
namespace {

using ModelToolTest = DalboxToolTest;

// Drives the 3D model tool against a fake box from both ends. Commands go down: a test calls the
// tool, reads what reached the box with LastOp, and uses Refuse to make the box answer a chosen
// code. Results come up: QueueResults feeds the capture, which delivers them to the tool's sink,
// so the recorders lock and the tests wait for a count before they stop detection and compare. The
// last tests use a tool or a device without the Dalbox face, where calls have to fail before they
// reach a box.
TEST_F(ModelToolTest, BeginPutsTheBoxIntoModeElevenAndARefusalMakesNoTool)
{
    int nCalls = 0;
    IQxDetect3DObject* pTool = Begin<IQxDetect3DObject>(keDetectType_3DObject);
    ASSERT_NE(pTool, nullptr);
    EXPECT_EQ(LastOp("SwitchDetectMode", &nCalls), "11,0");
    // One call in all: beginning the tool must not switch the mode twice.
    EXPECT_EQ(nCalls, 1);
    EXPECT_EQ(pTool->GetDetectType(), 11);
    IQxEyeAlgo* pIAlgo = nullptr;
    EXPECT_EQ(pTool->GetAlgo(&pIAlgo), QXLD_E_NO_ALGO);
    // The first tool is ended and let go, so the refused begin below starts without one.
    EndDetect(m_hBox, keDetectType_3DObject);
    m_tool.Reset();

    // The refusal is tied to mode 11. The box's -7 shows up only in the log, while the host gets
    // the general creation error.
    Refuse("SwitchDetectMode11", -7);
    EXPECT_EQ(BeginDetect(m_hBox, keDetectType_3DObject), QXLD_E_CREATE_TOOL);
    EXPECT_NE(ReadLog().find("Switch 3D Model -7"), std::string::npos);
}

TEST_F(ModelToolTest, SettingsGoToTheBoxAndARefusedRangeKeepsTheOldOne)
{
    IQxDetect3DObject* pTool = Begin<IQxDetect3DObject>(keDetectType_3DObject);
    ASSERT_NE(pTool, nullptr);
    // Starting from -1 shows that the getter really wrote the zeros of an unset range.
    int32_t nMin = -1;
    int32_t nMax = -1;
    pTool->GetDetectDistance(&nMin, &nMax);
    EXPECT_EQ(nMin, 0);
    EXPECT_EQ(nMax, 0);
    ASSERT_EQ(pTool->ConfigDetectDistance(100, 900), 0);
    EXPECT_EQ(LastOp("ConfigDetectDistance"), "100,900");
    pTool->GetDetectDistance(&nMin, &nMax);
    EXPECT_EQ(nMin, 100);
    EXPECT_EQ(nMax, 900);

    Refuse("ConfigDetectDistance", -12);
    EXPECT_EQ(pTool->ConfigDetectDistance(5, 6), -12);
    // The refused range did reach the box, yet the getter still answers 100 and 900: the tool
    // takes over a range only after the box accepts it.
    EXPECT_EQ(LastOp("ConfigDetectDistance"), "5,6");
    pTool->GetDetectDistance(&nMin, &nMax);
    EXPECT_EQ(nMin, 100);
    EXPECT_EQ(nMax, 900);

    ASSERT_EQ(pTool->ConfigDetectThres(0.5, 1.5, 2.5), 0);
    EXPECT_EQ(LastOp("ConfigDetectThres"), "0.5,1.5,2.5");
    ASSERT_EQ(pTool->ConfigDetectMinEdges(6), 0);
    EXPECT_EQ(LastOp("ConfigDetectMinEdges"), "6");
    const uint8_t byModel[] = {1, 2, 3, 4, 5};
    ASSERT_EQ(pTool->SetDetectObject(byModel, sizeof(byModel)), 0);
    // The length comes first, then the bytes of the model.
    EXPECT_EQ(LastOp("SetDetectObject"), "5,1,2,3,4,5");
    Refuse("ConfigDetectThres", -3);
    Refuse("ConfigDetectMinEdges", -4);
    Refuse("SetDetectObject", -5);
    // Each setting hands the box's own code back to the caller unchanged.
    EXPECT_EQ(pTool->ConfigDetectThres(1, 2, 3), -3);
    EXPECT_EQ(pTool->ConfigDetectMinEdges(1), -4);
    EXPECT_EQ(pTool->SetDetectObject(byModel, 1), -5);
}

TEST_F(ModelToolTest, DetectMakesTheCurrentResult)
{
    IQxDetect3DObject* pTool = Begin<IQxDetect3DObject>(keDetectType_3DObject);
    ASSERT_NE(pTool, nullptr);
    // A non-null start value that is never dereferenced. It shows that a failed call sets the
    // caller's pointer to null.
    IQxDetectResult* pIResult = reinterpret_cast<IQxDetectResult*>(this);
    EXPECT_EQ(pTool->GetDetectResult(&pIResult), -79979);
    EXPECT_EQ(pIResult, nullptr);
    EXPECT_EQ(pTool->GetDetectResult(nullptr), QXLD_E_NULL_INPUT);

    ASSERT_EQ(Hook<decltype(&QxFakeSetDalboxModelScene)>("QxFakeSetDalboxModelScene")(m_box.Get(), 3), 0);
    ASSERT_EQ(pTool->Detect(), 0);
    QxRef<IQxDetectResult> result;
    ASSERT_EQ(pTool->GetDetectResult(result.Out()), 0);
    auto* pObjects = dynamic_cast<IQxDetect3DObjectResult*>(result.Get());
    ASSERT_NE(pObjects, nullptr);
    EXPECT_EQ(pObjects->GetResultCount(), 3);
    // With three objects the last index is 2, and the fake scene gives that object the ID 102.
    EXPECT_EQ(pObjects->GetResultID(2), 102);
}

// Filled by OnObjects during detection and read by the test, both under oLock. vetCounts has one
// entry for each callback, the other two one for each object: with two objects a callback, entries
// 0 and 1 belong to the first callback and 2 and 3 to the second.
struct SSeenObjects {
    std::mutex oLock;
    std::vector<uint32_t> vetCounts;
    std::vector<double> vetGrabX;
    std::vector<uint32_t> vetLeftPoints;
};

// pUser must point to an SSeenObjects that outlives the detection. p3D and p2D run in parallel, so
// index i means the same object in both, and -1.0 records an object without a grab point.
void OnObjects(const SQxLd3DObjectResult* p3D, const SQxLd2DObjectResult* p2D, uint32_t nCount, void* pUser)
{
    auto* p = static_cast<SSeenObjects*>(pUser);
    std::lock_guard<std::mutex> guard(p->oLock);
    p->vetCounts.push_back(nCount);
    for (uint32_t i = 0; i < nCount; ++i) {
        p->vetGrabX.push_back(p3D[i].pGrabPoint != nullptr ? p3D[i].pGrabPoint->dX : -1.0);
        p->vetLeftPoints.push_back(p2D[i].nPointCount);
    }
}

TEST_F(ModelToolTest, ObjectsOfContinuousDetectionReachTheHostCallback)
{
    IQxDetect3DObject* pTool = Begin<IQxDetect3DObject>(keDetectType_3DObject);
    ASSERT_NE(pTool, nullptr);
    ASSERT_EQ(Hook<decltype(&QxFakeSetDalboxModelScene)>("QxFakeSetDalboxModelScene")(m_box.Get(), 2), 0);
    SSeenObjects seen;
    const SQxVideoResolution sRes{0, 0};
    QxRef<CQxTrellonDeviceSink> sink(new CQxTrellonDeviceSink(&OnObjects, &seen, sRes, sRes, nullptr));
    pTool->SetResultSink(sink.Get());
    ASSERT_FALSE(pTool->IsAutoDetecting());
    ASSERT_EQ(pTool->StartAutoDetect(true), 0);
    EXPECT_TRUE(pTool->IsAutoDetecting());
    EXPECT_EQ(pTool->StartAutoDetect(true), 0);  // already on: nothing more
    // Three results of two objects each, hence three callbacks with a count of 2.
    QueueResults(0, 3);
    ASSERT_TRUE(qxtest::WaitUntil(
        [&] {
            std::lock_guard<std::mutex> guard(seen.oLock);
            return seen.vetCounts.size() >= 3;
        },
        std::chrono::seconds(10)));
    // Stopped before the comparison, so that no further callback can change the exact list of
    // counts.
    ASSERT_EQ(pTool->StartAutoDetect(false), 0);
    EXPECT_FALSE(pTool->IsAutoDetecting());
    pTool->ClearResultSink();
    std::lock_guard<std::mutex> guard(seen.oLock);
    EXPECT_EQ(seen.vetCounts, (std::vector<uint32_t>{2, 2, 2}));
    // Entry 1 is the second object of the first callback.
    EXPECT_EQ(seen.vetGrabX[1], 10.0);
    EXPECT_EQ(seen.vetLeftPoints[0], 8u);
    // The box made them from its result pool; delivered and let go, every one is back in it.
    int nElements = 0, nFree = -1;
    ASSERT_EQ(Hook<decltype(&QxFakeDalboxResultPool)>("QxFakeDalboxResultPool")(m_box.Get(), 11, &nElements, &nFree), 0);
    // Three results need at most three elements, and fewer if one was given back in time to be
    // used again. nFree starts at -1, so a value that was never written cannot pass as equal.
    EXPECT_GE(nElements, 1);
    EXPECT_LE(nElements, 3);
    EXPECT_EQ(nFree, nElements);
}

// The tool passes on whatever the capture brings, without looking at its kind.
class KindRecordingSink final : public IQxEyeDeviceSink {
public:
    // Keeps only the type number and no reference, so the sink does not hold results back from the
    // box.
    void OnDetectResult(IQxDetectResult* pIResult) override
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        m_vetKinds.push_back(pIResult->GetType());
    }
    void OnLaserResult(IQxDetectLaserResult*, bool) override {}
    std::vector<int32_t> Kinds()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_vetKinds;
    }

private:
    std::mutex m_oLock;
    std::vector<int32_t> m_vetKinds;
};

TEST_F(ModelToolTest, ResultsOfAnyKindReachTheSinkUnchanged)
{
    IQxDetect3DObject* pTool = Begin<IQxDetect3DObject>(keDetectType_3DObject);
    ASSERT_NE(pTool, nullptr);
    QxRef<KindRecordingSink> sink(new KindRecordingSink());
    pTool->SetResultSink(sink.Get());
    ASSERT_EQ(pTool->StartAutoDetect(true), 0);
    QueueResults(5, 2);  // the box's plain results, not 3D model objects
    ASSERT_TRUE(qxtest::WaitUntil([&] { return sink->Kinds().size() >= 2; }, std::chrono::seconds(10)));
    ASSERT_EQ(pTool->StartAutoDetect(false), 0);
    pTool->ClearResultSink();
    EXPECT_EQ(sink->Kinds(), (std::vector<int32_t>{0, 0}));
}

// Settings need the head's Dalbox face: a tool without one refuses them and keeps its range.
TEST_F(ModelToolTest, SettingsWithoutADalboxHeadAnswerNotSupported)
{
    // Built directly instead of through the creator, so it has no head and no capture behind it.
    QxRef<CQxDetect3DModelObject> tool(new CQxDetect3DModelObject());
    EXPECT_EQ(tool->ConfigDetectDistance(1, 2), QXLD_E_NOT_SUPPORTED);
    EXPECT_EQ(tool->ConfigDetectThres(1, 2, 3), QXLD_E_NOT_SUPPORTED);
    EXPECT_EQ(tool->ConfigDetectMinEdges(4), QXLD_E_NOT_SUPPORTED);
    const uint8_t byModel[] = {1};
    EXPECT_EQ(tool->SetDetectObject(byModel, 1), QXLD_E_NOT_SUPPORTED);
    int32_t nMin = -1;
    int32_t nMax = -1;
    tool->GetDetectDistance(&nMin, &nMax);
    EXPECT_EQ(nMin, 0);
    EXPECT_EQ(nMax, 0);
    // Starting fails as well, and the failed start must not leave the tool marked as detecting.
    EXPECT_EQ(tool->StartAutoDetect(true), QXLD_E_NULL_INPUT);
    EXPECT_FALSE(tool->IsAutoDetecting());
    // A kind-1 device without that face cannot be put into mode 11: no tool at all.
    QxRef<IQxDevice> head(new THeadOfKind<1>());
    QxRef<IQxDetect> none;
    EXPECT_FALSE(QxCreateDetect3DModelObject(nullptr, head.Get(), none.Out()));
    EXPECT_FALSE(none);
    EXPECT_NE(ReadLog().find("Switch 3D Model -80000"), std::string::npos);
    EXPECT_EQ(LastOp("ConfigDetectDistance"), "") << "nothing reached the box";
}

TEST_F(ModelToolTest, HeadsOfOtherKindsGetNoDalboxTool)
{
    QxRef<IQxDevice> head(new THeadOfKind<4>());
    // The device is registered with the device center, so BeginDetect finds it by its handle and
    // the refusal comes from its kind, not from an unknown handle.
    void* hHead = m_center->AddDevice(head.Get());
    for (int eKind : {keDetectType_3DObject, keDetectType_Gangue, keDetectType_Rebar, keDetectType_Counter}) {
        SCOPED_TRACE(eKind);
        EXPECT_EQ(BeginDetect(hHead, eKind), QXLD_E_CREATE_TOOL);
    }
    EXPECT_NE(ReadLog().find("Do not Support This Device"), std::string::npos);
}

}  // namespace
}  // namespace qxdalboxtools
