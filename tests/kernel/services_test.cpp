/*
 * Exercises the kernel services against their public interfaces: memory pools, the device manager,
 * error texts, and the file, ini and named lock helpers. The pool tests follow a buffer from
 * request through return to reuse or release, with the idle time given at creation deciding how
 * long it is kept. The device tests follow reference counts as devices are added, listed and
 * removed. The file tests run in a working directory supplied by their fixture, so relative names
 * and the lock file land there.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/device_manager.h"
#include "kernel/files_utils.h"
#include "kernel/ini_file.h"
#include "kernel/mem_block.h"
#include "kernel/process_utils.h"
#include "kernel/resource_manager.h"
#include "kernel/safe.h"
#include "qxld/qxld_errors.h"
#include "support/fake_device.h"
#include "support/test_env.h"

namespace {

TEST(MemPool, BlocksHaveExactSizeAndAreCountedUntilTrimmed)
{
    QxRef<IQxRandomMemBlockPool> pool;
    ASSERT_TRUE(QxCreateRandomMemPool(0.0, pool.Out()));
    QxRef<IQxMemBlock> block;
    EXPECT_FALSE(pool->RequestBlock(0, block.Out()));
    ASSERT_TRUE(pool->RequestBlock(1000, block.Out()));
    SQxMemBlockInfo info{};
    ASSERT_TRUE(block->Lock(&info));
    EXPECT_EQ(info.nLength, 1000u);
    std::memset(info.pData, 0xAB, info.nLength);
    block->Unlock();
    // Query counts bytes lent out as well as bytes kept, so the figure stays at 1000 when the
    // block goes back and drops only once Update frees the buffer.
    EXPECT_EQ(pool->Query(), 1000u);

    block.Reset();
    EXPECT_EQ(pool->Query(), 1000u);  // kept for reuse
    pool->Update();                    // idle time 0: freed at once
    EXPECT_EQ(pool->Query(), 0u);
}

TEST(MemPool, ReturnedBuffersAreReusedAndBlocksOutliveThePool)
{
    QxRef<IQxRandomMemBlockPool> pool;
    ASSERT_TRUE(QxCreateRandomMemPool(60.0, pool.Out()));
    QxRef<IQxMemBlock> a;
    ASSERT_TRUE(pool->RequestBlock(4096, a.Out()));
    SQxMemBlockInfo infoA{};
    a->Lock(&infoA);
    uint8_t* pFirst = infoA.pData;
    a.Reset();
    pool->Update();  // within the idle time: kept
    QxRef<IQxMemBlock> b;
    ASSERT_TRUE(pool->RequestBlock(4096, b.Out()));
    SQxMemBlockInfo infoB{};
    b->Lock(&infoB);
    // The same address proves reuse: the 4096 bytes returned by the first block serve the second
    // request of equal size, since 60 seconds of idling had not passed.
    EXPECT_EQ(infoB.pData, pFirst);

    pool.Reset();  // b still usable after its pool is gone
    std::memset(infoB.pData, 1, infoB.nLength);
    b.Reset();
}

// How long the service thread may sleep before the pool has a buffer to free: one idle period
// with nothing kept (a buffer returned now is due no sooner), less once one waits.
TEST(MemPool, UpdateIsDueWhenTheOldestKeptBufferHasIdled)
{
    QxRef<IQxRandomMemBlockPool> pool;
    ASSERT_TRUE(QxCreateRandomMemPool(60.0, pool.Out()));
    EXPECT_EQ(pool->UpdateDueInMs(), 60000);
    QxRef<IQxMemBlock> block;
    ASSERT_TRUE(pool->RequestBlock(64, block.Out()));
    EXPECT_EQ(pool->UpdateDueInMs(), 60000) << "a lent block is not the pool's to free";
    block.Reset();
    const int64_t nDue = pool->UpdateDueInMs();
    // The wait is the 60000 ms idle time less what has passed since the return. The lower bound
    // leaves ten seconds of slack for a slow machine.
    EXPECT_GT(nDue, 50000);
    EXPECT_LE(nDue, 60000);

    QxRef<IQxRandomMemBlockPool> quick;
    ASSERT_TRUE(QxCreateRandomMemPool(0.0, quick.Out()));
    EXPECT_EQ(quick->UpdateDueInMs(), 1000) << "looked at once a second at most";
    ASSERT_TRUE(quick->RequestBlock(64, block.Out()));
    block.Reset();
    // With an idle time of 0 a returned buffer is due immediately. Once Update has freed it, the
    // answer goes back to the 1000 ms floor used when nothing is kept.
    EXPECT_EQ(quick->UpdateDueInMs(), 0);
    quick->Update();
    EXPECT_EQ(quick->UpdateDueInMs(), 1000);
}

TEST(MemPool, CustomBlockIsZeroFilled)
{
    QxRef<IQxMemBlock> block;
    ASSERT_TRUE(QxCreateCustomMemBlock(64, block.Out()));
    SQxMemBlockInfo info{};
    ASSERT_TRUE(block->Lock(&info));
    for (uint32_t i = 0; i < info.nLength; ++i) {
        ASSERT_EQ(info.pData[i], 0);
    }
}

using qxtest::FakeDevice;

TEST(DeviceManager, CountFirstListingAndGuidLookup)
{
    QxRef<IQxDeviceManager> mgr;
    ASSERT_TRUE(QxCreateDeviceManager(mgr.Out()));
    QxRef<IQxDevice> a(new FakeDevice(4, "{A}"));
    QxRef<IQxDevice> b(new FakeDevice(4, "{B}"));
    EXPECT_TRUE(mgr->AddDevice(a.Get()));
    EXPECT_FALSE(mgr->AddDevice(a.Get()));
    EXPECT_TRUE(mgr->AddDevice(b.Get()));
    // One reference is the test's and one the manager's; the refused second AddDevice left none
    // behind.
    EXPECT_EQ(a->RefCount(), 2);

    int32_t nCount = 0;
    // A null array asks for the count alone, which sizes the vector for the second call.
    ASSERT_TRUE(mgr->GetOpenDevices(nullptr, &nCount));
    EXPECT_EQ(nCount, 2);
    std::vector<IQxDevice*> vet(static_cast<size_t>(nCount), nullptr);
    ASSERT_TRUE(mgr->GetOpenDevices(vet.data(), &nCount));
    EXPECT_EQ(nCount, 2);
    // Listing adds a reference to every device it hands out, so the caller has to release the
    // entries. Here the count goes 2, 3 and back to 2.
    EXPECT_EQ(a->RefCount(), 3);
    SafeReleaseAll(vet);
    EXPECT_EQ(a->RefCount(), 2);

    QxRef<IQxDevice> found;
    ASSERT_TRUE(mgr->FindByGUID("{B}", found.Out()));
    EXPECT_EQ(found.Get(), b.Get());
    EXPECT_FALSE(mgr->FindByGUID("{C}", found.Out()));

    EXPECT_TRUE(mgr->Contains(a.Get()));
    EXPECT_TRUE(mgr->RemoveDevice(a.Get()));
    EXPECT_FALSE(mgr->Contains(a.Get()));
    EXPECT_FALSE(mgr->RemoveDevice(a.Get()));
    EXPECT_EQ(a->RefCount(), 1);
}

TEST(ResourceManager, KnownCodesHaveTextsUnknownOnesSaySo)
{
    QxRef<IQxResourceManager> res;
    ASSERT_TRUE(QxCreateResourceManager(res.Out()));
    char sz[256];
    EXPECT_TRUE(res->GetErrorText(QXLD_E_NOT_INIT, sz, sizeof(sz)));
    EXPECT_STREQ(sz, "SDK not initialised");
    // An unknown code returns false yet still fills the buffer with a printable text, so callers
    // can show it without checking the result.
    EXPECT_FALSE(res->GetErrorText(-12345, sz, sizeof(sz)));
    EXPECT_STREQ(sz, "Unknown error -12345");
    char szSmall[8];
    res->GetErrorText(QXLD_E_NOT_INIT, szSmall, sizeof(szSmall));
    // A text too long for the buffer is cut and still terminated: 8 bytes hold 7 characters and
    // the zero.
    EXPECT_EQ(std::strlen(szSmall), 7u);
}

class FilesTest : public qxtest::WorkDirTest {};

TEST_F(FilesTest, CurrentDirectoryNamesAndPresence)
{
    char sz[256];
    ASSERT_TRUE(QxFilesUtils::MakeCurDirFileName("QxConfigure", "ini", sz, sizeof(sz)));
    EXPECT_EQ(std::string(sz), m_oDir.Path() + "/QxConfigure.ini");
    // These file helpers answer 0 for yes or success and nonzero otherwise, unlike
    // MakeCurDirFileName and GetPurePath, which return true on success.
    EXPECT_NE(QxFilesUtils::IsFileExist(sz), 0);
    char szTiny[4];
    EXPECT_FALSE(QxFilesUtils::MakeCurDirFileName("QxConfigure", "ini", szTiny, sizeof(szTiny)));

    const char kData[] = "hello";
    ASSERT_EQ(QxFilesUtils::WriteFile(sz, kData, 5, false), 0);
    EXPECT_EQ(QxFilesUtils::IsFileExist(sz), 0);
    EXPECT_NE(QxFilesUtils::DoesDirExist(sz), 0);
    int nSize = 0;
    // A null buffer asks for the file's size. In the second call nSize goes in as the buffer's
    // capacity, 16, and comes back as the bytes read, 5.
    ASSERT_EQ(QxFilesUtils::ReadFile(sz, nullptr, &nSize), 0);
    EXPECT_EQ(nSize, 5);
    char buf[16] = {};
    nSize = sizeof(buf);
    ASSERT_EQ(QxFilesUtils::ReadFile(sz, buf, &nSize), 0);
    EXPECT_EQ(nSize, 5);
    EXPECT_STREQ(buf, "hello");

    // Creates the missing parents too, as neither a nor a/b exists beforehand.
    EXPECT_EQ(QxFilesUtils::CreateDir("a/b/c"), 0);
    EXPECT_EQ(QxFilesUtils::DoesDirExist("a/b/c"), 0);
    char szDir[256];
    ASSERT_TRUE(QxFilesUtils::GetPurePath("/x/y/z.txt", szDir, sizeof(szDir)));
    EXPECT_STREQ(szDir, "/x/y");
}

TEST_F(FilesTest, IniValuesWithDefaults)
{
    // The same key sits in two sections to show that the section decides: 0 from Global, 7 from
    // other. Section and key names match regardless of case, and blanks around the equals sign are
    // dropped while the one inside the value stays.
    m_oDir.WriteFile("a.ini", "[Global]\nOnlyRunPgm=0\nName = head one\nBad=abc\n[other]\nOnlyRunPgm=7\n");
    EXPECT_EQ(QxIniUtils::GetProfileInt("Global", "OnlyRunPgm", 1, "a.ini"), 0);
    EXPECT_EQ(QxIniUtils::GetProfileInt("global", "onlyrunpgm", 1, "a.ini"), 0);
    EXPECT_EQ(QxIniUtils::GetProfileInt("Other", "OnlyRunPgm", 1, "a.ini"), 7);
    EXPECT_EQ(QxIniUtils::GetProfileInt("Global", "Missing", 5, "a.ini"), 5);
    EXPECT_EQ(QxIniUtils::GetProfileInt("Global", "Bad", 5, "a.ini"), 5);
    EXPECT_EQ(QxIniUtils::GetProfileInt("Global", "OnlyRunPgm", 9, "missing.ini"), 9);
    EXPECT_EQ(QxIniUtils::GetProfileString("Global", "Name", "", "a.ini"), "head one");

    // Leading decimal digits, else the default; never octal, hexadecimal or undefined.
    struct SCase {
        const char* szValue;
        int nExpected;
    };
    // Parsing stops at the first character that is not a digit, so 0x10 gives 0 and "12 heads"
    // gives 12. No leading digit at all gives the default 5, and values beyond 32 bits are clamped
    // to the nearest limit.
    for (const SCase& c : {SCase{"010", 10}, SCase{"0x10", 0}, SCase{"no", 5}, SCase{"", 5}, SCase{"12 heads", 12},
                           SCase{"-3", -3}, SCase{"+4", 4}, SCase{"99999999999999999999", INT32_MAX},
                           SCase{"-99999999999999999999", INT32_MIN}, SCase{"2147483647", INT32_MAX}}) {
        m_oDir.WriteFile("b.ini", std::string("[Global]\nOnlyRunPgm=") + c.szValue + "\n");
        EXPECT_EQ(QxIniUtils::GetProfileInt("Global", "OnlyRunPgm", 5, "b.ini"), c.nExpected) << c.szValue;
    }
}

TEST_F(FilesTest, NamedLockIsExclusiveUntilReleased)
{
    const int h = QxProcessUtils::AcquireNamedLock("QuilmDetectSDK");
    ASSERT_GE(h, 0);
    EXPECT_EQ(QxProcessUtils::NamedLockPath("QuilmDetectSDK"), m_oDir.Path() + "/QuilmDetectSDK.lock");
    // A second open file description conflicts, as another process would.
    EXPECT_LT(QxProcessUtils::AcquireNamedLock("QuilmDetectSDK"), 0);
    // Releasing must really free the name: the next acquire succeeds, where the one before it was
    // refused.
    QxProcessUtils::ReleaseNamedLock(h);
    const int h2 = QxProcessUtils::AcquireNamedLock("QuilmDetectSDK");
    EXPECT_GE(h2, 0);
    QxProcessUtils::ReleaseNamedLock(h2);
}

}  // namespace
