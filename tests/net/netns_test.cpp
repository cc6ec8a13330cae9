// Cards, broadcasts, ARP and ping in network namespaces this test makes itself: the host
// side has two veth cards, qxa0 and qxb0, whose far ends sit in peer namespaces 1 and 2.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "kernel/global_setting.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "net/net_utils.h"
#include "net/netns_lab.h"
#include "net/udp_transfer.h"
#include "support/test_env.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
using Ip4 = std::array<uint8_t, 4>;

Ip4 IP(const char* sz)
{
    Ip4 by{};
    StringToIP(sz, by.data());
    return by;
}

// Peer number 0 stands for the host side in lab calls, as in Mac's default argument, while 1 and
// up are the peer namespaces. gtest builds a new fixture object for each test, so addresses,
// routes and links that one test changes are set up afresh for the next.
class NetNamespace : public qxtest::WorkDirTest {
protected:
    void SetUp() override
    {
        // Comes first because the lines below all use the lab. The macro may end the test as
        // skipped, which is why NetNamespacePing::SetUp looks at IsSkipped() after calling this
        // function.
        QXTEST_REQUIRE_NETLAB(m_oLab);
        m_nPeerA = m_oLab.AddPeer();
        m_nPeerB = m_oLab.AddPeer();
        ASSERT_GT(m_nPeerA, 0);
        ASSERT_GT(m_nPeerB, 0);
        // The two links use separate /24 subnets, so an address tells which card it belongs to:
        // 10.201.1.x is card A and 10.202.1.x is card B. The tests rely on this when they compare
        // senders.
        ASSERT_TRUE(m_oLab.AddLink("qxa0", "10.201.1.1/24", m_nPeerA, "qxa0p", "10.201.1.2/24"));
        ASSERT_TRUE(m_oLab.AddLink("qxb0", "10.202.1.1/24", m_nPeerB, "qxb0p", "10.202.1.2/24"));
        // The default route leads out of qxb0: traffic for card A that followed the routing
        // table instead of its card would show up at peer B.
        ASSERT_TRUE(m_oLab.Ip({"route", "add", "default", "via", "10.202.1.2", "dev", "qxb0"}));
        // Each peer's default route points back at the host end of its link, so a peer can also
        // answer host addresses outside its own /24.
        ASSERT_TRUE(m_oLab.Ip({"route", "add", "default", "via", "10.201.1.1"}, m_nPeerA));
        ASSERT_TRUE(m_oLab.Ip({"route", "add", "default", "via", "10.202.1.1"}, m_nPeerB));
    }
    // The settings are process-wide and outlive the fixture. Without the reset, the
    // EnableEveryNetSearch(true) of one test would make later tests list virtual cards as well.
    void TearDown() override { QxGlobalSetting::ResetForTest(); }

    // Takes the MAC from the one-line output of ip, independently of the code under test. The
    // marker "link/ether " is 11 characters long and a MAC such as 02:11:22:33:44:55 is 17, hence
    // the two numbers. Without the marker the result is empty, which then fails the comparison
    // with a real MAC.
    std::string Mac(const std::string& strIf, int nPeer = 0)
    {
        std::string strOut;
        m_oLab.Ip({"-o", "link", "show", strIf}, nPeer, &strOut);
        const size_t nAt = strOut.find("link/ether ");
        return nAt == std::string::npos ? std::string() : strOut.substr(nAt + 11, 17);
    }

    // Searches by address and not by name or index, because a card with two addresses has two
    // records with the same name and index. A miss is recorded as a non-fatal failure and a zeroed
    // record is returned, so the calling test carries on.
    SQxNetCardInfo Card(const std::vector<SQxNetCardInfo>& vetCards, const char* szIP)
    {
        const Ip4 by = IP(szIP);
        for (const SQxNetCardInfo& s : vetCards) {
            if (std::memcmp(s.byAddress, by.data(), 4) == 0) {
                return s;
            }
        }
        ADD_FAILURE() << "no card record for " << szIP;
        return SQxNetCardInfo{};
    }

