// One simulated Kestrin head with a known Q matrix, open through the C interface, for the
// point-cloud picture and tool suites.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <qxld/qxld.h>

#include "capi/open_device.h"
#include "head/wire_bytes.h"
#include "sim/sim_head.h"
#include "support/log_file.h"
#include "support/test_env.h"

namespace qxpctest {

constexpr uint32_t kRegQMatrix = 0x300000;

// Focal 1000 px, principal point (640, 512), Q[11] = 1000, Q[14] = 0.01: a point at z = 1000
// has disparity 100.
inline const double* HeadQ()
{
    static const double s_dQ[16] = {1, 0, 0, -640, 0, 1, 0, -512, 0, 0, 0, 1000, 0, 0, 0.01, 0};
    return s_dQ;
}

inline std::vector<uint8_t> QBytes(const double* pd)
{
    std::vector<uint8_t> vet(16 * 8);
    for (size_t i = 0; i < 16; ++i) {
        uint64_t nBits = 0;
        std::memcpy(&nBits, pd + i, 8);
        QxWire::PutU64LE(vet.data() + 8 * i, nBits);
    }
    return vet;
}

class PointCloudHeadTest : public qxtest::WorkDirTest {
protected:
    void SetUp() override
    {
        SQxSimHeadConfig cfg;
        cfg.strAddress = qxtest::UniqueLoopback();
        cfg.strSerial = "KESTRIN-PC";
        _Configure(cfg);
        m_pHead = std::make_unique<CQxSimHead>(cfg);
        std::string strError;
        ASSERT_TRUE(m_pHead->Start(&strError)) << strError;
        m_pHead->Registers().Poke(kRegQMatrix, 0, QBytes(HeadQ()));
        _BeforeOpen();
        m_oDir.WriteFile("DeviceList.ini", "[Global]\nDeviceCount=1\nDevice0=" + cfg.strAddress + "\n");
        int nInit = 0;
        ASSERT_EQ(QxLd_Init(&nInit), 0);
        m_hHead = qxcapi::OpenSearched(0x10, nullptr, nullptr);
        ASSERT_NE(m_hHead, nullptr);
    }
    void TearDown() override
    {
        QxLd_Destroy();
        if (m_pHead) {
            m_pHead->Stop();
        }
    }
    virtual void _Configure(SQxSimHeadConfig&) {}
    // The head runs; the host has not opened it yet (head features it reads at open go here).
    virtual void _BeforeOpen() {}

    std::unique_ptr<CQxSimHead> m_pHead;
    QxLdDeviceHandle m_hHead = nullptr;
};

// One export on a tool handle, called with harmless arguments.
struct SHandleRow {
    const char* szExport;
    std::function<int(void*)> fnCall;
};

// Each row on a handle that is no live tool answers nCode with one log line naming its export.
inline void ExpectNotLive(void* hTool, const std::vector<SHandleRow>& vetRows, int nCode)
{
    for (const SHandleRow& r : vetRows) {
        SCOPED_TRACE(r.szExport);
        const std::string strLine = std::string(r.szExport) + ": ";
        const int nBefore = qxtest::LogLinesWith(strLine);
        EXPECT_EQ(r.fnCall(hTool), nCode);
        EXPECT_EQ(qxtest::LogLinesWith(strLine), nBefore + 1);
    }
}

}  // namespace qxpctest
