// Searching and listing heads through the C interface, against simulated heads reached by
// the device-list file (no datagram leaves the host).
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include <qxld/qxld.h>

#include "sim/sim_head.h"
#include "support/test_env.h"
#ifdef QXLD_HAVE_NETNS_LAB
#include "net/netns_lab.h"
#endif

namespace {

// Keeps the text up to and including the last dot and adds one to the number after it: 9 becomes
// 10, while 254 wraps to 1 so the result is never 0 or 255. The input must end in a number from 1
// to 254.
std::string Other(const std::string& strAddress)
{
    // The next address on the same /24, for a second head.
    const size_t nDot = strAddress.rfind('.');
    const int nLast = std::stoi(strAddress.substr(nDot + 1));
    return strAddress.substr(0, nDot + 1) + std::to_string(nLast == 254 ? 1 : nLast + 1);
}

// Gives a test two running simulated heads, A and B, on neighbouring loopback addresses, both
// named in the device-list file, with the library already initialised. A test still has to search
// before it can list them.
class DeviceSearchTest : public qxtest::WorkDirTest {
protected:
    void SetUp() override
    {
        m_strA = qxtest::UniqueLoopback();
        m_strB = Other(m_strA);
        for (const std::string& strAddress : {m_strA, m_strB}) {
            SQxSimHeadConfig cfg;
            cfg.strAddress = strAddress;
            // The serial is built from the address, so the two heads can be told apart by it.
            cfg.strSerial = "SN-" + strAddress;
            auto pHead = std::make_unique<CQxSimHead>(cfg);
            std::string strError;
            // A fatal failure here ends SetUp and skips the test body, but gtest still runs
            // TearDown. The head is stored after this check, so m_vetHeads holds just the heads
            // that started.
            ASSERT_TRUE(pHead->Start(&strError)) << strError;
            m_vetHeads.push_back(std::move(pHead));
        }
        // The heads already run and the file is complete before QxLd_Init, so neither the start
        // nor a later search meets a half-made setup.
        m_oDir.WriteFile("DeviceList.ini",
                         "[Global]\nDeviceCount=2\nDevice0=" + m_strA + "\nDevice1=" + m_strB + "\n");
        int nInit = 0;
        ASSERT_EQ(QxLd_Init(&nInit), 0);
    }
    void TearDown() override
    {
        // The library shuts down first, while the heads still answer; stopping them earlier would
        // make it lose its peers in the middle of its own shutdown.
        QxLd_Destroy();
        for (auto& p : m_vetHeads) {
            p->Stop();
        }
    }

    std::string m_strA;
    std::string m_strB;
    std::vector<std::unique_ptr<CQxSimHead>> m_vetHeads;
};

TEST_F(DeviceSearchTest, SearchListsHeadsCountFirstThenPartialCopy)
{
    ASSERT_EQ(QxLd_ResearchDevice(0x10), 0);
    int nCount = 0;
    // With no buffer the call just reports how many heads were found, whatever the count held on
    // entry: 0 goes in, 2 comes out.
    EXPECT_EQ(QxLd_GetDalboxDeviceInfo(nullptr, &nCount), 0);
    EXPECT_EQ(nCount, 2);

    SQxLdDalboxInfo aInfo[2];
    // The fill makes an unwritten record recognisable afterwards.
    std::memset(aInfo, 0xEE, sizeof(aInfo));
    // The count is the room in the buffer on entry and the number found on return. Here 1 goes in
    // and 2 comes out, with one record written, so a caller must not take the returned count as
    // the number of records filled.
    nCount = 1;
    EXPECT_EQ(QxLd_GetDalboxDeviceInfo(aInfo, &nCount), 0);
    EXPECT_EQ(nCount, 2);
    EXPECT_EQ(aInfo[0].nDeviceType, QXLD_DEVICE_KESTRIN);
    EXPECT_EQ(aInfo[0].bValid, 1);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(&aInfo[1])[0], 0xEE);  // no room: untouched