    qxtest::NetLab m_oLab;
    int m_nPeerA = 0;
    int m_nPeerB = 0;
};

TEST_F(NetNamespace, EachCardAddressGetsItsOwnRecord)
{
    ASSERT_TRUE(m_oLab.Ip({"addr", "add", "10.201.7.1/16", "dev", "qxa0"}));
    std::vector<SQxNetCardInfo> vetCards;
    ASSERT_TRUE(GetNetCardInfoList(vetCards));
    // This namespace's sysfs is another namespace's, so the veth cards cannot be told virtual.
    ASSERT_EQ(vetCards.size(), 3u) << "qxa0 twice, qxb0 once, no loopback";

    const SQxNetCardInfo a1 = Card(vetCards, "10.201.1.1");
    const SQxNetCardInfo a2 = Card(vetCards, "10.201.7.1");
    const SQxNetCardInfo b = Card(vetCards, "10.202.1.1");
    EXPECT_EQ(a1.nIndex, m_oLab.HostIndex("qxa0"));
    EXPECT_EQ(a2.nIndex, a1.nIndex);
    EXPECT_EQ(b.nIndex, m_oLab.HostIndex("qxb0"));
    EXPECT_STREQ(a1.szDescription, "qxa0");
    EXPECT_STREQ(a2.szDescription, "qxa0");
    EXPECT_STREQ(b.szDescription, "qxb0");
    // Seventeen characters of text and the terminating zero.
    char szMac[18];
    MacToString(a1.byMAC, szMac);
    EXPECT_EQ(szMac, Mac("qxa0"));
    EXPECT_EQ(std::memcmp(a1.byMAC, a2.byMAC, 6), 0);
    MacToString(b.byMAC, szMac);
    EXPECT_EQ(szMac, Mac("qxb0"));
    EXPECT_EQ(Ip4({a1.byMask[0], a1.byMask[1], a1.byMask[2], a1.byMask[3]}), IP("255.255.255.0"));
    EXPECT_EQ(Ip4({a2.byMask[0], a2.byMask[1], a2.byMask[2], a2.byMask[3]}), IP("255.255.0.0"));
    EXPECT_EQ(Ip4({b.byGateway[0], b.byGateway[1], b.byGateway[2], b.byGateway[3]}), IP("10.202.1.2"));
    EXPECT_EQ(Ip4({a1.byGateway[0], a1.byGateway[1], a1.byGateway[2], a1.byGateway[3]}), IP("0.0.0.0"));

    // A card that is down is not usable.
    ASSERT_TRUE(m_oLab.Ip({"link", "set", "qxb0", "down"}));
    // Emptied so that the count below comes from the second call alone. With qxb0 down, the two
    // records of qxa0 remain.
    vetCards.clear();
    ASSERT_TRUE(GetNetCardInfoList(vetCards));
    EXPECT_EQ(vetCards.size(), 2u);
}

TEST_F(NetNamespace, VirtualCardsAreListedOnlyWhenEveryCardIsAsked)
{
    std::string strWhy;
    // Has to happen before the first listing: only with a sysfs of its own namespace can the veth
    // cards be recognised as virtual. Where the mount is not possible the test is skipped with the
    // reason, not failed.
    if (!m_oLab.MountPrivateSysfs(&strWhy)) {
        GTEST_SKIP() << "no private sysfs: " << strWhy;
    }
    std::vector<SQxNetCardInfo> vetCards;
    EXPECT_FALSE(GetNetCardInfoList(vetCards)) << "veth cards have no device: virtual";
    EXPECT_TRUE(vetCards.empty());

    // The same two links are listed again, so the changed setting alone accounts for the
    // difference between no record and two.
    QxGlobalSetting::EnableEveryNetSearch(true);
    ASSERT_TRUE(GetNetCardInfoList(vetCards));
    ASSERT_EQ(vetCards.size(), 2u);
    std::ifstream in("/sys/class/net/qxa0/speed");
    long nSpeed = 0;
    in >> nSpeed;
    // The speed file can hold -1 for an unknown speed, and a failed read leaves nSpeed at 0. Both
    // must come out as 0 in the record; a plain cast of -1 would expect 4294967295.
    EXPECT_EQ(Card(vetCards, "10.201.1.1").nLinkSpeed, nSpeed > 0 ? static_cast<uint32_t>(nSpeed) : 0u);
}

