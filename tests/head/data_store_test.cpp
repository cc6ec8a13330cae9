// The application data store: records, CRC, backup and repair, the sector window, and the
// store on a simulated head (persistence, threads, other writers of its flash).
#include <gtest/gtest.h>

#include "support/byte_pattern.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "head/chain/device_defaults.h"
#include "head/wire_bytes.h"
#include "head/xilinx_device_data_store.h"
#include "kernel/safe.h"
#include "kernel/verify_utils.h"
#include "device_fixture.h"

namespace {

// Head memory in a map, with transfer counters and switches to fail transfers.
class CMemoryDevice : public CQxDeviceChainDefaults {
public:
    int ReadDeviceMemory(uint32_t nAddress, void* pBuffer, int32_t nLength) override
    {
        _Gate();
        std::lock_guard<std::mutex> g(m_oLock);
        ++m_nReads;
        if (m_nFailReads > 0) {
            --m_nFailReads;
            return -79997;
        }
        auto* p = static_cast<uint8_t*>(pBuffer);
        for (int32_t i = 0; i < nLength; ++i) {
            auto it = m_mapBytes.find(nAddress + static_cast<uint32_t>(i));
            p[i] = it == m_mapBytes.end() ? 0xFF : it->second;
        }
        return 0;
    }
    int WriteDeviceMemory(uint32_t nAddress, const void* pData, int32_t nLength) override
    {
        _Gate();
        std::lock_guard<std::mutex> g(m_oLock);
        ++m_nWrites;
        m_vetWrites.push_back({nAddress, static_cast<uint32_t>(nLength)});
        if (m_nFailWrites > 0) {
            --m_nFailWrites;
            return -79996;
        }
        Poke(nAddress, pData, static_cast<uint32_t>(nLength));
        return 0;
    }
    void Poke(uint32_t nAddress, const void* pData, uint32_t nLength)
    {
        const auto* p = static_cast<const uint8_t*>(pData);
        for (uint32_t i = 0; i < nLength; ++i) {
            m_mapBytes[nAddress + i] = p[i];
        }
    }
    uint8_t Peek(uint32_t nAddress) { return m_mapBytes.count(nAddress) ? m_mapBytes[nAddress] : 0xFF; }

    // The calling thread's next transfer stops inside the head until ReleasePause; transfers
    // of other threads in that time are counted.
    void ArmPause()
    {
        std::lock_guard<std::mutex> g(m_oPauseLock);
        m_idPause = std::this_thread::get_id();
    }
    bool WaitPaused()
    {
        std::unique_lock<std::mutex> g(m_oPauseLock);
        return m_cvPause.wait_for(g, std::chrono::seconds(10), [&] { return m_bPaused; });
    }
    void ReleasePause()
    {
        std::lock_guard<std::mutex> g(m_oPauseLock);
        m_bGo = true;
        m_cvPause.notify_all();
    }
    int OthersWhilePaused()
    {
        std::lock_guard<std::mutex> g(m_oPauseLock);
        return m_nOthersWhilePaused;
    }

    std::mutex m_oLock;
    std::map<uint32_t, uint8_t> m_mapBytes;
    int m_nReads = 0;
    int m_nWrites = 0;
    int m_nFailReads = 0;
    int m_nFailWrites = 0;
    std::vector<std::pair<uint32_t, uint32_t>> m_vetWrites;

private:
    void _Gate()
    {
        std::unique_lock<std::mutex> g(m_oPauseLock);
        if (m_idPause == std::this_thread::get_id()) {
            m_idPause = std::thread::id();
            m_bPaused = true;
            m_cvPause.notify_all();
            m_cvPause.wait(g, [&] { return m_bGo; });
            m_bPaused = false;
        } else if (m_bPaused) {
            ++m_nOthersWhilePaused;
        }
    }

