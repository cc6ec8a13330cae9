// Settings exports on one simulated head from two host threads at once: one thread changes a
// setting in a loop while another reads what the device keeps of it. Each read must give back
// one whole value that was written (ThreadSanitizer reports the unguarded field).
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <ostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <qxld/qxld.h>

#include "capi/open_device.h"
#include "sim/sim_head.h"
#include "support/test_env.h"

namespace settings_threads_test {

using Snapshot = std::vector<double>;

// Races a settings export against its reader on one simulated head and checks that no read returns
// a mixture of two writes. A table gives each setting a writer for two values, 0 and 1, and a
// reader that flattens what the device keeps into a list of doubles. The parameterised test first
// records the list each value leaves on its own, then lets a second thread alternate the values
// while its own thread reads, accepting just the two recorded lists. The fixture starts the head
// before the SDK, and both threads share its one device handle.
struct SRaceCase {
    // Also becomes the test's name through CaseName, so it must stay unique once spaces and
    // hyphens turn into underscores.
    const char* szName;
    // Writes the setting's value k (0 or 1); the export's code.
    std::function<int(QxLdDeviceHandle, int)> fnWrite;
    // Reads what the device keeps into *pOut; the export's code.
    std::function<int(QxLdDeviceHandle, Snapshot*)> fnRead;
    // False where both values leave the same trace (the race is there, the value effect not).
    bool bDistinct = true;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SRaceCase; without it a failure would print the record's raw bytes.
void PrintTo(const SRaceCase& c, std::ostream* pOs) { *pOs << c.szName; }

// The order is left, right, top, bottom: Rect(64, 1024, 128, 896) spans 960 across and 768 down. A
// function is needed because a bare braced list cannot be an operand of ?: in the rows below.
SQxLdROIRect Rect(int32_t nLeft, int32_t nRight, int32_t nTop, int32_t nBottom)
{
    return SQxLdROIRect{nLeft, nRight, nTop, nBottom};
}

// A bool reader of the (handle, error) shape as a snapshot.
template <typename Fn>
int ReadFlag(Fn fn, QxLdDeviceHandle h, Snapshot* pOut)
{
    // The error code is returned apart from the flag, so a failed read counts as a failure and its
    // 0.0 is not taken for a value.
    int nError = 0;
    const QxLdBool b = fn(h, &nError);
    *pOut = {b ? 1.0 : 0.0};
    return nError;
}

// Integers of this size and floats convert to double exactly, so snapshots can be compared with ==
// and need no tolerance.
const SRaceCase kCases[] = {
    {"frame rate", [](QxLdDeviceHandle h, int k) { return QxLd_SetFrameRate(h, k == 0 ? 100 : 250); },
     [](QxLdDeviceHandle h, Snapshot* p) {
         int n = 0;
         const int r = QxLd_GetFrameRate(h, &n);
         *p = {double(n)};
         return r;
     }},
    // The setter writes back the minimum width the format step keeps to (the same value).
    {"detection ROI and its format",
     [](QxLdDeviceHandle h, int k) {
         SQxLdROIRect sLeft = k == 0 ? Rect(0, 640, 0, 512) : Rect(64, 1024, 128, 896);
         SQxLdROIRect sRight = sLeft;
         return QxLd_ConfigDetectROI(h, &sLeft, &sRight);
     },
     [](QxLdDeviceHandle h, Snapshot* p) {
         // The format call takes both rectangles by writable pointer, so every read starts again
         // from the same 40 by 40 input; otherwise one read's result could feed the next.
         SQxLdROIRect sLeft = Rect(100, 140, 100, 140);
         SQxLdROIRect sRight = sLeft;
         const int r = QxLd_FormatDetectROI(h, &sLeft, &sRight, 0);
         *p = {double(sLeft.nLeft), double(sLeft.nRight), double(sLeft.nTop), double(sLeft.nBottom),
               double(sRight.nLeft), double(sRight.nRight), double(sRight.nTop), double(sRight.nBottom)};
         return r;
     },
     false},
    {"work range", [](QxLdDeviceHandle h, int k) { return QxLd_SetMaxWorkRange(h, k == 0 ? 100.0 : 300.0, k == 0 ? 900.0 : 1500.0); },
     [](QxLdDeviceHandle h, Snapshot* p) {
         // Both limits go into one snapshot, so a near limit of 100 paired with a far limit of
         // 1500 matches neither written pair and is caught.
         double dNear = 0.0;
         double dFar = 0.0;
         const int r = QxLd_GetMaxWorkRange(h, &dNear, &dFar);
         *p = {dNear, dFar};
         return r;
     }},
    {"ROI offset angle", [](QxLdDeviceHandle h, int k) { return QxLd_SetROIOffsetAngle(h, k == 0 ? 1.5f : -2.5f, k == 0 ? 3.0f : -4.0f); },
     [](QxLdDeviceHandle h, Snapshot* p) {
         float fLeft = 0.0f;
         float fRight = 0.0f;
         const int r = QxLd_GetROIOffsetAngle(h, &fLeft, &fRight);
         *p = {fLeft, fRight};
         return r;
     }},
    {"side-image colour exposure", [](QxLdDeviceHandle h, int k) { return QxLd_SetLRRGBExpose(h, k == 0 ? 500 : 2000); },
     [](QxLdDeviceHandle h, Snapshot* p) {
         // This getter returns the exposure itself and reports its code through the pointer, so
         // the code has to be passed on from nStatus.
         int nStatus = 0;
         const int n = QxLd_GetLRRGBExpose(h, &nStatus);
         *p = {double(n)};
         return nStatus;
     }},
    {"compression", [](QxLdDeviceHandle h, int k) { return QxLd_EnableCompress(h, k == 1); },
     [](QxLdDeviceHandle h, Snapshot* p) { return ReadFlag(QxLd_IsEnableCompress, h, p); }},
    {"white balance", [](QxLdDeviceHandle h, int k) { return QxLd_EnableISPAWB(h, k == 1); },
     [](QxLdDeviceHandle h, Snapshot* p) { return ReadFlag(QxLd_IsEnableISPAWB, h, p); }},
    {"low exposure", [](QxLdDeviceHandle h, int k) { return QxLd_EnableLowExp(h, k == 1); },
     [](QxLdDeviceHandle h, Snapshot* p) { return ReadFlag(QxLd_IsEnableLowExp, h, p); }},
    {"time stamps", [](QxLdDeviceHandle h, int k) { return QxLd_EnableTimeStamp(h, k == 1); },
     [](QxLdDeviceHandle h, Snapshot* p) { return ReadFlag(QxLd_IsEnableTimeStamp, h, p); }},
    {"capture mode", [](QxLdDeviceHandle h, int k) { return QxLd_SetCaptureMode(h, k == 0 ? 0 : 1); },
     [](QxLdDeviceHandle h, Snapshot* p) {
         // The mode is the return value and no status is requested, so this row is judged by the
         // value alone.
         const int n = QxLd_GetCaptureMode(h, nullptr);
         *p = {double(n)};
         return 0;
     }},
    {"side capture exposure", [](QxLdDeviceHandle h, int k) { return QxLd_ConfigSideCaptureExpose(h, 0, k == 0 ? 300 : 700); },
     [](QxLdDeviceHandle h, Snapshot* p) {
         // The camera stays out of the snapshot because both writes pass the same 0 for it; only
         // the exposure changes.
         int nCamera = 0;
         int nExpose = 0;
         const int r = QxLd_GetSideCaptureExpose(h, &nCamera, &nExpose);
         *p = {double(nExpose)};
         return r;
     }},
    {"left-eye origin", [](QxLdDeviceHandle h, int k) { return QxLd_EnableLeftEyeOrigin(h, k == 1); },
     [](QxLdDeviceHandle h, Snapshot* p) { return ReadFlag(QxLd_IsEnableLeftEyeOrigin, h, p); }},
    {"automatic cover", [](QxLdDeviceHandle h, int k) { return QxLd_EnableAutoCoverControl(h, k == 1); },
     [](QxLdDeviceHandle h, Snapshot* p) { return ReadFlag(QxLd_IsEnableAutoCoverControl, h, p); }},
    {"automatic cover timing",
     [](QxLdDeviceHandle h, int k) {
         // All three fields differ between the two values, so a mixture such as 100, 9000, 5
         // equals neither record.
         const SQxLdAutoCoverControlParam s = k == 0 ? SQxLdAutoCoverControlParam{100, 1000, 5}
                                                     : SQxLdAutoCoverControlParam{700, 9000, 40};
         return QxLd_SetAutoCoverControlParam(h, &s);
     },
     [](QxLdDeviceHandle h, Snapshot* p) {
         // Zeroed first: a getter that filled nothing would give two equal snapshots and stop the
         // test at its check that the values read back apart.
         SQxLdAutoCoverControlParam s{};
         const int r = QxLd_GetAutoCoverControlParam(h, &s);
         *p = {double(s.nStepMs), double(s.nTotalWaitMs), double(s.nTolerancePercent)};
         return r;
     }},
    // The kept tracking set is a record of many fields; a read must give one whole set.
    {"tracking scan set",
     [](QxLdDeviceHandle h, int k) {
         // Fields not set below stay zero for both values, so the two sets differ only in the ones
         // listed here.
         SQxLdTrackingScanPara s{};
         s.nExposeTime = k == 0 ? 321 : 654;
         s.nLeftCameraGain = k == 0 ? 3 : 5;
         s.sLeftROI = k == 0 ? Rect(0, 64, 0, 256) : Rect(128, 192, 64, 320);
         s.sRightROI = k == 0 ? Rect(64, 128, 32, 288) : Rect(256, 320, 96, 352);
         s.nFrameRate = k == 0 ? 1200 : 2400;
         s.nOutputFrameRate = k == 0 ? 100 : 300;
         return QxLd_SetTrackingScanPara(h, &s, 0);
     },
     [](QxLdDeviceHandle h, Snapshot* p) {
         // Eight numbers stand for the set, with two edges for each rectangle. Each differs
         // between the values, so exposure 321 beside frame rate 2400 shows a torn read.
         SQxLdTrackingScanPara s{};
         const int r = QxLd_GetTrackingScanPara(h, &s);
         *p = {double(s.nExposeTime), double(s.nLeftCameraGain), double(s.sLeftROI.nLeft), double(s.sLeftROI.nBottom),
               double(s.sRightROI.nLeft), double(s.sRightROI.nBottom), double(s.nFrameRate),
               double(s.nOutputFrameRate)};
         return r;
     }},
    {"servo motor installed", [](QxLdDeviceHandle h, int k) { return QxLd_InstallServoMotor(h, k == 1); },
     [](QxLdDeviceHandle h, Snapshot* p) { return ReadFlag(QxLd_IsInstallServoMotor, h, p); }},
};

// WithParamInterface is used rather than TestWithParam because the base is already a GoogleTest
// fixture, and a second Test base would make the class ambiguous.
class SettingsThreads : public qxtest::WorkDirTest, public ::testing::WithParamInterface<SRaceCase> {
protected:
    // The head must be running and listed in DeviceList.ini before the SDK starts and searches. A
    // failed ASSERT here skips the test body, but TearDown still runs.
    void SetUp() override
    {
        SQxSimHeadConfig cfg;
        cfg.strAddress = qxtest::UniqueLoopback();
        cfg.strSerial = "KESTRIN-THREADS";
        m_pHead = std::make_unique<CQxSimHead>(cfg);
        std::string strError;
        ASSERT_TRUE(m_pHead->Start(&strError)) << strError;
        m_oDir.WriteFile("DeviceList.ini", "[Global]\nDeviceCount=1\nDevice0=" + cfg.strAddress + "\n");
        int nInit = 0;
        ASSERT_EQ(QxLd_Init(&nInit), 0);
        // A null name takes the first device found, which is the single head listed above.
        m_hDevice = qxcapi::OpenSearched(0x10, nullptr, nullptr);
        ASSERT_NE(m_hDevice, nullptr);
    }
    // The SDK goes first, while the head can still answer it; stopping the head first would leave
    // an open device without its peer.
    void TearDown() override
    {
        QxLd_Destroy();
        if (m_pHead) {
            m_pHead->Stop();
        }
    }

