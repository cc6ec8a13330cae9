// Tracking scan: validation, the stored set (key 55) and its load at open, entering and
// leaving the mode against the simulated head, and the output-rate thinning.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "device_fixture.h"
#include "head/device_app_data_store.h"
#include "head/frames/xilinx_trellon_result_block.h"
#include "head/wire_bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The accepted set from which the tests below make their variants. Both windows are 64 x 256, the
// rate is above the lower limit of 1000 and the output rate is below the frame rate. Fields not
// named here stay zero, among them the switches.
SQxLdTrackingScanPara ValidSet()
{
    SQxLdTrackingScanPara s{};
    s.eExposeMode = 0;
    s.nExposeTime = 321;
    s.nLeftCameraGain = 3;
    s.nRightCameraGain = 4;
    s.nDynamicScanAngle = 15;
    s.nFltrRgnTh = 9;
    // The order is left, right, top, bottom, so this window is 64 wide and 256 high; the right one
    // is 128 - 64 by 288 - 32.
    s.sLeftROI = {0, 64, 0, 256};
    s.sRightROI = {64, 128, 32, 288};
    s.nFrameRate = 1200;
    s.nOutputFrameRate = 100;
    return s;
}

class TrackingScanTest : public qxtest::DeviceTest {
protected:
    // A second call makes another device on the same simulated head. The tests then go on with the
    // new pointer and leave the earlier one alone.
    CQxXilinxTrellonDevice* OpenDevice()
    {
        MakeDevice();
        EXPECT_EQ(Dev()->Open(nullptr), 0);
        m_pHead->Registers().ClearWrites();
        return Dev();
    }
    // Fetches the record through the device's data store instead of asking for the device's own
    // set, so it shows what was really stored. An empty vector means the record could not be read.
    Bytes Stored(CQxXilinxTrellonDevice* p)
    {
        QxRef<IQxDeviceAppDataStore> pStore;
        EXPECT_EQ(p->GetDeviceAppDataStore(pStore.Out()), 0);
        Bytes vet(60);
        if (pStore->ReadAppData(55, vet.data(), 60) != 0) {
            return {};
        }
        return vet;
    }
    // Peeks into the simulated head's registers, so a match proves that the value arrived there
    // and not just in the device object.
    uint32_t FrameRateAtHead() { return m_pHead->Registers().PeekU32(0x400014); }
    uint32_t ExposureAtHead() { return m_pHead->Registers().PeekU32(0x400018); }
};

TEST_F(TrackingScanTest, ValidationTable)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    struct SCase {
        const char* szName;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*fnChange)(SQxLdTrackingScanPara&);
        int nWant;
    };
    // The valid case has to stay first: it fills vetStored, with which the refused cases compare.
    // The table also fixes the limits and the order of checks: 1000 with output 1001 fails on the
    // output rate, so 1000 itself is in range, and the calibration switch is reported before a
    // wrong window size.
    const std::vector<SCase> vetCases = {
        {"valid 1200 / 100", [](SQxLdTrackingScanPara&) {}, 0},
        {"calibration ROI on", [](SQxLdTrackingScanPara& s) { s.bIsEnableCalibROI = 1; }, -79912},
        {"left window 64 x 255", [](SQxLdTrackingScanPara& s) { s.sLeftROI.nBottom = 255; }, -79911},
        {"left window 65 wide", [](SQxLdTrackingScanPara& s) { s.sLeftROI.nRight = 65; }, -79911},
        {"right window 64 x 255", [](SQxLdTrackingScanPara& s) { s.sRightROI.nTop = 33; }, -79911},
        {"frame rate 999", [](SQxLdTrackingScanPara& s) { s.nFrameRate = 999; }, -79910},
        {"1000 with output 1001", [](SQxLdTrackingScanPara& s) {
             s.nFrameRate = 1000;
             s.nOutputFrameRate = 1001;
         }, -79909},
        {"1200 with output 1500", [](SQxLdTrackingScanPara& s) { s.nOutputFrameRate = 1500; }, -79909},
        {"calibration ROI wins over size", [](SQxLdTrackingScanPara& s) {
             s.bIsEnableCalibROI = 1;
             s.sLeftROI.nBottom = 1;
         }, -79912},
    };
    Bytes vetStored;
    for (const SCase& c : vetCases) {
        SCOPED_TRACE(c.szName);
        SQxLdTrackingScanPara s = ValidSet();
        c.fnChange(s);
        // The check is called by itself and again through the setter, so both have to give the
        // same code.
        EXPECT_EQ(p->_checkTrackingScanPara(s), c.nWant);
        EXPECT_EQ(p->SetTrackingScanPara(&s, 0), c.nWant);
        if (c.nWant == 0) {
            vetStored = Stored(p);
            ASSERT_EQ(vetStored.size(), 60u);
            // Byte 0 marks the record as valid; loading depends on it.
            EXPECT_EQ(vetStored[0], 1);
        } else {
            EXPECT_EQ(Stored(p), vetStored);  // a refused set never lands
        }
    }
}