    std::mutex m_oPauseLock;
    std::condition_variable m_cvPause;
    std::thread::id m_idPause;
    bool m_bPaused = false;
    bool m_bGo = false;
    int m_nOthersWhilePaused = 0;
};

// True while thread nTid of this process sleeps in a futex wait (a lock or condition).
bool IsWaitingOnALock(pid_t nTid)
{
    std::ifstream in("/proc/self/task/" + std::to_string(nTid) + "/syscall");
    std::string strNumber;
    in >> strNumber;
    return strNumber == std::to_string(SYS_futex);
}

class DataStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pDevice = new CMemoryDevice();
        ASSERT_TRUE(QxCreateXilinxDeviceDataStore(m_pDevice, m_pStore.Out()));
    }
    void TearDown() override
    {
        m_pStore.Reset();
        static_cast<IQxDevice*>(m_pDevice)->Release();
    }
    CQxXilinxDeviceDataStore* Store() { return static_cast<CQxXilinxDeviceDataStore*>(m_pStore.Get()); }
    static uint32_t Primary(uint32_t nKey) { return kDataStorePrimaryBase + 64 * nKey; }
    static uint32_t Backup(uint32_t nKey) { return kDataStoreBackupBase + 64 * nKey; }

    CMemoryDevice* m_pDevice = nullptr;
    QxRef<IQxDeviceAppDataStore> m_pStore;
};

TEST_F(DataStoreTest, RecordsOfEveryAllowedLengthReadBackAndSixtyOneIsRefused)
{
    for (uint32_t nLength : {0u, 1u, 59u, 60u}) {
        SCOPED_TRACE(nLength);
        const uint32_t nKey = nLength + 3;
        const std::vector<uint8_t> vetData = BytePattern(nLength, static_cast<uint8_t>(nKey));
        ASSERT_EQ(m_pStore->WriteAppData(nKey, vetData.data(), nLength), 0);
        std::vector<uint8_t> vetBack(nLength + 1, 0xEE);
        ASSERT_EQ(m_pStore->ReadAppData(nKey, vetBack.data(), nLength), 0);
        EXPECT_TRUE(std::equal(vetData.begin(), vetData.end(), vetBack.begin()));
        EXPECT_EQ(vetBack[nLength], 0xEE);  // nothing past the record's length
        // Both copies carry the record: length, data, CRC over length and data, zeros.
        for (uint32_t nAddress : {Primary(nKey), Backup(nKey)}) {
            EXPECT_EQ(m_pDevice->Peek(nAddress), nLength);
            uint8_t byRecord[64];
            for (uint32_t i = 0; i < 64; ++i) {
                byRecord[i] = m_pDevice->Peek(nAddress + i);
            }
            EXPECT_EQ(QxWire::GetU16LE(byRecord + 2 + nLength), QxVerifyUtils::CalcCRC16(byRecord, nLength + 2, 0xFFFF));
            for (uint32_t i = nLength + 4; i < 64; ++i) {
                EXPECT_EQ(byRecord[i], 0) << i;
            }
        }
    }
    const int nWrites = m_pDevice->m_nWrites;
    const int nReads = m_pDevice->m_nReads;
    uint8_t by[61] = {};
    EXPECT_EQ(m_pStore->WriteAppData(1, by, 61), -59998);
    EXPECT_EQ(m_pStore->ReadAppData(1, by, 61), -59998);
    EXPECT_EQ(m_pDevice->m_nWrites, nWrites);
    EXPECT_EQ(m_pDevice->m_nReads, nReads);
}

TEST_F(DataStoreTest, EveryWriteReachesTheHeadAsOneSectorPerCopy)
{
    ASSERT_EQ(m_pStore->WriteAppData(9, "abcd", 4), 0);
    ASSERT_EQ(m_pDevice->m_vetWrites.size(), 2u);
    EXPECT_EQ(m_pDevice->m_vetWrites[0], std::make_pair(Primary(9) & ~511u, 512u));
    EXPECT_EQ(m_pDevice->m_vetWrites[1], std::make_pair(Backup(9) & ~511u, 512u));
}

