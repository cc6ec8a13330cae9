// The profile object on a simulated head: what Init accepts and the name directory read once
// and only when needed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "head/chain/kestrin_device.h"
#include "head/wire_bytes.h"
#include "kestrin_export_fixture.h"
#include "profile/parameter_config.h"
#include "profile/user_profile.h"
#include "qxld/qxld_errors.h"
#include "sdk/exports/export_frame.h"
#include "sim/sim_profiles.h"
#include "support/log_capture.h"

namespace {

using namespace qxtest;

// DirectoryReads matches this against the command number of each logged request, so a read sent
// under another command would go uncounted.
constexpr uint32_t kProfileReadDataArea = 14;

class UserProfileTest : public KestrinExportTest {
protected:
    // The base SetUp comes first because the conversion needs the m_hHead it provides. A fatal
    // failure here makes gtest skip the test body, so tests use m_pDevice without checking it.
    void SetUp() override
    {
        KestrinExportTest::SetUp();
        ASSERT_TRUE(qxexp::ConvertDetectDevice<IQxDevice>(m_hHead, m_pDevice.Out()));
    }
    // The fixture's device reference is dropped before the base class takes down the head behind
    // it.
    void TearDown() override
    {
        m_pDevice.Reset();
        KestrinExportTest::TearDown();
    }
    // Reads of the directory's area the head has seen since the last ClearRequests.
    size_t DirectoryReads()
    {
        size_t n = 0;
        for (const SQxSimRequestRecord& r : m_pHead->Requests()) {
            // The length check must stand before the address is read, or a payload under 4 bytes
            // would be read past its end. A read counts when it starts exactly at the directory's
            // address.
            n += r.nCommand == kProfileReadDataArea && r.vetPayload.size() >= 4 &&
                 QxWire::GetU32LE(r.vetPayload.data()) == QxSimHeadMemory(kSimNameDirectory);
        }
        return n;
    }

    QxRef<IQxDevice> m_pDevice;
};

TEST_F(UserProfileTest, InitTakesKestrinHeadsOnly)
{
    QxRef<FakeDevice> other(new FakeDevice(2));
    CQxUserProfile oProfile;
    EXPECT_EQ(oProfile.Init(other.Get(), nullptr), -1);
    uint8_t by[4] = {};
    // After a refused Init the object has no head to work with and says so. The same object then
    // accepts a Kestrin head, so a refusal is not final.
    EXPECT_EQ(oProfile.ReadDefaultData(by, 4), QXLD_E_NOT_SUPPORTED);
    EXPECT_EQ(oProfile.Init(m_pDevice.Get(), nullptr), 0);
    EXPECT_EQ(oProfile.ReadDefaultData(by, 4), 0);

    CQxParameterConfig oConfig;
    EXPECT_EQ(oConfig.Init(other.Get(), nullptr), -1);
    EXPECT_EQ(oConfig.Init(m_pDevice.Get(), nullptr), 0);
    EXPECT_EQ(oConfig.SaveDefaultConfig(nullptr, 4), QXLD_E_INVALID_ARG);
}

TEST_F(UserProfileTest, TheDirectoryIsReadOnceAndOnlyWhenNeeded)
{
    QxSimSeedNameDirectory(m_pHead->Flash(), {{7, "Seven"}});
    // The log is cleared before Init runs, so a directory read made by Init itself would also show
    // in the zero count below.
    m_pHead->ClearRequests();
    CQxUserProfile oProfile;
    ASSERT_EQ(oProfile.Init(m_pDevice.Get(), nullptr), 0);
    std::vector<uint8_t> vet(256);
    ASSERT_EQ(oProfile.ReadDefaultData(vet.data(), 256), 0);
    ASSERT_EQ(oProfile.WriteRuntimeData(vet.data(), 256), 0);
    EXPECT_EQ(DirectoryReads(), 0u) << "the data areas do not need the names";

    char names[10][64] = {};
    int32_t nCount = 0;
    // Each name lands in the row of its slot number: slot 7 fills names[7], although it is the
    // only name in the list.
    ASSERT_EQ(oProfile.ReadProfileNameList(&names[0][0], &nCount), 0);
    EXPECT_EQ(nCount, 1);
    EXPECT_STREQ(names[7], "Seven");
    // The number of requests one directory read takes is left open. The test needs it above zero
    // here and unchanged after the two calls that follow.
    const size_t nReads = DirectoryReads();
    EXPECT_GT(nReads, 0u);
    EXPECT_EQ(oProfile.RestoreUserSettingFromName("Eight"), QXLD_E_NAME_NOT_FOUND);
    ASSERT_EQ(oProfile.ReadProfileNameList(&names[0][0], nullptr), 0);
    EXPECT_EQ(DirectoryReads(), nReads) << "one object reads the directory once";
}

TEST_F(UserProfileTest, SettingsRecordOperationsReachTheHead)
{
    // Slot 2 gets a name but no record. The lookup of "Two" therefore succeeds and the failure
    // comes from the empty slot, which gives QXLD_E_STORED_DATA instead of QXLD_E_NAME_NOT_FOUND.
    QxSimSeedNameDirectory(m_pHead->Flash(), {{2, "Two"}});
    CQxUserProfile oProfile;
    ASSERT_EQ(oProfile.Init(m_pDevice.Get(), nullptr), 0);
    const std::string strFile = m_oDir.Path() + "/settings.bin";
    m_oDir.WriteFile("junk.bin", "x");
    LogCapture oLog;
    EXPECT_EQ(oProfile.RestoreUserSettingFromName("Two"), QXLD_E_STORED_DATA) << "named, but never saved";
    EXPECT_EQ(oProfile.RestoreDefaultSetting(), QXLD_E_STORED_DATA);
    EXPECT_EQ(oProfile.RestoreUserSettingFromFile((m_oDir.Path() + "/junk.bin").c_str()), QXLD_E_STORED_DATA);
    EXPECT_EQ(oLog.Count("user-setting record: stored record refused"), 3);
    // Once each of the three places holds a saved record, the restores refused above succeed on
    // the same profile object.
    EXPECT_EQ(oProfile.SaveDefaultSetting(), 0);
    EXPECT_EQ(oProfile.SaveUserSetting(2, "Two"), 0);
    EXPECT_EQ(oProfile.SaveUserSettingToFile(strFile.c_str()), 0);
    EXPECT_EQ(oProfile.RestoreDefaultSetting(), 0);
    EXPECT_EQ(oProfile.RestoreUserSettingFromName("Two"), 0);
    EXPECT_EQ(oProfile.RestoreUserSettingFromFile(strFile.c_str()), 0);
}

}  // namespace
