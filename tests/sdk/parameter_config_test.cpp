// Named parameter configurations on simulated heads: the record of a head's settings, the
// store of named slots and its index, files, and the default configuration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <atomic>
#include <iterator>

#include "config_store_fixture.h"
#include "head/chain/trigger_interface.h"
#include "head/device_app_data_store.h"
#include "head/features/hardware_laser_algo.h"
#include "kernel/files_utils.h"
#include "qxld/qxld_profile.h"
#include "head/features/hardware_strobe_laser.h"
#include "profile/config_index.h"
#include "profile/config_record.h"
#include "profile/framed_record.h"
#include "qxld/qxld_errors.h"
#include "sim/sim_laser_algo.h"
#include "sim/sim_profiles.h"
#include "support/log_capture.h"

namespace parameter_config_test {

using namespace qxtest;
using Bytes = std::vector<uint8_t>;

// Slots follow one another at steps of 0x20000 from here, so slot 1 is at 0x2220000 and slot 192
// at 0x3A00000.
constexpr uint32_t kSlot0 = 0x2200000;
// The index takes one 0x20000 area, which ends at 0x2140000 and so stays below the first slot.
constexpr uint32_t kIndex = 0x2120000;
// The head command whose handler the last test wraps, to slip in another writer's index at a
// chosen moment.
constexpr uint32_t kWriteDataArea = 13;

// The tags of a record, in stored order.
std::vector<uint32_t> Tags(const Bytes& vet)
{
    // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and cannot stand
    // in a function that returns one. A bad frame therefore fails the test, but the walk below
    // still runs.
    uint32_t nLength = 0;
    EXPECT_EQ(QxConfigRecord::CheckFrame(vet.data(), static_cast<uint32_t>(vet.size()), &nLength), 0);
    // The frame starts with a 38-byte marker, then the version at 38 and the body length at 42,
    // each four bytes, so the items start at 46.
    QxFramedRecord::CQxItemReader r(vet.data() + 46, QxFramedRecord::GetU32(vet.data() + 42));
    std::vector<uint32_t> vetTags;
    // The loop ends on whatever is not an item, so a damaged item and the plain end look the same
    // here. A caller that expects later tags would find them absent.
    while (r.Next() == QxFramedRecord::CQxItemReader::EItem::keItem) {
        vetTags.push_back(r.Tag());
    }
    return vetTags;
}

// Parses the whole record again on each call, with the frame check in Tags, so a broken frame
// shows up as a failure at every tag asked for.
bool HasTag(const Bytes& vet, uint32_t nTag)
{
    const std::vector<uint32_t> v = Tags(vet);
    return std::find(v.begin(), v.end(), nTag) != v.end();
}

// Lowest byte first, as the record stores its numbers: 300 is 0x12C and gives 2C 01 00 00. The
// explicit casts are needed, since a braced list does not take a narrowing conversion.
Bytes Le32(uint32_t n) { return {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)}; }

// One item as the writer takes it. An empty value gives an item with a tag alone, as the tests use
// for 1, 1000 or 2000, and a value may be made shorter than its reader expects.
struct SItem {
    uint32_t nTag;
    Bytes vetValue;
};

// A framed record of exactly these items (the trailer's offsets are not looked at).
Bytes HandRecord(const std::vector<SItem>& vetItems, uint32_t nVersion = 1)
{
    // The version is a parameter and the items are taken as given, in their order and without
    // checks, so a test can build records that a head's own serializer would not.
    QxFramedRecord::CQxRecordWriter w(QxConfigRecord::kMarker, nVersion, 0x20000);
    for (const SItem& s : vetItems) {
        QxFramedRecord::CQxRecordWriter::WriteItem(w.Body(), s.nTag, s.vetValue.data(),
                                                   static_cast<uint32_t>(s.vetValue.size()));
    }
    // End gets the trailer from this closure: a count of nine, then nine offsets that all name 46,
    // the start of the body. Once one write fails, the && skips the rest and hands the failure to
    // End.
    EXPECT_TRUE(w.End([](CQxMemFile& f) {
        bool b = MemFileWrite(&f, uint32_t{9});
        for (int i = 0; i < 9; ++i) {
            b = b && MemFileWrite(&f, uint32_t{46});
        }
        return b;
    }));
    return w.Bytes();
}

