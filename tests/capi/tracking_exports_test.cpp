// Tracking-scan exports and the tracking start through the C interface: a Kestrin head on the
// simulated head beside a Dalbox box of the fake sibling library.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>
#include <string>

#include <qxld/qxld.h>

#include "accessory_fixture.h"

namespace {

constexpr uint32_t kRegFrameRate = 0x400014;
constexpr uint32_t kRegExposure = 0x400018;

// Both windows measure 64 by 256 (64 to 128 and 32 to 288 on the right), a size the head accepts.
// The rate of 1200 lies above the 1000 the head can run, so entering the mode shows the limit at
// work.
SQxLdTrackingScanPara ValidSet()
{
    SQxLdTrackingScanPara s{};
    s.nExposeTime = 321;
    s.nLeftCameraGain = 3;
    s.nRightCameraGain = 4;
    s.sLeftROI = {0, 64, 0, 256};
    s.sRightROI = {64, 128, 32, 288};
    s.nFrameRate = 1200;
    s.nOutputFrameRate = 100;
    return s;
}

// Every byte gets the same pattern, so a record that an export left alone still equals a fresh
// one.
SQxLdTrackingScanPara Marked()
{
    SQxLdTrackingScanPara s;
    std::memset(&s, 0x5A, sizeof(s));
    return s;
}

// Compares raw bytes, padding included, so it suits records filled by Marked() rather than ones
// set field by field.
bool Same(const SQxLdTrackingScanPara& a, const SQxLdTrackingScanPara& b)
{
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

// A start needs a non-null callback to get past its callback check; this one ignores what it is
// given.
void OnBatch(int32_t, const void*, void*) {}

// Calls of an operation on the fake Dalbox box since the last reset.
int DalboxOps(const char* szOp)
{
    // RTLD_NOLOAD finds the library only if it is already in the process, so the count comes from
    // the copy in use. A missing library or symbol gives -1.
    void* p = dlopen(QXLD_FAKES_DIR "/libQxDalboxDevice.so", RTLD_NOW | RTLD_NOLOAD);
    auto fn = p != nullptr ? reinterpret_cast<int (*)(const char*, char*, uint32_t)>(dlsym(p, "QxFakeLastOp")) : nullptr;
    return fn != nullptr ? fn(szOp, nullptr, 0) : -1;
}

class TrackingExports : public qxtest::AccessoryTest {
protected:
    // Reads the simulated head's register directly, so a check sees what was written there and not
    // what an export reports.
    uint32_t AtHead(uint32_t nAddress) { return m_pHead->Registers().PeekU32(nAddress); }
};

TEST_F(TrackingExports, CodesByDeviceKindAndHandle)
{
    SQxLdTrackingScanPara s = ValidSet();
    int nNotADevice = 0;
    struct Case {
        const char* szName;
        QxLdDeviceHandle hDevice;
        int nSet;
        int nGet;
        int nEnter;
        int nLeave;
    };
    // Only the read tells a null handle (-79995) from a handle that is no Kestrin head (-89995);
    // the other three exports answer -79995 for all rows.
    const Case cases[] = {
        {"Dalbox box", m_hDalbox, -79995, -89995, -79995, -79995},
        {"null handle", nullptr, -79995, -79995, -79995, -79995},
        {"handle naming no device", &nNotADevice, -79995, -89995, -79995, -79995},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szName);
        SQxLdTrackingScanPara sOut = Marked();
        EXPECT_EQ(QxLd_SetTrackingScanPara(c.hDevice, &s, 0), c.nSet);
        EXPECT_EQ(QxLd_GetTrackingScanPara(c.hDevice, &sOut), c.nGet);
        EXPECT_EQ(QxLd_SetToTrackingScanMode(c.hDevice, &sOut), c.nEnter);
        EXPECT_EQ(QxLd_RestoreToNonTrackingScanMode(c.hDevice, &sOut), c.nLeave);
        EXPECT_TRUE(Same(sOut, Marked()));
    }
    // Nothing reached the Kestrin head either.
    SQxLdTrackingScanPara sOut = Marked();
    // A set that had landed on this head would make the read answer 0.
    EXPECT_EQ(QxLd_GetTrackingScanPara(m_hHead, &sOut), -79993);

    // After this the missing SDK is reported ahead of the handle, so an old handle and a null one
    // get the same code.
    QxLd_Destroy();
    EXPECT_EQ(QxLd_SetTrackingScanPara(m_hHead, &s, 0), -60000);
    EXPECT_EQ(QxLd_GetTrackingScanPara(m_hHead, &sOut), -60000);
    EXPECT_EQ(QxLd_SetToTrackingScanMode(nullptr, nullptr), -60000);
    EXPECT_EQ(QxLd_RestoreToNonTrackingScanMode(nullptr, nullptr), -60000);
}

TEST_F(TrackingExports, StoreReadEnterAndLeave)
{
    // Before any set: -79993 and the record as it was.
    SQxLdTrackingScanPara sOut = Marked();
    EXPECT_EQ(QxLd_GetTrackingScanPara(m_hHead, &sOut), -79993);
    EXPECT_TRUE(Same(sOut, Marked()));
    // With nothing stored, a null record gets the same code as a valid one.
    EXPECT_EQ(QxLd_GetTrackingScanPara(m_hHead, nullptr), -79993);
    EXPECT_EQ(QxLd_SetToTrackingScanMode(m_hHead, nullptr), -79993);
    EXPECT_EQ(QxLd_RestoreToNonTrackingScanMode(m_hHead, nullptr), -79993);

    // The head's own check refuses a window of the wrong size and keeps nothing.
    SQxLdTrackingScanPara sBad = ValidSet();
    // One less than the valid 256 is enough for a refusal.
    sBad.sLeftROI.nBottom = 255;
    EXPECT_EQ(QxLd_SetTrackingScanPara(m_hHead, &sBad, 0), -79911);
    EXPECT_EQ(QxLd_GetTrackingScanPara(m_hHead, &sOut), -79993);

    const SQxLdTrackingScanPara s = ValidSet();
    ASSERT_EQ(QxLd_SetTrackingScanPara(m_hHead, &s, 0), 0);
    ASSERT_EQ(QxLd_GetTrackingScanPara(m_hHead, &sOut), 0);
    EXPECT_EQ(sOut.nExposeTime, 321);
    EXPECT_EQ(sOut.nFrameRate, 1200u);
    EXPECT_EQ(0, std::memcmp(&sOut.sRightROI, &s.sRightROI, sizeof(s.sRightROI)));

    // Taken before entering, which overwrites both registers; leaving must bring these values
    // back.
    const uint32_t nUserRate = AtHead(kRegFrameRate);
    const uint32_t nUserExposure = AtHead(kRegExposure);
    // Were the user's exposure already 321, the check after entering would pass without any write.
    ASSERT_NE(nUserExposure, 321u);
    // Entering without a record to fill still applies the set at the head.
    ASSERT_EQ(QxLd_SetToTrackingScanMode(m_hHead, nullptr), 0);
    EXPECT_EQ(AtHead(kRegExposure), 321u);
    EXPECT_EQ(AtHead(kRegFrameRate), 1000u);  // the head's highest rate

    SQxLdTrackingScanPara sRestored = Marked();
    ASSERT_EQ(QxLd_RestoreToNonTrackingScanMode(m_hHead, &sRestored), 0);
    EXPECT_EQ(sRestored.nExposeTime, static_cast<int32_t>(nUserExposure));
    EXPECT_EQ(AtHead(kRegExposure), nUserExposure);
    EXPECT_EQ(AtHead(kRegFrameRate), nUserRate);

    // A null record stores the head's current settings with the output rate given.
    ASSERT_EQ(QxLd_SetToTrackingScanMode(m_hHead, &sOut), 0);
    EXPECT_EQ(sOut.nFrameRate, 1000u);
    // Stored while still in tracking mode, so the exposure read back is 321 and not the user's;
    // the output rate goes from 100 to 50.
    ASSERT_EQ(QxLd_SetTrackingScanPara(m_hHead, nullptr, 50), 0);
    ASSERT_EQ(QxLd_GetTrackingScanPara(m_hHead, &sOut), 0);
    EXPECT_EQ(sOut.nOutputFrameRate, 50u);
    EXPECT_EQ(sOut.nExposeTime, 321);
    // The set stored inside the mode must not replace the user's settings kept for leaving.
    ASSERT_EQ(QxLd_RestoreToNonTrackingScanMode(m_hHead, nullptr), 0);
    EXPECT_EQ(AtHead(kRegExposure), nUserExposure);
}

TEST_F(TrackingExports, TrackingStartRefusesADalboxBoxAndLeavesItAlone)
{
    ASSERT_EQ(QxLd_BeginDetectLaser(m_hDalbox), 0);
    // Counted after the laser tool has begun, so calls made by that step don't look like calls of
    // the refused starts.
    const int nExposeCalls = DalboxOps("ConfigEyeExpose");
    const int nRateCalls = DalboxOps("SetFrameRate");
    // A lookup that fails both times would give -1 twice and make the later comparisons pass for
    // nothing.
    ASSERT_GE(nExposeCalls, 0);
    EXPECT_EQ(QxLd_StartAutoDetectForTracking(m_hDalbox, 0, 0, &OnBatch, nullptr), -79995);
    // The same box answers -79978 here instead of -79995, so the callback is checked before the
    // kind of device.
    EXPECT_EQ(QxLd_StartAutoDetectForTracking(m_hDalbox, 0, 0, nullptr, nullptr), -79978);
    EXPECT_EQ(QxLd_StartAutoDetectForTracking(nullptr, 0, 0, &OnBatch, nullptr), -79995);
    int nError = 1;
    EXPECT_FALSE(QxLd_IsCapturing(m_hDalbox, &nError));
    EXPECT_EQ(DalboxOps("ConfigEyeExpose"), nExposeCalls);
    EXPECT_EQ(DalboxOps("SetFrameRate"), nRateCalls);
    EXPECT_EQ(QxLd_StopAutoDetectForTracking(nullptr), -79995);
    QxLd_EndDetectLaser(m_hDalbox);
    QxLd_Destroy();
    EXPECT_EQ(QxLd_StartAutoDetectForTracking(m_hDalbox, 0, 0, &OnBatch, nullptr), -60000);
    EXPECT_EQ(QxLd_StopAutoDetectForTracking(m_hDalbox), -60000);
}

}  // namespace
