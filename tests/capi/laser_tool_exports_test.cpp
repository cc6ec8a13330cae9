// The laser-line tool through the C interface against a simulated head streaming a laser line
// over a stepped plane: single detection with its copy-outs (whole and float pixels), the peaks
// and valleys of a profile by slot depth, continuous runs with batches, and host threads that
// detect and read the current result at once.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cstring>
#include <functional>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capi/laser_fixture.h"

namespace {

using namespace std::chrono_literals;
using qxtest::WaitUntil;

using qxtest::BatchLog;
using LaserToolExports = qxtest::LaserHeadTest;

// The count argument works both ways: going in it is the room in the buffer, coming out it is the
// number of points in the result, whatever was copied. The test takes one tool through no result,
// a size query, a short buffer, a long buffer and the end.
TEST_F(LaserToolExports, DetectThenCopyOutByCapacity)
{
    ASSERT_EQ(QxLd_BeginDetectLaser(m_hDevice), 0);
    int nCapacity = 0;
    // A begun tool has no result before its first detection, so even a size query answers an error
    // and not a count of 0.
    EXPECT_EQ(QxLd_GetLaser3DResult(m_hDevice, nullptr, &nCapacity), QXLD_E_NO_RESULT);
    ASSERT_EQ(QxLd_DetectLaser(m_hDevice, 0), 0);
    const int nPoints = QxLd_GetLaserResultPointCount(m_hDevice);
    // The copy with room for two below needs a third record that must stay untouched.
    ASSERT_GT(nPoints, 2);

    nCapacity = 0;
    // A null buffer with capacity 0 is the size query: it succeeds and writes the full count.
    EXPECT_EQ(QxLd_GetLaser3DResult(m_hDevice, nullptr, &nCapacity), 0);
    EXPECT_EQ(nCapacity, nPoints);

    std::vector<SQxLd3DPosition> vet3D(static_cast<size_t>(nPoints) + 1);
    // A record that still holds this depth is taken as not written by the export.
    const SQxLd3DPosition sUntouched = [] {
        SQxLd3DPosition s{};
        s.dZ = -12345.0;
        return s;
    }();
    vet3D.assign(vet3D.size(), sUntouched);
    // Room for two on a longer line still returns 0: records 0 and 1 are filled, record 2 keeps
    // its marker and the full count comes back. A caller sees that the copy was cut short by
    // finding a count larger than its capacity.
    nCapacity = 2;
    EXPECT_EQ(QxLd_GetLaser3DResult(m_hDevice, vet3D.data(), &nCapacity), 0);
    EXPECT_EQ(nCapacity, nPoints);
    EXPECT_NE(vet3D[0].dZ, -12345.0);
    EXPECT_NE(vet3D[1].dZ, -12345.0);
    EXPECT_EQ(vet3D[2].dZ, -12345.0);

    // With one record too many, the count comes down to nPoints and the spare record at the end
    // keeps its marker.
    nCapacity = nPoints + 1;
    EXPECT_EQ(QxLd_GetLaser3DResult(m_hDevice, vet3D.data(), &nCapacity), 0);
    EXPECT_EQ(nCapacity, nPoints);
    EXPECT_EQ(vet3D[static_cast<size_t>(nPoints)].dZ, -12345.0);
    // Each point is checked at its own X, so plane and step are both covered without knowing which
    // index lies on which.
    for (int i = 0; i < nPoints; ++i) {
        EXPECT_NEAR(vet3D[static_cast<size_t>(i)].dZ, m_sScene.HeightAt(static_cast<float>(vet3D[static_cast<size_t>(i)].dX)), 1.0);
    }

    std::vector<SQxLd2DPosition> vet2D(static_cast<size_t>(nPoints));
    nCapacity = nPoints;
    EXPECT_EQ(QxLd_GetLaser2DResult(m_hDevice, vet2D.data(), &nCapacity), 0);
    EXPECT_EQ(nCapacity, nPoints);
    EXPECT_EQ(QxLd_GetLaser2DResult(m_hDevice, vet2D.data(), nullptr), 0);

    double dMean = 0.0;
    double dMin = 0.0;
    double dMax = 0.0;
    // The length leaves out the spare record; its -12345 would otherwise become the minimum.
    QxLd_CalcLaserZHeight(vet3D.data(), nPoints, &dMean, &dMin, &dMax);
    EXPECT_NEAR(dMin, m_sScene.fStepZ, 1.0);
    EXPECT_NEAR(dMax, m_sScene.fPlaneZ, 1.0);

    int nPeaks = 0;
    int nValleys = 0;
    // Whether this profile has a slot result is left open. When it has one, the two size queries
    // must agree with the count exports.
    const int nSlot = QxLd_GetLaserSlot3DResult(m_hDevice, nullptr, &nPeaks, nullptr, &nValleys);
    if (nSlot == 0) {
        EXPECT_EQ(nPeaks, QxLd_GetLaserSlotResultPeakPonitCount(m_hDevice));
        EXPECT_EQ(nValleys, QxLd_GetLaserSlotResultValleyPonitCount(m_hDevice));
    }

    // Ending the tool takes its result along: a detection now lacks a tool, and a read lacks a
    // result.
    QxLd_EndDetectLaser(m_hDevice);
    EXPECT_EQ(QxLd_DetectLaser(m_hDevice, 0), QXLD_E_NO_TOOL);
    nCapacity = 0;
    EXPECT_EQ(QxLd_GetLaser3DResult(m_hDevice, nullptr, &nCapacity), QXLD_E_NO_RESULT);
}

TEST_F(LaserToolExports, FloatImagePositionsMatchTheWholePixels)
{
    ASSERT_EQ(QxLd_BeginDetectLaser(m_hDevice), 0);
    int nCapacity = 0;
    EXPECT_EQ(QxLd_GetLaser2DFResult(m_hDevice, nullptr, &nCapacity), QXLD_E_NO_RESULT);
    ASSERT_EQ(QxLd_DetectLaser(m_hDevice, 0), 0);
    const int nPoints = QxLd_GetLaserResultPointCount(m_hDevice);
    ASSERT_GT(nPoints, 2);
    std::vector<SQxLd2DPosition> vetWhole(static_cast<size_t>(nPoints));
    nCapacity = nPoints;
    ASSERT_EQ(QxLd_GetLaser2DResult(m_hDevice, vetWhole.data(), &nCapacity), 0);

    // 20-byte records of float pixels, one per point, copied by capacity.
    std::vector<SQxLd2DPositionF> vetFloat(static_cast<size_t>(nPoints) + 1);
    // Marks the spare record, so a write past the last point would show.
    vetFloat.back().fLeftX = -5.0f;
    nCapacity = nPoints + 1;
    ASSERT_EQ(QxLd_GetLaser2DFResult(m_hDevice, vetFloat.data(), &nCapacity), 0);
    EXPECT_EQ(nCapacity, nPoints);
    EXPECT_EQ(vetFloat.back().fLeftX, -5.0f);
    // One pixel of tolerance admits rounding as well as truncation: 100.7 may stand beside 100 or
    // 101.
    for (size_t i = 0; i < vetWhole.size(); ++i) {
        EXPECT_NEAR(vetFloat[i].fLeftX, vetWhole[i].nLeftX, 1.0f) << i;
        EXPECT_NEAR(vetFloat[i].fLeftY, vetWhole[i].nLeftY, 1.0f) << i;
        EXPECT_NEAR(vetFloat[i].fRightX, vetWhole[i].nRightX, 1.0f) << i;
    }
    // The size query still answers after a full copy, so reading does not use up the result.
    nCapacity = 0;
    EXPECT_EQ(QxLd_GetLaser2DFResult(m_hDevice, nullptr, &nCapacity), 0);
    EXPECT_EQ(nCapacity, nPoints);
    QxLd_EndDetectLaser(m_hDevice);
}

// A ridge rising out of the plane and a slot sunk into the step: one peak and one valley.
class LaserSlotExports : public qxtest::LaserHeadTest {
protected:
    static constexpr float kRidgeZ = 1100.0f;
    void _ShapeStream(SQxSimStreamConfig& s) override
    {
        // Only the frame's points change, not m_sScene. X from -70 up to but not including -40
        // becomes the ridge, and X above 50 goes back to plane height, which closes the step on
        // its far side. A point at exactly 50 keeps its height.
        for (SQxSimPoint& p : s.sFrame.vetPoints) {
            if (p.fX >= -70.0f && p.fX < -40.0f) {
                p.fZ = kRidgeZ;
            } else if (p.fX > 50.0f) {
                p.fZ = m_sScene.fPlaneZ;
            }
        }
    }
};

// One detection serves every depth tried here: the depth is set after it, so the slot exports must
// apply the current setting when they are read.
TEST_F(LaserSlotExports, SlotDepthDecidesWhichPeaksAndValleysCount)
{
    ASSERT_EQ(QxLd_BeginDetectLaser(m_hDevice), 0);
    ASSERT_EQ(QxLd_DetectLaser(m_hDevice, 0), 0);
    SQxLd3DPosition aPeaks[4]{};
    SQxLd3DPosition aValleys[4]{};
    // Both counts are capacities going in and are overwritten by the call, so they are set again
    // before later calls; left alone, the 1 found here would be the next capacity.
    int nPeaks = 4;
    int nValleys = 4;
    ASSERT_EQ(QxLd_SetLaserMinSlotDeep(m_hDevice, 50.0), 0);
    ASSERT_EQ(QxLd_GetLaserSlot3DResult(m_hDevice, aPeaks, &nPeaks, aValleys, &nValleys), 0);
    ASSERT_EQ(nPeaks, 1);
    ASSERT_EQ(nValleys, 1);
    EXPECT_NEAR(aPeaks[0].dZ, kRidgeZ, 1.0);
    EXPECT_NEAR(aValleys[0].dZ, m_sScene.fStepZ, 1.0);

    // Deeper than anything on the line: neither counts, on the same result.
    ASSERT_EQ(QxLd_SetLaserMinSlotDeep(m_hDevice, 1e6), 0);
    nPeaks = 4;
    nValleys = 4;
    ASSERT_EQ(QxLd_GetLaserSlot3DResult(m_hDevice, aPeaks, &nPeaks, aValleys, &nValleys), 0);
    EXPECT_EQ(nPeaks, 0);
    EXPECT_EQ(nValleys, 0);
    // The count export has to follow the same depth setting as the copy-out.
    EXPECT_EQ(QxLd_GetLaserSlotResultValleyPonitCount(m_hDevice), 0);

    // The slot points carry no image positions: each capacity gets its own count, 0.
    ASSERT_EQ(QxLd_SetLaserMinSlotDeep(m_hDevice, 50.0), 0);
    // With the peak counted again, the zero counts below cannot come from the depth setting.
    EXPECT_EQ(QxLd_GetLaserSlotResultPeakPonitCount(m_hDevice), 1);
    // The sevens show whether a record was written although its count is 0.
    SQxLd2DPosition a2DPeaks[2] = {{7, 7, 7, 7, 7}, {7, 7, 7, 7, 7}};
    SQxLd2DPosition a2DValleys[2] = {{7, 7, 7, 7, 7}, {7, 7, 7, 7, 7}};
    nPeaks = 2;
    nValleys = 1;
    ASSERT_EQ(QxLd_GetLaserSlot2DResult(m_hDevice, a2DPeaks, &nPeaks, a2DValleys, &nValleys), 0);
    EXPECT_EQ(nPeaks, 0);
    EXPECT_EQ(nValleys, 0);
    EXPECT_EQ(a2DPeaks[0].nLeftX, 7);
    EXPECT_EQ(a2DValleys[0].nLeftX, 7);
    QxLd_EndDetectLaser(m_hDevice);
    // The call before left 0 here. Setting 2 again shows that a refused call leaves the capacity
    // as it was.
    nPeaks = 2;
    EXPECT_EQ(QxLd_GetLaserSlot2DResult(m_hDevice, a2DPeaks, &nPeaks, a2DValleys, &nValleys), QXLD_E_NO_RESULT);
    EXPECT_EQ(nPeaks, 2);
}

TEST_F(LaserToolExports, ContinuousRunDeliversBatchesUntilStop)
{
    ASSERT_EQ(QxLd_BeginDetectLaser(m_hDevice), 0);
    // The tool is begun once for both types, so the second pass also shows that a stopped tool can
    // start again.
    for (int eType : {0, 1}) {
        SCOPED_TRACE(eType);
        // The run holds a pointer to this log, so the run has to be stopped before the log goes
        // out of scope.
        BatchLog oLog;
        ASSERT_EQ(QxLd_StartAutoDetectEx(m_hDevice, eType, 0, &BatchLog::OnBatch, &oLog), 0);
        // A second start is refused and must leave the first run delivering, which the wait below
        // checks.
        EXPECT_EQ(QxLd_StartAutoDetectEx(m_hDevice, eType, 0, &BatchLog::OnBatch, &oLog), QXLD_E_BUSY);
        ASSERT_TRUE(WaitUntil([&] { return oLog.nBatches >= 3; }, 10s));
        ASSERT_EQ(QxLd_StopAutoDetect(m_hDevice), 0);
        // Read after the stop has returned: from then on no callback may come, and the pause gives
        // a late one time to show.
        const size_t nAtStop = oLog.nBatches;
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(oLog.nBatches, nAtStop);
        EXPECT_GT(oLog.nPoints, 0u);
        EXPECT_TRUE(oLog.bRecordsPresent);
    }
    QxLd_EndDetectLaser(m_hDevice);
}

TEST_F(LaserToolExports, PlainStartDeliversToThePlainCallback)
{
    ASSERT_EQ(QxLd_BeginDetectLaser(m_hDevice), 0);
    BatchLog oPlain;
    ASSERT_EQ(QxLd_StartAutoDetect(m_hDevice, 0, &BatchLog::OnPlain, &oPlain), 0);
    BatchLog oEx;
    // The refused start brings its own callback and log. That log must stay empty, or the refusal
    // would have redirected the run.
    EXPECT_EQ(QxLd_StartAutoDetectEx(m_hDevice, 0, 0, &BatchLog::OnBatch, &oEx), QXLD_E_BUSY);
    ASSERT_TRUE(WaitUntil([&] { return oPlain.nBatches >= 2; }, 10s));
    // Starts at 1 so that the 0 checked below must have been written by the call; 0 together with
    // a true return means the run is going.
    int nStatus = 1;
    EXPECT_TRUE(QxLd_IsAutoDetecting(m_hDevice, &nStatus));
    EXPECT_EQ(nStatus, 0);
    ASSERT_EQ(QxLd_StopAutoDetect(m_hDevice), 0);
    EXPECT_GT(oPlain.nPoints, 0u);
    EXPECT_EQ(oEx.nBatches, 0u);
    QxLd_EndDetectLaser(m_hDevice);
}

TEST_F(LaserToolExports, SecondBeginReplacesARunningTool)
{
    ASSERT_EQ(QxLd_BeginDetectLaser(m_hDevice), 0);
    BatchLog oFirst;
    ASSERT_EQ(QxLd_StartAutoDetectEx(m_hDevice, 0, 0, &BatchLog::OnBatch, &oFirst), 0);
    ASSERT_TRUE(WaitUntil([&] { return oFirst.nBatches >= 1; }, 10s));
    // Begins again with neither a stop nor an end, so the call itself has to finish the old run.
    ASSERT_EQ(QxLd_BeginDetectLaser(m_hDevice), 0);
    // Taken once the second begin has returned; a batch of the old run arriving later would raise
    // the count during the pause.
    const size_t nAtReplace = oFirst.nBatches;
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(oFirst.nBatches, nAtReplace);
    BatchLog oSecond;
    // Being accepted and not answered with QXLD_E_BUSY shows that the old run no longer occupies
    // the tool.
    ASSERT_EQ(QxLd_StartAutoDetectEx(m_hDevice, 0, 0, &BatchLog::OnBatch, &oSecond), 0);
    ASSERT_TRUE(WaitUntil([&] { return oSecond.nBatches >= 1; }, 10s));
    ASSERT_EQ(QxLd_StopAutoDetect(m_hDevice), 0);
    QxLd_EndDetectLaser(m_hDevice);
}

// Host threads on one tool: a detection replaces the current result while others read it, and
// two readers of one fresh result both ask for its points first. Every frame shows the same
// line, so each copy-out must equal the one taken before the threads started.
class LaserToolThreads : public qxtest::LaserHeadTest {
protected:
    // Even, because two tests halve it: two threads with 20 detections each make 40.
    static constexpr int kRounds = 40;

