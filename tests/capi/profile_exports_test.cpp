// Data areas and user-setting profiles through the C interface: the areas are the simulated
// head's flash, the name list comes from a directory seeded there, and heads of other kinds
// are refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <qxld/qxld.h>

#include "sim/sim_head.h"
#include "sim/sim_profiles.h"
#include "support/test_env.h"

namespace {

// Longest length the four data-area calls accept: 0x80000 bytes (524288) go through, one byte more
// returns QXLD_E_BAD_SLOT.
constexpr uint32_t kAreaMax = 0x80000;
// Command numbers as the simulated head records them. A count of zero after a refused call shows
// that the refusal came before any area transfer.
constexpr uint32_t kWriteDataArea = 13;
constexpr uint32_t kReadDataArea = 14;

std::vector<uint8_t> Pattern(size_t n, uint8_t bySeed)
{
    std::vector<uint8_t> vet(n);
    for (size_t i = 0; i < n; ++i) {
        // Without the last term the bytes would repeat every 256, so one 4096-byte block would
        // look like the next and a misplaced block would pass. With seed 3, index 0 gives 3 and
        // index 4096 gives 28672 + 3 + 1, which is 4 as a byte. The 128 blocks of a full area all
        // start differently.
        vet[i] = static_cast<uint8_t>(i * 7 + bySeed + (i >> 12));
    }
    return vet;
}

using NameList = char[10][64];

// Each test gets a running simulated head plus two devices of other kinds, opened from one search.
// Tests act through the C interface and check the outcome in the head's flash and request records,
// or plant data in the flash and read it back through the interface.
class ProfileExports : public qxtest::WorkDirTest {
protected:
    void SetUp() override
    {
        // Set ahead of QxLd_Init and the search, so that whichever of them reads the variable
        // finds it. The last argument replaces a value already in the environment.
        setenv("QXLD_SIBLING_DIR", QXLD_FAKES_DIR, 1);
        SQxSimHeadConfig cfg;
        cfg.strAddress = qxtest::UniqueLoopback();
        cfg.strSerial = "KESTRIN-PRF1";
        m_pHead = std::make_unique<CQxSimHead>(cfg);
        std::string strError;
        ASSERT_TRUE(m_pHead->Start(&strError)) << strError;
        // The head is started and listed before QxLd_Init and the search, because the loop below
        // has to find it by its serial number.
        m_oDir.WriteFile("DeviceList.ini", "[Global]\nDeviceCount=1\nDevice0=" + cfg.strAddress + "\n");
        int nInit = 0;
        ASSERT_EQ(QxLd_Init(&nInit), 0);
        ASSERT_EQ(QxLd_ResearchDevice(0x13), 0);
        int nCount = 0;
        // Called without a buffer first, to learn how many entries the vector for the second call
        // needs.
        QxLd_GetDalboxDeviceInfo(nullptr, &nCount);
        std::vector<SQxLdDalboxInfo> vet(static_cast<size_t>(nCount));
        QxLd_GetDalboxDeviceInfo(vet.data(), &nCount);
        // The two other devices are recognised by name, the simulated head by the serial number
        // configured above. Further entries are passed over.
        for (const SQxLdDalboxInfo& s : vet) {
            int nError = 0;
            if (std::strcmp(s.szName, "Dalbox-A") == 0) {
                SQxLdOpenParam sParam{3, 7, false, {}};
                m_hDalbox = QxLd_OpenDevice(&s, &sParam, &nError);
            } else if (std::strcmp(s.szName, "Trellon-A") == 0) {
                m_hTrellon = QxLd_OpenDevice(&s, nullptr, &nError);
            } else if (std::strcmp(s.szSN, "KESTRIN-PRF1") == 0) {
                m_hHead = QxLd_OpenDevice(&s, nullptr, &nError);
            }
        }
        // nError is not looked at: a device that was not found leaves its handle at the null it
        // was initialised with, and these three assertions stop the test there.
        ASSERT_NE(m_hHead, nullptr);
        ASSERT_NE(m_hDalbox, nullptr);
        ASSERT_NE(m_hTrellon, nullptr);
    }
    void TearDown() override
    {
        // The library goes down while the head still runs. EveryExportRefusesOtherHeads has
        // already called QxLd_Destroy by now, so a second call has to be tolerated.
        QxLd_Destroy();
        // m_pHead is assigned before the first assertion in SetUp, so it is set here even when
        // SetUp stopped early.
        m_pHead->Stop();
    }
    // Reads the simulator's memory directly instead of through the exports, which gives the tests
    // a second opinion on what was stored. The address is the head's own; QxSimHeadMemory turns it
    // into the simulator's position.
    std::vector<uint8_t> Flash(uint32_t nHeadMemory, size_t n)
    {
        std::vector<uint8_t> vet(n);
        m_pHead->Flash().Read(QxSimHeadMemory(nHeadMemory), vet.data(), static_cast<uint32_t>(n));
        return vet;
    }
    // Counts since the last ClearRequests, or since the head started if a test never clears. The
    // comparison adds 1 for a match and 0 otherwise.
    size_t RequestsOf(uint32_t nCommand)
    {
        size_t n = 0;
        for (const SQxSimRequestRecord& r : m_pHead->Requests()) {
            n += r.nCommand == nCommand;
        }
        return n;
    }
    // A setting every stored record carries.
    int Expose()
    {
        int nCamera = 0;
        // No test sets an exposure of -1, so a call that leaves its output untouched cannot pass
        // for a reading.
        int nExpose = -1;
        EXPECT_EQ(QxLd_GetConfigEyeExpose(m_hHead, &nCamera, &nExpose), 0);
        return nExpose;
    }
    // The list after a call on the head, from a buffer the caller filled with junk.
    std::vector<std::string> Names(int* pnResult = nullptr)
    {
        NameList names;
        // The junk makes untouched bytes visible: a cell the export skipped would still hold 0x5A,
        // and the checks below would fail on it.
        std::memset(names, 0x5A, sizeof(names));
        const int nResult = QxLd_ReadProfileNameList(m_hHead, names);
        if (pnResult != nullptr) {
            *pnResult = nResult;
        }
        std::vector<std::string> vet;
        // A cell holds at most 63 characters and a terminator. For "Night" the name takes bytes 0
        // to 4, and bytes 5 to 63 must all be zero. The checks run on every call of Names(),
        // whatever the calling test is about.
        for (const char* sz : names) {
            EXPECT_EQ(sz[63], '\0');
            const size_t nLength = strnlen(sz, 64);
            for (size_t i = nLength; i < 64; ++i) {
                EXPECT_EQ(sz[i], '\0') << "cell bytes after the name are cleared";
            }
            vet.emplace_back(sz, nLength);
        }
        return vet;
    }

