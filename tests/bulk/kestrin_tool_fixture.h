// The SDK in this process with one simulated Kestrin head whose stream pushes only what a test
// sends, opened as the begin exports open it, and a tool of one kind made by the application.
// The head's feature (the rebar division or the mark settings) is installed by the test before
// the head is opened, since the host reads the head's project type when it opens it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "capi/open_device.h"
#include "detect/detect.h"
#include "kernel/safe.h"
#include "sdk/application.h"
#include "sdk/device_center.h"
#include "sdk/sdk_app.h"
#include "sim/sim_head.h"
#include "sim/sim_stream.h"
#include "support/test_env.h"
#include "support/sim_head_start.h"

namespace qxkestrin {

class KestrinToolTest : public qxtest::WorkDirTest {
protected:
    // A stream that pushes only what a test sends, with the long frame layout.
    static SQxSimStreamConfig PushedOnly()
    {
        SQxSimStreamConfig s;
        s.dRate = 0;
        s.sFrame.bLongLayout = true;
        return s;
    }
    void StartHead(const SQxSimStreamConfig& sStream = PushedOnly())
    {
        ASSERT_TRUE(qxtest::StartSmallSimHead(&m_pHead));
        m_pStream = std::make_unique<CQxSimStream>(*m_pHead, sStream);
        m_oDir.WriteFile("DeviceList.ini", "[Global]\nDeviceCount=1\nDevice0=" + m_pHead->Config().strAddress + "\n");
    }
    void OpenHead()
    {
        ASSERT_EQ(SDKInit(0), 0);
        m_hHead = qxcapi::OpenSearched(0x10, nullptr, nullptr);
        ASSERT_NE(m_hHead, nullptr);
        QxRef<CQxSDKDeviceCenter> center;
        ASSERT_TRUE(GetApplication()->QueryDeviceCenter(center.Out()));
        ASSERT_EQ(center->GetDevice(m_hHead, m_pDevice.Out()), 0);
    }
    void TearDown() override
    {
        if (m_pTool) {
            m_pTool->StartAutoDetect(false);
            m_pTool->ClearResultSink();
        }
        m_pTool.Reset();
        m_pDevice.Reset();
        SDKDestroy();
        m_pStream.reset();
        if (m_pHead) {
            m_pHead->Stop();
        }
    }
    int Create(int nKind)
    {
        IQxDetect* p = nullptr;
        const int nRet = GetApplication()->CreateDetect({m_pDevice.Get()}, nKind, &p);
        m_pTool = QxRef<IQxDetect>(p);
        return nRet;
    }
    template <typename T>
    T* Tool()
    {
        return dynamic_cast<T*>(m_pTool.Get());
    }

    std::unique_ptr<CQxSimHead> m_pHead;
    std::unique_ptr<CQxSimStream> m_pStream;
    QxLdDeviceHandle m_hHead = nullptr;
    QxRef<IQxDevice> m_pDevice;
    QxRef<IQxDetect> m_pTool;
};

}  // namespace qxkestrin