TEST_F(DataStoreTest, OtherLengthIsRefusedAndLeavesTheBuffer)
{
    ASSERT_EQ(m_pStore->WriteAppData(5, "abcd", 4), 0);
    uint8_t by[8];
    std::memset(by, 0x11, sizeof(by));
    EXPECT_EQ(m_pStore->ReadAppData(5, by, 8), -59986);
    for (uint8_t b : by) {
        EXPECT_EQ(b, 0x11);
    }
    EXPECT_EQ(m_pStore->ReadAppData(6, by, 4), -59986);  // never written: erased flash
}

TEST_F(DataStoreTest, BrokenPrimaryIsReadFromTheBackupAndRepaired)
{
    const std::vector<uint8_t> vetData = BytePattern(20, 3);
    ASSERT_EQ(m_pStore->WriteAppData(12, vetData.data(), 20), 0);
    const uint8_t byFlipped = static_cast<uint8_t>(m_pDevice->Peek(Primary(12) + 7) ^ 0x40);
    m_pDevice->Poke(Primary(12) + 7, &byFlipped, 1);
    Store()->InvalidateRange(Primary(12), 64);  // the flash changed behind the store's back

    std::vector<uint8_t> vetBack(20);
    ASSERT_EQ(m_pStore->ReadAppData(12, vetBack.data(), 20), 0);
    EXPECT_EQ(vetBack, vetData);
    EXPECT_EQ(m_pDevice->Peek(Primary(12) + 7), vetData[5]);  // repaired in the head

    // The backup itself is not needed any more.
    const uint8_t byBroken = static_cast<uint8_t>(m_pDevice->Peek(Backup(12) + 7) ^ 0x40);
    m_pDevice->Poke(Backup(12) + 7, &byBroken, 1);
    Store()->InvalidateRange(Backup(12), 64);
    std::fill(vetBack.begin(), vetBack.end(), 0);
    ASSERT_EQ(m_pStore->ReadAppData(12, vetBack.data(), 20), 0);
    EXPECT_EQ(vetBack, vetData);
}

TEST_F(DataStoreTest, BothCopiesBrokenIsCRCErrorAndCopiesNothing)
{
    ASSERT_EQ(m_pStore->WriteAppData(30, "0123456789", 10), 0);
    for (uint32_t nAddress : {Primary(30) + 4, Backup(30) + 4}) {
        const uint8_t by = static_cast<uint8_t>(m_pDevice->Peek(nAddress) + 1);
        m_pDevice->Poke(nAddress, &by, 1);
    }
    Store()->InvalidateRange(0, 0xFFFFFFFF);
    char sz[10];
    std::memset(sz, 'x', sizeof(sz));
    EXPECT_EQ(m_pStore->ReadAppData(30, sz, 10), -59987);
    EXPECT_EQ(std::string(sz, 10), std::string(10, 'x'));
}

TEST_F(DataStoreTest, NeighbouringKeysComeFromTheWindow)
{
    ASSERT_EQ(m_pStore->WriteAppData(21, "\x01", 1), 0);
    ASSERT_EQ(m_pStore->WriteAppData(19, "abcdefgh", 8), 0);
    uint8_t by = 0;
    ASSERT_EQ(m_pStore->ReadAppData(21, &by, 1), 0);  // loads the primary window
    const int nReads = m_pDevice->m_nReads;
    uint8_t by8[8];
    ASSERT_EQ(m_pStore->ReadAppData(19, by8, 8), 0);
    EXPECT_EQ(m_pDevice->m_nReads, nReads);
    EXPECT_EQ(Store()->WindowBase(), Primary(21) & ~511u);
}

TEST_F(DataStoreTest, FailedWindowLoadLeavesNoWindow)
{
    ASSERT_EQ(m_pStore->WriteAppData(2, "ab", 2), 0);
    Store()->InvalidateRange(0, 0xFFFFFFFF);
    m_pDevice->m_nFailReads = 2;  // primary and backup
    char sz[2];
    EXPECT_EQ(m_pStore->ReadAppData(2, sz, 2), -79997);
    EXPECT_EQ(Store()->WindowBase(), 0xFFFFFFFFu);
    const int nReads = m_pDevice->m_nReads;
    EXPECT_EQ(m_pStore->ReadAppData(2, sz, 2), 0);  // goes to the head again
    EXPECT_EQ(m_pDevice->m_nReads, nReads + 1);
}