    nCount = 2;
    ASSERT_EQ(QxLd_GetDalboxDeviceInfo(aInfo, &nCount), 0);
    // The order of the list is not promised, so both addresses are joined and each is looked for
    // in the result.
    const std::string strIPs = std::string(aInfo[0].szIP) + "," + aInfo[1].szIP;
    EXPECT_NE(strIPs.find(m_strA), std::string::npos);
    EXPECT_NE(strIPs.find(m_strB), std::string::npos);
    EXPECT_STRNE(aInfo[0].szGUID, aInfo[1].szGUID);

    // A null count is accepted and answers 0, unlike the null pointers of the detail query.
    EXPECT_EQ(QxLd_GetDalboxDeviceInfo(aInfo, nullptr), 0);
}

TEST_F(DeviceSearchTest, DetailOfAFoundHeadAndNullOutputs)
{
    ASSERT_EQ(QxLd_ResearchDevice(0x10), 0);
    SQxLdDalboxInfo sInfo;
    // Room for one of the two heads; the checks below hold for whichever comes first.
    int nCount = 1;
    ASSERT_EQ(QxLd_GetDalboxDeviceInfo(&sInfo, &nCount), 0);

    SQxLdEyeDeviceInfoEx sDetail;
    // Zeroed first, so the size and GUID checked below must come from the query.
    std::memset(&sDetail, 0, sizeof(sDetail));
    ASSERT_EQ(QxLd_QueryDeviceDetailDesc(&sInfo, &sDetail), 0);
    EXPECT_STREQ(sDetail.sBase.szGUID, sInfo.szGUID);
    EXPECT_EQ(sDetail.sBase.nSize, 1084);
    EXPECT_EQ(QxLd_QueryDeviceDetailDesc(&sInfo, nullptr), -59998);
    EXPECT_EQ(QxLd_QueryDeviceDetailDesc(nullptr, &sDetail), -59998);

    // Everything but the GUID still describes a real head, so the refusal shows that the address
    // or serial alone does not find it.
    SQxLdDalboxInfo sUnknown = sInfo;
    std::strcpy(sUnknown.szGUID, "{not-a-head}");
    EXPECT_NE(QxLd_QueryDeviceDetailDesc(&sUnknown, &sDetail), 0);
    int nError = 0;
    // The answer is also true when the question fails. A caller has to read nError to tell a busy
    // head from a record that could not be looked up.
    EXPECT_TRUE(QxLd_IsDeviceInUse(&sUnknown, &nError));
    EXPECT_NE(nError, 0);
    EXPECT_TRUE(QxLd_IsDeviceInUse(nullptr, &nError));
    EXPECT_EQ(nError, -59998);
}

TEST_F(DeviceSearchTest, HeadThatCannotBeAskedCountsAsInUse)
{
    // The direct query goes out by the host's cards, never by loopback: no answer here.
    ASSERT_EQ(QxLd_ResearchDevice(0x10), 0);
    SQxLdDalboxInfo sInfo;
    int nCount = 1;
    ASSERT_EQ(QxLd_GetDalboxDeviceInfo(&sInfo, &nCount), 0);
    // Starts at 1 so that the 0 below proves the call wrote it. A known head that stays silent is
    // in use without an error, whereas an unknown GUID gives one.
    int nError = 1;
    EXPECT_TRUE(QxLd_IsDeviceInUse(&sInfo, &nError));
    EXPECT_EQ(nError, 0);
}

// A host's buffer of exactly one 492-byte record that ends where its memory ends: reading a
// byte past the record faults, with or without a sanitizer.
class DeviceSearchGuardedRecord {
public:
    // Maps two pages and bars access to the second. If the mapping fails, m_pMap stays null, so a
    // test must check Valid() before it uses Get().
    DeviceSearchGuardedRecord()
    {
        m_nPage = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        void* p = mmap(nullptr, 2 * m_nPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p != MAP_FAILED) {
            m_pMap = static_cast<uint8_t*>(p);
            mprotect(m_pMap + m_nPage, m_nPage, PROT_NONE);
        }
    }
    ~DeviceSearchGuardedRecord()
    {
        if (m_pMap != nullptr) {
            // The length covers both pages, the barred one included, as they were mapped together.
            munmap(m_pMap, 2 * m_nPage);
        }
    }
    // The object owns its mapping; a copy would unmap the same pages a second time.
    DeviceSearchGuardedRecord(const DeviceSearchGuardedRecord&) = delete;
    DeviceSearchGuardedRecord& operator=(const DeviceSearchGuardedRecord&) = delete;
    // Places the record's last byte just before the barred page. With 4096-byte pages the 492-byte
    // record starts at offset 3604.
    SQxLdDalboxInfo* Get() { return reinterpret_cast<SQxLdDalboxInfo*>(m_pMap + m_nPage - sizeof(SQxLdDalboxInfo)); }
    bool Valid() const { return m_pMap != nullptr; }

private:
    size_t m_nPage = 0;
    uint8_t* m_pMap = nullptr;
};

