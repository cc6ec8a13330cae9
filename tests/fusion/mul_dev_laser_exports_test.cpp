// The multi-head laser exports over a group of simulated heads (and of fake Dalbox boxes for
// the static scan): the tool as the host's handle from begin to end, the group's settings and
// queries through it, and bad arguments answered before the tool changes.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capi/host_call_probe.h"
#include "fusion/multi_dev_laser_fixture.h"
#include "support/log_capture.h"
#include "qxld/qxld_errors.h"
#include "qxld/qxld_laser.h"
#include "qxld/qxld_mul_dev_laser.h"
#include "qxld/qxld_sdk.h"

namespace mul_dev_laser_exports_test {

using multi_dev_laser_fixture::MultiDevLaserTest;

// Drives the exported calls of the group laser tool and checks their return codes, output values
// and behaviour across threads. A test adds its devices, calls Begin to fill m_hTool and works
// through that handle; TearDown stops and ends what is left, so m_hTool must be null once the tool
// is gone. Line results come from frames pushed on the heads and reach a callback, while status
// codes reach a notifier after StaticScan has walked the boxes. What a callback records is shared
// with the test thread through atomics or a mutex, and the test waits with a time limit before it
// reads.
struct SStatuses {
    std::mutex oLock;
    std::vector<int> vet;
    // Returns a copy made under the lock, so a test can compare it while the notifier may still be
    // appending.
    std::vector<int> Get()
    {
        std::lock_guard<std::mutex> guard(oLock);
        return vet;
    }
};

void OnStatus(int nStatus, void* pUser)
{
    // The user pointer comes back exactly as it was registered, so the SStatuses has to live until
    // the notifier is cleared or the tool has ended.
    auto* p = static_cast<SStatuses*>(pUser);
    std::lock_guard<std::mutex> guard(p->oLock);
    p->vet.push_back(nStatus);
}

class MulDevLaserExports : public MultiDevLaserTest {
protected:
    void TearDown() override
    {
        if (m_hTool != nullptr) {
            // The stop comes before the end, and both before the base class tears down, because
            // the tool was begun over the fixture's devices. The results are ignored: a tool that
            // is not running is fine here.
            QxLd_StopMulDeviceAutoDetect(m_hTool);
            QxLd_EndMultiDeviceDetectLaser(&m_hTool);
        }
        MultiDevLaserTest::TearDown();
    }
    // One static scan of every box to its end, which the status notifier hears as status 1;
    // fnBeforeFinish runs as each box has streamed, before it finishes.
    void StaticScan(const std::function<void()>& fnBeforeFinish = {})
    {
        // Type and scan mode are set on each call, so a second scan on the same tool does not
        // depend on what the test changed in between.
        ASSERT_EQ(QxLd_SetMulDevType(m_hTool, 1), 0);
        ASSERT_EQ(QxLd_SetMulStaticDevScanMode(m_hTool, 0), 0);
        ASSERT_EQ(QxLd_StartMulDeviceAutoDetect(m_hTool, nullptr, nullptr), 0);
        // The entry points are looked up by name but typed from their declarations, so a changed
        // signature fails to compile. A failed lookup stops the helper before a null pointer is
        // called.
        auto fnDeliver = BoxEntry<decltype(&QxFakeDalboxDeliverBlock)>("QxFakeDalboxDeliverBlock");
        auto fnFinish = BoxEntry<decltype(&QxFakeDalboxRaiseFinish)>("QxFakeDalboxRaiseFinish");
        ASSERT_TRUE(fnDeliver != nullptr && fnFinish != nullptr);
        for (size_t k = 0; k < m_boxes.size(); ++k) {
            SCOPED_TRACE(k);
            // A non-zero answer is taken as a box that is not streaming yet, and the delivery is
            // repeated for up to five seconds. The first 0 ends the wait, so each box gets one
            // accepted block before its finish is raised, and only then is the next box tried.
            ASSERT_TRUE(qxtest::WaitUntil([&] { return fnDeliver(m_boxes[k].Get(), 1000, 0) == 0; },
                                          std::chrono::seconds(5)))
                << "box " << k << " never streamed";
            if (fnBeforeFinish) {
                fnBeforeFinish();
            }
            ASSERT_EQ(fnFinish(m_boxes[k].Get()), 0);
        }
    }
    // The tool over every device of the fixture, begun through the export.
    QxLdMulDevLaserHandle Begin(int* pnStatus = nullptr)
    {
        // A group without simulated heads consists of the boxes alone. The list is kept in a
        // member so that tests can name a device by its index after the call.
        m_vetHandles = Handles(m_heads.empty() ? BoxDevices() : Devices());
        m_hTool = QxLd_BeginMultiDeviceDetectLaser(m_vetHandles.data(), static_cast<int>(m_vetHandles.size()),
                                                   pnStatus);
        return m_hTool;
    }
    std::vector<IQxDevice*> BoxDevices()
    {
        std::vector<IQxDevice*> vet;
        for (auto& box : m_boxes) {
            vet.push_back(box.Get());
        }
        return vet;
    }
    // For state that a test wants to see from behind the exports. The cast relies on the handle
    // being the tool's IQxDetectLaser pointer and is valid only while the tool lives.
    IQxDetectLaser* Tool() { return static_cast<IQxDetectLaser*>(m_hTool); }

