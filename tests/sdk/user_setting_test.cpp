// User-setting profiles on simulated heads: the settings record of a head (its bytes, how it
// applies), the ten numbered slots with their name directory, the default, and files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "config_store_fixture.h"
#include "head/chain/device_calib_interface.h"
#include "head/features/rgb_camera.h"
#include "head/features/swing_motor_device.h"
#include "kernel/files_utils.h"
#include "profile/framed_record.h"
#include "profile/profile_name_directory.h"
#include "profile/user_profile.h"
#include "profile/user_setting_record.h"
#include "qxld/qxld_errors.h"
#include "sim/sim_laser_algo.h"
#include "sim/sim_profiles.h"
#include "support/log_capture.h"

namespace user_setting_test {

using namespace qxtest;
using Bytes = std::vector<uint8_t>;

// The record of slot n starts at kSlotBase + n * kSlotStep. Tests use this to look into a slot's
// flash directly, or to make writes to it fail.
constexpr uint32_t kSlotBase = CQxUserProfile::kUserSettingBase;
constexpr uint32_t kSlotStep = CQxUserProfile::kUserSettingStep;
constexpr uint32_t kDirectory = CQxUserProfile::kNameDirectoryAddress;
constexpr uint8_t kBoardGetStartAngle = 28;
// A code injected into the simulated flash. Saves are expected to return exactly this number,
// which shows that the flash's own error reaches the caller unchanged.
constexpr int32_t kFlashFault = -79990;

// Shifting makes the byte order independent of the host. Le32(700), which is 0x2BC, gives BC 02 00
// 00.
Bytes Le32(uint32_t n) { return {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)}; }
// Takes the bit pattern of the float, not its value turned into an integer: 0.5f is 0x3F000000 and
// gives 00 00 00 3F.
Bytes LeF(float f) { return Le32(std::bit_cast<uint32_t>(f)); }
// The low word goes first, so the eight bytes are little-endian as a whole: 1.0 gives six zero
// bytes, then F0 3F.
Bytes LeD(double d)
{
    const uint64_t n = std::bit_cast<uint64_t>(d);
    Bytes v = Le32(static_cast<uint32_t>(n));
    const Bytes h = Le32(static_cast<uint32_t>(n >> 32));
    v.insert(v.end(), h.begin(), h.end());
    return v;
}
// Fields are joined with no padding between them, unlike a struct in memory. Five floats and a
// 32-bit count come to 24 bytes.
Bytes Cat(std::initializer_list<Bytes> l)
{
    Bytes v;
    for (const Bytes& b : l) {
        v.insert(v.end(), b.begin(), b.end());
    }
    return v;
}

// The stored length of an item is the size of vetValue, so a test can make a value too short or
// too long for its id.
struct SItem {
    uint32_t nId;
    Bytes vetValue;
};

// A settings record of exactly these items, claiming nCount of them (by default their number).
constexpr int64_t kTheirNumber = -2;
// The default count is -2 so that 0 and -1 stay free as counts a test can claim on purpose. The
// record goes through the same writer class the tests take the marker and framing from, so the
// framing is sound and only version, count and items are the test's choice.
Bytes HandRecord(const std::vector<SItem>& vetItems, uint32_t nVersion = 1, int64_t nCount = kTheirNumber)
{
    QxFramedRecord::CQxRecordWriter w(QxUserSettingRecord::kMarker, nVersion, 0x80000);
    // The count is the first field of the body and must be written before the items. With one item
    // and nCount 1000 the record claims 1000.
    MemFileWrite(&w.Body(), nCount != kTheirNumber ? static_cast<int32_t>(nCount) : static_cast<int32_t>(vetItems.size()));
    for (const SItem& s : vetItems) {
        QxFramedRecord::CQxRecordWriter::WriteItem(w.Body(), s.nId, s.vetValue.data(),
                                                   static_cast<uint32_t>(s.vetValue.size()));
    }
    EXPECT_TRUE(w.End(nullptr));
    return w.Bytes();
}

// Ids of a record in stored order, and the value of each.
std::vector<std::pair<uint32_t, Bytes>> Items(const Bytes& vet)
{
    std::vector<std::pair<uint32_t, Bytes>> v;
    EXPECT_EQ(std::memcmp(vet.data(), QxUserSettingRecord::kMarker, 38), 0);
    // The layout is marker at 0 (38 bytes), version at 38, body size at 42, item count at 46 and
    // items from 50. The size includes the 4 bytes of the count, so the items take nSize - 4.
    const uint32_t nSize = QxFramedRecord::GetU32(vet.data() + 42);
    const uint32_t nCount = QxFramedRecord::GetU32(vet.data() + 46);
    QxFramedRecord::CQxItemReader r(vet.data() + 50, nSize - 4);
    // The loop ends at whatever the reader reports that is not an item. If it stops early on a
    // damaged item, the comparison with the stored count below fails.
    while (r.Next() == QxFramedRecord::CQxItemReader::EItem::keItem) {
        v.emplace_back(r.Tag(), Bytes(r.Value(), r.Value() + r.Length()));
    }
    EXPECT_EQ(v.size(), nCount);
    return v;
}

// Order and repeats are kept, since tests compare the order in which items are stored and count
// how often an id occurs.
std::vector<uint32_t> Ids(const Bytes& vet)
{
    std::vector<uint32_t> v;
    for (const auto& [nId, vetValue] : Items(vet)) {
        v.push_back(nId);
    }
    return v;
}

// Ids as text, so a difference shows whole.
std::string Text(const std::vector<uint32_t>& v)
{
    std::string str;
    for (uint32_t n : v) {
        str += std::to_string(n) + " ";
    }
    return str;
}

// Both ends are included: Range(1, 11) gives eleven ids.
std::vector<uint32_t> Range(uint32_t a, uint32_t b)
{
    std::vector<uint32_t> v;
    for (uint32_t n = a; n <= b; ++n) {
        v.push_back(n);
    }
    return v;
}