// Helpers that look at a head from two sides: through the SDK (Device, Record, Apply, Save) and
// straight in the simulator (Flash, SetFlash, WrittenRegisters). Comparing the two is how the
// tests tell what was really stored. The nHead argument is the position in the list given to
// StartHeads, and most helpers only EXPECT, so a failed one still returns and the test goes on.
class ParameterConfigTest : public ConfigStoreTest {
protected:
    // Reads the simulator's flash directly, not by a head command. It therefore still gives the
    // bytes while a test makes the head's reads of that range fail.
    Bytes Flash(uint32_t nAddress, uint32_t nLength, size_t nHead = 0)
    {
        Bytes vet(nLength);
        Sim(nHead).Flash().Read(QxSimHeadMemory(nAddress), vet.data(), nLength);
        return vet;
    }
    // Writes behind the SDK's back. Whatever a store has already read from that place stays as it
    // was in that store, so write first and take the store afterwards, or invalidate the range.
    void SetFlash(uint32_t nAddress, const Bytes& vet, size_t nHead = 0)
    {
        Sim(nHead).Flash().Write(QxSimHeadMemory(nAddress), vet.data(), static_cast<uint32_t>(vet.size()));
    }
    QxRef<IQxKestrinDevice> Device(size_t nHead = 0)
    {
        QxRef<IQxKestrinDevice> device;
        EXPECT_TRUE(qxexp::ConvertDetectDevice<IQxKestrinDevice>(Handle(nHead), device.Out()));
        return device;
    }
    Bytes Record(size_t nHead, const char* pExt, int32_t nExt)
    {
        Bytes vet;
        EXPECT_EQ(Store(nHead)->SerializeConfig(vet, pExt, nExt), 0);
        return vet;
    }
    // Applies the bytes without asking for the custom data, so there is no block to free. The code
    // comes back unchecked because several tests expect a refusal.
    int Apply(const Bytes& vet, size_t nHead = 0)
    {
        return Store(nHead)->ParseConfig(vet.data(), static_cast<uint32_t>(vet.size()), nullptr, nullptr);
    }
    static SQxLdUserConfigInfo Info(const char* szName, const char* szRemark = "")
    {
        // The zeroed struct and snprintf leave both texts terminated, with a longer one cut. A
        // name too long for its field thus cannot be made here; the test of refused names fills
        // its own buffer.
        SQxLdUserConfigInfo s{};
        std::snprintf(s.szName, sizeof(s.szName), "%s", szName);
        std::snprintf(s.szRemark, sizeof(s.szRemark), "%s", szRemark);
        return s;
    }
    int Save(const char* szName, const char* szRemark = "", size_t nHead = 0)
    {
        // The pointer passed on is to the name inside a whole info. The remark saved this way
        // comes back in the name list, so the store reads on past the name, and a successful save
        // needs the full struct behind the pointer, not a bare string.
        const SQxLdUserConfigInfo s = Info(szName, szRemark);
        return Store(nHead)->SaveConfigByName(s.szName, nullptr, 0);
    }
    // Name list rows as name strings, and the count.
    std::vector<std::string> Names(int32_t* pnCount = nullptr)
    {
        // The list call is told no buffer size, so the buffer must hold a full store, which is 200
        // rows.
        std::vector<SQxLdUserConfigInfo> vet(200);
        // Starting at -1 keeps the loop below from running on rows that a failed call did not fill
        // in.
        int32_t nCount = -1;
        EXPECT_EQ(Store()->ReadConfigNameList(reinterpret_cast<char*>(vet.data()), &nCount), 0);
        if (pnCount != nullptr) {
            *pnCount = nCount;
        }
        std::vector<std::string> v;
        for (int32_t i = 0; i < nCount; ++i) {
            v.emplace_back(vet[static_cast<size_t>(i)].szName);
        }
        return v;
    }
    // Slot of each name in the stored index.
    std::map<std::string, std::pair<uint32_t, uint32_t>> StoredIndex()
    {
        // Parsed from flash and not asked of a store, so it shows what a save really left there.
        // Each pair is the id first and the slot second: "four" as (2, 1) has id 2 and lies in
        // slot 1.
        const Bytes vet = Flash(kIndex, 0x20000);
        QxConfigIndex::SQxIndex o;
        EXPECT_EQ(QxConfigIndex::Parse(vet.data(), static_cast<uint32_t>(vet.size()), o), 0);
        std::map<std::string, std::pair<uint32_t, uint32_t>> m;
        for (const auto& [strName, s] : o.mapConfigData) {
            m[strName] = {s.nID, s.nProfileIdx};
        }
        return m;
    }
    // A setting that travels in every record: the trigger division coefficient.
    void SetMark(int32_t n, size_t nHead = 0)
    {
        // The reference is held in a local so that the device outlives the call made through the
        // cast pointer. The ASSERT leaves only this helper; the calling test runs on.
        QxRef<IQxKestrinDevice> device = Device(nHead);
        ASSERT_EQ(dynamic_cast<IQxTriggerInterface*>(device.Get())->SetTriggerDivCoe(n), 0);
    }
    int32_t Mark(size_t nHead = 0)
    {
        QxRef<IQxKestrinDevice> device = Device(nHead);
        // -1 is no value the tests set, so a failed read cannot pass for a mark.
        int32_t n = -1;
        EXPECT_EQ(dynamic_cast<IQxTriggerInterface*>(device.Get())->GetTriggerDivCoe(&n), 0);
        return n;
    }
    // Addresses in the order written, with repeats kept. Call ClearWrites before the step under
    // test, or the writes of earlier steps are counted too.
    std::vector<uint32_t> WrittenRegisters(size_t nHead = 0)
    {
        std::vector<uint32_t> v;
        for (const SQxSimRegWrite& w : Sim(nHead).Registers().Writes()) {
            v.push_back(w.nAddress);
        }
        return v;
    }
};

// ---- the record --------------------------------------------------------------------------

TEST_F(ParameterConfigTest, RecordsOfThreeHeadsMatchTheirGoldenBytes)
{
    StartHeads({kEverything, 0, keSwing});
    // Only the first head gets a laser tool. Its record therefore carries the tool's tags 18, 21
    // and 1006, which the bare head's must lack.
    ASSERT_EQ(QxLd_BeginDetectLaser(Handle(0)), 0);
    const Bytes vetAll = Record(0, "golden", 6);
    const Bytes vetNone = Record(1, nullptr, 0);
    const Bytes vetSwing = Record(2, nullptr, 0);
    ExpectGolden("config_record_everything.bin", vetAll);
    ExpectGolden("config_record_bare.bin", vetNone);
    ExpectGolden("config_record_swing.bin", vetSwing);

    // A few tags spelled out besides the byte comparison, so that a golden file recorded anew from
    // a record that lost a section would still fail.
    for (uint32_t nTag : {18u, 21u, 1006u, 2003u, 3003u, 4024u, 6003u}) {
        EXPECT_TRUE(HasTag(vetAll, nTag)) << nTag;
    }
    for (uint32_t nTag : {18u, 19u, 21u, 23u, 24u, 32u, 33u, 1006u, 1011u, 2003u, 3003u, 4024u}) {
        EXPECT_FALSE(HasTag(vetNone, nTag)) << nTag;
    }
    EXPECT_TRUE(HasTag(vetSwing, 2003));
    EXPECT_FALSE(HasTag(vetSwing, 3003));
}

TEST_F(ParameterConfigTest, SaveThenRestoreReproducesTheHeadsRegisterWrites)
{
    StartHeads({kEverything});
    ASSERT_EQ(QxLd_BeginDetectLaser(Handle()), 0);
    QxRef<IQxKestrinDevice> device = Device();
    SetMark(77);
    ASSERT_EQ(device->SetTriggerMode(1), 0);
    ASSERT_EQ(Store()->SaveConfigByName(Info("line A").szName, nullptr, 0), 0);

    // The first restore only supplies the reference list of writes. It goes by slot 0, which the
    // first name saved in an empty store takes, and the second goes by name, so the two ways are
    // compared as well.
    Sim().Registers().ClearWrites();
    ASSERT_EQ(Store()->RestoreConfigBySlot(0, nullptr, nullptr), 0);
    const std::vector<SQxSimRegWrite> vetFirst = Sim().Registers().Writes();
    // Without a lower limit, two restores that wrote nothing would compare as equal.
    ASSERT_GT(vetFirst.size(), 50u);

    // Both settings are moved away from the saved values. The second list can then match only if a
    // restore writes its values whatever the head holds at the time.
    SetMark(20);
    ASSERT_EQ(device->SetTriggerMode(0), 0);
    Sim().Registers().ClearWrites();
    ASSERT_EQ(Store()->RestoreConfigByName("line A", nullptr, nullptr), 0);
    const std::vector<SQxSimRegWrite> vetSecond = Sim().Registers().Writes();
    // ASSERT, because the loop indexes both lists by the first one's size.
    ASSERT_EQ(vetFirst.size(), vetSecond.size());
    for (size_t i = 0; i < vetFirst.size(); ++i) {
        EXPECT_EQ(vetFirst[i].nAddress, vetSecond[i].nAddress) << i;
        EXPECT_EQ(vetFirst[i].vetData, vetSecond[i].vetData) << i;
    }
    EXPECT_EQ(Mark(), 77);
    int32_t nMode = -1;
    ASSERT_EQ(device->GetTriggerMode(&nMode), 0);
    EXPECT_EQ(nMode, 1);
}