    // Owned by the fixture and used behind the library's back to seed flash and to inspect
    // requests.
    std::unique_ptr<CQxSimHead> m_pHead;
    // The handles are never closed one by one; QxLd_Destroy ends them. The variables keep their
    // values afterwards, which lets a test present a formerly good handle to a library that is
    // down.
    QxLdDeviceHandle m_hHead = nullptr;
    QxLdDeviceHandle m_hDalbox = nullptr;
    QxLdDeviceHandle m_hTrellon = nullptr;
};

TEST_F(ProfileExports, DataAreasAreTheHeadsFlash)
{
    const std::vector<uint8_t> vetDefault = Pattern(kAreaMax, 3);
    // Planted directly in flash, so the read export is tested without relying on the write export.
    m_pHead->Flash().Write(QxSimHeadMemory(kSimDefaultData), vetDefault.data(), kAreaMax);
    std::vector<uint8_t> vetRead(kAreaMax, 0);
    ASSERT_EQ(QxLd_ReadDefaultData(m_hHead, vetRead.data(), kAreaMax), 0);
    EXPECT_TRUE(vetRead == vetDefault) << "the whole area, as the head holds it";

    // The other direction: written through the interface and checked in flash first. The read-back
    // alone would also pass if write and read went to the same wrong place.
    const std::vector<uint8_t> vetRuntime = Pattern(0x9000, 11);
    ASSERT_EQ(QxLd_WriteRuntimeData(m_hHead, vetRuntime.data(), 0x9000), 0);
    EXPECT_TRUE(Flash(kSimRuntimeData, 0x9000) == vetRuntime);
    std::vector<uint8_t> vetBack(0x9000, 0);
    ASSERT_EQ(QxLd_ReadRuntimeData(m_hHead, vetBack.data(), 0x9000), 0);
    EXPECT_TRUE(vetBack == vetRuntime);

    const std::vector<uint8_t> vetSmall = Pattern(100, 40);
    ASSERT_EQ(QxLd_WriteDefaultData(m_hHead, vetSmall.data(), 100), 0);
    EXPECT_TRUE(Flash(kSimDefaultData, 100) == vetSmall);
    // Byte 100 must still be 100 * 7 + 3 = 703, which is 191 as a byte, from the full-area
    // pattern. Had the short write erased the rest of the area, 0xFF would stand here.
    EXPECT_EQ(Flash(kSimDefaultData + 100, 1)[0], vetDefault[100]) << "nothing past the length";
}

TEST_F(ProfileExports, AreaBuffersAndLengthsAreCheckedWithoutTheHead)
{
    // One byte longer than the limit, so the first oversized call names a length the buffer really
    // has.
    std::vector<uint8_t> vet(kAreaMax + 1, 0);
    using AreaFn = std::function<int(QxLdDeviceHandle, uint8_t*, unsigned)>;
    const std::pair<const char*, AreaFn> calls[] = {
        {"ReadDefaultData", [](QxLdDeviceHandle h, uint8_t* p, unsigned n) { return QxLd_ReadDefaultData(h, p, n); }},
        {"ReadRuntimeData", [](QxLdDeviceHandle h, uint8_t* p, unsigned n) { return QxLd_ReadRuntimeData(h, p, n); }},
        {"WriteDefaultData", [](QxLdDeviceHandle h, uint8_t* p, unsigned n) { return QxLd_WriteDefaultData(h, p, n); }},
        {"WriteRuntimeData", [](QxLdDeviceHandle h, uint8_t* p, unsigned n) { return QxLd_WriteRuntimeData(h, p, n); }},
    };
    // Drops what was recorded while the devices were opened, so the final count covers these calls
    // alone.
    m_pHead->ClearRequests();
    for (const auto& [szName, fn] : calls) {
        EXPECT_EQ(fn(m_hHead, vet.data(), kAreaMax + 1), QXLD_E_BAD_SLOT) << szName;
        // As a signed number this length is -1, which would slip under an upper limit compared
        // with signs.
        EXPECT_EQ(fn(m_hHead, vet.data(), 0xFFFFFFFFu), QXLD_E_BAD_SLOT) << szName;
        EXPECT_EQ(fn(m_hHead, nullptr, 16), QXLD_E_NULL_OUTPUT) << szName;
        // Both arguments are wrong here, and the code returned tells which check runs first.
        EXPECT_EQ(fn(m_hHead, nullptr, kAreaMax + 1), QXLD_E_NULL_OUTPUT) << szName << ": the buffer comes first";
    }
    EXPECT_EQ(RequestsOf(kReadDataArea) + RequestsOf(kWriteDataArea), 0u);
}

TEST_F(ProfileExports, ArgumentChecks)
{
    // A name cell has 64 bytes including the terminator, so 63 characters is the longest name that
    // fits and 64 is the first refused.
    const std::string strLong(64, 'n');
    // The folder is never created, so the same path fails both for creating a file and for opening
    // one.
    const std::string strMissing = m_oDir.Path() + "/no-such-folder/profile.bin";
    // Each row makes one call on the valid head with one bad argument, so the expected code can
    // come from that argument alone. Lambdas that capture by reference use the two strings above,
    // which outlive the loop.
    struct SCase {
        const char* szWhat;
        std::function<int(QxLdDeviceHandle)> fn;
        int nResult;
    } cases[] = {
        {"save number 10", [](QxLdDeviceHandle h) { return QxLd_SaveUserSetting(h, 10, "a"); }, QXLD_E_BAD_SLOT},
        {"save number -1", [](QxLdDeviceHandle h) { return QxLd_SaveUserSetting(h, -1, "a"); }, QXLD_E_BAD_SLOT},
        {"save a 64-character name", [&](QxLdDeviceHandle h) { return QxLd_SaveUserSetting(h, 2, strLong.c_str()); },
         QXLD_E_INVALID_ARG},
        {"restore number 10", [](QxLdDeviceHandle h) { return QxLd_RestoreUserSettingFromIndex(h, 10); }, QXLD_E_BAD_SLOT},
        {"restore number -1", [](QxLdDeviceHandle h) { return QxLd_RestoreUserSettingFromIndex(h, -1); }, QXLD_E_BAD_SLOT},
        {"restore a name never saved", [](QxLdDeviceHandle h) { return QxLd_RestoreUserSettingFromName(h, "Never"); },
         QXLD_E_NAME_NOT_FOUND},
        {"save to an empty path", [](QxLdDeviceHandle h) { return QxLd_SaveUserSettingToFile(h, ""); }, QXLD_E_EMPTY},
        {"save into a missing folder", [&](QxLdDeviceHandle h) { return QxLd_SaveUserSettingToFile(h, strMissing.c_str()); },
         -1},
        {"restore from a null path", [](QxLdDeviceHandle h) { return QxLd_RestoreUserSettingFromFile(h, nullptr); },
         QXLD_E_EMPTY},
        {"restore from an empty path", [](QxLdDeviceHandle h) { return QxLd_RestoreUserSettingFromFile(h, ""); },
         QXLD_E_EMPTY},
        {"restore from a missing file", [&](QxLdDeviceHandle h) { return QxLd_RestoreUserSettingFromFile(h, strMissing.c_str()); },
         -1},
        {"config with a negative length", [](QxLdDeviceHandle h) { return QxLd_SaveDefaultConfig(h, "x", -1); },
         QXLD_E_INVALID_ARG},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(c.fn(m_hHead), c.nResult) << c.szWhat;
    }
    // The records are not cleared in this test, so the count also covers opening the head.
    EXPECT_EQ(RequestsOf(kWriteDataArea), 0u) << "nothing was written";

    // Null names and paths are refused before the handle is looked at.
    for (QxLdDeviceHandle h : {m_hHead, m_hTrellon, reinterpret_cast<QxLdDeviceHandle>(0x5151)}) {
        // A good head, a device of another kind and a made-up handle value all get the same code,
        // which shows that the handle plays no part yet.
        EXPECT_EQ(QxLd_SaveUserSetting(h, 3, nullptr), QXLD_E_INVALID_ARG);
        EXPECT_EQ(QxLd_RestoreUserSettingFromName(h, nullptr), QXLD_E_INVALID_ARG);
        // A null path differs from an empty one here: the table above expects QXLD_E_EMPTY for "".
        // Restoring from a file returns QXLD_E_EMPTY for both, so it is not in this loop.
        EXPECT_EQ(QxLd_SaveUserSettingToFile(h, nullptr), QXLD_E_INVALID_ARG);
        EXPECT_EQ(QxLd_ReadProfileNameList(h, nullptr), QXLD_E_INVALID_ARG);
    }
}

TEST_F(ProfileExports, SettingsSaveAndRestoreByNumberNameAndFile)
{
    // Reads exposure and gain as one pair, so a restore that brings back just one of them fails
    // the comparison.
    auto Settings = [this] {
        int nCamera = 0;
        int nExpose = -1;
        unsigned short nGain = 0;
        EXPECT_EQ(QxLd_GetConfigEyeExpose(m_hHead, &nCamera, &nExpose), 0);
        EXPECT_EQ(QxLd_GetCameraGain(m_hHead, 1, &nGain), 0);
        return std::make_pair(nExpose, static_cast<int>(nGain));
    };
    ASSERT_EQ(QxLd_ConfigEyeExpose(m_hHead, 0, 900), 0);
    ASSERT_EQ(QxLd_SetCameraGain(m_hHead, 1, 3), 0);
    // Taken by reading back rather than written down as 900 and 3, so the comparisons hold against
    // what the head itself reports.
    const auto saved = Settings();
    ASSERT_EQ(QxLd_SaveUserSetting(m_hHead, 2, "Night"), 0);
    EXPECT_GT(RequestsOf(kWriteDataArea), 0u);
    const std::string strFile = m_oDir.Path() + "/saved.bin";
    ASSERT_EQ(QxLd_SaveUserSettingToFile(m_hHead, strFile.c_str()), 0);
    EXPECT_TRUE(std::filesystem::exists(strFile));
    // The test runs with its work directory as the current folder, which is why the file is looked
    // for there.
    ASSERT_EQ(QxLd_SaveUserSettingToFile(m_hHead, "bare.bin"), 0) << "a bare name is in the current folder";
    EXPECT_TRUE(std::filesystem::exists(m_oDir.Path() + "/bare.bin"));

    // Moves both settings away from the saved ones before each restore. Without the last assertion
    // a restore that does nothing could pass. A failed assertion in here leaves the lambda only,
    // while the test goes on and is marked as failed.
    auto Change = [this, &saved, &Settings] {
        ASSERT_EQ(QxLd_ConfigEyeExpose(m_hHead, 0, 400), 0);
        ASSERT_EQ(QxLd_SetCameraGain(m_hHead, 1, 1), 0);
        ASSERT_NE(Settings(), saved);
    };
    Change();
    ASSERT_EQ(QxLd_RestoreUserSettingFromName(m_hHead, "Night"), 0);
    EXPECT_EQ(Settings(), saved);
    EXPECT_EQ(Names()[2], "Night");
    Change();
    ASSERT_EQ(QxLd_RestoreUserSettingFromIndex(m_hHead, 2), 0);
    EXPECT_EQ(Settings(), saved);
    Change();
    ASSERT_EQ(QxLd_RestoreUserSettingFromFile(m_hHead, strFile.c_str()), 0);
    EXPECT_EQ(Settings(), saved);

    // The default, and what nothing was saved to.
    ASSERT_EQ(QxLd_SaveDefaultSetting(m_hHead), 0);
    // The default was stored right after a restore, so it carries the same pair as the other
    // records.
    Change();
    ASSERT_EQ(QxLd_RestoreDefaultSetting(m_hHead), 0);
    EXPECT_EQ(Settings(), saved);
    EXPECT_EQ(QxLd_RestoreUserSettingFromIndex(m_hHead, 9), QXLD_E_STORED_DATA) << "erased flash";
    // A name that is not in the directory and a number whose record was never written are told
    // apart by their codes.
    EXPECT_EQ(QxLd_RestoreUserSettingFromName(m_hHead, "Day"), QXLD_E_NAME_NOT_FOUND);
    m_oDir.WriteFile("stored.bin", "record");
    // The file can be opened but its six bytes are no record, hence a different code from the -1
    // of a missing file.
    EXPECT_EQ(QxLd_RestoreUserSettingFromFile(m_hHead, (m_oDir.Path() + "/stored.bin").c_str()), QXLD_E_STORED_DATA);
    // Profile 2 holds "Night" at this point, yet the bad number is what gets reported: it is
    // checked before the name.
    EXPECT_EQ(QxLd_SaveUserSetting(m_hHead, -1, "Night"), QXLD_E_BAD_SLOT);
}

TEST_F(ProfileExports, ANameHeldByAnotherProfileIsRefusedWithNothingWritten)
{
    // Hides the fixture's method of the same name inside this test and takes the same reading.
    auto Expose = [this] {
        int nCamera = 0;
        int nExpose = -1;
        EXPECT_EQ(QxLd_GetConfigEyeExpose(m_hHead, &nCamera, &nExpose), 0);
        return nExpose;
    };
    // Records lie 0x100000 apart, so profile 6 starts at 0x480200 + 0x600000 = 0xA80200.
    auto Profile = [this](uint32_t nNumber) { return Flash(0x480200 + nNumber * 0x100000, kAreaMax); };
    ASSERT_EQ(QxLd_ConfigEyeExpose(m_hHead, 0, 700), 0);
    ASSERT_EQ(QxLd_SaveUserSetting(m_hHead, 2, "line B"), 0);
    ASSERT_EQ(QxLd_ConfigEyeExpose(m_hHead, 0, 300), 0);

    // Profile 6 first never saved, then saved under a name of its own.
    struct SCase {
        const char* szWhat;
        const char* szOwnName;  // null: profile 6 stays unsaved
    } cases[] = {{"profile 6 unsaved", nullptr}, {"profile 6 named", "line F"}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.szWhat);
        if (c.szOwnName != nullptr) {
            ASSERT_EQ(QxLd_SaveUserSetting(m_hHead, 6, c.szOwnName), 0);
        }
        // Differs from the 700 in profile 2 and, in the second round, from the 700 that profile 6
        // was saved with. A save that wrongly went through would therefore change the bytes of
        // either record.
        ASSERT_EQ(QxLd_ConfigEyeExpose(m_hHead, 0, 500), 0);
        const std::vector<std::string> vetNamesBefore = Names();
        const std::vector<uint8_t> vetDirectory = Flash(kSimNameDirectory, kAreaMax);
        const std::vector<uint8_t> vetSix = Profile(6);
        // The save of profile 6 just above may have written, so the records are emptied right
        // before the call that must write nothing.
        m_pHead->ClearRequests();
        EXPECT_EQ(QxLd_SaveUserSetting(m_hHead, 6, "line B"), QXLD_E_NAME_TAKEN);
        EXPECT_EQ(RequestsOf(kWriteDataArea), 0u) << "nothing written";
        EXPECT_TRUE(Flash(kSimNameDirectory, kAreaMax) == vetDirectory);
        EXPECT_TRUE(Profile(6) == vetSix);
        EXPECT_EQ(Names(), vetNamesBefore);
        EXPECT_EQ(Names()[2], "line B");
        EXPECT_EQ(Names()[6], c.szOwnName != nullptr ? c.szOwnName : "");
        ASSERT_EQ(QxLd_RestoreUserSettingFromName(m_hHead, "line B"), 0);
        EXPECT_EQ(Expose(), 700) << "the name still restores profile 2";
    }