// A host keeps a found record across QxLd_Destroy and QxLd_Init: its first int still names the
// 1084-byte record it was cut from, but only 492 bytes are the host's.
TEST_F(DeviceSearchTest, RecordKeptAcrossDestroyAndInitOpensFromItsFirstPart)
{
    ASSERT_EQ(QxLd_ResearchDevice(0x10), 0);
    SQxLdDalboxInfo aInfo[2];
    int nCount = 2;
    ASSERT_EQ(QxLd_GetDalboxDeviceInfo(aInfo, &nCount), 0);
    ASSERT_EQ(nCount, 2);
    // Picks head A by address because the list order may vary; the assertion below covers the
    // branch that was not compared. sA refers into aInfo, so the later search refills what it
    // reads.
    const SQxLdDalboxInfo& sA = std::string(aInfo[0].szIP) == m_strA ? aInfo[0] : aInfo[1];
    ASSERT_EQ(std::string(sA.szIP), m_strA);
    DeviceSearchGuardedRecord kept;
    ASSERT_TRUE(kept.Valid());
    std::memcpy(kept.Get(), &sA, sizeof(sA));
    // Taking this size at its word would read 592 bytes past the record, straight into the barred
    // page.
    EXPECT_EQ(kept.Get()->nSize, 1084);

    // No search follows this restart before the open, so the host's 492 bytes are what it brings
    // to QxLd_OpenDevice.
    QxLd_Destroy();
    int nInit = 0;
    ASSERT_EQ(QxLd_Init(&nInit), 0);
    int nError = 0;
    QxLdDeviceHandle h = QxLd_OpenDevice(kept.Get(), nullptr, &nError);
    ASSERT_NE(h, nullptr) << nError;
    SQxLdEyeDeviceInfoEx sDetail;
    std::memset(&sDetail, 0, sizeof(sDetail));
    // The caller states the size of its record before asking for the device's details.
    sDetail.sBase.nSize = 1084;
    ASSERT_EQ(QxLd_GetDeviceInfo(h, &sDetail), 0);
    EXPECT_EQ(std::string(sDetail.szDeviceIP), m_strA);
    EXPECT_STREQ(sDetail.sBase.szSN, sA.szSN);
    EXPECT_STREQ(sDetail.sBase.szGUID, sA.szGUID) << "the head keeps the GUID the host holds";
    // The same record again names the open device.
    QxLdDeviceHandle h2 = QxLd_OpenDevice(kept.Get(), nullptr, &nError);
    ASSERT_NE(h2, nullptr) << nError;
    int nOpen = 0;
    ASSERT_EQ(QxLd_GetAllOpenDevice(nullptr, &nOpen), 0);
    // Two successful opens still count as one device. Both returned handles are then closed, and
    // both closes must answer 0.
    EXPECT_EQ(nOpen, 1);
    EXPECT_EQ(QxLd_CloseDevice(h2), 0);
    EXPECT_EQ(QxLd_CloseDevice(h), 0);

    // A record of this Init's search opens from the finder's 1084-byte record.
    ASSERT_EQ(QxLd_ResearchDevice(0x10), 0);
    nCount = 2;
    ASSERT_EQ(QxLd_GetDalboxDeviceInfo(aInfo, &nCount), 0);
    const SQxLdDalboxInfo& sB = std::string(aInfo[0].szIP) == m_strB ? aInfo[0] : aInfo[1];
    ASSERT_EQ(std::string(sB.szIP), m_strB);
    std::memcpy(kept.Get(), &sB, sizeof(sB));
    h = QxLd_OpenDevice(kept.Get(), nullptr, &nError);
    ASSERT_NE(h, nullptr) << nError;
    std::memset(&sDetail, 0, sizeof(sDetail));
    sDetail.sBase.nSize = 1084;
    ASSERT_EQ(QxLd_GetDeviceInfo(h, &sDetail), 0);
    EXPECT_EQ(std::string(sDetail.szDeviceIP), m_strB);
    EXPECT_EQ(QxLd_CloseDevice(h), 0);

    // A kept record of a head no finder knows, whose address now holds another head, is not
    // taken for that head.
    std::memcpy(kept.Get(), &sA, sizeof(sA));
    // The address stays as it was while GUID and serial change, so a library that matched by
    // address alone would open the wrong head. The size now equals what the buffer really holds.
    std::strcpy(kept.Get()->szGUID, "{kept-elsewhere}");
    std::strcpy(kept.Get()->szSN, "SN-elsewhere");
    kept.Get()->nSize = 492;
    EXPECT_EQ(QxLd_OpenDevice(kept.Get(), nullptr, &nError), nullptr);
}

