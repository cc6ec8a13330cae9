// Kestrin heads through the C interface, against simulated heads found by DeviceList.ini.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <qxld/qxld.h>

#include "sim/sim_head.h"
#include "support/test_env.h"

namespace {

using namespace std::chrono_literals;

using qxtest::WaitUntil;

// Exercises device handling through the C interface against one simulated head. The fixture starts
// the head, names its address in DeviceList.ini, initialises the SDK and keeps the record the
// search returned; the tests open that record and compare return codes with what the head itself
// counted. StatusLog collects status callbacks in atomics, which the test body polls until a loss
// or a return shows up. Teardown destroys the SDK before the head stops, and tests that count
// threads do both steps themselves first.
struct StatusLog {
    std::atomic<int> nLast{0};
    std::atomic<int> nOffline{0};
    std::atomic<int> nOnline{0};
    // pUser is the log passed at registration, so that log has to stay alive for as long as
    // callbacks can arrive.
    static void OnStatus(int nStatus, void* pUser)
    {
        auto* p = static_cast<StatusLog*>(pUser);
        // Stored before the counters go up: a test that has waited for nOnline then finds the
        // status of that same notification, or a later one, in nLast.
        p->nLast = nStatus;
        // Only 4 (loss) and 2 (online) are counted; other values show up in nLast alone.
        if (nStatus == 4) {
            ++p->nOffline;
        } else if (nStatus == 2) {
            ++p->nOnline;
        }
    }
};

class KestrinDeviceTest : public qxtest::WorkDirTest {
protected:
    void SetUp() override
    {
        // Taken before the head and the SDK start, so the thread tests expect a return to the
        // state without either of them.
        m_nThreadsBefore = qxtest::SdkThreadCount();
        SQxSimHeadConfig cfg;
        cfg.strAddress = qxtest::UniqueLoopback();
        cfg.strSerial = "KESTRIN-0001";
        m_pHead = std::make_unique<CQxSimHead>(cfg);
        std::string strError;
        ASSERT_TRUE(m_pHead->Start(&strError)) << strError;
        // The list must exist before the search and carry the address the head was started on, as
        // the search has to return exactly this one device.
        m_oDir.WriteFile("DeviceList.ini", "[Global]\nDeviceCount=1\nDevice0=" + cfg.strAddress + "\n");
        int nInit = 0;
        ASSERT_EQ(QxLd_Init(&nInit), 0);
        ASSERT_EQ(QxLd_ResearchDevice(0x10), 0);
        int nCount = 1;
        ASSERT_EQ(QxLd_GetDalboxDeviceInfo(&m_sInfo, &nCount), 0);
        ASSERT_EQ(nCount, 1);
    }
    void TearDown() override
    {
        // The SDK goes first, as a head that stops under a live connection would look like a loss.
        // Some tests have already made these calls, so both must accept being repeated.
        QxLd_Destroy();
        m_pHead->Stop();
    }

    std::unique_ptr<CQxSimHead> m_pHead;
    SQxLdDalboxInfo m_sInfo{};
    int m_nThreadsBefore = 0;
};

TEST_F(KestrinDeviceTest, OpenTwiceGivesTwoHandlesOverOneDevice)
{
    int nError = 1;
    QxLdDeviceHandle h1 = QxLd_OpenDevice(&m_sInfo, nullptr, &nError);
    ASSERT_NE(h1, nullptr) << nError;
    // The second open shares the first one's connection (counted right after the first, so a
    // reconnect of a loaded machine later on does not count).
    const uint64_t nConnectionsAfterFirst = m_pHead->AcceptedConnections();
    QxLdDeviceHandle h2 = QxLd_OpenDevice(&m_sInfo, nullptr, &nError);
    ASSERT_NE(h2, nullptr) << nError;
    EXPECT_NE(h1, h2);
    int nOpen = 0;
    ASSERT_EQ(QxLd_GetAllOpenDevice(nullptr, &nOpen), 0);
    EXPECT_EQ(nOpen, 1);
    SQxLdDalboxInfo sSlot;
    // The fill pattern makes a write visible: byte 0 keeps 0x5A only if the call left the slot
    // alone.
    std::memset(&sSlot, 0x5A, sizeof(sSlot));
    ASSERT_EQ(QxLd_GetAllOpenDevice(&sSlot, &nOpen), 0);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(&sSlot)[0], 0x5A);  // only Dalbox boxes fill their slot
    EXPECT_EQ(m_pHead->AcceptedConnections(), nConnectionsAfterFirst);
    EXPECT_EQ(QxLd_CloseDevice(h1), 0);
    EXPECT_EQ(QxLd_CloseDevice(h2), 0);
}