    // The name's own profile saves under it again.
    ASSERT_EQ(QxLd_ConfigEyeExpose(m_hHead, 0, 800), 0);
    // The name check leaves out the profile being saved; otherwise no named profile could be
    // updated under its own name.
    ASSERT_EQ(QxLd_SaveUserSetting(m_hHead, 2, "line B"), 0);
    ASSERT_EQ(QxLd_ConfigEyeExpose(m_hHead, 0, 300), 0);
    ASSERT_EQ(QxLd_RestoreUserSettingFromName(m_hHead, "line B"), 0);
    EXPECT_EQ(Expose(), 800);
    EXPECT_EQ(Names()[6], "line F");
}

// Most hosts save profiles by number alone: the empty name is no name, so any number of
// profiles saves without one and none of them is found under it.
TEST_F(ProfileExports, ProfilesSavedWithoutANameAreAllStoredAndStayNameless)
{
    // Two nameless saves are needed: profile 8 would be refused if the empty name of profile 7
    // counted as taken. The exposures all differ, so each record can be told from the others.
    const struct {
        int nNumber;
        const char* szName;
        int nExpose;
    } saves[] = {{1, "Morning", 610}, {7, "", 670}, {4, "Night", 640}, {8, "", 680}};
    for (const auto& s : saves) {
        SCOPED_TRACE(s.nNumber);
        ASSERT_EQ(QxLd_ConfigEyeExpose(m_hHead, 0, s.nExpose), 0);
        EXPECT_EQ(QxLd_SaveUserSetting(m_hHead, s.nNumber, s.szName), 0);
    }
    // Restored only after all four saves, so a save that overwrote an earlier profile shows up
    // here.
    for (const auto& s : saves) {
        SCOPED_TRACE(s.nNumber);
        ASSERT_EQ(QxLd_ConfigEyeExpose(m_hHead, 0, 300), 0);
        ASSERT_EQ(QxLd_RestoreUserSettingFromIndex(m_hHead, s.nNumber), 0);
        EXPECT_EQ(Expose(), s.nExpose);
    }
    const std::vector<std::string> vetExpected = {"", "Morning", "", "", "Night", "", "", "", "", ""};
    EXPECT_EQ(Names(), vetExpected);
    EXPECT_TRUE(Flash(kSimNameDirectory, 512) == QxSimNameDirectory({{1, "Morning"}, {4, "Night"}}))
        << "the named profiles alone, in name order";

    ASSERT_EQ(QxLd_ConfigEyeExpose(m_hHead, 0, 300), 0);
    // Profiles 7 and 8 are both stored without a name, and the lookup must find neither of them.
    EXPECT_EQ(QxLd_RestoreUserSettingFromName(m_hHead, ""), QXLD_E_NAME_NOT_FOUND);
    EXPECT_EQ(Expose(), 300) << "nothing restored";
    ASSERT_EQ(QxLd_RestoreUserSettingFromName(m_hHead, "Night"), 0);
    EXPECT_EQ(Expose(), 640);
}

