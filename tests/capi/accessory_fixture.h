// A Kestrin head on the simulated head and a Dalbox box of the fake sibling library, both open
// through the C interface, for the accessory export suites.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <qxld/qxld.h>

#include "capi/fake_sibling_fixture.h"
#include "sim/sim_head.h"
#include "support/test_env.h"

namespace qxtest {

// Starts a simulated head, lets the SDK search for it beside the fake devices, and leaves one open
// handle to each of the two for the derived suites. The order matters: _Configure acts on the
// settings before the head is built, _BeforeOpen on the running head, and the device list must be
// written before QxLd_Init and the search.
class AccessoryTest : public FakeSiblingTest {
protected:
    void SetUp() override
    {
        FakeSiblingTest::SetUp();
        SQxSimHeadConfig cfg;
        cfg.strAddress = UniqueLoopback();
        cfg.strSerial = "KESTRIN-ACC1";
        _Configure(cfg);
        m_pHead = std::make_unique<CQxSimHead>(cfg);
        std::string strError;
        ASSERT_TRUE(m_pHead->Start(&strError)) << strError;
        _BeforeOpen();
        m_oDir.WriteFile("DeviceList.ini", "[Global]\nDeviceCount=1\nDevice0=" + cfg.strAddress + "\n");
        int nInit = 0;
        ASSERT_EQ(QxLd_Init(&nInit), 0);
        ASSERT_EQ(QxLd_ResearchDevice(0x11), 0);
        int nCount = 0;
        // Asked without an array, the call gives only the count, which sizes the vector for the
        // second call.
        QxLd_GetDalboxDeviceInfo(nullptr, &nCount);
        std::vector<SQxLdDalboxInfo> vet(static_cast<size_t>(nCount));
        QxLd_GetDalboxDeviceInfo(vet.data(), &nCount);
        for (const SQxLdDalboxInfo& s : vet) {
            int nError = 0;
            if (std::strcmp(s.szName, "Dalbox-A") == 0) {
                SQxLdOpenParam sParam{3, 7, false, {}};
                m_hDalbox = QxLd_OpenDevice(&s, &sParam, &nError);
            } else if (std::strcmp(s.szSN, "KESTRIN-ACC1") == 0 || m_hHead == nullptr) {
                // The head is the device with the serial above, or the first other one while none
                // is open. Names beginning with Dalbox are passed over.
                if (std::strncmp(s.szName, "Dalbox", 6) != 0) {
                    m_hHead = QxLd_OpenDevice(&s, nullptr, &nError);
                }
            }
        }
        ASSERT_NE(m_hHead, nullptr);
        ASSERT_NE(m_hDalbox, nullptr);
    }
    void TearDown() override
    {
        // The SDK goes first, so it closes its devices while the head still answers.
        QxLd_Destroy();
        if (m_pHead) {
            m_pHead->Stop();
        }
        FakeSiblingTest::TearDown();
    }
    virtual void _Configure(SQxSimHeadConfig&) {}
    // Runs once the head is up, before the SDK opens it.
    virtual void _BeforeOpen() {}

    std::unique_ptr<CQxSimHead> m_pHead;
    QxLdDeviceHandle m_hHead = nullptr;
    QxLdDeviceHandle m_hDalbox = nullptr;
};

}  // namespace qxtest
