// The laser tool's colour view and the point-cloud snapshot in this process: a simulated head
// streaming a laser line and colour frames, its scan ending by itself at the tool's capture
// distance; and the snapshot's own routines on hand-made lines.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capi/open_device.h"
#include "detect/detect_laser.h"
#include "head/chain/device_defaults.h"
#include "head/chain/kestrin_device.h"
#include "head/frames/coordinate_transforms.h"
#include "head/device_app_data_store.h"
#include "head/head_timing.h"
#include "kernel/surface.h"
#include "support/unlockable_surface.h"
#include "qxld/qxld.h"
#include "sdk/exports/export_frame.h"
#include "sdk/exports/laser_snapshot_routines.h"
#include "sdk_fixture.h"
#include "sim/sim_color_camera.h"
#include "sim/sim_head.h"
#include "sim/sim_stream.h"
#include "support/sim_head_start.h"

namespace laser_snapshot_test {

using namespace std::chrono_literals;

constexpr uint16_t kColorSize = 64;  // square colour frames
constexpr double kStep = 4.0;
constexpr double kDistance = 100.0;  // 25 profiles: travel 0, 4, ... 96
// A calibrated colour camera looks down at x = 0 with this focal length: the scene's point
// (x, y, z) is seen at (400 x / z + 32, 400 y / z + 32), the line's middle inside the frame.
constexpr float kColorFocal = 400.0f;

// Pixel (c, r) of a colour frame as the host gets it: the simulated camera's 5 + 3c + 7r,
// turned a quarter by the head's default colour rotation.
uint8_t ColorPixel(uint32_t c, uint32_t r)
{
    // Column c, row r of the turned frame comes from column r and row 63 - c of the camera's own.
    // The cast keeps the low byte: pixel (3, 1) is 5 + 3 + 7 * 60 = 428, stored as 172.
    return static_cast<uint8_t>(5 + 3 * r + 7 * (kColorSize - 1 - c));
}

// What an automatic run handed to the extended callback: the 3D records of type 1 and the
// image positions of the 2D records, in order.
struct SRunLog {
    // Guards both vectors while OnLine appends to them. The tests read them without the lock, but
    // not before RecordRun has waited for the run to end.
    std::mutex oLock;
    std::vector<uint8_t> vet3D;
    std::vector<std::pair<int32_t, int32_t>> vetPositions;
    // A plain static function, as the export takes a C callback. The log travels through pUser and
    // has to outlive the run.
    static void OnLine(int32_t eType, const void* pLine, void* pUser)
    {
        auto* p = static_cast<SRunLog*>(pUser);
        const auto* pData = static_cast<const SQxLdLaserLineDataEx*>(pLine);
        // Other record types and empty lines are dropped before either point pointer is touched,
        // since the sizes below hold for type 1.
        if (eType != 1 || pData->nPointCnt == 0) {
            return;
        }
        std::lock_guard<std::mutex> guard(p->oLock);
        const auto* p3D = static_cast<const uint8_t*>(pData->p3DPoints);
        // A type-1 point is 12 bytes, three floats, kept as raw bytes so that lists can be
        // compared exactly.
        p->vet3D.insert(p->vet3D.end(), p3D, p3D + 12 * pData->nPointCnt);
        const auto* p2D = static_cast<const uint8_t*>(pData->p2DPoints);
        for (uint32_t i = 0; i < pData->nPointCnt; ++i) {
            int32_t xy[2];
            // A 2D record is 16 bytes and starts with column and row. Copying them out avoids
            // reading integers through a byte pointer that may not be aligned.
            std::memcpy(xy, p2D + 16 * i, sizeof(xy));
            p->vetPositions.emplace_back(xy[0], xy[1]);
        }
    }
};

// Base fixture with a running head, an open handle and a begun laser tool. Derived fixtures change
// the scene through the three virtual hooks, which SetUp calls after construction, so the
// overrides take effect.
class LaserSnapshot : public qxtest::RunningSdkTest {
protected:
    virtual bool ColorOn() const { return true; }
    virtual bool ColorCalibrated() const { return false; }
    virtual std::vector<SQxSimPoint> Points() const { return SQxSimScene{}.LaserLine(); }

    void SetUp() override
    {
        // The head comes first because the stream and the camera attach to it and its address goes
        // into the device list.
        ASSERT_TRUE(qxtest::StartSmallSimHead(&m_pHead));
        SQxSimStreamConfig sStream;
        sStream.dRate = 100.0;
        sStream.sFrame.vetPoints = Points();
        m_pStream = std::make_unique<CQxSimStream>(*m_pHead, sStream);
        SQxSimColorCameraConfig sColor;
        sColor.dRate = 50.0;
        sColor.bEnabled = ColorOn();
        sColor.nWidth = sColor.nSensorWidth = kColorSize;
        sColor.nHeight = sColor.nSensorHeight = kColorSize;
        sColor.bCalibrated = ColorCalibrated();
        sColor.fFocal = kColorFocal;
        sColor.fOverX = 0.0f;
        // The camera is given a raw pointer to the stream, so the stream has to live longer than
        // the camera.
        m_pColor = std::make_unique<CQxSimColorCamera>(*m_pHead, sColor, m_pStream.get());
        // Written before the base SetUp, so the list is in place when OpenSearched looks for the
        // head.
        m_oDir.WriteFile("DeviceList.ini", "[Global]\nDeviceCount=1\nDevice0=" + m_pHead->Config().strAddress + "\n");
        RunningSdkTest::SetUp();
        m_h = qxcapi::OpenSearched(0x10, nullptr, nullptr);
        ASSERT_NE(m_h, nullptr);
        ASSERT_EQ(QxLd_BeginDetectLaser(m_h), 0);
        ASSERT_EQ(QxLd_SetPointCloudProcMode(m_h, 3), 0);
        ASSERT_EQ(QxLd_SetLaserLineFixedStep(m_h, kStep), 0);
        // With this distance a scan ends without a stop call. Tests that need an endless run set
        // it to 0.
        ASSERT_EQ(QxLd_SetLaserCaptureDistance(m_h, kDistance), 0);
    }
    void TearDown() override
    {
        // The timing values are shared by the whole process. Resetting them here, which also
        // happens after a failed test, keeps one test's short waits out of the next.
        QxHeadTiming::ResetForTest();
        // The SDK goes down while the simulated head still runs. Then camera, stream and head
        // follow in the reverse order of their creation.
        RunningSdkTest::TearDown();
        m_pColor.reset();
        m_pStream.reset();
        m_pHead->Stop();
    }