// The helpers take the index of a head, 0 by default, in the order given to StartHeads. StartHeads
// must run first, as they all work on the heads it made.
class UserSettingTest : public ConfigStoreTest {
protected:
    // Each call makes a new object. A profile object reads the name directory once and keeps it,
    // so a fresh one is what shows a test the directory as it now stands in flash. The result of
    // the tool query is left unchecked, unlike in Tool, because many tests never begin detection
    // and Init must accept that too.
    std::unique_ptr<CQxUserProfile> Profile(size_t i = 0)
    {
        QxRef<IQxDevice> device;
        EXPECT_TRUE(qxexp::ConvertDetectDevice<IQxDevice>(Handle(i), device.Out()));
        QxRef<IQxDetectLaser> tool;
        qxexp::QueryDetectTool<IQxDetectLaser>(Handle(i), 0, tool.Out());
        auto p = std::make_unique<CQxUserProfile>();
        EXPECT_EQ(p->Init(device.Get(), tool.Get()), 0);
        return p;
    }
    // The record as stored (its padded length).
    Bytes Record(size_t i = 0)
    {
        Bytes vet;
        uint32_t nLength = 0;
        // The builder hands back its whole 0x80000-byte buffer and reports the length to store
        // separately, so the buffer is cut to that length here.
        EXPECT_EQ(Profile(i)->BuildSettingRecord(vet, &nLength), 0);
        EXPECT_EQ(vet.size(), 0x80000u);
        vet.resize(nLength);
        return vet;
    }
    int Apply(const Bytes& vet, size_t i = 0)
    {
        return Profile(i)->ApplySettingRecord(vet.data(), static_cast<uint32_t>(vet.size()));
    }
    // Looks at the simulated flash itself and not through a profile object, so stored bytes are
    // checked independently of the code that restores them.
    Bytes Flash(uint32_t nAddress, uint32_t nLength, size_t i = 0)
    {
        Bytes vet(nLength);
        Sim(i).Flash().Read(QxSimHeadMemory(nAddress), vet.data(), nLength);
        return vet;
    }
    QxRef<IQxKestrinDevice> Device(size_t i = 0)
    {
        QxRef<IQxKestrinDevice> device;
        EXPECT_TRUE(qxexp::ConvertDetectDevice<IQxKestrinDevice>(Handle(i), device.Out()));
        return device;
    }
    // Expects a tool to be there, so a test calls QxLd_BeginDetectLaser on the head before using
    // this.
    QxRef<IQxDetectLaser> Tool(size_t i = 0)
    {
        QxRef<IQxDetectLaser> tool;
        EXPECT_TRUE(qxexp::QueryDetectTool<IQxDetectLaser>(Handle(i), 0, tool.Out()));
        return tool;
    }
    // The stored directory as a map (empty when it does not hold together).
    std::map<std::string, uint32_t> StoredNames(size_t i = 0)
    {
        // 0x1000 bytes are ample: ten entries of 68 bytes with the header and both markers come to
        // 50 + 680 + 38 = 768.
        const Bytes vet = Flash(kDirectory, 0x1000, i);
        std::map<std::string, uint32_t> m;
        QxProfileNameDirectory::Parse(vet.data(), static_cast<uint32_t>(vet.size()), m);
        return m;
    }
    // A setting every record carries: the head's exposure.
    void SetExposure(int32_t n) { ASSERT_EQ(Device()->ConfigEyeExpose(0, n), 0); }
    int32_t Exposure()
    {
        int32_t nMode = 0;
        int32_t n = -1;
        EXPECT_EQ(Device()->GetConfigEyeExpose(&nMode, &n), 0);
        return n;
    }
};

// ---- the record --------------------------------------------------------------------------

TEST_F(UserSettingTest, RecordsOfAFullAndABareHeadMatchTheirGoldenBytes)
{
    // The hook is set before StartHeads so that the head already lists an algorithm when it is
    // started.
    m_fnPrepare = [](CQxSimHead& o) { QxSimSetAlgoList(o.Registers(), {{"MLineMode", 1, 3}}); };
    StartHeads({kEverything, 0});
    // Detection is begun on head 0 alone. Items read from the detect tool, such as 73 and 77, are
    // therefore expected in its record and not in that of head 1.
    ASSERT_EQ(QxLd_BeginDetectLaser(Handle(0)), 0);
    const Bytes vetAll = Record(0);
    const Bytes vetBare = Record(1);

    // The expected list follows the order of storing, not of the numbers: 80 comes after 21 and 81
    // after 36. The order matters because items are applied as stored. The parts add up to 11 + 11
    // + 15 + 1 + 35 + 1 + 8 + 11 = 93.
    std::vector<uint32_t> vetAllIds = {12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 80};
    for (uint32_t n : Range(1, 11)) {
        vetAllIds.push_back(n);
    }
    for (uint32_t n : Range(22, 36)) {
        vetAllIds.push_back(n);
    }
    vetAllIds.push_back(81);
    for (uint32_t n : Range(37, 71)) {
        vetAllIds.push_back(n);
    }
    vetAllIds.push_back(82);
    for (uint32_t n : Range(72, 79)) {
        vetAllIds.push_back(n);
    }
    for (uint32_t n : {87u, 83u, 84u, 85u, 86u, 88u, 89u, 90u, 91u, 92u, 93u}) {
        vetAllIds.push_back(n);
    }
    EXPECT_EQ(Text(Ids(vetAll)), Text(vetAllIds));
    EXPECT_EQ(vetAllIds.size(), 93u);
    // The size field counts from byte 46, so adding 46 and the 38 bytes of the closing marker
    // gives the unpadded length. 1313 is then rounded up to a multiple of 512, which is 1536.
    EXPECT_EQ(QxFramedRecord::GetU32(vetAll.data() + 42) + 46 + 38, 1313u);
    EXPECT_EQ(vetAll.size(), 1536u);

    std::vector<uint32_t> vetBareIds = {12};
    for (uint32_t n : Range(1, 11)) {
        vetBareIds.push_back(n);
    }
    vetBareIds.push_back(22);
    for (uint32_t n : Range(37, 71)) {
        vetBareIds.push_back(n);
    }
    // Without a swing motor or a strobe the head refuses its anti-reflection settings: no 93.
    vetBareIds.push_back(82);
    EXPECT_EQ(Text(Ids(vetBare)), Text(vetBareIds));
    EXPECT_EQ(vetBareIds.size(), 49u);
    // The missing item 93 accounts for the 12 bytes taken off. The remaining 706 bytes are padded
    // to two blocks of 512.
    EXPECT_EQ(QxFramedRecord::GetU32(vetBare.data() + 42) + 46 + 38, 718u - 12);
    EXPECT_EQ(vetBare.size(), 1024u);
    // Position in the list, not id: index 0 is item 12, and index 12 is item 22, after the eleven
    // items 1 to 11.
    const auto items = Items(vetBare);
    EXPECT_EQ(items[0].second, Bytes{0}) << "no swing motor";
    EXPECT_EQ(items[12].second, Bytes{0}) << "no colour camera";
    EXPECT_TRUE(std::all_of(vetBare.begin() + 718, vetBare.end(), [](uint8_t b) { return b == 0; }));

    // The checks above cover ids and lengths; the golden files also catch a change in a value or
    // in the framing.
    ExpectGolden("user_setting_everything.bin", vetAll);
    ExpectGolden("user_setting_bare.bin", vetBare);
}

