// The kernel's host probes behind the platform diagnostic, in a network namespace of the
// test's own: jumbo frames from the card's MTU, a packet filter table, and the rights.
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <linux/netfilter/nf_tables.h>
#include <linux/netfilter/nfnetlink.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/system_utils.h"
#include "net/netns_lab.h"
#include "support/test_env.h"

namespace system_probes_test {

// Creates an nftables table in the calling thread's namespace; false when refused.
bool AddNfTable(const char* szName)
{
    const int nSocket = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_NETFILTER);
    if (nSocket < 0) {
        return false;
    }
    std::vector<uint8_t> vet;
    // Appends one netlink message to vet, with the table name as an attribute when strName is not
    // empty. It works with offsets, not kept pointers, because each resize may move the buffer.
    auto fnMessage = [&](uint16_t nType, uint16_t nFlags, uint32_t nSeq, uint8_t nFamily, uint16_t nResId,
                         const std::string& strName) {
        const size_t nStart = vet.size();
        nlmsghdr sHeader{};
        nfgenmsg sGen{};
        sHeader.nlmsg_type = nType;
        sHeader.nlmsg_flags = nFlags;
        sHeader.nlmsg_seq = nSeq;
        sGen.nfgen_family = nFamily;
        sGen.version = NFNETLINK_V0;
        sGen.res_id = htons(nResId);
        vet.resize(nStart + NLMSG_HDRLEN + NLMSG_ALIGN(sizeof(sGen)));
        std::memcpy(vet.data() + nStart + NLMSG_HDRLEN, &sGen, sizeof(sGen));
        if (!strName.empty()) {
            nlattr sAttr{};
            // The length counts the 4-byte header, the name and its final zero, but not the
            // padding: "qxprobe" gives 4 + 7 + 1 = 12. The resize below rounds up to a multiple of
            // 4 and zero-fills the gap.
            sAttr.nla_len = static_cast<uint16_t>(NLA_HDRLEN + strName.size() + 1);
            sAttr.nla_type = NFTA_TABLE_NAME;
            const size_t nAt = vet.size();
            vet.resize(nAt + NLA_ALIGN(sAttr.nla_len));
            std::memcpy(vet.data() + nAt, &sAttr, sizeof(sAttr));
            std::memcpy(vet.data() + nAt + NLA_HDRLEN, strName.c_str(), strName.size() + 1);
        }
        // The header is copied in last, as the message's length is known only now.
        sHeader.nlmsg_len = static_cast<uint32_t>(vet.size() - nStart);
        std::memcpy(vet.data() + nStart, &sHeader, sizeof(sHeader));
    };
    // nf_tables takes changes only inside a batch, and the begin and end messages name the
    // subsystem in res_id.
    fnMessage(NFNL_MSG_BATCH_BEGIN, NLM_F_REQUEST, 1, AF_UNSPEC, NFNL_SUBSYS_NFTABLES, "");
    // The high byte of the type selects the subsystem, the low byte the operation. Only this
    // message asks for an acknowledgement, so one answer is enough to read.
    fnMessage((NFNL_SUBSYS_NFTABLES << 8) | NFT_MSG_NEWTABLE, NLM_F_REQUEST | NLM_F_CREATE | NLM_F_ACK, 2, AF_INET,
              0, szName);
    fnMessage(NFNL_MSG_BATCH_END, NLM_F_REQUEST, 3, AF_UNSPEC, NFNL_SUBSYS_NFTABLES, "");
    sockaddr_nl sKernel{};
    sKernel.nl_family = AF_NETLINK;
    bool bOk = sendto(nSocket, vet.data(), vet.size(), 0, reinterpret_cast<sockaddr*>(&sKernel), sizeof(sKernel)) ==
               static_cast<ssize_t>(vet.size());
    if (bOk) {
        alignas(nlmsghdr) char byAnswer[4096];
        const ssize_t n = recv(nSocket, byAnswer, sizeof(byAnswer), 0);
        const auto* p = reinterpret_cast<const nlmsghdr*>(byAnswer);
        // The kernel acknowledges with an NLMSG_ERROR message whose error is 0; a refusal carries
        // a negative errno in the same place.
        bOk = n >= static_cast<ssize_t>(NLMSG_HDRLEN + sizeof(nlmsgerr)) && p->nlmsg_type == NLMSG_ERROR &&
              reinterpret_cast<const nlmsgerr*>(NLMSG_DATA(p))->error == 0;
    }
    // The table was made without an owner flag, so it stays in the namespace after the socket
    // closes.
    close(nSocket);
    return bOk;
}

