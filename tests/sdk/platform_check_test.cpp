// The platform diagnostic over tables of found heads, their Ethernet configurations and
// host probes; and the order in which an emulation parameter set reaches the laser-line tool.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "head/head_timing.h"
#include "kernel/system_utils.h"
#include "qxld/qxld_device.h"
#include "qxld/qxld_platform_check.h"
#include "sdk/exports/emulation_handover.h"
#include "sdk/platform_check.h"
#include "sdk_fixture.h"

namespace platform_check_test {

// Stands in for the host. The defaults describe a quiet one: the firewall token is there and the
// administrator token is not, so neither 0x01 nor 0x10 is set until a test changes a field.
struct SProbes : QxSystemUtils::IQxSystemProbes {
    bool bFirewall = true;
    bool bAdmin = false;
    std::map<int32_t, bool> mapJumbo;
    bool HasFirewallToken() override { return bFirewall; }
    bool HasAdministratorToken() override { return bAdmin; }
    // operator[] inserts false for an unknown index, so a card reports jumbo frames only if a test
    // entered it in the map.
    bool IsOpenJumboFrame(int32_t nIndex) override { return mapJumbo[nIndex]; }
};

// A found head: its record and what the Ethernet configuration says of it.
struct SHead {
    int32_t nKind;
    const char* szMAC;
    uint8_t byIP[4];
    uint8_t byHostIP[4];
    uint8_t byMask[4];
    uint32_t nSpeed;
    // Reported as the index of the head's network card, and so the key under which mapJumbo is
    // asked about it.
    int32_t nCard;
    // Any value but 0 is returned by the configuration callback before it copies an address, the
    // speed or the card, so those fields then have no effect.
    int nConfigCode = 0;
};

// The position i goes into szGUID as "head-i". That text is the link from a record back to its
// SHead, and it also lets a test tell which head ended up in a list.
SQxLdDalboxInfo Record(const SHead& s, int i)
{
    SQxLdDalboxInfo r;
    std::memset(&r, 0, sizeof(r));
    r.nSize = sizeof(r);
    r.nDeviceType = s.nKind;
    std::snprintf(r.szMAC, sizeof(r.szMAC), "%s", s.szMAC);
    std::snprintf(r.szGUID, sizeof(r.szGUID), "head-%d", i);
    return r;
}

class PlatformCheck : public qxtest::RunningSdkTest {
protected:
    // The probes are installed after the base fixture has started. The registered pointer refers
    // to a member of this fixture, so TearDown must clear it before the object goes away.
    void SetUp() override
    {
        qxtest::RunningSdkTest::SetUp();
        QxSystemUtils::SetSystemProbes(&m_oProbes);
    }
    void TearDown() override
    {
        QxSystemUtils::SetSystemProbes(nullptr);
        qxtest::RunningSdkTest::TearDown();
    }
    // Runs one check with every source replaced by a callback over vetHeads. The callbacks hold
    // references to the arguments, which is enough because the check is called before Run returns.
    // With bCards false the card listing reports failure.
    uint32_t Run(const std::vector<SHead>& vetHeads, SQxLdPlatformInfo* pInfo, bool bCards = true)
    {
        SQxPlatformSources s;
        s.fnResearch = [this] { ++m_nResearches; };
        s.fnDevices = [&] {
            std::vector<SQxLdDalboxInfo> vet;
            for (size_t i = 0; i < vetHeads.size(); ++i) {
                vet.push_back(Record(vetHeads[i], static_cast<int>(i)));
            }
            return vet;
        };
        s.fnEthConfig = [&](const SQxLdDalboxInfo& r, SQxLdEthernetEyeConfigInfo* p) {
            // Skips the five characters of "head-": for "head-2" atoi reads "2" and picks
            // vetHeads[2]. A change to the GUID format in Record must be matched here.
            const SHead& h = vetHeads[static_cast<size_t>(std::atoi(r.szGUID + 5))];
            if (h.nConfigCode != 0) {
                return h.nConfigCode;
            }
            std::memcpy(p->byDeviceIP, h.byIP, 4);
            std::memcpy(p->byHostIP, h.byHostIP, 4);
            std::memcpy(p->sNetCard.byMask, h.byMask, 4);
            p->sNetCard.nLinkSpeed = h.nSpeed;
            p->sNetCard.nIndex = h.nCard;
            return 0;
        };
        s.fnCards = [bCards](std::vector<SQxNetCardInfo>& vet) {
            if (!bCards) {
                return false;
            }
            SQxNetCardInfo sCard{};
            sCard.nIndex = 3;
            vet.push_back(sCard);
            return true;
        };
        return QxRunPlatformCheck(GetApplication(), s, pInfo);
    }

