// Opening a head against the simulated head: what Open reads and caches, which registers it
// needs, which may fail and what they then leave, and giving up when stopped.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include "device_fixture.h"
#include "head/device_app_data_store.h"
#include "head/wire_bytes.h"
#include "support/log_capture.h"

namespace {

using qxtest::DeviceTest;

// Lays the values out as a register block: four bytes each, least significant first whatever the
// host's order. Words({250}) gives FA 00 00 00.
std::vector<uint8_t> Words(std::initializer_list<uint32_t> lst)
{
    std::vector<uint8_t> vet;
    for (uint32_t n : lst) {
        uint8_t by[4];
        QxWire::PutU32LE(by, n);
        vet.insert(vet.end(), by, by + 4);
    }
    return vet;
}

// Copies the bit pattern of each double into an integer so that it can be written least
// significant byte first. 0.25 is 0x3FD0000000000000, so its bytes end in D0 3F.
std::vector<uint8_t> Doubles(std::initializer_list<double> lst)
{
    std::vector<uint8_t> vet;
    for (double d : lst) {
        uint64_t n = 0;
        std::memcpy(&n, &d, 8);
        uint8_t by[8];
        QxWire::PutU64LE(by, n);
        vet.insert(vet.end(), by, by + 8);
    }
    return vet;
}

// Base of the open tests. SetUp has already started the head, so a test first edits its registers
// or stored records, then calls Open, then compares the device's cached values and the head's log
// of writes and requests.
class OpenTest : public DeviceTest {
protected:
    // Builds a new device on each call, which makes pointers taken from Dev() before it stale. The
    // head and its registers carry over, so a test can open twice against the same state.
    int Open(bool bStopStream = false)
    {
        MakeDevice();
        SQxDeviceOpenParam sParam{};
        sParam.bStopStream = bStopStream ? 1 : 0;
        return Dev()->Open(&sParam);
    }
    // Belongs to the current m_pHead; StartHead replaces that object, so the reference must be
    // fetched again afterwards.
    CQxSimRegisterTable& Regs() { return m_pHead->Registers(); }
    // Register writes of one address as the head logged them.
    std::vector<SQxSimRegWrite> WritesTo(uint32_t nAddress)
    {
        std::vector<SQxSimRegWrite> vet;
        for (auto& w : Regs().Writes()) {
            if (w.nAddress == nAddress) {
                vet.push_back(w);
            }
        }
        return vet;
    }
    // Writes a data-store record the way the device's store does, through a device of its own.
    void StoreRecord(uint32_t nKey, const std::vector<uint8_t>& vet)
    {
        // Brings up just the command channel and the store, without calling Open. The second
        // device goes away on return and the record stays with the head. A failed ASSERT here
        // leaves this helper, not the calling test.
        SQxLdEyeDeviceInfoEx sInfo = Description();
        QxRef<IQxKestrinDevice> pOther;
        ASSERT_TRUE(QxCreateXilinxTrellonDevice(&sInfo, m_pSurfacePool.Get(), m_pPool.Get(), pOther.Out()));
        auto* p = static_cast<CQxXilinxTrellonDevice*>(pOther.Get());
        ASSERT_EQ(p->_ConnectCmdExecuter(), 0);
        ASSERT_EQ(p->_CreateDataStore(), 0);
        QxRef<IQxDeviceAppDataStore> pStore;
        ASSERT_EQ(p->GetDeviceAppDataStore(pStore.Out()), 0);
        ASSERT_EQ(pStore->WriteAppData(nKey, vet.data(), static_cast<uint32_t>(vet.size())), 0);
    }
};

// Every register Open reads but the four it needs (data mode 0x10002C, frame rate 0x400014,
// Q matrix 0x300000 and a ROI block, 0x400214 or 0x400000).
const std::vector<uint32_t> kOptional = {
    0x200018, 0x710008, 0x71000C, 0x120010, 0x400218, 0x210000, 0x210010, 0x210020, 0x100034, 0x400140,
    0x300080, 0x700000, 0x100090, 0x600088, 0x710004, 0x71002C, 0x710030, 0x710034, 0x40030C, 0x400314,
    0x400318, 0x10005C, 0x100214, 0x10008C, 0x700004, 0x700008, 0x100078, 0x400160, 0x100220, 0x120014,
    0x40031C, 0x120018, 0x12001C, 0x120020, 0x120024};

TEST_F(OpenTest, FullHeadOpensAndCachesWhatItRead)
{
    Regs().AddU32(0x10002C, 0x2);             // data mode with images
    Regs().Add(0x400014, 4, Words({250}));
    Regs().AddU32(0x100034, 0x0);
    Regs().Add(0x400214, 24, Words({200, 300, 10, 20, 30, 40}));
    Regs().AddU32(0x300080, 17);              // right image offset
    Regs().AddU32(0x700000, 2);
    Regs().AddU32(0x100090, 1);
    Regs().AddU32(0x710004, 640);
    Regs().AddU32(0x71002C, 32);
    Regs().AddU32(0x200018, 1);               // streaming
    Regs().AddU32(0x700004, 300);
    Regs().AddU32(0x700008, 120);
    Regs().AddU32(0x400160, 3);
    Regs().AddU32(0x120014, 5);
    Regs().AddU32(0x120020, 1);
    Regs().AddU32(0x120024, 1);
    Regs().Add(0x210010, 16, Words({0x1, 0x2, 0xFF00, 0x4}));  // right phase did not lock
    Regs().Add(0x120018, 255, QxSimFeatureBlock(1, 0x4, 130));
    Regs().Add(0x100214, 8, Doubles({0.25}));

    // Has to exist before Open, because the lines counted below are logged while Open runs.
    qxtest::LogCapture oLog;
    ASSERT_EQ(Open(), 0);
    CQxXilinxTrellonDevice* p = Dev();
    EXPECT_TRUE(p->IsOpen());
    EXPECT_TRUE(p->IsConnected());
    EXPECT_EQ(oLog.Count("keXilinxReg_Camera_Feature_Data 0"), 1);
    EXPECT_EQ(oLog.Count("DeserializeFeature flags=4, pupilDistance=130"), 1);
    EXPECT_EQ(oLog.Count("Camera Phase [L]0x1020304"), 1);
    EXPECT_EQ(p->_DataMode(), 1);
    EXPECT_EQ(p->GetTrellonImageDataMode(), 1);
    uint16_t nRate = 0;
    EXPECT_EQ(p->GetFrameRate(&nRate), 0);
    EXPECT_EQ(nRate, 250);
    EXPECT_EQ(p->GetProjectType(), 2);
    EXPECT_TRUE(p->_CalibROIFlag());
    EXPECT_EQ(p->GetROIMaxWidth(), 640);
    EXPECT_EQ(p->GetROIMinWidth(), 32);
    EXPECT_FALSE(p->IsStreamStoppedAtOpen());
    int32_t nHeader = 0, nSection = 0;
    p->_GetFrameLayout(&nHeader, &nSection);
    EXPECT_EQ(nHeader, 300);
    EXPECT_EQ(nSection, 120);
    EXPECT_DOUBLE_EQ(p->_EncoderPeriod(), 0.25);

    // Q matrix and offset as the head holds them.
    double dQ[16];
    p->_GetQMatrix(dQ);
    EXPECT_DOUBLE_EQ(dQ[3], -m_sConfig.nWidth / 2.0);
    EXPECT_DOUBLE_EQ(dQ[11], 1000.0);
    // The offset is kept in two places, the device info and the frame parameters, and both have to
    // hold the 17 read from 0x300080.
    EXPECT_EQ(p->GetDeviceInfo()->nFixedDisparity, 17);
    EXPECT_EQ(p->_FrameParam()->GetRightImageOffset(), 17);

    // ROIs from {extent a, extent b, left b-start, left a-start, right a-start, right b-start}.
    SQxLdROIRect sROIs[4];
    p->_GetROIs(sROIs);
    // Left ROI: 20 + 200 = 220 across and 10 + 300 = 310 down. The right one adds the same extents
    // to 30 and 40.
    EXPECT_EQ(sROIs[0].nLeft, 20);
    EXPECT_EQ(sROIs[0].nRight, 220);
    EXPECT_EQ(sROIs[0].nTop, 10);
    EXPECT_EQ(sROIs[0].nBottom, 310);
    EXPECT_EQ(sROIs[1].nLeft, 30);
    EXPECT_EQ(sROIs[1].nRight, 230);
    EXPECT_EQ(sROIs[1].nTop, 40);
    EXPECT_EQ(sROIs[1].nBottom, 340);

    // Camera phases: left and centre locked, right not.
    uint8_t byStatus[3] = {9, 9, 9};
    // The preset 9 shows that each entry is written. Index 1 is the right camera and index 2 the
    // centre one.
    EXPECT_EQ(p->GetSensorStatus(byStatus), 0);
    EXPECT_EQ(byStatus[0], 1);
    EXPECT_EQ(byStatus[1], 0);
    EXPECT_EQ(byStatus[2], 1);

    // Support flags and kept values.
    int32_t n = 0;
    EXPECT_EQ(p->GetRGBRotateType(&n), 0);
    EXPECT_EQ(n, 3);
    EXPECT_TRUE(p->IsSupportCaptureMode());
    EXPECT_EQ(p->GetCaptureMode(&n), 0);
    EXPECT_EQ(n, 5);
    bool b = false;
    EXPECT_EQ(p->IsSupportCamFeatureData(&b), 0);
    EXPECT_TRUE(b);
    EXPECT_EQ(p->GetCamFeatureData(&n), 0);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(p->_PupilDistance(), 130);
    EXPECT_EQ(p->IsSupportSideCapture(&b), 0);
    EXPECT_TRUE(b) << "feature flag 0x4 means a side camera";
    EXPECT_EQ(p->IsSupportTrigDelay(&b), 0);
    EXPECT_TRUE(b);
    EXPECT_EQ(p->IsSupportTimeStamp(&b), 0);
    EXPECT_TRUE(b);
    EXPECT_EQ(p->IsEnableTimeStamp(&b), 0);
    EXPECT_TRUE(b);
    EXPECT_EQ(p->IsSupportMulRate(&b), 0);
    EXPECT_TRUE(b);

    // Point capacity: 1.5 x the sensor height without capability bit 21.
    EXPECT_EQ(p->_PointCapacity(), static_cast<int32_t>(m_sConfig.nHeight * 3 / 2));
    // Inverse RT of the identity is the identity: the pre-matrix is skipped.
    EXPECT_TRUE(p->_FrameParam()->IsPreMatrixIdentity());
    // The encoder was reset (a write without data) and the layout switch taken.
    EXPECT_EQ(WritesTo(0x100220).size(), 1u);
    EXPECT_TRUE(WritesTo(0x100220)[0].vetData.empty());
    EXPECT_EQ(WritesTo(0x10008C).size(), 1u);
}

TEST_F(OpenTest, OpenOnAnOpenDeviceSendsNothing)
{
    ASSERT_EQ(Open(), 0);
    // Dropping the requests of the first open leaves the log to the second one. Dev()->Open is
    // called directly because the fixture's Open would make a new, unopened device.
    m_pHead->ClearRequests();
    EXPECT_EQ(Dev()->Open(nullptr), 0);
    EXPECT_TRUE(m_pHead->Requests().empty());
}

TEST_F(OpenTest, MinimalHeadOpensAndEveryOtherRegisterLeavesItsDefault)
{
    for (uint32_t nAddress : kOptional) {
        Regs().Remove(nAddress);
    }
    m_pHead->SetCommand(207, nullptr);
    Regs().AddU32(0x10002C, 0x1);
    Regs().Add(0x400000, 20, Words({300, 200, 5, 6, 7}));
    // Forces the five-word block, which has one b-start for both ROIs: the bottom edge of either
    // is 5 + 200 = 205.
    Regs().Remove(0x400214);
    ASSERT_EQ(Open(), 0);
    CQxXilinxTrellonDevice* p = Dev();
    EXPECT_TRUE(p->IsOpen());
    // What it read from the four it needs.
    EXPECT_EQ(p->_DataMode(), 0) << "bit 0x2 clear";
    EXPECT_EQ(p->_FrameRate(), 100);
    double dQ[16];
    p->_GetQMatrix(dQ);
    EXPECT_DOUBLE_EQ(dQ[14], 1.0 / 60.0);
    SQxLdROIRect sROIs[4];
    p->_GetROIs(sROIs);
    EXPECT_EQ(sROIs[0].nLeft, 6);
    EXPECT_EQ(sROIs[0].nRight, 306);
    EXPECT_EQ(sROIs[1].nLeft, 7);
    EXPECT_EQ(sROIs[1].nBottom, 205);
    // And the defaults of everything else.
    EXPECT_EQ(p->_Capability(), 0u);
    EXPECT_EQ(p->GetProjectType(), 0);
    EXPECT_TRUE(p->IsStreamStoppedAtOpen()) << "an unreadable stream state counts as stopped";
    EXPECT_EQ(p->GetROIMaxWidth(), 512);
    EXPECT_EQ(p->GetROIMinWidth(), 64);
    int32_t nX = 0, nY = 0;
    p->_GetMapScale(&nX, &nY);
    EXPECT_EQ(nX, 1);
    EXPECT_EQ(nY, 1);
    EXPECT_DOUBLE_EQ(p->_TimeUnit(), 5e-9);
    int32_t nHeader = 0, nSection = 0;
    p->_GetFrameLayout(&nHeader, &nSection);
    EXPECT_EQ(nHeader, 256);
    EXPECT_EQ(nSection, 104);
    EXPECT_EQ(p->_ColorMapFeature(), 0u);
    EXPECT_EQ(p->GetDeviceInfo()->nFixedDisparity, 0);

    uint8_t byStatus[3] = {9, 9, 9};
    p->GetSensorStatus(byStatus);
    EXPECT_EQ(byStatus[0] | byStatus[1] | byStatus[2], 0) << "unreadable phases are not locked";

    int32_t n = 7;
    // Values that were never read are reported in two ways: here an error code with the output
    // left at 7, for the capture mode below success with -1.
    EXPECT_EQ(p->GetRGBRotateType(&n), -80000) << "the rotate type was never read";
    EXPECT_EQ(n, 7);
    EXPECT_FALSE(p->IsSupportCaptureMode());
    EXPECT_EQ(p->GetCaptureMode(&n), 0);
    EXPECT_EQ(n, -1);
    bool b = true;
    for (auto fn : {&CQxXilinxTrellonDevice::IsSupportCamFeatureData, &CQxXilinxTrellonDevice::IsSupportMulRate,
                    &CQxXilinxTrellonDevice::IsSupportTrigDelay, &CQxXilinxTrellonDevice::IsSupportTimeStamp,
                    &CQxXilinxTrellonDevice::IsSupportSideCapture, &CQxXilinxTrellonDevice::IsSupportLowExp}) {
        // Set again on each turn, so that false has to come from this call and not from the one
        // before.
        b = true;
        EXPECT_EQ((p->*fn)(&b), 0);
        EXPECT_FALSE(b);
    }
    // Stored values keep their construction defaults on an empty flash.
    EXPECT_EQ(p->IsEnableCompress(&b), 0);
    EXPECT_TRUE(b);
    EXPECT_EQ(p->GetLRRGBExpose(&n), 0);
    EXPECT_EQ(n, 5000);
    int32_t nLevel[2] = {};
    EXPECT_EQ(p->GetConfigDetectEnvLevel(nLevel), 0);
    EXPECT_EQ(nLevel[0], -1);
    EXPECT_EQ(nLevel[1], 0);
    // Resolution: the description's when the stream resolution is unreadable.
    SQxVideoResolution sRes{};
    EXPECT_EQ(p->GetOriResolution(&sRes), 0);
    EXPECT_EQ(sRes.nWidth, m_sConfig.nWidth);
}

TEST_F(OpenTest, EachRequiredRegisterFailsOpenWithThatReadsCode)
{
    struct SCase {
        const char* szName;
        std::vector<uint32_t> vetRemove;
    };
    // Either ROI block is enough by itself on this head, so the last case has to remove both.
    const std::vector<SCase> vetCases = {
        {"data mode", {0x10002C}},
        {"frame rate", {0x400014}},
        {"Q matrix", {0x300000}},
        {"both ROI blocks", {0x400214, 0x400000}},
    };
    for (const SCase& c : vetCases) {
        SCOPED_TRACE(c.szName);
        // A removed register would stay missing for the next case, so each case gets a new head.
        // The device goes first, while the head it talks to is still running; Open then makes
        // another from the new head's description.
        m_pDevice.Reset();
        m_pHead->Stop();
        StartHead();
        for (uint32_t n : c.vetRemove) {
            Regs().Remove(n);
        }
        EXPECT_EQ(Open(), -2) << "the simulated head's 'no such register'";
        EXPECT_FALSE(Dev()->IsOpen());
        EXPECT_EQ(Dev()->_CheckCmdExecuter(), -79988);
        EXPECT_TRUE(NoConnectionsWithin(2000)) << "the channel was released";
    }
}

TEST_F(OpenTest, AFailedReadOfARequiredRegisterPassesItsCodeThrough)
{
    // The handler reports success but returns three bytes for a four-byte register. Open passes on
    // a code of its own for that, different from the head's -2 for a missing register.
    Regs().AddU32(0x10002C, 0, [](const uint8_t*, uint32_t, std::vector<uint8_t>& out) {
        out.assign(3, 0);  // a reply of the wrong width
        return 0;
    });
    EXPECT_EQ(Open(), -79929);
    EXPECT_FALSE(Dev()->IsOpen());
}

TEST_F(OpenTest, ROIsFromTheShortBlockTakeTheLeftBStartForTheRight)
{
    Regs().Remove(0x400214);
    // The words are extent a, extent b, shared b-start, left a-start and right a-start. The left
    // ROI spans 8 to 8 + 100 = 108 and 7 to 7 + 50 = 57; the right one starts at 9 and shares 7 to
    // 57.
    Regs().Add(0x400000, 20, Words({100, 50, 7, 8, 9}));
    ASSERT_EQ(Open(), 0);
    SQxLdROIRect sROIs[4];
    Dev()->_GetROIs(sROIs);
    EXPECT_EQ(sROIs[0].nLeft, 8);
    EXPECT_EQ(sROIs[0].nRight, 108);
    EXPECT_EQ(sROIs[0].nTop, 7);
    EXPECT_EQ(sROIs[0].nBottom, 57);
    EXPECT_EQ(sROIs[1].nLeft, 9);
    EXPECT_EQ(sROIs[1].nTop, 7);
    EXPECT_EQ(sROIs[1].nBottom, 57);
}

// A head with extra capability bits, of which bit 21 (0x200000) doubles the point capacity from
// 1.5 to 3 times the sensor height.
class CalibROIHeadTest : public OpenTest {
protected:
    // The bits have to be in the configuration before SetUp constructs the head, so they are set
    // here and not in the test body.
    void Configure(SQxSimHeadConfig& c) override { c.nRegCapability = 0x100 | 0x10000 | 0x200000; }
};

TEST_F(CalibROIHeadTest, BlockOfFourROIsAndTheBinModeQMatrix)
{
    // Holds finished edges, four words per ROI starting with left and ending with bottom, so no
    // extents are added: ROI 0 takes 1 to 4 and ROI 2 takes 9 to 12.
    Regs().Add(0x40006C, 64, Words({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
    Regs().Remove(0x400214);
    Regs().Remove(0x400000);
    Regs().AddU32(0x400140, 0x101);  // bin mode: low byte set
    // In bin mode the matrix is taken from 0x300200 and the offset from 0x300280. The head's
    // ordinary matrix holds 1000 at index 11, so 500 identifies the source.
    Regs().Add(0x300200, 128, Doubles({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 500, 0, 0, 0.5, 0}));
    Regs().AddU32(0x300280, 33);
    ASSERT_EQ(Open(), 0);
    SQxLdROIRect sROIs[4];
    Dev()->_GetROIs(sROIs);
    EXPECT_EQ(sROIs[0].nLeft, 1);
    EXPECT_EQ(sROIs[1].nBottom, 8);
    EXPECT_EQ(sROIs[2].nLeft, 9);
    EXPECT_EQ(sROIs[3].nBottom, 16);
    EXPECT_TRUE(Dev()->_BinMode());
    double dQ[16];
    Dev()->_GetQMatrix(dQ);
    EXPECT_DOUBLE_EQ(dQ[11], 500.0);
    EXPECT_EQ(Dev()->GetDeviceInfo()->nFixedDisparity, 33);
    EXPECT_EQ(Dev()->_PointCapacity(), static_cast<int32_t>(m_sConfig.nHeight * 3)) << "profile heads: 3 x H";

    // The block of four may fail: the ROIs stay as they were and Open goes on.
    m_pDevice.Reset();
    Regs().Remove(0x40006C);
    EXPECT_EQ(Open(), 0);
}

TEST_F(OpenTest, InverseRTIsInvertedIntoThePreMatrix)
{
    // Rotation of 90 degrees about z with a translation of (10, 20, 30).
    Regs().Add(0x600088, 128, Doubles({0, -1, 0, 10, 1, 0, 0, 20, 0, 0, 1, 30, 0, 0, 0, 1}));
    ASSERT_EQ(Open(), 0);
    double d[16];
    Dev()->_FrameParam()->GetPreMatrix(d);
    // The inverse has the transposed rotation and the negated, back-rotated translation. The
    // transposed rotation turns (10, 20, 30) into (20, -10, 30), which gives -20, 10 and -30 in
    // the fourth column.
    const double dExpected[16] = {0, 1, 0, -20, -1, 0, 0, 10, 0, 0, 1, -30, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i) {
        EXPECT_DOUBLE_EQ(d[i], dExpected[i]) << i;
    }
}

TEST_F(OpenTest, AFeatureBlockThatDoesNotDecodeFailsOpenWithMinusOne)
{
    std::vector<uint8_t> vet = QxSimFeatureBlock(1, 2, 3);
    // Flipping one byte makes the block undecodable. The register may be missing altogether, but
    // once the head delivers a block it must decode, or Open fails and releases the channel.
    vet[10] ^= 0xFF;
    Regs().Add(0x120018, 255, vet);
    EXPECT_EQ(Open(), -1);
    EXPECT_FALSE(Dev()->IsOpen());
    EXPECT_TRUE(NoConnectionsWithin(2000));
}

TEST_F(OpenTest, AHeadAnsweringFeatureNotSupportedOnlyMarksItSupported)
{
    // A third outcome beside a missing register and a good block: with -80020 the feature counts
    // as supported and its value becomes 0, replacing the preset 1.
    Regs().Add(0x120018, 255, {}, [](const uint8_t*, uint32_t, std::vector<uint8_t>&) { return -80020; });
    ASSERT_EQ(Open(), 0);
    bool b = false;
    Dev()->IsSupportCamFeatureData(&b);
    EXPECT_TRUE(b);
    int32_t n = 1;
    Dev()->GetCamFeatureData(&n);
    EXPECT_EQ(n, 0);
}

TEST_F(OpenTest, RGBOutputChannelThreeIsWrittenZeroThenThree)
{
    Regs().AddU32(0x120010, 3);
    ASSERT_EQ(Open(), 0);
    // The writes come back in the order the head logged them, so the indexes below also check the
    // sequence.
    const auto vet = WritesTo(0x120010);
    ASSERT_EQ(vet.size(), 2u);
    EXPECT_EQ(vet[0].vetData, Words({0}));
    EXPECT_EQ(vet[1].vetData, Words({3}));
}

TEST_F(OpenTest, StopStreamFlagSendsCommandSix)
{
    ASSERT_EQ(Open(true), 0);
    EXPECT_EQ(Seen(6).size(), 1u);
    // The first device is closed before the log is cleared, so nothing it sends while closing is
    // counted against the second open.
    m_pDevice.Reset();
    m_pHead->ClearRequests();
    ASSERT_EQ(Open(false), 0);
    EXPECT_TRUE(Seen(6).empty());
}

// Mend: the multi-rate probe writes 0, whatever the stored left-eye origin holds, so
// multi-rate starts off and the kept flag follows what was really written.
TEST_F(OpenTest, MultiRateProbeWritesZeroEvenWithALeftEyeOriginStored)
{
    StoreRecord(28, Words({1}));
    ASSERT_EQ(Open(), 0);
    EXPECT_TRUE(Dev()->_LeftEyeOrigin());
    const auto vet = WritesTo(0x40031C);
    ASSERT_EQ(vet.size(), 1u);
    EXPECT_EQ(vet[0].vetData, Words({0}));
    bool b = true;
    EXPECT_EQ(Dev()->IsEnableMulRate(&b), 0);
    EXPECT_FALSE(b);
    EXPECT_EQ(m_pHead->Registers().PeekU32(0x40031C), 0u);
}

TEST_F(OpenTest, StoredSettingsAreReadBack)
{
    // The records must be in place before Open reads them. Their width depends on the key: one
    // byte for 42 and 21, 32-bit words for 47, 38 and 40, two doubles for 41 and two float bit
    // patterns for 19.
    StoreRecord(42, {0});                     // compression off
    StoreRecord(47, Words({7000}));           // LR RGB exposure
    StoreRecord(38, Words({1, 3}));           // environment level
    StoreRecord(21, {1});                     // auto-cover control
    StoreRecord(40, Words({100, 900, 5}));    // auto-cover parameters
    StoreRecord(41, Doubles({0.5, 2.5}));     // work range
    StoreRecord(19, Words({0x3F800000, 0x40000000}));  // 1.0f, 2.0f
    ASSERT_EQ(Open(), 0);
    CQxXilinxTrellonDevice* p = Dev();
    bool b = true;
    p->IsEnableCompress(&b);
    EXPECT_FALSE(b);
    int32_t n = 0;
    p->GetLRRGBExpose(&n);
    EXPECT_EQ(n, 7000);
    int32_t nLevel[2] = {};
    p->GetConfigDetectEnvLevel(nLevel);
    EXPECT_EQ(nLevel[0], 1);
    EXPECT_EQ(nLevel[1], 3);
    EXPECT_TRUE(p->_AutoCoverControl());
    EXPECT_EQ(p->_AutoCoverParam().nTotalWait, 900u);
    double dMin = 0, dMax = 0;
    p->GetMaxWorkRange(&dMin, &dMax);
    EXPECT_DOUBLE_EQ(dMin, 0.5);
    EXPECT_DOUBLE_EQ(dMax, 2.5);
    float f1 = 0, f2 = 0;
    p->GetROIOffsetAngle(&f1, &f2);
    EXPECT_FLOAT_EQ(f1, 1.0f);
    EXPECT_FLOAT_EQ(f2, 2.0f);
}

TEST_F(OpenTest, InstalledServoGetsItsBlockCheckedAndTheSpeedCycleWritten)
{
    // Record 43 tells Open that a servo is installed; the next test stores none and sees no write
    // to 0x530000.
    StoreRecord(43, {1});
    Regs().Add(0x530008, 24, Words({1, 111, 222, 333, 44, 5}));  // mode 1: widths are kept
    ASSERT_EQ(Open(), 0);
    int32_t n[6];
    Dev()->_GetServoParams(n);
    // Against the block read, the first word goes from 1 to 2, the widths 111 and 222 stay, and
    // 333, 44 and 5 become 2000000, 100 and 10. The corrected 2000000 is then the single word
    // written to 0x530000.
    const int32_t nExpected[6] = {2, 111, 222, 2000000, 100, 10};
    EXPECT_EQ(std::memcmp(n, nExpected, sizeof(n)), 0);
    const auto vet = WritesTo(0x530000);
    ASSERT_EQ(vet.size(), 1u);
    EXPECT_EQ(vet[0].vetData, Words({2000000}));
}

TEST_F(OpenTest, WithoutAServoNothingIsWrittenToIt)
{
    ASSERT_EQ(Open(), 0);
    EXPECT_TRUE(WritesTo(0x530000).empty());
}

TEST_F(OpenTest, SensorTypeOneMakesColourSensorImageTypes)
{
    Regs().AddU32(0x400218, 1);
    ASSERT_EQ(Open(), 0);
    int32_t nLeft = 0, nRight = 0;
    Dev()->_GetSensorImageTypes(&nLeft, &nRight);
    EXPECT_EQ(nLeft, 3);
    EXPECT_EQ(nRight, 6);
}

TEST_F(OpenTest, NoHeadAtTheAddressIsMinusSixtyNineThousandNineHundredNinetyNine)
{
    // Stop leaves the head object in place, since MakeDevice still needs its description. The
    // shortened timings of SetUp, two tries 20 ms apart, keep this failure quick.
    m_pHead->Stop();
    EXPECT_EQ(Open(), -69999);
    EXPECT_FALSE(Dev()->IsOpen());
}

// With the real connect tries (six, 1000 ms apart) an open of a refusing address would take
// some six seconds; Stop from another thread ends it at once.
TEST_F(OpenTest, StopEndsTheConnectTriesOfAnOpenWithRealTimings)
{
    QxHeadTiming::ResetForTest();
    ASSERT_TRUE(RefuseConnections());
    MakeDevice();
    CQxXilinxTrellonDevice* p = Dev();
    const auto tpStart = std::chrono::steady_clock::now();
    // Open blocks through its retries, so it runs on a second thread and leaves this one free to
    // call Stop. If the wait below fails, the future's destructor still waits for Open to finish
    // before TearDown releases the device.
    auto fut = std::async(std::launch::async, [p] { return p->Open(nullptr); });
    // Long enough for the first refused try and well within the 1000 ms pause after it, so Stop
    // arrives while Open is waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    p->Stop();
    ASSERT_EQ(fut.wait_for(std::chrono::seconds(3)), std::future_status::ready);
    EXPECT_EQ(fut.get(), -69999);
    // The clock started before the 300 ms sleep, so Open has about 1200 ms to end after Stop.
    EXPECT_LT(std::chrono::steady_clock::now() - tpStart, std::chrono::milliseconds(1500));
    EXPECT_FALSE(p->IsOpen());
}

}  // namespace