TEST_F(DataStoreTest, FailedPrimaryWriteSkipsTheBackup)
{
    m_pDevice->m_nFailWrites = 1;
    EXPECT_EQ(m_pStore->WriteAppData(4, "ab", 2), -79996);
    EXPECT_EQ(m_pDevice->m_nWrites, 1);
    EXPECT_EQ(m_pDevice->Peek(Backup(4)), 0xFF);
}

TEST_F(DataStoreTest, KeysBeyondTheConfigurationRegionAreRefused)
{
    // The last key whose backup still ends inside 0x2000000 + 0x20000.
    ASSERT_LE(Backup(kDataStoreKeyCount - 1) + 64, 0x2020000u);
    EXPECT_EQ(m_pStore->WriteAppData(kDataStoreKeyCount - 1, "a", 1), 0);
    EXPECT_EQ(m_pStore->WriteAppData(kDataStoreKeyCount, "a", 1), -59998);
    // 262144 would land its primary copy on key 0's backup.
    EXPECT_EQ(m_pStore->WriteAppData(262144, "a", 1), -59998);
    char c;
    EXPECT_EQ(m_pStore->ReadAppData(262144, &c, 1), -59998);
}

TEST_F(DataStoreTest, DetachedStoreAnswersNotOpen)
{
    Store()->Detach();
    EXPECT_EQ(m_pStore->WriteAppData(1, "a", 1), -79988);
    char c;
    EXPECT_EQ(m_pStore->ReadAppData(1, &c, 1), -79988);
}

// The second writer is made to arrive while the first is inside the head: it must wait for
// the store (never reach the head in between), and both records come back whole.
TEST_F(DataStoreTest, ASecondWriterWaitsWhileTheFirstIsInsideTheHead)
{
    const std::vector<uint8_t> vetFirst = BytePattern(20, 1);
    const std::vector<uint8_t> vetSecond = BytePattern(30, 2);
    int nFirst = 1;
    int nSecond = 1;
    std::thread tFirst([&] {
        m_pDevice->ArmPause();
        nFirst = m_pStore->WriteAppData(1, vetFirst.data(), 20);
    });
    ASSERT_TRUE(m_pDevice->WaitPaused());
    std::atomic<pid_t> nSecondTid{0};
    std::thread tSecond([&] {
        nSecondTid = gettid();
        nSecond = m_pStore->WriteAppData(2, vetSecond.data(), 30);  // key 2 shares key 1's sector
    });
    // Either the second writer is held at a lock or it got into the head.
    const bool bSettled = qxtest::WaitUntil(
        [&] {
            return m_pDevice->OthersWhilePaused() > 0 || (nSecondTid != 0 && IsWaitingOnALock(nSecondTid));
        },
        std::chrono::seconds(10));
    // Held for good, not passing by.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const int nOthers = m_pDevice->OthersWhilePaused();
    m_pDevice->ReleasePause();
    tFirst.join();
    tSecond.join();
    ASSERT_TRUE(bSettled);
    EXPECT_EQ(nOthers, 0) << "the second writer reached the head while the first was inside";
    EXPECT_EQ(nFirst, 0);
    EXPECT_EQ(nSecond, 0);
    std::vector<uint8_t> vetBack(20);
    ASSERT_EQ(m_pStore->ReadAppData(1, vetBack.data(), 20), 0);
    EXPECT_EQ(vetBack, vetFirst);
    vetBack.resize(30);
    ASSERT_EQ(m_pStore->ReadAppData(2, vetBack.data(), 30), 0);
    EXPECT_EQ(vetBack, vetSecond);
}

// ---- on a simulated head ----

