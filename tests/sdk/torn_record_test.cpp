// What the host keeps on a head when a write is cut by a power loss: the head's data-area
// write lets some pieces through, tears one, and the head goes away with its flash kept.
// Restores then give exactly the old record, exactly the new one, or refuse the record and
// apply nothing. Also: the name lists and by-name restores of a head that cannot be read.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "config_store_fixture.h"
#include "head/device_app_data_store.h"
#include "head/head_timing.h"
#include "head/xilinx_commands.h"
#include "head/xilinx_device_data_store.h"
#include "profile/config_record.h"
#include "profile/framed_record.h"
#include "profile/parameter_config.h"
#include "profile/user_profile.h"
#include "profile/user_setting_record.h"
#include "qxld/qxld_camera.h"
#include "qxld/qxld_device.h"
#include "qxld/qxld_errors.h"
#include "qxld/qxld_profile.h"
#include "sim/sim_profiles.h"
#include "support/log_capture.h"

namespace torn_record_test {

using namespace qxtest;
using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// Four distinct exposures tell apart where a value on the head came from: the record saved before
// the cut, the one whose save is cut, a value set just before a restore, and the save made
// afterwards. kBetween is never saved, so reading it back means that the restore changed nothing.
constexpr int32_t kOld = 1200, kNew = 300, kBetween = 700, kLater = 900;  // exposures
constexpr uint32_t kKey = 9;

enum class EKind { NamedConfig, DefaultConfig, UserSetting, DataStore };

const char* KindName(EKind e)
{
    switch (e) {
    case EKind::NamedConfig: return "named configuration";
    case EKind::DefaultConfig: return "default configuration";
    case EKind::UserSetting: return "user setting";
    case EKind::DataStore: return "data-store record";
    }
    return "?";
}

// The cut: nPieces pieces of the watched range go through, the next one is torn after nBytes
// bytes and the connection is cut. A cut at 0 bytes comes at the end of the write that carried
// the last piece let through, when that comes first.
struct SCut {
    const char* szWhere;
    // Compared with the count of watched pieces already let through, so 0 tears the first piece
    // and 3 tears the fourth.
    uint32_t nPieces;
    // Clipped to the length of the torn piece, so a large value can't read past the packet.
    uint32_t nBytes;
};

// What the restore must give after the cut: the old record, the new one, or a refusal.
enum class EAfter { Old, New, Refused };

// A data-area write that a power loss stops: wraps the head's write command.
class CPowerCut {
public:
    // Takes the head's current write command before replacing it, so _Handle can pass packets on.
    // The installed handler captures this, so the object has to stay in place until its destructor
    // puts the old command back.
    CPowerCut(CQxSimHead& oHead, uint64_t nBegin, uint64_t nEnd, SCut sCut)
        : m_oHead(oHead), m_nBegin(nBegin), m_nEnd(nEnd), m_sCut(sCut), m_fnOriginal(oHead.Command(keXilinxCmd_WriteDataArea))
    {
        oHead.SetCommand(keXilinxCmd_WriteDataArea,
                         [this](const SQxSimPacket& s, std::vector<uint8_t>& out) { return _Handle(s, out); });
    }
    // The test closes the scope of this object before it restarts the head, so the restarted head
    // and the later save use the normal write command again.
    ~CPowerCut() { m_oHead.SetCommand(keXilinxCmd_WriteDataArea, m_fnOriginal); }
    bool Cut() const { return m_bCut; }
    uint32_t PiecesSeen() const { return m_nSeen; }

private:
    // Sorts write packets by their second word. Step 2 carries data: an offset at byte 8, a length
    // at byte 12 and the bytes from 16 on. Step 3 ends a write. Packets that are neither watched
    // nor cut go to the original command unchanged.
    int32_t _Handle(const SQxSimPacket& s, std::vector<uint8_t>& out)
    {
        const Bytes& p = s.vetPayload;
        // After the cut each further write packet fails, so nothing more reaches the flash through
        // this command. A packet under 8 bytes lacks the two words read next and is passed on
        // unread.
        if (m_bCut || p.size() < 8) {
            return m_bCut ? -1 : m_fnOriginal(s, out);
        }
        const uint32_t nArea = QxFramedRecord::GetU32(p.data());
        const uint32_t nStep = QxFramedRecord::GetU32(p.data() + 4);
        if (nStep == 2 && p.size() >= 16) {
            // The sum is made in 64 bits, so a high area address plus an offset can't wrap round
            // and seem to lie outside the range.
            const uint64_t nAt = static_cast<uint64_t>(nArea) + QxFramedRecord::GetU32(p.data() + 8);
            const uint32_t nLength = QxFramedRecord::GetU32(p.data() + 12);
            // The range is half-open, and the length word must match the bytes present; a packet
            // that fails either test isn't counted as a piece.
            if (nAt >= m_nBegin && nAt < m_nEnd && p.size() == 16 + static_cast<size_t>(nLength)) {
                // With nPieces 1 and nBytes 15000, the first piece passes and makes the count 1.
                // The second finds 1 == 1, has 15000 bytes stored, and the connection is cut.
                if (m_nSeen == m_sCut.nPieces) {
                    // Writes straight to the flash instead of calling the original command, since
                    // that would store the whole piece.
                    m_oHead.Flash().Write(nAt, p.data() + 16, std::min(m_sCut.nBytes, nLength));
                    return _CutHere();
                }
                ++m_nSeen;
            }
        } else if (nStep == 3 && m_nSeen == m_sCut.nPieces && m_nSeen > 0 && m_sCut.nBytes == 0) {
            // Handles a cut between two writes. With {3, 0}, three pieces pass and the cut comes
            // at the end step, before a fourth piece exists. The m_nSeen > 0 test keeps a {0, 0}
            // cut from firing at the end of a write outside the range, so it waits for the first
            // watched piece.
            return _CutHere();
        }
        return m_fnOriginal(s, out);
    }
    int32_t _CutHere()
    {
        // Set before the fault is added, so a packet handled from here on is already refused.
        m_bCut = true;
        m_oHead.Faults().Add({EQxSimFault::CutConnection, keXilinxCmd_WriteDataArea, 1, 0});
        return 0;
    }

