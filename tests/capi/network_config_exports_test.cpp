// Network configuration exports: the Dalbox pass-through and the link-speed check beside the
// other kinds of device, and readdressing a simulated head behind a card of its own, in a
// network the test makes (no datagram leaves it).
#include <arpa/inet.h>
#include <sys/socket.h>

#include <chrono>

#include "capi/advanced_fixture.h"
#ifdef QXLD_HAVE_NETNS_LAB
#include "net/netns_lab.h"
#endif

namespace network_config_test {

constexpr const char* kDalboxLib = "libQxDalboxDevice.so";

// Calls of szOp in the fake Dalbox library; the last one's arguments.
int BoxOp(const char* szOp, std::string* pstrArgs = nullptr)
{
    // The hook is an extra function that the fake library exports for tests. It returns how often
    // szOp was called and copies the last call's arguments as text.
    auto fn = Hook<int (*)(const char*, char*, uint32_t)>(kDalboxLib, "QxFakeLastOp");
    if (fn == nullptr) {
        // ADD_FAILURE is used because the fatal ASSERT macros need a void function; the -1
        // returned next matches no call count that a test expects.
        ADD_FAILURE() << "no op log";
        return -1;
    }
    char sz[256] = {};
    const int n = fn(szOp, sz, sizeof(sz));
    if (pstrArgs != nullptr) {
        *pstrArgs = sz;
    }
    return n;
}

// Sets the code that the fake box's Get calls return. It stays in the library until changed, so a
// test that sets it must put 0 back. A missing hook is passed over silently, which lets TearDown
// call this without conditions.
void SetBoxGetAnswer(int nCode)
{
    if (auto fn = Hook<void (*)(int)>(kDalboxLib, "QxFakeSetDalboxNetworkAnswer")) {
        fn(nCode);
    }
}

// Writes addresses in the form of the fake's argument log: "%p" text joined by commas, so two
// pointers a and b give "a,b". Comparing addresses and not contents proves that the export hands
// on the caller's own buffers and no copies.
std::string Ptrs(std::initializer_list<const void*> lst)
{
    std::string str;
    for (const void* p : lst) {
        char sz[32];
        std::snprintf(sz, sizeof(sz), "%p", p);
        str += (str.empty() ? "" : ",") + std::string(sz);
    }
    return str;
}

// Every Dalbox network export and the speed check, looked up by name, with scratch arguments.
#define NETCFG_BY_NAME(NAME) qxadv::Sym<decltype(&NAME)>(#NAME)
// fnCall is a plain function pointer, so the lambdas in the table may capture nothing; that is why
// their scratch buffers are global.
struct SBoxRow {
    const char* szName;
    int (*fnCall)(QxLdDeviceHandle);
};
// Four separate buffers because the Wi-Fi calls take four records at once.
uint8_t g_byScratch[4][64];
const SBoxRow kBoxRows[] = {
    {"QxLd_ConfigEyeNetWork",
     [](QxLdDeviceHandle h) { return NETCFG_BY_NAME(QxLd_ConfigEyeNetWork)(h, g_byScratch[0], g_byScratch[1], g_byScratch[2]); }},
    {"QxLd_GetConfigEyeNetWork",
     [](QxLdDeviceHandle h) { return NETCFG_BY_NAME(QxLd_GetConfigEyeNetWork)(h, g_byScratch[0], g_byScratch[1], g_byScratch[2]); }},
    {"QxLd_ConfigDalboxNetWorkAdapterIP",
     [](QxLdDeviceHandle h) { return NETCFG_BY_NAME(QxLd_ConfigDalboxNetWorkAdapterIP)(h, 1, g_byScratch[0]); }},
    {"QxLd_GetDalboxNetWorkAdapterIP",
     [](QxLdDeviceHandle h) { return NETCFG_BY_NAME(QxLd_GetDalboxNetWorkAdapterIP)(h, 1, g_byScratch[0]); }},
    {"QxLd_ConfigThridNetWorkInfo",
     [](QxLdDeviceHandle h) { return NETCFG_BY_NAME(QxLd_ConfigThridNetWorkInfo)(h, g_byScratch[0], 3, 1); }},
    {"QxLd_GetConfigThridNetWorkInfo",
     [](QxLdDeviceHandle h) {
         int n = 0;
         return NETCFG_BY_NAME(QxLd_GetConfigThridNetWorkInfo)(h, g_byScratch[0], g_byScratch[1], &n);
     }},
    {"QxLd_ConfigWifiInfo",
     [](QxLdDeviceHandle h) {
         return NETCFG_BY_NAME(QxLd_ConfigWifiInfo)(h, g_byScratch[0], g_byScratch[1], g_byScratch[2], g_byScratch[3]);
     }},
    {"QxLd_GetConfigWifiInfo",
     [](QxLdDeviceHandle h) {
         return NETCFG_BY_NAME(QxLd_GetConfigWifiInfo)(h, g_byScratch[0], g_byScratch[1], g_byScratch[2], g_byScratch[3]);
     }},
    {"QxLd_CheckNetworkSpeed", [](QxLdDeviceHandle h) { return NETCFG_BY_NAME(QxLd_CheckNetworkSpeed)(h, reinterpret_cast<int*>(g_byScratch[0])); }},
};

// Derives from the working-directory fixture alone, so no SDK start and no simulated head come
// before the calls.
class NetworkConfigBeforeInit : public qxtest::WorkDirTest {};

TEST_F(NetworkConfigBeforeInit, EveryExportAnswersNotInitialised)
{
    for (const SBoxRow& r : kBoxRows) {
        SCOPED_TRACE(r.szName);
        EXPECT_EQ(r.fnCall(nullptr), -60000);
    }
    // These four take a device record and not an open handle, so they do not fit the row type and
    // are called directly. The record and the address are valid pointers, which leaves the missing
    // start as the reason for the refusal.
    SQxLdDalboxInfo sInfo{};
    const uint8_t by[4] = {10, 0, 0, 9};
    EXPECT_EQ(QxLd_ConfigEthernetInfo(&sInfo, by, by, by), -60000);
    EXPECT_EQ(QxLd_ConfigEthernetEyeConfigInfo(&sInfo, by), -60000);
    EXPECT_EQ(QxLd_ChangeEthernetIPType(&sInfo, 1), -60000);
    EXPECT_EQ(QxLd_ConfigEthernetInfoEx(&sInfo, 1, by, by, by), -60000);
}

class NetworkConfigExports : public qxadv::AdvancedExportTest {
protected:
    void TearDown() override
    {
        // The answer lives in the fake library and would outlast this test, so it is put back
        // while the fixture's set-up still stands.
        SetBoxGetAnswer(0);
        qxadv::AdvancedExportTest::TearDown();
    }
};

// Null, unknown and other kinds of handle: the rows' codes, and nothing reaches a device.
TEST_F(NetworkConfigExports, FramesOnEveryKindOfHandle)
{
    // The address of a local variable serves as a non-null value that the SDK never gave out as a
    // handle.
    int nUnknown = 0;
    for (const SBoxRow& r : kBoxRows) {
        SCOPED_TRACE(r.szName);
        // The speed check works on a different kind of device from the other rows, so it has its
        // own refusal code and its own list of wrong handles.
        const bool bSpeed = std::strcmp(r.szName, "QxLd_CheckNetworkSpeed") == 0;
        EXPECT_EQ(r.fnCall(nullptr), -79995);
        EXPECT_EQ(r.fnCall(&nUnknown), bSpeed ? -89995 : -80000);
        // The kind that a row does serve is left out: the speed row tries the Dalbox in place of
        // the Kestrin head, and the box rows do the reverse.
        for (QxLdDeviceHandle h : {bSpeed ? m_hDalbox : m_hKestrin, m_hTrellon, m_hCorvane}) {
            EXPECT_EQ(r.fnCall(h), bSpeed ? -89995 : -80000);
        }
        EXPECT_EQ(BoxOp(r.szName + 5), 0) << "a missed export reached the box";
    }
    EXPECT_TRUE(m_pHead->Requests().empty());
}

// The box gets the caller's records themselves, and its answers come back.
TEST_F(NetworkConfigExports, BoxSettingsPassThroughUnchanged)
{
    uint8_t byIn[4][16];
    uint8_t byOut[4][16];
    for (int i = 0; i < 4; ++i) {
        // Each record gets its own fill, 0x10 to 0x13, so two records swapped on the way would
        // fail the comparison.
        std::memset(byIn[i], 0x10 + i, sizeof(byIn[i]));
        std::memset(byOut[i], 0, sizeof(byOut[i]));
    }
    std::string strArgs;
    ASSERT_EQ(QxLd_ConfigWifiInfo(m_hDalbox, byIn[0], byIn[1], byIn[2], byIn[3]), 0);
    EXPECT_EQ(BoxOp("ConfigWifiInfo", &strArgs), 1);
    EXPECT_EQ(strArgs, Ptrs({byIn[0], byIn[1], byIn[2], byIn[3]}));
    ASSERT_EQ(QxLd_GetConfigWifiInfo(m_hDalbox, byOut[0], byOut[1], byOut[2], byOut[3]), 0);
    // The four records lie one after another in each array, so one comparison covers all 64 bytes.
    EXPECT_EQ(0, std::memcmp(byOut, byIn, sizeof(byIn)));

    // byOut still holds the Wi-Fi records, which are the same bytes; without this clearing the
    // check after the next Get would pass even if nothing were written.
    std::memset(byOut, 0, sizeof(byOut));
    ASSERT_EQ(QxLd_ConfigEyeNetWork(m_hDalbox, byIn[0], byIn[1], byIn[2]), 0);
    EXPECT_EQ(BoxOp("ConfigEyeNetWork", &strArgs), 1);
    EXPECT_EQ(strArgs, Ptrs({byIn[0], byIn[1], byIn[2]}));
    ASSERT_EQ(QxLd_GetConfigEyeNetWork(m_hDalbox, byOut[0], byOut[1], byOut[2]), 0);
    EXPECT_EQ(0, std::memcmp(byOut, byIn, 3 * sizeof(byIn[0])));

    const uint8_t byAdapter[4] = {192, 168, 7, 9};
    uint8_t byBack[4] = {};
    ASSERT_EQ(QxLd_ConfigDalboxNetWorkAdapterIP(m_hDalbox, 2, byAdapter), 0);
    EXPECT_EQ(BoxOp("ConfigNetWorkAdapterIP", &strArgs), 1);
    EXPECT_EQ(strArgs, "2," + Ptrs({byAdapter}));
    ASSERT_EQ(QxLd_GetDalboxNetWorkAdapterIP(m_hDalbox, 2, byBack), 0);
    EXPECT_EQ(0, std::memcmp(byBack, byAdapter, 4));
    // A null adapter address never reaches the box.
    EXPECT_EQ(QxLd_ConfigDalboxNetWorkAdapterIP(m_hDalbox, 2, nullptr), -59998);
    EXPECT_EQ(QxLd_GetDalboxNetWorkAdapterIP(m_hDalbox, 2, nullptr), -59998);
    // Both counts are still 1 from the successful calls above, so the two null calls were refused
    // before the pass-through.
    EXPECT_EQ(BoxOp("ConfigNetWorkAdapterIP"), 1);
    EXPECT_EQ(BoxOp("GetNetWorkAdapterIP"), 1);

    // The third network: any non-zero flag is true.
    ASSERT_EQ(QxLd_ConfigThridNetWorkInfo(m_hDalbox, byIn[0], 77, 5), 0);
    EXPECT_EQ(BoxOp("ConfigThridNetWorkInfo", &strArgs), 1);
    // The number 77 goes through as given, while the flag 5 arrives as 1.
    EXPECT_EQ(strArgs, Ptrs({byIn[0]}) + ",77,1");
    // 9 is neither 0 nor 1, so the value read back must have been written by the export.
    int nEnable = 9;
    std::memset(byOut, 0, sizeof(byOut));
    ASSERT_EQ(QxLd_GetConfigThridNetWorkInfo(m_hDalbox, byOut[0], byOut[1], &nEnable), 0);
    EXPECT_EQ(nEnable, 1);
    // The record that was set comes back through the second output, so byOut[1] is the one
    // compared.
    EXPECT_EQ(0, std::memcmp(byOut[1], byIn[0], sizeof(byIn[0])));
}

// A failing box call leaves the flag unset: the export writes 0 all the same.
TEST_F(NetworkConfigExports, ThirdNetworkEnableIsZeroAfterAFailingCall)
{
    uint8_t by[2][16] = {};
    // Stores an enabled flag before the Get calls start failing, so the 0 seen below cannot be the
    // box's own setting.
    ASSERT_EQ(QxLd_ConfigThridNetWorkInfo(m_hDalbox, by[0], 1, 1), 0);
    SetBoxGetAnswer(-4321);
    int nEnable = 9;
    EXPECT_EQ(QxLd_GetConfigThridNetWorkInfo(m_hDalbox, by[0], by[1], &nEnable), -4321);
    EXPECT_EQ(nEnable, 0);
    // The box's code is handed back as it is, so a caller sees -4321 and not a code of the SDK's.
    EXPECT_EQ(QxLd_GetConfigWifiInfo(m_hDalbox, by[0], by[1], by[0], by[1]), -4321);
    // A null enable output is left out.
    SetBoxGetAnswer(0);
    EXPECT_EQ(QxLd_GetConfigThridNetWorkInfo(m_hDalbox, by[0], by[1], nullptr), 0);
}

TEST_F(NetworkConfigExports, SpeedCheckReadsTheHeadsValue)
{
    // -7 marks a slot that was not written. The export fills up to two values, so the array must
    // have room for both.
    int nSpeed[2] = {-7, -7};
    ASSERT_EQ(QxLd_CheckNetworkSpeed(m_hKestrin, nSpeed), 0);
    EXPECT_EQ(nSpeed[0], -7) << "no host card reaches a loopback head";
    // The second slot takes the speed that the head reports, even though the first slot could not
    // be filled.
    EXPECT_EQ(nSpeed[1], 1000);
    EXPECT_EQ(QxLd_CheckNetworkSpeed(m_hKestrin, nullptr), -59998);
    EXPECT_EQ(QxLd_CheckNetworkSpeed(m_hDalbox, nSpeed), -89995);
}

#ifdef QXLD_HAVE_NETNS_LAB

constexpr uint8_t kMask24[4] = {255, 255, 255, 0};
constexpr uint8_t kNoGateway[4] = {0, 0, 0, 0};
constexpr uint32_t kCmdNetwork = 12;

// A head at 10.223.1.2 behind the host card qxn0, and another host at 10.223.2.50 behind qxn1.
// The SDK finds the head by broadcast on the lab's cards.
class NetworkConfigLab : public qxtest::WorkDirTest {
protected:
    // Chooses the channel for the static address change: 1 for UDP requests, 0 for the command
    // channel. SetUp calls it when the object is complete, so an override takes effect; a call
    // from a constructor would not reach it.
    virtual uint32_t _ResearchFlag() const { return 1; }
    void SetUp() override
    {
        m_pLab = std::make_unique<qxtest::NetLab>();
        // Making a network may not be possible on every machine. When it fails the set-up ends
        // here, and TearDown must cope with members that were never filled.
        QXTEST_REQUIRE_NETLAB(*m_pLab);
        m_nPeer = m_pLab->AddPeer();
        m_nOther = m_pLab->AddPeer();
        ASSERT_NE(m_nPeer, 0);
        ASSERT_NE(m_nOther, 0);
        ASSERT_TRUE(m_pLab->AddLink("qxn0", "10.223.1.1/24", m_nPeer, "qxn0p", "10.223.1.2/24"));
        ASSERT_TRUE(m_pLab->AddLink("qxn1", "10.223.2.1/24", m_nOther, "qxn1p", "10.223.2.50/24"));
        // Linux allows ping sockets without extra rights only to groups in this range. The SDK
        // pings an address before assigning it, so the range is opened to every group.
        ASSERT_TRUE(m_pLab->WriteSysctl("net/ipv4/ping_group_range", "0 2147483647"));
        // A socket belongs to the network namespace it was created in, so the head has to be
        // started inside the peer's.
        m_pLab->RunIn(m_nPeer, [&] {
            SQxSimHeadConfig cfg;
            cfg.strAddress = "10.223.1.2";
            cfg.strSerial = "SN-NET-CONFIG";
            cfg.bSetIdentifier = true;  // the same head after it moves
            const uint8_t byId[8] = {1, 2, 3, 4, 5, 6, 7, 8};
            std::memcpy(cfg.byIdentifier, byId, 8);
            cfg.nResearchFlag = _ResearchFlag();
            m_pHead = std::make_unique<CQxSimHead>(cfg);
            std::string strError;
            EXPECT_TRUE(m_pHead->Start(&strError)) << strError;
        });
        ASSERT_TRUE(m_pHead);
        int nInit = 0;
        ASSERT_EQ(QxLd_Init(&nInit), 0);
        // Follows QxLd_Init and comes before Find, whose search can reach the head only by
        // broadcast.
        ASSERT_EQ(QxLd_EnableSDKEveryNetSearch(true), 0);
        ASSERT_TRUE(Find("10.223.1.2", &m_sInfo));
        // Drops what the search itself caused, so the tests see only requests from their own
        // calls.
        m_pHead->ClearRequests();
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even when SetUp stopped early, so the lab may be missing or
        // unusable here.
        if (!m_pLab || !m_pLab->Ok()) {
            return;
        }
        QxLd_EnableSDKEveryNetSearch(false);
        QxLd_Destroy();
        // The order matters: the SDK lets go of the head first, the head is then destroyed inside
        // its own namespace, and the lab that holds that namespace goes last.
        m_pLab->RunIn(m_nPeer, [&] { m_pHead.reset(); });
        m_pLab.reset();
    }
    // A search; the record of the head found at szIP.
    bool Find(const char* szIP, SQxLdDalboxInfo* pOut)
    {
        // The result is not checked, because the device list read next decides whether the head
        // was found.
        QxLd_ResearchDevice(0x10);
        SQxLdDalboxInfo sFound[8];
        // Goes in as the array's capacity and comes back as a count; the loop also stops at 8, so
        // a larger count cannot run past the array.
        int nCount = 8;
        if (QxLd_GetDalboxDeviceInfo(sFound, &nCount) != 0) {
            return false;
        }
        for (int i = 0; i < nCount && i < 8; ++i) {
            // The comparison is bounded by the field's size, so an address that fills the field
            // without a terminator is not read beyond it.
            if (std::strncmp(sFound[i].szIP, szIP, sizeof(sFound[i].szIP)) == 0) {
                *pOut = sFound[i];
                return true;
            }
        }
        return false;
    }
    void MoveHead(const char* szIP)
    {
        // The card needs the new address before the head can listen on it. The old address stays
        // on the card, so only the head moves.
        ASSERT_TRUE(m_pLab->Ip({"addr", "add", std::string(szIP) + "/24", "dev", "qxn0p"}, m_nPeer));
        m_pLab->RunIn(m_nPeer, [&] {
            std::string strError;
            EXPECT_TRUE(m_pHead->MoveTo(szIP, &strError)) << strError;
        });
    }
    // Sub-kinds of command 12 the head took over its command channel.
    std::vector<uint8_t> CommandSubKinds()
    {
        std::vector<uint8_t> vet;
        for (const SQxSimRequestRecord& r : m_pHead->Requests()) {
            // The empty test must come before the first byte is read. Sub-kind 4 is left out, so
            // the lists hold only the requests that the tests count; the order of arrival is kept.
            if (r.nCommand == kCmdNetwork && !r.vetPayload.empty() && r.vetPayload[0] != 4) {
                vet.push_back(r.vetPayload[0]);
            }
        }
        return vet;
    }
    std::vector<uint16_t> UdpSubKinds()
    {
        std::vector<uint16_t> vet;
        for (const SQxSimNetRequest& r : m_pHead->NetConfig().UdpRequests()) {
            vet.push_back(r.nSubKind);
        }
        return vet;
    }

