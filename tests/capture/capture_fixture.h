// A head device opened against the simulated head, result blocks made by it from the frame
// builder's frames, and a test notify that records what a capture reports.
#pragma once

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "capture/recording_notify.h"
#include "capture/test_factory.h"
#include "capture/trellon_data_capture.h"
#include "head/device_fixture.h"
#include "head/frames/trellon_result_block.h"
#include "kernel/global_setting.h"
#include "sim/sim_frame_builder.h"

namespace qxtest {

class HeadCaptureTest : public DeviceTest {
protected:
    void TearDown() override
    {
        QxPublishTestFactory(nullptr);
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
        QxPublishTestFactory(m_pFactory.Get());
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
