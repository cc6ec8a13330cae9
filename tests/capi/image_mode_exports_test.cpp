// Image and sensor mode exports: their frames on every kind of handle, what reaches the
// simulated head's registers, and the null buffers that never reach it.
#include "capi/advanced_fixture.h"
#include "support/loaded_fake.h"

namespace image_mode_test {

using qxadv::EAt;
using qxadv::ESig;
using qxadv::SFrameCase;

// Rows that resolve to the Kestrin head (every other kind misses) or to a Trellon-family head
// (the Dalbox box misses).
const std::vector<SFrameCase> kKestrinRows = {
    {"QxLd_OnlyTransOriImage", ESig::Bool, EAt::Result, -60000, -79995, -79995},
    {"QxLd_IsSupportBin", ESig::Flag, EAt::Result, 0, 0, 0},
    {"QxLd_IsEnableBinMode", ESig::BoolStatus, EAt::Result, 0, 0, 0},
    {"QxLd_SetImageBitDepth", ESig::Int, EAt::Result, -60000, -79995, -79995},
    {"QxLd_GetImageBitDepth", ESig::IntOut, EAt::Inline, -60000, -79995, -79995, 8},
    {"QxLd_SetImageConvertAlignPos", ESig::Int, EAt::Result, -60000, -79995, -79995},
    {"QxLd_GetImageConvertAlignPos", ESig::IntOut, EAt::Inline, -60000, -79995, -79995},
    {"QxLd_SetLRSensorType", ESig::Int, EAt::Result, -60000, -79995, -79995},
    {"QxLd_GetLRSensorType", ESig::IntOut, EAt::Status, -79995, -79995, -79995},
    {"QxLd_SetLRSensorImageType", ESig::IntInt, EAt::Result, -60000, -79995, -79995},
    {"QxLd_SetSensorLenType", ESig::Int, EAt::Result, -80000, -80000, -80000},
    {"QxLd_GetSensorLenType", ESig::IntOut, EAt::Status, -80000, -80000, -80000},
    {"QxLd_GetSensorStatus", ESig::Ptr, EAt::Result, -60000, -79995, -79995},
    {"QxLd_SetSensorColorMapData", ESig::Ptr, EAt::Result, -60000, -79995, -79995},
    {"QxLd_GetSensorColorMapData", ESig::Ptr, EAt::Result, -60000, -79995, -79995},
    {"QxLd_SetCamFeatureData", ESig::Int, EAt::Result, -60000, -79995, -79995},
    {"QxLd_GetCamFeatureData", ESig::IntOut, EAt::Result, -60000, -79995, -79995},
    {"QxLd_IsSupportCamFeatureData", ESig::BoolStatus, EAt::Status, -60000, -79995, -79995},
    {"QxLd_EnableQuickMode", ESig::Bool, EAt::Result, -60000, -79995, -89995},
    {"QxLd_IsEnableQuickMode", ESig::BoolStatus, EAt::Inline, -60000, -79995, -89995},
    {"QxLd_EnableSaveOriData", ESig::Bool, EAt::Result, -60000, -79995, -89995},
    {"QxLd_IsEnableSaveOriData", ESig::BoolStatus, EAt::Status, -60000, -79995, -89995},
    {"QxLd_EnableLocalMapDataLoad", ESig::Bool, EAt::Result, -60000, -79995, -89995},
    {"QxLd_IsEnableLocalMapDataLoad", ESig::BoolStatus, EAt::Inline, -60000, -79995, -89995},
};
// The three numbers are the answers before QxLd_Init, for a null handle and for a kind that
// misses: the mode switch gives -60000, -79995 and -80000. QxLd_QueryCurDataMode gives 0 in all
// three cases, so a 0 from it does not prove that a mode was found.
const std::vector<SFrameCase> kTrellonRows = {
    {"QxLd_SwitchTrellonImageDataMode", ESig::Int, EAt::Result, -60000, -79995, -80000},
    {"QxLd_GetTrellonImageDataMode", ESig::IntOut, EAt::Status, -60000, -79995, -80000},
    {"QxLd_QueryCurDataMode", ESig::Handle, EAt::Result, 0, 0, 0},
    {"QxLd_EnableAutoSwitchMode", ESig::BoolInt, EAt::Result, -79995, -79995, -79995},
    {"QxLd_IsEnableTrellonSwitchModeWhenDetect", ESig::BoolStatus, EAt::Status, -60000, -79995, -80000},
};
// Rows that reach every kind: only a null or unknown handle misses.
const std::vector<SFrameCase> kAnyKindRows = {
    {"QxLd_EnableTransPicMode", ESig::Bool, EAt::Result, -60000, -79995, -79995},
    {"QxLd_GetOriResolution", ESig::Ptr, EAt::Result, -60000, -79995, -79995},
};

// Brings open handles of all four kinds, with the Kestrin one backed by the simulated head whose
// registers the tests read.
class ImageModeExports : public qxadv::AdvancedExportTest {};
// Built on the plain work directory fixture, because these checks need an SDK that has not been
// initialised, and so no open handles.
class ImageModeBeforeInit : public qxtest::WorkDirTest {};

TEST_F(ImageModeBeforeInit, EachRowReportsItsNoSdkCode)
{
    qxadv::CheckBeforeInit(kKestrinRows);
    qxadv::CheckBeforeInit(kTrellonRows);
    qxadv::CheckBeforeInit(kAnyKindRows);
    int nStatus = 1;
    // The address of nStatus serves as a handle that is not null. The no-SDK code still wins, so
    // initialisation is tested before the handle, and the 1 left in nStatus shows that this export
    // returns the code and does not write the status.
    EXPECT_EQ(QxLd_GetImageBitDepth(&nStatus, &nStatus), -60000);  // with a handle as well
    EXPECT_EQ(nStatus, 1);
}

TEST_F(ImageModeExports, FramesOnEveryKindOfHandle)
{
    // The handles listed are the kinds that must miss. Corvane is absent from the next call
    // because it belongs to the Trellon family there, and the last table has no kind that misses.
    CheckFrames(kKestrinRows, {m_hDalbox, m_hTrellon, m_hCorvane});
    CheckFrames(kTrellonRows, {m_hDalbox});
    CheckFrames(kAnyKindRows, {});
    QxLd_EnableTrellonSwitchModeWhenDetect(nullptr, true);  // nothing to report, nothing happens
    QxLd_EnableTrellonSwitchModeWhenDetect(m_hDalbox, true);
}

// Export modes 0, 1, 1 with original-only transfer, and 2 select head modes 1, 5, 2 and 2.
TEST_F(ImageModeExports, DataModesReachTheHead)
{
    const struct {
        int nMode;
        bool bOriginalOnly;
        uint32_t nHeadMode;
    } kModes[] = {{0, false, 1}, {1, false, 5}, {1, true, 2}, {2, false, 2}};
    for (const auto& c : kModes) {
        SCOPED_TRACE(c.nMode);
        // Must come before the switch, which picks the head mode from this flag: mode 1 gives 5
        // with the flag off and 2 with it on. The last row turns it off again, so its 2 comes from
        // mode 2 itself.
        ASSERT_EQ(QxLd_OnlyTransOriImage(m_hKestrin, c.bOriginalOnly), 0);
        ASSERT_EQ(QxLd_SwitchTrellonImageDataMode(m_hKestrin, c.nMode), 0);
        // The mode sits in the low four bits; the mask drops the picture transfer bit 0x10, which
        // shares the register.
        EXPECT_EQ(Regs().PeekU32(0x10002C) & 0xF, c.nHeadMode);
    }
    ASSERT_EQ(QxLd_OnlyTransOriImage(m_hKestrin, false), 0);
    // Enabling the automatic switch applies its mode at once.
    ASSERT_EQ(QxLd_EnableAutoSwitchMode(m_hKestrin, true, 0), 0);
    // The table left head mode 2 here, so the 1 can only come from the automatic switch.
    EXPECT_EQ(Regs().PeekU32(0x10002C) & 0xF, 1u);
    int nStatus = 1;
    EXPECT_EQ(QxLd_GetTrellonImageDataMode(m_hKestrin, &nStatus), 0);
    EXPECT_EQ(nStatus, 0);
    EXPECT_EQ(QxLd_QueryCurDataMode(m_hKestrin), 0);
    // A plain switch writes the head but leaves the kept mode; the automatic switch keeps it.
    ASSERT_EQ(QxLd_SwitchTrellonImageDataMode(m_hKestrin, 1), 0);
    // The head now holds mode 5 for export mode 1, yet the query answers 0: it reports the kept
    // mode and does not read the register.
    EXPECT_EQ(QxLd_QueryCurDataMode(m_hKestrin), 0);
    ASSERT_EQ(QxLd_EnableAutoSwitchMode(m_hKestrin, true, 1), 0);
    EXPECT_EQ(QxLd_QueryCurDataMode(m_hKestrin), 1);
    EXPECT_EQ(QxLd_QueryCurDataMode(m_hDalbox), 0);
    // The fake Trellon head refuses the switch; the automatic switch still answers 0.
    EXPECT_EQ(QxLd_SwitchTrellonImageDataMode(m_hTrellon, 1), -80000);
    EXPECT_EQ(QxLd_EnableAutoSwitchMode(m_hTrellon, true, 1), 0);
    // Enabling the automatic switch above does not turn this setting on. The status of 0 marks the
    // false as a real answer rather than a failure.
    EXPECT_FALSE(QxLd_IsEnableTrellonSwitchModeWhenDetect(m_hKestrin, &nStatus));
    EXPECT_EQ(nStatus, 0);
}

// One export, a different route for each kind: the Dalbox call lands in its fake library, Corvane
// and the fake Trellon head answer -80000, and Kestrin shows the setting in a head register.
TEST_F(ImageModeExports, PictureTransferByKind)
{
    void* pDalboxLib = LoadedFakeLibrary("libQxDalboxDevice.so");
    ASSERT_NE(pDalboxLib, nullptr);
    auto fnLastOp = reinterpret_cast<int (*)(const char*, char*, uint32_t)>(dlsym(pDalboxLib, "QxFakeLastOp"));
    ASSERT_NE(fnLastOp, nullptr);
    // With no buffer this asks just for the number of calls so far. The check below compares
    // against it, so earlier calls of the same operation do no harm.
    const int nBefore = fnLastOp("EnableTransPicMode", nullptr, 0);
    EXPECT_EQ(QxLd_EnableTransPicMode(m_hDalbox, true), 0);
    char szArgs[16] = {};
    EXPECT_EQ(fnLastOp("EnableTransPicMode", szArgs, sizeof(szArgs)), nBefore + 1);
    EXPECT_STREQ(szArgs, "1");
    // Gives back the library reference; fnLastOp points into that library and is not used after
    // this.
    dlclose(pDalboxLib);
    EXPECT_EQ(QxLd_EnableTransPicMode(m_hCorvane, true), -80000);
    EXPECT_EQ(QxLd_EnableTransPicMode(m_hTrellon, true), -80000);  // the fake head's own answer
    ASSERT_EQ(QxLd_EnableTransPicMode(m_hKestrin, true), 0);
    ASSERT_EQ(QxLd_SwitchTrellonImageDataMode(m_hKestrin, 0), 0);
    // Export mode 0 is head mode 1, so the register holds 0x10 + 1 = 0x11. It is read without the
    // mask, which would hide the transfer bit.
    EXPECT_EQ(Regs().PeekU32(0x10002C), 0x11u);  // picture transfer adds 0x10 to the mode
}

// Register settings: what a setter writes and what a getter reads from the head.
TEST_F(ImageModeExports, SensorSettingsReachTheRegisters)
{
    ASSERT_EQ(QxLd_SetLRSensorType(m_hKestrin, 3), 0);
    EXPECT_EQ(Regs().PeekU32(0x400218), 3u);
    // A value other than the 3 just set, so a getter that merely remembered the last set value
    // would fail.
    Poke(0x400218, 5);
    int nStatus = 1;
    EXPECT_EQ(QxLd_GetLRSensorType(m_hKestrin, &nStatus), 5);
    EXPECT_EQ(nStatus, 0);

    ASSERT_EQ(QxLd_SetSensorLenType(m_hKestrin, 2), 0);
    EXPECT_EQ(Regs().PeekU32(0x40014C), 2u);
    Poke(0x40014C, 7);
    EXPECT_EQ(QxLd_GetSensorLenType(m_hKestrin, &nStatus), 7);
    EXPECT_EQ(nStatus, 0);

    ASSERT_EQ(QxLd_EnableQuickMode(m_hKestrin, true), 0);
    EXPECT_EQ(Regs().PeekU32(0x100228), 1u);
    EXPECT_TRUE(QxLd_IsEnableQuickMode(m_hKestrin, &nStatus));
    EXPECT_EQ(nStatus, 0);
    // Cleared behind the SDK's back after it was set to 1, so the false below must have been read
    // from the head. The null status pointer there is accepted.
    Poke(0x100228, 0);
    EXPECT_FALSE(QxLd_IsEnableQuickMode(m_hKestrin, nullptr));

    // The calls take no length, so the buffers must hold the whole 4096-byte map themselves.
    std::vector<uint8_t> vetMap(4096);
    for (size_t i = 0; i < vetMap.size(); ++i) {
        // Wraps at 256, so i = 37 gives 259 - 256 = 3. Neighbouring bytes differ, and a block that
        // arrives shifted by a few bytes does not compare equal.
        vetMap[i] = static_cast<uint8_t>(i * 7);
    }
    ASSERT_EQ(QxLd_SetSensorColorMapData(m_hKestrin, vetMap.data()), 0);
    std::vector<uint8_t> vetHead;
    ASSERT_TRUE(Regs().Peek(0x120008, vetHead));
    EXPECT_EQ(vetHead, vetMap);
    // Changes one byte on the head only: byte 10 was 70 and becomes 0xAB, while byte 11 stays 77.
    // Reading both back shows that the getter fetches the head's map and not a copy of what was
    // set.
    ASSERT_TRUE(Regs().Poke(0x120008, 10, {0xAB}));
    std::vector<uint8_t> vetRead(4096);
    ASSERT_EQ(QxLd_GetSensorColorMapData(m_hKestrin, vetRead.data()), 0);
    EXPECT_EQ(vetRead[10], 0xAB);
    EXPECT_EQ(vetRead[11], vetMap[11]);
}

// Settings the device keeps on the host side.
TEST_F(ImageModeExports, HostSideSettingsReadBack)
{
    int nStatus = 1;
    // Eight is the depth before any set; the 16 below shows the set value replacing it.
    EXPECT_EQ(QxLd_GetImageBitDepth(m_hKestrin, &nStatus), 8);
    EXPECT_EQ(nStatus, 0);
    ASSERT_EQ(QxLd_SetImageBitDepth(m_hKestrin, 16), 0);
    EXPECT_EQ(QxLd_GetImageBitDepth(m_hKestrin, nullptr), 16);
    ASSERT_EQ(QxLd_SetImageConvertAlignPos(m_hKestrin, 2), 0);
    EXPECT_EQ(QxLd_GetImageConvertAlignPos(m_hKestrin, &nStatus), 2);
    // Both values are tried because a getter stuck on one answer would pass half of the loop; both
    // settings end switched off.
    for (bool b : {true, false}) {
        ASSERT_EQ(QxLd_EnableSaveOriData(m_hKestrin, b), 0);
        EXPECT_EQ(QxLd_IsEnableSaveOriData(m_hKestrin, &nStatus), b);
        EXPECT_EQ(nStatus, 0);
        ASSERT_EQ(QxLd_EnableLocalMapDataLoad(m_hKestrin, b), 0);
        EXPECT_EQ(QxLd_IsEnableLocalMapDataLoad(m_hKestrin, &nStatus), b);
        EXPECT_EQ(nStatus, 0);
    }
    EXPECT_EQ(QxLd_SetLRSensorImageType(m_hKestrin, 1, 2), 0);
    uint8_t byStatus[3] = {9, 9, 9};
    EXPECT_EQ(QxLd_GetSensorStatus(m_hKestrin, byStatus), 0);
    // Starts at a value the call is expected to replace, so an out-pointer left unwritten is
    // noticed.
    int nFlags = -1;
    EXPECT_EQ(QxLd_GetCamFeatureData(m_hKestrin, &nFlags), 0);
    EXPECT_NE(nFlags, -1);
    // The answer itself is left open; the status alone tells that the question reached a head that
    // can answer it.
    QxLd_IsSupportCamFeatureData(m_hKestrin, &nStatus);
    EXPECT_EQ(nStatus, 0);
    SQxVideoResolution sRes{0, 0};
    EXPECT_EQ(QxLd_GetOriResolution(m_hKestrin, &sRes), 0);
    EXPECT_GT(sRes.nWidth, 0);
    SQxVideoResolution sDalbox{0, 0};
    EXPECT_EQ(QxLd_GetOriResolution(m_hDalbox, &sDalbox), 0);
    EXPECT_GT(sDalbox.nWidth, 0);
}

TEST_F(ImageModeExports, BinModeNeedsCapabilityBit15)
{
    EXPECT_FALSE(QxLd_IsSupportBin(m_hKestrin));
    int nStatus = 0;
    EXPECT_FALSE(QxLd_IsEnableBinMode(m_hKestrin, &nStatus));
    // False alone could also mean switched off; -80002 says that the head has no bin mode. The
    // null pointer below gives up that distinction but is accepted.
    EXPECT_EQ(nStatus, -80002);
    EXPECT_FALSE(QxLd_IsEnableBinMode(m_hKestrin, nullptr));
}

// The same fixture with a head that reports bin mode as a capability.
class ImageModeBinHead : public qxadv::AdvancedExportTest {
protected:
    // The bit is ORed in, 1 << 15 = 0x8000, so the head keeps its other capabilities.
    void _Configure(SQxSimHeadConfig& cfg) override { cfg.nRegCapability |= 1u << 15; }
};

TEST_F(ImageModeBinHead, BinModeReadsTheCachedFlag)
{
    EXPECT_TRUE(QxLd_IsSupportBin(m_hKestrin));
    int nStatus = 1;
    // Supported but not switched on: false again, this time with status 0 instead of the -80002 of
    // a head without the capability.
    EXPECT_FALSE(QxLd_IsEnableBinMode(m_hKestrin, &nStatus));
    EXPECT_EQ(nStatus, 0);
}

// A null buffer or out-pointer is refused before anything reaches the head.
TEST_F(ImageModeExports, NullBuffersNeverReachTheHead)
{
    // Opening the device has already sent requests; they are dropped here so that the empty list
    // below speaks for these five calls alone.
    m_pHead->ClearRequests();
    EXPECT_EQ(QxLd_GetSensorStatus(m_hKestrin, nullptr), -59998);
    EXPECT_EQ(QxLd_SetSensorColorMapData(m_hKestrin, nullptr), -59998);
    EXPECT_EQ(QxLd_GetSensorColorMapData(m_hKestrin, nullptr), -59998);
    EXPECT_EQ(QxLd_GetCamFeatureData(m_hKestrin, nullptr), -59998);
    EXPECT_EQ(QxLd_GetOriResolution(m_hKestrin, nullptr), -59998);
    EXPECT_TRUE(m_pHead->Requests().empty());
    // The handle test still comes first.
    EXPECT_EQ(QxLd_GetSensorColorMapData(nullptr, nullptr), -79995);
}

}  // namespace image_mode_test

