// A head device opened against the simulated head, result blocks made by it from the frame
// builder's frames, and a test notify that records what a capture reports.
#pragma once

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "capture/test_factory.h"
#include "capture/trellon_data_capture.h"
#include "head/device_fixture.h"
#include "head/frames/trellon_result_block.h"
#include "kernel/global_setting.h"
#include "sim/sim_frame_builder.h"

namespace qxtest {

class RecordingNotify final : public IQxTestDataNotify {
public:
    void OnTestResult(IQxDevice*, IQxDetectResult*) override { Add(&m_nResults); }
    void OnIntValue(IQxDevice*, int64_t nValue) override
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        m_vetInts.push_back(nValue);
    }
    void OnDoubleValue(IQxDevice*, double dValue) override
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        m_vetDoubles.push_back(dValue);
    }
    void OnDoublePair(IQxDevice*, double, double) override {}
    void OnSecondDoubleValue(IQxDevice*, double) override {}
    void OnBlockQueue(IQxDevice*, void* pQueue) override
    {
        auto* pBlocks = static_cast<QxReportBlockQueue*>(pQueue);
        std::lock_guard<std::mutex> guard(m_oLock);
        for (IQxTrellonResultBlock* pI : *pBlocks) {
            m_vetReported.push_back(pI->GetFrameIndex());
        }
    }
    void OnData(IQxDevice*, int, const void*) override {}

    std::vector<int64_t> Ints()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_vetInts;
    }
    std::vector<double> Doubles()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_vetDoubles;
    }
    std::vector<uint64_t> Reported()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_vetReported;
    }
    int Results()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_nResults;
    }

private:
    void Add(int* pn)
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        ++*pn;
    }
    std::mutex m_oLock;
    std::vector<int64_t> m_vetInts;
    std::vector<double> m_vetDoubles;
    std::vector<uint64_t> m_vetReported;
    int m_nResults = 0;
};

class HeadCaptureTest : public DeviceTest {
protected:
    void TearDown() override
    {
        QxGlobalSetting::SetTestFactory(nullptr);
        m_pFactory.Reset();
        DeviceTest::TearDown();
    }

    // Publishes a test factory whose notify is m_pNotify (captures made afterwards see it).
    void UseTestNotify()
    {
        ASSERT_TRUE(QxCreateTestFactory(m_pFactory.Out()));
        m_pNotify = new RecordingNotify();
        m_pFactory->SetTestDataNotify(m_pNotify);
        m_pNotify->Release();  // the factory holds it
        QxGlobalSetting::SetTestFactory(m_pFactory.Get());
    }

    CQxXilinxTrellonDevice* OpenDevice()
    {
        CQxXilinxTrellonDevice* p = MakeDevice();
        SQxDeviceOpenParam sParam{};
        EXPECT_EQ(p->Open(&sParam), 0);
        p->_FrameParam()->SetQMatrix(m_scene.dQ);
        double dId[16];
        QxSetIdentityMatrix4(dId);
        p->_FrameParam()->SetPreMatrix(dId);
        p->_FrameParam()->SetConvertMatrix(dId);
        return p;
    }

    // A laser frame of the scene with both side images.
    SQxSimLaserFrame Frame(uint32_t nFrameWord, uint32_t nTimeStamp, bool bWith3D = true)
    {
        SQxSimLaserFrame f;
        f.sLeft = {16, 8, 100, 200, false, 1};
        f.sRight = {16, 8, 90, 200, false, 50};
        f.vetPoints = bWith3D ? m_scene.LaserLine() : std::vector<SQxSimPoint>{};
        f.bWith3D = bWith3D;
        f.nFrameWord = nFrameWord;
        f.nTimeStamp = nTimeStamp;
        f.bLongLayout = Dev()->_FrameLayout().LongLayout();
        return f;
    }

    // The device's result block of a frame (one reference), or null.
    IQxTrellonResultBlock* Block(const SQxSimLaserFrame& f)
    {
        const std::vector<uint8_t> bytes = QxSimFrames::LaserFrame(f);
        QxRef<IQxMemBlock> frame;
        EXPECT_TRUE(QxCreateCustomMemBlock(static_cast<uint32_t>(bytes.size()), frame.Out()));
        SQxMemBlockInfo info{};
        frame->Lock(&info);
        std::memcpy(info.pData, bytes.data(), bytes.size());
        frame->Unlock();
        IQxTrellonResultBlock* pIBlock = nullptr;
        EXPECT_EQ(Dev()->_CreateResultBlock(false, frame.Get(), false, &pIBlock), 0);
        return pIBlock;
    }

    SQxSimScene m_scene;
    QxRef<IQxTestFactory> m_pFactory;
    RecordingNotify* m_pNotify = nullptr;
};

}  // namespace qxtest
