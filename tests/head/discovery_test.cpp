/*
 * Runs the head search against simulated heads and checks which heads are listed, in what order
 * and under which GUIDs. Most tests put heads on loopback addresses and name them in a device-list
 * file, so the search works by connecting alone: start the heads, write the list, search, compare
 * the copied records. The broadcast tests instead build a small network of namespaces and start
 * their heads inside it. Settings, timings and the log are shared by the whole process, so each
 * test resets them before use and again at its end. Log text serves as evidence where the outcome
 * leaves no other trace.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/capability.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "head/head_timing.h"
#include "head/wire_bytes.h"
#include "head/xilinx_eye_device_enumrator.h"
#include "kernel/global_setting.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "qxld/qxld_errors.h"
#include "sim/sim_description.h"
#include "sim/sim_head.h"
#include "support/log_capture.h"
#include "support/test_env.h"
#ifdef QXLD_HAVE_NETNS_LAB
#include "net/netns_lab.h"
#endif

namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so setting the system time cannot disturb a limit. The cast drops
// fractions: 799.9 ms counts as 799.
int64_t MsSince(Clock::time_point tp)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - tp).count();
}

// Another address next to the test's own loopback address.
std::string Neighbour(const std::string& strIP, int nStep)
{
    in_addr s{};
    inet_pton(AF_INET, strIP.c_str(), &s);
    uint8_t* p = reinterpret_cast<uint8_t*>(&s.s_addr);
    // The address is in network order, so p[3] is the last number of the dotted form. The sum
    // wraps within 1 to 254 and thus avoids 0 and 255: 254 with step 1 gives 1, and 250 with step
    // 7 gives 3.
    p[3] = static_cast<uint8_t>(1 + (p[3] - 1 + nStep) % 254);
    // Sixteen characters hold the longest dotted address, 15 characters, and its terminator.
    char sz[16];
    inet_ntop(AF_INET, &s, sz, sizeof(sz));
    return sz;
}

// Heads are reached through the device-list file here: these tests never broadcast.
class DeviceListDiscovery : public qxtest::WorkDirTest {
protected:
    // The order counts: the log and the settings are ready before the enumerator exists, and the
    // pool is created before the enumerator that receives it.
    void SetUp() override
    {
        QxLogUtils::Init();
        QxGlobalSetting::ResetForTest();
        SQxHeadTiming sTiming;
        // Few tries with short pauses keep addresses that nobody answers from using up the time
        // Research allows.
        sTiming.nConnectRetrySleepMs = 20;
        sTiming.nConnectTries = 2;
        sTiming.nSearchWindowMs = 3000;  // a broadcast search would show as a long wait
        QxHeadTiming::SetForTest(sTiming);
        ASSERT_TRUE(QxCreateRandomMemPool(60.0, m_pPool.Out()));
        ASSERT_TRUE(QxCreateXilinxEyeDeviceEnumrator(nullptr, m_pPool.Get(), m_pEnum.Out()));
        m_strA = qxtest::UniqueLoopback();
        m_strB = Neighbour(m_strA, 1);
    }
    // The enumerator goes first, while the heads, settings and log it may use are still there. The
    // log is closed last so that the earlier steps can still write to it.
    void TearDown() override
    {
        m_pEnum.Reset();
        for (auto& p : m_vetHeads) {
            p->Stop();
        }
        QxGlobalSetting::ResetForTest();
        QxHeadTiming::ResetForTest();
        QxLogUtils::Destroy();
    }
    // Heads are held by pointer, so a returned reference stays valid when the vector grows. A
    // failed start is only an EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    CQxSimHead& StartHead(const std::string& strIP, const std::string& strSerial = "")
    {
        SQxSimHeadConfig s;
        s.strAddress = strIP;
        s.strSerial = strSerial;
        s.strName = "Head " + strIP;
        m_vetHeads.push_back(std::make_unique<CQxSimHead>(s));
        std::string strError;
        EXPECT_TRUE(m_vetHeads.back()->Start(&strError)) << strError;
        return *m_vetHeads.back();
    }
    // Each call replaces the same file, so one test can run through several lists while its heads
    // stay up.
    void UseList(const std::string& strText)
    {
        m_oDir.WriteFile("DeviceList.ini", strText);
        QxGlobalSetting::SetDeviceList((m_oDir.Path() + "/DeviceList.ini").c_str());
    }
    // One complete search with its result copied out, so a later search leaves the returned
    // records untouched. The limit of 1500 ms is half the 3000 ms window set in SetUp; a search
    // that waited for broadcast answers would exceed it.
    std::vector<SQxLdEyeDeviceInfoEx> Research()
    {
        const auto tp = Clock::now();
        EXPECT_EQ(m_pEnum->ResearchDevice(kXilinxResearchFlag), 0);
        EXPECT_LT(MsSince(tp), 1500);  // no search window was waited out
        std::vector<SQxLdEyeDeviceInfoEx> vet;
        m_pEnum->CopyDeviceList(vet);
        return vet;
    }

    // Declared ahead of the enumerator so that it is destroyed after it.
    QxRef<IQxRandomMemBlockPool> m_pPool;
    QxRef<IQxEyeDeviceEnumrator> m_pEnum;
    std::string m_strA, m_strB;
    std::vector<std::unique_ptr<CQxSimHead>> m_vetHeads;
};

// Besides the records themselves, this fixes two promises to callers: heads come in the order of
// the file, and a GUID obtained from one search still names the same head after the next.
TEST_F(DeviceListDiscovery, FindsTwoHeadsWithoutADatagramAndKeepsTheirGUIDs)
{
    CQxSimHead& oA = StartHead(m_strA);
    CQxSimHead& oB = StartHead(m_strB);
    // The list mixes a leading comment line, plain line ends and one carriage return, which must
    // not become part of the address.
    UseList("; heads of line 3\n[Global]\nDeviceCount=2\nDevice0=" + m_strA + "\r\nDevice1=" + m_strB + "\n");
    const auto vetFirst = Research();
    ASSERT_EQ(vetFirst.size(), 2u);
    EXPECT_STREQ(vetFirst[0].szDeviceIP, m_strA.c_str());
    EXPECT_STREQ(vetFirst[1].szDeviceIP, m_strB.c_str());
    EXPECT_STREQ(vetFirst[0].sBase.szSN, oA.Serial().c_str());
    EXPECT_STREQ(vetFirst[0].sBase.szName, ("Head " + m_strA).c_str());
    EXPECT_EQ(vetFirst[0].sBase.nDeviceType, 4);
    // A GUID in text form has 32 hex digits, four hyphens and two braces: 38 characters.
    EXPECT_EQ(std::strlen(vetFirst[0].sBase.szGUID), 38u);
    EXPECT_STRNE(vetFirst[0].sBase.szGUID, vetFirst[1].sBase.szGUID);
    // The heads count the search datagrams they receive; zero shows that both were found by
    // connection only.
    EXPECT_EQ(oA.SearchesSeen() + oB.SearchesSeen(), 0u);

    const auto vetSecond = Research();
    ASSERT_EQ(vetSecond.size(), 2u);
    EXPECT_STREQ(vetSecond[0].sBase.szGUID, vetFirst[0].sBase.szGUID);
    EXPECT_STREQ(vetSecond[1].sBase.szGUID, vetFirst[1].sBase.szGUID);

    SQxLdEyeDeviceInfoEx sDetail{};
    EXPECT_EQ(m_pEnum->QueryDeviceDetail(vetFirst[1].sBase.szGUID, &sDetail), 0);
    EXPECT_STREQ(sDetail.szDeviceIP, m_strB.c_str());
    // An unknown GUID is an error of its own, not an empty record with a success code.
    EXPECT_EQ(m_pEnum->QueryDeviceDetail("{no such head}", &sDetail), QXLD_E_NOT_REGISTERED);

    SQxLdEyeDeviceInfoEx sOne[1] = {};
    // The return value is the number of heads known, not the number copied. A caller can ask with
    // no buffer first, and a buffer for one record gets just the first head while the answer
    // remains 2.
    EXPECT_EQ(m_pEnum->GetDeviceList(nullptr, 0), 2);
    EXPECT_EQ(m_pEnum->GetDeviceList(sOne, 1), 2);
    EXPECT_STREQ(sOne[0].szDeviceIP, m_strA.c_str());
}

// The serial number alone cannot be the source of the GUID: two heads with equal serials must
// differ, and each must keep its own GUID in the next search.
TEST_F(DeviceListDiscovery, HeadsReportingOneSerialKeepApartGUIDs)
{
    StartHead(m_strA, "SAMESERIAL0001");
    StartHead(m_strB, "SAMESERIAL0001");
    UseList("[Global]\nDeviceCount=2\nDevice0=" + m_strA + "\nDevice1=" + m_strB + "\n");
    const auto vet = Research();
    ASSERT_EQ(vet.size(), 2u);
    EXPECT_STREQ(vet[0].sBase.szSN, vet[1].sBase.szSN);
    EXPECT_STRNE(vet[0].sBase.szGUID, vet[1].sBase.szGUID);
    const auto vetAgain = Research();
    ASSERT_EQ(vetAgain.size(), 2u);
    EXPECT_STREQ(vetAgain[0].sBase.szGUID, vet[0].sBase.szGUID);
    EXPECT_STREQ(vetAgain[1].sBase.szGUID, vet[1].sBase.szGUID);
}

// Pins down how the list is parsed. Keys count only after a [Global] section, but may start in the
// middle of a line, even a comment line. The first match wins, so the second Device1 is ignored,
// and Device01 is not taken for Device0. A missing index ends the list, while an address that is
// malformed or silent is merely skipped. A count is read up to its first non-digit: "2 heads"
// means 2.
TEST_F(DeviceListDiscovery, FileShapes)
{
    StartHead(m_strA);
    StartHead(m_strB);
    // With 250 characters in front, the eight characters of "Device1=" take places 251 to 258. A
    // parser reading pieces of 255 characters would cut the key in two.
    const std::string strLong(250, 'x');
    struct SCase {
        const char* szName;
        std::string strText;
        std::vector<std::string> vetExpected;
    } kCases[] = {
        {"key straddling the 255th character", "[Global]\nDeviceCount=2\nDevice0=" + m_strA + "\n" + strLong +
                                                   "Device1=" + m_strB + "\n",
         {m_strA, m_strB}},
        {"long comment lines around", "; " + std::string(5000, 'c') + "\n[Global]\n" + std::string(300, ' ') +
                                          "\nDeviceCount=1\nDevice0=" + m_strB + "   \n",
         {m_strB}},
        {"count 3 without index 1", "[Global]\nDeviceCount=3\nDevice0=" + m_strA + "\nDevice2=" + m_strB + "\n",
         {m_strA}},
        {"no section", "DeviceCount=1\nDevice0=" + m_strA + "\n", {}},
        {"nothing listed", "[Global]\nDeviceCount=0\n", {}},
        {"keys inside lines, look-alike keys, text after the count",
         "[Global]\nDeviceCount=2 heads\nDevice01=" + Neighbour(m_strA, 7) + "\n; XDevice0=" + m_strA +
             "\nDevice1=" + m_strB + "\nDevice1=" + Neighbour(m_strA, 7) + "\n",
         {m_strA, m_strB}},
        {"an address nobody answers is skipped", "[Global]\nDeviceCount=3\nDevice0=" + Neighbour(m_strA, 7) +
                                                     "\nDevice1=not-an-address\nDevice2=" + m_strA + "\n",
         {m_strA}},
    };
    for (const SCase& c : kCases) {
        SCOPED_TRACE(c.szName);
        UseList(c.strText);
        const auto vet = Research();
        // A wrong size ends the test here, which keeps the index below within both lists.
        ASSERT_EQ(vet.size(), c.vetExpected.size());
        for (size_t i = 0; i < vet.size(); ++i) {
            EXPECT_STREQ(vet[i].szDeviceIP, c.vetExpected[i].c_str());
        }
    }
}

// The count does not fit in 32 bits and must neither wrap round nor be believed; it is cut to 256.
TEST_F(DeviceListDiscovery, HugeListIsReadOnceAndCutTo256Heads)
{
    std::string strText = "[Global]\nDeviceCount=99999999999\n";
    for (int i = 0; i < 10000; ++i) {
        // None of these texts is an address, so no connection is tried and each entry that is read
        // leaves one log line. Counting those lines counts the entries read.
        strText += "Device" + std::to_string(i) + "=bad-" + std::to_string(i) + "\n";
    }
    // Has to exist before the search, since the evidence is the messages written during it.
    qxtest::LogCapture oLog;
    UseList(strText);
    EXPECT_TRUE(Research().empty());  // and within the time Research allows
    EXPECT_EQ(oLog.Count("Device List: bad address"), 256);
    EXPECT_EQ(oLog.Count("only the first 256 are read"), 1);
}

// Naming a list is enough to rule out the broadcast, even if the file cannot be opened. The time
// limit in Research would expose a search that fell back to it.
TEST_F(DeviceListDiscovery, MissingFileFindsNothingAndDoesNotSearch)
{
    QxGlobalSetting::SetDeviceList((m_oDir.Path() + "/NoSuchList.ini").c_str());
    EXPECT_TRUE(Research().empty());
}

// A search for other device kinds succeeds with an empty result. The head would be reachable
// through the list, so the zero connections show that it was not even contacted.
TEST_F(DeviceListDiscovery, OtherFlagsLeaveTheHeadsAlone)
{
    CQxSimHead& oA = StartHead(m_strA);
    UseList("[Global]\nDeviceCount=1\nDevice0=" + m_strA + "\n");
    EXPECT_EQ(m_pEnum->ResearchDevice(0x1), 0);
    EXPECT_EQ(m_pEnum->GetDeviceList(nullptr, 0), 0);
    EXPECT_EQ(oA.AcceptedConnections(), 0u);
}

// The answer handler on its own: an answer claiming an address other than its sender's
// is listed but never reaches the neighbour table.
TEST_F(DeviceListDiscovery, AnswerClaimingAnotherAddressSetsNoArpEntry)
{
    SQxSimDescription d;
    const uint8_t byIP[4] = {10, 99, 0, 5};
    std::memcpy(d.byIP, byIP, 4);
    const std::vector<uint8_t> vetAnswer = QxSimBuildSearchAnswer(d.bySerial, 0, QxSimBuildDescription(d));
    SQxUDPHostInfo sSender{};
    std::strcpy(sSender.szIP, "10.99.0.66");
    SQxNetCardInfo sCard{};
    SQxUDPReplyMsg sReply{};
    // The handler is reached through the concrete class, which is the type the factory in SetUp
    // creates.
    auto* pFinder = static_cast<CQxXilinxEyeDeviceEnumrator*>(m_pEnum.Get());
    pFinder->OnRecvData(vetAnswer.data(), static_cast<int32_t>(vetAnswer.size()), &sSender, &sCard, &sReply);
    EXPECT_EQ(m_pEnum->GetDeviceList(nullptr, 0), 1);

    // Datagrams that are not answers are dropped.
    std::vector<uint8_t> vetBad = vetAnswer;
    // A single changed byte in an otherwise valid answer is enough to have it dropped.
    vetBad[13] = 63;
    pFinder->OnRecvData(vetBad.data(), static_cast<int32_t>(vetBad.size()), &sSender, &sCard, &sReply);
    pFinder->OnRecvData(vetAnswer.data(), 40, &sSender, &sCard, &sReply);  // description cut short
    EXPECT_EQ(m_pEnum->GetDeviceList(nullptr, 0), 1);

    // Closing the log gets its messages into the file before it is read. It is opened again
    // because TearDown closes it once more.
    QxLogUtils::Destroy();
    std::ifstream in("QuilmLog/QxLdSDK.log");
    const std::string strLog((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    QxLogUtils::Init();
    EXPECT_NE(strLog.find("Answer from 10.99.0.66 claims 10.99.0.5: no ARP entry"), std::string::npos);
}

#ifdef QXLD_HAVE_NETNS_LAB
// Two cards, one head behind each, in a network of the test's own.
TEST(BroadcastDiscovery, FindsOneHeadBehindEachCard)
{
    qxtest::NetLab oLab;
    QXTEST_REQUIRE_NETLAB(oLab);
    qxtest::ScopedWorkDir oDir;
    QxLogUtils::Init();
    QxGlobalSetting::ResetForTest();
    QxGlobalSetting::EnableEveryNetSearch(true);  // veth cards are virtual
    QxHeadTiming::ResetForTest();                 // the real 800 ms window
    // Zero means that the peer could not be created, so both numbers are checked before links are
    // attached to them.
    const int nPeerA = oLab.AddPeer();
    const int nPeerB = oLab.AddPeer();
    ASSERT_NE(nPeerA, 0);
    ASSERT_NE(nPeerB, 0);
    // Each card shares a subnet only with its own peer. A head's address therefore tells which
    // card must have found it.
    ASSERT_TRUE(oLab.AddLink("qxd0", "10.211.1.1/24", nPeerA, "qxd0p", "10.211.1.2/24"));
    ASSERT_TRUE(oLab.AddLink("qxd1", "10.212.1.1/24", nPeerB, "qxd1p", "10.212.1.2/24"));

    std::unique_ptr<CQxSimHead> pHeadA, pHeadB;
    // A socket belongs to the network namespace in which it is created, so this must run inside
    // the peer. Started outside, the head would sit on the host's side of the link.
    auto fnStart = [](std::unique_ptr<CQxSimHead>& p, const char* szIP) {
        SQxSimHeadConfig s;
        s.strAddress = szIP;
        s.nBroadcast = 1;
        p = std::make_unique<CQxSimHead>(s);
        std::string strError;
        EXPECT_TRUE(p->Start(&strError)) << strError;
    };
    oLab.RunIn(nPeerA, [&] { fnStart(pHeadA, "10.211.1.2"); });
    oLab.RunIn(nPeerB, [&] { fnStart(pHeadB, "10.212.1.2"); });

    QxRef<IQxRandomMemBlockPool> pPool;
    ASSERT_TRUE(QxCreateRandomMemPool(60.0, pPool.Out()));
    QxRef<IQxEyeDeviceEnumrator> pEnum;
    ASSERT_TRUE(QxCreateXilinxEyeDeviceEnumrator(nullptr, pPool.Get(), pEnum.Out()));
    const auto tp = Clock::now();
    EXPECT_EQ(pEnum->ResearchDevice(kXilinxResearchFlag), 0);
    const int64_t nMs = MsSince(tp);
    // The search waits out its window even though both heads are up already, because it cannot
    // know how many will answer. The lower limit leaves 10 ms of slack below 800.
    EXPECT_GE(nMs, 790);
    EXPECT_LT(nMs, 2000);
    std::vector<SQxLdEyeDeviceInfoEx> vet;
    pEnum->CopyDeviceList(vet);
    ASSERT_EQ(vet.size(), 2u);
    // One datagram per card: neither head may see the search twice.
    EXPECT_EQ(pHeadA->SearchesSeen(), 1u);
    EXPECT_EQ(pHeadB->SearchesSeen(), 1u);
    // The order of broadcast answers is not fixed, so each record is matched to its card by
    // address instead of by index.
    for (const SQxLdEyeDeviceInfoEx& s : vet) {
        const bool bA = std::strcmp(s.szDeviceIP, "10.211.1.2") == 0;
        SCOPED_TRACE(s.szDeviceIP);
        EXPECT_TRUE(bA || std::strcmp(s.szDeviceIP, "10.212.1.2") == 0);
        const uint8_t byCard[4] = {10, static_cast<uint8_t>(bA ? 211 : 212), 1, 1};
        EXPECT_EQ(0, std::memcmp(s.sNetCard.byAddress, byCard, 4));
        EXPECT_EQ(s.sNetCard.nIndex, oLab.HostIndex(bA ? "qxd0" : "qxd1"));
        EXPECT_STREQ(s.szHostIP, bA ? "10.211.1.1" : "10.212.1.1");
        EXPECT_EQ(std::strlen(s.sBase.szGUID), 38u);
        // The record offsets seen by a host program.
        const uint8_t* pRaw = reinterpret_cast<const uint8_t*>(&s);
        // Checks the layout by raw offset: the card's address at byte 800 + 260 = 1060 and the
        // head's address text at 656. Moving a field would still compile in the named checks
        // above, yet break programs that rely on these offsets.
        EXPECT_EQ(0, std::memcmp(pRaw + 800 + 260, byCard, 4));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(pRaw + 656)), s.szDeviceIP);
    }
    // The answer came from the head's own address: the host learned where it lives.
    for (const SQxLdEyeDeviceInfoEx& s : vet) {
        std::string strNeigh;
        // Asks the kernel's neighbour table for the head and expects the hardware address that the
        // head reported about itself.
        oLab.Ip({"neigh", "show", s.szDeviceIP}, 0, &strNeigh);
        EXPECT_NE(strNeigh.find(s.szDeviceMAC), std::string::npos) << strNeigh;
    }

    // A second search keeps every head's GUID; QueryDevice finds a listed head by address.
    std::vector<SQxLdEyeDeviceInfoEx> vetAgain;
    EXPECT_EQ(pEnum->ResearchDevice(kXilinxResearchFlag), 0);
    pEnum->CopyDeviceList(vetAgain);
    ASSERT_EQ(vetAgain.size(), 2u);
    for (const auto& s : vetAgain) {
        // Looks the head up by address, as the second search may list the two in another order.
        const auto it = std::find_if(vet.begin(), vet.end(),
                                     [&](const auto& o) { return std::strcmp(o.szDeviceIP, s.szDeviceIP) == 0; });
        ASSERT_NE(it, vet.end());
        EXPECT_STREQ(it->sBase.szGUID, s.sBase.szGUID);
    }
    SQxLdEyeDeviceInfoEx sQuery{};
    EXPECT_TRUE(pEnum->QueryDevice(vet[0].sBase.szGUID, vet[0].szDeviceIP, &sQuery))
        << pHeadA->SearchesSeen() << " " << pHeadB->SearchesSeen();
    EXPECT_STREQ(sQuery.szDeviceIP, vet[0].szDeviceIP);
    // The right address is not enough: a head whose GUID differs from the one asked for is not
    // accepted in its place.
    EXPECT_FALSE(pEnum->QueryDevice("{not this one}", vet[0].szDeviceIP, &sQuery));

    // Addresses named in advance are connected first; the head answering the broadcast too
    // is still listed once, reached through the card whose address the connection used.
    SQxLdDeviceIp sIP{};
    std::strcpy(sIP.szIP, "10.211.1.2");
    QxGlobalSetting::SetDeviceIpList(1, &sIP);
    // Taken just before the search, so the difference afterwards belongs to that search alone.
    // Exactly one more connection means that the broadcast answer did not cause a second one.
    const uint64_t nAccepted = pHeadA->AcceptedConnections();
    EXPECT_EQ(pEnum->ResearchDevice(kXilinxResearchFlag), 0);
    std::vector<SQxLdEyeDeviceInfoEx> vetByIP;
    pEnum->CopyDeviceList(vetByIP);
    ASSERT_EQ(vetByIP.size(), 2u);
    // Connecting to named addresses comes before the broadcast, which is why this position is
    // certain here, unlike in the earlier searches.
    EXPECT_STREQ(vetByIP[0].szDeviceIP, "10.211.1.2");
    EXPECT_EQ(vetByIP[0].sNetCard.nIndex, oLab.HostIndex("qxd0"));
    EXPECT_EQ(pHeadA->AcceptedConnections(), nAccepted + 1);

    // The enumerator is let go before the heads, and each head is destroyed inside the peer where
    // it was started.
    pEnum.Reset();
    oLab.RunIn(nPeerA, [&] { pHeadA.reset(); });
    oLab.RunIn(nPeerB, [&] { pHeadB.reset(); });
    QxGlobalSetting::ResetForTest();
    QxLogUtils::Destroy();
}

// A search run without the right to change the neighbour table still lists the head, and
// does not even try to write the table (that would log a refusal).
TEST(BroadcastDiscovery, WithoutNetworkPrivilegeTheHeadIsListedAndNoArpEntryTried)
{
    qxtest::NetLab oLab;
    QXTEST_REQUIRE_NETLAB(oLab);
    qxtest::ScopedWorkDir oDir;
    QxLogUtils::Init();
    QxGlobalSetting::ResetForTest();
    QxGlobalSetting::EnableEveryNetSearch(true);  // veth cards are virtual
    QxHeadTiming::ResetForTest();
    const int nPeer = oLab.AddPeer();
    ASSERT_NE(nPeer, 0);
    ASSERT_TRUE(oLab.AddLink("qxp0", "10.214.1.1/24", nPeer, "qxp0p", "10.214.1.2/24"));
    std::unique_ptr<CQxSimHead> pHead;
    // The head is created and started within the peer's namespace, but the pointer lives outside
    // so that it can be destroyed there later.
    oLab.RunIn(nPeer, [&] {
        SQxSimHeadConfig s;
        s.strAddress = "10.214.1.2";
        s.nBroadcast = 1;
        pHead = std::make_unique<CQxSimHead>(s);
        std::string strError;
        EXPECT_TRUE(pHead->Start(&strError)) << strError;
    });

    QxRef<IQxRandomMemBlockPool> pPool;
    ASSERT_TRUE(QxCreateRandomMemPool(60.0, pPool.Out()));
    QxRef<IQxEyeDeviceEnumrator> pEnum;
    ASSERT_TRUE(QxCreateXilinxEyeDeviceEnumrator(nullptr, pPool.Get(), pEnum.Out()));
    // Only the searching thread (and the receive threads it starts) lacks the right.
    ASSERT_TRUE(qxtest::RunWithoutCapability(CAP_NET_ADMIN, [&] {
        EXPECT_EQ(pEnum->ResearchDevice(kXilinxResearchFlag), 0);
    }));
    std::vector<SQxLdEyeDeviceInfoEx> vet;
    pEnum->CopyDeviceList(vet);
    // Losing the privilege costs only the neighbour entry; the head itself must still be found.
    ASSERT_EQ(vet.size(), 1u);
    EXPECT_STREQ(vet[0].szDeviceIP, "10.214.1.2");

    pEnum.Reset();
    oLab.RunIn(nPeer, [&] { pHead.reset(); });
    QxGlobalSetting::ResetForTest();
    // The log is closed before its file is read. Unlike in the fixture's test it stays closed,
    // since no tear-down follows.
    QxLogUtils::Destroy();
    std::ifstream in("QuilmLog/QxLdSDK.log");
    const std::string strLog((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Both checks are needed: the first shows that the entry was skipped on purpose, the second
    // that no write was attempted and refused.
    EXPECT_NE(strLog.find("No ARP entry for 10.214.1.2: no network privilege"), std::string::npos) << strLog;
    EXPECT_EQ(strLog.find("ERROR ACCESS DENIED"), std::string::npos) << strLog;
}
#else
// Carries the same name as the real test, so a build without the lab reports it as skipped instead
// of leaving it out.
TEST(BroadcastDiscovery, FindsOneHeadBehindEachCard)
{
    GTEST_SKIP() << "the network namespace lab of the network tests is not built";
}
#endif

}  // namespace