    void _ShapeStream(SQxSimStreamConfig& s) override
    {
        s.sFrame.sLeft = {16, 8, 100, 200, false, 1};
        s.sFrame.sRight = {16, 8, 90, 200, false, 50};
    }

    // The reference copy-outs of one detection, taken by this thread alone.
    void _TakeReference()
    {
        // A failed ASSERT leaves just this helper, so the tests call it inside
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_EQ(QxLd_BeginDetectLaser(m_hDevice), 0);
        ASSERT_EQ(QxLd_DetectLaser(m_hDevice, 0), 0);
        // Has to be set before the copies, since CopyOut sizes its buffer from it.
        m_nPoints = QxLd_GetLaserResultPointCount(m_hDevice);
        ASSERT_GT(m_nPoints, 2);
        m_vet3D = Copy3D();
        m_vet2DF = Copy2DF();
        ASSERT_EQ(static_cast<int>(m_vet3D.size()), m_nPoints);
        ASSERT_EQ(static_cast<int>(m_vet2DF.size()), m_nPoints);
    }

    // The current result's records (empty without one), through buffers one record larger.
    template <class TRecord, class TBuffer>
    std::vector<TRecord> CopyOut(int (*fnGet)(QxLdDeviceHandle, TBuffer*, int*)) const
    {
        // The extra record exposes a result that is too long. With a reference of 100 points, a
        // result of 250 fills 101 records and fails the size comparison instead of being cut to a
        // matching 100.
        std::vector<TRecord> vet(static_cast<size_t>(m_nPoints) + 1);
        int nCapacity = static_cast<int>(vet.size());
        if (fnGet(m_hDevice, vet.data(), &nCapacity) != 0) {
            return {};
        }
        // The count that comes back may exceed the buffer, so it is limited to the records there
        // was room for.
        vet.resize(static_cast<size_t>(std::min<int>(nCapacity, static_cast<int>(vet.size()))));
        return vet;
    }
    // Only the record type is named; the buffer type is deduced from the export's own signature,
    // so it may differ as long as a record pointer converts to it.
    std::vector<SQxLd3DPosition> Copy3D() const { return CopyOut<SQxLd3DPosition>(QxLd_GetLaser3DResult); }
    std::vector<SQxLd2DPositionF> Copy2DF() const { return CopyOut<SQxLd2DPositionF>(QxLd_GetLaser2DFResult); }
    // True when the copy is the reference; a copy of nothing (no current result) counts as none.
    bool Same3D(const std::vector<SQxLd3DPosition>& vet) const
    {
        // The size is compared first, which keeps memcmp inside both buffers. Comparing bytes asks
        // for identical values, not merely close ones.
        return vet.size() == m_vet3D.size() && std::memcmp(vet.data(), m_vet3D.data(), vet.size() * sizeof(vet[0])) == 0;
    }
    bool Same2DF(const std::vector<SQxLd2DPositionF>& vet) const
    {
        return vet.size() == m_vet2DF.size() &&
               std::memcmp(vet.data(), m_vet2DF.data(), vet.size() * sizeof(vet[0])) == 0;
    }

