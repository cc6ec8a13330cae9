// Named parameter configurations through the C interface on a simulated head: save, list,
// restore by name, from a file and the default, remove, and the argument checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <qxld/qxld.h>

#include "accessory_fixture.h"
#include "sim/sim_profiles.h"
#include "support/log_file.h"

namespace config_exports_test {

// Saves, lists, restores and removes named configurations on a simulated head and checks the codes
// and settings that come back. Most round trips follow one path: SetMark puts a telltale number
// into the head, a save captures it, SetMark changes it, and a restore followed by Mark shows
// whose record was applied. For indexes that no save produces, SeedIndex writes the bytes from
// IndexBytes straight into the head's flash, replacing what earlier saves left there, and the next
// call through the C interface has to cope with them.
constexpr uint32_t kWriteDataArea = 13;
constexpr uint32_t kIndexAddress = 0x2120000;

// The two numbers do different work: nID decides the order of the rows in the list, while nSlot
// says where the entry's record is kept.
struct SIndexEntry {
    uint32_t nID;
    uint32_t nSlot;
    std::string strName;
};

void PutU32(std::vector<uint8_t>& vet, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        vet.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

// The configuration index as a head keeps it: marker, version 1, body size, count, 328-byte
// entries (id, slot, 64-byte name, 256-byte remark), the marker again, zero padding.
std::vector<uint8_t> IndexBytes(const std::vector<SIndexEntry>& vetEntries)
{
    static const char kMarker[] = "{E89282F3-07B8-48D1-B638-0E998BDC97DB}";
    std::vector<uint8_t> vet(kMarker, kMarker + 38);
    PutU32(vet, 1);
    // The body size covers the count field and the entries, but not the marker, the version or
    // itself: two entries give 4 + 2 * 328 = 660.
    PutU32(vet, static_cast<uint32_t>(4 + 328 * vetEntries.size()));
    PutU32(vet, static_cast<uint32_t>(vetEntries.size()));
    for (const SIndexEntry& e : vetEntries) {
        PutU32(vet, e.nID);
        PutU32(vet, e.nSlot);
        uint8_t byText[320] = {};
        std::memcpy(byText, e.strName.data(), std::min<size_t>(e.strName.size(), 63));
        vet.insert(vet.end(), byText, byText + sizeof(byText));
    }
    vet.insert(vet.end(), kMarker, kMarker + 38);
    // Fills up to a multiple of 512 and adds at least one byte, so an exact multiple grows by a
    // whole 512. Two entries make 744 bytes and become 1024; 399 entries make 130960 and become
    // 131072.
    vet.resize(vet.size() - vet.size() % 512 + 512, 0);
    return vet;
}

class ConfigExports : public qxtest::AccessoryTest {
protected:
    // Counts the write requests recorded since the head's list was last cleared, so a test calls
    // ClearRequests first to leave out what came before.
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
    void SeedIndex(const std::vector<SIndexEntry>& vetEntries)
    {
        const std::vector<uint8_t> vet = IndexBytes(vetEntries);
        m_pHead->Flash().Write(QxSimHeadMemory(kIndexAddress), vet.data(), static_cast<uint32_t>(vet.size()));
    }
    // The name list as names, row by row up to the count (which must be a whole list).
    std::vector<std::string> Names()
    {
        std::vector<SQxLdUserConfigInfo> vetList(QXLD_USER_CONFIG_COUNT);
        int nCount = -1;
        EXPECT_EQ(QxLd_ReadConfigNameList(m_hHead, vetList.data(), &nCount), 0);
        EXPECT_GE(nCount, 0);
        EXPECT_LE(nCount, QXLD_USER_CONFIG_COUNT);
        std::vector<std::string> v;
        for (int i = 0; i >= 0 && i < nCount && i < QXLD_USER_CONFIG_COUNT; ++i) {
            v.emplace_back(vetList[static_cast<size_t>(i)].szName);
        }
        return v;
    }
    std::string LogText()
    {
        // The path is relative to the working directory. The text holds earlier messages too, so
        // cases that look for their own message need distinct wording.
        std::ifstream in("QuilmLog/QxLdSDK.log");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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
    {
        // A fresh head never wrote its index: an empty list, and nothing in the log about it.
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(QxLd_ReadConfigNameList(m_hHead, vetList.data(), &nCount), 0);
            EXPECT_EQ(nCount, 0);
        }
        EXPECT_EQ(qxtest::LogLinesWith("configuration index"), 0);
    }

    // Day is saved while the head holds 5 and Night while it holds 9. The head still has 9 when
    // Day is restored below, so reading 5 afterwards shows that Day's record was applied.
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

    // The restore hands out a buffer through pExt and its length through nExt. The caller gives it
    // back with QxLd_ReleaseUserConfigExtData, which also sets the pointer to null.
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
    // The file and the default are both saved with the mark at 3. It is set to 8 again between the
    // two restores; otherwise the 3 left by the file would hide a default that applied nothing.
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
    // Leaving out one output does not fail the restore or keep the settings from being applied; it
    // only means that no buffer has to be released.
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
    // The calls run while the array below is being filled, from top to bottom, and the loop after
    // it only compares stored codes. Clearing the record here makes Writes count just what these
    // calls send.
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

// Indexes no save writes. The host's list has 200 rows: never more is reported, and every row
// up to the count holds a name, in the order of the stored ids.
TEST_F(ConfigExports, MalformedIndexesListOneNamePerRow)
{
    // As many entries as the index area holds, names distinct, ids repeating, slots 0 to 398.
    std::vector<SIndexEntry> vetFull;
    // Entry 205 has id 5 and slot 205. The 199 entries with slots 200 to 398 point past the last
    // slot and drop out, which leaves cfg1000 to cfg1199 with their ids already in order.
    for (uint32_t i = 0; i < 399; ++i) {
        vetFull.push_back({i % 200, i, "cfg" + std::to_string(1000 + i)});
    }
    std::vector<std::string> vetFirst200;
    for (uint32_t i = 0; i < 200; ++i) {
        vetFirst200.push_back("cfg" + std::to_string(1000 + i));
    }
    struct SCase {
        const char* szWhat;
        std::vector<SIndexEntry> vetEntries;
        std::vector<std::string> vetNames;
        const char* szLog;
    };
    // Equal ids keep their stored order: ids 3, 3, 0 for a, b, c give the rows c, a, b. In the
    // third case slot 200 is one past the last, so "far" is dropped and b moves up to row 1.
    const SCase cases[] = {
        {"399 entries", vetFull, vetFirst200, "configuration index: 199 of 399 entries skipped"},
        {"an id held twice", {{3, 0, "a"}, {3, 1, "b"}, {0, 2, "c"}}, {"c", "a", "b"},
         "configuration index: ids of 3 entries renumbered 0 to 2"},
        {"a slot past the last", {{0, 0, "a"}, {1, 200, "far"}, {2, 1, "b"}}, {"a", "b"},
         "configuration index: 1 of 3 entries skipped"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.szWhat);
        SeedIndex(c.vetEntries);
        // Twice the rows the library may fill, so a write past row 199 lands in memory the test
        // owns and shows as a changed 0x55 in row 200.
        std::vector<SQxLdUserConfigInfo> vetList(2 * QXLD_USER_CONFIG_COUNT);
        std::memset(vetList.data(), 0x55, vetList.size() * sizeof(SQxLdUserConfigInfo));
        int nCount = -1;
        ASSERT_EQ(QxLd_ReadConfigNameList(m_hHead, vetList.data(), &nCount), 0);
        ASSERT_EQ(nCount, static_cast<int>(c.vetNames.size()));
        for (size_t i = 0; i < c.vetNames.size(); ++i) {
            EXPECT_EQ(vetList[i].szName, c.vetNames[i]) << "row " << i;
        }
        EXPECT_EQ(static_cast<unsigned char>(vetList[QXLD_USER_CONFIG_COUNT].szName[0]), 0x55u)
            << "nothing past the list";
        EXPECT_NE(LogText().find(c.szLog), std::string::npos);
    }

    // The full list refuses a new name while a listed one still saves, and the index written
    // back holds the list as it was read.
    SeedIndex(vetFull);
    const SQxLdUserConfigInfo sNew = Info("new", "");
    EXPECT_EQ(QxLd_SaveUserConfig(m_hHead, &sNew, nullptr, 0), QXLD_E_NO_FREE_SLOT);
    const SQxLdUserConfigInfo sListed = Info("cfg1007", "again");
    // Saving under a listed name needs no new slot, so it works with all 200 rows taken, and
    // cfg1007 stays at row 7 in the list read back.
    EXPECT_EQ(QxLd_SaveUserConfig(m_hHead, &sListed, nullptr, 0), 0);
    EXPECT_EQ(Names(), vetFirst200);
}

// An index whose ids have gaps (0 and 199 for two entries): a new name gets the next row, and
// the configuration saved under it is still listed, applied and kept after later saves.
TEST_F(ConfigExports, ASaveAfterAnIndexWithGapsInItsIdsIsKept)
{
    // These two saves give the head real records before the index is replaced; a seeded index
    // alone would list the names but leave nothing for the restore of "first" at the end.
    SetMark(2);
    const SQxLdUserConfigInfo sFirst = Info("first", "");
    const SQxLdUserConfigInfo sLast = Info("last", "");
    ASSERT_EQ(QxLd_SaveUserConfig(m_hHead, &sFirst, nullptr, 0), 0);
    ASSERT_EQ(QxLd_SaveUserConfig(m_hHead, &sLast, nullptr, 0), 0);
    SeedIndex({{0, 0, "first"}, {199, 1, "last"}});
    EXPECT_EQ(Names(), (std::vector<std::string>{"first", "last"}));

    // The marks tell the records apart: "first" carries 2, "new" 5 and "later" 9. Had "later" been
    // stored over "new", restoring "new" would give 9.
    SetMark(5);
    const SQxLdUserConfigInfo sNew = Info("new", "");
    ASSERT_EQ(QxLd_SaveUserConfig(m_hHead, &sNew, nullptr, 0), 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"first", "last", "new"})) << "listed after a reload";
    SetMark(9);
    const SQxLdUserConfigInfo sLater = Info("later", "");
    ASSERT_EQ(QxLd_SaveUserConfig(m_hHead, &sLater, nullptr, 0), 0);
    EXPECT_EQ(Names(), (std::vector<std::string>{"first", "last", "new", "later"}));

    ASSERT_EQ(QxLd_RestoreUserConfigFromName(m_hHead, "new", nullptr, nullptr), 0);
    EXPECT_EQ(Mark(), 5) << "the later save took a slot of its own";
    ASSERT_EQ(QxLd_RestoreUserConfigFromName(m_hHead, "later", nullptr, nullptr), 0);
    EXPECT_EQ(Mark(), 9);
    ASSERT_EQ(QxLd_RestoreUserConfigFromName(m_hHead, "first", nullptr, nullptr), 0);
    EXPECT_EQ(Mark(), 2);
}

TEST_F(ConfigExports, WithoutTheSdk)
{
    // The SDK test comes first: releasing a pointer to null gives 0 while the SDK is up, but
    // QXLD_E_NOT_INIT now. The init at the end has the SDK up again when the fixture is torn down.
    QxLd_Destroy();
    char* p = nullptr;
    EXPECT_EQ(QxLd_ReleaseUserConfigExtData(&p), QXLD_E_NOT_INIT);
    EXPECT_EQ(QxLd_RemoveAllUserConfig(m_hHead), QXLD_E_NOT_INIT);
    int nInit = 0;
    ASSERT_EQ(QxLd_Init(&nInit), 0);
}

}  // namespace config_exports_test