    std::unique_ptr<CQxSimHead> m_pHead;
    // Set once before the writer thread starts and not changed afterwards, so the handle variable
    // itself needs no lock.
    QxLdDeviceHandle m_hDevice = nullptr;
};

// Must stay even. The writer sends (i + 1) % 2, so the last pass, i = 149, writes 0, the value the
// final check expects.
constexpr int kWrites = 150;
constexpr int kReads = 600;

TEST_P(SettingsThreads, ReaderSeesOnlyWrittenValues)
{
    const SRaceCase& c = GetParam();
    // What the device keeps after each value alone.
    Snapshot sKept[2];
    // Value 0 comes last, so the device holds 0 when the race starts and the writer's first value,
    // 1, is a real change.
    for (int k = 1; k >= 0; --k) {
        ASSERT_EQ(c.fnWrite(m_hDevice, k), 0) << "value " << k;
        ASSERT_EQ(c.fnRead(m_hDevice, &sKept[k]), 0);
    }
    if (c.bDistinct) {
        ASSERT_NE(sKept[0], sKept[1]) << "the two values must read back apart";
    }

    // A plain int is enough: only the writer thread touches it until join, and join makes its
    // final value visible here.
    int nWriteFailures = 0;
    std::thread oWriter([&] {
        for (int i = 0; i < kWrites; ++i) {
            nWriteFailures += c.fnWrite(m_hDevice, (i + 1) % 2) != 0 ? 1 : 0;
        }
    });
    // Failures are counted instead of asserted inside the loop, because an early return would
    // destroy a joinable std::thread and terminate the program.
    int nReadFailures = 0;
    int nStrange = 0;
    Snapshot sFirstStrange;
    for (int i = 0; i < kReads; ++i) {
        Snapshot s;
        if (c.fnRead(m_hDevice, &s) != 0) {
            ++nReadFailures;
        } else if (s != sKept[0] && s != sKept[1] && nStrange++ == 0) {
            // The counter goes up for each strange read, but only the first one, when its old
            // value was 0, is kept for the message.
            sFirstStrange = s;
        }
    }
    // Has to come before the checks: until then writes may still be running, and the final read
    // could see either value.
    oWriter.join();
    EXPECT_EQ(nWriteFailures, 0);
    EXPECT_EQ(nReadFailures, 0);
    EXPECT_EQ(nStrange, 0) << "a read gave a value never written, first: " << ::testing::PrintToString(sFirstStrange);
    // The last write (value 0) is what stays.
    Snapshot sLast;
    ASSERT_EQ(c.fnRead(m_hDevice, &sLast), 0);
    EXPECT_EQ(sLast, sKept[0]);
}

// GoogleTest accepts only letters, digits and underscores in these names, so "side-image colour
// exposure" becomes side_image_colour_exposure.
std::string CaseName(const ::testing::TestParamInfo<SRaceCase>& info)
{
    std::string str;
    for (const char* p = info.param.szName; *p != '\0'; ++p) {
        // The cast matters because std::isalnum is undefined for a negative char.
        str += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    }
    return str;
}

// ValuesIn copies the rows during static initialisation, so kCases has to be defined above this
// line in the same source file.
INSTANTIATE_TEST_SUITE_P(OnePairOfExports, SettingsThreads, ::testing::ValuesIn(kCases), CaseName);

}  // namespace settings_threads_test