    std::unique_ptr<qxtest::NetLab> m_pLab;
    // 0 means that no peer was made, which SetUp checks for.
    int m_nPeer = 0;
    int m_nOther = 0;
    std::unique_ptr<CQxSimHead> m_pHead;
    // The record as found during SetUp. It is not refreshed, so after MoveHead it still names
    // 10.223.1.2.
    SQxLdDalboxInfo m_sInfo{};
};

// A device list of an earlier start does not stop a later start's broadcast search.
TEST_F(NetworkConfigLab, ListOfAnEarlierStartIsForgotten)
{
    QxLd_Destroy();
    m_oDir.WriteFile("DeviceList.ini", "[Global]\nDeviceCount=1\nDevice0=10.223.1.99\n");
    int nInit = 0;
    ASSERT_EQ(QxLd_Init(&nInit), 0);
    SQxLdDalboxInfo sFound{};
    EXPECT_FALSE(Find("10.223.1.2", &sFound)) << "the list names another address";
    QxLd_Destroy();
    // The relative name works because the fixture's directory is the current one. The list goes
    // while the SDK is down, so the next start sees none.
    ASSERT_EQ(std::remove("DeviceList.ini"), 0);
    ASSERT_EQ(QxLd_Init(&nInit), 0);
    ASSERT_EQ(QxLd_EnableSDKEveryNetSearch(true), 0);
    EXPECT_TRUE(Find("10.223.1.2", &sFound));
}

TEST_F(NetworkConfigLab, NullArgumentsSendNothing)
{
    const uint8_t byIP[4] = {10, 223, 1, 9};
    EXPECT_EQ(QxLd_ConfigEthernetInfo(nullptr, byIP, kMask24, kNoGateway), -79995);
    // Makes one argument null at a time, so each of address, mask and gateway is shown to be
    // required by itself.
    for (int nNull = 0; nNull < 3; ++nNull) {
        SCOPED_TRACE(nNull);
        const uint8_t* p[3] = {byIP, kMask24, kNoGateway};
        p[nNull] = nullptr;
        EXPECT_EQ(QxLd_ConfigEthernetInfo(&m_sInfo, p[0], p[1], p[2]), -59998);
        // Mode 2 would send no address at all, yet the three pointers are still checked.
        EXPECT_EQ(QxLd_ConfigEthernetInfoEx(&m_sInfo, 2, p[0], p[1], p[2]), -59998);
    }
    EXPECT_EQ(QxLd_ConfigEthernetEyeConfigInfo(&m_sInfo, nullptr), -59998);
    EXPECT_EQ(QxLd_ConfigEthernetEyeConfigInfo(nullptr, byIP), -79995);
    EXPECT_EQ(QxLd_ChangeEthernetIPType(nullptr, 1), -79995);
    EXPECT_EQ(QxLd_ConfigEthernetInfoEx(nullptr, 1, byIP, kMask24, kNoGateway), -79995);
    // Both logs are looked at, because a request could leave by UDP or over the command channel.
    EXPECT_TRUE(UdpSubKinds().empty());
    EXPECT_TRUE(m_pHead->Requests().empty());
}

// The head's own address is not pinged (it would answer): the change goes through.
TEST_F(NetworkConfigLab, CurrentAddressSkipsThePing)
{
    const uint8_t byIP[4] = {10, 223, 1, 2};
    const uint8_t byMask[4] = {255, 255, 0, 0};
    const uint8_t byGateway[4] = {10, 223, 1, 1};
    EXPECT_EQ(QxLd_ConfigEthernetInfo(&m_sInfo, byIP, byMask, byGateway), 0);
    // A single request of sub-kind 7 carries address, mask and gateway together, as the settings
    // read next show.
    EXPECT_EQ(UdpSubKinds(), std::vector<uint16_t>{7});
    const SQxSimNetSettings s = m_pHead->NetConfig().Settings();
    EXPECT_EQ(0, std::memcmp(s.byMask, byMask, 4));
    EXPECT_EQ(0, std::memcmp(s.byGateway, byGateway, 4));
}

TEST_F(NetworkConfigLab, AddressInUseSendsNothing)
{
    // The second host's address, which answers pings from across the lab; both exports must stop
    // on that answer before sending anything.
    const uint8_t byTaken[4] = {10, 223, 2, 50};
    EXPECT_EQ(QxLd_ConfigEthernetInfo(&m_sInfo, byTaken, kMask24, kNoGateway), -69988);
    EXPECT_EQ(QxLd_ConfigEthernetInfoEx(&m_sInfo, 1, byTaken, kMask24, kNoGateway), -69988);
    EXPECT_TRUE(UdpSubKinds().empty());
    EXPECT_TRUE(m_pHead->Requests().empty());
    EXPECT_EQ(0, std::memcmp(m_pHead->NetConfig().Settings().byIP, "\x0a\xdf\x01\x02", 4));
}

TEST_F(NetworkConfigLab, EyeConfigMakesMaskAndGateway)
{
    const uint8_t byIP[4] = {10, 0, 5, 77};
    ASSERT_EQ(QxLd_ConfigEthernetEyeConfigInfo(&m_sInfo, byIP), 0);
    const SQxSimNetSettings s = m_pHead->NetConfig().Settings();
    const uint8_t byMask[4] = {255, 255, 255, 0};
    const uint8_t byGateway[4] = {10, 0, 5, 1};
    EXPECT_EQ(0, std::memcmp(s.byIP, byIP, 4));
    EXPECT_EQ(0, std::memcmp(s.byMask, byMask, 4));
    EXPECT_EQ(0, std::memcmp(s.byGateway, byGateway, 4));
    // The finders' records follow (the fake Trellon finder logs what it is told).
    auto fnOp = Hook<int (*)(const char*, char*, uint32_t)>("libQxTrellonDevice.so", "QxFakeLastOp");
    ASSERT_NE(fnOp, nullptr);
    char szArgs[256] = {};
    ASSERT_GE(fnOp("UpdateDeviceInfo", szArgs, sizeof(szArgs)), 1);
    // The log has the form GUID=address. The GUID's length is bounded at 64, so the field need not
    // end in a zero.
    EXPECT_EQ(std::string(szArgs), std::string(m_sInfo.szGUID, strnlen(m_sInfo.szGUID, 64)) + "=10.0.5.77");
}

TEST_F(NetworkConfigLab, AddressModeGoesToTheHead)
{
    EXPECT_EQ(QxLd_ChangeEthernetIPType(&m_sInfo, 2), 0);
    const std::vector<SQxSimNetRequest> vet = m_pHead->NetConfig().UdpRequests();
    ASSERT_EQ(vet.size(), 1u);
    EXPECT_EQ(vet[0].nSubKind, 5);
    // The mode travels as four bytes with the lowest first, so 2 becomes 2, 0, 0, 0.
    EXPECT_EQ(vet[0].vetPayload, (std::vector<uint8_t>{2, 0, 0, 0}));
    EXPECT_EQ(m_pHead->NetConfig().Settings().nMode, 2u);
}

// The head took another address and stopped answering configuration requests: a mode change
// to an address that answers pings is not pinged, times out, and the search that finds the
// head there makes it a success.
TEST_F(NetworkConfigLab, ExTrustsTheSearchAfterATimeOut)
{
    MoveHead("10.223.1.7");
    m_pHead->NetConfig().SetSilent(true);
    const uint8_t byIP[4] = {10, 223, 1, 7};
    const auto tpStart = std::chrono::steady_clock::now();
    EXPECT_EQ(QxLd_ConfigEthernetInfoEx(&m_sInfo, 2, byIP, kMask24, kNoGateway), 0);
    EXPECT_EQ(UdpSubKinds(), std::vector<uint16_t>{5}) << "the mode request was sent and went unanswered";
    // The lower bound shows that the call really waited for an answer before it turned to the
    // search.
    EXPECT_GE(std::chrono::steady_clock::now() - tpStart, std::chrono::milliseconds(900));
    // Not found at the address asked for: the step's own code.
    const uint8_t byElsewhere[4] = {10, 223, 1, 8};
    EXPECT_EQ(QxLd_ConfigEthernetInfoEx(&m_sInfo, 2, byElsewhere, kMask24, kNoGateway), -69993);
}

// Research flag 1: the UDP configuration requests.
TEST_F(NetworkConfigLab, ExStaticGoesByUdpWhenTheSearchSaysSo)
{
    // No host in the lab has this address, so the ping goes unanswered and the change may proceed.
    const uint8_t byIP[4] = {10, 223, 1, 9};
    EXPECT_EQ(QxLd_ConfigEthernetInfoEx(&m_sInfo, 1, byIP, kMask24, kNoGateway), 0);
    // Only the address request goes out; over UDP a static address needs no separate mode request,
    // unlike the command channel with its 7 and then 5.
    EXPECT_EQ(UdpSubKinds(), std::vector<uint16_t>{7});
    EXPECT_TRUE(CommandSubKinds().empty());
    EXPECT_EQ(0, std::memcmp(m_pHead->NetConfig().Settings().byIP, byIP, 4));
}

// Research flag 0: the head is opened and told over its command channel, address then mode.
class NetworkConfigLabByCommand : public NetworkConfigLab {
protected:
    // Read by the base SetUp while it configures the head, so the search already reports this flag
    // in m_sInfo.
    uint32_t _ResearchFlag() const override { return 0; }
};

TEST_F(NetworkConfigLabByCommand, ExGoesOverTheCommandChannel)
{
    const uint8_t byIP[4] = {10, 223, 1, 9};
    EXPECT_EQ(QxLd_ConfigEthernetInfoEx(&m_sInfo, 1, byIP, kMask24, kNoGateway), 0);
    // The vector keeps arrival order, so this checks the sequence as well as the contents: address
    // (7) before mode (5).
    EXPECT_EQ(CommandSubKinds(), (std::vector<uint8_t>{7, 5}));
    EXPECT_TRUE(UdpSubKinds().empty());
    EXPECT_EQ(0, std::memcmp(m_pHead->NetConfig().Settings().byIP, byIP, 4));

    // Another mode: no address, only the mode.
    m_pHead->ClearRequests();
    // The log was cleared first, so the single 5 expected below belongs to this call and not to
    // the static change above.
    EXPECT_EQ(QxLd_ConfigEthernetInfoEx(&m_sInfo, 2, byIP, kMask24, kNoGateway), 0);
    EXPECT_EQ(CommandSubKinds(), std::vector<uint8_t>{5});
}

#endif  // QXLD_HAVE_NETNS_LAB

}  // namespace network_config_test
