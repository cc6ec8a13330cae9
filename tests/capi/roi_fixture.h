// A simulated Kestrin head beside the fake sibling devices (Dalbox, Trellon, Corvane), all open
// through the C interface, for the detection-ROI suites.
#pragma once

#include <gtest/gtest.h>
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <qxld/qxld.h>

#include "capi/open_device.h"
#include "sim/sim_head.h"
#include "support/test_env.h"
#include "support/loaded_fake.h"

namespace qxtest {

constexpr const char* kRoiDalboxLib = "libQxDalboxDevice.so";

// The SDK loads the same file; dlopen hands back that copy, so its hooks see the SDK's calls.
template <typename Fn>
Fn RoiHook(const char* szLibrary, const char* szName)
{
    void* p = LoadedFakeLibrary(szLibrary);
    return p != nullptr ? reinterpret_cast<Fn>(dlsym(p, szName)) : nullptr;
}

// Calls of szOp on the Dalbox fake since the fixture began; the last arguments.
inline int DalboxOp(const char* szOp, std::string* pstrArgs = nullptr)
{
    auto fn = RoiHook<int (*)(const char*, char*, uint32_t)>(kRoiDalboxLib, "QxFakeLastOp");
    if (fn == nullptr) {
        ADD_FAILURE() << "no op log in the Dalbox fake";
        return -1;
    }
    char sz[256] = {};
    const int n = fn(szOp, sz, sizeof(sz));
    if (pstrArgs != nullptr) {
        *pstrArgs = sz;
    }
    return n;
}

class RoiTest : public WorkDirTest {
protected:
    void SetUp() override
    {
        setenv("QXLD_SIBLING_DIR", QXLD_FAKES_DIR, 1);
        SQxSimHeadConfig cfg;
        cfg.strAddress = UniqueLoopback();
        cfg.strSerial = "KESTRIN-ROI";
        _Configure(cfg);
        m_pHead = std::make_unique<CQxSimHead>(cfg);
        std::string strError;
        ASSERT_TRUE(m_pHead->Start(&strError)) << strError;
        _BeforeOpen();
        m_oDir.WriteFile("DeviceList.ini", "[Global]\nDeviceCount=1\nDevice0=" + cfg.strAddress + "\n");
        int nInit = 0;
        ASSERT_EQ(QxLd_Init(&nInit), 0);
        m_hKestrin = Open(0x10, nullptr, nullptr);
        SQxLdOpenParam sParam{3, 7, false, {}};
        m_hDalbox = Open(0x1, "Dalbox-A", &sParam);
        m_hTrellon = Open(0x6, "Trellon-A", nullptr);
        m_hCorvane = Open(0x6, "Corvane-A", nullptr);
        ASSERT_TRUE(m_hKestrin && m_hDalbox && m_hTrellon && m_hCorvane);
        if (auto fn = RoiHook<void (*)()>(kRoiDalboxLib, "QxFakeResetOps")) {
            fn();
        }
        m_pHead->Registers().ClearWrites();
    }
    void TearDown() override
    {
        QxLd_Destroy();
        if (m_pHead) {
            m_pHead->Stop();
        }
    }
    virtual void _Configure(SQxSimHeadConfig&) {}
    // Runs once the head is up, before the SDK opens it.
    virtual void _BeforeOpen() {}

    // Searches nFlags and opens the device of that name (the first one for a null name).
    static QxLdDeviceHandle Open(int nFlags, const char* szName, const SQxLdOpenParam* pParam)
    {
        return qxcapi::OpenSearched(nFlags, szName, pParam);
    }

    // Writes the head saw to one register since the fixture's start.
    size_t WritesTo(uint32_t nAddress)
    {
        size_t n = 0;
        for (const SQxSimRegWrite& s : m_pHead->Registers().Writes()) {
            n += s.nAddress == nAddress ? 1 : 0;
        }
        return n;
    }

    std::unique_ptr<CQxSimHead> m_pHead;
    QxLdDeviceHandle m_hKestrin = nullptr;
    QxLdDeviceHandle m_hDalbox = nullptr;
    QxLdDeviceHandle m_hTrellon = nullptr;
    QxLdDeviceHandle m_hCorvane = nullptr;
};

}  // namespace qxtest

// Rectangles compare and print in the tests (the record lives in the global namespace).
inline bool operator==(const SQxLdROIRect& a, const SQxLdROIRect& b)
{
    return a.nLeft == b.nLeft && a.nRight == b.nRight && a.nTop == b.nTop && a.nBottom == b.nBottom;
}

inline std::ostream& operator<<(std::ostream& os, const SQxLdROIRect& s)
{
    return os << "{" << s.nLeft << ", " << s.nRight << ", " << s.nTop << ", " << s.nBottom << "}";
}