TEST_F(UserSettingTest, SaveThenRestoreReproducesTheHeadsRegisterWrites)
{
    StartHeads({kEverything});
    ASSERT_EQ(QxLd_BeginDetectLaser(Handle()), 0);
    // These two values are what the restores must bring back. They are changed to 300 and 0 before
    // the second restore, so the final checks cannot pass on leftovers.
    SetExposure(1200);
    ASSERT_EQ(Device()->SetTriggerMode(1), 0);
    ASSERT_EQ(Profile()->SaveUserSetting(2, "line A"), 0);

    // Cleared right before each restore, so that the two lists hold the restore's own writes and
    // nothing from the setters.
    Sim().Registers().ClearWrites();
    ASSERT_EQ(Profile()->RestoreUserSettingFromIndex(2), 0);
    const std::vector<SQxSimRegWrite> vetFirst = Sim().Registers().Writes();
    // Guards the comparison below: two empty lists would also be equal.
    ASSERT_GT(vetFirst.size(), 40u);

    SetExposure(300);
    ASSERT_EQ(Device()->SetTriggerMode(0), 0);
    Sim().Registers().ClearWrites();
    ASSERT_EQ(Profile()->RestoreUserSettingFromName("line A"), 0);
    const std::vector<SQxSimRegWrite> vetSecond = Sim().Registers().Writes();
    // Fatal on purpose, because the loop indexes both lists with the length of the first.
    ASSERT_EQ(vetFirst.size(), vetSecond.size());
    for (size_t i = 0; i < vetFirst.size(); ++i) {
        EXPECT_EQ(vetFirst[i].nAddress, vetSecond[i].nAddress) << i;
        EXPECT_EQ(vetFirst[i].vetData, vetSecond[i].vetData) << i;
    }
    EXPECT_EQ(Exposure(), 1200);
    int32_t nMode = -1;
    ASSERT_EQ(Device()->GetTriggerMode(&nMode), 0);
    EXPECT_EQ(nMode, 1);
}

TEST_F(UserSettingTest, ItemsApplyInStoredOrder)
{
    m_fnPrepare = [](CQxSimHead& o) {  // a head with a calibration ROI
        // The bit is ORed into the present value, so the other bits of the register stay as the
        // simulated head set them.
        o.Registers().Poke(0x100034, 0, Le32(o.Registers().PeekU32(0x100034) | 0x100));
    };
    StartHeads({0});
    QxRef<IQxKestrinDevice> device = Device();
    // The cast takes no reference of its own. pCalib is usable only as long as device holds the
    // object.
    IQxDeviceCalibInterface* pCalib = dynamic_cast<IQxDeviceCalibInterface*>(device.Get());
    ASSERT_NE(pCalib, nullptr);
    SQxLdROIRect sLeft{}, sRight{};
    ASSERT_EQ(device->GetConfigDetectROI(&sLeft, &sRight), 0);
    SQxLdROIRect sOther = sLeft;
    // Moving the top and bottom by 16 keeps the second pair inside the first and lets nTop alone
    // tell which pair was applied.
    sOther.nTop += 16;
    sOther.nBottom -= 16;
    Bytes vetRects;
    // Item 3 carries four rectangles of four 32-bit numbers, 64 bytes: the detection pair first,
    // then the calibration pair.
    for (const SQxLdROIRect* r : {&sLeft, &sRight, &sOther, &sOther}) {
        vetRects = Cat({vetRects, Le32(uint32_t(r->nLeft)), Le32(uint32_t(r->nRight)), Le32(uint32_t(r->nTop)),
                        Le32(uint32_t(r->nBottom))});
    }
    // The switch is off while item 3 applies: the detection pair, though item 2 turns it on.
    ASSERT_EQ(pCalib->EnableCalibROI(false), 0);
    ASSERT_EQ(Apply(HandRecord({{3, vetRects}, {2, {1}}})), 0);
    SQxLdROIRect sGotLeft{}, sGotRight{};
    ASSERT_EQ(device->GetConfigDetectROI(&sGotLeft, &sGotRight), 0);
    EXPECT_EQ(sGotLeft.nTop, sLeft.nTop);
    EXPECT_TRUE(pCalib->IsEnableCalibROI());
    // Item 2 first: the calibration pair.
    ASSERT_EQ(Apply(HandRecord({{2, {1}}, {3, vetRects}})), 0);
    ASSERT_EQ(device->GetConfigDetectROI(&sGotLeft, &sGotRight), 0);
    EXPECT_EQ(sGotLeft.nTop, sOther.nTop);
}

TEST_F(UserSettingTest, SwingItems)
{
    // A board that cannot tell its angles: neither the angles nor the scan mode are stored.
    m_fnPrepareSwing = [](CQxSimSwingBoard& o) { o.FailRegister(kBoardGetStartAngle, -5); };
    StartHeads({keSwing});
    std::vector<uint32_t> vetIds = Ids(Record());
    EXPECT_EQ(std::count(vetIds.begin(), vetIds.end(), 15u), 0);
    EXPECT_EQ(std::count(vetIds.begin(), vetIds.end(), 16u), 0);
    EXPECT_EQ(std::count(vetIds.begin(), vetIds.end(), 17u), 1) << "the next getter's own status counts";
    // Code 0 lifts the fault. The next record has items 15 and 16 again, so leaving them out
    // depended on that one reading and was not remembered.
    m_vetHeads[0].pSwing->FailRegister(kBoardGetStartAngle, 0);
    vetIds = Ids(Record());
    EXPECT_EQ(std::count(vetIds.begin(), vetIds.end(), 15u), 1);
    EXPECT_EQ(std::count(vetIds.begin(), vetIds.end(), 16u), 1);

    // 455 tenths: the swing goes to 45.5 degrees, and the restore waits until the board says
    // the move is over.
    CQxSimSwingBoard& oBoard = *m_vetHeads[0].pSwing;
    constexpr uint8_t kBoardRotateTo = 9;
    constexpr uint8_t kBoardStatus = 15;
    constexpr int32_t kBusyPolls = 3;
    // Starting from 0 makes sure that position 455 can only come from the move. The frames are
    // cleared after this setup, so the list holds just what the restore sent.
    oBoard.SetPositionTenths(0);
    oBoard.SetBusyPolls(kBusyPolls);
    oBoard.ClearFrames();
    ASSERT_EQ(Apply(HandRecord({{18, Le32(455)}})), 0);
    EXPECT_EQ(oBoard.PositionTenths(), 455);
    const std::vector<SQxSimSwingFrame> vetFrames = oBoard.Frames();
    const auto itMove = std::find_if(vetFrames.begin(), vetFrames.end(),
                                     [](const SQxSimSwingFrame& f) { return f.nRegister == kBoardRotateTo; });
    ASSERT_NE(itMove, vetFrames.end());
    EXPECT_EQ(itMove->nValue, 455);
    // Counting starts at the move, so status polls made before it do not help. With 3 busy answers
    // at least 4 polls are needed, the last one finding the board idle.
    EXPECT_GT(std::count_if(itMove, vetFrames.end(), [](const SQxSimSwingFrame& f) { return f.nRegister == kBoardStatus; }),
              kBusyPolls)
        << "polled while busy, then once idle";
}