// A receiver at UDP port 6789 inside a peer, bound to every address as a head would be.
class PeerReceiver {
public:
    PeerReceiver(qxtest::NetLab& oLab, int nPeer)
    {
        // A socket belongs to the network namespace it was created in, whoever uses it later. So
        // only creating and binding it run inside the peer; Receive and Get work from the test's
        // own namespace.
        oLab.RunIn(nPeer, [this] {
            m_nSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            const int nOne = 1;
            setsockopt(m_nSocket, SOL_SOCKET, SO_BROADCAST, &nOne, sizeof(nOne));
            sockaddr_in s{};
            s.sin_family = AF_INET;
            s.sin_port = htons(6789);
            s.sin_addr.s_addr = htonl(INADDR_ANY);
            bind(m_nSocket, reinterpret_cast<sockaddr*>(&s), sizeof(s));
        });
    }
    ~PeerReceiver() { close(m_nSocket); }
    // The next datagram and where it came from, or nothing within the time.
    Bytes Receive(std::chrono::milliseconds timeout, sockaddr_in* pFrom = nullptr)
    {
        // The poll puts a limit on the wait, as recvfrom on this blocking socket would otherwise
        // wait without end. A timeout (0) and an error (-1) both end in an empty result.
        pollfd sPoll{m_nSocket, POLLIN, 0};
        if (poll(&sPoll, 1, static_cast<int>(timeout.count())) <= 0) {
            return {};
        }
        uint8_t by[2048];
        sockaddr_in sFrom{};
        socklen_t n = sizeof(sFrom);
        const ssize_t r = recvfrom(m_nSocket, by, sizeof(by), 0, reinterpret_cast<sockaddr*>(&sFrom), &n);
        if (pFrom != nullptr) {
            *pFrom = sFrom;
        }
        // An empty datagram looks the same as a timeout to the caller, so the tests send payloads
        // of at least one byte.
        return r > 0 ? Bytes(by, by + r) : Bytes{};
    }
    // Lends the descriptor; the destructor still closes it. An answer sent through it leaves from
    // port 6789 of the peer, where the search arrived.
    int Get() const { return m_nSocket; }

private:
    int m_nSocket = -1;
};

// Collects what a transfer delivers while the test polls from its own thread. The lock covers all
// the vectors and the getters return copies, so a check never reads a vector that is growing. One
// call adds one element to each vector, so the same index in From() and Cards() describes the same
// datagram.
class Answers : public IQxUDPTransferNotify {
public:
    void OnRecvData(const uint8_t* pData, int32_t nLength, SQxUDPHostInfo* pHostInfo, SQxNetCardInfo* pCardInfo,
                    SQxUDPReplyMsg*) override
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        m_vetFrom.push_back(pHostInfo->szIP);
        m_vetCard.push_back(pCardInfo->szDescription);
        m_vetBytes.emplace_back(pData, pData + nLength);
    }
    std::vector<std::string> From()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_vetFrom;
    }
    std::vector<std::string> Cards()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_vetCard;
    }

private:
    std::mutex m_oLock;
    std::vector<std::string> m_vetFrom;
    std::vector<std::string> m_vetCard;
    std::vector<Bytes> m_vetBytes;
};