TEST_F(ProfileExports, ANamedProfileSavedWithoutANameLosesItsName)
{
    ASSERT_EQ(QxLd_ConfigEyeExpose(m_hHead, 0, 500), 0);
    ASSERT_EQ(QxLd_SaveUserSetting(m_hHead, 5, "line E"), 0);
    ASSERT_EQ(QxLd_ConfigEyeExpose(m_hHead, 0, 200), 0);
    ASSERT_EQ(QxLd_SaveUserSetting(m_hHead, 2, "line B"), 0);

    ASSERT_EQ(QxLd_ConfigEyeExpose(m_hHead, 0, 550), 0);
    // Saving with an empty name does two things: it replaces the stored settings and takes the
    // profile's entry out of the directory. The checks below look at each separately, and at
    // profile 2 keeping its entry.
    EXPECT_EQ(QxLd_SaveUserSetting(m_hHead, 5, ""), 0);
    const std::vector<std::string> vetNames = Names();
    EXPECT_EQ(vetNames[5], "");
    EXPECT_EQ(vetNames[2], "line B");
    EXPECT_TRUE(Flash(kSimNameDirectory, 512) == QxSimNameDirectory({{2, "line B"}}));
    ASSERT_EQ(QxLd_ConfigEyeExpose(m_hHead, 0, 300), 0);
    EXPECT_EQ(QxLd_RestoreUserSettingFromName(m_hHead, "line E"), QXLD_E_NAME_NOT_FOUND);
    EXPECT_EQ(QxLd_RestoreUserSettingFromName(m_hHead, ""), QXLD_E_NAME_NOT_FOUND);
    EXPECT_EQ(Expose(), 300) << "nothing restored";
    ASSERT_EQ(QxLd_RestoreUserSettingFromIndex(m_hHead, 5), 0);
    // 550 is from the nameless save; 500 would mean that the record of the first save was left in
    // place.
    EXPECT_EQ(Expose(), 550) << "the settings were stored";

    // The name is free for another profile.
    EXPECT_EQ(QxLd_SaveUserSetting(m_hHead, 6, "line E"), 0);
    EXPECT_EQ(Names()[6], "line E");
}