TEST_F(ParameterConfigTest, ASwingRecordRestoresOnAHeadWithoutSwing)
{
    StartHeads({kEverything, 0});
    QxRef<IQxKestrinDevice> source = Device(0);
    // Picks a level other than the present one (3 becomes 4, anything else becomes 3), so that the
    // source no longer has its starting level and the target's match below means something.
    ASSERT_EQ(source->SetLaserLightLevel(source->GetLaserLightLevel() == 3 ? 4 : 3), 0);
    const int32_t nLevel = source->GetLaserLightLevel();
    const Bytes vet = Record(0, nullptr, 0);
    ASSERT_TRUE(HasTag(vet, 2003));

    Sim(1).Registers().ClearWrites();
    ASSERT_EQ(Apply(vet, 1), 0);
    const std::vector<uint32_t> vetWritten = WrittenRegisters(1);
    // The record does hold tag 2003, as asserted above, so an absence of writes in this register
    // range comes from the target head's reader and not from an empty section.
    EXPECT_TRUE(std::none_of(vetWritten.begin(), vetWritten.end(),
                             [](uint32_t n) { return n >= 0x500000 && n <= 0x500034; }))
        << "no swing value on a head without one";
    QxRef<IQxKestrinDevice> target = Device(1);
    EXPECT_EQ(target->GetLaserLightLevel(), nLevel) << "section 5 applied";
    bool bSaveOri = !source->IsEnableSaveOriData();
    EXPECT_EQ(target->IsEnableSaveOriData(), !bSaveOri) << "section 8 applied";
}

TEST_F(ParameterConfigTest, ToolValuesTravelOnlyWithATool)
{
    StartHeads({0});
    // Taken before the tool begins; the same bytes are applied later, once there is a tool, to
    // show that missing items leave its values alone.
    const Bytes vetNoTool = Record(0, nullptr, 0);
    for (uint32_t nTag : {18u, 19u, 21u, 23u, 24u, 32u, 33u, 1006u, 1007u, 1008u, 1009u, 1010u, 1011u}) {
        EXPECT_FALSE(HasTag(vetNoTool, nTag)) << nTag;
    }
    ASSERT_EQ(QxLd_BeginDetectLaser(Handle()), 0);
    QxRef<IQxDetectLaser> tool;
    ASSERT_TRUE(qxexp::QueryDetectTool<IQxDetectLaser>(Handle(), 0, tool.Out()));
    // 123.0 and 0.25 are exact in binary, so the plain equality checks below hold without a
    // tolerance.
    ASSERT_EQ(tool->ConfigObjRunSpeedValue(123.0), 0);
    ASSERT_EQ(tool->SetFixedStep(0.25), 0);
    ASSERT_EQ(Apply(vetNoTool), 0);
    EXPECT_EQ(tool->GetObjRunSpeedValue(), 123.0);
    EXPECT_EQ(tool->GetFixedStep(), 0.25);

    const Bytes vetTool = Record(0, nullptr, 0);
    EXPECT_TRUE(HasTag(vetTool, 18));
    // Moves the value away first, so that reading 123.0 again proves the record brought it back.
    ASSERT_EQ(tool->ConfigObjRunSpeedValue(5.0), 0);
    ASSERT_EQ(Apply(vetTool), 0);
    EXPECT_EQ(tool->GetObjRunSpeedValue(), 123.0);
}

TEST_F(ParameterConfigTest, FramingFaultsApplyNothing)
{
    StartHeads({0});
    const Bytes vetGood = Record(0, nullptr, 0);
    uint32_t nLength = 0;
    ASSERT_EQ(QxConfigRecord::CheckFrame(vetGood.data(), static_cast<uint32_t>(vetGood.size()), &nLength), 0);
    Bytes vetSecondMarker = vetGood;
    // The length from CheckFrame includes the closing marker, so this position is the marker's
    // last byte but one. Flipping one bit there damages the marker and leaves the size and the
    // items as they were.
    vetSecondMarker[nLength - 2] ^= 0x20;
    Bytes vetVersion2 = vetGood;
    // Byte 38 is the low byte of the version, right behind the opening marker. A good record has 1
    // there, and both neighbours, 2 and 0, must be refused.
    vetVersion2[38] = 2;
    Bytes vetVersion0 = vetGood;
    vetVersion0[38] = 0;
    for (const Bytes* p : {&vetSecondMarker, &vetVersion2, &vetVersion0}) {
        Sim().Registers().ClearWrites();
        EXPECT_EQ(Apply(*p), QXLD_E_STORED_DATA);
        // The frame has to be judged before the first item is applied; a reader that checked the
        // end only on arriving there would already have written registers.
        EXPECT_TRUE(Sim().Registers().Writes().empty());
    }
}