    CQxSimHead& m_oHead;
    uint64_t m_nBegin;
    uint64_t m_nEnd;
    SCut m_sCut;
    CQxSimHead::CommandFn m_fnOriginal;
    // The handler writes this and m_nSeen while the test reads them through Cut() and
    // PiecesSeen(), so both are atomic in case the head runs its commands on another thread.
    std::atomic<bool> m_bCut{false};
    std::atomic<uint32_t> m_nSeen{0};
};

// Saves, cuts and restores the four kinds of record through one pair of methods, Save and Restore,
// so that the case table can treat them alike. It also keeps the history of status callbacks,
// which is how a test knows that the host has noticed a head going or coming back.
class TornRecordTest : public ConfigStoreTest {
protected:
    void SetUp() override
    {
        // Starts from the current timing and changes three values, so the others keep their
        // settings. The short times let the host notice a lost head quickly; they are set before
        // Start() brings up the head.
        SQxHeadTiming s = QxHeadTiming::Get();
        s.nCommandTimeoutMs = 700;
        s.nConnectRetrySleepMs = 100;
        s.nHeartBeatMs = 500;
        QxHeadTiming::SetForTest(s);
    }
    void TearDown() override
    {
        // The base class shuts down first, while the short times still hold; the normal timing
        // comes back after that.
        ConfigStoreTest::TearDown();
        QxHeadTiming::ResetForTest();
    }
    void Start()
    {
        // The head has to be started first, because the status callback is registered on its
        // handle.
        StartHeads({0});
        ASSERT_EQ(QxLd_SetDeviceStatusNotify(Handle(), &TornRecordTest::OnStatus, this), 0);
    }
    static void OnStatus(int nStatus, void* pUser)
    {
        // The callback is a plain C function, so the fixture travels as the user pointer given in
        // Start().
        auto* p = static_cast<TornRecordTest*>(pUser);
        std::lock_guard<std::mutex> guard(p->m_oStatusLock);
        p->m_vetStatus.push_back(nStatus);
    }
    // Counts a status over the whole history, which only grows. Callers note the count before an
    // action and wait for it to rise, so an older event of the same kind can't satisfy the wait.
    size_t StatusCount(int nStatus)
    {
        std::lock_guard<std::mutex> guard(m_oStatusLock);
        return static_cast<size_t>(std::count(m_vetStatus.begin(), m_vetStatus.end(), nStatus));
    }
    // The head loses power and comes back with its flash; the host sees it online again.
    void PowerCycle()
    {
        // Taken before the stop: the ONLINE from the first start is already in the history, and
        // only a further one proves the reconnect.
        const size_t nOnline = StatusCount(QXLD_STATUS_ONLINE);
        Sim().Stop();
        std::string strError;
        ASSERT_TRUE(Sim().Start(&strError)) << strError;
        ASSERT_TRUE(WaitUntil([&] { return StatusCount(QXLD_STATUS_ONLINE) > nOnline; }, 30s)) << "head not back";
    }
    void SetExposure(int32_t n) { ASSERT_EQ(QxLd_ConfigEyeExpose(Handle(), 0, n), 0); }
    int32_t Exposure()
    {
        int nCamera = 0;
        // Begins at -1, which matches none of the test exposures, so a failed call that writes
        // nothing can't pass for a restored value.
        int n = -1;
        EXPECT_EQ(QxLd_GetConfigEyeExpose(Handle(), &nCamera, &n), 0);
        return n;
    }
    QxRef<IQxDeviceAppDataStore> DataStore()
    {
        // Fetched anew on each call, so no store object is held across a power cycle.
        QxRef<IQxKestrinDevice> device;
        EXPECT_TRUE(qxexp::ConvertDetectDevice<IQxKestrinDevice>(Handle(), device.Out()));
        QxRef<IQxDeviceAppDataStore> store;
        EXPECT_EQ(device->GetDeviceAppDataStore(store.Out()), 0);
        return store;
    }
    // Data-store values of one length, so no read is refused for its length.
    static std::string Value(int32_t n)
    {
        char sz[16];
        // Four digits with leading zeros give ten characters each time: "value 1200" and "value
        // 0300".
        std::snprintf(sz, sizeof(sz), "value %04d", n);
        return sz;
    }
    static std::string Custom(char c, int32_t nExposure)
    {
        std::string s(90000, c);
        // Puts the exposure's digits in place of the first eight letters. For 1200 that gives
        // "1200" and then 89992 letters, so both the start and the far end of the data show which
        // save they belong to.
        s.replace(0, 8, std::to_string(nExposure));
        return s;
    }