TEST_F(UserSettingTest, ToolAndColourValuesComeBackAsStored)
{
    StartHeads({keRGB});
    ASSERT_EQ(QxLd_BeginDetectLaser(Handle()), 0);
    QxRef<IQxDetectLaser> tool = Tool();
    // X starts away from zero, so that the (0, 0) expected after the older form can only come from
    // applying it.
    const SQxLaserFilterRange sX{-5.0, 5.0};
    const SQxLaserFilterRange sY{1.0, 2.0};
    const SQxLaserFilterRange sZ{3.0, 4.0};
    ASSERT_EQ(tool->SetFilterInfo(&sX, &sY, &sZ, 1), 0);
    // The older form without X: Y, Z and the type apply, X becomes (0, 0).
    ASSERT_EQ(Apply(HandRecord({{77, Cat({LeD(10.0), LeD(20.0), LeD(30.0), LeD(40.0), Le32(2)})}})), 0);
    // The older form is 36 bytes: four doubles and the type. The whole form adds the two doubles
    // of X at the end and has 52.
    SQxLaserFilterRange x{}, y{}, z{};
    int32_t nType = -1;
    tool->GetFilterInfo(&x, &y, &z, &nType);
    EXPECT_EQ(x.dMin, 0.0);
    EXPECT_EQ(x.dMax, 0.0);
    EXPECT_EQ(y.dMin, 10.0);
    EXPECT_EQ(y.dMax, 20.0);
    EXPECT_EQ(z.dMin, 30.0);
    EXPECT_EQ(z.dMax, 40.0);
    EXPECT_EQ(nType, 2);
    // The whole form carries X.
    ASSERT_EQ(Apply(HandRecord({{77, Cat({LeD(1.0), LeD(2.0), LeD(3.0), LeD(4.0), Le32(1), LeD(-7.0), LeD(7.0)})}})),
              0);
    tool->GetFilterInfo(&x, &y, &z, &nType);
    EXPECT_EQ(x.dMin, -7.0);
    EXPECT_EQ(x.dMax, 7.0);

    // Item 73: direction, then speed.
    ASSERT_EQ(Apply(HandRecord({{73, Cat({Le32(1), LeD(250.0)})}})), 0);
    EXPECT_EQ(tool->GetObjRunDirection(), 1u);
    EXPECT_EQ(tool->GetObjRunSpeedValue(), 250.0);

    // Item 81: five floats and the division count, exactly.
    ASSERT_EQ(Apply(HandRecord({{81, Cat({LeF(1.5f), LeF(2.25f), LeF(3.5f), LeF(4.75f), LeF(5.5f), Le32(6)})}})), 0);
    QxRef<IQxRGBCamera> rgb;
    ASSERT_TRUE(Device()->GetRGBCamera(rgb.Out()));
    float fBase = 0, fMid[2] = {}, fMax[2] = {};
    int32_t nDiv = 0;
    ASSERT_EQ(rgb->GetRGBASyncParamData(&fBase, fMid, fMax, &nDiv), 0);
    // Exact comparison is right here: 1.5, 2.25, 3.5, 4.75 and 5.5 all have exact binary forms,
    // and the bytes are carried over without arithmetic.
    EXPECT_EQ(fBase, 1.5f);
    EXPECT_EQ(fMid[0], 2.25f);
    EXPECT_EQ(fMid[1], 3.5f);
    EXPECT_EQ(fMax[0], 4.75f);
    EXPECT_EQ(fMax[1], 5.5f);
    EXPECT_EQ(nDiv, 6);
}

TEST_F(UserSettingTest, ItemsOfSeveralFieldsAreWrittenFieldByField)
{
    StartHeads({keRGB});
    ASSERT_EQ(QxLd_BeginDetectLaser(Handle()), 0);
    QxRef<IQxDetectLaser> tool = Tool();
    // This is the other direction of the test before: values go in through the live interfaces and
    // the bytes of the built record are compared.
    tool->SetObjRunDirection(1);
    ASSERT_EQ(tool->ConfigObjRunSpeedValue(250.0), 0);
    const SQxLaserFilterRange sX{-5.0, 5.0};
    const SQxLaserFilterRange sY{1.0, 2.0};
    const SQxLaserFilterRange sZ{3.0, 4.0};
    ASSERT_EQ(tool->SetFilterInfo(&sX, &sY, &sZ, 1), 0);
    QxRef<IQxRGBCamera> rgb;
    ASSERT_TRUE(Device()->GetRGBCamera(rgb.Out()));
    const float fMid[2] = {2.25f, 3.5f};
    const float fMax[2] = {4.75f, 5.5f};
    ASSERT_EQ(rgb->SetRGBASyncParamData(1.5f, fMid, fMax, 6), 0);

    std::map<uint32_t, Bytes> mapValues;
    // A missing item fails the checks below as well, because operator[] then yields an empty value
    // that matches none of the expected bytes.
    for (const auto& [nId, vetValue] : Items(Record())) {
        mapValues[nId] = vetValue;
    }
    EXPECT_EQ(mapValues[73], Cat({Le32(1), LeD(250.0)})) << "direction, then speed";
    EXPECT_EQ(mapValues[77], Cat({LeD(1.0), LeD(2.0), LeD(3.0), LeD(4.0), Le32(1), LeD(-5.0), LeD(5.0)}))
        << "Y, Z, type, then X";
    EXPECT_EQ(mapValues[81], Cat({LeF(1.5f), LeF(2.25f), LeF(3.5f), LeF(4.75f), LeF(5.5f), Le32(6)}));
}