TEST_F(TrackingScanTest, RefusedSetWritesNothing)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    SQxLdTrackingScanPara s = ValidSet();
    s.sLeftROI.nBottom = 255;
    EXPECT_EQ(p->SetTrackingScanPara(&s, 0), -79911);
    const Bytes vet = Stored(p);
    // Two outcomes count as nothing stored: no readable record, or one whose mark is 0.
    EXPECT_TRUE(vet.empty() || vet[0] == 0);
    SQxLdTrackingScanPara sOut{};
    // Without a valid set the getter refuses with -79993, the code that entering and leaving the
    // mode give as well.
    EXPECT_EQ(p->GetTrackingScanPara(&sOut), -79993);
}

TEST_F(TrackingScanTest, StoredFormKeepsSixteenBitsAndForcesTheSwitches)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    SQxLdTrackingScanPara s = ValidSet();
    s.eExposeMode = 0x10002;
    s.nExposeTime = 0x12345678;
    // The differences are still 0x40 and 0x100, so the window check passes, while the low 16 bits
    // of the edges are 0, 0x40, 0 and 0x100.
    s.sLeftROI = {0x10000, 0x10040, 0x20000, 0x20100};
    s.nFrameRate = 0x10000 + 1200;
    s.nOutputFrameRate = 0x10000 + 50;
    // The four switches are given as the opposite of what the device forces, so values merely
    // passed through would fail below.
    s.bIsSwingEnable = 1;
    s.bIsRGBEnable = 1;
    s.bIsStrobeEnable = 0;
    s.bIsAntiReflectGainEnable = 0;
    // The 7 has no effect because a set is given: the record holds the output rate 50 from the
    // set.
    ASSERT_EQ(p->SetTrackingScanPara(&s, 7), 0);
    // Built byte by byte, so a change of the stored layout shows up here. The exposure time keeps
    // all 32 bits, the mode 0x10002 shrinks to 2, and byte 1 and bytes 36 to 59 stay zero.
    const Bytes vetWant = [] {
        Bytes v(60, 0);
        v[0] = 1;
        QxWire::PutU16LE(v.data() + 2, 2);
        QxWire::PutU32LE(v.data() + 4, 0x12345678);
        QxWire::PutU16LE(v.data() + 8, 3);
        QxWire::PutU16LE(v.data() + 10, 4);
        QxWire::PutU16LE(v.data() + 12, 15);
        QxWire::PutU16LE(v.data() + 14, 9);
        const uint16_t nROIs[8] = {0, 0x40, 0, 0x100, 64, 128, 32, 288};
        // The eight edges take bytes 16 to 31, left window first; the last one, i = 7, lands at 16
        // + 14 = 30.
        for (int i = 0; i < 8; ++i) {
            QxWire::PutU16LE(v.data() + 16 + 2 * i, nROIs[i]);
        }
        // 0x10000 + 1200 = 66736 is stored as its low half, 1200; in the same way the output rate
        // becomes 50.
        QxWire::PutU16LE(v.data() + 32, 1200);
        QxWire::PutU16LE(v.data() + 34, 50);
        return v;
    }();
    EXPECT_EQ(Stored(p), vetWant);
    SQxLdTrackingScanPara sOut{};
    ASSERT_EQ(p->GetTrackingScanPara(&sOut), 0);
    EXPECT_EQ(sOut.nFrameRate, s.nFrameRate);
    EXPECT_EQ(sOut.bIsSwingEnable, 0);
    EXPECT_EQ(sOut.bIsRGBEnable, 0);
    EXPECT_EQ(sOut.bIsStrobeEnable, 1);
    EXPECT_EQ(sOut.bIsAntiReflectGainEnable, 1);
}

