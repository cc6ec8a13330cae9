// An opened head device against a simulated head that streams, and a data callback that
// keeps what the device delivers.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "head/chain/eye_device_data_callback.h"
#include "head/device_fixture.h"
#include "head/features/swing_motor_defaults.h"
#include "head/frames/trellon_result_block.h"
#include "sim/sim_stream.h"
#include "support/log_capture.h"

namespace qxtest {

// Keeps every delivered block (one reference each). While held, OnDataBlock waits: a
// consumer that stalls.
class BlockSink : public IQxEyeDeviceDataCallBack {
public:
    ~BlockSink() override { Clear(); }
    void OnSurfaceData(IQxSurface*, IQxSurface*, SQxFrameProps*) override {}
    void OnDataBlock(IQxDataBlock* pIBlock) override
    {
        std::unique_lock<std::mutex> lock(m_oLock);
        ++m_nCalls;
        m_cv.notify_all();
        m_cv.wait(lock, [&] { return !m_bHold; });
        pIBlock->AddRef();
        m_vetBlocks.push_back(pIBlock);
        m_cv.notify_all();
    }
    void Hold(bool bHold)
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        m_bHold = bHold;
        m_cv.notify_all();
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_vetBlocks.size();
    }
    size_t Calls()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_nCalls;
    }
    bool WaitCount(size_t n, int nMs = 5000)
    {
        std::unique_lock<std::mutex> lock(m_oLock);
        return m_cv.wait_for(lock, std::chrono::milliseconds(nMs), [&] { return m_vetBlocks.size() >= n; });
    }
    bool WaitCalls(size_t n, int nMs = 5000)
    {
        std::unique_lock<std::mutex> lock(m_oLock);
        return m_cv.wait_for(lock, std::chrono::milliseconds(nMs), [&] { return m_nCalls >= n; });
    }
    // Frame indexes of the result blocks, in delivery order.
    std::vector<uint32_t> Indexes()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        std::vector<uint32_t> v;
        for (IQxDataBlock* p : m_vetBlocks) {
            if (auto* r = dynamic_cast<IQxTrellonResultBlock*>(p)) {
                v.push_back(r->GetRawFrameIndex());
            }
        }
        return v;
    }
    std::vector<IQxDataBlock*> Blocks()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_vetBlocks;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        for (IQxDataBlock* p : m_vetBlocks) {
            p->Release();
        }
        m_vetBlocks.clear();
        m_nCalls = 0;
    }

private:
    std::mutex m_oLock;
    std::condition_variable m_cv;
    std::vector<IQxDataBlock*> m_vetBlocks;
    size_t m_nCalls = 0;
    bool m_bHold = false;
};

// A swing board in single-scan mode (or back-and-forth) with fixed angles.
class FakeSwing : public CQxSwingMotorDefaults {
public:
    bool IsEnableSwingMotor() override { return m_bEnable; }
    int32_t GetSwingScanMode() override { return m_nScanMode; }
    int GetSwingMotorAngle(int32_t* pnStart, int32_t* pnEnd) override
    {
        *pnStart = m_nStart;
        *pnEnd = m_nEnd;
        return 0;
    }
    float GetSwingEndAngleThres() override { return 1.0f; }
    int ApplySwingAngleSpeed() override { return 0; }
    int RotateSwingToStartPos(bool) override { return 0; }
    int StopSwing() override
    {
        ++m_nStops;
        return 0;
    }
    bool m_bEnable = true;
    int32_t m_nScanMode = 1;
    int32_t m_nStart = -30;
    int32_t m_nEnd = 30;
    int m_nStops = 0;
};

class CaptureTest : public DeviceTest {
protected:
    void TearDown() override
    {
        if (Dev() != nullptr) {
            Dev()->Stop();  // threads end before the sink and the stream go
        }
        m_pDevice.Reset();
        m_pStream.reset();
        m_oSink.Clear();
        DeviceTest::TearDown();
    }

    // The frame every streamed index is made from: two small side images and the scene's line.
    virtual SQxSimStreamConfig StreamConfig()
    {
        SQxSimStreamConfig c;
        c.sFrame.sLeft = {16, 8, 100, 200, false, 1};
        c.sFrame.sRight = {16, 8, 90, 200, false, 50};
        c.sFrame.vetPoints = m_scene.LaserLine();
        c.sFrame.bLongLayout = false;
        return c;
    }

    // The same frame without side images, streamed only when a case pushes it.
    SQxSimStreamConfig PushedLineConfig()
    {
        SQxSimStreamConfig c = CaptureTest::StreamConfig();
        c.sFrame.sLeft.nWidth = 0;
        c.sFrame.sRight.nWidth = 0;
        c.dRate = 0;
        return c;
    }

    // nSpan: the widest ROI the head takes without picture transfer (default: the whole sensor).
    CQxXilinxTrellonDevice* OpenDevice(uint32_t nSpan = 4096)
    {
        m_pStream.reset();  // its handlers go before the new ones come
        m_pStream = std::make_unique<CQxSimStream>(*m_pHead, StreamConfig());
        m_pHead->Registers().Poke(0x710004, 0, {uint8_t(nSpan), uint8_t(nSpan >> 8), uint8_t(nSpan >> 16), 0});
        CQxXilinxTrellonDevice* p = MakeDevice();
        SQxDeviceOpenParam sParam{};
        EXPECT_EQ(p->Open(&sParam), 0);
        return p;
    }

    // A silent head is given up after a few short beats.
    static void ShortenHeartBeat()
    {
        SQxHeadTiming s = QxHeadTiming::Get();
        s.nHeartBeatMs = 60;
        s.nCommandTimeoutMs = 200;
        QxHeadTiming::SetForTest(s);
    }
    // Beats the way the application's system thread does, until the head is given up.
    static bool BeatUntilOffline(CQxXilinxTrellonDevice* p)
    {
        const auto tpEnd = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < tpEnd) {
            p->CheckHeartBeat();
            if (!p->IsConnected()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    SQxSimScene m_scene;
    std::unique_ptr<CQxSimStream> m_pStream;
    BlockSink m_oSink;
};

}  // namespace qxtest