    // The save of one kind with the head's exposure n (and custom data or value made from it).
    int Save(EKind e, int32_t n)
    {
        // The letter follows from the exposure: 1200 % 26 is 4, giving 'E'; 300 gives 'O' and 900
        // gives 'Q'. The letters differ, so pieces of two saves can't add up to a valid text.
        const std::string s = Custom(static_cast<char>('A' + n % 26), n);
        switch (e) {
        case EKind::NamedConfig: {
            SQxLdUserConfigInfo sInfo{};
            std::snprintf(sInfo.szName, sizeof(sInfo.szName), "%s", "recipe");
            return QxLd_SaveUserConfig(Handle(), &sInfo, s.data(), static_cast<int>(s.size()));
        }
        case EKind::DefaultConfig: return QxLd_SaveDefaultConfig(Handle(), s.data(), static_cast<int>(s.size()));
        // Passes neither custom data nor n, so the exposure has to be set on the head before Save
        // is called; the restore is judged by that exposure alone.
        case EKind::UserSetting: return QxLd_SaveUserSetting(Handle(), 3, "line");
        case EKind::DataStore: {
            const std::string v = Value(n);
            return DataStore()->WriteAppData(kKey, v.data(), static_cast<uint32_t>(v.size()));
        }
        }
        // Reached only with a value outside the enumeration; being nonzero, it fails the caller's
        // check.
        return -1;
    }
    // Restores the kind: its code, and the exposure the record carried (read back from the
    // head or the store; -1 when the custom data does not match its exposure: a mix).
    int Restore(EKind e, int32_t* pnCarried)
    {
        *pnCarried = 0;
        char* pExt = nullptr;
        int nExt = 0;
        int nResult = 0;
        switch (e) {
        case EKind::NamedConfig: nResult = QxLd_RestoreUserConfigFromName(Handle(), "recipe", &pExt, &nExt); break;
        case EKind::DefaultConfig: nResult = QxLd_RestoreDefaultConfig(Handle(), &pExt, &nExt); break;
        case EKind::UserSetting: nResult = QxLd_RestoreUserSettingFromIndex(Handle(), 3); break;
        case EKind::DataStore: {
            // Sized to the stored value's ten bytes, the length that the read asks for.
            std::string strRead(Value(0).size(), '\0');
            nResult = DataStore()->ReadAppData(kKey, strRead.data(), static_cast<uint32_t>(strRead.size()));
            *pnCarried = -1;
            // Looks for an exact match with one of the three saved values. Bytes mixed from two of
            // them match none and leave -1.
            for (int32_t n : {kOld, kNew, kLater}) {
                *pnCarried = strRead == Value(n) ? n : *pnCarried;
            }
            return nResult;
        }
        }
        if (nResult == 0) {
            *pnCarried = Exposure();
            // Rebuilds the custom data from the exposure now on the head and compares all of it.
            // An exposure of 300 with data filled with 'E' is a mix of two saves and gives -1.
            // User settings carry no custom data, so they skip this.
            if (e != EKind::UserSetting &&
                (pExt == nullptr || std::string(pExt, static_cast<size_t>(nExt)) != Custom(static_cast<char>('A' + *pnCarried % 26), *pnCarried))) {
                *pnCarried = -1;
            }
        } else {
            // A restore that fails must not hand out custom data either.
            EXPECT_EQ(pExt, nullptr);
        }
        QxLd_ReleaseUserConfigExtData(&pExt);
        return nResult;
    }
    // Makes the record at a flash address look as one written before the check block.
    void ClearCheck(uint64_t nAt)
    {
        // Large enough for the whole record: 0x20000 is 131072 bytes, against about 90000 of
        // custom data.
        Bytes vet(0x20000);
        Sim().Flash().Read(nAt, vet.data(), static_cast<uint32_t>(vet.size()));
        // Takes the record's own first 38 bytes, its marker, and finds where they occur again.
        // That second marker closes the frame, and the check block starts 38 bytes later: a match
        // at offset 1000 puts it at 1038. This works for framed records only, not for the data
        // store.
        const auto it = std::search(vet.begin() + 38, vet.end(), vet.begin(), vet.begin() + 38);
        ASSERT_NE(it, vet.end());
        const uint64_t nCheck = nAt + static_cast<uint64_t>(it - vet.begin()) + 38;
        // Makes sure that the place found really holds a check block before it is overwritten.
        ASSERT_EQ(QxFramedRecord::GetU32(vet.data() + (nCheck - nAt)), QxFramedRecord::kCheckTag);
        const Bytes vetZero(QxFramedRecord::kCheckSize, 0);
        // With its tag zeroed the record counts as one without a check, so a reader accepts it on
        // its frame alone.
        Sim().Flash().Write(nCheck, vetZero.data(), static_cast<uint32_t>(vetZero.size()));
    }
    // The flash range the kind's new record is written to.
    static std::pair<uint64_t, uint64_t> Range(EKind e)
    {
        switch (e) {
        // Covers the first slot, which is where "recipe" lands; writes elsewhere aren't counted as
        // pieces.
        case EKind::NamedConfig: return Area(CQxParameterConfig::kSlotBase, CQxParameterConfig::kAreaSize);
        case EKind::DefaultConfig:
            return Area(CQxParameterConfig::kDefaultConfigAddress, CQxParameterConfig::kAreaSize);
        case EKind::UserSetting:
            return Area(CQxUserProfile::kUserSettingBase + 3 * CQxUserProfile::kUserSettingStep,
                        CQxUserProfile::kAreaMaxLength);
        case EKind::DataStore: {
            // Both copies: the primary's sector, then the backup's.
            const uint64_t nPrimary = QxSimHeadMemory(kDataStorePrimaryBase + kDataStoreRecordSize * kKey) & ~511ull;
            // The mask rounds down to a 512-byte boundary, as 1300 becomes 1024. The ull suffix
            // keeps the mask 64 bits wide, so the upper half of the address survives.
            const uint64_t nBackup = QxSimHeadMemory(kDataStoreBackupBase + kDataStoreRecordSize * kKey) & ~511ull;
            return {nPrimary, nBackup + 512};
        }
        }
        // An empty range, which contains no address.
        return {0, 0};
    }
    static std::pair<uint64_t, uint64_t> Area(uint32_t nAddress, uint32_t nLength)
    {
        // Maps the head's address to its place in the simulated memory, the form in which the
        // flash and CPowerCut take addresses.
        return {QxSimHeadMemory(nAddress), QxSimHeadMemory(nAddress) + nLength};
    }