    int m_nPoints = 0;
    std::vector<SQxLd3DPosition> m_vet3D;
    std::vector<SQxLd2DPositionF> m_vet2DF;
};

TEST_F(LaserToolThreads, DetectionReplacesTheResultWhileAnotherThreadReadsIt)
{
    ASSERT_NO_FATAL_FAILURE(_TakeReference());
    std::atomic<bool> bDone{false};
    std::atomic<int> nWrong{0};
    std::atomic<int> nRead{0};
    std::thread reader([&] {
        std::vector<SQxLd2DPosition> vet2D(static_cast<size_t>(m_nPoints));
        SQxLd3DPosition aPeaks[8]{};
        SQxLd3DPosition aValleys[8]{};
        while (!bDone) {
            const auto vet3D = Copy3D();
            // While results are being replaced there may be no current one, so an empty copy is
            // accepted; a copy with records must equal the reference in full.
            if (!vet3D.empty()) {
                // Counted so that the test cannot pass on empty copies alone.
                nRead += 1;
                nWrong += Same3D(vet3D) ? 0 : 1;
            }
            const auto vet2DF = Copy2DF();
            nWrong += vet2DF.empty() || Same2DF(vet2DF) ? 0 : 1;
            int nCapacity = m_nPoints;
            QxLd_GetLaser2DResult(m_hDevice, vet2D.data(), &nCapacity);
            const int nCount = QxLd_GetLaserResultPointCount(m_hDevice);
            // The count may be 0 or the whole line; anything between would be a result seen half
            // built.
            nWrong += nCount == 0 || nCount == m_nPoints ? 0 : 1;
            SQxLdImageData* pLeft = nullptr;
            SQxLdImageData* pRight = nullptr;
            // On success the images belong to the reader, which releases them while the other
            // thread may already be replacing the result they came from.
            if (QxLd_GetLaserImageResult(m_hDevice, &pLeft, &pRight) == 0) {
                QxLd_ReleaseImage(&pLeft);
                QxLd_ReleaseImage(&pRight);
            }
            int nPeaks = 8;
            int nValleys = 8;
            // The slot calls are made for their overlap with the detection, so their answers are
            // not checked.
            QxLd_GetLaserSlot3DResult(m_hDevice, aPeaks, &nPeaks, aValleys, &nValleys);
            QxLd_GetLaserSlotResultPeakPonitCount(m_hDevice);
        }
    });
    int nDetected = 0;
    for (int i = 0; i < kRounds; ++i) {
        nDetected += QxLd_DetectLaser(m_hDevice, 0) == 0 ? 1 : 0;
    }
    // The reader finishes its current pass before it sees this, and it is joined before the tool
    // ends.
    bDone = true;
    reader.join();
    EXPECT_EQ(nDetected, kRounds);
    EXPECT_GT(nRead.load(), 0);
    EXPECT_EQ(nWrong.load(), 0);
    // No detection is running any more, so here an empty copy would fail.
    EXPECT_TRUE(Same3D(Copy3D()));
    QxLd_EndDetectLaser(m_hDevice);
}

TEST_F(LaserToolThreads, TwoDetectionsAtOnceLeaveOneWholeResult)
{
    ASSERT_NO_FATAL_FAILURE(_TakeReference());
    std::atomic<int> nDetected{0};
    // Run by the second thread and by this one, 20 rounds each, hence the atomic counter.
    auto fnDetect = [&] {
        for (int i = 0; i < kRounds / 2; ++i) {
            nDetected += QxLd_DetectLaser(m_hDevice, 0) == 0 ? 1 : 0;
        }
    };
    std::thread other(fnDetect);
    fnDetect();
    other.join();
    EXPECT_EQ(nDetected.load(), kRounds / 2 * 2);
    // Which detection finished last is unknown, but each frame shows the same line, so either
    // result must equal the reference.
    EXPECT_TRUE(Same3D(Copy3D()));
    EXPECT_TRUE(Same2DF(Copy2DF()));
    QxLd_EndDetectLaser(m_hDevice);
}

// Each round a fresh result whose points nobody asked for yet; two threads ask at the same
// moment, for the same records or for two kinds.
TEST_F(LaserToolThreads, TwoReadersOfOneFreshResultBothConvertIt)
{
    ASSERT_NO_FATAL_FAILURE(_TakeReference());
    struct SPair {
        const char* szName;
        bool bFirst2DF;
        bool bSecond2DF;
    };
    const SPair aPairs[] = {{"3D and 3D", false, false}, {"3D and 2DF", false, true}, {"2DF and 2DF", true, true}};
    for (const SPair& sPair : aPairs) {
        SCOPED_TRACE(sPair.szName);
        // Three parties: both readers and this thread. Each round passes the barrier twice, once
        // to release the readers onto a fresh result and once to hold the next detection until
        // both have compared.
        std::barrier<> oStart(3);
        std::atomic<bool> bDone{false};
        std::atomic<int> nWrong{0};
        auto fnRead = [&](bool b2DF) {
            while (true) {
                oStart.arrive_and_wait();
                // Read after the barrier: this thread sets the flag before it arrives, so both
                // readers see it in the same pass.
                if (bDone) {
                    return;
                }
                // No detection runs during this phase, so an empty copy counts as wrong here.
                nWrong += (b2DF ? Same2DF(Copy2DF()) : Same3D(Copy3D())) ? 0 : 1;
                oStart.arrive_and_wait();
            }
        };
        std::thread first(fnRead, sPair.bFirst2DF);
        std::thread second(fnRead, sPair.bSecond2DF);
        for (int i = 0; i < kRounds / 2; ++i) {
            // EXPECT and not ASSERT: returning here would leave both readers waiting at the
            // barrier and destroy threads that were not joined.
            EXPECT_EQ(QxLd_DetectLaser(m_hDevice, 0), 0);
            oStart.arrive_and_wait();  // both read
            oStart.arrive_and_wait();  // both done
        }
        bDone = true;
        // One arrival is enough to end: the readers return after the first wait and skip the
        // second. With 20 rounds the barrier is passed 41 times.
        oStart.arrive_and_wait();
        first.join();
        second.join();
        EXPECT_EQ(nWrong.load(), 0);
    }
    QxLd_EndDetectLaser(m_hDevice);
}

}  // namespace

