// The platform diagnostic through the C interface, in a network of the test's own: the host
// card's MTU, a simulated head behind it, and the lists the record points into.
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "capi/fake_sibling_fixture.h"
#include "sim/sim_head.h"
#include "support/test_env.h"
#include <qxld/qxld.h>
#ifdef QXLD_HAVE_NETNS_LAB
#include <linux/capability.h>
#include <sys/syscall.h>

#include "net/netns_lab.h"
#endif

namespace platform_check_exports_test {

// Checks the platform diagnostic, whose record carries flag bits and lists of cards and heads, and
// whose return value is 1 when no flag is set and 0 otherwise. One test calls it before
// initialisation; the others build a private network in which the card's MTU and speed are under
// the test's control. Their Start lays out network, head and SDK in that order, and TearDown takes
// them down in reverse. Expected flags are computed from the process's rights and the card's
// speed, so the tests hold under different accounts.
class PlatformCheckBeforeInit : public qxtest::WorkDirTest {};

TEST_F(PlatformCheckBeforeInit, NotInitialisedLeavesTheRecord)
{
    SQxLdPlatformInfo sInfo;
    std::memset(&sInfo, 0x5A, sizeof(sInfo));
    const SQxLdPlatformInfo sBefore = sInfo;
    EXPECT_EQ(QxLd_CheckPlatform(&sInfo), -60000);
    EXPECT_EQ(0, std::memcmp(&sInfo, &sBefore, sizeof(sInfo)));
    // A null record gets the same code as a valid one here, because the missing SDK is noticed
    // first. After initialisation null has a code of its own.
    EXPECT_EQ(QxLd_CheckPlatform(nullptr), -60000);
}

#ifdef QXLD_HAVE_NETNS_LAB

bool ProcessIsAdministrator()
{
    // Version 3 of the capability interface returns two 32-bit words per set, hence the array of
    // two below. Process id 0 means the caller.
    __user_cap_header_struct sHeader{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct aData[2] = {};
    // The division picks the word and the remainder the bit: CAP_NET_ADMIN is 12, so word 0 and
    // mask 1 << 12. If the system call fails, only the root check decides.
    const bool bCap = syscall(SYS_capget, &sHeader, aData) == 0 &&
                      (aData[CAP_NET_ADMIN / 32].effective & (1u << (CAP_NET_ADMIN % 32))) != 0;
    return geteuid() == 0 || bCap;
}

// The host card qxq0 (10.224.1.1/24); with a head, the simulated head at 10.224.1.2 behind it.
// sysfs is mounted for the lab's namespace, so the card's MTU and speed are its own.
class PlatformCheckLab : public qxtest::WorkDirTest {
protected:
    // Has to be followed by an IsSkipped check in the test, since a skip or a failed ASSERT in
    // here returns from this method alone.
    void Start(bool bHead)
    {
        m_pLab = std::make_unique<qxtest::NetLab>();
        QXTEST_REQUIRE_NETLAB(*m_pLab);
        std::string strWhy;
        if (!m_pLab->MountPrivateSysfs(&strWhy)) {
            GTEST_SKIP() << "no private sysfs: " << strWhy;
        }
        m_nPeer = m_pLab->AddPeer();
        ASSERT_NE(m_nPeer, 0);
        // The first end stays with the host under test, the second moves to the peer where the
        // head listens.
        ASSERT_TRUE(m_pLab->AddLink("qxq0", "10.224.1.1/24", m_nPeer, "qxq0p", "10.224.1.2/24"));
        if (bHead) {
            m_pLab->RunIn(m_nPeer, [&] {
                SQxSimHeadConfig cfg;
                cfg.strAddress = "10.224.1.2";
                cfg.strSerial = "SN-PLATFORM";
                m_pHead = std::make_unique<CQxSimHead>(cfg);
                std::string strError;
                EXPECT_TRUE(m_pHead->Start(&strError)) << strError;
            });
            ASSERT_TRUE(m_pHead);
        }
        int nInit = 0;
        // The SDK comes up after the links, so the card and the head already exist when it starts.
        ASSERT_EQ(QxLd_Init(&nInit), 0);
        ASSERT_EQ(QxLd_EnableSDKEveryNetSearch(true), 0);
        // Set last, so TearDown undoes the SDK calls only when both have succeeded.
        m_bStarted = true;
    }
    // Copes with a Start that stopped halfway by testing what exists. The SDK goes first while its
    // network still stands, then the head inside the namespace it was started in, and the lab last
    // because the head's removal runs through it.
    void TearDown() override
    {
        if (m_bStarted) {
            QxLd_EnableSDKEveryNetSearch(false);
            QxLd_Destroy();
        }
        if (m_pHead) {
            m_pLab->RunIn(m_nPeer, [&] { m_pHead.reset(); });
        }
        m_pLab.reset();
    }
    // Bit 0x10 is expected when the process has administrator rights, so it says something about
    // the account and not about the network.
    uint32_t HostBits() const { return ProcessIsAdministrator() ? 0x10u : 0u; }
    uint32_t CardSpeed()
    {
        std::ifstream in("/sys/class/net/qxq0/speed");
        long n = 0;
        in >> n;
        // The kernel may give -1 or a read error for an unknown speed. Both end as 0, which the
        // caller counts among the slow cards.
        return n > 0 ? static_cast<uint32_t>(n) : 0;
    }

    std::unique_ptr<qxtest::NetLab> m_pLab;
    int m_nPeer = 0;
    std::unique_ptr<CQxSimHead> m_pHead;
    bool m_bStarted = false;
};

TEST_F(PlatformCheckLab, NoHeadGivesHostBitsAndTheCards)
{
    Start(false);
    if (IsSkipped()) {
        return;
    }
    SQxLdPlatformInfo sInfo;
    // The fill pattern makes the zero counts and null lists below meaningful: the call has to
    // write them itself.
    std::memset(&sInfo, 0x5A, sizeof(sInfo));
    const int nResult = QxLd_CheckPlatform(&sInfo);
    // A fresh namespace has no packet filter: only the rights bit can be set.
    EXPECT_EQ(sInfo.nFlags, HostBits());
    // Run with administrator rights, the flags are 0x10 and the result is 0; without them no flag
    // is set and the result is 1.
    EXPECT_EQ(nResult, sInfo.nFlags == 0 ? 1 : 0);
    EXPECT_EQ(sInfo.nSameMacCount, 0);
    EXPECT_EQ(sInfo.pSameMac, nullptr);
    EXPECT_EQ(sInfo.nOtherSubnetCount, 0);
    EXPECT_EQ(sInfo.pOtherSubnet, nullptr);
    EXPECT_EQ(sInfo.nSpareCount, 0);
    EXPECT_EQ(sInfo.pSpare, nullptr);
    // The namespace also has a loopback interface, which is not listed as a card.
    ASSERT_EQ(sInfo.nNetCardCount, 1);
    EXPECT_STREQ(sInfo.pNetCards[0].szDescription, "qxq0");
    EXPECT_EQ(QxLd_CheckPlatform(nullptr), -59998);
}

TEST_F(PlatformCheckLab, JumboFramesOnTheHeadsCard)
{
    Start(true);
    if (IsSkipped()) {
        return;
    }
    // A card at 100 or below adds bit 0x02. The speed is read from the system, as it depends on
    // the kernel and not on the test.
    const uint32_t nSlow = CardSpeed() <= 100 ? 0x02u : 0u;
    ASSERT_TRUE(m_pLab->Ip({"link", "set", "qxq0", "mtu", "9000"}));
    SQxLdPlatformInfo sInfo{};
    EXPECT_EQ(QxLd_CheckPlatform(&sInfo), 0);
    // With administrator rights and a fast card the sum is 0x10 | 0x20 = 0x30.
    EXPECT_EQ(sInfo.nFlags, HostBits() | nSlow | 0x20u) << "one head, in its card's subnet";
    EXPECT_EQ(sInfo.nSameMacCount, 0);
    EXPECT_EQ(sInfo.nOtherSubnetCount, 0);

    // Back at the usual MTU, bit 0x20 must disappear: the card is read afresh on each check and
    // the earlier finding is not kept.
    ASSERT_TRUE(m_pLab->Ip({"link", "set", "qxq0", "mtu", "1500"}));
    EXPECT_EQ(QxLd_CheckPlatform(&sInfo), sInfo.nFlags == 0 ? 1 : 0);
    EXPECT_EQ(sInfo.nFlags, HostBits() | nSlow);
}

#endif  // QXLD_HAVE_NETNS_LAB

}  // namespace platform_check_exports_test
