// Network configuration and identity of an open head over its command channel: the bytes of
// command 12 and of the identity registers at the head, short replies, the kept address
// texts, the name bound, the speed check, and (in a network of the test's own) the host's
// neighbour entries after an address change.
#include <gtest/gtest.h>

#include <linux/capability.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "device_fixture.h"
#include "head/chain/device_eth_config.h"
#include "head/wire_bytes.h"
#include "kernel/global_setting.h"
#include "net/net_utils.h"
#include "support/log_capture.h"
#ifdef QXLD_HAVE_NETNS_LAB
#include "net/netns_lab.h"
#endif

namespace {

using qxtest::DeviceTest;

// Opens a device on the simulated head and compares what its setters return with what the head
// received or stored. Open() empties the head's records, so each test starts counting from its own
// first command; Eth() reaches the same device through its network interface, and NetPayloads()
// shows the raw payloads in the order the head got them.
class HeadNetworkTest : public DeviceTest {
protected:
    // Opening the device produces traffic of its own. The records are cleared after it, so the
    // exact counts in the tests cover only their own calls.
    CQxXilinxTrellonDevice* Open()
    {
        MakeDevice();
        EXPECT_EQ(Dev()->Open(nullptr), 0);
        m_pHead->Registers().ClearWrites();
        m_pHead->ClearRequests();
        return Dev();
    }
    // A cross-cast from the device interface to the network interface. It gives null when the
    // object does not implement the latter, which the first test asserts before using the pointer.
    IQxDeviceEthConfig* Eth() { return dynamic_cast<IQxDeviceEthConfig*>(static_cast<IQxDevice*>(m_pDevice.Get())); }
    // Payloads of command 12 as the head saw them.
    std::vector<std::vector<uint8_t>> NetPayloads()
    {
        std::vector<std::vector<uint8_t>> vet;
        for (const auto& r : Seen(12)) {
            vet.push_back(r.vetPayload);
        }
        return vet;
    }
};

TEST_F(HeadNetworkTest, CommandsCarryTheirSubKindAndSettingsReachTheHead)
{
    Open();
    IQxDeviceEthConfig* p = Eth();
    ASSERT_NE(p, nullptr);

    const uint8_t byMac[6] = {0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
    EXPECT_EQ(p->SetDeviceMac(byMac), 0);
    EXPECT_EQ(p->ChangeEthernetIPType(2), 0);
    const uint8_t byIP[4] = {192, 168, 1, 20};
    const uint8_t byMask[4] = {255, 255, 255, 0};
    const uint8_t byGateway[4] = {192, 168, 1, 1};
    int32_t nMask = 0;
    int32_t nGateway = 0;
    std::memcpy(&nMask, byMask, 4);
    std::memcpy(&nGateway, byGateway, 4);
    EXPECT_EQ(p->ConfigEthernetInfo(byIP, &nMask, &nGateway), 0);

    const std::vector<std::vector<uint8_t>> vet = NetPayloads();
    ASSERT_EQ(vet.size(), 3u);
    // The payload opens with the sub-kind in two bytes, low byte first: 2 for the MAC, 5 for the
    // address type, 7 for the static address. In the last one a four-byte 1 follows, then address,
    // mask and gateway, making 2 + 4 + 12 = 18 bytes.
    EXPECT_EQ(vet[0], (std::vector<uint8_t>{2, 0, 0x02, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE}));
    EXPECT_EQ(vet[1], (std::vector<uint8_t>{5, 0, 2, 0, 0, 0}));
    EXPECT_EQ(vet[2], (std::vector<uint8_t>{7, 0, 1, 0, 0, 0, 192, 168, 1, 20, 255, 255, 255, 0, 192, 168, 1, 1}));
    const SQxSimNetSettings s = m_pHead->NetConfig().Settings();
    EXPECT_EQ(0, std::memcmp(s.byMAC, byMac, 6));
    EXPECT_EQ(0, std::memcmp(s.byIP, byIP, 4));
    EXPECT_EQ(0, std::memcmp(s.byMask, byMask, 4));
    EXPECT_EQ(0, std::memcmp(s.byGateway, byGateway, 4));
    // The head took the address: both kept texts follow.
    EXPECT_STREQ(Dev()->GetDeviceInfo()->szDeviceIP, "192.168.1.20");
    EXPECT_STREQ(Dev()->GetDeviceInfo()->sBase.szIP, "192.168.1.20");

    // The query: a 4-byte payload, the reply's address, mask and gateway.
    m_pHead->ClearRequests();
    uint8_t byOut[3][4] = {};
    EXPECT_EQ(p->QueryEthernetInfo(byOut[0], byOut[1], byOut[2]), 0);
    EXPECT_EQ(0, std::memcmp(byOut[0], byIP, 4));
    EXPECT_EQ(0, std::memcmp(byOut[1], byMask, 4));
    EXPECT_EQ(0, std::memcmp(byOut[2], byGateway, 4));
    EXPECT_EQ(p->GetEthernetIPType(), 1);  // a static address
    // One payload comes from QueryEthernetInfo and one from GetEthernetIPType, so both questions
    // go out as command 12.
    ASSERT_EQ(NetPayloads().size(), 2u);
    EXPECT_EQ(NetPayloads()[0], (std::vector<uint8_t>{8, 0, 0, 0}));

    // The chain's MAC setter is the same command.
    m_pHead->ClearRequests();
    IQxEyeDevice* pIEye = Dev();
    EXPECT_EQ(pIEye->SetDeviceMac(byMac), 0);
    ASSERT_EQ(NetPayloads().size(), 1u);
    EXPECT_EQ(NetPayloads()[0][0], 2);
}

TEST_F(HeadNetworkTest, RefusedAddressKeepsTheTexts)
{
    Open();
    // Copied into a string, because the device rewrites its own buffer when an address is taken.
    const std::string strOld = Dev()->GetDeviceInfo()->szDeviceIP;
    m_pHead->NetConfig().SetRefuseAddressCode(-7);
    const uint8_t byIP[4] = {10, 1, 2, 3};
    const int32_t nMask = 0x00FFFFFF;
    const int32_t nGateway = 0;
    // The head's code reaches the caller unchanged, and both texts may change only after the head
    // has answered 0.
    EXPECT_EQ(Eth()->ConfigEthernetInfo(byIP, &nMask, &nGateway), -7);
    EXPECT_EQ(strOld, Dev()->GetDeviceInfo()->szDeviceIP);
    EXPECT_EQ(strOld, Dev()->GetDeviceInfo()->sBase.szIP);
}

TEST_F(HeadNetworkTest, ShortQueryRepliesLeaveTheOutputs)
{
    Open();
    IQxDeviceEthConfig* p = Eth();
    // A full answer holds three four-byte fields, 12 bytes. Eight bytes would cover address and
    // mask, yet the call refuses the reply as a whole instead of filling two outputs.
    m_pHead->NetConfig().SetQueryReplyBytes(8);
    uint8_t byOut[3][4];
    // A fill value that differs from zero shows that the outputs were neither written nor cleared.
    std::memset(byOut, 0x5A, sizeof(byOut));
    EXPECT_EQ(p->QueryEthernetInfo(byOut[0], byOut[1], byOut[2]), QXLD_E_REPLY_SIZE);
    for (const auto& by : byOut) {
        EXPECT_EQ(by[0], 0x5A);
        EXPECT_EQ(by[3], 0x5A);
    }
    // The type query needs fewer bytes than the address query: two are too few and give 0, four
    // are enough to give 1.
    m_pHead->NetConfig().SetQueryReplyBytes(2);
    EXPECT_EQ(p->GetEthernetIPType(), 0);
    m_pHead->NetConfig().SetQueryReplyBytes(4);
    EXPECT_EQ(p->GetEthernetIPType(), 1);

    // A head that is gone answers 0 as well.
    m_pHead->Stop();
    EXPECT_EQ(p->GetEthernetIPType(), 0);
}

TEST_F(HeadNetworkTest, IdentityRegisters)
{
    Open();
    CQxSimRegisterTable& r = m_pHead->Registers();
    uint8_t byID[16];
    for (int i = 0; i < 16; ++i) {
        // Sixteen different values, 0xA0 to 0xAF, so a swapped or shifted byte would show.
        byID[i] = static_cast<uint8_t>(0xA0 + i);
    }
    EXPECT_EQ(Dev()->SetDeviceID(byID), 0);
    std::vector<uint8_t> vet;
    ASSERT_TRUE(r.Peek(0x100030, vet));
    EXPECT_EQ(vet, std::vector<uint8_t>(byID, byID + 16));

    struct SCase {
        const char* szName;
        int nResult;
        size_t nBytes;  // written to 0x1000B4, 0 for none
    };
    const std::string str31(31, 'n');
    const std::string str32(32, 'n');
    const SCase vetCases[] = {
        {nullptr, QXLD_E_INVALID_ARG, 0},
        {str32.c_str(), QXLD_E_INVALID_ARG, 0},
        {str31.c_str(), 0, 32},
        {"Line 4", 0, 7},
        {"", 0, 1},
    };
    for (const SCase& c : vetCases) {
        SCOPED_TRACE(c.szName == nullptr ? "null" : c.szName);
        r.ClearWrites();
        EXPECT_EQ(Dev()->RenameDeviceName(c.szName), c.nResult);
        const std::vector<SQxSimRegWrite> vetWrites = r.Writes();
        // Refused names must cause no write at all. Leaving here also keeps the null name away
        // from the memcmp below.
        if (c.nBytes == 0) {
            EXPECT_TRUE(vetWrites.empty());
            continue;
        }
        ASSERT_EQ(vetWrites.size(), 1u);
        EXPECT_EQ(vetWrites[0].nAddress, 0x1000B4u);
        ASSERT_EQ(vetWrites[0].vetData.size(), c.nBytes);
        EXPECT_EQ(vetWrites[0].vetData.back(), 0);
        EXPECT_EQ(0, std::memcmp(vetWrites[0].vetData.data(), c.szName, c.nBytes));
    }
}

TEST_F(HeadNetworkTest, NetworkSpeedWithoutTheHostCard)
{
    // The speed is changed before the head is started again, since the running head was built from
    // the earlier configuration.
    m_sConfig.nLinkSpeed = 100;
    m_pHead->Stop();
    StartHead();
    Open();
    // The loopback description names no card of this host: only the head's speed comes.
    int32_t nSpeed[2] = {-3, -3};
    EXPECT_EQ(Dev()->CheckNetworkSpeed(nSpeed), 0);
    EXPECT_EQ(nSpeed[0], -3);
    EXPECT_EQ(nSpeed[1], 100);
}

TEST_F(HeadNetworkTest, KeptAddressTextsChangeUnderTheDeviceLock)
{
    MakeDevice();
    const uint8_t byIP[4] = {10, 9, 8, 7};
    const std::string strOld = Dev()->GetDeviceInfo()->szDeviceIP;
    Dev()->Lock();  // as the reconnection holds it while it reads the texts
    std::atomic<bool> bDone{false};
    // The update runs on a second thread so that it has to wait for the device lock held by this
    // one.
    std::thread th([&] {
        Dev()->UpdateDeviceIP(byIP);
        bDone = true;
    });
    // Gives the thread time to reach the lock. That it is blocked can only be seen by waiting and
    // finding nothing changed.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(bDone.load());
    EXPECT_EQ(strOld, Dev()->GetDeviceInfo()->szDeviceIP);
    // Must come before the join: the thread needs this lock to finish, and joining first would
    // wait forever.
    Dev()->Unlock();
    th.join();
    EXPECT_STREQ(Dev()->GetDeviceInfo()->szDeviceIP, "10.9.8.7");
    EXPECT_STREQ(Dev()->GetDeviceInfo()->sBase.szIP, "10.9.8.7");
}

#ifdef QXLD_HAVE_NETNS_LAB
// The host's neighbour table follows an address the head took, and only then.
TEST(HeadNetworkArp, StaticEntryOnlyForATakenAddress)
{
    qxtest::NetLab oLab;
    QXTEST_REQUIRE_NETLAB(oLab);
    qxtest::ScopedWorkDir oDir;
    QxLogUtils::Init();
    QxGlobalSetting::ResetForTest();
    QxGlobalSetting::EnableEveryNetSearch(true);  // veth cards are virtual
    const int nPeer = oLab.AddPeer();
    ASSERT_NE(nPeer, 0);
    ASSERT_TRUE(oLab.AddLink("qxn0", "10.216.1.1/24", nPeer, "qxn0p", "10.216.1.2/24"));
    std::unique_ptr<CQxSimHead> pHead;
    // The head is built and started inside the peer's network, so that its sockets belong to that
    // side of the veth pair and the host reaches it over qxn0.
    oLab.RunIn(nPeer, [&] {
        SQxSimHeadConfig s;
        s.strAddress = "10.216.1.2";
        pHead = std::make_unique<CQxSimHead>(s);
        std::string strError;
        EXPECT_TRUE(pHead->Start(&strError)) << strError;
    });
    std::vector<SQxNetCardInfo> vetCards;
    ASSERT_TRUE(GetNetCardInfoList(vetCards));
    // The first listed card is used for the device; the check below confirms that it is the lab's
    // own.
    SQxNetCardInfo sCard = vetCards[0];
    ASSERT_EQ(sCard.nIndex, oLab.HostIndex("qxn0"));

    QxRef<IQxRandomMemBlockPool> pPool;
    QxRef<IQxSurfacePool> pSurfacePool;
    ASSERT_TRUE(QxCreateRandomMemPool(60.0, pPool.Out()));
    ASSERT_TRUE(QxCreateSurfacePool(pPool.Get(), pSurfacePool.Out()));
    SQxLdEyeDeviceInfoEx sInfo{};
    // The device information comes straight from the head's description, parsed as a reply that
    // arrived on this card, so the test needs no search.
    const std::vector<uint8_t> vet = pHead->Description();
    ASSERT_TRUE(ParseDeviceInfoReply(vet.data(), static_cast<uint32_t>(vet.size()), &sCard, &sInfo));
    sInfo.sNetCard = sCard;
    QxRef<IQxKestrinDevice> pDevice;
    ASSERT_TRUE(QxCreateXilinxTrellonDevice(&sInfo, pSurfacePool.Get(), pPool.Get(), pDevice.Out()));
    auto* pDev = static_cast<CQxXilinxTrellonDevice*>(pDevice.Get());
    ASSERT_EQ(pDev->Open(nullptr), 0);
    // The MAC text to look for in the neighbour output: its presence beside an address means the
    // device made that entry.
    const std::string strMac = sInfo.szDeviceMAC;

    auto fnNeigh = [&](const char* szIP) {
        std::string strOut;
        oLab.Ip({"neigh", "show", szIP, "dev", "qxn0"}, 0, &strOut);
        return strOut;
    };
    const int32_t nMask = 0x00FFFFFF;
    const int32_t nGateway = 0;
    // Refused: the table is left alone.
    pHead->NetConfig().SetRefuseAddressCode(-9);
    const uint8_t byRefused[4] = {10, 216, 1, 40};
    EXPECT_EQ(pDev->ConfigEthernetInfo(byRefused, &nMask, &nGateway), -9);
    EXPECT_EQ(fnNeigh("10.216.1.40").find(strMac), std::string::npos) << fnNeigh("10.216.1.40");

    // Taken: a permanent entry for the new address.
    pHead->NetConfig().SetRefuseAddressCode(0);
    const uint8_t byNew[4] = {10, 216, 1, 30};
    EXPECT_EQ(pDev->ConfigEthernetInfo(byNew, &nMask, &nGateway), 0);
    const std::string strNeigh = fnNeigh("10.216.1.30");
    EXPECT_NE(strNeigh.find(strMac), std::string::npos) << strNeigh;
    EXPECT_NE(strNeigh.find("PERMANENT"), std::string::npos) << strNeigh;

    // Without the right to change the table: logged, and the change still counts.
    const uint8_t byThird[4] = {10, 216, 1, 50};
    qxtest::LogCapture oLog;
    ASSERT_TRUE(qxtest::RunWithoutCapability(CAP_NET_ADMIN, [&] {
        EXPECT_EQ(pDev->ConfigEthernetInfo(byThird, &nMask, &nGateway), 0);
    }));
    EXPECT_EQ(oLog.Count("No ARP entry for 10.216.1.50: no network privilege"), 1);
    EXPECT_EQ(fnNeigh("10.216.1.50").find(strMac), std::string::npos);
    EXPECT_STREQ(pDev->GetDeviceInfo()->szDeviceIP, "10.216.1.50");

    // The device is released while its head still runs. The head is then destroyed inside the
    // peer's network, where it was created.
    pDevice.Reset();
    oLab.RunIn(nPeer, [&] { pHead.reset(); });
    QxGlobalSetting::ResetForTest();
    QxLogUtils::Destroy();
}
#endif

}  // namespace
