// Head network settings by UDP configuration requests, in a network of the test's own: a
// head behind a veth card answers from its own address; answers of another sequence or
// sender are ignored; a silent head times out; a head that took a new address is found there.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "head/eye_device_enumrator.h"
#include "head/head_timing.h"
#include "head/wire_bytes.h"
#include "head/xilinx_device_eth_config.h"
#include "head/xilinx_eye_device_enumrator.h"
#include "kernel/global_setting.h"
#include "kernel/log.h"
#include "kernel/mem_block.h"
#include "kernel/safe.h"
#include "qxld/qxld_errors.h"
#include "sim/sim_head.h"
#include "support/test_env.h"
#ifdef QXLD_HAVE_NETNS_LAB
#include "net/netns_lab.h"
#endif

namespace {

using Clock = std::chrono::steady_clock;

TEST(HeadEthConfig, OperationsWithoutAHeadRecord)
{
    qxtest::ScopedWorkDir oDir;
    QxRef<IQxRandomMemBlockPool> pPool;
    ASSERT_TRUE(QxCreateRandomMemPool(60.0, pPool.Out()));
    QxRef<CQxXilinxDeviceEthConfig> pConfig;
    ASSERT_TRUE(QxCreateXilinxDeviceEthConfig(pPool.Get(), pConfig.Out()));
    // An all-zero record names no head. The calls below must be decided without one.
    SQxLdEyeDeviceInfoEx sInfo{};
    const uint8_t byMac[6] = {2, 0, 0, 0, 0, 1};
    IQxEthernetEyeConfig* p = pConfig.Get();
    EXPECT_EQ(p->BindEthernetEye(&sInfo), QXLD_E_NOT_SUPPORTED);
    EXPECT_EQ(p->UnBindEthernetEye(&sInfo), QXLD_E_NOT_SUPPORTED);
    // The cast picks the overload that takes a device. A plain nullptr would fit the overload for
    // a device record as well.
    EXPECT_EQ(p->BindEthernetEye(static_cast<IQxDevice*>(nullptr)), QXLD_E_NOT_SUPPORTED);
    EXPECT_EQ(p->UnBindEthernetEye(static_cast<IQxDevice*>(nullptr)), QXLD_E_NOT_SUPPORTED);
    EXPECT_EQ(p->SetDeviceMac(static_cast<IQxDevice*>(nullptr), byMac), QXLD_E_NOT_SUPPORTED);
    // The configuration check runs before anything is sent.
    const uint8_t byIP[4] = {10, 1, 1, 5};
    const uint8_t byNoMask[4] = {0, 0, 0, 0};
    const uint8_t byGateway[4] = {0, 0, 0, 0};
    EXPECT_EQ(p->ConfigEthernetInfo(&sInfo, byIP, byNoMask, byGateway), QXLD_E_NO_NETMASK);
    const uint8_t byMask[4] = {255, 255, 255, 0};
    const uint8_t byNet[4] = {10, 1, 1, 0};
    EXPECT_EQ(p->ConfigEthernetInfo(&sInfo, byNet, byMask, byGateway), QXLD_E_BAD_IP);
}

#ifdef QXLD_HAVE_NETNS_LAB

// Sends a datagram from an address of the calling thread's namespace (port chosen).
bool SendFrom(const char* szFrom, const std::vector<uint8_t>& vet, const sockaddr_in& sTo)
{
    // A socket belongs to the network namespace of the thread that creates it, so this must run on
    // a thread of the peer, where the address szFrom exists.
    const int nSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (nSocket < 0) {
        return false;
    }
    sockaddr_in sAddr{};
    sAddr.sin_family = AF_INET;
    inet_pton(AF_INET, szFrom, &sAddr.sin_addr);
    // Sending is tried just after a successful bind, because otherwise the datagram would leave
    // from another address. A datagram sent in part counts as a failure too.
    bool bOk = bind(nSocket, reinterpret_cast<sockaddr*>(&sAddr), sizeof(sAddr)) == 0 &&
               sendto(nSocket, vet.data(), vet.size(), 0, reinterpret_cast<const sockaddr*>(&sTo), sizeof(sTo)) ==
                   static_cast<ssize_t>(vet.size());
    close(nSocket);
    return bOk;
}

class EthConfigLab : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pLab = std::make_unique<qxtest::NetLab>();
        if (!m_pLab->Ok()) {
            // Without the right to create namespaces the test is skipped. TearDown still runs
            // after a skip and must cope with the members that were never set.
            GTEST_SKIP() << "no private network namespace here: " << m_pLab->Why();
        }
        m_pDir = std::make_unique<qxtest::ScopedWorkDir>();
        QxLogUtils::Init();
        // These settings belong to the whole process. They are reset here and again in TearDown,
        // so no other test sees the search option switched on below.
        QxGlobalSetting::ResetForTest();
        QxGlobalSetting::EnableEveryNetSearch(true);  // veth cards are virtual
        QxHeadTiming::ResetForTest();
        m_nPeer = m_pLab->AddPeer();
        ASSERT_NE(m_nPeer, 0);
        ASSERT_TRUE(m_pLab->AddLink("qxe0", "10.217.1.1/24", m_nPeer, "qxe0p", "10.217.1.2/24"));
        // The head is built and started inside the peer's namespace, so its sockets listen there
        // and requests to it cross the link.
        m_pLab->RunIn(m_nPeer, [&] {
            SQxSimHeadConfig s;
            s.strAddress = "10.217.1.2";
            s.nBroadcast = 1;
            m_pHead = std::make_unique<CQxSimHead>(s);
            std::string strError;
            EXPECT_TRUE(m_pHead->Start(&strError)) << strError;
        });
        // The enumerator and the configuration object share this pool, so it has to be there
        // before them and is released after them.
        ASSERT_TRUE(QxCreateRandomMemPool(60.0, m_pPool.Out()));
        ASSERT_TRUE(QxCreateXilinxEyeDeviceEnumrator(nullptr, m_pPool.Get(), m_pEnum.Out()));
        ASSERT_TRUE(QxCreateXilinxDeviceEthConfig(m_pPool.Get(), m_pConfig.Out()));
    }

    void TearDown() override
    {
        // Reached after a skipped SetUp as well, when there is nothing to take down.
        if (!m_pLab || !m_pLab->Ok()) {
            return;
        }
        m_pConfig.Reset();
        m_pEnum.Reset();
        // The head is destroyed in the namespace where it was started, and before the lab that
        // holds this namespace goes away.
        m_pLab->RunIn(m_nPeer, [&] { m_pHead.reset(); });
        m_pPool.Reset();
        QxGlobalSetting::ResetForTest();
        QxLogUtils::Destroy();
        m_pDir.reset();
        m_pLab.reset();
    }

    // The head as a search finds it; false when it is not found at szIP. A search is a
    // broadcast a busy machine may lose, so a host searches again, and so does this.
    bool Find(const char* szIP, SQxLdEyeDeviceInfoEx* pInfo)
    {
        // Up to three searches, ending at the first that lists the address. When none does, *pInfo
        // keeps its former content.
        for (int nTry = 0; nTry < 3; ++nTry) {
            EXPECT_EQ(m_pEnum->ResearchDevice(kXilinxResearchFlag), 0);
            std::vector<SQxLdEyeDeviceInfoEx> vet;
            m_pEnum->CopyDeviceList(vet);
            for (const SQxLdEyeDeviceInfoEx& s : vet) {
                if (std::strcmp(s.szDeviceIP, szIP) == 0) {
                    *pInfo = s;
                    return true;
                }
            }
        }
        return false;
    }

    std::unique_ptr<qxtest::NetLab> m_pLab;
    std::unique_ptr<qxtest::ScopedWorkDir> m_pDir;
    int m_nPeer = 0;
    std::unique_ptr<CQxSimHead> m_pHead;
    QxRef<IQxRandomMemBlockPool> m_pPool;
    QxRef<IQxEyeDeviceEnumrator> m_pEnum;
    QxRef<CQxXilinxDeviceEthConfig> m_pConfig;
};

