/*
 * Starts and stops the SDK inside the test process and checks what the shared application object,
 * its two threads and its named lock look like afterwards. SDKInit creates the object that
 * GetApplication returns, and SDKDestroy removes it, so thread counts taken before and after show
 * whether a failed or repeated start leaves threads behind. Other tests go through the
 * application's accessors and compare reference counts. Some settings are made through static
 * calls that need no application, so the tests that change them do so before SDKInit.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "capture/data_capture_engine.h"
#include "head/xilinx_device_eth_config.h"
#include "kernel/device_manager.h"
#include "kernel/global_setting.h"
#include "kernel/mem_block.h"
#include "kernel/process_utils.h"
#include "head/chain/ethernet_eye_config.h"
#include "sdk_fixture.h"

namespace {

using qxtest::FakeDevice;

class ApplicationTest : public qxtest::WorkDirTest {
protected:
    // Also runs after a failed ASSERT, so a broken test does not hand a running application to the
    // next one. Tests that have already called SDKDestroy end with a second call, which does no
    // harm.
    void TearDown() override { SDKDestroy(); }
};

TEST_F(ApplicationTest, SecondInitKeepsTheOneApplication)
{
    const int nBefore = qxtest::SdkThreadCount();
    ASSERT_EQ(SDKInit(7), 0);
    CQxApplication* pApp = GetApplication();
    ASSERT_NE(pApp, nullptr);
    EXPECT_EQ(pApp->GetInitValue(), 7);
    const int nRunning = qxtest::SdkThreadCount();
    EXPECT_EQ(nRunning, nBefore + 2);  // system and task threads
    // A repeated init reports success but keeps the existing object and starts no further threads.
    EXPECT_EQ(SDKInit(9), 0);
    EXPECT_EQ(GetApplication(), pApp);
    EXPECT_EQ(qxtest::SdkThreadCount(), nRunning);
    SDKDestroy();
    EXPECT_EQ(GetApplication(), nullptr);
    EXPECT_EQ(qxtest::SdkThreadCount(), nBefore);
}

TEST_F(ApplicationTest, DestroyWithoutInitIsHarmlessAndInitAfterDestroyStartsFresh)
{
    SDKDestroy();
    ASSERT_EQ(SDKInit(0), 0);
    CQxApplication* pFirst = GetApplication();
    // The temporary vector lives until the end of this statement, so its data pointer is valid for
    // the duration of the call and no longer.
    pFirst->AddIPConflictDevice(std::vector<uint8_t>(492, 1).data());
    SDKDestroy();
    ASSERT_EQ(SDKInit(0), 0);
    int nCount = -1;
    // The conflict added to the first application must not show up in the second. nCount starts at
    // -1 so that a 0 proves the call wrote it.
    EXPECT_EQ(GetApplication()->GetIPConflictDevice(&nCount), nullptr);
    EXPECT_EQ(nCount, 0);
}

TEST_F(ApplicationTest, HeldLockMakesInitFailWithoutThreads)
{
    // The test takes the lock under the SDK's own name, so SDKInit finds it held. The thread count
    // is read after that and must not move when init fails.
    const int hLock = QxProcessUtils::AcquireNamedLock("QuilmDetectSDK");
    ASSERT_GE(hLock, 0);
    const int nBefore = qxtest::SdkThreadCount();
    EXPECT_EQ(SDKInit(0), -60000);
    EXPECT_EQ(GetApplication(), nullptr);
    EXPECT_EQ(qxtest::SdkThreadCount(), nBefore);
    QxProcessUtils::ReleaseNamedLock(hLock);
    // The earlier failure leaves nothing that blocks a later start once the lock is free.
    EXPECT_EQ(SDKInit(0), 0);
}

TEST_F(ApplicationTest, OnlyRunPgmZeroTakesNoLock)
{
    // Has to be on disk before SDKInit, which with this setting succeeds although the lock is
    // held.
    m_oDir.WriteFile("QxConfigure.ini", "[Global]\nOnlyRunPgm=0\n");
    const int hLock = QxProcessUtils::AcquireNamedLock("QuilmDetectSDK");
    ASSERT_GE(hLock, 0);
    EXPECT_EQ(SDKInit(0), 0);
    QxProcessUtils::ReleaseNamedLock(hLock);
}

TEST_F(ApplicationTest, InitFailureAfterThreadsStartStopsThem)
{
    const int nBefore = qxtest::SdkThreadCount();
    CQxApplication::SetInitFaultForTest(true);
    EXPECT_EQ(SDKInit(0), -60000);
    // The fault switch is static and would make later inits fail as well, so it is cleared before
    // the checks.
    CQxApplication::SetInitFaultForTest(false);
    EXPECT_EQ(GetApplication(), nullptr);
    EXPECT_EQ(qxtest::SdkThreadCount(), nBefore);
}

TEST_F(ApplicationTest, DeviceListFileIsHandedToTheSettingsOnlyWhenPresent)
{
    // The list path is held outside the application, so it is emptied first to give the test a
    // known start.
    QxGlobalSetting::SetDeviceList("");
    ASSERT_EQ(SDKInit(0), 0);
    EXPECT_EQ(QxGlobalSetting::GetDeviceList(), "");
    SDKDestroy();
    m_oDir.WriteFile("DeviceList.ini", "[Global]\nDeviceCount=0\n");
    ASSERT_EQ(SDKInit(0), 0);
    EXPECT_EQ(QxGlobalSetting::GetDeviceList(), m_oDir.Path() + "/DeviceList.ini");
}

TEST_F(ApplicationTest, ShutdownClosesOpenDevicesAndReleasesQueuedTasks)
{
    ASSERT_EQ(SDKInit(0), 0);
    QxRef<FakeDevice> dev(new FakeDevice());
    {
        // The inner scope drops the manager reference before shutdown, so it cannot distort the
        // final count.
        QxRef<IQxDeviceManager> mgr;
        ASSERT_TRUE(GetApplication()->QueryDeviceManager(mgr.Out()));
        mgr->AddDevice(dev.Get());
    }
    GetApplication()->OnDeviceLost(dev.Get());
    GetApplication()->OnDeviceLost(dev.Get());
    // The task thread wakes on a report, so the reports may be queued or already taken;
    // either way each holds the device until shutdown lets it go.
    EXPECT_LE(GetApplication()->PendingTaskCount(), 2u);
    SDKDestroy();
    // Two loss reports for one device still lead to a single close.
    EXPECT_EQ(dev->m_nCloseCalls.load(), 1);
    // The one reference left is dev itself; the manager's and those of both reports are gone.
    EXPECT_EQ(dev->RefCount(), 1);
}

TEST_F(ApplicationTest, AccessorsHandOutReferencesAndErrorTexts)
{
    ASSERT_EQ(SDKInit(0), 0);
    CQxApplication* pApp = GetApplication();
    QxRef<IQxRandomMemBlockPool> pool;
    ASSERT_TRUE(pApp->QueryMemPool(pool.Out()));
    // The count is taken as a baseline because the application holds references of its own.
    const int nCount = pool->RefCount();
    {
        QxRef<IQxRandomMemBlockPool> again;
        ASSERT_TRUE(pApp->QueryMemPool(again.Out()));
        EXPECT_EQ(pool->RefCount(), nCount + 1);
    }
    EXPECT_EQ(pool->RefCount(), nCount);
    EXPECT_FALSE(pApp->QueryMemPool(nullptr));
    QxRef<IQxDataCaptureEngine> engine;
    EXPECT_TRUE(pApp->QueryDataCaptureEngine(engine.Out()));

    char sz[256];
    EXPECT_TRUE(pApp->GetErrorInfo(-79995, sz, sizeof(sz)));
    EXPECT_STREQ(sz, "Null or unknown device handle");
    EXPECT_EQ(pApp->OnTargetCmd(0, nullptr), -80000);
    EXPECT_FALSE(pApp->IsValidDevice(nullptr));

    int n = -1;
    EXPECT_EQ(pApp->GetNetCardList(&n), nullptr);
    EXPECT_EQ(n, 0);
    SQxNetCardInfo card{};
    card.nLinkSpeed = 1000;
    pApp->AddNetCardList({card, card});
    const SQxNetCardInfo* pCards = pApp->GetNetCardList(&n);
    ASSERT_NE(pCards, nullptr);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(pCards[1].nLinkSpeed, 1000u);
    pApp->ClearNetCardList();
    EXPECT_EQ(pApp->GetNetCardList(&n), nullptr);
}

class CountingEthConfig : public IQxEthernetEyeConfig {};

TEST_F(ApplicationTest, EthernetConfigIsCreatedOnceUnderConcurrentFirstUse)
{
    std::atomic<int> nCreated{0};
    // Set before SDKInit and used on the first query. The sleep keeps the first creation open long
    // enough for the other threads to arrive while it runs.
    CQxApplication::SetEthernetEyeConfigCreator([&](IQxRandomMemBlockPool*, IQxEthernetEyeConfig** pp) {
        ++nCreated;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        *pp = new CountingEthConfig();
        return true;
    });
    ASSERT_EQ(SDKInit(0), 0);
    std::vector<std::thread> vetThreads;
    // Sized up front, so each thread writes its own element and the storage does not move under
    // them.
    std::vector<IQxEthernetEyeConfig*> vetGot(8, nullptr);
    for (size_t i = 0; i < vetGot.size(); ++i) {
        vetThreads.emplace_back([&, i] { GetApplication()->QueryEthernetEyeConfig(&vetGot[i]); });
    }
    for (auto& th : vetThreads) {
        th.join();
    }
    EXPECT_EQ(nCreated.load(), 1);
    IQxEthernetEyeConfig* pFirst = vetGot[0];
    ASSERT_NE(pFirst, nullptr);
    // Bound by reference so that SafeRelease works on the stored pointer. Each of the eight
    // queries handed out a reference that has to be given back.
    for (IQxEthernetEyeConfig*& p : vetGot) {
        EXPECT_EQ(p, pFirst);
        SafeRelease(&p);
    }
    // The lambda refers to the local nCreated, so it must not stay installed after this test
    // returns.
    CQxApplication::SetEthernetEyeConfigCreator(nullptr);
}

TEST_F(ApplicationTest, EthernetConfigIsTheHeadsOwnByDefault)
{
    // A null creator selects the built-in configuration, which the cast below identifies by its
    // concrete type.
    CQxApplication::SetEthernetEyeConfigCreator(nullptr);
    ASSERT_EQ(SDKInit(0), 0);
    IQxEthernetEyeConfig* pIConfig = nullptr;
    ASSERT_TRUE(GetApplication()->QueryEthernetEyeConfig(&pIConfig));
    EXPECT_NE(dynamic_cast<CQxXilinxDeviceEthConfig*>(pIConfig), nullptr);
    SafeRelease(&pIConfig);
}

}  // namespace