TEST_F(UserSettingTest, FramingFaultsApplyNothing)
{
    StartHeads({0});
    const Bytes vetGood = HandRecord({{4, Le32(700)}});
    // Offset of the closing marker: the body starts at byte 46 and is as long as the size field
    // says.
    const uint32_t nEnd = QxFramedRecord::GetU32(vetGood.data() + 42) + 46;
    Bytes vetVersion0 = vetGood;
    // Byte 38 is the low byte of the version. Both 0 and 2 are refused, one on each side of the
    // version 1 that the good record carries.
    vetVersion0[38] = 0;
    Bytes vetVersion2 = vetGood;
    vetVersion2[38] = 2;
    Bytes vetPast = vetGood;
    // The low bytes of the size become 0xFFF0, a claim of 65520 bytes, far more than the one item
    // in this body takes.
    vetPast[42] = 0xF0;
    vetPast[43] = 0xFF;
    Bytes vetMarker = vetGood;
    // Flipping a bit with XOR changes the byte whatever it held. This one is in the closing
    // marker, the next in the opening one.
    vetMarker[nEnd + 3] ^= 0x20;
    Bytes vetFirst = vetGood;
    vetFirst[5] ^= 0x20;
    // Differs from the 700 in the record, so an item applied in spite of the refusal would show in
    // the exposure.
    SetExposure(500);
    for (const Bytes* p : {&vetVersion0, &vetVersion2, &vetPast, &vetMarker, &vetFirst}) {
        Sim().Registers().ClearWrites();
        LogCapture oLog;
        EXPECT_EQ(Apply(*p), QXLD_E_STORED_DATA);
        // No register is written at all, so the framing has to be checked in full before the first
        // item is applied.
        EXPECT_TRUE(Sim().Registers().Writes().empty());
        EXPECT_EQ(oLog.Count("user-setting record: stored record refused"), 1);
    }
    EXPECT_EQ(Exposure(), 500);
    // The unaltered record is accepted, which ties the refusals above to the changed bytes and not
    // to the item.
    ASSERT_EQ(Apply(vetGood), 0);
    EXPECT_EQ(Exposure(), 700);
}

TEST_F(UserSettingTest, UnknownAndPresenceIdsAreSkipped)
{
    StartHeads({0});
    SetExposure(500);
    ASSERT_EQ(Device()->SetTriggerMode(0), 0);
    Sim().Registers().ClearWrites();
    // Ids 0 and 94 are unknown, 12 and 22 only tell what a head has. The two real items stand
    // behind them, so each skipped item must be stepped over by its own length for 4 and 8 to be
    // reached.
    ASSERT_EQ(Apply(HandRecord({{0, Le32(9)}, {12, {1}}, {22, {1}}, {94, Le32(3)}, {4, Le32(640)}, {8, Le32(1)}})), 0);
    EXPECT_EQ(Exposure(), 640);
    int32_t nMode = -1;
    ASSERT_EQ(Device()->GetTriggerMode(&nMode), 0);
    EXPECT_EQ(nMode, 1);
}

TEST_F(UserSettingTest, StrobeItemsApplyOnlyWithAStrobeAndAreLogged)
{
    StartHeads({keStrobe, 0});
    const Bytes vet = Record(0);
    const std::vector<uint32_t> vetIds = Ids(vet);
    ASSERT_EQ(std::count(vetIds.begin(), vetIds.end(), 84u), 1);
    {
        LogCapture oLog;
        // The record of the head with a strobe goes to the one without. Its strobe items leave no
        // log line there, while item 93 is still tried and logged, and the restore as a whole
        // returns 0.
        ASSERT_EQ(Apply(vet, 1), 0);
        EXPECT_EQ(oLog.Count("error:"), 1) << "item 93 only";
        EXPECT_EQ(oLog.Count("SetAntiReflectGainType: "), 1);
    }
    LogCapture oLog;
    ASSERT_EQ(Apply(HandRecord({{84, Le32(300)}, {86, LeF(0.5f)}}), 0), 0);
    EXPECT_EQ(oLog.Count("SetStrobeTime: 300  error:0"), 1);
    EXPECT_EQ(oLog.Count("SetStrobeTimeRatio: 0.500000  error:"), 1);
    // Read from the simulated register itself, so the log line is backed by a value that reached
    // the head.
    EXPECT_EQ(Sim(0).Registers().PeekU32(0x521014), 300u);

    // Every strobe item and item 93: one line each at level 3, value then result, in stored order.
    oLog.Clear();
    ASSERT_EQ(Apply(HandRecord({{87, {1}}, {83, {1}}, {84, Le32(310)}, {85, Le32(20)}, {86, LeF(0.25f)},
                                {88, Le32(1000)}, {89, Le32(50)}, {90, {1}}, {91, {0}}, {92, Le32(7)}, {93, Le32(2)}}),
                    0),
              0);
    const std::vector<std::string> vetExpected = {
        "TurnOnStrobeLaser: 1  error:", "EnableStrobe: 1  error:",       "SetStrobeTime: 310  error:",
        "SetStrobeTimeOffset: 20  error:", "SetStrobeTimeRatio: 0.250000  error:", "SetPwmFreq: 1000  error:",
        "SetPwmRatio: 50  error:",     "EnableExtLight: 1  error:",      "EnableAutoControlExtLight: 0  error:",
        "SetAutoControlWaitTime: 7  error:", "SetAntiReflectGainType: 2  error:"};
    std::vector<std::string> vetLines;
    for (const LogCapture::Line& l : oLog.Lines()) {
        // Picks out the setters' lines by the two spaces before "error:", so other messages of the
        // restore do not disturb the comparison.
        if (l.strText.find("  error:") != std::string::npos) {
            EXPECT_EQ(l.nLevel, QxLogUtils::keLogInfo) << l.strText;
            // The text is cut right after "error:", whose 6 characters are added to its position.
            // The result code that follows is thus left out, and only name, value and order are
            // compared.
            vetLines.push_back(l.strText.substr(0, l.strText.find("error:") + 6));
        }
    }
    EXPECT_EQ(vetLines, vetExpected);
}

TEST_F(UserSettingTest, ItemLengthsAndCountsStayInsideTheRecord)
{
    StartHeads({0});
    SetExposure(500);
    // A count past the items ends with the data; a short value reads as zero past its bytes.
    ASSERT_EQ(Apply(HandRecord({{4, Le32(620)}}, 1, 1000)), 0);
    EXPECT_EQ(Exposure(), 620);
    // The bytes 58 02 are read as 0x00000258, which is 600, with the two missing bytes taken as
    // zero.
    ASSERT_EQ(Apply(HandRecord({{4, {0x58, 0x02}}})), 0);
    EXPECT_EQ(Exposure(), 600);
    // An item longer than any value is passed over; the next one applies.
    ASSERT_EQ(Apply(HandRecord({{4, Bytes(2000, 0x11)}, {4, Le32(610)}})), 0);
    EXPECT_EQ(Exposure(), 610);
    // A count of zero or less applies nothing; a huge one is bounded by the data.
    ASSERT_EQ(Apply(HandRecord({{4, Le32(630)}}, 1, 0)), 0);
    ASSERT_EQ(Apply(HandRecord({{4, Le32(630)}}, 1, -1)), 0);
    EXPECT_EQ(Exposure(), 610);
    ASSERT_EQ(Apply(HandRecord({{4, Le32(630)}}, 1, 0x7FFFFFFF)), 0);
    EXPECT_EQ(Exposure(), 630);
}

