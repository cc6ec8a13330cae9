// The SDK in this process with one simulated Kestrin head opened through the exports, and
// in-memory devices of other kinds registered beside it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "capi/open_device.h"
#include "qxld/qxld_device.h"
#include "qxld/qxld_sdk.h"
#include "sdk_fixture.h"
#include "sim/sim_head.h"

namespace qxtest {

class KestrinExportTest : public RunningSdkTest {
protected:
    void SetUp() override
    {
        SQxSimHeadConfig cfg;
        cfg.strAddress = UniqueLoopback();
        m_pHead = std::make_unique<CQxSimHead>(cfg);
        std::string strError;
        ASSERT_TRUE(m_pHead->Start(&strError)) << strError;
        m_oDir.WriteFile("DeviceList.ini", "[Global]\nDeviceCount=1\nDevice0=" + cfg.strAddress + "\n");
        RunningSdkTest::SetUp();
        m_hHead = qxcapi::OpenSearched(0x10, nullptr, nullptr);
        ASSERT_NE(m_hHead, nullptr);
    }
    void TearDown() override
    {
        RunningSdkTest::TearDown();
        m_pHead->Stop();
    }
    void* OpenFake(int nKind)
    {
        QxRef<FakeDevice> device(new FakeDevice(nKind));
        return Register(device.Get());
    }
    // Requests of a command the head has seen since the last ClearRequests.
    size_t RequestsOf(uint32_t nCommand)
    {
        size_t n = 0;
        for (const SQxSimRequestRecord& r : m_pHead->Requests()) {
            n += r.nCommand == nCommand;
        }
        return n;
    }

    std::unique_ptr<CQxSimHead> m_pHead;
    void* m_hHead = nullptr;
};

}  // namespace qxtest