TEST_F(TrackingScanTest, OpenLoadsTheStoredSet)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    SQxLdTrackingScanPara s = ValidSet();
    ASSERT_EQ(p->SetTrackingScanPara(&s, 0), 0);

    // A second host opens the same head.
    CQxXilinxTrellonDevice* q = OpenDevice();
    SQxLdTrackingScanPara sOut{};
    // This device was never given a set, so what it returns was loaded from the head while it
    // opened.
    ASSERT_EQ(q->GetTrackingScanPara(&sOut), 0);
    EXPECT_EQ(0, std::memcmp(&sOut.sLeftROI, &s.sLeftROI, sizeof(s.sLeftROI)));
    EXPECT_EQ(0, std::memcmp(&sOut.sRightROI, &s.sRightROI, sizeof(s.sRightROI)));
    EXPECT_EQ(sOut.nExposeTime, 321);
    EXPECT_EQ(sOut.nFltrRgnTh, 9);
    EXPECT_EQ(sOut.nFrameRate, 1200u);
    EXPECT_EQ(sOut.nOutputFrameRate, 100u);
    // ValidSet leaves this switch at 0; the 1 comes from the forcing.
    EXPECT_EQ(sOut.bIsStrobeEnable, 1);

    // An unmarked record (first byte 0) leaves no valid set.
    QxRef<IQxDeviceAppDataStore> pStore;
    ASSERT_EQ(q->GetDeviceAppDataStore(pStore.Out()), 0);
    Bytes vetZero(60, 0);
    // Gives the exposure field a value while the mark in byte 0 stays 0, to show that the fields
    // of an unmarked record are not taken over.
    vetZero[4] = 5;
    ASSERT_EQ(pStore->WriteAppData(55, vetZero.data(), 60), 0);
    pStore.Reset();
    CQxXilinxTrellonDevice* r = OpenDevice();
    SQxLdTrackingScanPara sLoaded{};
    // Preset to 1, so the 0 expected below proves that the loader overwrites the caller's struct
    // even without a valid record.
    sLoaded.nExposeTime = 1;
    EXPECT_NE(r->_LoadTrackingScanPara(&sLoaded), 1);
    EXPECT_EQ(sLoaded.nExposeTime, 0);
    EXPECT_EQ(sLoaded.bIsSwingEnable, 0);
    // The forced switches are filled in even when no valid set was found.
    EXPECT_EQ(sLoaded.bIsStrobeEnable, 1);
    EXPECT_EQ(sLoaded.bIsAntiReflectGainEnable, 1);
    EXPECT_EQ(r->GetTrackingScanPara(&sOut), -79993);
}

TEST_F(TrackingScanTest, CurrentSettingsAsTheSet)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    // The head's windows are not 64 x 256 yet.
    EXPECT_EQ(p->SetTrackingScanPara(nullptr, 100), -79911);
    // A valid set has to be stored and the mode entered first; that is what brings the head's
    // windows to 64 x 256.
    SQxLdTrackingScanPara s = ValidSet();
    ASSERT_EQ(p->SetTrackingScanPara(&s, 0), 0);
    ASSERT_EQ(p->SetToTrackingScanMode(nullptr), 0);
    // Now the head runs 64 x 256 windows at its highest rate (1000).
    ASSERT_EQ(p->SetTrackingScanPara(nullptr, 1001), -79909);
    // With a null set the second argument is the output rate and the rest comes from the head.
    // 1001 was refused because the head runs at 1000, although the stored set says 1200.
    ASSERT_EQ(p->SetTrackingScanPara(nullptr, 100), 0);
    SQxLdTrackingScanPara sOut{};
    ASSERT_EQ(p->GetTrackingScanPara(&sOut), 0);
    EXPECT_EQ(sOut.nOutputFrameRate, 100u);
    // 1000 is the rate the head runs at; 1200 would mean that the old set was kept.
    EXPECT_EQ(sOut.nFrameRate, 1000u);
    EXPECT_EQ(sOut.nExposeTime, 321);
    EXPECT_EQ(sOut.sLeftROI.nRight - sOut.sLeftROI.nLeft, 64);
}

TEST_F(TrackingScanTest, EnterAndLeave)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    // Taken before the mode is entered, as the values that leaving has to bring back.
    const uint32_t nUserRate = FrameRateAtHead();
    const uint32_t nUserExposure = ExposureAtHead();
    // If the user's exposure were 321 already, the checks below could not tell the tracking
    // settings from the restored ones.
    ASSERT_NE(nUserExposure, 321u);
    EXPECT_EQ(p->SetToTrackingScanMode(nullptr), -79993);

    SQxLdTrackingScanPara s = ValidSet();
    ASSERT_EQ(p->SetTrackingScanPara(&s, 0), 0);
    SQxLdTrackingScanPara sApplied{};
    ASSERT_EQ(p->SetToTrackingScanMode(&sApplied), 0);
    EXPECT_EQ(sApplied.nFrameRate, 1000u);  // the head's highest rate
    EXPECT_EQ(FrameRateAtHead(), 1000u);
    EXPECT_EQ(ExposureAtHead(), 321u);

    // Entering again keeps the user's settings as the backup.
    ASSERT_EQ(p->SetToTrackingScanMode(nullptr), 0);
    // Had the second entry saved again, the backup would now hold the tracking values 1000 and 321
    // in place of the user's.
    SQxLdTrackingScanPara sRestored{};
    ASSERT_EQ(p->RestoreToNonTrackingScanMode(&sRestored), 0);
    EXPECT_EQ(sRestored.nFrameRate, nUserRate);
    EXPECT_EQ(sRestored.nExposeTime, static_cast<int32_t>(nUserExposure));
    EXPECT_EQ(FrameRateAtHead(), nUserRate);
    EXPECT_EQ(ExposureAtHead(), nUserExposure);

    // Entering after leaving saves the settings of then.
    ASSERT_EQ(p->SetToTrackingScanMode(nullptr), 0);
    ASSERT_EQ(p->RestoreToNonTrackingScanMode(&sRestored), 0);
    EXPECT_EQ(sRestored.nFrameRate, nUserRate);
}

