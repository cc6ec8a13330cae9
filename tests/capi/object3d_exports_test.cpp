// 3D-object exports through the C interface on the fake Dalbox box and its model scene: each
// export's checks in order, the records built per object and released, the grab point and the
// frame's lines, and continuous detection with the host's callback.
#include <atomic>
#include <cstring>

#include <qxld/qxld_3d_object.h>

#include "capi/box_ops.h"
#include "capi/tool_rows.h"
#include "fakes/fake_entries.h"
#include "kernel/unknown.h"
#include "support/test_env.h"

namespace object3d_exports_test {

using namespace qxtoolrows;
using qxboxops::BoxHook;
using qxboxops::LastOp;

// Runs the 3D-object exports against a fake box whose scene holds a chosen number of model
// objects. A table of export names with the codes they must answer is run before initialisation,
// then with a null handle and with no tool begun. The remaining tests follow the host's order:
// begin, set the scene, detect, read by index, release, end. Settings are checked through the text
// the fake box records, and continuous detection through counters that the callback fills while
// the test thread waits on them.
constexpr int kMissing = QXLD_E_TOOL_MISSING;

// These small callers give the table rows one common shape: name and handle go in, and the
// remaining arguments are fixed here. The template argument of Call has to spell out the parameter
// list of the export named in the row, since the name alone carries no type.
int HII(const char* n, void* h) { return Call<int (*)(void*, int32_t, int32_t)>(n, h, 10, 20); }
int HU(const char* n, void* h) { return Call<int (*)(void*, uint32_t)>(n, h, 6u); }
int HDDD(const char* n, void* h) { return Call<int (*)(void*, double, double, double)>(n, h, 0.5, 1.5, 2.5); }
// Announces 5 model bytes at the scratch address. A zero length or a null model could be refused
// for its own sake and hide the code the row looks for.
int HModel(const char* n, void* h) { return Call<int (*)(void*, const void*, uint32_t)>(n, h, Scratch(), 5u); }
int HIndexOut(const char* n, void* h)
{
    // The record pointer is dropped on return, which leaks nothing because the rows using this
    // caller expect an error code and so no record.
    void* p = nullptr;
    return Call<int (*)(void*, int32_t, void**)>(n, h, 0, &p);
}
int HGrab(const char* n, void* h) { return Call<int (*)(void*, int32_t, void*)>(n, h, 0, Scratch()); }
int HLines(const char* n, void* h)
{
    // The count is input as well as output: it announces room for 4 records at the scratch
    // address.
    int32_t nCount = 4;
    return Call<int (*)(void*, void*, int32_t*)>(n, h, Scratch(), &nCount);
}
// The callback is passed under an empty parameter list. The row expects a refusal in the three
// table runs, so detection does not start with it.
int HStart3D(const char* n, void* h) { return Call<int (*)(void*, void (*)(), void*)>(n, h, IgnoreResult, nullptr); }

// The columns are the export, its caller, then the codes before initialisation, for a null handle
// and for a missing tool. Ending without a tool is a success. The settings and the single
// detection miss the tool itself, while the getters report a missing result, so a new row must
// take its last code from the right group.
const std::vector<SToolRow> kObjectRows = {
    {"QxLd_EndDetect3DObject", H, kNoSdk, kBad, 0},
    {"QXLD_SetDetectObject", HModel, kNoSdk, kBad, kMissing},
    {"QxLd_ConfigDetect3DObjectDistance", HII, kNoSdk, kBad, kMissing},
    {"QxLd_ConfigDetect3DObjectMinEdges", HU, kNoSdk, kBad, kMissing},
    {"QxLd_ConfigDetect3DObjectThres", HDDD, kNoSdk, kBad, kMissing},
    {"QxLd_Detect3DObject", H, kNoSdk, kBad, kMissing},
    {"QxLd_StartAutoDetect3DObject", HStart3D, kNoSdk, kBad, kNoTool},
    {"QxLd_StopAutoDetect3DObject", H, kNoSdk, kBad, kNoTool},
    {"QxLd_Get3DObjectResultCount", H, kNoSdk, kBad, kNoResult},
    {"QxLd_Get3DObject2DResult", HIndexOut, kNoSdk, kBad, kNoResult},
    {"QxLd_Get3DObject3DResult", HIndexOut, kNoSdk, kBad, kNoResult},
    {"QxLd_Get3DObjectResultGrabPoint", HGrab, kNoSdk, kBad, kNoResult},
    {"QxLd_Get3DObjectLine2DResult", HLines, kNoSdk, kBad, kNoResult},
    {"QxLd_Get3DObjectLine3DResult", HLines, kNoSdk, kBad, kNoResult},
};

TEST(Object3DExportsBeforeInit, EveryRowAnswersItsNoSdkCode)
{
    CheckBeforeInit(kObjectRows);
    // Begin stands outside the table because it makes the tool the other rows miss, so the table's
    // last column has no meaning for it.
    EXPECT_EQ(QxLd_BeginDetect3DObject(nullptr), kNoSdk);
    // Releases need no SDK.
    SQxLd2DObjectResult* p2D = nullptr;
    SQxLd3DObjectResult* p3D = nullptr;
    EXPECT_EQ(QxLd_Release3DObject2DResult(&p2D), 0);
    EXPECT_EQ(QxLd_Release3DObject3DResult(&p3D), 0);
    // A null address is accepted just like the address of a null pointer above.
    EXPECT_EQ(QxLd_Release3DObject2DResult(nullptr), 0);
    EXPECT_EQ(QxLd_Release3DObject3DResult(nullptr), 0);
}

// What the host's callback saw.
struct SSeen {
    // Atomics, because the callback writes these while the test thread polls them.
    std::atomic<int> nCalls{0};
    std::atomic<uint32_t> nLastCount{0};
    std::atomic<bool> bGrabOk{true};
};

void OnObjects(const SQxLd3DObjectResult* p3D, const SQxLd2DObjectResult* p2D, uint32_t nCount, void* pUser)
{
    auto* p = static_cast<SSeen*>(pUser);
    for (uint32_t i = 0; i < nCount; ++i) {
        // The scene puts object i at grab X 10 x i, so two objects must arrive with 0 and 10. The
        // flag starts true and is only ever lowered, so one bad object in any call stays visible
        // to the end.
        if (p3D[i].pGrabPoint == nullptr || p3D[i].pGrabPoint->dX != 10.0 * i || p2D[i].nPointCount != 8) {
            p->bGrabOk = false;
        }
    }
    p->nLastCount = nCount;
    // Counted last: a waiter that sees the third call also sees the object count and the grab flag
    // written by that call.
    ++p->nCalls;
}

// The base class supplies the device handles; this one adds control over what the fake box sees.
// Both helpers borrow the device behind the Dalbox handle for the length of one call to the fake.
class Object3DExports : public qxadv::AdvancedExportTest {
protected:
    void SetUp() override
    {
        qxadv::AdvancedExportTest::SetUp();
        // Clears the recorded operations, so that LastOp gives an empty text until the test itself
        // sends something. The check that a null model never arrives depends on this.
        qxboxops::ResetOps();
    }
    // From now on the box finds nObjects model objects in every frame.
    void Scene(int nObjects)
    {
        void* pDevice = qxboxops::DeviceOf(m_hDalbox);
        // An ASSERT in a helper leaves the helper alone; the calling test carries on after it.
        ASSERT_NE(pDevice, nullptr);
        auto fn = BoxHook<decltype(&QxFakeSetDalboxModelScene)>("QxFakeSetDalboxModelScene");
        ASSERT_NE(fn, nullptr);
        EXPECT_EQ(fn(static_cast<IQxDevice*>(pDevice), nObjects), 0);
        // DeviceOf hands out a counted reference, and this gives it back once the scene is set.
        static_cast<IQxUnknown*>(pDevice)->Release();
    }
    // Queues nCount results numbered from 0, so 3 queues the values 0, 1 and 2. How many objects a
    // result shows is set by Scene, not here.
    void QueueResults(int nCount)
    {
        std::vector<uint64_t> v;
        for (int i = 0; i < nCount; ++i) {
            v.push_back(static_cast<uint64_t>(i));
        }
        void* pDevice = qxboxops::DeviceOf(m_hDalbox);
        ASSERT_NE(pDevice, nullptr);
        BoxHook<decltype(&QxFakeQueueResults)>("QxFakeQueueResults")(static_cast<IQxDevice*>(pDevice), v.data(),
                                                                     nCount);
        static_cast<IQxUnknown*>(pDevice)->Release();
    }
};

TEST_F(Object3DExports, CodesWithoutTool)
{
    CheckNullAndNoTool(kObjectRows, m_hDalbox);
    // The Kestrin handle is valid, yet it gets no such tool: the answer is the tool-creation code
    // and not the bad-handle code.
    EXPECT_EQ(QxLd_BeginDetect3DObject(m_hKestrin), QXLD_E_CREATE_TOOL);
    // Null outputs are a bad handle, before the result is looked up.
    for (const char* sz : {"QxLd_Get3DObject2DResult", "QxLd_Get3DObject3DResult", "QxLd_Get3DObjectResultGrabPoint"}) {
        EXPECT_EQ(Call<int (*)(void*, int32_t, void*)>(sz, m_hDalbox, 0, nullptr), kBad) << sz;
    }
    int32_t nCount = 3;
    // A null record array is not treated like the null outputs above: with a valid count, the
    // missing result is what gets reported.
    EXPECT_EQ(QxLd_Get3DObjectLine2DResult(m_hDalbox, nullptr, &nCount), kNoResult);
}

TEST_F(Object3DExports, SettingsReachTheBox)
{
    ASSERT_EQ(QxLd_BeginDetect3DObject(m_hDalbox), 0);
    const uint8_t byModel[] = {1, 2, 3, 4, 5};
    // The length is a plausible 5, so the null pointer alone causes the refusal.
    EXPECT_EQ(QXLD_SetDetectObject(m_hDalbox, nullptr, 5), QXLD_E_INVALID_ARG);
    EXPECT_EQ(LastOp("SetDetectObject"), "") << "a null model never reaches the box";
    ASSERT_EQ(QXLD_SetDetectObject(m_hDalbox, byModel, sizeof(byModel)), 0);
    // The box records the length first and then the bytes, hence 5 followed by 1 to 5.
    EXPECT_EQ(LastOp("SetDetectObject"), "5,1,2,3,4,5");
    ASSERT_EQ(QxLd_ConfigDetect3DObjectThres(m_hDalbox, 0.5, 1.5, 2.5), 0);
    EXPECT_EQ(LastOp("ConfigDetectThres"), "0.5,1.5,2.5");
    ASSERT_EQ(QxLd_ConfigDetect3DObjectMinEdges(m_hDalbox, 6), 0);
    EXPECT_EQ(LastOp("ConfigDetectMinEdges"), "6");
    EXPECT_EQ(QxLd_EndDetect3DObject(m_hDalbox), 0);
    // Ending removes the tool, so a detection now answers as if none had been begun.
    EXPECT_EQ(QxLd_Detect3DObject(m_hDalbox), kMissing);
}

TEST_F(Object3DExports, RecordsPerObjectAreCopiesTheHostReleases)
{
    ASSERT_EQ(QxLd_BeginDetect3DObject(m_hDalbox), 0);
    EXPECT_EQ(QxLd_Get3DObjectResultCount(m_hDalbox), kNoResult) << "no result before a detection";
    Scene(3);
    ASSERT_EQ(QxLd_Detect3DObject(m_hDalbox), 0);
    // The count export shares its return value with the error codes: the code for no result comes
    // back before a detection, the number of objects after it.
    ASSERT_EQ(QxLd_Get3DObjectResultCount(m_hDalbox), 3);

    SQxLd3DObjectResult* p3D = nullptr;
    ASSERT_EQ(QxLd_Get3DObject3DResult(m_hDalbox, 2, &p3D), 0);
    ASSERT_NE(p3D, nullptr);
    EXPECT_EQ(p3D->bFilled, 1u);
    ASSERT_NE(p3D->pGrabPoint, nullptr);
    // Index 2 is the third object, and 10 x 2 gives 20.
    EXPECT_EQ(p3D->pGrabPoint->dX, 20.0);
    EXPECT_EQ(p3D->nPointCount, 8u);
    EXPECT_EQ(p3D->nEdgeCount, 12u);
    // An ASSERT and not an EXPECT, because the next line reads the sixth panel. The counts fit a
    // box: 8 corners, 12 edges and 6 faces of 4 points.
    ASSERT_EQ(p3D->nPanelCount, 6u);
    EXPECT_EQ(p3D->pPanels[5].nCount, 4u);
    SQxLd2DObjectResult* p2D = nullptr;
    ASSERT_EQ(QxLd_Get3DObject2DResult(m_hDalbox, 1, &p2D), 0);
    ASSERT_NE(p2D, nullptr);
    EXPECT_EQ(p2D->nPointCount, 8u);
    ASSERT_NE(p2D->pLeftPoints, nullptr);
    ASSERT_NE(p2D->pRightPoints, nullptr);
    // The 2D record holds whole pixels, so the half is dropped and not rounded up to 111.
    EXPECT_EQ(p2D->pLeftPoints[0].nX, 110) << "cut toward zero from 110.5";

    // A new detection leaves the host's copies as they were.
    ASSERT_EQ(QxLd_Detect3DObject(m_hDalbox), 0);
    // The record is read after the second detection has replaced the result, which works only if
    // it owns its memory.
    EXPECT_EQ(p3D->pGrabPoint->dX, 20.0);
    // Release takes the address of the host's pointer and sets the pointer to null, which is what
    // makes a repeated release harmless.
    EXPECT_EQ(QxLd_Release3DObject3DResult(&p3D), 0);
    EXPECT_EQ(p3D, nullptr);
    EXPECT_EQ(QxLd_Release3DObject2DResult(&p2D), 0);
    EXPECT_EQ(p2D, nullptr);
    EXPECT_EQ(QxLd_Release3DObject2DResult(&p2D), 0) << "a pointer that holds null";

    // The grab point is written into the caller's own structure, so nothing has to be released.
    // Object 1 lies at X 10 x 1.
    SQxLd3DPoint sGrab{};
    ASSERT_EQ(QxLd_Get3DObjectResultGrabPoint(m_hDalbox, 1, &sGrab), 0);
    EXPECT_EQ(sGrab.dX, 10.0);
    EXPECT_EQ(sGrab.dY, 20.0);
    EXPECT_EQ(sGrab.dZ, 300.0);
}

TEST_F(Object3DExports, IndexesOutsideTheResultLeaveTheOutPointer)
{
    ASSERT_EQ(QxLd_BeginDetect3DObject(m_hDalbox), 0);
    Scene(2);
    ASSERT_EQ(QxLd_Detect3DObject(m_hDalbox), 0);
    // The addresses of these two local records serve as marks. A getter that wrote null or a new
    // record on failure would change the pointer and be caught.
    SQxLd3DObjectResult sMarker3D{};
    SQxLd2DObjectResult sMarker2D{};
    // With two objects the valid indexes are 0 and 1, so 2 is the first one past the end.
    for (int32_t nIndex : {-1, 2, 1000}) {
        SCOPED_TRACE(nIndex);
        SQxLd3DObjectResult* p3D = &sMarker3D;
        SQxLd2DObjectResult* p2D = &sMarker2D;
        EXPECT_EQ(QxLd_Get3DObject3DResult(m_hDalbox, nIndex, &p3D), kNoResult);
        EXPECT_EQ(QxLd_Get3DObject2DResult(m_hDalbox, nIndex, &p2D), kNoResult);
        EXPECT_EQ(p3D, &sMarker3D);
        EXPECT_EQ(p2D, &sMarker2D);
        SQxLd3DPoint sGrab{7, 7, 7};
        EXPECT_EQ(QxLd_Get3DObjectResultGrabPoint(m_hDalbox, nIndex, &sGrab), kNoResult);
        EXPECT_EQ(sGrab.dX, 7.0);
    }
}

TEST_F(Object3DExports, LineGettersCopyWithinTheRoomAndWriteTheCount)
{
    ASSERT_EQ(QxLd_BeginDetect3DObject(m_hDalbox), 0);
    Scene(5);  // one line per object
    ASSERT_EQ(QxLd_Detect3DObject(m_hDalbox), 0);
    SQxLd3DLineResult arr3D[5];
    std::memset(arr3D, 0x5A, sizeof(arr3D));
    // Room for 2 of the 5 lines. The call still succeeds, fills records 0 and 1 and returns the
    // full number, so a host learns that it needs a larger array by comparing the count with its
    // room.
    int32_t nCount = 2;
    ASSERT_EQ(QxLd_Get3DObjectLine3DResult(m_hDalbox, arr3D, &nCount), 0);
    EXPECT_EQ(nCount, 5);
    uint8_t byUntouched[sizeof(SQxLd3DLineResult)];
    std::memset(byUntouched, 0x5A, sizeof(byUntouched));
    EXPECT_EQ(std::memcmp(&arr3D[2], byUntouched, sizeof(byUntouched)), 0) << "the third record is beyond the room";
    // The last record inside the room must have lost the fill pattern, or the check above would
    // also pass for a call that copies nothing.
    EXPECT_NE(std::memcmp(&arr3D[1], byUntouched, sizeof(byUntouched)), 0);
    SQxLd2DLineResult arr2D[5];
    nCount = 5;
    ASSERT_EQ(QxLd_Get3DObjectLine2DResult(m_hDalbox, arr2D, &nCount), 0);
    EXPECT_EQ(nCount, 5);
    // A missing count gives the general failure code here, not the bad-handle code that the
    // single-record getters give for a null output.
    EXPECT_EQ(QxLd_Get3DObjectLine2DResult(m_hDalbox, arr2D, nullptr), QXLD_E_FAILED) << "a null count";
    EXPECT_EQ(QxLd_Get3DObjectLine3DResult(m_hDalbox, arr3D, nullptr), QXLD_E_FAILED);
}

TEST_F(Object3DExports, ContinuousDetectionKeepsTheFirstCallback)
{
    ASSERT_EQ(QxLd_BeginDetect3DObject(m_hDalbox), 0);
    // This refusal must leave nothing running, as the start below has to succeed.
    EXPECT_EQ(QxLd_StartAutoDetect3DObject(m_hDalbox, nullptr, this), QXLD_E_NULL_CALLBACK);
    Scene(2);
    SSeen first;
    SSeen second;
    ASSERT_EQ(QxLd_StartAutoDetect3DObject(m_hDalbox, OnObjects, &first), 0);
    // The second start neither replaces the first callback nor adds another; the zero calls in
    // second confirm it after the stop.
    EXPECT_EQ(QxLd_StartAutoDetect3DObject(m_hDalbox, OnObjects, &second), QXLD_E_BUSY);
    QueueResults(3);
    ASSERT_TRUE(qxtest::WaitUntil([&] { return first.nCalls.load() >= 3; }, std::chrono::seconds(10)));
    // The callback holds the address of a local, so detection has to end before first goes out of
    // scope.
    EXPECT_EQ(QxLd_StopAutoDetect3DObject(m_hDalbox), 0);
    EXPECT_EQ(second.nCalls.load(), 0);
    // 2 is the number of objects in the scene; the 3 queued above is the number of results.
    EXPECT_EQ(first.nLastCount.load(), 2u);
    EXPECT_TRUE(first.bGrabOk.load()) << "each object's copies as the getters make them";
    // A null user data is accepted.
    ASSERT_EQ(QxLd_StartAutoDetect3DObject(m_hDalbox, OnObjects, nullptr), 0);
    EXPECT_EQ(QxLd_StopAutoDetect3DObject(m_hDalbox), 0);
}

}  // namespace object3d_exports_test