    std::vector<void*> m_vetHandles;
    // Null means there is no tool; TearDown goes by this value.
    QxLdMulDevLaserHandle m_hTool = nullptr;
};

// End takes the address of the handle and nulls it. A null handle then ends with 0, while a stale
// value that is not null is an error, so a host that copies its handle has to drop the copies
// itself.
TEST_F(MulDevLaserExports, TheToolIsTheHandleFromBeginToEnd)
{
    AddGroup(2);
    ASSERT_NE(Begin(), nullptr) << "no status pointer, still a tool";
    // End clears m_hTool, so the old value is saved here for the calls after it.
    const QxLdMulDevLaserHandle hSaved = m_hTool;
    // The first device of the list is the master here; a null device is answered with false.
    EXPECT_TRUE(QxLd_IsMasterDev(m_hTool, m_vetHandles[0]));
    EXPECT_FALSE(QxLd_IsMasterDev(m_hTool, m_vetHandles[1]));
    EXPECT_FALSE(QxLd_IsMasterDev(m_hTool, nullptr));

    ASSERT_EQ(QxLd_EndMultiDeviceDetectLaser(&m_hTool), 0);
    EXPECT_EQ(m_hTool, nullptr);
    EXPECT_EQ(QxLd_EndMultiDeviceDetectLaser(&m_hTool), 0) << "ended already";
    // The old value is no tool any more: answered, never followed.
    EXPECT_EQ(QxLd_MulDevDetectLaser(hSaved), QXLD_E_TOOL_MISSING);
    // 5 is a marker: a refused getter must leave the caller's variable alone.
    int nType = 5;
    EXPECT_EQ(QxLd_GetMulDevType(hSaved, &nType), QXLD_E_TOOL_MISSING);
    EXPECT_EQ(nType, 5);
    // The notifier setter answers a dead handle with QXLD_E_BAD_HANDLE where the other calls here
    // give QXLD_E_TOOL_MISSING, so a host cannot test for one code alone.
    EXPECT_EQ(QxLd_SetMulDevStatusNotify(hSaved, OnStatus, nullptr), QXLD_E_BAD_HANDLE);
    QxLdMulDevLaserHandle hAgain = hSaved;
    EXPECT_EQ(QxLd_EndMultiDeviceDetectLaser(&hAgain), QXLD_E_TOOL_MISSING);

    // Starts at 1, so that the 0 below proves Begin wrote it.
    int nStatus = 1;
    ASSERT_NE(Begin(&nStatus), nullptr);
    EXPECT_EQ(nStatus, 0);
}

// Each value is read back into a variable that starts out different, which catches a getter that
// returns 0 without writing. The code for a null output depends on the getter: QXLD_E_EMPTY for
// the type and the static scan mode, QXLD_E_NULL_INPUT for the overlay type.
TEST_F(MulDevLaserExports, GroupSettingsGoToTheToolAndComeBack)
{
    AddGroup(2);
    ASSERT_NE(Begin(), nullptr);
    ASSERT_EQ(QxLd_SetMulDevType(m_hTool, 1), 0);
    int nType = -1;
    ASSERT_EQ(QxLd_GetMulDevType(m_hTool, &nType), 0);
    EXPECT_EQ(nType, 1);
    EXPECT_EQ(QxLd_GetMulDevType(m_hTool, nullptr), QXLD_E_EMPTY);
    ASSERT_EQ(QxLd_SetMulStaticDevScanMode(m_hTool, 1), 0);
    int nMode = -1;
    ASSERT_EQ(QxLd_GetMulStaticDevScanMode(m_hTool, &nMode), 0);
    EXPECT_EQ(nMode, 1);
    EXPECT_EQ(QxLd_GetMulStaticDevScanMode(m_hTool, nullptr), QXLD_E_EMPTY);
    ASSERT_EQ(QxLd_SetMulDevOverlayProcessType(m_hTool, 2), 0);
    int nOverlay = -1;
    ASSERT_EQ(QxLd_GetMulDevOverlayProcessType(m_hTool, &nOverlay), 0);
    EXPECT_EQ(nOverlay, 2);
    EXPECT_EQ(QxLd_GetMulDevOverlayProcessType(m_hTool, nullptr), QXLD_E_NULL_INPUT);

    ASSERT_EQ(QxLd_EnableMulDevPointCloudCache(m_hTool, true), 0);
    int nStatus = 1;
    // This query returns the setting itself, and its error code goes out through the pointer.
    EXPECT_TRUE(QxLd_IsEnableMulDevPointCloudCache(m_hTool, &nStatus));
    EXPECT_EQ(nStatus, 0);
    ASSERT_EQ(QxLd_SetMulDevLaserEncoderResolution(m_hTool, 2048), 0);
    int nResolution = 0;
    ASSERT_EQ(QxLd_GetMulDevLaserEncoderResolution(m_hTool, &nResolution), 0);
    EXPECT_EQ(nResolution, 2048);
    ASSERT_EQ(QxLd_ConfigMulDevLaserRollerRadius(m_hTool, 12.5), 0);
    double dRadius = 0;
    ASSERT_EQ(QxLd_GetMulDevLaserRollerRadius(m_hTool, &dRadius), 0);
    // 12.5 has an exact binary form, so comparing the doubles with == holds.
    EXPECT_EQ(dRadius, 12.5);
    // The height filter takes everything below the height, whatever the calibration.
    ASSERT_EQ(QxLd_ConfigMulDevLaserLineFilterHeight(m_hTool, 40.0), 0);
    // The single height becomes the upper end of a range: 40.0 is read back as dMax 40.0, with a
    // very low fixed dMin.
    SQxLaserFilterRange sRange{};
    ASSERT_EQ(Tool()->GetLineFilterRange(16, &sRange), 0);
    EXPECT_EQ(sRange.dMin, -99999999999.0);
    EXPECT_EQ(sRange.dMax, 40.0);
}

// Direction and speed take effect separately. The first call keeps direction 0 and speed 5.0; the
// second is refused for its speed of -1.0 but has already switched the direction to 1, so the kept
// 5.0 reads as -5.0. An error code from this call therefore does not mean that the tool is
// unchanged.
TEST_F(MulDevLaserExports, RunDirectionIsSetAlthoughTheSpeedIsRefused)
{
    AddGroup(2);
    ASSERT_NE(Begin(), nullptr);
    ASSERT_EQ(QxLd_ConfigMulDevLaserObjRunSpeedValue(m_hTool, 0, 5.0), 0);
    EXPECT_EQ(QxLd_ConfigMulDevLaserObjRunSpeedValue(m_hTool, 1, -1.0), QXLD_E_BAD_SLOT);
    EXPECT_EQ(Tool()->GetObjRunDirection(), 1u);
    EXPECT_EQ(Tool()->GetObjRunSpeedValue(), -5.0) << "the kept speed follows the direction";
}

TEST_F(MulDevLaserExports, ParamRangeIsWhatBothHeadsAccept)
{
    AddGroup(2);
    // The group's range is the overlap of the heads' ranges: the larger minimum of 0 and 10 is 10,
    // and the smaller maximum of 100 and 80 is 80.
    SetRateRange(0, 0, 100);
    SetRateRange(1, 10, 80);
    ASSERT_NE(Begin(), nullptr);
    int nMin = -1;
    int nMax = -1;
    ASSERT_EQ(QxLd_QueryMulDevParamRange(m_hTool, 1, &nMin, &nMax), 0);
    EXPECT_EQ(nMin, 10);
    EXPECT_EQ(nMax, 80);
    // Serves as the one valid output in both refused calls. With either pointer null, neither
    // output may be written.
    int nUntouched = 7;
    EXPECT_EQ(QxLd_QueryMulDevParamRange(m_hTool, 1, &nUntouched, nullptr), QXLD_E_NULL_INPUT);
    EXPECT_EQ(QxLd_QueryMulDevParamRange(m_hTool, 1, nullptr, &nUntouched), QXLD_E_NULL_INPUT);
    EXPECT_EQ(nUntouched, 7);
}

// A group without a Kestrin head has no range: the tool's code, not a success.
TEST_F(MulDevLaserExports, ParamRangeWithoutKestrinHeadsIsRefused)
{
    AddBox(0);
    AddBox(1);
    ASSERT_NE(Begin(), nullptr);
    // Two different start values, so a write to either one, or a swap, would show.
    int nMin = 7;
    int nMax = 9;
    EXPECT_EQ(QxLd_QueryMulDevParamRange(m_hTool, 1, &nMin, &nMax), QXLD_E_NOT_SUPPORTED);
    EXPECT_EQ(nMin, 7);
    EXPECT_EQ(nMax, 9);
}

TEST_F(MulDevLaserExports, ArgumentsThatCannotBeReadChangeNothing)
{
    AddGroup(2);
    ASSERT_NE(Begin(), nullptr);
    EXPECT_EQ(QxLd_GetMulDevLaserRollerRadius(m_hTool, nullptr), QXLD_E_NULL_INPUT);
    EXPECT_EQ(QxLd_GetMulDevLaserEncoderResolution(m_hTool, nullptr), QXLD_E_NULL_INPUT);
    // Read before the refused calls and compared after them, so the test needs no assumption about
    // whether a new tool is calibrated.
    const bool bCalibrated = Tool()->IsCalibration();
    const SQxLd2DPointD arrRect[1] = {{0.0, 0.0}};
    // Each row spoils exactly one argument, which ties the code to it: a null array with a
    // positive count gives QXLD_E_NULL_INPUT, a negative count gives QXLD_E_INVALID_ARG, on either
    // side.
    struct SCase {
        const SQxLd2DPointD* pA;
        int nA;
        const SQxLd2DPointD* pB;
        int nB;
        int nResult;
    } cases[] = {
        {nullptr, 2, arrRect, 1, QXLD_E_NULL_INPUT},
        {arrRect, 1, nullptr, 1, QXLD_E_NULL_INPUT},
        {arrRect, -1, arrRect, 1, QXLD_E_INVALID_ARG},
        {arrRect, 1, arrRect, -2, QXLD_E_INVALID_ARG},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(QxLd_SetMulDevLaserStandard(m_hTool, 3.0, c.pA, c.nA, c.pB, c.nB), c.nResult) << c.nA << "," << c.nB;
    }
    EXPECT_EQ(Tool()->IsCalibration(), bCalibrated);

    SQxLdReFusionPointCloud sOut{};
    // A null calibration list is an error only when the count says there is something to read.
    // Count 1 gives QXLD_E_NULL_INPUT and count -1 gives QXLD_E_INVALID_ARG, while count 0 passes
    // this check and the call fails later for another reason.
    EXPECT_EQ(QxLd_RedoMulDevPointCloudFusion(m_hTool, 1, nullptr, 0, &sOut), QXLD_E_NULL_INPUT);
    EXPECT_EQ(QxLd_RedoMulDevPointCloudFusion(m_hTool, -1, nullptr, 0, &sOut), QXLD_E_INVALID_ARG);
    EXPECT_EQ(QxLd_RedoMulDevPointCloudFusion(m_hTool, 0, nullptr, 0, nullptr), QXLD_E_NO_CURRENT_RESULT);
    EXPECT_EQ(sOut.pFrames, nullptr);
    // Nothing kept yet: the tool's answer.
    ASSERT_EQ(QxLd_EnableMulDevPointCloudCache(m_hTool, true), 0);
    EXPECT_EQ(QxLd_RedoMulDevPointCloudFusion(m_hTool, 0, nullptr, 0, &sOut), QXLD_E_NO_RESULT);
    // Releasing an output that was never filled succeeds, so a host may release after a failed
    // re-fusion without looking at the code first.
    EXPECT_EQ(QxLd_ReleaseMulDevReFusionPointCloud(m_hTool, &sOut), 0);
    EXPECT_EQ(QxLd_ReleaseMulDevReFusionPointCloud(nullptr, &sOut), QXLD_E_TOOL_MISSING);
}

// Frames kept under a result type no fusion knows (-1, or past the last type): the re-fusion
// refuses before it touches the kept frames and hands out no entries.
TEST_F(MulDevLaserExports, ReFusionUnderAnUnknownResultTypeIsRefused)
{
    AddGroup(2);
    ASSERT_NE(Begin(), nullptr);
    ASSERT_EQ(QxLd_EnableMulDevPointCloudCache(m_hTool, true), 0);
    // Runs on across both rounds: the first pushes frames 0 and 1, the second 2 and 3, so no frame
    // index is used twice on the same tool.
    uint32_t nFrame = 0;
    for (int nType : {-1, 7}) {
        SCOPED_TRACE(nType);
        std::atomic<int> nLines{0};
        // A lambda without captures converts to the plain callback pointer, so the counter has to
        // travel through the user pointer.
        ASSERT_EQ(QxLd_StartMulDeviceAutoDetectEx(
                      m_hTool, nType, [](int32_t, const void*, void* p) { ++*static_cast<std::atomic<int>*>(p); },
                      &nLines),
                  0);
        for (size_t k = 0; k < m_heads.size(); ++k) {
            Push(k, {nFrame, nFrame + 1});
        }
        nFrame += 2;
        // Two frames per head give two lines. Waiting for both makes sure frames have been
        // delivered, so the refusal below cannot be the QXLD_E_NO_RESULT of an empty cache.
        ASSERT_TRUE(qxtest::WaitUntil([&] { return nLines.load() >= 2; }, std::chrono::seconds(10)));
        ASSERT_EQ(QxLd_StopMulDeviceAutoDetect(m_hTool), 0);
        // A well-formed calibration, so that only the result type is left to refuse. Entries 0, 5
        // and 10 are the diagonal of a matrix of three rows by four columns; with the rest zero it
        // moves nothing.
        SQxLdMulDevCalibInfo sCalib{};
        sCalib.hDevice = m_vetHandles[1];
        sCalib.dConvertMatrix[0] = sCalib.dConvertMatrix[5] = sCalib.dConvertMatrix[10] = 1.0;
        sCalib.dYRange[0] = -1.0;
        sCalib.dYRange[1] = 1.0;
        SQxLdReFusionPointCloud sOut{};
        // A marker the refused call must not overwrite; pFrames has to stay null as well.
        sOut.nFrameCnt = 42;
        EXPECT_EQ(QxLd_RedoMulDevPointCloudFusion(m_hTool, 1, &sCalib, 0, &sOut), QXLD_E_INVALID_ARG);
        EXPECT_EQ(sOut.nFrameCnt, 42);
        EXPECT_EQ(sOut.pFrames, nullptr);
        QxLd_ReleaseMulDevReFusionPointCloud(m_hTool, &sOut);
    }
}

// Two host threads poll the single detection's points while a scan's results reach the host's
// callback; the polls race for the first fusion of the result. Every copy is whole and alike
// (ThreadSanitizer watches the reads).
TEST_F(MulDevLaserExports, PollingWhileResultsArriveCopiesWholePoints)
{
    AddGroup(2);
    ASSERT_NE(Begin(), nullptr);
    // Produces the result that the polls read. Its points are not fetched before the threads
    // start, so the first fusion is left for them to race over.
    ASSERT_EQ(QxLd_MulDevDetectLaser(m_hTool), 0);
    struct SLines {
        std::atomic<int> nLines{0};
        std::atomic<uint64_t> nPoints{0};
    } lines;
    ASSERT_EQ(QxLd_StartMulDeviceAutoDetectEx(
                  m_hTool, 0,
                  [](int32_t, const void* pLine, void* p) {
                      const auto* pData = static_cast<const SQxLdLaserLineDataEx*>(pLine);
                      const auto* p3D = static_cast<const SQxLd3DPosition*>(pData->p3DPoints);
                      // Points are summed locally and added once per line. A line without 3D
                      // points counts as none, and NaN points are left out.
                      uint64_t nSeen = 0;
                      for (uint32_t i = 0; p3D != nullptr && i < pData->nPointCnt; ++i) {
                          nSeen += std::isnan(p3D[i].dX) ? 0 : 1;
                      }
                      auto* pLines = static_cast<SLines*>(p);
                      pLines->nPoints += nSeen;
                      // Raised last, so once the test sees kFrames lines the points of those lines
                      // are in nPoints too.
                      ++pLines->nLines;
                  },
                  &lines),
              0);
    constexpr int kRoom = 4096;
    constexpr int kFrames = 30;
    std::atomic<bool> bDone{false};
    std::atomic<int> nBad{0};
    // One slot per polling thread, written by that thread alone and read by the test only after
    // the joins, so it needs no lock.
    std::vector<uint8_t> vetFirst[2];
    auto Poll = [&](int k) {
        std::vector<uint8_t> vet(kRoom * sizeof(SQxLd3DPosition));
        while (!bDone) {
            // Goes in as the room in records and comes back as a count, so it has to be set again
            // on every round.
            int nCapacity = kRoom;
            const int nCode = k == 0 ? QxLd_GetMulDevLaser3DResult(m_hTool, reinterpret_cast<SQxLd3DPosition*>(vet.data()), &nCapacity)
                                     : QxLd_GetMulDevLaser2DResult(m_hTool, reinterpret_cast<SQxLd2DPosition*>(vet.data()), &nCapacity);
            // The count is capped at the room, so the comparison stays inside the buffer even if
            // more points are reported than fit.
            const size_t nBytes = size_t(std::min(nCapacity, kRoom)) * (k == 0 ? sizeof(SQxLd3DPosition) : sizeof(SQxLd2DPosition));
            if (nCode != 0 || nCapacity <= 0) {
                ++nBad;
            } else if (vetFirst[k].empty()) {
                vetFirst[k].assign(vet.begin(), vet.begin() + long(nBytes));
            } else if (vetFirst[k].size() != nBytes || std::memcmp(vetFirst[k].data(), vet.data(), nBytes) != 0) {
                ++nBad;
            }
        }
    };
    std::thread poll3D(Poll, 0);
    std::thread poll2D(Poll, 1);
    for (uint32_t n = 0; n < kFrames; ++n) {
        for (size_t k = 0; k < m_heads.size(); ++k) {
            Push(k, {n});
        }
    }
    // EXPECT and not ASSERT: an early return here would destroy two threads that are still
    // joinable, which terminates the program. The flag below must also be set before the joins, or
    // the polls would loop forever.
    EXPECT_TRUE(qxtest::WaitUntil([&] { return lines.nLines.load() >= kFrames; }, std::chrono::seconds(20)));
    bDone = true;
    poll3D.join();
    poll2D.join();
    EXPECT_EQ(QxLd_StopMulDeviceAutoDetect(m_hTool), 0);
    EXPECT_EQ(nBad.load(), 0);
    EXPECT_GT(lines.nPoints.load(), 0u);
    // A lone poll afterwards gives what the racing ones gave.
    std::vector<SQxLd3DPosition> vetAlone(kRoom);
    int nCapacity = kRoom;
    ASSERT_EQ(QxLd_GetMulDevLaser3DResult(m_hTool, vetAlone.data(), &nCapacity), 0);
    // Equal sizes are asserted first, because the byte comparison after it uses the length of the
    // first block for both.
    ASSERT_EQ(vetFirst[0].size(), size_t(std::min(nCapacity, kRoom)) * sizeof(SQxLd3DPosition));
    EXPECT_EQ(std::memcmp(vetFirst[0].data(), vetAlone.data(), vetFirst[0].size()), 0);
}

// The Ex start insists on a callback. A second start during a run answers QXLD_E_BUSY, and after a
// stop the same tool can be started again.
TEST_F(MulDevLaserExports, StartsRefuseWhatTheFrameRefuses)
{
    AddGroup(2);
    ASSERT_NE(Begin(), nullptr);
    EXPECT_EQ(QxLd_StartMulDeviceAutoDetectEx(m_hTool, 0, nullptr, nullptr), QXLD_E_NULL_CALLBACK);
    ASSERT_EQ(QxLd_StartMulDeviceAutoDetectEx(m_hTool, 0, [](int32_t, const void*, void*) {}, nullptr), 0);
    EXPECT_EQ(QxLd_StartMulDeviceAutoDetectEx(m_hTool, 0, [](int32_t, const void*, void*) {}, nullptr),
              QXLD_E_BUSY);
    EXPECT_EQ(QxLd_StopMulDeviceAutoDetect(m_hTool), 0);
    EXPECT_FALSE(Tool()->IsAutoDetecting());
    // The plain start takes a null callback.
    EXPECT_EQ(QxLd_StartMulDeviceAutoDetect(m_hTool, nullptr, nullptr), 0);
    EXPECT_EQ(QxLd_StopMulDeviceAutoDetect(m_hTool), 0);
}

// Static heads scan one after another; when the last has finished the host hears status 1.
TEST_F(MulDevLaserExports, StatusOneAfterAStaticGroupScan)
{
    AddBox(0);
    AddBox(1);
    ASSERT_NE(Begin(), nullptr);
    SStatuses statuses;
    ASSERT_EQ(QxLd_SetMulDevStatusNotify(m_hTool, OnStatus, &statuses), 0);
    // The hook runs once per box, so with two boxes it checks twice that nothing was heard: before
    // the first finish and before the last one.
    ASSERT_NO_FATAL_FAILURE(StaticScan([&] { EXPECT_TRUE(statuses.Get().empty()); }));
    ASSERT_TRUE(qxtest::WaitUntil([&] { return !statuses.Get().empty(); }, std::chrono::seconds(5)));
    EXPECT_EQ(statuses.Get(), std::vector<int>{1});
    EXPECT_EQ(QxLd_StopMulDeviceAutoDetect(m_hTool), 0);
    // Cleared: the next scan's end reaches nobody.
    EXPECT_EQ(QxLd_SetMulDevStatusNotify(m_hTool, nullptr, nullptr), 0);
}

// The host ends or stops the tool from inside its own result callback, on the thread that
// delivers the group's lines. The call comes back: the end is refused there with a log line and
// the tool goes on, a stop takes effect. A hang ends the program with a message.
enum class EInCallback { End, Stop };

// Acts once, from the first line's callback. The plain fields are set before the start, and what
// the callback finds out is left in atomics for the test thread. nCode starts at 1, so a 0 can
// only come from the call.
struct SInCallback {
    EInCallback eAct = EInCallback::End;
    QxLdMulDevLaserHandle hTool = nullptr;
    std::atomic<int> nLines{0};
    std::atomic<bool> bActed{false};
    std::atomic<int> nCode{1};
    std::atomic<bool> bHandleKept{false};

