// Ethernet-eye exports through the C interface: a simulated head behind a card of its own, in
// a network the test makes, so the configuration requests reach it. The fake Trellon library
// wraps the configuration object and its finder records address updates, which shows what
// the exports handed on.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <qxld/qxld.h>

#include "sim/sim_head.h"
#include "support/test_env.h"
#ifdef QXLD_HAVE_NETNS_LAB
#include "net/netns_lab.h"
#include "support/loaded_fake.h"
#endif

namespace {

// Checks four exports that bind, unbind, query and describe a network head, by their return codes,
// their outputs and the call log of the fake library. One test runs before QxLd_Init and needs no
// network; the others share a fixture that starts the head in a peer namespace, enumerates it and
// empties the call log as its last step. Counts read through TrellonOp therefore start from zero
// in each of those tests and add up until its end. Where an export fails by design, the log tells
// a call that was passed on and refused from one that was stopped earlier.
constexpr const char* kTrellonLib = "libQxTrellonDevice.so";

// Calls of szOp in the fake Trellon library since the last reset; the last arguments.
int TrellonOp(const char* szOp, std::string* pstrArgs = nullptr)
{
    void* p = LoadedFakeLibrary(kTrellonLib);
    // A null handle must not reach dlsym: on Linux it equals RTLD_DEFAULT, and the search would
    // cover the global scope instead of the fake.
    auto fn = p != nullptr ? reinterpret_cast<int (*)(const char*, char*, uint32_t)>(dlsym(p, "QxFakeLastOp")) : nullptr;
    if (fn == nullptr) {
        ADD_FAILURE() << "no op log in " << kTrellonLib;
        // ADD_FAILURE does not stop the test, so a count that no caller expects is returned and
        // the caller's own check fails as well.
        return -1;
    }
    char sz[256] = {};
    const int n = fn(szOp, sz, sizeof(sz));
    if (pstrArgs != nullptr) {
        *pstrArgs = sz;
    }
    return n;
}

// The GUID is read with a bound because the array may be full, without a terminating zero.
std::string Guid(const SQxLdDalboxInfo& s)
{
    return std::string(s.szGUID, strnlen(s.szGUID, sizeof(s.szGUID)));
}

TEST(EthernetExportsNoSdk, EveryExportAnswersNotInitialised)
{
    qxtest::ScopedWorkDir oDir;
    SQxLdDalboxInfo sInfo{};
    SQxLdEthernetEyeConfigInfo sOut;
    int nMode = 0;
    uint8_t by[3][4];
    // Each pointer passed here is valid, so -60000 can only mean the missing QxLd_Init and not a
    // refused argument.
    EXPECT_EQ(QxLd_BindEthernetEye(&sInfo), -60000);
    EXPECT_EQ(QxLd_UnBindEthernetEye(&sInfo), -60000);
    EXPECT_EQ(QxLd_QueryEthernetInfo(&sInfo, &nMode, by[0], by[1], by[2]), -60000);
    EXPECT_EQ(QxLd_GetEthernetEyeConfigInfo(&sInfo, &sOut), -60000);
}

#ifdef QXLD_HAVE_NETNS_LAB

class EthernetExportsLab : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The lab comes first because the link, the head and the enumeration all depend on it.
        // When it cannot be made the test is skipped, and no other member is set.
        m_pLab = std::make_unique<qxtest::NetLab>();
        if (!m_pLab->Ok()) {
            GTEST_SKIP() << "no private network namespace here: " << m_pLab->Why();
        }
        m_pDir = std::make_unique<qxtest::ScopedWorkDir>();
        setenv("QXLD_SIBLING_DIR", QXLD_FAKES_DIR, 1);
        m_nPeer = m_pLab->AddPeer();
        ASSERT_NE(m_nPeer, 0);
        ASSERT_TRUE(m_pLab->AddLink("qxh0", "10.221.1.1/24", m_nPeer, "qxh0p", "10.221.1.2/24"));
        m_pLab->RunIn(m_nPeer, [&] {
            SQxSimHeadConfig cfg;
            cfg.strAddress = "10.221.1.2";
            cfg.strSerial = "SN-ETH-EYE";
            m_pHead = std::make_unique<CQxSimHead>(cfg);
            std::string strError;
            EXPECT_TRUE(m_pHead->Start(&strError)) << strError;
        });
        ASSERT_TRUE(m_pHead);
        // The device list must be in place before QxLd_ResearchDevice, which is to find the head
        // at the listed address.
        m_pDir->WriteFile("DeviceList.ini", "[Global]\nDeviceCount=1\nDevice0=10.221.1.2\n");
        int nInit = 0;
        ASSERT_EQ(QxLd_Init(&nInit), 0);
        ASSERT_EQ(QxLd_ResearchDevice(0x10), 0);
        // The count goes in as the room in m_sInfo, one record, and comes back as the number of
        // heads found.
        int nCount = 1;
        ASSERT_EQ(QxLd_GetDalboxDeviceInfo(&m_sInfo, &nCount), 0);
        ASSERT_EQ(nCount, 1);
        // This description is the reference that the configuration record is compared with later.
        ASSERT_EQ(QxLd_QueryDeviceDetailDesc(&m_sInfo, &m_sDetail), 0);
        // Reset last, so that whatever the enumeration above logged is not counted; the tests
        // expect exact counts such as 1 for their first call.
        if (auto fn = reinterpret_cast<void (*)()>(
                dlsym(LoadedFakeLibrary(kTrellonLib),
                      "QxFakeResetOps"))) {
            fn();
        }
    }

    void TearDown() override
    {
        // GoogleTest runs TearDown after a skipped SetUp too, and then there is neither an SDK nor
        // a head to take down.
        if (!m_pLab || !m_pLab->Ok()) {
            return;
        }
        // The order is the reverse of SetUp: the SDK ends while its head still answers, the head
        // is destroyed in the namespace it was started in, and the network goes last.
        QxLd_Destroy();
        m_pLab->RunIn(m_nPeer, [&] { m_pHead.reset(); });
        m_pDir.reset();
        m_pLab.reset();
    }

    std::unique_ptr<qxtest::NetLab> m_pLab;
    std::unique_ptr<qxtest::ScopedWorkDir> m_pDir;
    int m_nPeer = 0;
    std::unique_ptr<CQxSimHead> m_pHead;
    SQxLdDalboxInfo m_sInfo{};
    SQxLdEyeDeviceInfoEx m_sDetail{};
};