// szName becomes part of the gtest test name, so it has to be unique in the list and made of
// letters, digits or underscores.
struct SBroadcastCase {
    const char* szName;
    int32_t nLocalPort;  // -1: unbound socket, 0: bound to the card
    bool bLimited;       // 255.255.255.255 (as discovery sends it) or the card's subnet broadcast
};

// gtest finds this overload by argument-dependent lookup and prints the name in its messages;
// without it the struct would be printed as raw bytes.
void PrintTo(const SBroadcastCase& c, std::ostream* os) { *os << c.szName; }

class NetNamespaceBroadcast : public NetNamespace, public ::testing::WithParamInterface<SBroadcastCase> {};

TEST_P(NetNamespaceBroadcast, LeavesByItsCardOnly)
{
    const SBroadcastCase& c = GetParam();
    std::vector<SQxNetCardInfo> vetCards;
    ASSERT_TRUE(GetNetCardInfoList(vetCards));
    // Both receivers exist before anything is sent. A leaked datagram is then queued at the wrong
    // peer and found by the later check instead of being dropped unseen.
    PeerReceiver oAtA(m_oLab, m_nPeerA);
    PeerReceiver oAtB(m_oLab, m_nPeerB);

    for (const char* szCard : {"10.201.1.1", "10.202.1.1"}) {
        const SQxNetCardInfo sCard = Card(vetCards, szCard);
        const bool bCardA = std::strcmp(szCard, "10.201.1.1") == 0;
        Answers oAnswers;
        QxRef<IQxUDPTransfer> pTransfer;
        ASSERT_TRUE(QxCreateUDPTransfer(1, pTransfer.Out(), false));
        ASSERT_TRUE(pTransfer->Setup(&sCard, 6789, c.nLocalPort));
        ASSERT_TRUE(pTransfer->Open(&oAnswers));
        // A local port of 0 must report true and -1 must report false, although the limited and
        // the subnet send both have to work in either mode.
        EXPECT_EQ(pTransfer->IsGlobalBroadcast(), c.nLocalPort != -1);

        // The last byte differs per card, "searchA" or "searchB", so a datagram left from the
        // first round cannot pass for one of the second.
        const Bytes search = {'s', 'e', 'a', 'r', 'c', 'h', static_cast<uint8_t>(bCardA ? 'A' : 'B')};
        const bool bSent = c.bLimited
                               ? pTransfer->SendTo("255.255.255.255", search.data(), static_cast<int32_t>(search.size()))
                               : pTransfer->SendBroadcast(search.data(), static_cast<int32_t>(search.size()));
        ASSERT_TRUE(bSent);
        PeerReceiver& oRight = bCardA ? oAtA : oAtB;
        PeerReceiver& oWrong = bCardA ? oAtB : oAtA;
        // Keeps the source address and port of the search, since the answer further down is sent
        // there and the test fixes no port for it.
        sockaddr_in sFrom{};
        EXPECT_EQ(oRight.Receive(2s, &sFrom), search) << "card " << szCard;
        // Silence can only be shown by waiting, so a passing round spends the full 300 ms here,
        // while the 2 s above end as soon as the datagram arrives.
        EXPECT_TRUE(oWrong.Receive(300ms).empty()) << "the broadcast for " << szCard << " leaked to the other card";

        if (c.nLocalPort != -1) {
            // The head answers the sender; the card's receive loop hands it over.
            const Bytes answer = {'h', 'e', 'a', 'd'};
            ASSERT_EQ(sendto(oRight.Get(), answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&sFrom),
                             sizeof(sFrom)),
                      static_cast<ssize_t>(answer.size()));
            // Polls up to a deadline on the steady clock, which changes of the system time do not
            // move. If nothing comes, the size check below ends the test before element 0 is read.
            const auto tpEnd = std::chrono::steady_clock::now() + 2s;
            while (oAnswers.From().empty() && std::chrono::steady_clock::now() < tpEnd) {
                std::this_thread::sleep_for(5ms);
            }
            ASSERT_EQ(oAnswers.From().size(), 1u);
            EXPECT_EQ(oAnswers.From()[0], bCardA ? "10.201.1.2" : "10.202.1.2");
            EXPECT_EQ(oAnswers.Cards()[0], bCardA ? "qxa0" : "qxb0");
        }
        // oAnswers was handed over as a plain pointer and must outlive the open transfer. If an
        // assertion leaves the loop early, pTransfer, being declared later, is still destroyed
        // before oAnswers.
        EXPECT_TRUE(pTransfer->Close());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, NetNamespaceBroadcast,
                         ::testing::Values(SBroadcastCase{"BoundLimited", 0, true},
                                           SBroadcastCase{"BoundSubnet", 0, false},
                                           SBroadcastCase{"UnboundLimited", -1, true},
                                           SBroadcastCase{"UnboundSubnet", -1, false}),
                         [](const ::testing::TestParamInfo<SBroadcastCase>& info) {
                             // Gives readable test names that end in, for example, /BoundLimited
                             // instead of a running number.
                             return std::string(info.param.szName);
                         });