// ---- the store ---------------------------------------------------------------------------

TEST_F(UserSettingTest, NamesFollowTheirSlots)
{
    StartHeads({0});
    ASSERT_EQ(Profile()->SaveUserSetting(3, "A"), 0);
    // The second save into slot 3 replaces its name, which leaves "A" free for slot 5 below.
    ASSERT_EQ(Profile()->SaveUserSetting(3, "B"), 0);
    EXPECT_EQ(StoredNames(), (std::map<std::string, uint32_t>{{"B", 3}}));

    // A name another slot holds is refused: the name keeps its slot, the new slot stays unwritten.
    ASSERT_EQ(Profile()->SaveUserSetting(5, "A"), 0);
    // A mark for the refused save: had it written a record anywhere under "A", the restore by that
    // name would bring back 777.
    SetExposure(777);
    EXPECT_EQ(Profile()->SaveUserSetting(6, "A"), QXLD_E_NAME_TAKEN);
    EXPECT_EQ(StoredNames(), (std::map<std::string, uint32_t>{{"A", 5}, {"B", 3}}));
    // Erased flash reads as 0xFF. The opening marker is 38 bytes long, so not even the start of a
    // record was written to slot 6.
    EXPECT_EQ(Flash(kSlotBase + 6 * kSlotStep, 38), std::vector<uint8_t>(38, 0xFF));
    SetExposure(100);
    ASSERT_EQ(Profile()->RestoreUserSettingFromName("A"), 0);
    EXPECT_NE(Exposure(), 777) << "slot 5, not 6";
    EXPECT_EQ(Profile()->RestoreUserSettingFromIndex(6), QXLD_E_STORED_DATA) << "never written";

    char names[10][64] = {};
    int32_t nCount = 0;
    ASSERT_EQ(Profile()->ReadProfileNameList(&names[0][0], &nCount), 0);
    EXPECT_EQ(nCount, 2);
    EXPECT_STREQ(names[3], "B");
    EXPECT_STREQ(names[5], "A");
    EXPECT_STREQ(names[6], "");

    EXPECT_EQ(Profile()->SaveUserSetting(10, "C"), QXLD_E_BAD_SLOT);
    // A name has 64 bytes including its terminator, so 63 characters is the most that fits and 64
    // is refused.
    EXPECT_EQ(Profile()->SaveUserSetting(1, std::string(64, 'n').c_str()), QXLD_E_INVALID_ARG);
    EXPECT_EQ(Profile()->RestoreUserSettingFromIndex(10), QXLD_E_BAD_SLOT);
}

// A save takes every old name of its slot out of the directory; a save with the empty name
// adds none, and an empty name an older directory lists is neither found, counted nor
// written back.
TEST_F(UserSettingTest, ASaveWithoutANameLeavesItsSlotWithoutOne)
{
    StartHeads({0});
    using Names = std::map<std::string, uint32_t>;
    // Each case seeds a directory, saves slot nNumber under szName and gives the names expected
    // afterwards. Entries of other slots stay if they have a name; entries with the empty name
    // disappear whichever slot they stand for.
    const struct SCase {
        const char* szWhat;
        std::vector<SQxSimProfileName> vetStored;
        uint32_t nNumber;
        const char* szName;
        Names mapAfter;
    } cases[] = {
        {"beside a named slot", {{3, "A"}}, 5, "", {{"A", 3}}},
        {"after another slot listed with the empty name", {{7, ""}, {3, "A"}}, 8, "", {{"A", 3}}},
        {"its own old name", {{5, "E"}, {3, "A"}}, 5, "", {{"A", 3}}},
        {"every old name of the slot", {{5, "E"}, {5, "E2"}, {3, "A"}}, 5, "", {{"A", 3}}},
        {"its own empty entry", {{5, ""}}, 5, "", {}},
        {"a new name replaces every old one", {{5, "E"}, {5, "E2"}, {3, "A"}}, 5, "F", {{"A", 3}, {"F", 5}}},
    };
    // Raised before each case, giving 601, 602 and so on. The value is different every time, so a
    // record left in the slot by an earlier case cannot pass for the new one.
    int32_t nExposure = 600;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.szWhat);
        QxSimSeedNameDirectory(Sim().Flash(), c.vetStored);
        SetExposure(++nExposure);
        ASSERT_EQ(Profile()->SaveUserSetting(c.nNumber, c.szName), 0);
        EXPECT_EQ(StoredNames(), c.mapAfter);

        // 100 is in none of the saved records. It shows that the lookup of the empty name applies
        // nothing, and then that the restore by number really does.
        SetExposure(100);
        EXPECT_EQ(Profile()->RestoreUserSettingFromName(""), QXLD_E_NAME_NOT_FOUND);
        EXPECT_EQ(Exposure(), 100);
        ASSERT_EQ(Profile()->RestoreUserSettingFromIndex(c.nNumber), 0);
        EXPECT_EQ(Exposure(), nExposure);

        char names[10][64] = {};
        int32_t nCount = -1;
        ASSERT_EQ(Profile()->ReadProfileNameList(&names[0][0], &nCount), 0);
        EXPECT_EQ(nCount, static_cast<int32_t>(c.mapAfter.size()));
        // All ten rows are compared, so a name in the wrong row or an old one left over is found
        // too.
        for (uint32_t n = 0; n < 10; ++n) {
            const auto it = std::find_if(c.mapAfter.begin(), c.mapAfter.end(),
                                         [n](const auto& e) { return e.second == n; });
            EXPECT_EQ(std::string(names[n]), it != c.mapAfter.end() ? it->first : "") << n;
        }
    }

    // Read with no save in between: the empty entry is neither counted nor found.
    QxSimSeedNameDirectory(Sim().Flash(), {{2, ""}, {4, "D"}});
    // Starts at -1 so that a count that was never written would be noticed. The list pointer is
    // null here: asking for the count alone is allowed.
    int32_t nCount = -1;
    ASSERT_EQ(Profile()->ReadProfileNameList(nullptr, &nCount), 0);
    EXPECT_EQ(nCount, 1);
    EXPECT_EQ(Profile()->RestoreUserSettingFromName(""), QXLD_E_NAME_NOT_FOUND);
}

