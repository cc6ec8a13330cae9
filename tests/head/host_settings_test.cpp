// Host-side and stored settings: defaults, what a change does, what survives in the head's
// data store, and what stays when storing fails.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "device_fixture.h"
#include "head/chain/device_records.h"
#include "head/xilinx_eye_cmd_executer.h"

namespace {

using qxtest::DeviceTest;

// Checks where a setting lives by choosing the state of the device. Without Open() only host-side
// values can change; with Open() the stored ones go to the head and a second device can read them
// back; after CutAndWait() the store fails while the device object remains usable.
class HostSettingsTest : public DeviceTest {
protected:
    // May be called twice in one test: the second call gives a new device on the same running
    // head, and the test goes on with the new pointer.
    CQxXilinxTrellonDevice* OpenDevice()
    {
        MakeDevice();
        EXPECT_EQ(Dev()->Open(nullptr), 0);
        return Dev();
    }
    // Returns once both ends know that the connection is gone. The head dropping its connections
    // does not mean that the executor has noticed, so its state is polled every 5 ms for up to 2
    // s. Without the second wait a setter could still find the executor online.
    void CutAndWait()
    {
        m_pHead->CutConnections();
        ASSERT_TRUE(NoConnectionsWithin(2000));
        const auto tpEnd = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (Dev()->_CmdExecuter()->IsOnline() && std::chrono::steady_clock::now() < tpEnd) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_FALSE(Dev()->_CmdExecuter()->IsOnline());
    }
};

// The device is made but not opened, so these setters and getters have to work with no connection.
TEST_F(HostSettingsTest, HostSideValuesStartAtTheirDefaultsAndFollowTheSetters)
{
    MakeDevice();
    CQxXilinxTrellonDevice* p = Dev();
    EXPECT_FALSE(p->IsEnableTransPicMode());
    EXPECT_TRUE(p->IsEnableAutoRotateSwingToStopAngle());
    EXPECT_FALSE(p->IsEnableSaveOriData());
    EXPECT_FALSE(p->IsEnableCompressWithRGB());
    EXPECT_EQ(p->GetImageBitDepth(), 8);
    EXPECT_EQ(p->GetImageConvertAlignPos(), 0);
    EXPECT_FALSE(p->IsDataLost());
    EXPECT_FALSE(p->IsCapturing());
    EXPECT_FALSE(p->IsConnected());
    // Starts opposite to the expected default, so the check fails if the getter returns 0 without
    // writing.
    bool b = false;
    EXPECT_EQ(p->IsEnableRotateRGBImage(&b), 0);
    EXPECT_TRUE(b);
    EXPECT_EQ(p->GetDescriptorWord(), p->GetDeviceInfo()->nHardwareVersion);

    EXPECT_EQ(p->EnableTransPicMode(true), 0);
    EXPECT_EQ(p->EnableAutoRotateSwingToStopAngle(false), 0);
    EXPECT_EQ(p->EnableSaveOriData(true), 0);
    EXPECT_EQ(p->EnableCompressWithRGB(true), 0);
    EXPECT_EQ(p->SetImageBitDepth(16), 0);
    EXPECT_EQ(p->SetImageConvertAlignPos(4), 0);
    EXPECT_EQ(p->SetDataLost(true), 0);
    EXPECT_EQ(p->EnableRotateRGBImage(false), 0);
    EXPECT_EQ(p->SetLRSensorImageType(3, 6), 0);
    EXPECT_EQ(p->SetLogisticsDataMode(2), 0);
    EXPECT_EQ(p->EnableSwingDebugMode(true), 0);
    EXPECT_EQ(p->EnableEncoderTimeStamp(true), 0);
    EXPECT_EQ(p->EnableTrackingDetect(true), 0);
    EXPECT_TRUE(p->IsEnableTransPicMode());
    EXPECT_FALSE(p->IsEnableAutoRotateSwingToStopAngle());
    EXPECT_TRUE(p->IsEnableSaveOriData());
    EXPECT_TRUE(p->IsEnableCompressWithRGB());
    EXPECT_EQ(p->GetImageBitDepth(), 16);
    EXPECT_EQ(p->GetImageConvertAlignPos(), 4);
    EXPECT_TRUE(p->IsDataLost());
    EXPECT_EQ(p->IsEnableRotateRGBImage(&b), 0);
    EXPECT_FALSE(b);
    int32_t nLeft = 0, nRight = 0;
    // Different values for left and right, 3 and 6, would reveal swapped sides.
    p->_GetSensorImageTypes(&nLeft, &nRight);
    EXPECT_EQ(nLeft, 3);
    EXPECT_EQ(nRight, 6);
    EXPECT_EQ(p->IsEnableRotateRGBImage(nullptr), -79993);
}

TEST_F(HostSettingsTest, TrackingParametersAndResultSurfaceAreAbsentUntilMade)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    SQxLdTrackingScanPara s{};
    // A marker: a getter that has nothing to give must leave the caller's structure alone.
    s.nExposeTime = 77;
    EXPECT_EQ(p->GetTrackingScanPara(&s), -79993);
    EXPECT_EQ(s.nExposeTime, 77);
    EXPECT_EQ(p->GetTrackingScanPara(nullptr), -79993);
    // An arbitrary non-null pointer that is only compared, never followed. It shows that a failed
    // call does not touch the output.
    IQxSurface* pISurface = reinterpret_cast<IQxSurface*>(0x1234);
    EXPECT_FALSE(p->GetAutoDetectResultSurface(&pISurface));
    EXPECT_EQ(pISurface, reinterpret_cast<IQxSurface*>(0x1234));
}