TEST_F(ParameterConfigTest, ItemRulesOfTheReaders)
{
    StartHeads({0});
    QxRef<IQxKestrinDevice> device = Device();
    IQxTriggerInterface* pTrigger = dynamic_cast<IQxTriggerInterface*>(device.Get());
    ASSERT_NE(pTrigger, nullptr);
    // Known starting values: the mode must be 0 here, or the 1 read back below could be a
    // leftover.
    ASSERT_EQ(device->SetTriggerMode(0), 0);
    ASSERT_EQ(pTrigger->SetTriggerDebounce(0), 0);
    // An unknown tag inside section 2 is passed over; the item after it applies.
    ASSERT_EQ(Apply(HandRecord({{1, {}}, {1000, {}}, {1001, {}}, {1500, Le32(9)}, {1005, Le32(1)}, {2000, {}}})), 0);
    int32_t nMode = -1;
    ASSERT_EQ(device->GetTriggerMode(&nMode), 0);
    EXPECT_EQ(nMode, 1);

    // A value shorter than its width reads as zero past its bytes, not as the previous item's.
    ASSERT_EQ(Apply(HandRecord({{1001, {}}, {1015, Le32(0x00070000)}, {1016, {2}}, {2000, {}}})), 0);
    int32_t nDiv = -1;
    ASSERT_EQ(pTrigger->GetTriggerDivCoe(&nDiv), 0);
    // Item 1015 leaves the bytes 00 00 07 00, and 1016 brings the single byte 02. A reader that
    // kept the old upper bytes would give 0x00070002, which is 458754, where 2 is right.
    EXPECT_EQ(nDiv, 2);

    // Items never applied.
    Sim().Registers().ClearWrites();
    // The answer is still 0: items that are read over are no error, so a record holding them stays
    // usable.
    ASSERT_EQ(Apply(HandRecord({{1, {}}, {1000, {}}, {1001, {}}, {2000, {}}, {2001, {}}, {2002, {1}}, {2011, {1}},
                                {3000, {}}, {3001, {}}, {3002, {1}}, {4000, {}}, {4001, {}}, {4004, {1}},
                                {4006, {1, 0, 0, 0, 9, 0, 0, 0}}, {5000, {}}})),
              0);
    EXPECT_TRUE(Sim().Registers().Writes().empty());
}

TEST_F(ParameterConfigTest, StrobeValuesNeedTheFlagOnBothSides)
{
    StartHeads({0});
    const Bytes vet = HandRecord({{1, {}}, {1000, {}}, {4001, {}}, {4022, {}}, {4023, {1}}, {4024, {1}}, {4025, {1}},
                                  {4026, Le32(300)}, {4027, Le32(7)}, {4029, Le32(3)}, {4105, {}}, {5000, {}}});
    Sim().Registers().ClearWrites();
    ASSERT_EQ(Apply(vet), 0);
    EXPECT_TRUE(Sim().Registers().Writes().empty()) << "the head does not support the strobe";

    // Switches on the register by which the simulated head says it has the strobe. The record
    // stays the same, so the different outcome is due to the head alone.
    Sim().Registers().Poke(0x521008, 0, {1, 0, 0, 0});
    ASSERT_EQ(Apply(vet), 0);
    EXPECT_FALSE(Sim().Registers().Writes().empty());
    // The 300 is item 4026 of the record; finding it in this register shows that the value itself
    // arrived, not just some write.
    EXPECT_EQ(Sim().Registers().PeekU32(0x521014), 300u);
}

TEST_F(ParameterConfigTest, CalibrationSwitchPicksTheStoredRoiPair)
{
    // Must be set before StartHeads, which brings the head up with it. The OR keeps the register's
    // other bits.
    m_fnPrepare = [](CQxSimHead& o) {  // a head with a calibration ROI
        o.Registers().Poke(0x100034, 0, Le32(o.Registers().PeekU32(0x100034) | 0x100));
    };
    StartHeads({0});
    QxRef<IQxKestrinDevice> device = Device();
    SQxLdROIRect sLeft{}, sRight{};
    ASSERT_EQ(device->GetConfigDetectROI(&sLeft, &sRight), 0);
    // A pair that differs from the detection pair by 16 at the top and the bottom, so that nTop
    // alone tells below which of the two was applied.
    SQxLdROIRect sOther = sLeft;
    sOther.nTop += 16;
    sOther.nBottom -= 16;
    // Item 7 as stored: four rectangles of four 32-bit numbers, 64 bytes, each in the order left,
    // right, top, bottom.
    auto Rects = [](const SQxLdROIRect& a, const SQxLdROIRect& b, const SQxLdROIRect& c, const SQxLdROIRect& d) {
        Bytes v;
        for (const SQxLdROIRect* r : {&a, &b, &c, &d}) {
            for (int32_t n : {r->nLeft, r->nRight, r->nTop, r->nBottom}) {
                const Bytes b4 = Le32(static_cast<uint32_t>(n));
                v.insert(v.end(), b4.begin(), b4.end());
            }
        }
        return v;
    };
    // Stored as on: the calibration pair (the last two); as off: the detection pair.
    ASSERT_EQ(Apply(HandRecord({{1, {}}, {6, {1}}, {7, Rects(sLeft, sRight, sOther, sOther)}, {1000, {}}})), 0);
    SQxLdROIRect sGotLeft{}, sGotRight{};
    ASSERT_EQ(device->GetConfigDetectROI(&sGotLeft, &sGotRight), 0);
    EXPECT_EQ(sGotLeft.nTop, sOther.nTop);
    ASSERT_EQ(Apply(HandRecord({{1, {}}, {6, {0}}, {7, Rects(sLeft, sRight, sOther, sOther)}, {1000, {}}})), 0);
    ASSERT_EQ(device->GetConfigDetectROI(&sGotLeft, &sGotRight), 0);
    EXPECT_EQ(sGotLeft.nTop, sLeft.nTop);
}

TEST_F(ParameterConfigTest, AutoRegistersAreStoredByTheirNames)
{
    m_fnPrepare = [](CQxSimHead& o) {
        // One name the SDK's table lacks and one it has. The unknown one comes first, so a reader
        // that stopped at it would also miss MLineMode.
        QxSimSetAlgoList(o.Registers(), {{"NotInTheTable", 1, 5}, {"MLineMode", 1, 3}});
    };
    StartHeads({0});
    const Bytes vet = Record(0, nullptr, 0);
    EXPECT_TRUE(HasTag(vet, 6061)) << "MLineMode at its fixed tag";
    QxFramedRecord::CQxItemReader r(vet.data() + 46, QxFramedRecord::GetU32(vet.data() + 42));
    uint32_t nAutoItems = 0;
    uint32_t nCount = 0;
    while (r.Next() == QxFramedRecord::CQxItemReader::EItem::keItem) {
        // Counts the items with tags strictly between 6002 and 7000. Item 6002 holds the count the
        // head gave, which the next line keeps while the walk goes on.
        nAutoItems += r.Tag() > 6002 && r.Tag() < 7000;
        nCount = r.Tag() == 6002 ? QxFramedRecord::GetU32(r.Value()) : nCount;
    }
    // The stored count includes the name outside the table and the items do not, hence the
    // difference of one.
    EXPECT_EQ(nAutoItems + 1, nCount) << "the name outside the table is not stored";
}

