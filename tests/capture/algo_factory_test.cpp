/*
 * Tests the factory that loads algorithm modules by slot, finds their entries by name, and creates
 * adapters by type or objects by name. An entry resolves only once its slot is loaded. CreateAlgo
 * and CreateAlgoByName load the module they need, while the bare QxCreate functions do not and
 * fail without it. The fake modules count their live handles and objects, and the tests read those
 * counts to see that a release or a failed creation gives everything back. Captured log lines show
 * how often a load or an initialisation took place.
 */
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "capture/algo_module_fixture.h"
#include "capture/trellon_get_obj_center.h"
#include "capture/trellon_logistical_algo.h"
#include "qxld/qxld_errors.h"
#include "support/fake_device.h"
#include "support/log_capture.h"

namespace qxtest {
namespace {

using AlgoFactoryTest = AlgoModuleTest;

TEST_F(AlgoFactoryTest, EveryCallMakesANewFactoryAndANullOutIsRefused)
{
    LogCapture oLog;
    EXPECT_FALSE(QxGetEyeAlgoFactory(nullptr));
    EXPECT_EQ(oLog.Count("Param is Null"), 1);
    QxRef<IQxEyeAlgoFactory> pOther;
    ASSERT_TRUE(QxGetEyeAlgoFactory(pOther.Out()));
    // The fixture's factory is still alive, so different addresses prove that there is no shared
    // instance. The count of 1 below means the caller holds the only reference.
    EXPECT_NE(pOther.Get(), m_pFactory.Get());
    EXPECT_EQ(pOther->RefCount(), 1);
}

TEST_F(AlgoFactoryTest, NullOrNonEyeDeviceLoadsAndCreatesNothing)
{
    // A device that is present but not an eye device; it must get the same code as a null pointer.
    FakeDevice* pPlain = new FakeDevice(4);
    for (IQxDevice* p : {static_cast<IQxDevice*>(nullptr), static_cast<IQxDevice*>(pPlain)}) {
        EXPECT_EQ(m_pFactory->LoadAlgoModule(kQxAlgoSlotLogistics, p), QXLD_E_NULL_INPUT);
        void* pObject = nullptr;
        // Filled in beforehand to show that a refused creation does not even clear the version
        // buffer.
        char szVersion[64] = "unchanged";
        EXPECT_EQ(m_pFactory->CreateAlgoByName("cartonslicer", p, &pObject, szVersion), QXLD_E_NULL_INPUT);
        EXPECT_EQ(pObject, nullptr);
        EXPECT_STREQ(szVersion, "unchanged");
        IQxEyeAlgo* pIAlgo = nullptr;
        EXPECT_EQ(m_pFactory->CreateAlgo(kQxAlgoTypeLogistics, p, &pIAlgo), QXLD_E_NULL_INPUT);
        EXPECT_EQ(pIAlgo, nullptr);
    }
    pPlain->Release();
    EXPECT_EQ(GetAlgoModuleProc(kQxAlgoSlotLogistics, "getQxLogisticAPIHandle"), nullptr);
    // The hook cannot be found because the library itself was never loaded, a stronger sign than
    // the missing entry above.
    EXPECT_EQ(Hook<void*>("AlgoLogistics", "fakeLogisticsLiveHandles"), nullptr);
}

TEST_F(AlgoFactoryTest, ModulesLoadBySlotAndEntriesComeByName)
{
    EXPECT_EQ(GetAlgoModuleProc(kQxAlgoSlotLaserScan, "qxLaserScanAG5"), nullptr);  // not loaded yet
    ASSERT_EQ(m_pFactory->LoadAlgoModule(kQxAlgoSlotLaserScan, Dev()), 0);
    EXPECT_NE(GetAlgoModuleProc(kQxAlgoSlotLaserScan, "qxLaserScanAG5"), nullptr);
    EXPECT_EQ(GetAlgoModuleProc(kQxAlgoSlotLaserScan, "qxNoSuchEntry"), nullptr);
    // Loading one slot leaves the others unloaded.
    EXPECT_EQ(GetAlgoModuleProc(kQxAlgoSlotLogistics, "getQxLogisticAPIHandle"), nullptr);
    // One past the last slot: the lookup answers null and must not index beyond its table.
    EXPECT_EQ(GetAlgoModuleProc(kQxAlgoModuleSlotCount, "qxLaserScanAG5"), nullptr);

    struct Case {
        int nSlot;
        int nExpected;
    };
    // Run in order on one factory, so the first row repeats a load that already succeeded. Slot 5
    // is a valid number whose module is missing, which gives a different code from 0, -1 and the
    // slot count, which are not valid slots at all.
    const Case cases[] = {
        {kQxAlgoSlotLaserScan, 0},  // again: already there
        {kQxAlgoSlotObjCenter, 0},
        {kQxAlgoSlotLogistics, 0},
        {5, QXLD_E_OPEN_FAILED},  // AlgoFusion: no such module
        {4, 0},  // the bare name AlgoCounter: the fake grain-counting module
        {0, QXLD_E_BAD_SLOT},
        {-1, QXLD_E_BAD_SLOT},
        {kQxAlgoModuleSlotCount, QXLD_E_BAD_SLOT},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(m_pFactory->LoadAlgoModule(c.nSlot, Dev()), c.nExpected) << "slot " << c.nSlot;
    }
    EXPECT_NE(GetAlgoModuleProc(kQxAlgoSlotObjCenter, "getQuilmCommonAPIHandle"), nullptr);
}

TEST_F(AlgoFactoryTest, TwoThreadsLoadingOneSlotLoadItOnce)
{
    LogCapture oLog;
    // Holds both threads back until both exist, so that their loads are likely to overlap.
    std::atomic<bool> bGo{false};
    int arrResults[2] = {-1, -1};
    void* arrProcs[2] = {};
    // Shared by both threads, so resolving the entry is exercised concurrently as well.
    CQxAlgoEntry oEntry{kQxAlgoSlotLogistics, "getQxLogisticAPIHandle"};
    std::vector<std::thread> vetThreads;
    for (int i = 0; i < 2; ++i) {
        // i is captured by value because the loop goes on changing it. Each thread writes only its
        // own array elements, and they are read after the joins.
        vetThreads.emplace_back([&, i] {
            while (!bGo.load()) {
                std::this_thread::yield();
            }
            arrResults[i] = m_pFactory->LoadAlgoModule(kQxAlgoSlotLogistics, Dev());
            arrProcs[i] = oEntry.Resolve();
        });
    }
    bGo.store(true);
    for (std::thread& t : vetThreads) {
        t.join();
    }
    EXPECT_EQ(arrResults[0], 0);
    EXPECT_EQ(arrResults[1], 0);
    EXPECT_NE(arrProcs[0], nullptr);
    EXPECT_EQ(arrProcs[0], arrProcs[1]);
    EXPECT_EQ(oEntry.Get(), arrProcs[0]);
    // Both calls report success, yet only one load is logged: the other thread found the module in
    // place.
    EXPECT_EQ(oLog.Count("Load Algo Module"), 1);
}

TEST_F(AlgoFactoryTest, LogisticsAdapterHoldsOneModuleHandle)
{
    LogCapture oLog;
    IQxEyeAlgo* pIAlgo = nullptr;
    ASSERT_EQ(m_pFactory->CreateAlgo(kQxAlgoTypeLogistics, Dev(), &pIAlgo), 0);
    ASSERT_NE(pIAlgo, nullptr);
    EXPECT_EQ(pIAlgo->RefCount(), 1);
    EXPECT_NE(dynamic_cast<IQxTrellonLogisticalAlgo*>(pIAlgo), nullptr);
    EXPECT_NE(pIAlgo->GetAlgoHandle(), nullptr);
    EXPECT_EQ(Count("AlgoLogistics", "fakeLogisticsLiveHandles"), 1);
    EXPECT_EQ(oLog.Count("Init Algo true"), 1);
    // This adapter reports no version, so the text must survive the call.
    char szVersion[64] = "unchanged";
    pIAlgo->GetVersion(szVersion);
    EXPECT_STREQ(szVersion, "unchanged");
    // Drops the only reference; the live count falling from 1 to 0 shows that the adapter gives
    // back its module handle.
    pIAlgo->Release();
    EXPECT_EQ(Count("AlgoLogistics", "fakeLogisticsLiveHandles"), 0);
}

TEST_F(AlgoFactoryTest, LogisticsAdapterWithoutHandleFails)
{
    // Loaded beforehand because the hook on the next line can only be found in a library that is
    // already in the process.
    ASSERT_EQ(m_pFactory->LoadAlgoModule(kQxAlgoSlotLogistics, Dev()), 0);
    Hook<void (*)(int)>("AlgoLogistics", "fakeLogisticsSetNullHandle")(1);
    LogCapture oLog;
    IQxEyeAlgo* pIAlgo = nullptr;
    EXPECT_EQ(m_pFactory->CreateAlgo(kQxAlgoTypeLogistics, Dev(), &pIAlgo), kQxAlgoCreateFailed);
    EXPECT_EQ(pIAlgo, nullptr);
    EXPECT_EQ(oLog.Count("Init Algo false"), 1);
    EXPECT_EQ(oLog.Count("Create Algo Failed"), 1);
}

TEST_F(AlgoFactoryTest, AdaptersFailWhileTheirModuleIsNotLoaded)
{
    LogCapture oLog;
    // A non-null value that is never dereferenced; it shows that a failing creation sets the
    // output to null itself.
    IQxEyeAlgo* pIAlgo = reinterpret_cast<IQxEyeAlgo*>(this);
    EXPECT_FALSE(QxCreateTrellonLogisticalAlgo(&pIAlgo));
    EXPECT_EQ(pIAlgo, nullptr);
    EXPECT_EQ(oLog.Count("Init Algo false"), 1);
    pIAlgo = reinterpret_cast<IQxEyeAlgo*>(this);
    EXPECT_FALSE(QxCreateTrellonGetObjCenter(&pIAlgo));
    EXPECT_EQ(pIAlgo, nullptr);
    EXPECT_FALSE(QxCreateTrellonLogisticalAlgo(nullptr));
    EXPECT_FALSE(QxCreateTrellonGetObjCenter(nullptr));
}

TEST_F(AlgoFactoryTest, ObjectCentreAdapterMakesObjectsWithACommonHandle)
{
    IQxEyeAlgo* pIAlgo = nullptr;
    ASSERT_EQ(m_pFactory->CreateAlgo(kQxAlgoTypeObjCenter, Dev(), &pIAlgo), 0);
    auto* pICenter = dynamic_cast<IQxTrellonGetObjCenter*>(pIAlgo);
    ASSERT_NE(pICenter, nullptr);
    // The adapter has no handle of its own; each object comes from CreateHandle and goes back
    // through DestroyHandle.
    EXPECT_EQ(pICenter->GetAlgoHandle(), nullptr);

    void* pObject = pICenter->CreateHandle();
    ASSERT_NE(pObject, nullptr);
    EXPECT_EQ(Count("AlgoObjCenter", "fakeObjCenterLiveCommons"), 1);
    EXPECT_NE(Hook<void* (*)(void*)>("AlgoObjCenter", "fakeObjCenterCommonOf")(pObject), nullptr);
    EXPECT_EQ(pICenter->DestroyHandle(pObject), 1);
    EXPECT_EQ(Count("AlgoObjCenter", "fakeObjCenterLiveObjects"), 0);
    EXPECT_EQ(Count("AlgoObjCenter", "fakeObjCenterLiveCommons"), 0);

    auto fnFail = Hook<void (*)(int)>("AlgoObjCenter", "fakeObjCenterSetFail");
    fnFail(1);  // no common handle
    EXPECT_EQ(pICenter->CreateHandle(), nullptr);
    fnFail(2);  // no object: the common handle goes back
    EXPECT_EQ(pICenter->CreateHandle(), nullptr);
    // Covers both failures: in the second one the common handle had already been made and must be
    // returned.
    EXPECT_EQ(Count("AlgoObjCenter", "fakeObjCenterLiveCommons"), 0);
    pIAlgo->Release();
}

TEST_F(AlgoFactoryTest, CreateAlgoRefusesUnknownTypes)
{
    for (int nType : {0, 1, 4, 7, -1}) {
        IQxEyeAlgo* pIAlgo = nullptr;
        EXPECT_EQ(m_pFactory->CreateAlgo(nType, Dev(), &pIAlgo), kQxAlgoCreateFailed) << nType;
        EXPECT_EQ(pIAlgo, nullptr);
    }
    // The type is valid here, so the null output alone causes the refusal, with the same code as
    // an unknown type.
    EXPECT_EQ(m_pFactory->CreateAlgo(kQxAlgoTypeLogistics, Dev(), nullptr), kQxAlgoCreateFailed);
}

TEST_F(AlgoFactoryTest, CreateAlgoByNameGoesThroughTheNameTable)
{
    for (const char* szName : {"cartonslicer", "labelscanner"}) {
        void* pObject = nullptr;
        char szVersion[64] = {};
        ASSERT_EQ(m_pFactory->CreateAlgoByName(szName, Dev(), &pObject, szVersion), 0) << szName;
        ASSERT_NE(pObject, nullptr);
        EXPECT_STREQ(szVersion, "4.5.6");
        // Exactly 1 on each pass, since the object of the previous name was released before the
        // next one is made.
        EXPECT_EQ(Count("AlgoLogistics", "fakeLogisticsLiveObjects"), 1);
        static_cast<IQxUnknown*>(pObject)->Release();
        EXPECT_EQ(Count("AlgoLogistics", "fakeLogisticsLiveObjects"), 0);
    }
    // Shared by the three failures below, so none of them may touch the object pointer or the
    // version. A known name whose module cannot supply it gives kQxAlgoCreateFailed, and only a
    // name missing from the table gives QXLD_E_NAME_NOT_FOUND.
    void* pObject = nullptr;
    char szVersion[64] = "unchanged";
    // The object-centre module offers no pose turner.
    EXPECT_EQ(m_pFactory->CreateAlgoByName("poseturner", Dev(), &pObject, szVersion), kQxAlgoCreateFailed);
    EXPECT_EQ(m_pFactory->CreateAlgoByName("nosuchalgo", Dev(), &pObject, szVersion), QXLD_E_NAME_NOT_FOUND);
    EXPECT_EQ(m_pFactory->CreateAlgoByName(nullptr, Dev(), &pObject, szVersion), kQxAlgoCreateFailed);
    EXPECT_EQ(pObject, nullptr);
    EXPECT_STREQ(szVersion, "unchanged");
}

}  // namespace
}  // namespace qxtest
