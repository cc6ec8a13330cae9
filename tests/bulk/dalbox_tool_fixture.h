// The SDK running in this process with a Dalbox box of the fake sibling library, opened as a
// host opens it, and the tools of boxes that detect by themselves made by the application as
// the begin exports make them. Hooks of the box are reached through the library the SDK
// loaded.
#pragma once

#include <gtest/gtest.h>
#include <dlfcn.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <mutex>
#include <string>
#include <vector>

#include "capi/open_device.h"
#include "detect/detect.h"
#include "fakes/fake_entries.h"
#include "fakes/fake_op_log.h"
#include "head/chain/eye_device_defaults.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "sdk/application.h"
#include "sdk/detect_creation.h"
#include "sdk/device_center.h"
#include "sdk/sdk_app.h"
#include "support/loaded_fake.h"
#include "support/test_env.h"

namespace qxdalboxtools {

// A head of kind nKind that offers no face beyond the plain device.
template <int nKind>
class THeadOfKind final : public TQxEyeDeviceDefaults<IQxEyeDevice> {
public:
    int GetDeviceType() override { return nKind; }
    const SQxLdEyeDeviceInfoEx* GetDeviceInfo() override { return nullptr; }
};

class DalboxToolTest : public qxtest::WorkDirTest {
protected:
    void SetUp() override
    {
        setenv("QXLD_SIBLING_DIR", QXLD_FAKES_DIR, 1);
        int nInit = 11;
        ASSERT_EQ(QxLd_Init(&nInit), 0);
        const SQxLdOpenParam sParam{3, 7, false, {}};
        m_hBox = qxcapi::OpenSearched(0x1, nullptr, &sParam);
        ASSERT_NE(m_hBox, nullptr);
        ASSERT_TRUE(GetApplication()->QueryDeviceCenter(m_center.Out()));
        ASSERT_EQ(m_center->GetDevice(m_hBox, m_box.Out()), 0);
        m_pLibrary = LoadedFakeLibrary("libQxDalboxDevice.so");
        ASSERT_NE(m_pLibrary, nullptr);
        Hook<decltype(&QxFakeResetOps)>("QxFakeResetOps")();
    }
    void TearDown() override
    {
        m_tool.Reset();
        m_box.Reset();
        m_center.Reset();
        QxLd_Destroy();
        if (m_pLibrary != nullptr) {
            dlclose(m_pLibrary);
        }
    }

    // The SDK's log so far (the log is closed for the read and opened again).
    static std::string ReadLog()
    {
        QxLogUtils::Destroy();
        std::ifstream in("QuilmLog/QxLdSDK.log");
        std::stringstream ss;
        ss << in.rdbuf();
        QxLogUtils::Init();
        return ss.str();
    }

    template <typename Fn>
    Fn Hook(const char* szName)
    {
        auto fn = reinterpret_cast<Fn>(dlsym(m_pLibrary, szName));
        EXPECT_NE(fn, nullptr) << szName;
        return fn;
    }
    // The last arguments of an operation the box received, and how often it came.
    std::string LastOp(const char* szOp, int* pnCalls = nullptr)
    {
        char szArgs[256] = {};
        const int n = Hook<decltype(&QxFakeLastOp)>("QxFakeLastOp")(szOp, szArgs, sizeof(szArgs));
        if (pnCalls != nullptr) {
            *pnCalls = n;
        }
        return szArgs;
    }
    std::vector<uint8_t> LastCommand(int32_t nCommand)
    {
        std::vector<uint8_t> v(4096);
        const int n = Hook<decltype(&QxFakeLastDalboxCommand)>("QxFakeLastDalboxCommand")(
            m_box.Get(), nCommand, v.data(), static_cast<uint32_t>(v.size()));
        v.resize(n < 0 ? 0 : static_cast<size_t>(n));
        return v;
    }
    void Refuse(const char* szOp, int nCode)
    {
        ASSERT_EQ(Hook<decltype(&QxFakeSetDalboxRefusal)>("QxFakeSetDalboxRefusal")(m_box.Get(), szOp, nCode), 0);
    }
    // Begins the tool of the kind on the box; its interface T, or null.
    template <typename T>
    T* Begin(int eDetectType)
    {
        if (BeginDetect(m_hBox, eDetectType) != 0) {
            return nullptr;
        }
        m_center->GetDetect(m_hBox, eDetectType, m_tool.Out());
        return dynamic_cast<T*>(m_tool.Get());
    }
    void QueueResults(uint64_t nFirst, int nCount)
    {
        std::vector<uint64_t> v;
        for (int i = 0; i < nCount; ++i) {
            v.push_back(nFirst + static_cast<uint64_t>(i));
        }
        Hook<decltype(&QxFakeQueueResults)>("QxFakeQueueResults")(m_box.Get(), v.data(), nCount);
    }

    QxLdDeviceHandle m_hBox = nullptr;
    QxRef<CQxSDKDeviceCenter> m_center;
    QxRef<IQxDevice> m_box;
    QxRef<IQxDetect> m_tool;
    void* m_pLibrary = nullptr;
};

}  // namespace qxdalboxtools