#ifdef QXLD_HAVE_NETNS_LAB
// A head behind a card of its own, in a network the test makes: the direct query reaches it
// and its use words decide.
TEST(DeviceInUseTest, HeadAnsweringThroughACardTellsWhetherItIsInUse)
{
    qxtest::NetLab oLab;
    QXTEST_REQUIRE_NETLAB(oLab);
    qxtest::ScopedWorkDir oDir;
    const int nPeer = oLab.AddPeer();
    ASSERT_NE(nPeer, 0);
    ASSERT_TRUE(oLab.AddLink("qxu0", "10.213.1.1/24", nPeer, "qxu0p", "10.213.1.2/24"));
    std::unique_ptr<CQxSimHead> pHead;
    // The head is built and started inside the peer's network, where its address exists; the test
    // reaches it over the link.
    oLab.RunIn(nPeer, [&] {
        SQxSimHeadConfig cfg;
        cfg.strAddress = "10.213.1.2";
        cfg.strSerial = "SN-IN-USE";
        pHead = std::make_unique<CQxSimHead>(cfg);
        std::string strError;
        EXPECT_TRUE(pHead->Start(&strError)) << strError;
    });
    ASSERT_TRUE(pHead);
    oDir.WriteFile("DeviceList.ini", "[Global]\nDeviceCount=1\nDevice0=10.213.1.2\n");
    int nInit = 0;
    ASSERT_EQ(QxLd_Init(&nInit), 0);
    ASSERT_EQ(QxLd_ResearchDevice(0x10), 0);
    SQxLdDalboxInfo sInfo;
    int nCount = 1;
    ASSERT_EQ(QxLd_GetDalboxDeviceInfo(&sInfo, &nCount), 0);
    ASSERT_EQ(nCount, 1);

    struct Case {
        uint32_t nItem2;
        uint32_t nItem4;
        bool bInUse;
    } aCases[] = {{0, 0, false}, {1, 0, true}, {0, 3, true}, {0, 0, false}};
    for (const Case& c : aCases) {
        SCOPED_TRACE(std::to_string(c.nItem2) + "/" + std::to_string(c.nItem4));
        pHead->SetUseWords(c.nItem2, c.nItem4);
        // Taken before the call, so the rise of exactly one shows that the answer came from a
        // fresh question to the head.
        const uint64_t nSearches = pHead->SearchesSeen();
        int nError = 1;
        EXPECT_EQ(QxLd_IsDeviceInUse(&sInfo, &nError), c.bInUse);
        EXPECT_EQ(nError, 0);
        EXPECT_EQ(pHead->SearchesSeen(), nSearches + 1);  // asked directly, once
    }
    QxLd_Destroy();
    // The head is destroyed in the network it was started in, after the library has let go of it.
    oLab.RunIn(nPeer, [&] { pHead.reset(); });
}
#endif