// Gives each test a lab with a private sysfs and a link whose near end is qxj0. A skip or a fatal
// failure in SetUp keeps the test body from running, so the tests can rely on the link being
// there.
class SystemProbes : public qxtest::WorkDirTest {
protected:
    void SetUp() override
    {
        QXTEST_REQUIRE_NETLAB(m_oLab);
        std::string strWhy;
        if (!m_oLab.MountPrivateSysfs(&strWhy)) {
            GTEST_SKIP() << "no private sysfs: " << strWhy;
        }
        m_nPeer = m_oLab.AddPeer();
        ASSERT_GT(m_nPeer, 0);
        ASSERT_TRUE(m_oLab.AddLink("qxj0", "10.225.1.1/24", m_nPeer, "qxj0p", "10.225.1.2/24"));
    }
    qxtest::NetLab m_oLab;
    int m_nPeer = 0;
};

TEST_F(SystemProbes, JumboFramesFollowTheCardsMtu)
{
    const int nIndex = m_oLab.HostIndex("qxj0");
    ASSERT_GT(nIndex, 0);
    // The new link must not count as jumbo, nor may 1500, while 1501 already does: the limit is
    // strictly above 1500. Going back to 1500 must turn the answer back, so it cannot be a
    // remembered one.
    EXPECT_FALSE(QxSystemUtils::IsOpenJumboFrame(nIndex));
    for (const char* szMtu : {"1501", "9000"}) {
        ASSERT_TRUE(m_oLab.Ip({"link", "set", "qxj0", "mtu", szMtu}));
        EXPECT_TRUE(QxSystemUtils::IsOpenJumboFrame(nIndex)) << szMtu;
    }
    ASSERT_TRUE(m_oLab.Ip({"link", "set", "qxj0", "mtu", "1500"}));
    EXPECT_FALSE(QxSystemUtils::IsOpenJumboFrame(nIndex));
    // Zero, a negative index and one far beyond the card's own all count as not jumbo.
    EXPECT_FALSE(QxSystemUtils::IsOpenJumboFrame(0));
    EXPECT_FALSE(QxSystemUtils::IsOpenJumboFrame(-3));
    EXPECT_FALSE(QxSystemUtils::IsOpenJumboFrame(nIndex + 1000));
}

TEST_F(SystemProbes, AFilterTableIsAFirewall)
{
    // The probe answers true when nothing filters, so it has to be asked before the table is
    // added.
    EXPECT_TRUE(QxSystemUtils::HasFirewallToken()) << "a fresh namespace filters nothing";
    if (!QxSystemUtils::HasNetAdminCapability()) {
        GTEST_SKIP() << "no CAP_NET_ADMIN to make a table";
    }
    ASSERT_TRUE(AddNfTable("qxprobe"));
    EXPECT_FALSE(QxSystemUtils::HasFirewallToken());
}

TEST_F(SystemProbes, RightsAreRootOrNetworkAdministration)
{
    const bool bRoot = geteuid() == 0;
    EXPECT_EQ(QxSystemUtils::HasAdministratorToken(), bRoot || QxSystemUtils::HasNetAdminCapability());
    bool bWithout = true;
    // When the helper returns false the last check is left out. Otherwise, with the capability
    // gone, only being root can still make the answer true.
    if (qxtest::RunWithoutCapability(CAP_NET_ADMIN, [&] {
            EXPECT_FALSE(QxSystemUtils::HasNetAdminCapability());
            bWithout = QxSystemUtils::HasAdministratorToken();
        })) {
        EXPECT_EQ(bWithout, bRoot);
    }
}

// Injected probes replace the host's, and null puts them back.
TEST(SystemProbesInjected, ProbesCanBeReplaced)
{
    struct SFixed : QxSystemUtils::IQxSystemProbes {
        bool HasFirewallToken() override { return false; }
        bool HasAdministratorToken() override { return true; }
        bool IsOpenJumboFrame(int32_t n) override { return n == 42; }
    } oFixed;
    // oFixed lives on this function's stack, so the null call below must be reached before it goes
    // out of scope; the checks between are EXPECT, which do not return early.
    QxSystemUtils::SetSystemProbes(&oFixed);
    EXPECT_FALSE(QxSystemUtils::HasFirewallToken());
    EXPECT_TRUE(QxSystemUtils::HasAdministratorToken());
    EXPECT_TRUE(QxSystemUtils::IsOpenJumboFrame(42));
    QxSystemUtils::SetSystemProbes(nullptr);
    EXPECT_FALSE(QxSystemUtils::IsOpenJumboFrame(42));
}

}  // namespace system_probes_test