TEST_F(HostSettingsTest, StoredFlagsSurviveInTheHeadAndAreReadBackAtOpen)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    // One row per stored flag, with its default and its setter and getter, so the same steps run
    // on both device objects.
    struct SCase {
        const char* szName;
        bool bDefault;
        std::function<int(CQxXilinxTrellonDevice*, bool)> fnSet;
        std::function<int(CQxXilinxTrellonDevice*, bool*)> fnGet;
    };
    const std::vector<SCase> vetCases = {
        {"compress", true, [](auto* d, bool b) { return d->EnableCompress(b); },
         [](auto* d, bool* b) { return d->IsEnableCompress(b); }},
        {"local map", false, [](auto* d, bool b) { return d->EnableLocalMapDataLoad(b); },
         [](auto* d, bool* b) { return d->IsEnableLocalMapDataLoad(b); }},
        {"AWB", true, [](auto* d, bool b) { return d->EnableISPAWB(b); }, [](auto* d, bool* b) { return d->IsEnableISPAWB(b); }},
        {"CCM", true, [](auto* d, bool b) { return d->EnableISPCCM(b); }, [](auto* d, bool* b) { return d->IsEnableISPCCM(b); }},
        {"beautify", false, [](auto* d, bool b) { return d->EnableISPBeautify(b); },
         [](auto* d, bool* b) { return d->IsEnableISPBeautify(b); }},
    };
    for (const SCase& c : vetCases) {
        // The variable is loaded with the wrong answer first. For "compress", default true: it
        // starts false, the getter must make it true, the setter stores false, and the second read
        // must return false.
        bool b = !c.bDefault;
        EXPECT_EQ(c.fnGet(p, &b), 0);
        EXPECT_EQ(b, c.bDefault) << c.szName;
        EXPECT_EQ(c.fnSet(p, !c.bDefault), 0) << c.szName;
        EXPECT_EQ(c.fnGet(p, &b), 0);
        EXPECT_EQ(b, !c.bDefault) << c.szName;
    }
    // 1.25 and -2.5 have exact binary forms, so the round trip loses nothing to rounding.
    EXPECT_EQ(p->SetROIOffsetAngle(1.25f, -2.5f), 0);
    EXPECT_EQ(p->SetMaxWorkRange(100.0, 900.0), 0);
    EXPECT_EQ(p->SetLRRGBExpose(8000), 0);

    // A new device object on the same head reads them back at open.
    CQxXilinxTrellonDevice* q = OpenDevice();
    for (const SCase& c : vetCases) {
        // Starts at the default, the value a new device would show if it had not read the head.
        // Only a flag restored from the store can flip it.
        bool b = c.bDefault;
        EXPECT_EQ(c.fnGet(q, &b), 0);
        EXPECT_EQ(b, !c.bDefault) << c.szName;
    }
    float f1 = 0, f2 = 0;
    EXPECT_EQ(q->GetROIOffsetAngle(&f1, &f2), 0);
    EXPECT_FLOAT_EQ(f1, 1.25f);
    EXPECT_FLOAT_EQ(f2, -2.5f);
    double d1 = 0, d2 = 0;
    EXPECT_EQ(q->GetMaxWorkRange(&d1, &d2), 0);
    EXPECT_DOUBLE_EQ(d2, 900.0);
    int32_t n = 0;
    EXPECT_EQ(q->GetLRRGBExpose(&n), 0);
    EXPECT_EQ(n, 8000);
}

TEST_F(HostSettingsTest, AFailedStoreKeepsTheOldValueExceptForWorkRangeAndExposure)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    // The device was opened first, so the failures below come from the lost connection and not
    // from a device that was never opened.
    CutAndWait();
    const int nCompress = p->EnableCompress(false);
    EXPECT_NE(nCompress, 0);
    // The default is true and the refused change was false. Starting from false, the getter has to
    // write true, which shows that the old value stayed.
    bool b = false;
    EXPECT_EQ(p->IsEnableCompress(&b), 0);
    EXPECT_TRUE(b);
    EXPECT_NE(p->SetROIOffsetAngle(3.0f, 4.0f), 0);
    // 9 is neither the default nor the refused value. Reading 0 therefore proves both that the
    // getter wrote and that 3.0 was not kept.
    float f1 = 9, f2 = 9;
    p->GetROIOffsetAngle(&f1, &f2);
    EXPECT_EQ(f1, 0.0f);
    // Kept as specified: these two change even when storing fails.
    EXPECT_NE(p->SetLRRGBExpose(8000), 0);
    int32_t n = 0;
    p->GetLRRGBExpose(&n);
    EXPECT_EQ(n, 8000);
    EXPECT_NE(p->SetMaxWorkRange(1.0, 2.0), 0);
    double d1 = 0, d2 = 0;
    p->GetMaxWorkRange(&d1, &d2);
    EXPECT_DOUBLE_EQ(d2, 2.0);
}

// With no open connection there is nowhere to store, so the setters answer -1 and the host copy
// stays as it was: compress still reads true.
TEST_F(HostSettingsTest, StoredSettersBeforeOpenAnswerMinusOne)
{
    MakeDevice();
    EXPECT_EQ(Dev()->SetROIOffsetAngle(1.0f, 2.0f), -1);
    EXPECT_EQ(Dev()->EnableCompress(false), -1);
    bool b = false;
    Dev()->IsEnableCompress(&b);
    EXPECT_TRUE(b);
}

}  // namespace