namespace image_mode_test {

// A left sensor whose phase block holds 0xFF did not lock: its status byte is 0, the others 1.
class ImageModeUnlockedLeftSensor : public qxadv::AdvancedExportTest {
protected:
    void _BeforeOpen() override
    {
        // One 0xFF among the four bytes is enough for the left sensor to count as unlocked; the
        // other three hold ordinary values.
        ASSERT_TRUE(Regs().Poke(0x210000, 0, {0x12, 0xFF, 0x34, 0x56}));
    }
};

TEST_F(ImageModeUnlockedLeftSensor, SensorStatusCarriesEachSensorsLock)
{
    // Primed with 9, which is neither answer, so each byte must have been written by the call;
    // index 0 is the left sensor.
    uint8_t byStatus[3] = {9, 9, 9};
    ASSERT_EQ(QxLd_GetSensorStatus(m_hKestrin, byStatus), 0);
    EXPECT_EQ(byStatus[0], 0);
    EXPECT_EQ(byStatus[1], 1);
    EXPECT_EQ(byStatus[2], 1);
}

// The feature flags go to the head as one block, are kept, and set the sensor type they imply.
TEST_F(ImageModeExports, CameraFeatureFlagsReachTheHeadAndAreKept)
{
    // Forgets the register writes made while opening, so the loop below sees those of the setter.
    Regs().ClearWrites();
    ASSERT_EQ(QxLd_SetCamFeatureData(m_hKestrin, 0x8), 0);
    bool bBlock = false;
    for (const SQxSimRegWrite& w : Regs().Writes()) {
        // Looks through every write for a block with data at this address, because the setter also
        // writes the sensor type and the order is not fixed here.
        bBlock = bBlock || (w.nAddress == 0x120018 && !w.vetData.empty());
    }
    EXPECT_TRUE(bBlock) << "no feature block reached the head";
    EXPECT_EQ(Regs().PeekU32(0x400218), 1u);  // a colour side sensor
    int nFlags = -1;
    ASSERT_EQ(QxLd_GetCamFeatureData(m_hKestrin, &nFlags), 0);
    EXPECT_EQ(nFlags, 0x8);
    ASSERT_EQ(QxLd_SetCamFeatureData(m_hKestrin, 0), 0);
    // Clearing the flags must take the sensor type back from 1 to 0; a setter that wrote the type
    // just for a set flag would leave the 1 behind.
    EXPECT_EQ(Regs().PeekU32(0x400218), 0u);
    ASSERT_EQ(QxLd_GetCamFeatureData(m_hKestrin, &nFlags), 0);
    EXPECT_EQ(nFlags, 0);
}

}  // namespace image_mode_test