// A stale handle has to be refused, not resolved to whatever device is open now. The test checks
// this over eight further opens and one restart of the SDK.
TEST_F(KestrinDeviceTest, ClosedHandleNeverNamesALaterDevice)
{
    int nError = 1;
    QxLdDeviceHandle hOld = QxLd_OpenDevice(&m_sInfo, nullptr, &nError);
    ASSERT_NE(hOld, nullptr) << nError;
    ASSERT_EQ(QxLd_CloseDevice(hOld), 0);
    // The records of later opens are the same size: an allocator hands the freed one back.
    std::set<QxLdDeviceHandle> setSeen{hOld};
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        QxLdDeviceHandle h = QxLd_OpenDevice(&m_sInfo, nullptr, &nError);
        ASSERT_NE(h, nullptr) << nError;
        // insert reports false in second when the value is already in the set, which covers hOld
        // and the handles of all earlier rounds.
        EXPECT_TRUE(setSeen.insert(h).second) << "handle value handed out twice";
        SQxVideoResolution sRes{};
        EXPECT_EQ(QxLd_GetResolution(hOld, &sRes), -79995);
        EXPECT_EQ(sRes.nWidth, 0u);
        // The return value is the rate itself, so a failure is -1 and the code comes through
        // nError; QxLd_GetResolution returns its code directly.
        EXPECT_EQ(QxLd_QueryRunningFPS(hOld, &nError), -1);
        EXPECT_EQ(nError, -79995);
        EXPECT_EQ(QxLd_CloseDevice(hOld), 0);  // names nothing any more: closes nothing
        int nOpen = 0;
        ASSERT_EQ(QxLd_GetAllOpenDevice(nullptr, &nOpen), 0);
        // Only h is open here, so a count of 1 shows that closing the stale handle did not close
        // it.
        EXPECT_EQ(nOpen, 1);
        EXPECT_EQ(QxLd_GetResolution(h, &sRes), 0);
        EXPECT_GT(sRes.nWidth, 0u);
        ASSERT_EQ(QxLd_CloseDevice(h), 0);
    }
    // Nor after the SDK was destroyed and initialised again.
    QxLd_Destroy();
    int nInit = 0;
    ASSERT_EQ(QxLd_Init(&nInit), 0);
    ASSERT_EQ(QxLd_ResearchDevice(0x10), 0);
    int nCount = 1;
    ASSERT_EQ(QxLd_GetDalboxDeviceInfo(&m_sInfo, &nCount), 0);
    ASSERT_EQ(nCount, 1);
    QxLdDeviceHandle h = QxLd_OpenDevice(&m_sInfo, nullptr, &nError);
    ASSERT_NE(h, nullptr) << nError;
    EXPECT_EQ(setSeen.count(h), 0u);
    SQxVideoResolution sRes{};
    for (QxLdDeviceHandle hClosed : setSeen) {
        EXPECT_EQ(QxLd_GetResolution(hClosed, &sRes), -79995);
    }
    EXPECT_EQ(QxLd_CloseDevice(h), 0);
}

// The first four bytes of the record work both ways: the size asked for goes in, the size of the
// head's own record comes out.
TEST_F(KestrinDeviceTest, DeviceInfoBySizeAndVersion)
{
    int nError = 1;
    QxLdDeviceHandle h = QxLd_OpenDevice(&m_sInfo, nullptr, &nError);
    ASSERT_NE(h, nullptr) << nError;

    struct Case {
        int32_t nAsk;
        // Asking for 0 copies 492 bytes, the same as asking for 492; 1084 copies the whole record.
        size_t nCopied;
    } aCases[] = {{1084, 1084}, {0, 492}, {492, 492}};
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.nAsk);
        // 16 bytes more than the largest copy, so the byte just behind the copy can still be
        // checked inside the buffer.
        uint8_t aRecord[1100];
        std::memset(aRecord, 0xEE, sizeof(aRecord));
        std::memcpy(aRecord, &c.nAsk, 4);
        ASSERT_EQ(QxLd_GetDeviceInfo(h, aRecord), 0);
        int32_t nFirst = 0;
        std::memcpy(&nFirst, aRecord, 4);
        EXPECT_EQ(nFirst, 1084);  // the size the head's own record holds
        // Brackets the end of the copy. For 492 bytes, byte 490 must have been overwritten and
        // byte 492 must still hold the fill.
        EXPECT_NE(aRecord[c.nCopied - 2], 0xEE);
        EXPECT_EQ(aRecord[c.nCopied], 0xEE);
        EXPECT_EQ(std::memcmp(aRecord + 106, m_sInfo.szGUID, sizeof(m_sInfo.szGUID)), 0);
        // The field takes bytes 516 to 519, so only the 1084-byte copy reaches it; the short one
        // ends before.
        if (c.nCopied > 520) {
            uint32_t nTimeStampMax = 0;
            std::memcpy(&nTimeStampMax, aRecord + 516, 4);
            EXPECT_EQ(nTimeStampMax, 0xFFFFFFFFu) << "the time-stamp field as hosts read it";
        }
    }

    SQxLdVersionInfo sVersion;
    ASSERT_EQ(QxLd_GetVersion(h, &sVersion), 0);
    EXPECT_NE(sVersion.nValidMask & 0x1u, 0u);
    EXPECT_STREQ(sVersion.szText[0], "3.6.20.116");
    EXPECT_EQ(QxLd_CloseDevice(h), 0);
}