TEST_F(EthernetExportsLab, ConfigInfoIsTheNetworkPartOfTheDescription)
{
    SQxLdEthernetEyeConfigInfo sOut;
    // The fill makes bytes the export leaves alone recognisable; the check of reserved2 below
    // depends on it.
    std::memset(&sOut, 0xAB, sizeof(sOut));
    ASSERT_EQ(QxLd_GetEthernetEyeConfigInfo(&m_sInfo, &sOut), 0);
    EXPECT_EQ(sOut.nNetDevice, static_cast<int32_t>(m_sDetail.nNetDevice));
    const uint8_t byHead[4] = {10, 221, 1, 2};
    const uint8_t byHost[4] = {10, 221, 1, 1};
    EXPECT_EQ(0, std::memcmp(sOut.byDeviceIP, byHead, 4));
    EXPECT_EQ(0, std::memcmp(sOut.byHostIP, byHost, 4));
    // MAC texts "xx:xx:..." become their six bytes.
    char szMac[18] = {};
    // Six pairs of digits, five colons and the terminating zero make exactly the 18 bytes of
    // szMac. The comparison ignores case, so the description may use either.
    std::snprintf(szMac, sizeof(szMac), "%02x:%02x:%02x:%02x:%02x:%02x", sOut.byDeviceMAC[0], sOut.byDeviceMAC[1],
                  sOut.byDeviceMAC[2], sOut.byDeviceMAC[3], sOut.byDeviceMAC[4], sOut.byDeviceMAC[5]);
    EXPECT_EQ(strncasecmp(szMac, m_sDetail.szDeviceMAC, 17), 0);
    std::snprintf(szMac, sizeof(szMac), "%02x:%02x:%02x:%02x:%02x:%02x", sOut.byHostMAC[0], sOut.byHostMAC[1],
                  sOut.byHostMAC[2], sOut.byHostMAC[3], sOut.byHostMAC[4], sOut.byHostMAC[5]);
    EXPECT_EQ(strncasecmp(szMac, m_sDetail.szHostMAC, 17), 0);
    EXPECT_EQ(0, std::memcmp(sOut.reserved1, m_sDetail.reserved1, 8));
    EXPECT_EQ(0, std::memcmp(sOut.szVendor, m_sDetail.szVendor, 8));
    EXPECT_EQ(0, std::memcmp(sOut.bySerial, m_sDetail.bySerial, 8));
    EXPECT_EQ(sOut.byResearchFlag, static_cast<uint8_t>(m_sDetail.nResearchFlag));
    EXPECT_EQ(0, std::memcmp(&sOut.sNetCard, &m_sDetail.sNetCard, sizeof(sOut.sNetCard)));
    // Bytes 49-51 stay as the caller had them.
    for (uint8_t b : sOut.reserved2) {
        EXPECT_EQ(b, 0xAB);
    }

    // A GUID no finder knows: the enumerator's code, the record untouched.
    SQxLdDalboxInfo sUnknown = m_sInfo;
    std::strcpy(sUnknown.szGUID, "{no-such-head}");
    SQxLdEyeDeviceInfoEx sNone;
    // The expected code is taken from the enumerator at run time, so this test holds the two
    // exports to the same answer without fixing its value.
    const int nCode = QxLd_QueryDeviceDetailDesc(&sUnknown, &sNone);
    ASSERT_NE(nCode, 0);
    std::memset(&sOut, 0xCD, sizeof(sOut));
    // The copy is taken after the fill, so a single byte written on the failing path shows up in
    // the memcmp.
    SQxLdEthernetEyeConfigInfo sBefore = sOut;
    EXPECT_EQ(QxLd_GetEthernetEyeConfigInfo(&sUnknown, &sOut), nCode);
    EXPECT_EQ(0, std::memcmp(&sOut, &sBefore, sizeof(sOut)));
    // Here a null record gives the same code as a null output, -79993, whereas bind and query
    // answer -79995 for it.
    EXPECT_EQ(QxLd_GetEthernetEyeConfigInfo(nullptr, &sOut), -79993);
    EXPECT_EQ(QxLd_GetEthernetEyeConfigInfo(&m_sInfo, nullptr), -79993);
}