// An older directory may hold an entry with the empty name: it still names nothing.
TEST_F(ProfileExports, AnEmptyNameInAnOlderDirectoryNamesNothing)
{
    ASSERT_EQ(QxLd_ConfigEyeExpose(m_hHead, 0, 630), 0);
    // Gives profile 3 a real record, so that a lookup that matched the empty entry would have
    // something to restore and would change the exposure.
    ASSERT_EQ(QxLd_SaveUserSetting(m_hHead, 3, "Three"), 0);
    // Replaces the directory that the save above wrote. Profile 1 is listed without ever having
    // been saved, which the name list does not mind.
    QxSimSeedNameDirectory(m_pHead->Flash(), {{3, ""}, {1, "Morning"}});

    ASSERT_EQ(QxLd_ConfigEyeExpose(m_hHead, 0, 300), 0);
    EXPECT_EQ(QxLd_RestoreUserSettingFromName(m_hHead, ""), QXLD_E_NAME_NOT_FOUND);
    EXPECT_EQ(Expose(), 300) << "profile 3 not restored";
    EXPECT_EQ(Names(), (std::vector<std::string>{"", "Morning", "", "", "", "", "", "", "", ""}));

    ASSERT_EQ(QxLd_ConfigEyeExpose(m_hHead, 0, 660), 0);
    // This save makes the library rewrite the directory, which is when the old empty entry has to
    // disappear.
    EXPECT_EQ(QxLd_SaveUserSetting(m_hHead, 6, ""), 0);
    ASSERT_EQ(QxLd_ConfigEyeExpose(m_hHead, 0, 300), 0);
    ASSERT_EQ(QxLd_RestoreUserSettingFromIndex(m_hHead, 6), 0);
    EXPECT_EQ(Expose(), 660);
    EXPECT_TRUE(Flash(kSimNameDirectory, 512) == QxSimNameDirectory({{1, "Morning"}}))
        << "the named entry kept, the empty one not written back";
    EXPECT_EQ(QxLd_RestoreUserSettingFromName(m_hHead, ""), QXLD_E_NAME_NOT_FOUND);
}