    SProbes m_oProbes;
    int m_nResearches = 0;
};

const SHead kGood{QXLD_DEVICE_KESTRIN, "02:00:00:00:00:01", {10, 0, 5, 2}, {10, 0, 5, 1}, {255, 255, 255, 0}, 1000, 3};

TEST_F(PlatformCheck, NothingFoundGivesHostBitsOnly)
{
    for (const bool bFirewall : {true, false}) {
        for (const bool bAdmin : {true, false}) {
            m_oProbes.bFirewall = bFirewall;
            m_oProbes.bAdmin = bAdmin;
            SQxLdPlatformInfo sInfo;
            // A nonzero fill makes any count or pointer the check fails to write show up in the
            // zero and nullptr expectations below.
            std::memset(&sInfo, 0xEE, sizeof(sInfo));
            const uint32_t nFlags = Run({}, &sInfo);
            // The firewall bit marks a missing token, the administrator bit a present one. With
            // bFirewall false and bAdmin true the word is 0x01 | 0x10 = 0x11.
            EXPECT_EQ(nFlags, (bFirewall ? 0u : 0x01u) | (bAdmin ? 0x10u : 0u));
            EXPECT_EQ(sInfo.nFlags, nFlags);
            EXPECT_EQ(sInfo.nSameMacCount, 0);
            EXPECT_EQ(sInfo.pSameMac, nullptr);
            EXPECT_EQ(sInfo.nOtherSubnetCount, 0);
            EXPECT_EQ(sInfo.pOtherSubnet, nullptr);
            EXPECT_EQ(sInfo.nSpareCount, 0);
            EXPECT_EQ(sInfo.pSpare, nullptr);
            ASSERT_EQ(sInfo.nNetCardCount, 1);
            EXPECT_EQ(sInfo.pNetCards[0].nIndex, 3);
        }
    }
    // Two firewall values times two administrator values make four runs, with one search in each.
    EXPECT_EQ(m_nResearches, 4);
    // A failed card listing: no cards.
    SQxLdPlatformInfo sInfo{};
    Run({}, &sInfo, false);
    EXPECT_EQ(sInfo.nNetCardCount, 0);
    EXPECT_EQ(sInfo.pNetCards, nullptr);
}

TEST_F(PlatformCheck, EachConditionSetsItsBit)
{
    SHead sSlow = kGood;
    sSlow.nSpeed = 100;
    SHead sFast = kGood;
    sFast.nSpeed = 1000;
    SHead sJumbo = kGood;
    sJumbo.nCard = 9;
    SHead sOther = kGood;
    sOther.byIP[2] = 6;
    // Same addresses as sOther, only the kind differs: a Dalbox in another subnet is expected to
    // raise no bit and to stay off the list.
    SHead sOtherBox = sOther;
    sOtherBox.nKind = QXLD_DEVICE_DALBOX;
    SHead sOtherTrellon = sOther;
    sOtherTrellon.nKind = QXLD_DEVICE_TRELLON;
    SHead sOtherCorvane = sOther;
    sOtherCorvane.nKind = QXLD_DEVICE_CORVANE;
    SHead sUnread = sSlow;  // no configuration: no speed, jumbo or subnet bit
    sUnread.nConfigCode = -79964;
    // Together with the speed of 100 from sSlow this would give 0x02 | 0x08 = 0x0A if the fields
    // were used, so the expected 0 shows that they are not.
    sUnread.byIP[2] = 6;
    // Set for the whole table, yet only sJumbo sits on card 9; the other heads are on card 3.
    m_oProbes.mapJumbo[9] = true;
    const struct {
        const char* szName;
        SHead sHead;
        uint32_t nFlags;
    } kCases[] = {
        {"all well", kGood, 0},
        {"card at 100", sSlow, 0x02},
        {"card at 1000", sFast, 0},
        {"jumbo frames", sJumbo, 0x20},
        {"Kestrin in another subnet", sOther, 0x08},
        {"Trellon in another subnet", sOtherTrellon, 0x08},
        {"Corvane in another subnet", sOtherCorvane, 0x08},
        {"Dalbox in another subnet", sOtherBox, 0},
        {"configuration unread", sUnread, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.szName);
        SQxLdPlatformInfo sInfo{};
        EXPECT_EQ(Run({c.sHead}, &sInfo), c.nFlags);
        // Comparing the whole word with 0x08 works because no case in the table expects two bits
        // at once.
        EXPECT_EQ(sInfo.nOtherSubnetCount, c.nFlags == 0x08 ? 1 : 0);
        if (c.nFlags == 0x08) {
            EXPECT_STREQ(sInfo.pOtherSubnet[0].szGUID, "head-0");
        }
    }
}

TEST_F(PlatformCheck, SecondHeadWithAKnownMacIsListed)
{
    SHead sOther = kGood;
    sOther.szMAC = "02:00:00:00:00:02";
    SHead sUnread = kGood;  // takes part in the MAC test without a configuration
    sUnread.nConfigCode = -1;
    SQxLdPlatformInfo sInfo{};
    // The heads at positions 0 and 2 share a MAC. The first holder is not listed, only the later
    // one, hence one entry named "head-2". All three share an IP address, which adds no bit.
    EXPECT_EQ(Run({kGood, sOther, sUnread}, &sInfo), 0x04u);
    ASSERT_EQ(sInfo.nSameMacCount, 1);
    EXPECT_STREQ(sInfo.pSameMac[0].szGUID, "head-2");
    // Each run starts from empty lists.
    EXPECT_EQ(Run({kGood, sOther}, &sInfo), 0u);
    EXPECT_EQ(sInfo.nSameMacCount, 0);
    EXPECT_EQ(sInfo.pSameMac, nullptr);
}

// Through the export: no head (the device list names an address nobody serves, so nothing
// is broadcast) and quiet probes give 1 with a zero flag word; a null record -59998.
TEST_F(PlatformCheck, ExportAnswersOneWhenNothingIsWrong)
{
    SQxHeadTiming sTiming = QxHeadTiming::Get();
    sTiming.nConnectTries = 1;  // nobody serves the listed address: one refused connect will do
    QxHeadTiming::SetForTest(sTiming);
    // The fixture's SDK is stopped first so that the new device list is in place before SDKInit
    // starts it again.
    SDKDestroy();
    m_oDir.WriteFile("DeviceList.ini", "[Global]\nDeviceCount=1\nDevice0=" + qxtest::UniqueLoopback() + "\n");
    ASSERT_EQ(SDKInit(0), 0);
    SQxLdPlatformInfo sInfo;
    std::memset(&sInfo, 0x5A, sizeof(sInfo));
    EXPECT_EQ(QxLd_CheckPlatform(&sInfo), 1);
    EXPECT_EQ(sInfo.nFlags, 0u);
    EXPECT_EQ(sInfo.nSameMacCount, 0);
    EXPECT_EQ(sInfo.nSpareCount, 0);
    // One condition is enough to turn the answer from 1 to 0, with the reason left in the flag
    // word.
    m_oProbes.bAdmin = true;
    EXPECT_EQ(QxLd_CheckPlatform(&sInfo), 0);
    EXPECT_EQ(sInfo.nFlags, 0x10u);
    EXPECT_EQ(QxLd_CheckPlatform(nullptr), -59998);
    // The shortened timing was set outside the fixture object, so it has to be put back for later
    // tests.
    QxHeadTiming::ResetForTest();
}

// Checks from several threads run one at a time: each sees only its own heads in the lists.
TEST_F(PlatformCheck, ConcurrentChecksDoNotMixTheirLists)
{
    SHead sTwin = kGood;
    std::atomic<int> nBad{0};
    // Every head is a copy of sTwin, so all MACs are equal and a run with n heads must list n - 1
    // of them.
    auto fnWorker = [&](size_t nCopies) {
        const std::vector<SHead> vet(nCopies, sTwin);
        for (int i = 0; i < 20; ++i) {
            SQxLdPlatformInfo sInfo{};
            SQxPlatformSources s;
            s.fnResearch = [] {};
            s.fnDevices = [&] {
                // A search takes a while: time for another check to start meanwhile.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                std::vector<SQxLdDalboxInfo> v;
                for (size_t k = 0; k < vet.size(); ++k) {
                    v.push_back(Record(vet[k], static_cast<int>(k)));
                }
                return v;
            };
            // No configuration is needed, as the MAC comparison works without one.
            s.fnEthConfig = [](const SQxLdDalboxInfo&, SQxLdEthernetEyeConfigInfo*) { return -1; };
            // The card callback serves as a look inside a running check: the MAC list is filled by
            // then, and its count is read through the application object that both threads share.
            s.fnCards = [&](std::vector<SQxNetCardInfo>&) {
                // The lists must still be this run's when its counts are read.
                int nCount = 0;
                GetApplication()->GetIPConflictDevice(&nCount);
                if (nCount != static_cast<int>(nCopies) - 1) {
                    ++nBad;
                }
                return false;
            };
            QxRunPlatformCheck(GetApplication(), s, &sInfo);
        }
    };
    // Different sizes make a mix-up visible: this thread must see 1 and the other 4.
    std::thread a(fnWorker, 2);
    std::thread b(fnWorker, 5);
    a.join();
    b.join();
    EXPECT_EQ(nBad.load(), 0);
}

// The eight settings in the order the tool expects them.
struct SRecorder {
    // Each setter appends its name and value, so one comparison covers order, values and number of
    // calls.
    std::vector<std::string> vetCalls;
    void SetObjRunDirection(uint32_t n) { vetCalls.push_back("direction " + std::to_string(n)); }
    // Mode, speed and radius answer -1 while step answers 0, which shows that a failed setter does
    // not stop the ones after it.
    int SetPointCloudProcMode(int32_t n) { vetCalls.push_back("mode " + std::to_string(n)); return -1; }
    int ConfigObjRunSpeedValue(double d) { vetCalls.push_back("speed " + std::to_string(d)); return -1; }
    int SetFixedStep(double d) { vetCalls.push_back("step " + std::to_string(d)); return 0; }
    void SetEncoderParamType(int32_t n) { vetCalls.push_back("type " + std::to_string(n)); }
    int ConfigRollerRadius(double d) { vetCalls.push_back("radius " + std::to_string(d)); return -1; }
    void SetEncoderResolution(int32_t n) { vetCalls.push_back("resolution " + std::to_string(n)); }
    void SetEncoderDistancePerPulse(double d) { vetCalls.push_back("pulse " + std::to_string(d)); }
};

TEST(EmulationHandOver, EightSettersInOrderWhateverTheyAnswer)
{
    // All eight values differ, so two swapped fields would change the recorded text.
    const OtherParam s{1, 2, 12.5, 0.25, 3, 40.0, 2048, 0.5};
    SRecorder r;
    qxexp::HandOverOtherParam(&r, s);
    EXPECT_EQ(r.vetCalls, (std::vector<std::string>{"direction 1", "mode 2", "speed " + std::to_string(12.5),
                                                     "step " + std::to_string(0.25), "type 3",
                                                     "radius " + std::to_string(40.0), "resolution 2048",
                                                     "pulse " + std::to_string(0.5)}));
}

}  // namespace platform_check_test