namespace {

// One host thread changes how many lines a batch holds while another starts and stops
// continuous runs: the stop reads the setting to close its last batch. Each read of the setting
// gives a value that was written, and the last write stays.
TEST_F(LaserToolExports, LinesEachTimeChangesWhileAnotherThreadStopsRuns)
{
    ASSERT_EQ(QxLd_BeginDetectLaser(m_hDevice), 0);
    constexpr int kRuns = 40;
    constexpr int kWrites = 400;
    std::atomic<bool> bDone{false};
    std::atomic<int> nRunFailures{0};
    // Shared by all runs and declared outside the thread, so it outlives each of them.
    BatchLog oLog;
    std::thread runner([&] {
        for (int i = 0; i < kRuns; ++i) {
            // The stop follows the start at once, so a run may end before it delivers anything;
            // just the return codes are judged.
            nRunFailures += QxLd_StartAutoDetectEx(m_hDevice, 0, 0, &BatchLog::OnBatch, &oLog) == 0 ? 0 : 1;
            nRunFailures += QxLd_StopAutoDetect(m_hDevice) == 0 ? 0 : 1;
        }
        bDone = true;
    });
    int nStrange = 0;
    int nWrites = 0;
    // Writes may be refused while a run goes; they go on until the runs are over.
    for (int i = 0; i < kWrites || !bDone; ++i) {
        // Alternates between 4 and 1, so successive accepted writes can change the setting while a
        // stop reads it.
        const int nSet = QxLd_SetOutputLaserLinesEachTime(m_hDevice, i % 2 == 0 ? 4 : 1);
        EXPECT_TRUE(nSet == 0 || nSet == QXLD_E_BUSY) << nSet;
        nWrites += nSet == 0 ? 1 : 0;
        // 0 is neither of the written values, so a getter that succeeds without writing would be
        // counted as strange.
        int nLines = 0;
        ASSERT_EQ(QxLd_GetOutputLaserLinesEachTime(m_hDevice, &nLines), 0);
        nStrange += nLines == 1 || nLines == 4 ? 0 : 1;
    }
    runner.join();
    EXPECT_EQ(nRunFailures.load(), 0);
    // Refusals are allowed, but at least one write must have gone through for the test to mean
    // anything.
    EXPECT_GT(nWrites, 0);
    EXPECT_EQ(nStrange, 0);
    // With the runner joined, no run is left to refuse the write. The loop does not use 3, so
    // reading it back proves that this last write stayed.
    ASSERT_EQ(QxLd_SetOutputLaserLinesEachTime(m_hDevice, 3), 0);
    int nLines = 0;
    ASSERT_EQ(QxLd_GetOutputLaserLinesEachTime(m_hDevice, &nLines), 0);
    EXPECT_EQ(nLines, 3);
    QxLd_EndDetectLaser(m_hDevice);
}

}  // namespace
