// Beginning and ending detection tools on device handles: creation by kind, registration
// under every handle, refused kinds and devices, and handle arrays with holes.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "qxld/qxld_errors.h"
#include "sdk/detect_creation.h"
#include "sdk_fixture.h"

namespace {

using namespace qxtest;

// Creators are plain functions without state of their own, so they report through these globals,
// which SetUp resets. The second holds the device count of the latest multi-device creation, not a
// number of creations.
std::atomic<int> g_nCreated{0};
std::atomic<int> g_nMultiDevices{0};

bool MakeTool(const SQxDetectCreateParam* pParam, IQxDevice* pIDevice, IQxDetect** ppIDetect)
{
    // Refusing a missing surface pool or device means that a begin answering 0 also shows both
    // were passed on.
    if (pParam == nullptr || pParam->m_pISurfacePool == nullptr || pIDevice == nullptr) {
        return false;
    }
    ++g_nCreated;
    *ppIDetect = new FakeTool(pIDevice->GetDeviceType());
    return true;
}

bool MakeMultiTool(const SQxDetectCreateParam*, const std::vector<IQxDevice*>& vetDevice, IQxDetect** ppIDetect)
{
    g_nMultiDevices = static_cast<int>(vetDevice.size());
    *ppIDetect = new FakeTool(15);
    return true;
}

// Runs each case on a started SDK with the one-device creators taken out, so a begin can succeed
// only through a creator the case sets itself.
class DetectCreation : public RunningSdkTest {
protected:
    void SetUp() override
    {
        RunningSdkTest::SetUp();
        // The SDK's start brought its own tools; these cases bring theirs.
        for (int k = 0; k < kDetectTypeCount; ++k) {
            CQxApplication::SetDetectCreator(k, nullptr);
        }
        g_nCreated = 0;
        g_nMultiDevices = 0;
    }
    void TearDown() override
    {
        for (int k = 0; k < kDetectTypeCount; ++k) {
            CQxApplication::SetDetectCreator(k, nullptr);
        }
        // Creators are set through static calls rather than on an object of the case, so they are
        // taken out here, before the base takes the SDK down.
        CQxApplication::SetMultiDeviceDetectCreator(nullptr);
        RunningSdkTest::TearDown();
    }
    void* Open(int nKind)
    {
        // The local reference ends with this function, so the handle relies on the reference kept
        // by the registration.
        QxRef<FakeDevice> device(new FakeDevice(nKind));
        return Register(device.Get());
    }
    // Returns a borrowed pointer, good only while the slot holds the tool. A case that needs it
    // longer takes its own reference, as ASecondBeginReplacesAndStopsTheFirstTool does.
    IQxDetect* Slot(void* h, int nKind)
    {
        QxRef<CQxSDKDeviceCenter> center;
        GetApplication()->QueryDeviceCenter(center.Out());
        IQxDetect* p = nullptr;
        center->GetDetect(h, nKind, &p);
        if (p != nullptr) {
            p->Release();  // the registry keeps its own
        }
        return p;
    }
};

TEST_F(DetectCreation, EveryKindAnswersNoToolUntilItsCreatorJoins)
{
    void* h = Open(1);
    for (int nKind = 0; nKind < kDetectTypeCount; ++nKind) {
        EXPECT_EQ(BeginDetect(h, nKind), QXLD_E_CREATE_TOOL) << nKind;
        EXPECT_EQ(Slot(h, nKind), nullptr) << nKind;
    }
    // Kinds 24 and -1 get the same answer as a kind whose creator is not set.
    EXPECT_EQ(BeginDetect(h, 24), QXLD_E_CREATE_TOOL);
    EXPECT_EQ(BeginDetect(h, -1), QXLD_E_CREATE_TOOL);
}

TEST_F(DetectCreation, ACreatedToolIsRegisteredUnderEveryHandleAndEndedPerHandle)
{
    CQxApplication::SetDetectCreator(12, &MakeTool);
    void* h = Open(1);
    ASSERT_EQ(BeginDetect(h, 12), 0);
    IQxDetect* pTool = Slot(h, 12);
    ASSERT_NE(pTool, nullptr);
    // MakeTool gives the tool its device's kind as type, so 1 is the device kind from Open, not
    // the tool kind 12.
    EXPECT_EQ(pTool->GetDetectType(), 1) << "made over the handle's device";
    EXPECT_EQ(g_nCreated.load(), 1);
    EndDetect(h, 12);
    EXPECT_EQ(Slot(h, 12), nullptr);
    EndDetect(h, 13);  // never begun: nothing happens
    EndDetect(nullptr, 12);
    EXPECT_EQ(Slot(h, 13), nullptr);

    void* hOther = Open(1);
    void* const handles[2] = {h, hOther};
    // Both handles are good and the creator is set, so the count alone causes the refusal.
    ASSERT_EQ(BeginDetect(handles, 2, 12), QXLD_E_CREATE_TOOL) << "one-device kinds take one device";
    EXPECT_EQ(Slot(h, 12), nullptr);
}

TEST_F(DetectCreation, DeviceKindsTheToolKindsRefuse)
{
    struct Case {
        int nToolKind;
        int nDeviceKind;
        int nResult;
    } cases[] = {
        {0, 3, QXLD_E_CREATE_TOOL}, {0, 4, 0},  {0, 1, 0},  {0, 2, 0},
        {17, 4, QXLD_E_CREATE_TOOL}, {17, 1, 0}, {20, 2, QXLD_E_CREATE_TOOL}, {20, 1, 0},
        {21, 4, 0},
    };
    for (const Case& c : cases) {
        // The creator is set for each row, so a refusal comes from the pairing and not from a
        // missing creator. For example, kind 17 takes device kind 1 but not 4, while kind 21 takes
        // 4.
        CQxApplication::SetDetectCreator(c.nToolKind, &MakeTool);
        void* h = Open(c.nDeviceKind);
        EXPECT_EQ(BeginDetect(h, c.nToolKind), c.nResult) << c.nToolKind << " on kind " << c.nDeviceKind;
        EXPECT_EQ(Slot(h, c.nToolKind) != nullptr, c.nResult == 0);
    }
}

TEST_F(DetectCreation, HandleArraysWithHolesOrStrangersAreRefusedBeforeCreation)
{
    // Both creators are in place and would count a call, so the zero counters at the end prove
    // that the handles were checked first.
    CQxApplication::SetMultiDeviceDetectCreator(&MakeMultiTool);
    CQxApplication::SetDetectCreator(0, &MakeTool);
    void* hA = Open(4);
    void* hB = Open(4);
    void* const withNull[3] = {hA, nullptr, hB};
    void* const withStranger[2] = {hA, reinterpret_cast<void*>(0x5151)};
    IQxDetect* pTool = nullptr;
    EXPECT_EQ(CreateMultiDeviceDetect(withNull, 3, &pTool), QXLD_E_BAD_HANDLE);
    EXPECT_EQ(CreateMultiDeviceDetect(withStranger, 2, &pTool), QXLD_E_BAD_HANDLE);
    EXPECT_EQ(CreateMultiDeviceDetect(nullptr, 2, &pTool), QXLD_E_BAD_HANDLE);
    EXPECT_EQ(BeginDetect(withNull, 3, 15), QXLD_E_BAD_HANDLE);
    EXPECT_EQ(BeginDetect(static_cast<void* const*>(nullptr), 1, 0), QXLD_E_BAD_HANDLE);
    EXPECT_EQ(BeginDetect(nullptr, 0), QXLD_E_BAD_HANDLE);
    void* const one[1] = {hA};
    // The array is good but its count is 0, which is an argument error; a null array with count 1
    // is a handle error.
    EXPECT_EQ(BeginDetect(one, 0, 0), QXLD_E_INVALID_ARG);
    EXPECT_EQ(pTool, nullptr);
    EXPECT_EQ(g_nMultiDevices.load(), 0) << "no creator saw the broken arrays";
    EXPECT_EQ(g_nCreated.load(), 0);
}

TEST_F(DetectCreation, TheMultiDeviceToolGoesToTheCallerAndNoHandleSlot)
{
    CQxApplication::SetMultiDeviceDetectCreator(&MakeMultiTool);
    void* hA = Open(4);
    void* hB = Open(4);
    void* const handles[2] = {hA, hB};
    QxRef<IQxDetect> tool;
    ASSERT_EQ(CreateMultiDeviceDetect(handles, 2, tool.Out()), 0);
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->GetDetectType(), 15);
    EXPECT_EQ(g_nMultiDevices.load(), 2);
    // The tool's type is 15, yet slot 15 stays empty on both handles: the caller's reference is
    // the one to keep it by.
    EXPECT_EQ(Slot(hA, 15), nullptr);
    EXPECT_EQ(Slot(hB, 15), nullptr);
    QxRef<IQxDetect> single;
    EXPECT_EQ(CreateMultiDeviceDetect(handles, 1, single.Out()), QXLD_E_CREATE_TOOL) << "needs two or more";
}

TEST_F(DetectCreation, ASecondBeginReplacesAndStopsTheFirstTool)
{
    CQxApplication::SetDetectCreator(12, &MakeTool);
    void* h = Open(1);
    ASSERT_EQ(BeginDetect(h, 12), 0);
    // The cast holds because MakeTool creates nothing but FakeTool objects.
    auto* pFirst = static_cast<FakeTool*>(Slot(h, 12));
    // The extra reference keeps the first tool readable after it is replaced. It also keeps its
    // address in use, so the new tool cannot land there and spoil the pointer comparison.
    pFirst->AddRef();
    // Set by hand to mark the tool as running; finding it false after the second begin shows the
    // old tool was stopped and not merely dropped.
    pFirst->m_bAuto = true;
    ASSERT_EQ(BeginDetect(h, 12), 0);
    EXPECT_NE(Slot(h, 12), pFirst);
    EXPECT_FALSE(pFirst->m_bAuto);
    EXPECT_EQ(pFirst->RefCount(), 1) << "only the test's reference is left";
    pFirst->Release();
}

}  // namespace