TEST_F(ParameterConfigTest, CustomDataComesBackAsStored)
{
    StartHeads({0});
    auto p = Store();
    // Deliberately neither null nor zero beforehand, so that the checks below prove the restore
    // sets both outputs when there is no custom data.
    char* pExt = reinterpret_cast<char*>(1);
    int32_t nExt = -1;
    ASSERT_EQ(p->SaveDefaultConfig(nullptr, 0), 0);
    ASSERT_EQ(p->RestoreDefaultConfig(&pExt, &nExt), 0);
    EXPECT_EQ(pExt, nullptr);
    EXPECT_EQ(nExt, 0);

    const std::string strExt(3000, 'x');
    ASSERT_EQ(p->SaveDefaultConfig(strExt.data(), static_cast<int32_t>(strExt.size())), 0);
    ASSERT_EQ(p->RestoreDefaultConfig(&pExt, &nExt), 0);
    ASSERT_NE(pExt, nullptr);
    EXPECT_EQ(std::string(pExt, static_cast<size_t>(nExt)), strExt);
    // The restore hands over a block made with new[], and the caller owns it.
    delete[] pExt;

    // Data that cannot fit a slot, a null block with a length, a negative length: nothing
    // written.
    Sim().ClearRequests();
    // 0x20000 characters are as much as a whole slot, which leaves no room for the frame around
    // them.
    const std::string strHuge(0x20000, 'y');
    EXPECT_EQ(p->SaveDefaultConfig(strHuge.data(), static_cast<int32_t>(strHuge.size())), QXLD_E_INVALID_ARG);
    EXPECT_EQ(p->SaveDefaultConfig(nullptr, 4), QXLD_E_INVALID_ARG);
    EXPECT_EQ(p->SaveDefaultConfig("x", -1), QXLD_E_INVALID_ARG);
    const Bytes vetSlot = Flash(CQxParameterConfig::kDefaultConfigAddress, 64);
    EXPECT_EQ(std::memcmp(vetSlot.data(), QxConfigRecord::kMarker, 38), 0) << "the earlier default stays";
}

// ---- the store ---------------------------------------------------------------------------

TEST_F(ParameterConfigTest, NamesTakeSlotsAndIds)
{
    StartHeads({0});
    ASSERT_EQ(Save("one"), 0);
    ASSERT_EQ(Save("two"), 0);
    ASSERT_EQ(Save("three"), 0);
    auto m = StoredIndex();
    // In an empty store the id and the slot run together; only a removal separates them.
    EXPECT_EQ(m["one"], std::make_pair(0u, 0u));
    EXPECT_EQ(m["two"], std::make_pair(1u, 1u));
    EXPECT_EQ(m["three"], std::make_pair(2u, 2u));

    ASSERT_EQ(Store()->RemoveConfigByName("two"), 0);
    m = StoredIndex();
    EXPECT_EQ(m.count("two"), 0u);
    // "three" moves up from id 2 to id 1 but stays in slot 2. Renumbering touches the index alone,
    // and the stored record is not moved.
    EXPECT_EQ(m["three"], std::make_pair(1u, 2u)) << "ids stay dense";
    ASSERT_EQ(Save("four"), 0);
    EXPECT_EQ(StoredIndex()["four"], std::make_pair(2u, 1u)) << "the freed slot, the next id";
    // The list goes by id, that is by the order of saving; by name, "four" would come first.
    EXPECT_EQ(Names(), (std::vector<std::string>{"one", "three", "four"}));

    // Re-saving keeps id, slot and order, and replaces the remark.
    ASSERT_EQ(Save("one", "new remark"), 0);
    EXPECT_EQ(StoredIndex()["one"], std::make_pair(0u, 0u));
    EXPECT_EQ(Names(), (std::vector<std::string>{"one", "three", "four"}));
    std::vector<SQxLdUserConfigInfo> vetList(200);
    // The count is optional, and a null pointer for it is accepted.
    ASSERT_EQ(Store()->ReadConfigNameList(reinterpret_cast<char*>(vetList.data()), nullptr), 0);
    EXPECT_STREQ(vetList[0].szRemark, "new remark");

    EXPECT_EQ(Store()->RemoveConfigByName("nobody"), QXLD_E_NAME_NOT_FOUND);
    EXPECT_EQ(Store()->RestoreConfigByName("nobody", nullptr, nullptr), QXLD_E_NAME_NOT_FOUND);
}

TEST_F(ParameterConfigTest, IndexBytesMatchTheGolden)
{
    StartHeads({0});
    ASSERT_EQ(Save("b"), 0);
    ASSERT_EQ(Save("A"), 0);
    ASSERT_EQ(Save("C"), 0);
    ASSERT_EQ(Store()->RemoveConfigByName("A"), 0);
    const Bytes vet = Flash(kIndex, 512);
    ExpectGolden("config_index.bin", vet);
    // "C" sorts before "b" byte-wise and was renumbered to id 1.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(vet.data() + 58)), "C");
    // An entry has its id 8 bytes before its name, so the first one's id is at 50 and its name at
    // 58. "C" was saved third with id 2 and drops to 1 as "A" goes.
    EXPECT_EQ(QxFramedRecord::GetU32(vet.data() + 50), 1u);
    // Entries are 328 bytes apart, which puts the second name at 386.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(vet.data() + 58 + 328)), "b");
}

TEST_F(ParameterConfigTest, StoredLengthsStepBy512)
{
    EXPECT_EQ(QxFramedRecord::PaddedLength(1000), 1024u);
    // The padding goes to the next multiple of 512 strictly above the length, so a length already
    // on a multiple grows by a full step.
    EXPECT_EQ(QxFramedRecord::PaddedLength(1024), 1536u);
    std::map<std::string, SQxUserConfigData> m;
    EXPECT_EQ(QxConfigIndex::Build(m).size(), 512u);
    m["a"] = SQxUserConfigData{};
    EXPECT_EQ(QxConfigIndex::Build(m).size(), 512u);
    for (uint32_t i = 0; i < 200; ++i) {
        m["n" + std::to_string(i)] = SQxUserConfigData{i, i, {}, {}};
    }
    // The extra name goes out again to leave exactly 200 entries, a full store.
    m.erase("a");
    // 200 entries of 328 bytes are 65600; with the frame that is above 128 * 512 = 65536, so the
    // index takes 129 steps, 66048 bytes. It thus stays within its 0x20000 area.
    EXPECT_EQ(QxConfigIndex::Build(m).size(), 66048u);

    // A record whose length up to its second marker is exactly 1024 takes 1536 bytes.
    Bytes vet;
    // With no device to read, the record holds its bare frame and sections. Its length tells how
    // much custom data is needed to reach 1024.
    ASSERT_EQ(QxConfigRecord::Serialize(nullptr, nullptr, nullptr, 0, vet), 0);
    uint32_t nBare = 0;
    ASSERT_EQ(QxConfigRecord::CheckFrame(vet.data(), static_cast<uint32_t>(vet.size()), &nBare), 0);
    const std::string strExt(1024 - nBare, 'e');
    ASSERT_EQ(QxConfigRecord::Serialize(nullptr, nullptr, strExt.data(), static_cast<int32_t>(strExt.size()), vet), 0);
    EXPECT_EQ(vet.size(), 1536u);
}