    void OnLine()
    {
        // fetch_add returns the count before the increment: the first line sees 0 and acts, and
        // later lines are only counted.
        if (nLines.fetch_add(1) != 0) {
            return;
        }
        if (eAct == EInCallback::End) {
            // End nulls the handle it accepts, so it is given a copy. If the copy still equals
            // hTool afterwards, the refusal left the caller's handle alone.
            QxLdMulDevLaserHandle h = hTool;
            nCode = QxLd_EndMultiDeviceDetectLaser(&h);
            bHandleKept = h == hTool;
        } else {
            nCode = QxLd_StopMulDeviceAutoDetect(hTool);
        }
        // Set last: a test that sees it true can rely on nCode and bHandleKept being final.
        bActed = true;
    }
};

class MulDevLaserInCallback : public MulDevLaserExports, public ::testing::WithParamInterface<EInCallback> {
protected:
    // Pushes frame nIndex on every head.
    void PushAll(uint32_t nIndex)
    {
        for (size_t k = 0; k < m_heads.size(); ++k) {
            Push(k, {nIndex});
        }
    }
};

INSTANTIATE_TEST_SUITE_P(Calls, MulDevLaserInCallback, ::testing::Values(EInCallback::End, EInCallback::Stop),
                         [](const ::testing::TestParamInfo<EInCallback>& i) {
                             return std::string(i.param == EInCallback::End ? "End" : "Stop");
                         });

TEST_P(MulDevLaserInCallback, TheCallComesBackAndTheToolIsLeftSound)
{
    qxtest::LogCapture log;
    AddGroup(2);
    ASSERT_NE(Begin(), nullptr);
    SInCallback s;
    s.eAct = GetParam();
    s.hTool = m_hTool;
    const auto fnLine = [](int32_t, const void*, void* p) { static_cast<SInCallback*>(p)->OnLine(); };
    ASSERT_EQ(QxLd_StartMulDeviceAutoDetectEx(m_hTool, 0, fnLine, &s), 0);
    PushAll(0);
    ASSERT_TRUE(qxtest::WaitUntil([&] { return s.nLines.load() >= 1; }, std::chrono::seconds(10)))
        << "no line reached the callback";
    // A hung callback would make the stop and end in TearDown hang as well, so the process leaves
    // at once. _Exit runs no destructors and need not flush streams, hence the explicit flush.
    if (!qxtest::WaitUntil([&] { return s.bActed.load(); }, std::chrono::seconds(30))) {
        std::fprintf(stderr, "FATAL: a call from the multi-head tool's own result callback never returned\n");
        std::fflush(stderr);
        std::_Exit(3);
    }
    if (GetParam() == EInCallback::End) {
        EXPECT_EQ(s.nCode.load(), QXLD_E_FAILED);
        EXPECT_TRUE(s.bHandleKept.load());
        EXPECT_EQ(log.Count("QxLd_EndMultiDeviceDetectLaser: refused on the tool's own result thread"), 1);
        // The tool goes on.
        for (uint32_t n = 1; n <= 3; ++n) {
            PushAll(n);
        }
        EXPECT_TRUE(qxtest::WaitUntil([&] { return s.nLines.load() >= 4; }, std::chrono::seconds(10)));
        // From the host's thread the end goes through.
        EXPECT_EQ(QxLd_StopMulDeviceAutoDetect(m_hTool), 0);
        const QxLdMulDevLaserHandle hOld = m_hTool;
        EXPECT_EQ(QxLd_EndMultiDeviceDetectLaser(&m_hTool), 0);
        EXPECT_EQ(m_hTool, nullptr);
        EXPECT_EQ(QxLd_StopMulDeviceAutoDetect(hOld), QXLD_E_TOOL_MISSING);
    } else {
        EXPECT_EQ(s.nCode.load(), 0);
        // The stop was called on the delivering thread itself, so the test gives the detection
        // time to wind down and does not expect it to be over at once.
        EXPECT_TRUE(qxtest::WaitUntil([&] { return !Tool()->IsAutoDetecting(); }, std::chrono::seconds(10)));
        // The tool starts again from the host's thread.
        const int nAtStop = s.nLines.load();
        ASSERT_EQ(QxLd_StartMulDeviceAutoDetectEx(m_hTool, 0, fnLine, &s), 0);
        PushAll(1);
        EXPECT_TRUE(qxtest::WaitUntil([&] { return s.nLines.load() > nAtStop; }, std::chrono::seconds(10)));
        EXPECT_EQ(QxLd_StopMulDeviceAutoDetect(m_hTool), 0);
    }
}

// The multi-head status notifier under the end contract: held inside its call, another thread
// clears it, ends the tool or destroys the SDK; or the notifier itself clears it, ends the tool
// or destroys the SDK. The call returns with no call of the notifier running and none begun after;
// the end and the destroy are refused inside it, and a cleared or refused one lets a new notifier
// hear the next scan's end. A hang ends the program (the watchdog of each case).
enum class ENotifyEnd { ClearWhileHeld, EndWhileHeld, DestroyWhileHeld, ClearInside, EndInside, DestroyInside };

// Adds to the recorder what its first call needs for acting from inside the notifier. bInsideDone
// is raised after nInsideCode is stored, so the test waits for the flag and then reads the code.
struct SNotifyRecorder : qxhostcall::SRecorder {
    ENotifyEnd eWay = ENotifyEnd::ClearInside;
    QxLdMulDevLaserHandle hTool = nullptr;
    std::atomic<int> nInsideCode{-12345};
    std::atomic<bool> bInsideDone{false};
};

// The user pointer is read as an SRecorder whichever recorder was registered. That works because
// SRecorder is the only base of SNotifyRecorder, so both share one address.
void OnNotifyStatus(int, void* pUser) { static_cast<qxhostcall::SRecorder*>(pUser)->OnResult(); }

class MulDevStatusNotifyEnd : public MulDevLaserExports, public ::testing::WithParamInterface<ENotifyEnd> {
protected:
    // Shared by the notifier, which waits at it in the held cases, and the test, which opens it
    // with Let.
    qxhostcall::SGate m_oGate;
};

std::string NotifyEndName(const ::testing::TestParamInfo<ENotifyEnd>& i)
{
    // Indexed by the enum value, so the order must match ENotifyEnd.
    const char* aszNames[] = {"ClearWhileHeld", "EndWhileHeld", "DestroyWhileHeld",
                              "ClearInside",    "EndInside",    "DestroyInside"};
    return aszNames[static_cast<int>(i.param)];
}

INSTANTIATE_TEST_SUITE_P(Ways, MulDevStatusNotifyEnd,
                         ::testing::Values(ENotifyEnd::ClearWhileHeld, ENotifyEnd::EndWhileHeld,
                                           ENotifyEnd::DestroyWhileHeld, ENotifyEnd::ClearInside,
                                           ENotifyEnd::EndInside, ENotifyEnd::DestroyInside),
                         NotifyEndName);

TEST_P(MulDevStatusNotifyEnd, ReturnsWithNoCallRunningAndANewNotifierHearsTheNextScan)
{
    const ENotifyEnd eWay = GetParam();
    qxhostcall::CWatchdog oDog(std::string("MulDevStatusNotifyEnd ") + std::to_string(static_cast<int>(eWay)));
    qxhostcall::SLetGo oLetAtEnd{m_oGate};
    AddBox(0);
    AddBox(1);
    ASSERT_NE(Begin(), nullptr);
    const bool bHeld = eWay == ENotifyEnd::ClearWhileHeld || eWay == ENotifyEnd::EndWhileHeld ||
                       eWay == ENotifyEnd::DestroyWhileHeld;
    SNotifyRecorder r;
    r.eWay = eWay;
    r.hTool = m_hTool;
    r.pGate = &m_oGate;
    if (bHeld) {
        // Held cases: the first call arms the gate and then waits at it, so the notifier is
        // certainly still running when the other thread makes its call.
        r.fnFirst = [](qxhostcall::SRecorder* p) {
            p->pGate->Arm();
            p->pGate->Pass();
        };
    } else {
        r.fnFirst = [](qxhostcall::SRecorder* p) {
            // Only r carries this function, and r is an SNotifyRecorder, so the downcast holds.
            auto* n = static_cast<SNotifyRecorder*>(p);
            switch (n->eWay) {
            case ENotifyEnd::ClearInside: n->nInsideCode = QxLd_SetMulDevStatusNotify(n->hTool, nullptr, nullptr); break;
            case ENotifyEnd::EndInside: {
                QxLdMulDevLaserHandle h = n->hTool;
                n->nInsideCode = QxLd_EndMultiDeviceDetectLaser(&h);
                break;
            }
            default:
                // The destroy gives no code to check, so 0 just marks that it came back. That it
                // was refused shows later, when the tool still answers.
                QxLd_Destroy();
                n->nInsideCode = 0;
                break;
            }
            n->bInsideDone = true;
        };
    }
    ASSERT_EQ(QxLd_SetMulDevStatusNotify(m_hTool, OnNotifyStatus, &r), 0);
    ASSERT_NO_FATAL_FAILURE(StaticScan());
    if (bHeld) {
        ASSERT_TRUE(m_oGate.WaitHeld()) << "the notifier never reached the hold";
        std::atomic<int> nCode{-12345};
        {
            qxhostcall::CHostCall oCall(r, [&] {
                switch (eWay) {
                case ENotifyEnd::ClearWhileHeld: nCode = QxLd_SetMulDevStatusNotify(m_hTool, nullptr, nullptr); break;
                case ENotifyEnd::EndWhileHeld: nCode = QxLd_EndMultiDeviceDetectLaser(&m_hTool); break;
                default:
                    QxLd_Destroy();
                    nCode = 0;
                    break;
                }
            });
            // Declared after oCall, so on a failed ASSERT it goes out of scope first. The call is
            // waiting for the held notifier and could not finish while the gate stays shut.
            qxhostcall::SLetGo oLetOnFailure{m_oGate};
            // Ends when the call has either returned or begun to wait. Only waiting is right here,
            // which the next check settles before the gate is opened.
            ASSERT_TRUE(oCall.WaitReturnedOrWaiting());
            EXPECT_FALSE(oCall.Returned()) << "the call returned while the notifier was held";
            m_oGate.Let();
            ASSERT_TRUE(qxtest::WaitUntil([&] { return oCall.Returned(); }, std::chrono::seconds(20)));
            EXPECT_EQ(oCall.InsideAtReturn(), 0) << "a call of the notifier was still running when the call returned";
        }
        EXPECT_EQ(nCode.load(), 0);
        // After an end or a destroy there is no tool for a second scan, so these two cases stop
        // here. The destroy does not touch m_hTool, which is nulled by hand to keep TearDown off
        // it.
        if (eWay != ENotifyEnd::ClearWhileHeld) {
            m_hTool = nullptr;  // ended, or gone with the SDK
            EXPECT_EQ(r.nLate.load(), 0);
            return;
        }
    } else {
        ASSERT_TRUE(qxtest::WaitUntil([&] { return r.bInsideDone.load(); }, std::chrono::seconds(20)))
            << "the call inside the notifier never returned";
        // Only the end reports its refusal as a code; clearing from inside succeeds with 0.
        EXPECT_EQ(r.nInsideCode.load(), eWay == ENotifyEnd::EndInside ? QXLD_E_FAILED : 0);
        int nType = -1;
        EXPECT_EQ(QxLd_GetMulDevType(m_hTool, &nType), 0) << "the tool did not outlive a refused call";
        // A refused end or destroy leaves the old notifier registered, so it is cleared here,
        // before the second scan could reach it.
        if (eWay != ENotifyEnd::ClearInside) {
            EXPECT_EQ(QxLd_SetMulDevStatusNotify(m_hTool, nullptr, nullptr), 0);
        }
    }
    r.bReturned = true;
    // A start during a run answers QXLD_E_BUSY, so the first scan is stopped before StaticScan
    // starts the next.
    EXPECT_EQ(QxLd_StopMulDeviceAutoDetect(m_hTool), 0);
    qxhostcall::SRecorder rNew;
    ASSERT_EQ(QxLd_SetMulDevStatusNotify(m_hTool, OnNotifyStatus, &rNew), 0);
    ASSERT_NO_FATAL_FAILURE(StaticScan());
    EXPECT_TRUE(qxtest::WaitUntil([&] { return rNew.nResults.load() >= 1; }, std::chrono::seconds(5)))
        << "a new notifier does not hear the next scan";
    EXPECT_EQ(r.nLate.load(), 0) << "the old notifier was called after the call returned";
    // As many exits as entries: no call of the old notifier is still inside.
    EXPECT_EQ(r.nEntries.load(), r.nExits.load());
}

}  // namespace mul_dev_laser_exports_test
