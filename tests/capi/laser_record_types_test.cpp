// Continuous runs of every float and colour record type through the C interface: each batch
// carries records of the type's size whose points lie on the simulated head's stepped plane.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "capi/laser_fixture.h"

namespace {

using namespace std::chrono_literals;
using qxtest::WaitUntil;

using LaserRecordTypes = qxtest::LaserHeadTest;

// One batch as read through the record layout of its type.
struct SBatch {
    // Starts at -1 so that a batch whose type was never filled in stands out from the requested
    // one.
    int32_t eType = -1;
    uint32_t nCount = 0;
    std::vector<float> vetX;
    std::vector<float> vetY;
    std::vector<float> vetZ;
    std::vector<int32_t> vetLeftX;
};

struct SRecordLog {
    // Record size and coordinate width are set before the run starts and stay fixed during it, so
    // the callback reads them without the lock. oLock guards only vetBatches.
    size_t n3DSize = 0;
    bool bDouble = false;
    std::mutex oLock;
    std::vector<SBatch> vetBatches;

    static void OnBatch(int32_t eType, const void* pLine, void* pUser)
    {
        auto* p = static_cast<SRecordLog*>(pUser);
        const auto* pData = static_cast<const SQxLdLaserLineDataEx*>(pLine);
        SBatch b;
        b.eType = eType;
        b.nCount = pData->nPointCnt;
        const auto* p3D = static_cast<const uint8_t*>(pData->p3DPoints);
        const auto* p2D = static_cast<const uint8_t*>(pData->p2DPoints);
        // If either array is null the loop is skipped but nCount keeps the reported number, so the
        // size comparison in the test fails instead of the callback crashing.
        for (uint32_t i = 0; p3D != nullptr && p2D != nullptr && i < pData->nPointCnt; ++i) {
            // Steps by the full record size, padding and colour included. A wrong size would leave
            // record 0 readable and shift the coordinates from record 1 on.
            const uint8_t* pRecord = p3D + i * p->n3DSize;
            if (p->bDouble) {
                double d[3];
                // Copying the leading three coordinates avoids assuming that the byte pointer is
                // aligned for double.
                std::memcpy(d, pRecord, sizeof(d));
                b.vetX.push_back(static_cast<float>(d[0]));
                b.vetY.push_back(static_cast<float>(d[1]));
                b.vetZ.push_back(static_cast<float>(d[2]));
            } else {
                float f[3];
                std::memcpy(f, pRecord, sizeof(f));
                b.vetX.push_back(f[0]);
                b.vetY.push_back(f[1]);
                b.vetZ.push_back(f[2]);
            }
            SQxLd2DPointPair s2D;
            std::memcpy(&s2D, p2D + i * sizeof(SQxLd2DPointPair), sizeof(s2D));
            b.vetLeftX.push_back(s2D.sLeft.nX);
        }
        // Taken only once the batch is complete, so the polling test waits no longer than one
        // push.
        std::lock_guard<std::mutex> guard(p->oLock);
        p->vetBatches.push_back(std::move(b));
    }

    size_t Count()
    {
        std::lock_guard<std::mutex> guard(oLock);
        return vetBatches.size();
    }
};

TEST_F(LaserRecordTypes, BatchesHoldRecordsOfTheTypesSizeOnTheScene)
{
    ASSERT_EQ(QxLd_BeginDetectLaser(m_hDevice), 0);
    const struct {
        int eType;
        size_t n3DSize;
        bool bDouble;
    } kTypes[] = {
        {keResultDataType_PointFPad, sizeof(SQxLd3DPointFPad), false},
        {keResultDataType_PointFColor, sizeof(SQxLd3DPointFColor), false},
        {keResultDataType_PointFColor2, sizeof(SQxLd3DPointFColor), false},
        {keResultDataType_PointFColorIntensity, sizeof(SQxLd3DPointFColorIntensity), false},
        {keResultDataType_PointDColor, sizeof(SQxLd3DPointDColor), true},
    };
    for (const auto& t : kTypes) {
        SCOPED_TRACE(t.eType);
        SRecordLog oLog;
        oLog.n3DSize = t.n3DSize;
        oLog.bDouble = t.bDouble;
        ASSERT_EQ(QxLd_StartAutoDetectEx(m_hDevice, t.eType, 0, &SRecordLog::OnBatch, &oLog), 0);
        // EXPECT rather than ASSERT, so a timeout still reaches the stop call below while oLog,
        // whose address the callback holds, is alive.
        EXPECT_TRUE(WaitUntil([&] { return oLog.Count() >= 2; }, 10s));
        ASSERT_EQ(QxLd_StopAutoDetect(m_hDevice), 0);
        std::lock_guard<std::mutex> guard(oLog.oLock);
        ASSERT_FALSE(oLog.vetBatches.empty());
        for (const SBatch& b : oLog.vetBatches) {
            EXPECT_EQ(b.eType, t.eType);
            // A batch must hold one whole line of the scene. ASSERT ends the test before the
            // vectors are walked with a wrong length.
            ASSERT_EQ(b.nCount, m_sScene.nPoints);
            ASSERT_EQ(b.vetX.size(), size_t{b.nCount});
            for (size_t i = 0; i < b.vetX.size(); ++i) {
                SCOPED_TRACE(i);
                EXPECT_GE(b.vetX[i], m_sScene.fMinX - 1.0f);
                EXPECT_LE(b.vetX[i], m_sScene.fMaxX + 1.0f);
                EXPECT_NEAR(b.vetY[i], m_sScene.fLineY, 1.0f);
                // The expected height is looked up at the measured X, not by index, so the check
                // does not depend on the order of the points.
                EXPECT_NEAR(b.vetZ[i], m_sScene.HeightAt(b.vetX[i]), 1.0f);
            }
            // The columns of the 2D records run one way along the line.
            for (size_t i = 2; i < b.vetLeftX.size(); ++i) {
                // The first two columns set the direction. For 10, 12, 15 the product is 3 * 2 = 6
                // and passes; for 20, 18, 19 it is 1 * -2 and fails, as does a repeated column,
                // which gives 0.
                EXPECT_GT((b.vetLeftX[i] - b.vetLeftX[i - 1]) * (b.vetLeftX[1] - b.vetLeftX[0]), 0) << i;
            }
        }
    }
    QxLd_EndDetectLaser(m_hDevice);
}

}  // namespace