TEST_F(ParameterConfigTest, AFullStoreRefusesNewNamesOnly)
{
    StartHeads({0});
    std::map<std::string, SQxUserConfigData> m;
    for (uint32_t i = 0; i < 200; ++i) {
        // Slots run against the ids, so an id taken for a slot shows up at once: entry 7 lies in
        // slot 192.
        SQxUserConfigData s{i, 199 - i, {}, {}};
        std::snprintf(s.szName, sizeof(s.szName), "cfg%03u", i);
        m[s.szName] = s;
    }
    SetFlash(kIndex, QxConfigIndex::Build(m));
    int32_t nCount = 0;
    EXPECT_EQ(Names(&nCount).size(), 200u);
    EXPECT_EQ(Save("one more"), QXLD_E_NO_FREE_SLOT);
    // A known name goes back to its own slot, so it needs no free one and is accepted even in a
    // full store.
    EXPECT_EQ(Save("cfg007"), 0);
    EXPECT_EQ(StoredIndex()["cfg007"], std::make_pair(7u, 192u));
    EXPECT_NE(std::memcmp(Flash(kSlot0 + 192 * 0x20000, 38).data(), QxConfigRecord::kMarker, 38), 1);
}

TEST_F(ParameterConfigTest, SlotsOutliveTheirNames)
{
    StartHeads({0});
    QxRef<IQxKestrinDevice> device = Device();
    SetMark(33);
    ASSERT_EQ(Save("a"), 0);
    ASSERT_EQ(Save("b"), 0);
    ASSERT_EQ(Store()->RemoveAllConfig(), 0);
    EXPECT_TRUE(Names().empty());
    SetMark(44);
    // Slot 1 is where "b" was saved. Removing the names empties the index only, so the record can
    // still be restored by its slot.
    ASSERT_EQ(Store()->RestoreConfigBySlot(1, nullptr, nullptr), 0);
    EXPECT_EQ(Mark(), 33);

    auto p = Store();
    // Cleared after the store is taken, so that requests made in setting it up do not count. Slot
    // 200 is the first one past the end and must be refused before the head is asked.
    Sim().ClearRequests();
    EXPECT_EQ(p->RestoreConfigBySlot(200, nullptr, nullptr), QXLD_E_BAD_SLOT);
    EXPECT_TRUE(Sim().Requests().empty());
}