    std::mutex m_oStatusLock;
    // Guarded by m_oStatusLock, as the callback adds to it while the test counts.
    std::vector<int> m_vetStatus;
};

// The cases run one after another on the same head. Each begins by saving a whole old record, so
// what the case before it left behind doesn't matter.
struct SCase {
    EKind eKind;
    SCut sCut;
    // For the framed kinds, Old needs a cut before any byte is stored, and New needs the first
    // byte put back by the second write. In between, the cleared first byte spoils the marker, so
    // even a record without a check is refused. The data store has a second copy instead: a torn
    // primary leaves the old backup, and a whole primary gives the new value.
    EAfter eAfter;
    bool bBeforeCheck = false;
};

// A record goes out twice: whole with its first byte cleared, then its first step. A
// configuration record of 90 000 bytes of custom data moves in three pieces, then one; a
// user-setting record in one, then one. The data store writes two copies of one piece each.
// bBeforeCheck: the old record is one written before the check (its check block cleared).
const SCase kCases[] = {
    {EKind::NamedConfig, {"inside the first piece", 0, 20000}, EAfter::Refused},
    {EKind::NamedConfig, {"in a later piece", 1, 15000}, EAfter::Refused},
    {EKind::NamedConfig, {"in the last piece", 2, 100}, EAfter::Refused},
    {EKind::NamedConfig, {"torn at 0 bytes of the second piece", 1, 0}, EAfter::Refused},
    {EKind::NamedConfig, {"torn at 0 bytes of the first piece", 0, 0}, EAfter::Old},
    {EKind::NamedConfig, {"between the two writes", 3, 0}, EAfter::Refused},
    {EKind::NamedConfig, {"inside the first step's write", 3, 20}, EAfter::New},
    {EKind::NamedConfig, {"after the last piece", 4, 0}, EAfter::New},
    {EKind::NamedConfig, {"inside the first piece", 0, 20000}, EAfter::Refused, true},
    {EKind::NamedConfig, {"in a later piece", 1, 15000}, EAfter::Refused, true},
    {EKind::NamedConfig, {"torn at 0 bytes of the second piece", 1, 0}, EAfter::Refused, true},
    {EKind::DefaultConfig, {"inside the first piece", 0, 20000}, EAfter::Refused},
    {EKind::DefaultConfig, {"in a later piece", 1, 15000}, EAfter::Refused},
    {EKind::DefaultConfig, {"torn at 0 bytes", 0, 0}, EAfter::Old},
    {EKind::DefaultConfig, {"after the last piece", 4, 0}, EAfter::New},
    {EKind::DefaultConfig, {"in a later piece", 1, 15000}, EAfter::Refused, true},
    {EKind::UserSetting, {"inside the first piece", 0, 200}, EAfter::Refused},
    {EKind::UserSetting, {"torn at 0 bytes", 0, 0}, EAfter::Old},
    {EKind::UserSetting, {"between the two writes", 1, 0}, EAfter::Refused},
    {EKind::UserSetting, {"after the last piece", 2, 0}, EAfter::New},
    {EKind::UserSetting, {"inside the first piece", 0, 200}, EAfter::Refused, true},
    {EKind::DataStore, {"inside the first piece (the primary copy)", 0, 6}, EAfter::Old},
    {EKind::DataStore, {"in a later piece (the backup copy)", 1, 6}, EAfter::New},
    {EKind::DataStore, {"torn at 0 bytes", 0, 0}, EAfter::Old},
    {EKind::DataStore, {"after the last piece", 2, 0}, EAfter::New},
};

// Each case saves an old record, cuts the save of a new one, restarts the head and restores. It
// ends with an uncut save and restore, to show that the torn record doesn't block the place it
// lies in.
TEST_F(TornRecordTest, ACutSaveRestoresTheOldOrTheNewRecordOrNothing)
{
    Start();
    for (const SCase& c : kCases) {
        SCOPED_TRACE(std::string(KindName(c.eKind)) + ", cut " + c.sCut.szWhere +
                     (c.bBeforeCheck ? ", over a record written before the check" : ""));
        // Comes before the save because configurations and user settings store the exposure the
        // head has at that moment.
        SetExposure(kOld);
        ASSERT_EQ(Save(c.eKind, kOld), 0);
        if (c.bBeforeCheck) {
            ClearCheck(Range(c.eKind).first);
        }
        SetExposure(kNew);
        const auto [nBegin, nEnd] = Range(c.eKind);
        {
            // Created after the old record is saved, so that save's pieces aren't counted.
            CPowerCut oCut(Sim(), nBegin, nEnd, c.sCut);
            EXPECT_EQ(Save(c.eKind, kNew), QXLD_E_OFFLINE) << "the cut save answers the head's error";
            if (!oCut.Cut()) {
                ADD_FAILURE() << "the write ended before the cut; pieces seen: " << oCut.PiecesSeen();
                // Without a cut there is nothing to judge, so the case is dropped; leaving the
                // scope still puts the write command back.
                continue;
            }
        }
        PowerCycle();

        SetExposure(kBetween);
        // Comes after SetExposure, whose own register write would otherwise be taken for one by
        // the restore.
        Sim().Registers().ClearWrites();
        // Started after the restart, so messages from the cut save can't satisfy the count below.
        LogCapture oLog;
        int32_t nCarried = 0;
        const int nRestore = Restore(c.eKind, &nCarried);
        if (c.eAfter != EAfter::Refused) {
            EXPECT_EQ(nRestore, 0);
            EXPECT_EQ(nCarried, c.eAfter == EAfter::Old ? kOld : kNew) << "-1: a mix was restored";
        } else {
            EXPECT_EQ(nRestore, QXLD_E_STORED_DATA) << "carried " << nCarried << " (-1: a mix)";
            EXPECT_EQ(Exposure(), kBetween) << "nothing applied";
            // Wider than the exposure check: it also catches a refused record that changed some
            // other setting first.
            EXPECT_TRUE(Sim().Registers().Writes().empty()) << "nothing applied";
            EXPECT_GE(oLog.Count(c.eKind == EKind::UserSetting ? "user setting 3 not restored"
                                 : c.eKind == EKind::NamedConfig ? "\"recipe\" (slot 0) not restored"
                                                                  : "default configuration not restored"),
                      1);
        }

        SetExposure(kLater);
        ASSERT_EQ(Save(c.eKind, kLater), 0) << "a later save works";
        // Moves the head off kLater again, so that reading kLater afterwards proves the restore
        // and not just the earlier setting.
        SetExposure(kBetween);
        ASSERT_EQ(Restore(c.eKind, &nCarried), 0);
        EXPECT_EQ(nCarried, kLater);
    }
}


// ---- a head that cannot be read ------------------------------------------------------------

TEST_F(TornRecordTest, NameListsAndByNameRestoresAnswerTheHeadsCodeWhileItCannotBeRead)
{
    Start();
    SQxLdUserConfigInfo sInfo{};
    std::snprintf(sInfo.szName, sizeof(sInfo.szName), "%s", "recipe");
    // Both records are stored while the head answers, so the failures below come from reading and
    // not from missing names.
    ASSERT_EQ(QxLd_SaveUserConfig(Handle(), &sInfo, "x", 1), 0);
    ASSERT_EQ(QxLd_SaveUserSetting(Handle(), 3, "line"), 0);

    std::vector<SQxLdUserConfigInfo> vetConfigs(QXLD_USER_CONFIG_COUNT);
    // Has no set contents, so the list call itself has to write the empty names that are checked
    // below.
    char szProfiles[QXLD_PROFILE_COUNT][QXLD_PROFILE_NAME_SIZE];
    auto fnExpectCode = [&](const char* szState, const std::vector<int>& vetCodes) {
        SCOPED_TRACE(szState);
        auto fnIsHeadCode = [&](int n) {
            return std::find(vetCodes.begin(), vetCodes.end(), n) != vetCodes.end();
        };
        // An arbitrary start value that the call must leave alone when it fails; a 0 would look
        // like an empty list.
        int nCount = 77;
        const int nConfigList = QxLd_ReadConfigNameList(Handle(), vetConfigs.data(), &nCount);
        EXPECT_TRUE(fnIsHeadCode(nConfigList)) << nConfigList;
        EXPECT_EQ(nCount, 77) << "no count for a list that was not read";
        EXPECT_EQ(vetConfigs[0].szName[0], '\0');
        const int nProfileList = QxLd_ReadProfileNameList(Handle(), szProfiles);
        EXPECT_TRUE(fnIsHeadCode(nProfileList)) << nProfileList;
        EXPECT_EQ(szProfiles[3][0], '\0');
        char* pExt = nullptr;
        int nExt = 0;
        const int nConfig = QxLd_RestoreUserConfigFromName(Handle(), "recipe", &pExt, &nExt);
        EXPECT_TRUE(fnIsHeadCode(nConfig)) << nConfig;
        EXPECT_EQ(pExt, nullptr);
        const int nProfile = QxLd_RestoreUserSettingFromName(Handle(), "line");
        EXPECT_TRUE(fnIsHeadCode(nProfile)) << nProfile;
    };

    // Down: the head is off.
    const size_t nOffline = StatusCount(QXLD_STATUS_OFFLINE);
    Sim().Stop();
    // Waits until the host has noticed the loss, since the check that follows accepts the offline
    // code alone.
    ASSERT_TRUE(WaitUntil([&] { return StatusCount(QXLD_STATUS_OFFLINE) > nOffline; }, 30s));
    fnExpectCode("head down", {QXLD_E_OFFLINE});

    // Hung: the head is back but never answers a data-area read.
    const size_t nOnline = StatusCount(QXLD_STATUS_ONLINE);
    std::string strError;
    ASSERT_TRUE(Sim().Start(&strError)) << strError;
    ASSERT_TRUE(WaitUntil([&] { return StatusCount(QXLD_STATUS_ONLINE) > nOnline; }, 30s));
    // Drops the replies to data-area reads only, so the head still connects but its lists can't be
    // fetched.
    Sim().Faults().Add({EQxSimFault::DropReply, keXilinxCmd_ReadDataArea, -1, 0});
    // Either code is right here: a read may run out of time, or the host may already have given
    // the head up.
    fnExpectCode("head hung", {QXLD_E_TIMEOUT, QXLD_E_OFFLINE});
    Sim().Faults().Clear();

    // Answering again: the names are there.
    ASSERT_TRUE(WaitUntil([&] {
        // Polled because the host may have to reconnect first. The count must be 1, as one
        // configuration was saved.
        int nCount = 0;
        return QxLd_ReadConfigNameList(Handle(), vetConfigs.data(), &nCount) == 0 && nCount == 1;
    }, 30s));
    EXPECT_STREQ(vetConfigs[0].szName, "recipe");
    ASSERT_EQ(QxLd_ReadProfileNameList(Handle(), szProfiles), 0);
    EXPECT_STREQ(szProfiles[3], "line");
    char* pExt = nullptr;
    int nExt = 0;
    ASSERT_EQ(QxLd_RestoreUserConfigFromName(Handle(), "recipe", &pExt, &nExt), 0);
    EXPECT_EQ(std::string(pExt, static_cast<size_t>(nExt)), "x");
    QxLd_ReleaseUserConfigExtData(&pExt);
    EXPECT_EQ(QxLd_RestoreUserSettingFromName(Handle(), "line"), 0);
}

// ---- compatibility of the stored bytes ----------------------------------------------------

Bytes ReadGolden(const std::string& strName)
{
    // Binary mode keeps the stored bytes exact, with no line-end translation.
    std::ifstream f(std::string(QXLD_GOLDEN_DIR) + "/" + strName, std::ios::binary);
    EXPECT_TRUE(f.good()) << strName;
    // A missing file gives an empty result, which OldReaderTakes then refuses in the calling test.
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The frame as readers before the check block took it: marker, version 1, body length, the
// trailer (a configuration record's section offsets) and the second marker; nothing behind.
bool OldReaderTakes(const Bytes& vet, const char* szMarker, bool bOffsets)
{
    const uint32_t n = static_cast<uint32_t>(vet.size());
    // The size test comes first, as it protects the reads after it: 38 bytes of marker, the
    // version at 38 and the body length at 42 make 46.
    if (n < 46 || std::memcmp(vet.data(), szMarker, 38) != 0 || QxFramedRecord::GetU32(vet.data() + 38) != 1) {
        return false;
    }
    const uint32_t nBody = QxFramedRecord::GetU32(vet.data() + 42);
    // Compares with what is left instead of adding, so a huge stored length can't wrap round and
    // pass.
    if (nBody > n - 46) {
        return false;
    }
    uint32_t nPos = 46 + nBody;
    if (bOffsets) {
        // The trailer is a count followed by that many 4-byte offsets. Dividing the remaining
        // space avoids an overflow in 4 * count, and the first test keeps the subtraction from
        // going below zero.
        if (n - nPos < 4 || QxFramedRecord::GetU32(vet.data() + nPos) > (n - nPos - 4) / 4) {
            return false;
        }
        // With a body of 100 bytes and 9 offsets the position moves from 146 to 186, where the
        // second marker must begin.
        nPos += 4 + 4 * QxFramedRecord::GetU32(vet.data() + nPos);
    }
    // Bytes behind the second marker are ignored, which is why a check block and padding added
    // there don't disturb this reader.
    return n - nPos >= 38 && std::memcmp(vet.data() + nPos, szMarker, 38) == 0;
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class StoredBytesTest : public TornRecordTest {};

// Tests both directions: stored sample records go through today's parser and restores, and records
// saved today go through OldReaderTakes.
TEST_F(StoredBytesTest, RecordsWrittenBeforeTheCheckStillReadAndNewOnesReadInTheOldFrame)
{
    Start();
    QxRef<IQxKestrinDevice> device;
    ASSERT_TRUE(qxexp::ConvertDetectDevice<IQxKestrinDevice>(Handle(), device.Out()));
    // Records as the writer made them before the check block (no check behind the marker).
    const Bytes vetOldConfig = ReadGolden("config_record_before_check.bin");
    const Bytes vetOldSetting = ReadGolden("user_setting_before_check.bin");
    ASSERT_TRUE(OldReaderTakes(vetOldConfig, QxConfigRecord::kMarker, true));
    ASSERT_TRUE(OldReaderTakes(vetOldSetting, QxUserSettingRecord::kMarker, false));
    EXPECT_EQ(QxConfigRecord::Parse(device.Get(), nullptr, vetOldConfig.data(),
                                    static_cast<uint32_t>(vetOldConfig.size()), nullptr, nullptr),
              0);
    EXPECT_EQ(QxUserSettingRecord::Apply(device.Get(), nullptr, vetOldSetting.data(),
                                         static_cast<uint32_t>(vetOldSetting.size())),
              0);
    // On the head, through the restores.
    SetExposure(kOld);
    // Places the old bytes straight into the flash where the default configuration is read,
    // because a normal save would add a check block.
    Sim().Flash().Write(QxSimHeadMemory(CQxParameterConfig::kDefaultConfigAddress), vetOldConfig.data(),
                        static_cast<uint32_t>(vetOldConfig.size()));
    Sim().Registers().ClearWrites();
    EXPECT_EQ(QxLd_RestoreDefaultConfig(Handle(), nullptr, nullptr), 0);
    // The return code alone would also fit a restore that did nothing; register writes show that
    // the record took effect.
    EXPECT_FALSE(Sim().Registers().Writes().empty()) << "applied";
    Sim().Flash().Write(QxSimHeadMemory(CQxUserProfile::kUserSettingBase + 3 * CQxUserProfile::kUserSettingStep),
                        vetOldSetting.data(), static_cast<uint32_t>(vetOldSetting.size()));
    // Cleared again, so the writes of the configuration restore don't count for the user setting.
    Sim().Registers().ClearWrites();
    EXPECT_EQ(QxLd_RestoreUserSettingFromIndex(Handle(), 3), 0);
    EXPECT_FALSE(Sim().Registers().Writes().empty()) << "applied";

    // Records written now read in the old frame, padded to whole 512-byte steps.
    SetExposure(kNew);
    ASSERT_EQ(QxLd_SaveDefaultConfig(Handle(), "new", 3), 0);
    ASSERT_EQ(QxLd_SaveUserSetting(Handle(), 3, "line"), 0);
    for (const auto& [nAddress, szMarker] :
         {std::pair{CQxParameterConfig::kDefaultConfigAddress, QxConfigRecord::kMarker},
          std::pair{CQxUserProfile::kUserSettingBase + 3 * CQxUserProfile::kUserSettingStep,
                    QxUserSettingRecord::kMarker}}) {
        Bytes vet(0x20000);
        Sim().Flash().Read(QxSimHeadMemory(nAddress), vet.data(), static_cast<uint32_t>(vet.size()));
        // Compares the pointers, not the text: the loop carries the same constant, and only
        // configuration records have section offsets.
        EXPECT_TRUE(OldReaderTakes(vet, szMarker, szMarker == QxConfigRecord::kMarker)) << szMarker;
    }
    Bytes vetNew;
    ASSERT_EQ(QxConfigRecord::Serialize(device.Get(), nullptr, "new", 3, vetNew), 0);
    EXPECT_EQ(vetNew.size() % 512, 0u);
    uint32_t nLength = 0;
    // nLength receives the length up to the end of the second marker, which is where the check
    // block begins.
    ASSERT_EQ(QxConfigRecord::CheckFrame(vetNew.data(), static_cast<uint32_t>(vetNew.size()), &nLength), 0);
    EXPECT_EQ(QxFramedRecord::GetU32(vetNew.data() + nLength), QxFramedRecord::kCheckTag);
    // The block holds its tag at 0, its version at 4 and the CRC at 8. The CRC covers the bytes in
    // front of the block, not the block itself.
    EXPECT_EQ(QxFramedRecord::GetU32(vetNew.data() + nLength + 8), QxFramedRecord::CalcCRC32(vetNew.data(), nLength));
    EXPECT_EQ(vetNew[nLength + QxFramedRecord::kCheckSize], 0) << "zero padding behind the check";
}

TEST(StoredBytes, TheCheckCatchesAChangedByteAndOnlyWhenPresent)
{
    Bytes vet;
    // No device is given, so this test needs no running head.
    ASSERT_EQ(QxConfigRecord::Serialize(nullptr, nullptr, "abcdef", 6, vet), 0);
    uint32_t nLength = 0;
    ASSERT_EQ(QxConfigRecord::CheckFrame(vet.data(), static_cast<uint32_t>(vet.size()), &nLength), 0);
    struct SChange {
        const char* szWhat;
        uint32_t nAt;
        uint8_t byValue;
        int nWant;
    };
    // Counts back from the end of the frame: 38 + 4 + 36 + 8 + 6 = 92 bytes, which lands on the
    // 'a' of "abcdef".
    const uint32_t nCustom = nLength - 38 - 4 - 9 * 4 - 8 - 6;  // marker, trailer, end item, 6 bytes
    const SChange kChanges[] = {
        {"a byte of the custom data", nCustom, 'X', QXLD_E_STORED_DATA},
        {"a byte of the trailer", nLength - 39, 0x7F, QXLD_E_STORED_DATA},
        {"the check value", nLength + 8, 0x00, QXLD_E_STORED_DATA},
        {"the check version", nLength + 4, 0x02, QXLD_E_STORED_DATA},
        {"the check tag (then there is no check)", nLength, 0x00, 0},
    };
    for (const SChange& c : kChanges) {
        SCOPED_TRACE(c.szWhat);
        Bytes v = vet;
        // Makes sure the byte really changes: if it already holds the wanted value, the next one
        // is written instead.
        v[c.nAt] = c.byValue != v[c.nAt] ? c.byValue : static_cast<uint8_t>(c.byValue + 1);
        LogCapture oLog;
        EXPECT_EQ(QxConfigRecord::CheckFrame(v.data(), static_cast<uint32_t>(v.size()), nullptr), c.nWant);
        // A refusal logs exactly one line, and an accepted record none.
        EXPECT_EQ(oLog.Count("configuration record: stored record refused"), c.nWant != 0 ? 1 : 0);
    }
    // Padding too short for the check block: the record grows by one step.
    Bytes vetBare;
    ASSERT_EQ(QxConfigRecord::Serialize(nullptr, nullptr, nullptr, 0, vetBare), 0);
    uint32_t nBare = 0;
    // Measures the frame without custom data, so the loop can work out how much to add to end at a
    // chosen place.
    ASSERT_EQ(QxConfigRecord::CheckFrame(vetBare.data(), static_cast<uint32_t>(vetBare.size()), &nBare), 0);
    for (uint32_t nRoom : {1u, 12u, 13u}) {
        // Makes the frame end nRoom bytes short of 1024, at 1023, 1012 and 1011. This needs a bare
        // frame of at most 1011 bytes, or the unsigned subtraction would wrap.
        const std::string strExt(1024 - nRoom - nBare, 'e');
        ASSERT_EQ(QxConfigRecord::Serialize(nullptr, nullptr, strExt.data(), static_cast<int32_t>(strExt.size()), vet), 0);
        // A room of exactly 12 still grows to 1536; from 13 on, the check block fits in the
        // padding and the record stays at 1024.
        EXPECT_EQ(vet.size(), nRoom > 12 ? 1024u : 1536u) << nRoom;
        EXPECT_EQ(QxConfigRecord::CheckFrame(vet.data(), static_cast<uint32_t>(vet.size()), nullptr), 0);
    }
}

}  // namespace torn_record_test