TEST_F(TrackingScanTest, LeavingBeforeEnteringAppliesTheZeroBackup)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    // No set is stored yet, so leaving is refused just as entering is.
    EXPECT_EQ(p->RestoreToNonTrackingScanMode(nullptr), -79993);
    SQxLdTrackingScanPara s = ValidSet();
    ASSERT_EQ(p->SetTrackingScanPara(&s, 0), 0);
    SQxLdTrackingScanPara sRestored;
    // Filled with a pattern so that the compare with zeros proves the whole struct was written.
    std::memset(&sRestored, 0x5A, sizeof(sRestored));
    ASSERT_EQ(p->RestoreToNonTrackingScanMode(&sRestored), 0);
    const SQxLdTrackingScanPara sZero{};
    EXPECT_EQ(0, std::memcmp(&sRestored, &sZero, sizeof(sZero)));
    // The zero backup reaches the head too: both registers read 0 afterwards.
    EXPECT_EQ(FrameRateAtHead(), 0u);
    EXPECT_EQ(ExposureAtHead(), 0u);
}

class OutputRateTest : public qxtest::DeviceTest {
protected:
    // The caller gets the block with a reference of its own. Feed hands that reference to the
    // filter and releases just the block that comes out.
    IQxTrellonResultBlock* Block(uint64_t nTimeStamp)
    {
        SQxTrellonResultBlockInit s;
        s.nTimeStamp = nTimeStamp;
        s.spParam = std::make_shared<SQxPointConvertParam>();
        IQxTrellonResultBlock* pI = nullptr;
        EXPECT_TRUE(QxCreateXilinxTrellonResultBlock(s, &pI));
        return pI;
    }
    // Feeds a frame; the time stamp handed on, or -1.
    int64_t Feed(CQxXilinxTrellonDevice* p, uint64_t nTimeStamp)
    {
        // The filter may return the frame just fed, an earlier one it held back, or null, so the
        // stamp says which frame was let through.
        IQxTrellonResultBlock* pIOut = p->_FilterOutputRate(Block(nTimeStamp));
        if (pIOut == nullptr) {
            return -1;
        }
        // The stamp has to be read before Release, which may destroy the block.
        const int64_t n = static_cast<int64_t>(pIOut->GetTimeStamp());
        pIOut->Release();
        return n;
    }
};

TEST_F(OutputRateTest, ClosestFramePerPeriod)
{
    CQxXilinxTrellonDevice* p = MakeDevice();
    // Stamps are in microseconds, so 100 frames a second means one frame due every 10000.
    p->_SetOutputRateForTest(100);
    EXPECT_EQ(p->_FilterOutputRate(nullptr), nullptr);
    std::vector<int64_t> vetOut;
    // The filter can hold a frame until the next one shows which is closer. 9000 comes out when
    // 12000 is fed, being 1000 away from 10000 and not 2000; 21000 comes out at once because it
    // beats the held 18000.
    for (uint64_t t = 0; t <= 30000; t += 3000) {
        vetOut.push_back(Feed(p, t));
    }
    // Due 10000: 9000 beats 12000. Due 20000: 21000 beats 18000. Due 30000: 30000 itself.
    EXPECT_EQ(vetOut, std::vector<int64_t>({0, -1, -1, -1, 9000, -1, -1, 21000, -1, -1, 30000}));
    EXPECT_EQ(p->_FilterOutputRate(nullptr), nullptr);
    // The null fed before leaves the thinning as it was: after 30000 the next frame is due at
    // 40000, so 33000 is not handed on.
    EXPECT_EQ(Feed(p, 33000), -1);

    // Switching tracking detection starts the thinning over: the next frame goes out.
    EXPECT_EQ(p->EnableTrackingDetect(true), 0);
    // Without the restart 34000 would have to wait for the frame due at 40000.
    EXPECT_EQ(Feed(p, 34000), 34000);
    EXPECT_EQ(Feed(p, 35000), -1);
    EXPECT_EQ(p->EnableTrackingDetect(false), 0);
}

}  // namespace
