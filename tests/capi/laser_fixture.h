// A simulated head streaming a laser line over a stepped plane, opened through the C interface,
// and a recorder of the batches a continuous run hands to the host's callbacks.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include <qxld/qxld.h>

#include "sim/sim_frame_builder.h"
#include "sim/sim_head.h"
#include "sim/sim_stream.h"
#include "support/test_env.h"
#include "support/sim_head_start.h"

namespace qxtest {

// What the laser callbacks saw.
struct BatchLog {
    std::atomic<size_t> nBatches{0};
    std::atomic<size_t> nPoints{0};
    std::atomic<bool> bRecordsPresent{true};
    static void OnBatch(int32_t, const void* pLine, void* pUser)
    {
        auto* p = static_cast<BatchLog*>(pUser);
        const auto* pData = static_cast<const SQxLdLaserLineDataEx*>(pLine);
        if (pData->nPointCnt > 0 && (pData->p3DPoints == nullptr || pData->p2DPoints == nullptr)) {
            p->bRecordsPresent = false;
        }
        p->nPoints += pData->nPointCnt;
        ++p->nBatches;
    }
    static void OnPlain(const SQxLd3DPosition*, const SQxLd2DPosition*, uint32_t nCount, uint64_t, double, double,
                        const SQxLdImageData*, const SQxLdImageData*, void* pUser)
    {
        auto* p = static_cast<BatchLog*>(pUser);
        p->nPoints += nCount;
        ++p->nBatches;
    }
};

class LaserHeadTest : public WorkDirTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(StartSmallSimHead(&m_pHead));
        SQxSimStreamConfig sStream;
        sStream.dRate = 100.0;
        sStream.sFrame.vetPoints = m_sScene.LaserLine();
        _ShapeStream(sStream);
        m_pStream = std::make_unique<CQxSimStream>(*m_pHead, sStream);
        _BeforeOpen();
        m_oDir.WriteFile("DeviceList.ini", "[Global]\nDeviceCount=1\nDevice0=" + m_pHead->Config().strAddress + "\n");
        int nInit = 0;
        ASSERT_EQ(QxLd_Init(&nInit), 0);
        ASSERT_EQ(QxLd_ResearchDevice(0x10), 0);
        int nCount = 1;
        ASSERT_EQ(QxLd_GetDalboxDeviceInfo(&m_sInfo, &nCount), 0);
        int nError = 1;
        m_hDevice = QxLd_OpenDevice(&m_sInfo, nullptr, &nError);
        ASSERT_NE(m_hDevice, nullptr) << nError;
    }

    void TearDown() override
    {
        QxLd_Destroy();
        _AfterDestroy();
        m_pStream.reset();
        m_pHead->Stop();
    }

    // Lets a suite change what the head streams.
    virtual void _ShapeStream(SQxSimStreamConfig&) {}
    // Runs once the head streams, before the SDK opens it.
    virtual void _BeforeOpen() {}
    // Runs after the SDK let go of the head, before the stream stops.
    virtual void _AfterDestroy() {}

    SQxSimScene m_sScene;
    std::unique_ptr<CQxSimHead> m_pHead;
    std::unique_ptr<CQxSimStream> m_pStream;
    SQxLdDalboxInfo m_sInfo{};
    QxLdDeviceHandle m_hDevice = nullptr;
};

}  // namespace qxtest