TEST_F(UserSettingTest, RefusalsSayWhyInTheLog)
{
    StartHeads({0});
    auto p = Profile();
    const std::string strLongName(64, 'n');
    // A folder name of 300 characters is refused for its length, a different answer from that for
    // a folder that is merely absent.
    const std::string strLongFolder = m_oDir.Path() + "/" + std::string(300, 'd') + "/s.bin";
    struct SCase {
        const char* szWhat;
        std::function<int()> fn;
        int nCode;
        const char* szLog;
    };
    // The calls are wrapped in functions so that they run inside the loop, after a new LogCapture
    // is in place; each case then sees only its own messages. The slot number is unsigned, so -1
    // arrives as 4294967295 and is refused by the same range rule as 10.
    const SCase cases[] = {
        {"save number 10", [&] { return p->SaveUserSetting(10, "a"); }, QXLD_E_BAD_SLOT, "profile number 10 "},
        {"save number -1", [&] { return p->SaveUserSetting(static_cast<uint32_t>(-1), "a"); }, QXLD_E_BAD_SLOT,
         "profile number 4294967295 "},
        {"restore number 10", [&] { return p->RestoreUserSettingFromIndex(10); }, QXLD_E_BAD_SLOT, "profile number 10 "},
        {"save a 64-byte name", [&] { return p->SaveUserSetting(1, strLongName.c_str()); }, QXLD_E_INVALID_ARG,
         "name missing or too long"},
        {"restore a null name", [&] { return p->RestoreUserSettingFromName(nullptr); }, QXLD_E_INVALID_ARG, "no name"},
        {"restore a name never saved", [&] { return p->RestoreUserSettingFromName("x"); }, QXLD_E_NAME_NOT_FOUND,
         "no profile named x"},
        {"save to an empty path", [&] { return p->SaveUserSettingToFile(""); }, QXLD_E_EMPTY, "no path"},
        {"restore from a null path", [&] { return p->RestoreUserSettingFromFile(nullptr); }, QXLD_E_EMPTY, "no path"},
        {"save under a folder name too long", [&] { return p->SaveUserSettingToFile(strLongFolder.c_str()); },
         QXLD_E_INVALID_ARG, "folder name too long"},
    };
    for (const SCase& c : cases) {
        LogCapture oLog;
        EXPECT_EQ(c.fn(), c.nCode) << c.szWhat;
        EXPECT_EQ(oLog.Count(c.szLog), 1) << c.szWhat;
    }
}