TEST_F(ProfileExports, NameListFromTheHeadsDirectory)
{
    // The entries are out of order, and number 12 lies outside the ten cells, so it must not land
    // in the list or disturb it.
    QxSimSeedNameDirectory(m_pHead->Flash(), {{3, "Night shift"}, {0, "Morning"}, {12, "Far"}});
    int nResult = 1;
    const std::vector<std::string> vetNames = Names(&nResult);
    ASSERT_EQ(nResult, 0);
    const std::vector<std::string> vetExpected = {"Morning", "", "", "Night shift", "", "", "", "", "", ""};
    EXPECT_EQ(vetNames, vetExpected);
    // The lookup finds the name and then rejects its number, which is why the code is not
    // QXLD_E_NAME_NOT_FOUND.
    EXPECT_EQ(QxLd_RestoreUserSettingFromName(m_hHead, "Far"), QXLD_E_BAD_SLOT) << "listed with number 12";

    // A name that fills its 64-byte field is taken as its first 63 characters.
    QxSimSeedNameDirectory(m_pHead->Flash(), {{5, std::string(64, 'a')}, {5, std::string(63, 'a')}});
    EXPECT_EQ(Names()[5], std::string(63, 'a'));
}

TEST_F(ProfileExports, DirectoriesThatDoNotHoldTogetherListNothing)
{
    const std::vector<SQxSimProfileName> vetNames = {{1, "One"}, {2, "Two"}};
    // Every row spoils one property of a directory that otherwise holds two names; -1 keeps a
    // value as built. The list starts at byte 46 and is followed by a 38-byte marker. A size of
    // 0xFFFFFFF0 is there because 46 added to it in 32 bits wraps to 30, which would look small
    // enough.
    struct SCase {
        const char* szWhat;
        SQxSimDirectoryOptions sOptions;
    } cases[] = {
        {"version 2", {2, -1, -1, true}},
        {"no trailing marker", {1, -1, -1, false}},
        {"count beyond the list", {1, 3, -1, true}},
        {"huge count", {1, 0x7FFFFFFF, -1, true}},
        {"negative count", {1, 0xFFFFFFFF, -1, true}},
        {"list beyond the area", {1, -1, 0xFFFFFFF0, true}},
        {"list beyond the area by one", {1, -1, kAreaMax - 46 - 38 + 1, true}},
        {"list shorter than its entries", {1, -1, 4 + 68, true}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.szWhat);
        // Erased before each row: a marker left by the row before could otherwise stand in for the
        // one a row leaves out.
        std::vector<uint8_t> vetErase(kAreaMax, 0xFF);
        m_pHead->Flash().Write(QxSimHeadMemory(kSimNameDirectory), vetErase.data(), kAreaMax);
        QxSimSeedNameDirectory(m_pHead->Flash(), vetNames, c.sOptions);
        int nResult = 1;
        // A broken directory is treated as an empty one: the call succeeds with ten empty names,
        // although both names are still in the flash.
        EXPECT_EQ(Names(&nResult), std::vector<std::string>(10));
        EXPECT_EQ(nResult, 0);
        EXPECT_EQ(QxLd_RestoreUserSettingFromName(m_hHead, "One"), QXLD_E_NAME_NOT_FOUND);
    }
    // Erased flash: no directory at all.
    std::vector<uint8_t> vetErase(kAreaMax, 0xFF);
    m_pHead->Flash().Write(QxSimHeadMemory(kSimNameDirectory), vetErase.data(), kAreaMax);
    EXPECT_EQ(Names(), std::vector<std::string>(10));
    // A list whose trailing marker ends exactly where the area does still holds together.
    SQxSimDirectoryOptions sExact;
    // 46 + 524204 + 38 = 524288, exactly kAreaMax; the refused row above is one byte longer.
    sExact.nDataSizeOverride = kAreaMax - 46 - 38;
    sExact.bTrailingMarker = false;
    QxSimSeedNameDirectory(m_pHead->Flash(), vetNames, sExact);
    const std::vector<uint8_t> vetMarker = QxSimNameDirectory({}, {});
    // The marker is placed by hand in the last 38 bytes of the area. Its bytes are the first 38 of
    // a directory without names.
    m_pHead->Flash().Write(QxSimHeadMemory(kSimNameDirectory) + kAreaMax - 38, vetMarker.data(), 38);
    EXPECT_EQ(Names()[2], "Two");
}