TEST_F(EthConfigLab, ModeQueryAddressAndFoundAtTheNewAddress)
{
    SQxLdEyeDeviceInfoEx sInfo{};
    ASSERT_TRUE(Find("10.217.1.2", &sInfo));
    IQxEthernetEyeConfig* p = m_pConfig.Get();

    // An empty mask: refused before anything is sent.
    const uint8_t byZero[4] = {};
    const uint8_t byNewIP[4] = {10, 217, 1, 7};
    EXPECT_EQ(p->ConfigEthernetInfo(&sInfo, byNewIP, byZero, byZero), QXLD_E_NO_NETMASK);
    EXPECT_TRUE(m_pHead->NetConfig().UdpRequests().empty());

    // A query answered with the settings, then a mode change.
    int32_t nMode = -1;
    uint8_t byIP[4] = {}, byMask[4] = {}, byGateway[4] = {};
    EXPECT_EQ(p->QueryEthernetInfo(&sInfo, &nMode, byIP, byMask, byGateway), 0);
    EXPECT_EQ(nMode, 1);
    const uint8_t byHeadIP[4] = {10, 217, 1, 2};
    // This is the mask in the simulated head's own settings, not the /24 of the link, so the
    // answer must have come from the head.
    const uint8_t byHeadMask[4] = {255, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(byIP, byHeadIP, 4));
    EXPECT_EQ(0, std::memcmp(byMask, byHeadMask, 4));
    EXPECT_EQ(p->ChangeEthernetIPType(&sInfo, 2), 0);
    EXPECT_EQ(m_pHead->NetConfig().Settings().nMode, 2u);

    // Answered by the final answer only: success with the settings reported before.
    m_pHead->NetConfig().SetQueryWithoutSettings(true);
    nMode = -1;
    EXPECT_EQ(p->QueryEthernetInfo(&sInfo, &nMode, byIP, byMask, byGateway), 0);
    // The mode was changed to 2 a moment ago, yet the answer is 1: the object repeats its last
    // settings answer and does not update it after a mode change.
    EXPECT_EQ(nMode, 1);
    EXPECT_EQ(byIP[3], 2);
    // ... and zeros from an object that never had a settings answer.
    QxRef<CQxXilinxDeviceEthConfig> pFresh;
    ASSERT_TRUE(QxCreateXilinxDeviceEthConfig(m_pPool.Get(), pFresh.Out()));
    EXPECT_EQ(pFresh->QueryEthernetInfo(&sInfo, &nMode, byIP, byMask, byGateway), 0);
    EXPECT_EQ(nMode, 0);
    EXPECT_EQ(byIP[0], 0);
    m_pHead->NetConfig().SetQueryWithoutSettings(false);

    // Each request its own sequence, and the payloads as the head read them.
    const std::vector<SQxSimNetRequest> vetSeen = m_pHead->NetConfig().UdpRequests();
    // The two queries, the mode change and the query of the fresh object. The refused
    // configuration left no request behind.
    ASSERT_EQ(vetSeen.size(), 4u);
    EXPECT_EQ(vetSeen[0].nSubKind, 8);
    EXPECT_TRUE(vetSeen[0].vetPayload.empty());
    EXPECT_EQ(vetSeen[1].nSubKind, 5);
    // The new mode travels as a 32-bit little-endian word.
    EXPECT_EQ(vetSeen[1].vetPayload, (std::vector<uint8_t>{2, 0, 0, 0}));
    // The fourth request came from another object and is left out of this comparison.
    EXPECT_NE(vetSeen[0].nSequence, vetSeen[1].nSequence);
    EXPECT_NE(vetSeen[1].nSequence, vetSeen[2].nSequence);

    // The address: the head takes it, moves there, and a search finds it there.
    const uint8_t byNewMask[4] = {255, 255, 255, 0};
    // An empty gateway is accepted, in contrast to an empty mask.
    EXPECT_EQ(p->ConfigEthernetInfo(&sInfo, byNewIP, byNewMask, byZero), 0);
    const SQxSimNetSettings sNet = m_pHead->NetConfig().Settings();
    EXPECT_EQ(0, std::memcmp(sNet.byIP, byNewIP, 4));
    EXPECT_EQ(0, std::memcmp(sNet.byMask, byNewMask, 4));
    // The simulated head just records the new settings, so the test moves it by hand. The card
    // needs the address first, because the head can listen just on an address that exists.
    ASSERT_TRUE(m_pLab->Ip({"addr", "add", "10.217.1.7/24", "dev", "qxe0p"}, m_nPeer));
    m_pLab->RunIn(m_nPeer, [&] {
        std::string strError;
        EXPECT_TRUE(m_pHead->MoveTo("10.217.1.7", &strError)) << strError;
    });
    SQxLdEyeDeviceInfoEx sMoved{};
    ASSERT_TRUE(Find("10.217.1.7", &sMoved));
    // The serial number shows that this is the same head and not another one at the new address.
    EXPECT_EQ(0, std::memcmp(sMoved.bySerial, sInfo.bySerial, 8));

    // The MAC goes over the head's command channel.
    const uint8_t byMac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    EXPECT_EQ(p->SetDeviceMac(&sMoved, byMac), 0);
    EXPECT_EQ(0, std::memcmp(m_pHead->NetConfig().Settings().byMAC, byMac, 6));
    bool bSeen = false;
    for (const SQxSimRequestRecord& r : m_pHead->Requests()) {
        // The request has eight bytes and starts with the first byte of the MAC, 0x02. Together
        // with command 12 this shows that the MAC did not go out as a UDP configuration request.
        bSeen = bSeen || (r.nCommand == 12 && r.vetPayload.size() == 8 && r.vetPayload[0] == 2);
    }
    EXPECT_TRUE(bSeen);
}