    // Runs the scan once with the recording callback until the head stops by itself.
    void RecordRun(SRunLog* pLog)
    {
        // A failed ASSERT leaves just this helper, not the test that called it, so callers check
        // for themselves that points were recorded.
        ASSERT_EQ(QxLd_StartAutoDetectEx(m_h, 1, 0, &SRunLog::OnLine, pLog), 0);
        ASSERT_TRUE(qxtest::WaitUntil([&] { return !QxLd_IsAutoDetecting(m_h, nullptr); }, 10s));
    }
    QxRef<IQxDetectLaser> Tool()
    {
        QxRef<IQxDetectLaser> tool;
        // EXPECT is used because ASSERT returns without a value and cannot stand in a function
        // that returns one.
        EXPECT_TRUE(qxexp::QueryDetectTool<IQxDetectLaser>(m_h, 0, tool.Out()));
        return tool;
    }

    std::unique_ptr<CQxSimHead> m_pHead;
    std::unique_ptr<CQxSimStream> m_pStream;
    std::unique_ptr<CQxSimColorCamera> m_pColor;
    void* m_h = nullptr;
};

// The same simulated scan runs twice, first through the callback and then through the snapshot,
// and both must yield the same bytes. That works because the scene is the same in both runs.
TEST_F(LaserSnapshot, PointsAreTheCachedLinesInOrderAndTheClipMatchesTheColourFrame)
{
    SRunLog oRun;
    RecordRun(&oRun);
    ASSERT_FALSE(oRun.vet3D.empty());
    // The snapshot needs the cache for its own run. Knowing that it is off here gives the check
    // after the call its meaning.
    ASSERT_FALSE(QxLd_IsEnablePointCloudCache(m_h, nullptr));

    SQxLdImageData* pImage = nullptr;
    int nCount = -1;
    void* pList = nullptr;
    ASSERT_EQ(QxLd_PointCloudSnapShort(m_h, 1, 0, false, true, &pImage, &nCount, &pList), 0);
    EXPECT_FALSE(QxLd_IsAutoDetecting(m_h, nullptr));
    EXPECT_FALSE(QxLd_IsEnablePointCloudCache(m_h, nullptr));  // off before, off after
    ASSERT_EQ(static_cast<size_t>(nCount) * 12, oRun.vet3D.size());
    ASSERT_NE(pList, nullptr);
    EXPECT_EQ(std::memcmp(pList, oRun.vet3D.data(), oRun.vet3D.size()), 0);

    // The points' image extent, clamped to the colour frame, width a multiple of 4.
    int32_t nMinC = 9999, nMaxC = 0, nMinR = 9999, nMaxR = 0;
    // Positions with a negative column or row do not count towards the extent, the rule that the
    // extent routine's own test checks with hand-made lines.
    for (auto [c, r] : oRun.vetPositions) {
        if (c >= 0 && r >= 0) {
            nMinC = std::min(nMinC, c);
            nMaxC = std::max(nMaxC, c);
            nMinR = std::min(nMinR, r);
            nMaxR = std::max(nMaxR, r);
        }
    }
    // Right and bottom are clamped from left and top upwards, so neither size can go negative. The
    // right column itself is not part of the clip: columns 12 to 30 give 18, cut down to 16 for
    // the multiple of 4.
    const int32_t nLeft = std::clamp<int32_t>(nMinC, 0, kColorSize);
    const int32_t nRight = std::clamp<int32_t>(nMaxC, nLeft, kColorSize);
    const int32_t nTop = std::clamp<int32_t>(nMinR, 0, kColorSize);
    const int32_t nBottom = std::clamp<int32_t>(nMaxR, nTop, kColorSize);
    ASSERT_NE(pImage, nullptr);
    EXPECT_EQ(pImage->nOffsetX, uint32_t(nLeft));
    EXPECT_EQ(pImage->nOffsetY, uint32_t(nTop));
    // A clip without pixels (a line on one row) has no size either.
    const uint32_t nWantWidth = uint32_t(nRight - nLeft) & ~3u;
    const uint32_t nWantHeight = uint32_t(nBottom - nTop);
    const bool bPixels = nWantWidth != 0 && nWantHeight != 0;
    EXPECT_EQ(pImage->nWidth, bPixels ? nWantWidth : 0u);
    EXPECT_EQ(pImage->nHeight, bPixels ? nWantHeight : 0u);
    // One byte per pixel. A mismatch has to stop the test, because the loops below index the
    // buffer by width and height.
    ASSERT_EQ(pImage->nDataSize, pImage->nWidth * pImage->nHeight);
    for (uint32_t r = 0; r < pImage->nHeight; ++r) {
        for (uint32_t c = 0; c < pImage->nWidth; ++c) {
            // The clip's pixel (0, 0) is the frame's pixel (left, top), so the offsets are added
            // before the expected value is worked out.
            ASSERT_EQ(pImage->pData[r * pImage->nWidth + c], ColorPixel(nLeft + c, nTop + r)) << c << ", " << r;
        }
    }
    // Release takes the addresses of both pointers so that it can null them. The last call shows
    // that null addresses are accepted too.
    EXPECT_EQ(QxLd_ReleasePointCloudSnapShortResult(&pImage, &pList), 0);
    EXPECT_EQ(pImage, nullptr);
    EXPECT_EQ(pList, nullptr);
    EXPECT_EQ(QxLd_ReleasePointCloudSnapShortResult(nullptr, nullptr), 0);
}

TEST_F(LaserSnapshot, WholeColourFrameWithoutClip)
{
    SQxLdImageData* pImage = nullptr;
    int nCount = 0;
    void* pList = nullptr;
    ASSERT_EQ(QxLd_PointCloudSnapShort(m_h, 1, 0, false, false, &pImage, &nCount, &pList), 0);
    ASSERT_NE(pImage, nullptr);
    EXPECT_EQ(pImage->nWidth, kColorSize);
    EXPECT_EQ(pImage->nHeight, kColorSize);
    // Index 64 + 3 is row 1, column 3. An off-diagonal pixel shows whether the frame was turned:
    // it holds 172 here, and an unturned frame would hold 5 + 9 + 7 = 21.
    EXPECT_EQ(pImage->pData[kColorSize + 3], ColorPixel(3, 1));
    EXPECT_GT(nCount, 0);
    QxLd_ReleasePointCloudSnapShortResult(&pImage, &pList);
    // The colour result of the run stays with the head until the next one.
    SQxLdImageData* pLast = nullptr;
    // The snapshot's own image was released above, so this record cannot depend on it. It is
    // released by its own call.
    ASSERT_EQ(QxLd_GetAutoDetectResultSurface(m_h, &pLast), 0);
    EXPECT_EQ(pLast->nWidth, kColorSize);
    QxLd_ReleaseImage(&pLast);
    EXPECT_EQ(QxLd_GetAutoDetectResultSurface(m_h, nullptr), -59985);
}

TEST_F(LaserSnapshot, ColourMapImageAnswersTheMissingMapTool)
{
    // All three outputs start with junk, which shows that a failing snapshot clears them. The two
    // pointers are not valid and must not be read.
    SQxLdImageData* pImage = reinterpret_cast<SQxLdImageData*>(1);
    int nCount = 7;
    void* pList = &nCount;
    // This fixture's colour camera has no calibration. The same call succeeds in the calibrated
    // fixture.
    EXPECT_EQ(QxLd_PointCloudSnapShort(m_h, 1, 0, true, true, &pImage, &nCount, &pList), -89996);
    EXPECT_EQ(pImage, nullptr);
    EXPECT_EQ(nCount, 0);
    EXPECT_EQ(pList, nullptr);
}

TEST_F(LaserSnapshot, ASecondSnapshotWhileTheHeadCapturesIsRefused)
{
    ASSERT_EQ(QxLd_SetLaserCaptureDistance(m_h, 0.0), 0);  // this run does not end by itself
    // The running scan writes into this log, so the stop below has to come before the test
    // returns.
    SRunLog oRun;
    ASSERT_EQ(QxLd_StartAutoDetectEx(m_h, 1, 0, &SRunLog::OnLine, &oRun), 0);
    SQxLdImageData* pImage = nullptr;
    int nCount = 7;
    void* pList = nullptr;
    // The refused call clears its outputs but must leave the first run going, as the check after
    // them shows.
    EXPECT_EQ(QxLd_PointCloudSnapShort(m_h, 1, 0, false, true, &pImage, &nCount, &pList), -79971);
    EXPECT_EQ(pImage, nullptr);
    EXPECT_EQ(nCount, 0);
    EXPECT_EQ(pList, nullptr);
    EXPECT_TRUE(QxLd_IsAutoDetecting(m_h, nullptr));
    EXPECT_EQ(QxLd_StopAutoDetect(m_h), 0);
    // Neither the refused snapshot nor the stopped run may leave the cache switched on.
    EXPECT_FALSE(QxLd_IsEnablePointCloudCache(m_h, nullptr));
}

TEST_F(LaserSnapshot, AScanThatNeverEndsIsStoppedAtTheBound)
{
    ASSERT_EQ(QxLd_SetLaserCaptureDistance(m_h, 0.0), 0);
    // The current values are copied and two of them changed, so the other waits stay as they were.
    // TearDown puts everything back.
    SQxHeadTiming sTiming = QxHeadTiming::Get();
    sTiming.nSnapshotScanWaitMs = 300;
    sTiming.nSnapshotPollMs = 20;
    QxHeadTiming::SetForTest(sTiming);
    SQxLdImageData* pImage = nullptr;
    int nCount = 7;
    void* pList = nullptr;
    // The limit of 5 s is far above the 300 ms bound, which leaves room for stopping the head and
    // for a slow machine.
    const auto tpStart = std::chrono::steady_clock::now();
    // Points had time to arrive, yet a scan cut off at the bound hands out nothing: no partial
    // list and no image.
    EXPECT_EQ(QxLd_PointCloudSnapShort(m_h, 1, 0, false, true, &pImage, &nCount, &pList), -79997);
    EXPECT_LT(std::chrono::steady_clock::now() - tpStart, 5s);
    EXPECT_EQ(pImage, nullptr);
    EXPECT_EQ(nCount, 0);
    EXPECT_EQ(pList, nullptr);
    EXPECT_FALSE(QxLd_IsAutoDetecting(m_h, nullptr));  // detection was stopped
    EXPECT_FALSE(QxLd_IsEnablePointCloudCache(m_h, nullptr));
}

TEST_F(LaserSnapshot, ViewWidthOfTheProfileLeavesDetectModeOne)
{
    // The two ends of the profile have the view sizes -100 + 10 = -90 and 100 + 20 = 120. The
    // width adds their magnitudes, which gives 210.
    unsigned nWidth = 0;
    ASSERT_EQ(QxLd_GetRGBViewXSize(m_h, &nWidth), 0);
    // The simulated camera's view sizes: x + 10 at the low end, x + 20 at the high end; the
    // scene runs from x = -100 to 100.
    EXPECT_EQ(nWidth, 90u + 120u);
    // The query needs a profile of its own, and the tool has to be in mode 1 once it is done.
    EXPECT_EQ(Tool()->GetDetectMode(), 1);
    EXPECT_EQ(QxLd_GetRGBViewXSize(m_h, nullptr), -59985);

    // View sizes that are no width are refused and the output keeps its value.
    const struct {
        // Converting a float that is not a number or does not fit an unsigned is undefined in C++,
        // so such sizes have to be caught before the conversion. For instance, 3.0e9 and 2.0e9 add
        // up to 5.0e9, above the limit of 4294967295.
        const char* szCase;
        float fLow;
        float fHigh;
    } kNoWidth[] = {
        {"not a number", std::nanf(""), 20.0f},
        {"infinite", 10.0f, -INFINITY},
        {"past the unsigned range", 3.0e9f, 2.0e9f},
        {"far past every integer", 1.0e30f, 0.0f},
    };
    for (const auto& c : kNoWidth) {
        SCOPED_TRACE(c.szCase);
        m_pHead->Accessories().SetViewSizes(c.fLow, c.fHigh);
        // Set again in each round, so a value written by an earlier case cannot pass for an
        // untouched one.
        nWidth = 77;
        EXPECT_EQ(QxLd_GetRGBViewXSize(m_h, &nWidth), -1);
        EXPECT_EQ(nWidth, 77u);
    }
    // The largest width that fits still comes out.
    m_pHead->Accessories().SetViewSizes(-2.0e9f, 2.0e9f);
    // The sum of 4.0e9 fits an unsigned but not a signed int, so a signed step in between would
    // show up here.
    ASSERT_EQ(QxLd_GetRGBViewXSize(m_h, &nWidth), 0);
    EXPECT_EQ(nWidth, 4000000000u);
}

// With a calibrated colour camera the snapshot can map points to colour pixels, which is what its
// map argument asks for.
class LaserSnapshotCalibrated : public LaserSnapshot {
protected:
    bool ColorCalibrated() const override { return true; }
};

TEST_F(LaserSnapshotCalibrated, ColourMapImageHoldsThePointsTheColourCameraSees)
{
    SRunLog oRun;
    RecordRun(&oRun);
    // The scan's points the colour frame sees, in order, and the box of their pixels.
    std::vector<uint8_t> vetSeen;
    // Left, right, top, bottom. The box starts inside out, with minimum 64 and maximum -1, so the
    // first seen point sets all four.
    int32_t nBox[4] = {kColorSize, -1, kColorSize, -1};
    for (size_t i = 0; i < oRun.vet3D.size() / 12; ++i) {
        float xyz[3];
        std::memcpy(xyz, &oRun.vet3D[12 * i], sizeof(xyz));
        // The pinhole formula, rounded to the nearest pixel. A point at x = 50, z = 1000 lands on
        // column 400 * 50 / 1000 + 32 = 52, and one at x = -100 lands on -8, outside the frame.
        const double u = std::round(kColorFocal * xyz[0] / xyz[2] + kColorSize / 2.0);
        const double v = std::round(kColorFocal * xyz[1] / xyz[2] + kColorSize / 2.0);
        // The comparison is made on the doubles, so a value far outside the frame is dropped
        // before it is converted to an integer.
        if (u >= 0 && v >= 0 && u < kColorSize && v < kColorSize) {
            vetSeen.insert(vetSeen.end(), &oRun.vet3D[12 * i], &oRun.vet3D[12 * i] + 12);
            nBox[0] = std::min(nBox[0], int32_t(u));
            nBox[1] = std::max(nBox[1], int32_t(u));
            nBox[2] = std::min(nBox[2], int32_t(v));
            nBox[3] = std::max(nBox[3], int32_t(v));
        }
    }
    ASSERT_FALSE(vetSeen.empty());
    // Without points outside the frame, a snapshot that filtered nothing would pass as well.
    ASSERT_LT(vetSeen.size(), oRun.vet3D.size());  // the line runs past both sides of the frame

    SQxLdImageData* pImage = nullptr;
    int nCount = 0;
    void* pList = nullptr;
    ASSERT_EQ(QxLd_PointCloudSnapShort(m_h, 1, 0, true, true, &pImage, &nCount, &pList), 0);
    ASSERT_EQ(static_cast<size_t>(nCount) * 12, vetSeen.size());
    ASSERT_NE(pList, nullptr);
    EXPECT_EQ(std::memcmp(pList, vetSeen.data(), vetSeen.size()), 0);
    ASSERT_NE(pImage, nullptr);
    EXPECT_EQ(pImage->nOffsetX, uint32_t(nBox[0]));
    EXPECT_EQ(pImage->nOffsetY, uint32_t(nBox[2]));
    // This clip includes its last column and row and is not cut to a multiple of 4. Columns 12 to
    // 30 give 19 here, where the clip without the map gives 16.
    ASSERT_EQ(pImage->nWidth, uint32_t(nBox[1] - nBox[0] + 1));
    ASSERT_EQ(pImage->nHeight, uint32_t(nBox[3] - nBox[2] + 1));
    for (uint32_t r = 0; r < pImage->nHeight; ++r) {
        for (uint32_t c = 0; c < pImage->nWidth; ++c) {
            ASSERT_EQ(pImage->pData[r * pImage->nWidth + c], ColorPixel(nBox[0] + c, nBox[2] + r)) << c << ", " << r;
        }
    }
    EXPECT_EQ(QxLd_ReleasePointCloudSnapShortResult(&pImage, &pList), 0);
    EXPECT_FALSE(QxLd_IsEnablePointCloudCache(m_h, nullptr));

    // Without clip the whole colour frame comes back with the same points.
    ASSERT_EQ(QxLd_PointCloudSnapShort(m_h, 1, 0, true, false, &pImage, &nCount, &pList), 0);
    // The clip argument changes the image alone; the points are filtered by the whole colour frame
    // either way.
    EXPECT_EQ(static_cast<size_t>(nCount) * 12, vetSeen.size());
    ASSERT_NE(pImage, nullptr);
    EXPECT_EQ(pImage->nWidth, kColorSize);
    EXPECT_EQ(pImage->nHeight, kColorSize);
    EXPECT_EQ(pImage->pData[kColorSize + 3], ColorPixel(3, 1));
    QxLd_ReleasePointCloudSnapShortResult(&pImage, &pList);
}

// The colour camera is switched off, so a run has no colour result and the map has to fall back on
// the grey camera's geometry.
class LaserSnapshotNoColour : public LaserSnapshot {
protected:
    bool ColorOn() const override { return false; }
};

TEST_F(LaserSnapshotNoColour, PointsWithoutImageAndTheGreyMapKeepsThePointsTheLeftCameraSees)
{
    SQxLdImageData* pImage = nullptr;
    int nCount = 0;
    void* pList = nullptr;
    // A missing colour image is no failure as long as the map was not asked for: the call returns
    // 0 with points and a null image.
    ASSERT_EQ(QxLd_PointCloudSnapShort(m_h, 1, 0, false, true, &pImage, &nCount, &pList), 0);
    EXPECT_EQ(pImage, nullptr);
    ASSERT_GT(nCount, 0);
    ASSERT_NE(pList, nullptr);
    // The list is copied because the release below gives its memory back, and the copy is the
    // reference for the filtered list.
    const std::vector<uint8_t> vetAll(static_cast<uint8_t*>(pList), static_cast<uint8_t*>(pList) + 12 * nCount);
    QxLd_ReleasePointCloudSnapShortResult(&pImage, &pList);
    // No grey image of an output type without a channel count...
    EXPECT_EQ(QxLd_PointCloudSnapShort(m_h, 1, 0, true, true, &pImage, &nCount, &pList), -79950);

    // ... and with one, the points whose left pixel lies in an image of the calibration size.
    double dQ[16] = {};
    int nDisparity = 0;
    // The expected points are worked out with the head's own matrix, disparity and calibration
    // size, so the test holds no camera numbers of its own.
    ASSERT_EQ(QxLd_GetImageCalibMatrix(m_h, dQ), 0);
    ASSERT_EQ(QxLd_GetFixDisparity(m_h, &nDisparity), 0);
    QxRef<IQxKestrinDevice> kestrin;
    ASSERT_TRUE(qxexp::ConvertDetectDevice<IQxKestrinDevice>(m_h, kestrin.Out()));
    SQxVideoResolution sCalib{};
    kestrin->GetCalibResolution(&sCalib);
    std::vector<uint8_t> vetSeen;
    for (size_t i = 0; i < vetAll.size() / 12; ++i) {
        float xyz[3];
        std::memcpy(xyz, &vetAll[12 * i], sizeof(xyz));
        SQxLd2DPoint sLeft{};
        SQxLd2DPoint sRight{};
        // The projection yields a pixel for both cameras. Just the left one decides whether a
        // point is kept.
        StereoProject3DTo2D(dQ, xyz, sLeft, sRight, nDisparity);
        if (sLeft.nX >= 0 && sLeft.nY >= 0 && sLeft.nX < sCalib.nWidth && sLeft.nY < sCalib.nHeight) {
            vetSeen.insert(vetSeen.end(), &vetAll[12 * i], &vetAll[12 * i] + 12);
        }
    }
    ASSERT_FALSE(vetSeen.empty());
    // The output format takes no handle and so applies beyond this head. The result is stored and
    // the format put back before any check, because a failed ASSERT would otherwise leave Mono8
    // set for later tests.
    QxLd_SetOutputImageFormat(keLdImage_Mono8);
    const int nMapped = QxLd_PointCloudSnapShort(m_h, 1, 0, true, true, &pImage, &nCount, &pList);
    QxLd_SetOutputImageFormat(keLdImage_Unknown);
    EXPECT_EQ(nMapped, 0);
    EXPECT_EQ(pImage, nullptr);  // this path hands out points only
    ASSERT_EQ(static_cast<size_t>(nCount) * 12, vetSeen.size());
    ASSERT_NE(pList, nullptr);
    EXPECT_EQ(std::memcmp(pList, vetSeen.data(), vetSeen.size()), 0);
    QxLd_ReleasePointCloudSnapShortResult(&pImage, &pList);
    EXPECT_FALSE(QxLd_IsEnablePointCloudCache(m_h, nullptr));
}

// The head still streams, but its frames hold no laser point.
class LaserSnapshotNoPoints : public LaserSnapshot {
protected:
    std::vector<SQxSimPoint> Points() const override { return {}; }
};

TEST_F(LaserSnapshotNoPoints, ViewWidthWithoutPointsIsMinusOne)
{
    // Finding no point is a failure for the width query, and the output keeps its 77. The tool
    // must end up in mode 1 on this path as well.
    unsigned nWidth = 77;
    EXPECT_EQ(QxLd_GetRGBViewXSize(m_h, &nWidth), -1);
    EXPECT_EQ(nWidth, 77u);
    EXPECT_EQ(Tool()->GetDetectMode(), 1);
}

// A clip of a scan with no point: an empty rectangle gives an empty image, not a failure.
TEST_F(LaserSnapshotNoPoints, ClipOfNoPointIsAnEmptyImage)
{
    SQxLdImageData* pImage = nullptr;
    int nCount = 7;
    void* pList = nullptr;
    // With no valid position the extent is {0, 0, 0, 0}, and the clip of that is a record without
    // pixels. The record itself still exists and has to be released.
    ASSERT_EQ(QxLd_PointCloudSnapShort(m_h, 1, 0, false, true, &pImage, &nCount, &pList), 0);
    ASSERT_NE(pImage, nullptr);
    EXPECT_EQ(pImage->nOffsetX, 0u);
    EXPECT_EQ(pImage->nOffsetY, 0u);
    EXPECT_EQ(pImage->nWidth, 0u);
    EXPECT_EQ(pImage->nHeight, 0u);
    EXPECT_EQ(nCount, 0);
    QxLd_ReleasePointCloudSnapShortResult(&pImage, &pList);
}

// A single point makes each number of the calibration easy to follow by hand.
class LaserSnapshotOnePoint : public LaserSnapshot {
protected:
    std::vector<SQxSimPoint> Points() const override { return {{5.0f, 20.0f, 1000.0f, 0}}; }
};

TEST_F(LaserSnapshotOnePoint, AsyncCalibrationFromOneProfilePoint)
{
    // The offset distance becomes the base of the calibration. It and the view sizes have to be
    // set before the calculation that reads them.
    ASSERT_EQ(QxLd_SetRGBOffsetDistance(m_h, 20.0f), 0);
    m_pHead->Accessories().SetViewSizes(-50.0f, 70.0f);
    ASSERT_EQ(QxLd_AutoCalcRGBAsyncParam(m_h), 0);
    float fBase = 0;
    float afMiddle[2] = {};
    float afMaximum[2] = {};
    int nDivisor = 0;
    ASSERT_EQ(QxLd_GetRGBASyncParamData(m_h, &fBase, afMiddle, afMaximum, &nDivisor), 0);
    // Base is the offset of 20. The maxima are the magnitudes of the view sizes, 50 and 70. Each
    // middle lies halfway between base and maximum: (20 + 50) / 2 = 35 and (20 + 70) / 2 = 45.
    EXPECT_FLOAT_EQ(fBase, 20.0f);
    EXPECT_FLOAT_EQ(afMaximum[0], 50.0f);
    EXPECT_FLOAT_EQ(afMaximum[1], 70.0f);
    EXPECT_FLOAT_EQ(afMiddle[0], 35.0f);
    EXPECT_FLOAT_EQ(afMiddle[1], 45.0f);
    EXPECT_EQ(nDivisor, 10);

    // Key 10 holds the one point as both ends.
    QxRef<IQxKestrinDevice> kestrin;
    ASSERT_TRUE(qxexp::ConvertDetectDevice<IQxKestrinDevice>(m_h, kestrin.Out()));
    QxRef<IQxDeviceAppDataStore> store;
    ASSERT_EQ(kestrin->GetDeviceAppDataStore(store.Out()), 0);
    // The stored profile ends are read back from the head's data store, where the calibration put
    // them.
    SQxLd3DPointF asEnds[2] = {};
    ASSERT_EQ(store->ReadAppData(10, asEnds, sizeof(asEnds)), 0);
    for (const SQxLd3DPointF& s : asEnds) {
        EXPECT_FLOAT_EQ(s.fX, 5.0f);
        EXPECT_FLOAT_EQ(s.fZ, 1000.0f);
    }
    // Forward run: the low end moved back by base, middle and maximum; the simulated camera
    // maps x to column x.
    SQxLdROIRect sROI{};
    ASSERT_EQ(QxLd_GetRGBROI(m_h, &sROI), 0);
    SQxLdROIRect asRects[2] = {};
    ASSERT_EQ(QxLd_GetRGBAsyncRect(m_h, asRects), 0);
    // With the low end at x = 5, base gives 5 - 20 = -15, middle 5 - 35 = -30 and maximum 5 - 50 =
    // -45. The first rectangle runs from middle to base, the second from maximum to base.
    EXPECT_EQ(asRects[0].nLeft, -30);
    EXPECT_EQ(asRects[0].nRight, -15);
    EXPECT_EQ(asRects[1].nLeft, -45);
    EXPECT_EQ(asRects[1].nRight, -15);
    // The rows are taken from the colour region of interest and not from the projected points.
    EXPECT_EQ(asRects[1].nTop, sROI.nTop);
    EXPECT_EQ(asRects[1].nBottom, sROI.nBottom);
}

// The rectangles leave the records the host's own projection handed out alone; two host
// threads ask one head for its rectangles while a third projects other points, and each call
// gets the columns of its own points.
TEST_F(LaserSnapshotOnePoint, AsyncRectanglesWhileOtherThreadsProject)
{
    ASSERT_EQ(QxLd_SetRGBOffsetDistance(m_h, 20.0f), 0);
    m_pHead->Accessories().SetViewSizes(-50.0f, 70.0f);
    ASSERT_EQ(QxLd_AutoCalcRGBAsyncParam(m_h), 0);
    // The host's points lie at columns 500 to 800, far from the rectangles' -45 to -15, so a
    // mix-up of the two cannot go unnoticed.
    const SQxLd3DPointF asHostPoints[4] = {{500, 1, 1000}, {600, 2, 1000}, {700, 3, 1000}, {800, 4, 1000}};
    const int* pHostUV = QxLd_CalcRGBUV(m_h, asHostPoints, 4);
    ASSERT_NE(pHostUV, nullptr);
    // The returned pointer leads to records the SDK holds, two integers for each of the four
    // points. The copy allows a comparison after the rectangle call has done its own projection.
    const std::vector<int> vetHostUV(pHostUV, pHostUV + 8);
    SQxLdROIRect asOnce[2] = {};
    ASSERT_EQ(QxLd_GetRGBAsyncRect(m_h, asOnce), 0);
    EXPECT_EQ(asOnce[0].nLeft, -30);
    EXPECT_EQ(std::vector<int>(pHostUV, pHostUV + 8), vetHostUV) << "the host's records are its own";

    constexpr int kCalls = 40;
    // Two threads count into this, so it is atomic. They count instead of asserting, and the one
    // check runs on the main thread after the joins.
    std::atomic<int> nWrong{0};
    auto fnRects = [&] {
        for (int i = 0; i < kCalls; ++i) {
            SQxLdROIRect asRects[2] = {};
            if (QxLd_GetRGBAsyncRect(m_h, asRects) != 0 || asRects[0].nLeft != -30 || asRects[0].nRight != -15 ||
                asRects[1].nLeft != -45 || asRects[1].nRight != -15) {
                ++nWrong;
            }
        }
    };
    auto fnProject = [&] {
        const SQxLd3DPointF asPoints[4] = {{500, 1, 1000}, {600, 2, 1000}, {700, 3, 1000}, {800, 4, 1000}};
        for (int i = 0; i < kCalls; ++i) {
            // The result is not looked at; the call is there to disturb the projections behind the
            // rectangles.
            QxLd_CalcRGBUV(m_h, asPoints, 4);
        }
    };
    std::thread oFirst(fnRects);
    std::thread oSecond(fnRects);
    std::thread oProject(fnProject);
    // The threads use locals of this test by reference, so all three are joined before the test
    // can return.
    oFirst.join();
    oSecond.join();
    oProject.join();
    EXPECT_EQ(nWrong.load(), 0);
}

// ---- a head whose colour result cannot be read -------------------------------------------

class SnapshotLockFailHead : public CQxDeviceChainDefaults {
public:
    // Reports success and hands out a surface, so the failure in the test comes from locking it
    // and not from a missing result.
    bool GetAutoDetectResultSurface(IQxSurface** pp) override
    {
        *pp = new qxtest::UnlockableSurface();
        return true;
    }
    int GetCalibResolution(SQxVideoResolution* p) override
    {
        *p = {8, 4};
        return 0;
    }
};

// Needs no simulated head: each test registers a device object of its own as a handle.
class SnapshotFakeHeads : public qxtest::RunningSdkTest {};

TEST_F(SnapshotFakeHeads, AColourResultThatCannotBeLockedGivesNoRecord)
{
    QxRef<SnapshotLockFailHead> head(new SnapshotLockFailHead());
    void* h = Register(head.Get());
    // A marker that is compared but not followed. Unlike the snapshot, this export leaves its
    // output alone when it fails.
    auto* pSentinel = reinterpret_cast<SQxLdImageData*>(0x10);
    SQxLdImageData* pImage = pSentinel;
    EXPECT_EQ(QxLd_GetAutoDetectResultSurface(h, &pImage), -1);
    EXPECT_EQ(pImage, pSentinel);
    QxRef<qxtest::FakeDevice> other(new qxtest::FakeDevice(2));
    // A head of another kind gets a code of its own, distinct from the -1 of a surface that cannot
    // be locked.
    EXPECT_EQ(QxLd_GetAutoDetectResultSurface(Register(other.Get()), &pImage), -79995);
}

// ---- the snapshot's routines -------------------------------------------------------------

// One line of type-1 records whose 2D positions are the given (column, row) pairs.
struct SHandLine {
    std::vector<uint8_t> vet3D;
    std::vector<uint8_t> vet2D;
    // The returned line points into the two vectors, so this object has to outlive it and must not
    // change meanwhile.
    SQxCachedLaserLine Line() const
    {
        SQxCachedLaserLine s{};
        s.p3DPoints = vet3D.data();
        s.p2DPoints = vet2D.data();
        // The count follows from the 2D records at 16 bytes each; HandLine adds 12 bytes of 3D
        // data for each of them.
        s.nPointCnt = static_cast<uint32_t>(vet2D.size() / 16);
        return s;
    }
};
// Fills the 3D bytes with a running number from nFirst, so each point can be told apart: with
// nFirst 0 the second point starts with byte 12.
SHandLine HandLine(std::vector<std::pair<int32_t, int32_t>> vetPositions, uint8_t nFirst)
{
    SHandLine s;
    for (auto [c, r] : vetPositions) {
        for (int i = 0; i < 12; ++i) {
            s.vet3D.push_back(nFirst++);
        }
        const int32_t rec[4] = {c, r, 0, 0};
        const auto* p = reinterpret_cast<const uint8_t*>(rec);
        s.vet2D.insert(s.vet2D.end(), p, p + 16);
    }
    return s;
}

TEST(SnapshotRoutines, ExtentSkipsNegativePositionsAndEmptyMeansZero)
{
    struct SCase {
        const char* szName;
        std::vector<std::pair<int32_t, int32_t>> vetPositions;
        // Left, right, top, bottom. In the mixed case (-1, 1) is skipped as a whole, so the top is
        // 2 and not 1.
        int32_t aRect[4];
    } aCases[] = {
        {"none valid", {{-1, 5}, {3, -2}}, {0, 0, 0, 0}},
        {"no records", {}, {0, 0, 0, 0}},
        {"mixed", {{12, 7}, {-1, 1}, {30, 2}, {20, 9}}, {12, 30, 2, 9}},
    };
    for (const SCase& c : aCases) {
        const SHandLine l = HandLine(c.vetPositions, 0);
        const SQxCachedLaserLine sLine = l.Line();
        // Starting at -7 shows that the zeros of an empty extent are written by the routine.
        int32_t aRect[4] = {-7, -7, -7, -7};
        EXPECT_EQ(qxexp::_get2DImageRectFromPointCloud(1, 1, &sLine, aRect), 0) << c.szName;
        EXPECT_EQ(std::vector<int32_t>(aRect, aRect + 4), std::vector<int32_t>(c.aRect, c.aRect + 4)) << c.szName;
    }
    int32_t aRect[4] = {};
    // An unsupported type is refused even with no lines to read.
    EXPECT_EQ(qxexp::_get2DImageRectFromPointCloud(7, 0, nullptr, aRect), -79957);
}

TEST(SnapshotRoutines, ClipWidthIsAMultipleOfFourAndStaysInsideTheSource)
{
    // A 20 x 10 image with three bytes per pixel. Its bytes count upwards, so a shifted copy is
    // noticed.
    std::vector<uint8_t> vetPixels(20 * 10 * 3);
    for (size_t i = 0; i < vetPixels.size(); ++i) {
        vetPixels[i] = static_cast<uint8_t>(i);
    }
    SQxLdImageData sSource{};
    sSource.pData = vetPixels.data();
    sSource.nDataSize = static_cast<uint32_t>(vetPixels.size());
    sSource.nWidth = 20;
    sSource.nHeight = 10;
    sSource.eImageType = keLdImage_BGR24;
    sSource.nBitsPerChannel = 8;
    sSource.nChannels = 3;
    struct SCase {
        const char* szName;
        // Left, right, top, bottom, clamped to 20 x 10 first. Columns 14 to 400 become 14 to 20,
        // so 6 is cut to 4, and rows 6 to 900 become 6 to 10. Columns -50 to 3 become 0 to 3,
        // which is cut to 0, and the two rows left over are then dropped too.
        int32_t aRect[4];
        uint32_t nX, nY, nWidth, nHeight;
    } aCases[] = {
        {"0 to 10 columns", {0, 10, 2, 5}, 0, 2, 8, 3},
        {"past the image", {14, 400, 6, 900}, 14, 6, 4, 4},
        {"before the image: no column, so no rows either", {-50, 3, -9, 2}, 0, 0, 0, 0},
        {"empty", {0, 0, 0, 0}, 0, 0, 0, 0},
    };
    for (const SCase& c : aCases) {
        SQxLdImageData* pClip = nullptr;
        ASSERT_EQ(qxexp::_getClipImageFromSourceImage(&sSource, c.aRect, &pClip), 0) << c.szName;
        ASSERT_NE(pClip, nullptr);
        EXPECT_EQ(pClip->nOffsetX, c.nX) << c.szName;
        EXPECT_EQ(pClip->nOffsetY, c.nY) << c.szName;
        EXPECT_EQ(pClip->nWidth, c.nWidth) << c.szName;
        EXPECT_EQ(pClip->nHeight, c.nHeight) << c.szName;
        EXPECT_EQ(pClip->nDataSize, c.nWidth * c.nHeight * 3) << c.szName;
        // Clip rows follow each other without padding, while the source moves on by 20 pixels a
        // row.
        for (uint32_t r = 0; pClip->nWidth > 0 && r < pClip->nHeight; ++r) {
            EXPECT_EQ(std::memcmp(pClip->pData + r * pClip->nWidth * 3,
                                  vetPixels.data() + ((c.nY + r) * 20 + c.nX) * 3, pClip->nWidth * 3),
                      0)
                << c.szName << " row " << r;
        }
        // Pixels and record are two separate allocations, and the caller frees both, the pixels
        // first because their address is in the record.
        std::free(pClip->pData);
        std::free(pClip);
    }
    SQxLdImageData* pClip = nullptr;
    EXPECT_EQ(qxexp::_getClipImageFromSourceImage(nullptr, aCases[0].aRect, &pClip), -59985);

    // A source whose buffer is shorter than its size says gives no pixels, and no size either.
    sSource.nDataSize = 20 * 3 * 9;
    // The buffer holds 540 of the 600 bytes. Rows 2 to 4 of this clip would still lie inside it,
    // but the routine wants the whole source to be there.
    ASSERT_EQ(qxexp::_getClipImageFromSourceImage(&sSource, aCases[0].aRect, &pClip), 0);
    ASSERT_NE(pClip, nullptr);
    EXPECT_EQ(pClip->pData, nullptr);
    EXPECT_EQ(pClip->nDataSize, 0u);
    EXPECT_EQ(pClip->nWidth, 0u);
    EXPECT_EQ(pClip->nHeight, 0u);
    std::free(pClip);
}

TEST(SnapshotRoutines, PointListKeepsLineOrderAndEmptyImagesTakeTheirChannels)
{
    // The first line holds bytes 0 to 23 and the second 100 to 111, so lines joined in the wrong
    // order would differ.
    const SHandLine a = HandLine({{1, 1}, {2, 2}}, 0);
    const SHandLine b = HandLine({{3, 3}}, 100);
    const SQxCachedLaserLine asLines[2] = {a.Line(), b.Line()};
    int nCount = 0;
    void* pList = nullptr;
    ASSERT_EQ(qxexp::_getPointListFormLaserLineList(1, 2, asLines, &nCount, &pList), 0);
    ASSERT_EQ(nCount, 3);
    std::vector<uint8_t> vetExpected = a.vet3D;
    vetExpected.insert(vetExpected.end(), b.vet3D.begin(), b.vet3D.end());
    EXPECT_EQ(std::memcmp(pList, vetExpected.data(), vetExpected.size()), 0);
    // The routine's list comes from the C heap and belongs to the caller.
    std::free(pList);

    struct SCase {
        uint32_t eType;
        uint32_t nChannels;
    } aCases[] = {{3, 1}, {7, 1}, {1, 3}, {2, 3}, {9, 4}, {10, 0}, {0, 0}};
    for (const SCase& c : aCases) {
        SQxLdImageData s = qxexp::_createEmptySQxLdImage({4, 2}, c.eType);
        // An image of 4 x 2 has 8 pixels, so the sizes are 8, 24 and 32 bytes for 1, 3 and 4
        // channels. A type without a channel count gets size 0 and no buffer, and freeing that
        // null pointer does nothing.
        EXPECT_EQ(s.nDataSize, 8 * c.nChannels) << c.eType;
        EXPECT_EQ(s.pData != nullptr, c.nChannels != 0) << c.eType;
        std::free(s.pData);
    }
}

}  // namespace laser_snapshot_test