TEST_F(ProfileExports, EveryExportRefusesOtherHeads)
{
    uint8_t by[16] = {};
    // All arguments besides the handle are acceptable, so the codes below can come from the handle
    // or the library state alone.
    const std::function<int(QxLdDeviceHandle)> calls[] = {
        [&](QxLdDeviceHandle h) { return QxLd_ReadDefaultData(h, by, 16); },
        [&](QxLdDeviceHandle h) { return QxLd_ReadRuntimeData(h, by, 16); },
        [&](QxLdDeviceHandle h) { return QxLd_WriteDefaultData(h, by, 16); },
        [&](QxLdDeviceHandle h) { return QxLd_WriteRuntimeData(h, by, 16); },
        [](QxLdDeviceHandle h) { return QxLd_SaveDefaultSetting(h); },
        [](QxLdDeviceHandle h) { return QxLd_RestoreDefaultSetting(h); },
        [](QxLdDeviceHandle h) { return QxLd_SaveUserSetting(h, 1, "a"); },
        [](QxLdDeviceHandle h) { return QxLd_SaveUserSettingToFile(h, "a.bin"); },
        [](QxLdDeviceHandle h) { return QxLd_RestoreUserSettingFromIndex(h, 1); },
        [](QxLdDeviceHandle h) { return QxLd_RestoreUserSettingFromName(h, "a"); },
        [](QxLdDeviceHandle h) { return QxLd_RestoreUserSettingFromFile(h, "a.bin"); },
        [](QxLdDeviceHandle h) {
            NameList names;
            std::memset(names, 0x5A, sizeof(names));
            const int n = QxLd_ReadProfileNameList(h, names);
            // Clearing is checked just for this refusal; the other codes make no statement about
            // the buffer.
            if (n == QXLD_E_NOT_SUPPORTED) {
                for (const char* sz : names) {
                    EXPECT_EQ(std::string(sz, 64), std::string(64, '\0')) << "cleared even so";
                }
            }
            return n;
        },
        [](QxLdDeviceHandle h) { return QxLd_SaveDefaultConfig(h, "x", 1); },
    };
    for (size_t i = 0; i < std::size(calls); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i](m_hTrellon), QXLD_E_NOT_SUPPORTED);
        EXPECT_EQ(calls[i](m_hDalbox), QXLD_E_NOT_SUPPORTED);
        EXPECT_EQ(calls[i](nullptr), QXLD_E_BAD_HANDLE);
    }
    // With the library down the state is checked before the handle: the same m_hHead that worked
    // until now gets QXLD_E_NOT_INIT.
    QxLd_Destroy();
    for (size_t i = 0; i < std::size(calls); ++i) {
        EXPECT_EQ(calls[i](m_hHead), QXLD_E_NOT_INIT) << i;
    }
}

}  // namespace