TEST_F(EthConfigLab, AnswersOfAnotherSequenceOrSenderAreIgnored)
{
    SQxLdEyeDeviceInfoEx sInfo{};
    ASSERT_TRUE(Find("10.217.1.2", &sInfo));
    // The peer gets a second address, so that the third case can send a real datagram from it.
    ASSERT_TRUE(m_pLab->Ip({"addr", "add", "10.217.1.9/24", "dev", "qxe0p"}, m_nPeer));
    IQxEthernetEyeConfig* p = m_pConfig.Get();
    struct SCase {
        const char* szName;
        const char* szFrom;
        int nSequenceShift;
        int nResult;
    };
    // The first case passes the answer through unchanged. It proves that the hook delivers, so the
    // other two fail because of their one difference.
    const SCase vetCases[] = {
        {"as the head sends it", "10.217.1.2", 0, 0},
        {"another sequence", "10.217.1.2", 1, QXLD_E_UDP_NO_REPLY},
        {"another sender", "10.217.1.9", 0, QXLD_E_UDP_NO_REPLY},
    };
    for (const SCase& c : vetCases) {
        SCOPED_TRACE(c.szName);
        m_pHead->NetConfig().SetSendHook([&](const std::vector<uint8_t>& vetAnswer, const sockaddr_in& sTo) {
            std::vector<uint8_t> vet = vetAnswer;
            // The sequence is a big-endian 16-bit number at byte 34. The cast lets it wrap from
            // 65535 to 0.
            QxWire::PutU16BE(vet.data() + 34, static_cast<uint16_t>(QxWire::GetU16BE(vet.data() + 34) + c.nSequenceShift));
            return SendFrom(c.szFrom, vet, sTo);
        });
        const auto tp = Clock::now();
        EXPECT_EQ(p->ChangeEthernetIPType(&sInfo, 1), c.nResult);
        if (c.nResult != 0) {
            // The wrong answer must be passed over while the wait goes on, not end the call early.
            // 990 instead of 1000 allows for clock rounding.
            EXPECT_GE(Clock::now() - tp, std::chrono::milliseconds(990));
        }
    }
    // The hook refers to a variable of the loop that has ended, so it must not stay installed.
    m_pHead->NetConfig().SetSendHook(nullptr);

    // A head that says nothing: every operation times out after 1000 ms.
    m_pHead->NetConfig().SetSilent(true);
    const auto tp = Clock::now();
    int32_t nMode = 0;
    uint8_t by[3][4];
    EXPECT_EQ(p->QueryEthernetInfo(&sInfo, &nMode, by[0], by[1], by[2]), QXLD_E_UDP_NO_REPLY);
    const auto nMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - tp).count();
    EXPECT_GE(nMs, 990);
    // One wait of 1000 ms with room for a slow machine. Three waits in a row would exceed this
    // limit.
    EXPECT_LT(nMs, 2500);
}

