// Named parameter configurations through the C interface on a simulated head: save, list,
// restore by name, from a file and the default, remove, and the argument checks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <qxld/qxld.h>

#include "accessory_fixture.h"

namespace config_exports_test {

constexpr uint32_t kWriteDataArea = 13;

class ConfigExports : public qxtest::AccessoryTest {
protected:
    size_t Writes()
    {
        size_t n = 0;
        for (const SQxSimRequestRecord& r : m_pHead->Requests()) {
            n += r.nCommand == kWriteDataArea;
        }
        return n;
    }
    static SQxLdUserConfigInfo Info(const char* szName, const char* szRemark)
    {
        SQxLdUserConfigInfo s{};
        std::snprintf(s.szName, sizeof(s.szName), "%s", szName);
        std::snprintf(s.szRemark, sizeof(s.szRemark), "%s", szRemark);
        return s;
    }
    // The head's trigger division coefficient: a setting every record carries.
    void SetMark(int n) { ASSERT_EQ(QxLd_SetTriggerDivCoe(m_hHead, n), 0); }
    int Mark()
    {
        int nError = -1;
        const int n = QxLd_GetTriggerDivCoe(m_hHead, &nError);
        EXPECT_EQ(nError, 0);
        return n;
    }

};

TEST_F(ConfigExports, SaveListRestoreAndRemove)
{
    std::vector<SQxLdUserConfigInfo> vetList(QXLD_USER_CONFIG_COUNT);
    int nCount = -1;
    ASSERT_EQ(QxLd_ReadConfigNameList(m_hHead, vetList.data(), &nCount), 0);
    EXPECT_EQ(nCount, 0);

    SetMark(5);
    const SQxLdUserConfigInfo sDay = Info("Day", "day shift");
    ASSERT_EQ(QxLd_SaveUserConfig(m_hHead, &sDay, "blue", 4), 0);
    SetMark(9);
    const SQxLdUserConfigInfo sNight = Info("Night", "");
    ASSERT_EQ(QxLd_SaveUserConfig(m_hHead, &sNight, nullptr, 0), 0);

    std::memset(vetList.data(), 0x55, vetList.size() * sizeof(SQxLdUserConfigInfo));
    ASSERT_EQ(QxLd_ReadConfigNameList(m_hHead, vetList.data(), &nCount), 0);
    EXPECT_EQ(nCount, 2);
    EXPECT_STREQ(vetList[0].szName, "Day");
    EXPECT_STREQ(vetList[0].szRemark, "day shift");
    EXPECT_STREQ(vetList[1].szName, "Night");
    EXPECT_EQ(vetList[2].szName[0], '\0') << "the whole list is cleared first";

    char* pExt = nullptr;
    int nExt = 0;
    ASSERT_EQ(QxLd_RestoreUserConfigFromName(m_hHead, "Day", &pExt, &nExt), 0);
    EXPECT_EQ(Mark(), 5);
    ASSERT_EQ(nExt, 4);
    EXPECT_EQ(std::string(pExt, 4), "blue");
    EXPECT_EQ(QxLd_ReleaseUserConfigExtData(&pExt), 0);
    EXPECT_EQ(pExt, nullptr);
    EXPECT_EQ(QxLd_ReleaseUserConfigExtData(&pExt), 0) << "releasing twice is harmless";
    EXPECT_EQ(QxLd_ReleaseUserConfigExtData(nullptr), 0);

    EXPECT_EQ(QxLd_RemoveUserConfigFromName(m_hHead, "Day"), 0);
    EXPECT_EQ(QxLd_RestoreUserConfigFromName(m_hHead, "Day", nullptr, nullptr), QXLD_E_NAME_NOT_FOUND);
    ASSERT_EQ(QxLd_ReadConfigNameList(m_hHead, vetList.data(), &nCount), 0);
    EXPECT_EQ(nCount, 1);
    EXPECT_STREQ(vetList[0].szName, "Night");
    EXPECT_EQ(QxLd_RemoveAllUserConfig(m_hHead), 0);
    ASSERT_EQ(QxLd_ReadConfigNameList(m_hHead, vetList.data(), nullptr), 0);
    EXPECT_EQ(vetList[0].szName[0], '\0');
}

TEST_F(ConfigExports, FilesAndTheDefault)
{
    SetMark(3);
    const std::string strFile = m_oDir.Path() + "/line.cfg";
    ASSERT_EQ(QxLd_SaveUserConfigToFile(m_hHead, strFile.c_str(), "file", 4), 0);
    ASSERT_EQ(QxLd_SaveDefaultConfig(m_hHead, "default", 7), 0);
    SetMark(8);
    ASSERT_EQ(QxLd_RestoreUserConfigFromFile(m_hHead, strFile.c_str(), nullptr, nullptr), 0);
    EXPECT_EQ(Mark(), 3) << "applied with no custom data handed out";
    SetMark(8);
    char* pExt = nullptr;
    int nExt = 0;
    ASSERT_EQ(QxLd_RestoreDefaultConfig(m_hHead, &pExt, nullptr), 0);
    EXPECT_EQ(pExt, nullptr) << "one output missing: nothing handed out";
    EXPECT_EQ(Mark(), 3);
    ASSERT_EQ(QxLd_RestoreDefaultConfig(m_hHead, &pExt, &nExt), 0);
    EXPECT_EQ(std::string(pExt, static_cast<size_t>(nExt)), "default");
    QxLd_ReleaseUserConfigExtData(&pExt);
}

TEST_F(ConfigExports, ArgumentChecks)
{
    const SQxLdUserConfigInfo sEmpty = Info("", "remark");
    const SQxLdUserConfigInfo sName = Info("x", "");
    m_pHead->ClearRequests();
    struct SCase {
        const char* szWhat;
        int nResult;
        int nExpected;
    };
    const SCase cases[] = {
        {"empty name", QxLd_SaveUserConfig(m_hHead, &sEmpty, nullptr, 0), QXLD_E_INVALID_ARG},
        {"null record", QxLd_SaveUserConfig(m_hHead, nullptr, nullptr, 0), QXLD_E_INVALID_ARG},
        {"null block with a length", QxLd_SaveUserConfig(m_hHead, &sName, nullptr, 3), QXLD_E_INVALID_ARG},
        {"remove an empty name", QxLd_RemoveUserConfigFromName(m_hHead, ""), QXLD_E_INVALID_ARG},
        {"remove a null name", QxLd_RemoveUserConfigFromName(m_hHead, nullptr), QXLD_E_INVALID_ARG},
        {"restore an empty name", QxLd_RestoreUserConfigFromName(m_hHead, "", nullptr, nullptr), QXLD_E_INVALID_ARG},
        {"restore a null name", QxLd_RestoreUserConfigFromName(m_hHead, nullptr, nullptr, nullptr), QXLD_E_INVALID_ARG},
        {"empty file name", QxLd_RestoreUserConfigFromFile(m_hHead, "", nullptr, nullptr), QXLD_E_EMPTY},
        {"null file name", QxLd_RestoreUserConfigFromFile(m_hHead, nullptr, nullptr, nullptr), QXLD_E_INVALID_ARG},
        {"save to an empty file name", QxLd_SaveUserConfigToFile(m_hHead, "", nullptr, 0), QXLD_E_EMPTY},
        {"save to a null file name", QxLd_SaveUserConfigToFile(m_hHead, nullptr, nullptr, 0), QXLD_E_INVALID_ARG},
        {"null name list", QxLd_ReadConfigNameList(m_hHead, nullptr, nullptr), QXLD_E_INVALID_ARG},
        {"null handle", QxLd_RemoveAllUserConfig(nullptr), QXLD_E_BAD_HANDLE},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(c.nResult, c.nExpected) << c.szWhat;
    }
    EXPECT_EQ(Writes(), 0u) << "nothing was written";

    // Another head kind: -80000, and the name list is zeroed all the same.
    std::vector<SQxLdUserConfigInfo> vetList(QXLD_USER_CONFIG_COUNT);
    std::memset(vetList.data(), 0x55, vetList.size() * sizeof(SQxLdUserConfigInfo));
    int nCount = 77;
    EXPECT_EQ(QxLd_ReadConfigNameList(m_hDalbox, vetList.data(), &nCount), QXLD_E_NOT_SUPPORTED);
    EXPECT_EQ(nCount, 77);
    const std::vector<uint8_t> vetZero(sizeof(SQxLdUserConfigInfo) * QXLD_USER_CONFIG_COUNT, 0);
    EXPECT_EQ(std::memcmp(vetList.data(), vetZero.data(), vetZero.size()), 0);
    EXPECT_EQ(QxLd_SaveUserConfig(m_hDalbox, &sName, nullptr, 0), QXLD_E_NOT_SUPPORTED);
    EXPECT_EQ(QxLd_RestoreDefaultConfig(m_hDalbox, nullptr, nullptr), QXLD_E_NOT_SUPPORTED);
}

TEST_F(ConfigExports, WithoutTheSdk)
{
    QxLd_Destroy();
    char* p = nullptr;
    EXPECT_EQ(QxLd_ReleaseUserConfigExtData(&p), QXLD_E_NOT_INIT);
    EXPECT_EQ(QxLd_RemoveAllUserConfig(m_hHead), QXLD_E_NOT_INIT);
    int nInit = 0;
    ASSERT_EQ(QxLd_Init(&nInit), 0);
}

}  // namespace config_exports_test