// Without QxLd_Init most calls here answer -60000, but some argument checks come sooner: a null
// count still gives 0, and the zeroed record is refused with -59998.
TEST(DeviceExportsNoSdk, ChecksComeBeforeAnyWork)
{
    qxtest::ScopedWorkDir dir;
    SQxLdDalboxInfo sInfo{};
    int nError = 0;
    EXPECT_EQ(QxLd_ResearchDevice(0x10), -60000);
    int nCount = 5;
    EXPECT_EQ(QxLd_GetDalboxDeviceInfo(nullptr, nullptr), 0);
    EXPECT_EQ(QxLd_GetDalboxDeviceInfo(nullptr, &nCount), -60000);
    EXPECT_EQ(QxLd_OpenDevice(&sInfo, nullptr, &nError), nullptr);
    EXPECT_EQ(nError, -59998);
    EXPECT_EQ(QxLd_CloseDevice(nullptr), -60000);
    SQxLdVersionInfo sVersion;
    EXPECT_EQ(QxLd_GetVersion(nullptr, &sVersion), -60000);
    // The return value can only say -1, so the reason travels through nError.
    EXPECT_EQ(QxLd_QueryRunningFPS(nullptr, &nError), -1);
    EXPECT_EQ(nError, -60000);
    EXPECT_EQ(QxLd_SetDeviceIpList(nullptr, 0), -60000);
    EXPECT_TRUE(QxLd_IsDeviceInUse(&sInfo, &nError));
    EXPECT_EQ(nError, -60000);
}

TEST(DeviceExportsNoDevice, HandleChecksAndVersionField)
{
    qxtest::ScopedWorkDir dir;
    int nInit = 0;
    ASSERT_EQ(QxLd_Init(&nInit), 0);
    // A non-null pointer the library never handed out: it passes the null checks and so reaches
    // the handle lookup.
    int aForeign[64] = {};
    SQxLdVersionInfo sVersion;
    // The fill proves that the mask is written and that the text of field 5 is really emptied.
    std::memset(&sVersion, 0x55, sizeof(sVersion));
    EXPECT_EQ(QxLd_GetVersion(nullptr, &sVersion), -59995);
    EXPECT_EQ(QxLd_GetVersion(aForeign, nullptr), -59998);
    EXPECT_EQ(QxLd_GetVersion(aForeign, &sVersion), 0);  // no device behind it: field 0 only
    EXPECT_EQ(sVersion.nValidMask, 0x1u);
    EXPECT_STREQ(sVersion.szText[0], "3.6.20.116");
    EXPECT_STREQ(sVersion.szText[5], "");

    EXPECT_EQ(QxLd_CloseDevice(nullptr), -79995);
    EXPECT_EQ(QxLd_CloseDevice(aForeign), 0);  // unknown handles are only forgotten
    SQxVideoResolution sRes;
    // The null output is refused before the handle is looked up, otherwise this would answer
    // -79995 like the next call.
    EXPECT_EQ(QxLd_GetResolution(aForeign, nullptr), -59998);
    EXPECT_EQ(QxLd_GetResolution(aForeign, &sRes), -79995);
    uint8_t aRecord[1084] = {};
    EXPECT_EQ(QxLd_GetDeviceInfo(aForeign, aRecord), -59995);
    EXPECT_EQ(QxLd_GetDeviceInfo(aForeign, nullptr), -59998);
    int nMin = 0;
    int nMax = 0;
    EXPECT_EQ(QxLd_QueryParamRange(aForeign, 0, &nMin, &nMax), -79995);
    int nError = 0;
    EXPECT_EQ(QxLd_QueryRunningFPS(aForeign, &nError), -1);
    EXPECT_EQ(nError, -79995);
    EXPECT_EQ(QxLd_ReConnectDevice(aForeign), -79995);
    // Reboot and status notify report an unknown handle with -80000, not the -79995 of the calls
    // above.
    EXPECT_EQ(QxLd_RebootDevice(aForeign), -80000);
    EXPECT_EQ(QxLd_SetDeviceStatusNotify(aForeign, nullptr, nullptr), -80000);
    SQxLdDeviceIp aIps[1] = {{"127.9.9.9"}};
    // Setting the address list needs the initialised library but no open device; before QxLd_Init
    // the same export answers -60000.
    EXPECT_EQ(QxLd_SetDeviceIpList(aIps, 1), 0);
    QxLd_Destroy();
}

}  // namespace
