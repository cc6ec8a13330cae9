// The SDK's service objects and switches through the C interface: which objects come out with
// which reference, what answers before QxLd_Init, and the device objects behind a handle.
#include <algorithm>
#include <chrono>
#include <thread>

#include "capi/advanced_fixture.h"
#include "head/trellon_info_interface.h"
#include "kernel/unknown.h"
#include "support/loaded_fake.h"

namespace service_test {

using qxadv::Sym;

IQxUnknown* AsUnknown(void* p)
{
    return static_cast<IQxUnknown*>(p);
}

// The count of a shared object before anyone else touches it (AddRef answers the old count).
int32_t CountOf(IQxUnknown* p)
{
    const int32_t n = p->AddRef();
    p->Release();
    return n;
}

using QueryFn = int (*)(int, void**);

class ServiceBeforeInit : public qxtest::WorkDirTest {};

TEST_F(ServiceBeforeInit, OnlyTheFreeObjectsComeOut)
{
    auto fnQuery = Sym<QueryFn>("QxLd_QueryInterface");
    EXPECT_EQ(fnQuery(50001, nullptr), -59998);
    void* const pSentinel = &fnQuery;
    for (int nId = 50004; nId <= 50009; ++nId) {
        void* p = pSentinel;
        EXPECT_EQ(fnQuery(nId, &p), -60000) << nId;
        EXPECT_EQ(p, pSentinel) << nId;
    }
    void* p = pSentinel;
    EXPECT_EQ(fnQuery(50000, &p), -80000);  // no test factory yet
    EXPECT_EQ(p, pSentinel);

    ASSERT_EQ(fnQuery(50001, &p), 0);  // a new meter with the caller's one reference
    EXPECT_EQ(AsUnknown(p)->Release(), 0);
    ASSERT_EQ(fnQuery(50002, &p), 0);
    EXPECT_EQ(AsUnknown(p)->Release(), 0);
    ASSERT_EQ(fnQuery(50003, &p), 0);
    auto* pIInfo = static_cast<IQxTrellonInfoInterface*>(p);
    uint8_t byFrame[14] = {};
    EXPECT_EQ(pIInfo->EncodeFrame(1, 2, 3, byFrame), 14);
    delete pIInfo;  // not reference-counted: the caller deletes it

    EXPECT_EQ(Sym<void* (*)(void*)>("QxLd_QueryHandle")(nullptr), nullptr);
    int nUnknown = 0;
    EXPECT_EQ(Sym<void* (*)(void*)>("QxLd_QueryHandle")(&nUnknown), nullptr);
    EXPECT_EQ(Sym<void* (*)(void*)>("QxLd_QueryEyeHandle")(&nUnknown), nullptr);
    EXPECT_EQ(Sym<void* (*)(void*, int)>("QxLd_QueryAlgoCore")(&nUnknown, 0), nullptr);
    void* pReader = pSentinel;
    EXPECT_EQ(Sym<int (*)(void*, void**)>("QxLd_QueryDeviceData")(nullptr, &pReader), -60000);
    EXPECT_EQ(pReader, pSentinel);
    EXPECT_EQ(Sym<int (*)(void*, const char*, void**)>("QxLd_QueryAIObject")(nullptr, "cartonslicer", &p), -60000);
    EXPECT_EQ(Sym<int (*)()>("QxLd_SysIdleProc")(), -60000);
    EXPECT_EQ(Sym<int (*)(bool)>("QxLd_EnableSDKEveryNetSearch")(true), -60000);
    Sym<void (*)(bool)>("QxLd_SetOutputROIImage")(true);  // no SDK needed
    Sym<void (*)(bool)>("QxLd_SetOutputROIImage")(false);
    Sym<void (*)(int, int)>("QxLd_SetLogLevel")(2, 0);     // nothing happens
}

class ServiceExports : public qxadv::AdvancedExportTest {
protected:
    void SetUp() override
    {
        setenv("QXLD_ALGO_DIR", QXLD_FAKES_DIR, 1);
        AdvancedExportTest::SetUp();
    }
    void TearDown() override
    {
        AdvancedExportTest::TearDown();
        unsetenv("QXLD_ALGO_DIR");
    }
};

TEST_F(ServiceExports, EveryIdHandsOutWhatItsHeaderSays)
{
    auto fnQuery = Sym<QueryFn>("QxLd_QueryInterface");
    void* const pSentinel = &fnQuery;
    for (int nId : {49999, 50010, -1}) {
        void* p = pSentinel;
        EXPECT_EQ(fnQuery(nId, &p), -80000) << nId;
        EXPECT_EQ(p, pSentinel) << nId;
    }
    EXPECT_EQ(fnQuery(50005, nullptr), -59998);

    void* p = nullptr;
    ASSERT_EQ(fnQuery(50000, &p), 0);  // the debug profile: no reference, never released
    EXPECT_NE(p, nullptr);
    void* pAgain = nullptr;
    ASSERT_EQ(fnQuery(50000, &pAgain), 0);
    EXPECT_EQ(pAgain, p);

    // New objects carry exactly the caller's reference.
    for (int nId : {50001, 50004, 50006, 50007}) {
        p = nullptr;
        ASSERT_EQ(fnQuery(nId, &p), 0) << nId;
        ASSERT_NE(p, nullptr) << nId;
        EXPECT_EQ(AsUnknown(p)->Release(), 0) << nId;
    }
    // Shared objects: one reference per query, given back by one release.
    for (int nId : {50002, 50005, 50008, 50009}) {
        SCOPED_TRACE(nId);
        p = nullptr;
        ASSERT_EQ(fnQuery(nId, &p), 0);
        ASSERT_NE(p, nullptr);
        const int32_t nHeld = CountOf(AsUnknown(p));
        ASSERT_EQ(fnQuery(nId, &pAgain), 0);
        EXPECT_EQ(pAgain, p);
        EXPECT_EQ(CountOf(AsUnknown(p)), nHeld + 1);
        AsUnknown(pAgain)->Release();
        EXPECT_EQ(CountOf(AsUnknown(p)), nHeld);
        AsUnknown(p)->Release();
    }
}

TEST_F(ServiceExports, DeviceObjectsBehindAHandle)
{
    auto fnQueryHandle = Sym<void* (*)(void*)>("QxLd_QueryHandle");
    void* p1 = fnQueryHandle(m_hKestrin);
    ASSERT_NE(p1, nullptr);
    // Service threads hold a device reference for a moment now and then: the settled count is
    // the lowest one seen, and a reference kept for good never lets the count come back.
    int32_t nHeld = CountOf(AsUnknown(p1));
    for (int i = 0; i < 50; ++i) {
        nHeld = std::min(nHeld, CountOf(AsUnknown(p1)));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    void* p2 = fnQueryHandle(m_hKestrin);
    EXPECT_EQ(p2, p1);
    EXPECT_TRUE(qxtest::WaitUntil([&] { return CountOf(AsUnknown(p1)) == nHeld + 1; }, std::chrono::seconds(5)));
    AsUnknown(p2)->Release();
    AsUnknown(p1)->Release();
    // Both handed references are back.
    EXPECT_TRUE(qxtest::WaitUntil([&] { return CountOf(AsUnknown(p1)) + 1 == nHeld; }, std::chrono::seconds(5)))
        << CountOf(AsUnknown(p1)) + 1 << " against " << nHeld;
    EXPECT_EQ(fnQueryHandle(nullptr), nullptr);
    int nUnknown = 0;
    EXPECT_EQ(fnQueryHandle(&nUnknown), nullptr);

    auto fnEye = Sym<void* (*)(void*)>("QxLd_QueryEyeHandle");
    EXPECT_EQ(fnEye(m_hKestrin), nullptr);  // the built-in head has no library handle
    EXPECT_NE(fnEye(m_hTrellon), nullptr);
    EXPECT_NE(fnEye(m_hDalbox), fnEye(m_hTrellon));
    EXPECT_EQ(fnEye(nullptr), nullptr);

    auto fnData = Sym<int (*)(void*, void**)>("QxLd_QueryDeviceData");
    void* pReader = nullptr;
    ASSERT_EQ(fnData(m_hKestrin, &pReader), 0);
    ASSERT_NE(pReader, nullptr);
    EXPECT_EQ(AsUnknown(pReader)->Release(), 0);
    EXPECT_EQ(fnData(m_hKestrin, nullptr), -59998);
    EXPECT_EQ(fnData(nullptr, &pReader), -79995);
    EXPECT_EQ(fnData(&nUnknown, &pReader), -80000);

    EXPECT_EQ(Sym<void* (*)(void*, int)>("QxLd_QueryAlgoCore")(m_hKestrin, 0), nullptr);  // no tool begun
    EXPECT_EQ(Sym<void* (*)(void*, int)>("QxLd_QueryAlgoCore")(m_hKestrin, 99), nullptr);
}

TEST_F(ServiceExports, AlgorithmObjectsByName)
{
    auto fnQuery = Sym<int (*)(void*, const char*, void**)>("QxLd_QueryAIObject");
    auto fnQueryEx = Sym<int (*)(void*, const char*, void**, char*)>("QxLd_QueryAIObjectEx");
    void* p = nullptr;
    char szVersion[64] = {};
    ASSERT_EQ(fnQueryEx(m_hKestrin, "cartonslicer", &p, szVersion), 0);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(szVersion, "4.5.6");
    AsUnknown(p)->Release();
    p = nullptr;
    ASSERT_EQ(fnQuery(m_hKestrin, "labelscanner", &p), 0);  // the version goes to a local buffer
    ASSERT_NE(p, nullptr);
    AsUnknown(p)->Release();
    p = nullptr;
    ASSERT_EQ(fnQueryEx(m_hKestrin, "cartonslicer", &p, nullptr), 0);
    AsUnknown(p)->Release();
    EXPECT_NE(fnQuery(m_hKestrin, "nosuchalgo", &p), 0);

    // A null name or out-pointer never reaches the factory.
    EXPECT_EQ(fnQuery(m_hKestrin, nullptr, &p), -59998);
    EXPECT_EQ(fnQueryEx(m_hKestrin, "cartonslicer", nullptr, szVersion), -59998);
    EXPECT_EQ(fnQuery(nullptr, "cartonslicer", &p), -79995);
    int nUnknown = 0;
    EXPECT_EQ(fnQuery(&nUnknown, "cartonslicer", &p), -80000);
}

TEST_F(ServiceExports, GlobalSwitchesAndLogLevel)
{
    EXPECT_EQ(Sym<int (*)()>("QxLd_SysIdleProc")(), 0);
    EXPECT_EQ(Sym<int (*)(bool)>("QxLd_EnableSDKEveryNetSearch")(true), 0);
    EXPECT_EQ(Sym<int (*)(bool)>("QxLd_EnableSDKEveryNetSearch")(false), 0);
    auto fnLastLevel = Hook<int (*)(int*)>("libQxTrellonDevice.so", "QxFakeLastLogLevel");
    ASSERT_NE(fnLastLevel, nullptr);
    int nLevel = -1;
    const int nBefore = fnLastLevel(&nLevel);
    Sym<void (*)(int, int)>("QxLd_SetLogLevel")(3, 0);
    EXPECT_EQ(fnLastLevel(&nLevel), nBefore + 1);
    EXPECT_EQ(nLevel, 3);
}

}  // namespace service_test