TEST_F(EthernetExportsLab, BindUsesTheOpenDeviceWhenThereIsOne)
{
    const std::string strGUID = Guid(m_sInfo);
    std::string strArgs;
    // Not open: the description the finder holds.
    EXPECT_EQ(QxLd_BindEthernetEye(&m_sInfo), -80000);  // the head's own configuration has no binding
    // The export returned -80000, yet the log holds one call: the refusal came from the
    // configuration object and not from a check before it.
    EXPECT_EQ(TrellonOp("BindEthernetEye", &strArgs), 1);
    EXPECT_EQ(strArgs, "description:" + strGUID);
    EXPECT_EQ(QxLd_UnBindEthernetEye(&m_sInfo), -80000);
    EXPECT_EQ(TrellonOp("UnBindEthernetEye", &strArgs), 1);
    EXPECT_EQ(strArgs, "description:" + strGUID);

    // Open: the device itself.
    int nError = 0;
    QxLdDeviceHandle h = QxLd_OpenDevice(&m_sInfo, nullptr, &nError);
    ASSERT_NE(h, nullptr) << nError;
    EXPECT_EQ(QxLd_BindEthernetEye(&m_sInfo), -80000);
    // The count is 2 because the log also holds the call made while the device was closed; the
    // prefix shows which object served this one.
    EXPECT_EQ(TrellonOp("BindEthernetEye", &strArgs), 2);
    EXPECT_EQ(strArgs, "device:" + strGUID);
    EXPECT_EQ(QxLd_UnBindEthernetEye(&m_sInfo), -80000);
    EXPECT_EQ(TrellonOp("UnBindEthernetEye", &strArgs), 2);
    EXPECT_EQ(strArgs, "device:" + strGUID);
    EXPECT_EQ(QxLd_CloseDevice(h), 0);

    // An unknown head is not bound at all; a null record is refused first.
    SQxLdDalboxInfo sUnknown = m_sInfo;
    std::strcpy(sUnknown.szGUID, "{no-such-head}");
    EXPECT_EQ(QxLd_BindEthernetEye(&sUnknown), -79964);
    EXPECT_EQ(QxLd_UnBindEthernetEye(&sUnknown), -79964);
    EXPECT_EQ(QxLd_BindEthernetEye(nullptr), -79995);
    EXPECT_EQ(QxLd_UnBindEthernetEye(nullptr), -79995);
    // Still 2 for each operation, so neither the unknown GUID nor the null record got as far as a
    // configuration object.
    EXPECT_EQ(TrellonOp("BindEthernetEye"), 2);
    EXPECT_EQ(TrellonOp("UnBindEthernetEye"), 2);
}