TEST_F(UserSettingTest, DirectoryBytes)
{
    StartHeads({0});
    // Saved in the order "b", "a", so finding "a" first below shows that entries are not kept in
    // the order of saving.
    ASSERT_EQ(Profile()->SaveUserSetting(4, "b"), 0);
    ASSERT_EQ(Profile()->SaveUserSetting(1, "a"), 0);
    const Bytes vet = Flash(kDirectory, 1024);
    EXPECT_EQ(std::memcmp(vet.data(), QxProfileNameDirectory::kMarker, 38), 0);
    EXPECT_EQ(QxFramedRecord::GetU32(vet.data() + 38), 1u);
    // An entry is 68 bytes: the slot number in 4 and the name in a field of 64. With the count in
    // front, two entries make 4 + 136 = 140.
    EXPECT_EQ(QxFramedRecord::GetU32(vet.data() + 42), 4u + 2 * 68);
    EXPECT_EQ(QxFramedRecord::GetU32(vet.data() + 46), 2u);
    EXPECT_EQ(QxFramedRecord::GetU32(vet.data() + 50), 1u) << "name order";
    EXPECT_STREQ(reinterpret_cast<const char*>(vet.data() + 54), "a");
    // The second entry starts at 50 + 68 = 118. Both end at 186, where the closing marker begins,
    // and 186 + 38 gives the 224 bytes in use.
    EXPECT_EQ(QxFramedRecord::GetU32(vet.data() + 118), 4u);
    EXPECT_EQ(std::memcmp(vet.data() + 186, QxProfileNameDirectory::kMarker, 38), 0);
    // Zeros fill the block up to 512. Beyond that the flash is still erased, which shows that no
    // second block was written.
    EXPECT_TRUE(std::all_of(vet.begin() + 224, vet.begin() + 512, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(vet.begin() + 512, vet.end(), [](uint8_t b) { return b == 0xFF; }))
        << "224 bytes are written as 512";
}

TEST_F(UserSettingTest, BrokenDirectoriesReadAsEmpty)
{
    // Two ways for a directory to be unusable: a version other than 1, and a missing closing
    // marker.
    SQxSimDirectoryOptions sVersion2;
    sVersion2.nVersion = 2;
    SQxSimDirectoryOptions sNoMarker;
    sNoMarker.bTrailingMarker = false;
    const SQxSimDirectoryOptions options[] = {sVersion2, sNoMarker};
    StartHeads({0, 0});
    for (size_t i = 0; i < 2; ++i) {
        QxSimSeedNameDirectory(Sim(i).Flash(), {{1, "one"}, {2, "two"}}, options[i]);
        EXPECT_EQ(Profile(i)->RestoreUserSettingFromName("one"), QXLD_E_NAME_NOT_FOUND);
        // A broken directory does not block saving. The save writes a new one that holds just its
        // own name, so "one" and "two" are gone afterwards.
        ASSERT_EQ(Profile(i)->SaveUserSetting(7, "seven"), 0);
        EXPECT_EQ(StoredNames(i), (std::map<std::string, uint32_t>{{"seven", 7}}));
    }
}

TEST_F(UserSettingTest, AHeadThatWillNotGiveItsDirectoryKeepsIt)
{
    StartHeads({0});
    QxSimSeedNameDirectory(Sim().Flash(), {{1, "one"}});
    const Bytes vetBefore = Flash(kDirectory, 512);
    // With false the fault is on reading, with true on writing. A directory that cannot be read is
    // treated differently from one that reads as broken: its names are unknown, so rewriting it
    // could lose them, and the save is refused.
    Sim().Flash().FailRange(false, QxSimHeadMemory(kDirectory), 0x80000, kFlashFault);
    auto p = Profile();
    Sim().ClearRequests();
    LogCapture oLog;
    EXPECT_EQ(p->SaveUserSetting(2, "two"), kFlashFault);
    EXPECT_EQ(oLog.Count("name directory unknown"), 1);
    // An empty range lifts the fault, which has to happen before the flash is read for the
    // comparison.
    Sim().Flash().FailRange(false, 0, 0, 0);
    EXPECT_EQ(Flash(kDirectory, 512), vetBefore);
    // The directory is consulted before the settings are written, so a save that fails on it
    // leaves the slot erased as well.
    EXPECT_EQ(Flash(kSlotBase + 2 * kSlotStep, 4), Bytes(4, 0xFF)) << "no settings written either";
}

TEST_F(UserSettingTest, ALostDirectoryWriteIsReported)
{
    StartHeads({0});
    Sim().Flash().FailRange(true, QxSimHeadMemory(kDirectory), 0x80000, kFlashFault);
    SetExposure(555);
    // The settings are written before the directory. When the second step fails, the save returns
    // the flash's code, and the record can be restored by number but not by name.
    EXPECT_EQ(Profile()->SaveUserSetting(2, "two"), kFlashFault);
    Sim().Flash().FailRange(true, 0, 0, 0);
    SetExposure(100);
    ASSERT_EQ(Profile()->RestoreUserSettingFromIndex(2), 0);
    EXPECT_EQ(Exposure(), 555) << "the settings stay written";
    EXPECT_EQ(Profile()->RestoreUserSettingFromName("two"), QXLD_E_NAME_NOT_FOUND);

    // A failing settings write leaves the directory alone.
    Sim().Flash().FailRange(true, QxSimHeadMemory(kSlotBase + 3 * kSlotStep), 0x80000, kFlashFault);
    // Here the first step fails, and the directory write must not follow: otherwise "three" would
    // name a slot without a record.
    EXPECT_EQ(Profile()->SaveUserSetting(3, "three"), kFlashFault);
    EXPECT_TRUE(StoredNames().empty());
}

TEST_F(UserSettingTest, DefaultAndFiles)
{
    StartHeads({keSwing});
    SetExposure(880);
    ASSERT_EQ(Profile()->SaveDefaultSetting(), 0);
    const std::string strFile = m_oDir.Path() + "/settings.bin";
    ASSERT_EQ(Profile()->SaveUserSettingToFile(strFile.c_str()), 0);
    std::ifstream f(strFile, std::ios::binary);
    // The extra parentheses around the first argument are needed; without them the line would
    // declare a function instead of a vector.
    const Bytes vetFile((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_EQ(vetFile.size() % 512, 0u);
    EXPECT_EQ(vetFile, Flash(CQxUserProfile::kDefaultSettingAddress, static_cast<uint32_t>(vetFile.size())))
        << "a file holds the head's bytes";

    SetExposure(100);
    ASSERT_EQ(Profile()->RestoreDefaultSetting(), 0);
    EXPECT_EQ(Exposure(), 880);
    SetExposure(100);
    ASSERT_EQ(Profile()->RestoreUserSettingFromFile(strFile.c_str()), 0);
    EXPECT_EQ(Exposure(), 880);

    // Another first 38 bytes: refused, nothing applied.
    Bytes vetOther = vetFile;
    // One changed character within the 38 bytes of the opening marker is enough for a refusal.
    vetOther[1] = 'X';
    m_oDir.WriteFile("other.bin", std::string(vetOther.begin(), vetOther.end()));
    SetExposure(100);
    Sim().Registers().ClearWrites();
    EXPECT_EQ(Profile()->RestoreUserSettingFromFile((m_oDir.Path() + "/other.bin").c_str()), QXLD_E_STORED_DATA);
    EXPECT_TRUE(Sim().Registers().Writes().empty());
    // The expected code is taken from the same check on another absent path, so the test does not
    // depend on its number.
    EXPECT_EQ(Profile()->RestoreUserSettingFromFile((m_oDir.Path() + "/missing.bin").c_str()),
              QxFilesUtils::IsFileExist("/nonexistent/x"));

    // A folder that is not there: the folder check's code and no file.
    const std::string strNoFolder = m_oDir.Path() + "/nofolder/settings.bin";
    EXPECT_EQ(Profile()->SaveUserSettingToFile(strNoFolder.c_str()), QxFilesUtils::DoesDirExist("/nonexistent/x"));
    // Looks for the file as well as the code, since a failed save must not leave one behind.
    EXPECT_NE(QxFilesUtils::IsFileExist(strNoFolder.c_str()), 0);
    const std::string strLong = m_oDir.Path() + "/" + std::string(300, 'd') + "/s.bin";
    EXPECT_EQ(Profile()->SaveUserSettingToFile(strLong.c_str()), QXLD_E_INVALID_ARG);
    EXPECT_EQ(Profile()->SaveUserSettingToFile(""), QXLD_E_EMPTY);
    EXPECT_EQ(Profile()->RestoreUserSettingFromFile(nullptr), QXLD_E_EMPTY);
}

// A settings file is one record as the builder pads it: a file longer than the longest padded
// record is refused before it is read, and nothing of it is applied.
TEST_F(UserSettingTest, SettingsFilesLongerThanARecordAreRefusedUnread)
{
    StartHeads({keSwing});
    SetExposure(880);
    const std::string strFile = m_oDir.Path() + "/settings.bin";
    ASSERT_EQ(Profile()->SaveUserSettingToFile(strFile.c_str()), 0);
    struct SCase {
        uintmax_t nLength;  // the record, then zero bytes (sparse) up to this length
        int nExpected;
    };
    // The first two cases stand on either side of the limit: exactly kMaxStoredLength is still
    // accepted, one byte more is not. The last is close to 2 GiB and must be turned down by its
    // length alone.
    const SCase cases[] = {
        {QxUserSettingRecord::kMaxStoredLength, 0},
        {QxUserSettingRecord::kMaxStoredLength + 1, QXLD_E_STORED_DATA},
        {0x7FFFFFFF, QXLD_E_STORED_DATA},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.nLength);
        // The file is saved once and then only grows from case to case, so the record at its start
        // stays intact and its length is all that changes.
        std::filesystem::resize_file(strFile, c.nLength);
        SetExposure(100);
        qxtest::LogCapture oLog;
        EXPECT_EQ(Profile()->RestoreUserSettingFromFile(strFile.c_str()), c.nExpected);
        // 880 comes from the file and 100 was set just before, so the value tells whether the
        // record was applied.
        EXPECT_EQ(Exposure(), c.nExpected == 0 ? 880 : 100);
        EXPECT_EQ(oLog.Count("is no record file"), c.nExpected == 0 ? 0 : 1);
    }
}

}  // namespace user_setting_test