// Calls of several threads on one object run one after another, each with its own sequence.
TEST_F(EthConfigLab, ConcurrentCallsAreSerialised)
{
    SQxLdEyeDeviceInfoEx sInfo{};
    ASSERT_TRUE(Find("10.217.1.2", &sInfo));
    IQxEthernetEyeConfig* p = m_pConfig.Get();
    constexpr int kThreads = 4;
    // Each thread writes its own element, so no lock is needed. The -1 marks a thread that never
    // stored a result.
    std::vector<int> vetResults(kThreads, -1);
    std::vector<std::thread> vetThreads;
    for (int i = 0; i < kThreads; ++i) {
        // The index is captured by value, because the loop changes it while the thread runs.
        vetThreads.emplace_back([&, i] {
            int32_t nMode = 0;
            uint8_t by[3][4];
            // Even threads query and odd threads change the mode, so different operations meet on
            // the same object.
            vetResults[i] = i % 2 == 0 ? p->QueryEthernetInfo(&sInfo, &nMode, by[0], by[1], by[2])
                                       : p->ChangeEthernetIPType(&sInfo, 1);
        });
    }
    for (auto& th : vetThreads) {
        // The results and the head's record are read after the last thread has ended.
        th.join();
    }
    for (int n : vetResults) {
        EXPECT_EQ(n, 0);
    }
    const std::vector<SQxSimNetRequest> vetSeen = m_pHead->NetConfig().UdpRequests();
    // Exactly one request per call: none was lost and none was sent twice.
    ASSERT_EQ(vetSeen.size(), static_cast<size_t>(kThreads));
    for (size_t i = 1; i < vetSeen.size(); ++i) {
        // A sequence without gaps in the order of arrival shows that no call got between another
        // call's numbering and its sending. The cast covers the wrap after 65535.
        EXPECT_EQ(vetSeen[i].nSequence, static_cast<uint16_t>(vetSeen[i - 1].nSequence + 1));
    }
}

#endif

}  // namespace