TEST_F(NetNamespace, BroadcastOnAVanishedCardFallsBackToItsSubnet)
{
    std::vector<SQxNetCardInfo> vetCards;
    ASSERT_TRUE(GetNetCardInfoList(vetCards));
    SQxNetCardInfo sCard = Card(vetCards, "10.201.1.1");
    sCard.nIndex = 9999;  // no such interface (any more)
    PeerReceiver oAtA(m_oLab, m_nPeerA);
    PeerReceiver oAtB(m_oLab, m_nPeerB);
    QxRef<IQxUDPTransfer> pTransfer;
    ASSERT_TRUE(QxCreateUDPTransfer(1, pTransfer.Out(), false));
    ASSERT_TRUE(pTransfer->Setup(&sCard, 6789, -1));
    ASSERT_TRUE(pTransfer->Open(nullptr));
    ASSERT_TRUE(pTransfer->SendTo("255.255.255.255", "x", 1));
    EXPECT_EQ(oAtA.Receive(2s), Bytes{'x'});
    EXPECT_TRUE(oAtB.Receive(300ms).empty());
}

// Asks ip for the kernel's own table, so the ARP functions are not checked against themselves. An
// address without an entry on that card gives an empty string, which the tests compare with "".
std::string Neighbour(qxtest::NetLab& oLab, const char* szIP, const char* szIf)
{
    std::string strOut;
    oLab.Ip({"-4", "neigh", "show", szIP, "dev", szIf}, 0, &strOut);
    return strOut;
}