TEST_F(EthernetExportsLab, QueriedAddressReachesTheFindersOnlyOnSuccess)
{
    // The head reports an address it has been given but not yet moved to.
    SQxSimNetSettings sNet = m_pHead->NetConfig().Settings();
    const uint8_t byNew[4] = {10, 221, 1, 7};
    // Only the address is replaced; mode and mask stay as the head had them and are compared with
    // sNet below.
    std::memcpy(sNet.byIP, byNew, 4);
    m_pHead->NetConfig().SetSettings(sNet);

    int nMode = -1;
    uint8_t byIP[4] = {}, byMask[4] = {}, byGateway[4] = {};
    ASSERT_EQ(QxLd_QueryEthernetInfo(&m_sInfo, &nMode, byIP, byMask, byGateway), 0);
    EXPECT_EQ(nMode, static_cast<int>(sNet.nMode));
    EXPECT_EQ(0, std::memcmp(byIP, byNew, 4));
    EXPECT_EQ(0, std::memcmp(byMask, sNet.byMask, 4));
    std::string strArgs;
    // One update was logged, made of the GUID, an equals sign and the new address in dotted form.
    EXPECT_EQ(TrellonOp("UpdateDeviceInfo", &strArgs), 1);
    EXPECT_EQ(strArgs, Guid(m_sInfo) + "=10.221.1.7");

    // A head that does not answer: the code, and no update.
    m_pHead->NetConfig().SetSilent(true);
    EXPECT_EQ(QxLd_QueryEthernetInfo(&m_sInfo, &nMode, byIP, byMask, byGateway), -69993);
    // The head answers again from here on, so the refusals that follow cannot be put down to its
    // silence.
    m_pHead->NetConfig().SetSilent(false);
    // An unknown head and null outputs: no update either.
    SQxLdDalboxInfo sUnknown = m_sInfo;
    std::strcpy(sUnknown.szGUID, "{no-such-head}");
    EXPECT_EQ(QxLd_QueryEthernetInfo(&sUnknown, &nMode, byIP, byMask, byGateway), -79964);
    EXPECT_EQ(QxLd_QueryEthernetInfo(&m_sInfo, &nMode, nullptr, byMask, byGateway), -79993);
    EXPECT_EQ(QxLd_QueryEthernetInfo(nullptr, &nMode, byIP, byMask, byGateway), -79995);
    // The four failing calls, one to a silent head and three with bad arguments, added nothing to
    // the one update of the successful query.
    EXPECT_EQ(TrellonOp("UpdateDeviceInfo"), 1);
}

#endif

}  // namespace