TEST_F(ParameterConfigTest, AFileHoldsTheSlotsBytes)
{
    StartHeads({0});
    QxRef<IQxKestrinDevice> device = Device();
    SetMark(31);
    const std::string strFile = m_oDir.Path() + "/line.cfg";
    ASSERT_EQ(Store()->SaveConfigToFile(strFile.c_str(), "abc", 3), 0);
    ASSERT_EQ(Store()->SaveConfigByName(Info("line").szName, "abc", 3), 0);
    std::ifstream f(strFile, std::ios::binary);
    // The extra parentheses are needed: without them the line declares a function and reads
    // nothing.
    const Bytes vetFile((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // As many bytes as the file has, since a file ends with its padded record while the slot area
    // goes on.
    EXPECT_EQ(vetFile, Flash(kSlot0, static_cast<uint32_t>(vetFile.size())));

    SetMark(12);
    char* pExt = nullptr;
    int32_t nExt = 0;
    ASSERT_EQ(Store()->RestoreConfigFromFile(strFile.c_str(), &pExt, &nExt), 0);
    EXPECT_EQ(std::string(pExt, static_cast<size_t>(nExt)), "abc");
    delete[] pExt;
    EXPECT_EQ(Mark(), 31);

    // A bare file name is in the working directory; a missing folder is the folder check's code.
    ASSERT_EQ(Store()->SaveConfigToFile("bare.cfg", nullptr, 0), 0);
    EXPECT_EQ(QxFilesUtils::IsFileExist("bare.cfg"), 0);
    EXPECT_EQ(Store()->SaveConfigToFile((m_oDir.Path() + "/none/x.cfg").c_str(), nullptr, 0), -1);
    EXPECT_EQ(Store()->SaveConfigToFile("", nullptr, 0), QXLD_E_EMPTY);
    EXPECT_EQ(Store()->RestoreConfigFromFile("", nullptr, nullptr), QXLD_E_EMPTY);
    EXPECT_EQ(Store()->RestoreConfigFromFile(nullptr, nullptr, nullptr), QXLD_E_EMPTY);
    m_oDir.WriteFile("huge.cfg", std::string(0x20001, '\0'));
    EXPECT_EQ(Store()->RestoreConfigFromFile("huge.cfg", nullptr, nullptr), QXLD_E_STORED_DATA);
}

TEST_F(ParameterConfigTest, NamesThatCannotBeStoredWholeAreRefused)
{
    StartHeads({0});
    // The buffer is as large as a whole info. 64 characters leave no terminator within the first
    // 64 bytes, and the name must be refused rather than cut.
    char szInfo[320] = {};
    std::memset(szInfo, 'n', 64);
    Sim().ClearRequests();
    EXPECT_EQ(Store()->SaveConfigByName(szInfo, nullptr, 0), QXLD_E_INVALID_ARG);
    EXPECT_EQ(Store()->SaveConfigByName("", nullptr, 0), QXLD_E_INVALID_ARG);
    EXPECT_EQ(Store()->SaveConfigByName(nullptr, nullptr, 0), QXLD_E_INVALID_ARG);
    const SQxLdUserConfigInfo s = Info("fine");
    EXPECT_EQ(Store()->SaveConfigByName(s.szName, nullptr, 5), QXLD_E_INVALID_ARG);
    // 0xFF is what flash reads here before anything is written to it.
    EXPECT_EQ(Flash(kSlot0, 4), Bytes(4, 0xFF)) << "nothing written";
    EXPECT_EQ(Flash(kIndex, 4), Bytes(4, 0xFF));
}

// ---- sound behaviour where stored data or the head fail ----------------------------------

TEST_F(ParameterConfigTest, AnUnreadableIndexIsNeverReplaced)
{
    StartHeads({0});
    ASSERT_EQ(Save("kept"), 0);
    const Bytes vetBefore = Flash(kIndex, 512);
    // Makes the head's reads of the index area fail with -7. This comes before the store is taken,
    // so each call below meets the failure when it needs the index.
    Sim().Flash().FailRange(false, QxSimHeadMemory(kIndex), 0x20000, -7);
    auto p = Store();
    // The head's own code is passed on. Taking a failed read for an empty index would let this
    // save write one that lacks "kept".
    EXPECT_EQ(p->SaveConfigByName(Info("new").szName, nullptr, 0), -7);
    EXPECT_EQ(p->RemoveAllConfig(), -7);
    EXPECT_EQ(p->RemoveConfigByName("kept"), -7);
    EXPECT_EQ(Flash(kIndex, 512), vetBefore);
    EXPECT_EQ(Flash(kSlot0 + 0x20000, 4), Bytes(4, 0xFF)) << "no slot written either";

    // Invalid content, by contrast, is an empty index.
    Sim().Flash().FailRange(false, 0, 0, 0);
    // Zeros where the marker should be: the read works, but there is no index in it. The next save
    // therefore starts over with id 0 and slot 0.
    SetFlash(kIndex, Bytes(64, 0));
    EXPECT_EQ(Save("fresh"), 0);
    EXPECT_EQ(StoredIndex()["fresh"], std::make_pair(0u, 0u));
}

TEST_F(ParameterConfigTest, AFailedIndexWriteIsReported)
{
    StartHeads({0});
    Sim().Flash().FailRange(true, QxSimHeadMemory(kIndex), 0x20000, -9);
    EXPECT_EQ(Save("lost"), -9);
    // The record is written before the index. If the index write fails, the slot holds a complete
    // record that no name points to, and no name ever points to a half-written slot.
    EXPECT_EQ(std::memcmp(Flash(kSlot0, 38).data(), QxConfigRecord::kMarker, 38), 0) << "the slot stays written";
}

TEST_F(ParameterConfigTest, DefaultConfigurationAndDataStoreSurviveEachOther)
{
    StartHeads({0});
    QxRef<IQxKestrinDevice> device = Device();
    QxRef<IQxDeviceAppDataStore> store;
    ASSERT_EQ(device->GetDeviceAppDataStore(store.Out()), 0);
    // Keys lie 64 bytes apart from 0x1000200. The last one, 2039, is at 0x101FFC0 and ends exactly
    // at 0x1020000, so an overlap at either edge would show.
    const uint32_t nKeys[] = {0, 10, 55, 2039};
    for (uint32_t k : nKeys) {
        const std::string s = "key " + std::to_string(k);
        ASSERT_EQ(store->WriteAppData(k, s.data(), static_cast<uint32_t>(s.size())), 0);
    }
    ASSERT_EQ(Store()->SaveDefaultConfig("default", 7), 0);
    // The same keys are written once more after the default was saved, so that each of the two has
    // had the chance to damage the other.
    for (uint32_t k : nKeys) {
        const std::string s = "key " + std::to_string(k);
        ASSERT_EQ(store->WriteAppData(k, s.data(), static_cast<uint32_t>(s.size())), 0);
    }
    char* pExt = nullptr;
    int32_t nExt = 0;
    ASSERT_EQ(Store()->RestoreDefaultConfig(&pExt, &nExt), 0);
    EXPECT_EQ(std::string(pExt, static_cast<size_t>(nExt)), "default");
    delete[] pExt;
    // The backups are read when a primary copy is damaged.
    for (uint32_t k : nKeys) {
        SetFlash(0x1000200 + 64 * k, Bytes(64, 0));
        // The store may still hold the good bytes; without this the read could be answered from
        // them and would not reach the backup.
        store->InvalidateRange(0x1000200 + 64 * k, 64);
        const std::string s = "key " + std::to_string(k);
        std::string strRead(s.size(), '\0');
        EXPECT_EQ(store->ReadAppData(k, strRead.data(), static_cast<uint32_t>(s.size())), 0) << k;
        EXPECT_EQ(strRead, s);
    }
    EXPECT_EQ(Flash(0x2000000, 0x200), Bytes(0x200, 0xFF)) << "the old default place is never written";
}

TEST_F(ParameterConfigTest, AnOldDefaultAppliesOnlyWhenClean)
{
    StartHeads({0});
    QxRef<IQxKestrinDevice> device = Device();
    SetMark(41);
    // Puts a record in the old default place, with no default saved in the present one, so the
    // restore has to fall back to it.
    SetFlash(0x2000000, Record(0, "old", 3));
    SetMark(14);
    char* pExt = nullptr;
    int32_t nExt = 0;
    ASSERT_EQ(Store()->RestoreDefaultConfig(&pExt, &nExt), 0);
    EXPECT_EQ(std::string(pExt, static_cast<size_t>(nExt)), "old");
    delete[] pExt;
    EXPECT_EQ(Mark(), 41);

    QxRef<IQxDeviceAppDataStore> store;
    ASSERT_EQ(device->GetDeviceAppDataStore(store.Out()), 0);
    // This one write to the data store is the only thing that turns the next restore from 0 into a
    // refusal; the record itself is not touched by the test.
    ASSERT_EQ(store->WriteAppData(3, "abc", 3), 0);
    SetMark(14);
    EXPECT_EQ(Store()->RestoreDefaultConfig(nullptr, nullptr), QXLD_E_STORED_DATA);
    EXPECT_EQ(Mark(), 14) << "nothing applied";
}

// ---- another writer of the same index ----------------------------------------------------

// No lock on the head keeps another host from writing the index while a save works on what
// it read: the save must never answer 0 where its entry did not stay.
TEST_F(ParameterConfigTest, AnIndexChangedByAnotherWriterFailsTheSave)
{
    StartHeads({0});
    ASSERT_EQ(Save("kept"), 0);
    const Bytes vetBase = Flash(kIndex, 0x20000);
    auto Entry = [](uint32_t nID, uint32_t nSlot, const char* szName) {
        SQxUserConfigData s{nID, nSlot, {}, {}};
        std::snprintf(s.szName, sizeof(s.szName), "%s", szName);
        return s;
    };
    // The other writer's index: "kept" where it was and "theirs" in slot 1; or "mine" in slot 5.
    const Bytes vetTheirs = QxConfigIndex::Build({{"kept", Entry(0, 0, "kept")}, {"theirs", Entry(1, 1, "theirs")}});
    const Bytes vetMineElsewhere = QxConfigIndex::Build({{"kept", Entry(0, 0, "kept")}, {"mine", Entry(1, 5, "mine")}});
    // Kept to do the real writing inside the wrapper below and to be put back after each case.
    const CQxSimHead::CommandFn fnWrite = Sim().Command(kWriteDataArea);

    // The moments at which the other index appears: before this save starts writing, during its
    // slot write, or just behind its own index write. The last can only be noticed by reading the
    // index again afterwards.
    enum class EWhen { keSecondStore, keWithTheSlot, keWithTheIndex };
    struct SCase {
        const char* szWhat;
        EWhen eWhen;
        const Bytes* pTheirs;
        const char* szListed;  // the name the other writer's index holds besides "kept"
    } cases[] = {
        {"a second store saved after this one read the index", EWhen::keSecondStore, nullptr, "theirs"},
        {"another index lands while the slot is written", EWhen::keWithTheSlot, &vetTheirs, "theirs"},
        {"another index lands right after this save's index", EWhen::keWithTheIndex, &vetTheirs, "theirs"},
        {"another index names this save at another slot", EWhen::keWithTheIndex, &vetMineElsewhere, "mine"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.szWhat);
        SetFlash(kIndex, vetBase);
        // Slot 1 is erased again, since it is the one that both "mine" and "theirs" take next to
        // "kept".
        SetFlash(kSlot0 + 0x20000, Bytes(0x20000, 0xFF));
        auto p = Store();  // reads "kept" alone
        std::atomic<bool> bLanded{false};
        if (c.eWhen == EWhen::keSecondStore) {
            ASSERT_EQ(Store()->SaveConfigByName(Info("theirs").szName, "theirs", 6), 0);
            // The second store took id 1 and slot 1, the very ones that p, which knows only
            // "kept", would give to "mine".
            EXPECT_EQ(StoredIndex()["theirs"], std::make_pair(1u, 1u));
        } else {
            // The other writer's index goes straight to flash behind the first piece this save
            // writes to the area.
            const uint64_t nFrom = QxSimHeadMemory(c.eWhen == EWhen::keWithTheSlot ? kSlot0 : kIndex);
            // The end of the watched range: all 200 slots, or the single index area.
            const uint64_t nTo = nFrom + (c.eWhen == EWhen::keWithTheSlot ? 200 : 1) * uint64_t{0x20000};
            // nFrom and nTo are captured by value because they end with this block, while the
            // handler is called later, during the save. The rest is captured by reference and
            // lives until the handler is put back.
            Sim().SetCommand(kWriteDataArea, [&, nFrom, nTo](const SQxSimPacket& s, Bytes& vetReply) {
                // The real write goes first, so the other writer's index lands on top of what this
                // save has just put down.
                const int32_t nResult = fnWrite(s, vetReply);
                const uint8_t* pWords = s.vetPayload.data();
                if (s.vetPayload.size() >= 16 && QxFramedRecord::GetU32(pWords + 4) == 2) {
                    const uint64_t nAt = uint64_t{QxFramedRecord::GetU32(pWords)} + QxFramedRecord::GetU32(pWords + 8);
                    // The exchange comes last in the condition, so only a write within the range
                    // uses up the single landing. Without it, every further piece would put the
                    // other index down again.
                    if (nAt >= nFrom && nAt < nTo && !bLanded.exchange(true)) {
                        SetFlash(kIndex, *c.pTheirs);
                    }
                }
                return nResult;
            });
        }
        const Bytes vetSlotOne = Flash(kSlot0 + 0x20000, 0x20000);
        LogCapture oLog;
        // The same answer for all the cases. In the last one "mine" is listed, but at slot 5 and
        // not at the slot this save wrote, so finding the name alone must not count as success.
        EXPECT_EQ(p->SaveConfigByName(Info("mine").szName, "mine", 4), QXLD_E_STORE_CHANGED);
        // Put back before bLanded and the other captured locals go out of scope.
        Sim().SetCommand(kWriteDataArea, fnWrite);
        EXPECT_EQ(bLanded.load(), c.eWhen != EWhen::keSecondStore);
        EXPECT_EQ(oLog.Count("another writer"), 1);
        auto m = StoredIndex();
        EXPECT_EQ(m.size(), 2u);
        EXPECT_EQ(m.count("kept"), 1u);
        EXPECT_EQ(m.count(c.szListed), 1u) << "the other writer's entry stays";
        if (c.eWhen == EWhen::keSecondStore) {
            // Compared with == inside EXPECT_TRUE, so that a failure does not print two areas of
            // 0x20000 bytes.
            EXPECT_TRUE(Flash(kSlot0 + 0x20000, 0x20000) == vetSlotOne) << "the other writer's slot is untouched";
            char* pExt = nullptr;
            int32_t nExt = 0;
            EXPECT_EQ(Store()->RestoreConfigByName("theirs", &pExt, &nExt), 0);
            // The restore above is only an EXPECT, so pExt may still be null here, and a string
            // must not be built from null.
            EXPECT_EQ(std::string(pExt != nullptr ? pExt : "", static_cast<size_t>(nExt)), "theirs");
            delete[] pExt;
        }
    }

    // A removal made on an index read before another writer's save would drop that save.
    SetFlash(kIndex, vetBase);
    auto p = Store();
    ASSERT_EQ(Store()->SaveConfigByName(Info("theirs").szName, "theirs", 6), 0);
    // p still knows "kept" alone. Removing it would write an empty index over the one that now
    // also lists "theirs".
    EXPECT_EQ(p->RemoveConfigByName("kept"), QXLD_E_STORE_CHANGED);
    auto m = StoredIndex();
    EXPECT_EQ(m.count("kept"), 1u) << "nothing written";
    EXPECT_EQ(m.count("theirs"), 1u);
}

}  // namespace parameter_config_test