// The steps build on one another: the entry for .50 made first is the one that has to vanish when
// the head moves, and the .51 entry that replaces it is the one deleted afterwards.
TEST_F(NetNamespace, ArpEntriesAreSetAndDeleted)
{
    std::vector<SQxNetCardInfo> vetCards;
    ASSERT_TRUE(GetNetCardInfoList(vetCards));
    const SQxNetCardInfo sCard = Card(vetCards, "10.201.1.1");
    const Ip4 byHead = IP("10.201.1.50");
    uint8_t byMac[6];
    ASSERT_TRUE(StringToMac("02:11:22:33:44:55", byMac));
    uint8_t byOtherMac[6];
    ASSERT_TRUE(StringToMac("02:aa:bb:cc:dd:ee", byOtherMac));

    ASSERT_TRUE(SetStaticArpEntry(sCard, byHead.data(), byMac));
    std::string strEntry = Neighbour(m_oLab, "10.201.1.50", "qxa0");
    // ip shows a static entry with the state PERMANENT, which the kernel does not age out; the
    // dynamic entry further down must lack that word.
    EXPECT_NE(strEntry.find("lladdr 02:11:22:33:44:55"), std::string::npos) << strEntry;
    EXPECT_NE(strEntry.find("PERMANENT"), std::string::npos) << strEntry;

    // Already right: nothing changes.
    EXPECT_TRUE(SetArpEntry(&sCard, byHead.data(), byMac, true));
    // Compares the whole output line, so a changed state would be noticed as well as a changed
    // MAC.
    EXPECT_EQ(Neighbour(m_oLab, "10.201.1.50", "qxa0"), strEntry);

    // The head moved to another address: its old entry goes, the new one comes.
    const Ip4 byMoved = IP("10.201.1.51");
    ASSERT_TRUE(SetArpEntry(sCard, byMoved.data(), byMac, false));
    EXPECT_EQ(Neighbour(m_oLab, "10.201.1.50", "qxa0"), "");
    strEntry = Neighbour(m_oLab, "10.201.1.51", "qxa0");
    EXPECT_NE(strEntry.find("lladdr 02:11:22:33:44:55"), std::string::npos) << strEntry;
    EXPECT_EQ(strEntry.find("PERMANENT"), std::string::npos) << "a dynamic entry: " << strEntry;

    // Deleting needs both the address and the MAC.
    EXPECT_TRUE(DeleteArpEntry(sCard, byMoved.data(), byOtherMac));
    // The call with the wrong MAC returned true, yet the entry is still there: true does not prove
    // that something was removed.
    EXPECT_NE(Neighbour(m_oLab, "10.201.1.51", "qxa0"), "");
    EXPECT_TRUE(DeleteArpEntry(sCard, byMoved.data(), byMac));
    EXPECT_EQ(Neighbour(m_oLab, "10.201.1.51", "qxa0"), "");
    EXPECT_TRUE(DeleteArpEntry(sCard, byMoved.data(), byMac)) << "nothing left to delete is still a success";

    // An interface that does not exist.
    SQxNetCardInfo sGone = sCard;
    sGone.nIndex = 9999;
    ::testing::internal::CaptureStderr();
    // The logger is not started in this test, so the message is looked for on stderr; the
    // capability test below reads its message from the log file.
    EXPECT_FALSE(SetStaticArpEntry(sGone, byHead.data(), byMac));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("Set Arp Info Failed"), std::string::npos);
}

TEST_F(NetNamespace, ArpChangesWithoutNetAdminFailAndSaySo)
{
    std::vector<SQxNetCardInfo> vetCards;
    ASSERT_TRUE(GetNetCardInfoList(vetCards));
    const SQxNetCardInfo sCard = Card(vetCards, "10.201.1.1");
    const Ip4 byHead = IP("10.201.1.60");
    uint8_t byMac[6];
    ASSERT_TRUE(StringToMac("02:11:22:33:44:66", byMac));
    // Created while the capability is still held. The deletion below needs a real entry to be
    // refused, because deleting a missing one counts as success.
    ASSERT_TRUE(SetStaticArpEntry(sCard, byHead.data(), byMac));

    QxLogUtils::Init();
    // Both start as true, so the checks for false also fail if the lambda never ran.
    bool bSet = true;
    bool bDeleted = true;
    // Only the two calls under test run without the capability. Their results come out by
    // reference and are checked afterwards with normal rights.
    ASSERT_TRUE(qxtest::RunWithoutCapability(CAP_NET_ADMIN, [&] {
        const Ip4 byOther = IP("10.201.1.61");
        bSet = SetStaticArpEntry(sCard, byOther.data(), byMac);
        bDeleted = DeleteArpEntry(sCard, byHead.data(), byMac);
    }));
    // Ends logging before the file is read below, so the test does not read while lines are still
    // being added.
    QxLogUtils::Destroy();
    EXPECT_FALSE(bSet);
    EXPECT_FALSE(bDeleted) << "a refused deletion is a failure";
    // The entry must have survived in the kernel's table, which confirms the refusal beyond the
    // return value.
    EXPECT_NE(Neighbour(m_oLab, "10.201.1.60", "qxa0"), "");
    std::ifstream in(m_oDir.Path() + "/QuilmLog/QxLdSDK.log");
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_NE(ss.str().find("ERROR ACCESS DENIED"), std::string::npos) << ss.str();
}