class StoreOnHeadTest : public qxtest::DeviceTest {
protected:
    // A new device started on the head, and its store in *pStore.
    CQxXilinxTrellonDevice* OpenStore(QxRef<IQxDeviceAppDataStore>& pStore)
    {
        CQxXilinxTrellonDevice* p = MakeDevice();
        StartUp(p);
        EXPECT_EQ(p->GetDeviceAppDataStore(pStore.Out()), 0);
        return p;
    }
};

TEST_F(StoreOnHeadTest, RecordsSurviveAReconnectToTheSameHead)
{
    QxRef<IQxDeviceAppDataStore> pStore;
    OpenStore(pStore);
    ASSERT_NE(pStore.Get(), nullptr);
    const std::vector<uint8_t> vetData = BytePattern(60, 9);
    ASSERT_EQ(pStore->WriteAppData(55, vetData.data(), 60), 0);
    ASSERT_EQ(pStore->WriteAppData(0, nullptr, 0), 0);
    // Store addresses go out as data areas below 0x40000000, taken modulo 2^32.
    bool bPrimaryArea = false;
    for (const SQxSimRequestRecord& r : Seen(13)) {
        bPrimaryArea |= QxWire::GetU32LE(r.vetPayload.data()) == ((kDataStorePrimaryBase + 64 * 55 - 0x40000000u) & ~511u);
    }
    EXPECT_TRUE(bPrimaryArea);
    pStore.Reset();

    // A new device, a new connection, the same head.
    OpenStore(pStore);
    ASSERT_NE(pStore.Get(), nullptr);
    std::vector<uint8_t> vetBack(60);
    ASSERT_EQ(pStore->ReadAppData(55, vetBack.data(), 60), 0);
    EXPECT_EQ(vetBack, vetData);
    EXPECT_EQ(pStore->ReadAppData(0, nullptr, 0), 0);
}

TEST_F(StoreOnHeadTest, FourThreadsWritingDifferentKeysAllReadBackIntact)
{
    QxRef<IQxDeviceAppDataStore> pStore;
    OpenStore(pStore);
    ASSERT_NE(pStore.Get(), nullptr);
    constexpr int kThreads = 4;
    constexpr int kRounds = 15;
    std::vector<std::thread> vetThreads;
    std::array<int, kThreads> nFailures{};
    for (int t = 0; t < kThreads; ++t) {
        vetThreads.emplace_back([&, t] {
            // Keys of one thread sit in the sectors of the others' (t, t + 4, ...).
            for (int r = 0; r < kRounds; ++r) {
                const uint32_t nKey = static_cast<uint32_t>(t + kThreads * (r % 4));
                const std::vector<uint8_t> vet = BytePattern(16 + t, static_cast<uint8_t>(nKey * 3 + r));
                nFailures[t] += pStore->WriteAppData(nKey, vet.data(), static_cast<uint32_t>(vet.size())) != 0;
            }
        });
    }
    for (auto& th : vetThreads) {
        th.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(nFailures[t], 0);
        for (int k = 0; k < 4; ++k) {
            const uint32_t nKey = static_cast<uint32_t>(t + kThreads * k);
            const int nLastRound = k + 4 * ((kRounds - 1 - k) / 4);
            const std::vector<uint8_t> vetWant = BytePattern(16 + t, static_cast<uint8_t>(nKey * 3 + nLastRound));
            std::vector<uint8_t> vetBack(vetWant.size());
            ASSERT_EQ(pStore->ReadAppData(nKey, vetBack.data(), static_cast<uint32_t>(vetBack.size())), 0) << nKey;
            EXPECT_EQ(vetBack, vetWant) << nKey;
        }
    }
}