TEST_F(KestrinDeviceTest, RunningFpsIsTheRegistersLowSixteenBits)
{
    // 70000 is 65536 + 4464, so the low sixteen bits give the 4464 expected below.
    m_pHead->Registers().AddU32(0x710010, 70000);
    int nError = 1;
    QxLdDeviceHandle h = QxLd_OpenDevice(&m_sInfo, nullptr, &nError);
    ASSERT_NE(h, nullptr) << nError;
    EXPECT_EQ(QxLd_QueryRunningFPS(h, &nError), 4464);
    EXPECT_EQ(nError, 0);
    int nMin = 0;
    int nMax = 0;
    EXPECT_EQ(QxLd_QueryParamRange(h, 0, nullptr, &nMax), -59998);  // refused before any head traffic
    EXPECT_EQ(QxLd_QueryParamRange(h, 0, &nMin, nullptr), -59998);
    EXPECT_EQ(QxLd_GetResolution(h, nullptr), -59998);
    EXPECT_EQ(QxLd_GetDeviceInfo(h, nullptr), -59998);
    EXPECT_EQ(QxLd_ReConnectDevice(h), -80000);  // the SDK reconnects heads by itself
    EXPECT_EQ(QxLd_CloseDevice(h), 0);
}

TEST_F(KestrinDeviceTest, RebootGoesToTheHeadAsDebugKind22)
{
    int nError = 1;
    QxLdDeviceHandle h = QxLd_OpenDevice(&m_sInfo, nullptr, &nError);
    ASSERT_NE(h, nullptr) << nError;
    EXPECT_EQ(m_pHead->Debug().Reboots(), 0u);
    EXPECT_EQ(QxLd_RebootDevice(h), 0);
    // The head's own counter proves that the request arrived, which a return value of 0 alone
    // would not.
    EXPECT_EQ(m_pHead->Debug().Reboots(), 1u);
    EXPECT_EQ(QxLd_CloseDevice(h), 0);
}

TEST_F(KestrinDeviceTest, StatusNotifyReportsLossAndTheTaskThreadsReconnection)
{
    int nError = 1;
    QxLdDeviceHandle h = QxLd_OpenDevice(&m_sInfo, nullptr, &nError);
    ASSERT_NE(h, nullptr) << nError;
    StatusLog log;
    ASSERT_EQ(QxLd_SetDeviceStatusNotify(h, &StatusLog::OnStatus, &log), 0);
    // The head still accepts connections after the cut, so the SDK can come back without any call
    // from the test.
    m_pHead->CutConnections();
    ASSERT_TRUE(WaitUntil([&] { return log.nOffline >= 1; }, 10s));
    ASSERT_TRUE(WaitUntil([&] { return log.nOnline >= 1; }, 15s));
    EXPECT_EQ(log.nLast.load(), 2);
    EXPECT_EQ(QxLd_CloseDevice(h), 0);
}

TEST_F(KestrinDeviceTest, CloseAndDestroyLeaveNoThread)
{
    int nError = 1;
    QxLdDeviceHandle h = QxLd_OpenDevice(&m_sInfo, nullptr, &nError);
    ASSERT_NE(h, nullptr) << nError;
    EXPECT_EQ(QxLd_CloseDevice(h), 0);
    QxLd_Destroy();
    m_pHead->Stop();
    EXPECT_EQ(qxtest::SdkThreadCount(), m_nThreadsBefore);
}

TEST_F(KestrinDeviceTest, DestroyDuringAReconnectReturnsPromptly)
{
    int nError = 1;
    QxLdDeviceHandle h = QxLd_OpenDevice(&m_sInfo, nullptr, &nError);
    ASSERT_NE(h, nullptr) << nError;
    StatusLog log;
    QxLd_SetDeviceStatusNotify(h, &StatusLog::OnStatus, &log);
    // Refusal is switched on before the cut; the other way round, the SDK could reconnect in
    // between and the test would not meet a failing reconnect.
    m_pHead->Faults().SetRefuseConnections(true);
    m_pHead->CutConnections();
    ASSERT_TRUE(WaitUntil([&] { return log.nOffline >= 1; }, 10s));
    std::this_thread::sleep_for(4s);  // the task thread's reconnect is now trying and failing
    const auto tpStart = std::chrono::steady_clock::now();
    // h is still open: destroying the SDK has to end both the device and its running reconnect
    // attempts.
    QxLd_Destroy();
    const auto nMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - tpStart);
    EXPECT_LT(nMs.count(), 5000);
    m_pHead->Stop();
    EXPECT_EQ(qxtest::SdkThreadCount(), m_nThreadsBefore);
}

}  // namespace