// A raw ICMP socket needs CAP_NET_RAW, while a datagram one needs the process's group inside
// ping_group_range. SetUp turns this value into a group range.
enum class EPingSocket { keRaw, keDatagram };

void PrintTo(EPingSocket e, std::ostream* os) { *os << (e == EPingSocket::keRaw ? "Raw" : "Datagram"); }

class NetNamespacePing : public NetNamespace, public ::testing::WithParamInterface<EPingSocket> {
protected:
    void SetUp() override
    {
        NetNamespace::SetUp();
        // A failed ASSERT or a skip in the base SetUp only returns from that function, so it has
        // to be checked here before the lab is used again.
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        // "1 0" (nobody) forces the raw socket; "0 0" lets root's group use datagram ICMP.
        ASSERT_TRUE(m_oLab.WriteSysctl("net/ipv4/ping_group_range",
                                       GetParam() == EPingSocket::keRaw ? "1 0" : "0 0"));
    }
};

TEST_P(NetNamespacePing, AnswersOnlyFromTheAddressAsked)
{
    if (GetParam() == EPingSocket::keRaw) {
        // Without the raw socket the datagram one must be the one in use.
        bool bPing = true;
        // With the group range empty and the capability gone, PingIP has no socket left and must
        // return false. That shows that the successful pings below really use the raw socket in
        // this case.
        ASSERT_TRUE(qxtest::RunWithoutCapability(CAP_NET_RAW, [&] { bPing = PingIP(IP("10.201.1.2").data(), 1); }));
        EXPECT_FALSE(bPing) << "neither socket kind is allowed";
    }
    EXPECT_TRUE(PingIP(IP("10.201.1.2").data(), 2));
    EXPECT_TRUE(PingIP(IP("10.202.1.2").data(), 2));
    EXPECT_TRUE(PingIP(IP("127.0.0.1").data(), 2));

    const auto tpStart = std::chrono::steady_clock::now();
    // The address lies in card A's subnet but no host has it. A limit of 1 second must be waited
    // out, with 100 ms allowed for rounding below and ample room above for a slow machine.
    EXPECT_FALSE(PingIP(IP("10.201.1.99").data(), 1)) << "nobody there";
    const auto elapsed = std::chrono::steady_clock::now() - tpStart;
    EXPECT_GE(elapsed, 900ms);
    EXPECT_LT(elapsed, 3s);

    // A host that ignores echo requests: on loopback a raw socket sees our own request,
    // which carries our identifier but is no reply.
    ASSERT_TRUE(m_oLab.WriteSysctl("net/ipv4/icmp_echo_ignore_all", "1"));
    // The request seen on loopback has ICMP type 8 and a reply has type 0, so matching the
    // identifier alone would wrongly give true.
    EXPECT_FALSE(PingIP(IP("127.0.0.1").data(), 1));
    // The same for a peer that stops answering while others keep talking.
    ASSERT_TRUE(m_oLab.WriteSysctl("net/ipv4/icmp_echo_ignore_all", "1", m_nPeerA));
    // The sysctl belongs to one namespace, so peer A needs a write of its own. This address
    // answered earlier in the test, so false now comes from the sysctl and not from a broken link.
    EXPECT_FALSE(PingIP(IP("10.201.1.2").data(), 1));
}

INSTANTIATE_TEST_SUITE_P(Sockets, NetNamespacePing, ::testing::Values(EPingSocket::keRaw, EPingSocket::keDatagram),
                         [](const ::testing::TestParamInfo<EPingSocket>& info) {
                             return std::string(info.param == EPingSocket::keRaw ? "Raw" : "Datagram");
                         });

}  // namespace