TEST_F(StoreOnHeadTest, AWriteThroughTheDevicePathIsNotUndoneByTheStore)
{
    QxRef<IQxDeviceAppDataStore> pStore;
    CQxXilinxTrellonDevice* p = OpenStore(pStore);
    ASSERT_NE(pStore.Get(), nullptr);
    ASSERT_EQ(pStore->WriteAppData(1, "one", 3), 0);
    char sz[3];
    ASSERT_EQ(pStore->ReadAppData(1, sz, 3), 0);  // the window now holds the primary sector

    // Another writer (a configuration record, say) puts bytes into the same sector, beside
    // the records the store keeps there.
    const uint32_t nOther = kDataStorePrimaryBase + 64 * 6;
    const std::vector<uint8_t> vetOther(64, 0xAB);
    ASSERT_EQ(p->WriteDeviceMemory(nOther, vetOther.data(), 64), 0);

    // The store's next write in that sector must not put the old bytes back.
    ASSERT_EQ(pStore->WriteAppData(2, "two", 3), 0);
    std::vector<uint8_t> vetBack(64);
    ASSERT_EQ(p->ReadDeviceMemory(nOther, vetBack.data(), 64), 0);
    EXPECT_EQ(vetBack, vetOther);

    // The backup area lies inside the default configuration's region (0x2000000): the store
    // rewrites its record there and keeps the configuration's bytes around it.
    const uint32_t nConfig = 0x2000000;
    const std::vector<uint8_t> vetConfig(0x400, 0x5C);
    ASSERT_EQ(p->WriteDeviceMemory(nConfig, vetConfig.data(), static_cast<int32_t>(vetConfig.size())), 0);
    ASSERT_EQ(pStore->WriteAppData(3, "three", 5), 0);
    std::vector<uint8_t> vetConfigBack(64);
    ASSERT_EQ(p->ReadDeviceMemory(kDataStoreBackupBase + 64 * 4, vetConfigBack.data(), 64), 0);
    EXPECT_EQ(vetConfigBack, std::vector<uint8_t>(64, 0x5C));
    ASSERT_EQ(pStore->ReadAppData(3, sz, 3), -59986);  // length 5 stored
    char sz5[5];
    ASSERT_EQ(pStore->ReadAppData(3, sz5, 5), 0);
    EXPECT_EQ(std::string(sz5, 5), "three");
}

// A write the head refused must not reach flash later with the next write of its sector, and
// the store must not answer the refused value afterwards either.
TEST_F(StoreOnHeadTest, AFailedWriteNeverReachesTheHeadWithALaterOne)
{
    QxRef<IQxDeviceAppDataStore> pStore;
    OpenStore(pStore);
    ASSERT_NE(pStore.Get(), nullptr);
    ASSERT_EQ(pStore->WriteAppData(4, "old", 3), 0);
    ASSERT_EQ(pStore->WriteAppData(5, "five", 4), 0);

    const uint32_t nPrimary = kDataStorePrimaryBase + 64 * 4 - 0x40000000u;  // flash address, modulo 2^32
    const uint64_t nSector = nPrimary & ~511u;
    m_pHead->Flash().FailRange(true, nSector, 512, -79990);
    EXPECT_EQ(pStore->WriteAppData(4, "new", 3), -79990);
    m_pHead->Flash().FailRange(true, 0, 0, 0);
    char sz[4] = {};
    ASSERT_EQ(pStore->ReadAppData(4, sz, 3), 0);
    EXPECT_EQ(std::string(sz, 3), "old") << "the store answers what the head holds";

    // Key 6 shares the primary sector with key 4.
    ASSERT_EQ(pStore->WriteAppData(6, "six", 3), 0);
    pStore.Reset();

    OpenStore(pStore);
    ASSERT_NE(pStore.Get(), nullptr);
    ASSERT_EQ(pStore->ReadAppData(4, sz, 3), 0);
    EXPECT_EQ(std::string(sz, 3), "old");
    ASSERT_EQ(pStore->ReadAppData(6, sz, 3), 0);
    EXPECT_EQ(std::string(sz, 3), "six");
    ASSERT_EQ(pStore->ReadAppData(5, sz, 4), 0);
    EXPECT_EQ(std::string(sz, 4), "five");
    std::vector<uint8_t> vetPrimary(64);
    m_pHead->Flash().Read(nPrimary, vetPrimary.data(), 64);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(vetPrimary.data()) + 2, 3), "old") << "bytes at the head";
}

}  // namespace
