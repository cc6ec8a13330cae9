// Tables of detection-tool exports resolved by name from the loaded SDK: each row calls its
// export with harmless arguments and names the codes of its checks before QxLd_Init, for a
// null handle and on a head without the tool. A bulk head fixture streams a conveyor for the
// tools that take laser frames.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

#include "capi/advanced_fixture.h"
#include "sim/sim_conveyor.h"
#include "sim/sim_stream.h"

namespace qxtoolrows {

// A switch or probe of the fake aggregate module the SDK has loaded.
template <typename Fn>
Fn AggregateHook(const char* szName)
{
    void* h = dlopen(QXLD_FAKES_DIR "/libAlgoAggregate.so", RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(h, nullptr);
    auto fn = h != nullptr ? reinterpret_cast<Fn>(dlsym(h, szName)) : nullptr;
    if (h != nullptr) {
        dlclose(h);
    }
    EXPECT_NE(fn, nullptr) << szName;
    return fn;
}

// The codes the tables name.
constexpr int kNoSdk = QXLD_E_NOT_INIT;
constexpr int kBad = QXLD_E_BAD_HANDLE;
constexpr int kNoTool = QXLD_E_NO_TOOL;
constexpr int kNoResult = QXLD_E_NO_RESULT;

using Caller = int (*)(const char* szName, void* h);

struct SToolRow {
    const char* szExport;
    Caller fnCall;
    int nNoSdk;
    int nNull;
    int nNoTool;
};

// Scratch the callers point into: room for 4096 records of the largest point type.
inline uint8_t* Scratch()
{
    alignas(8) static thread_local uint8_t s_by[4096 * 40];
    return s_by;
}

// The call shapes of the tables.
template <typename Fn, typename... A>
auto Call(const char* szName, A... a)
{
    return qxadv::Sym<Fn>(szName)(a...);
}
inline int H(const char* n, void* h) { return Call<int (*)(void*)>(n, h); }
// An export without a status that answers a pointer: 1 for one, 0 for null.
inline int HD(const char* n, void* h) { return Call<int (*)(void*, double)>(n, h, 1.0); }
inline int HI(const char* n, void* h) { return Call<int (*)(void*, int)>(n, h, 1); }
inline int HID(const char* n, void* h) { return Call<int (*)(void*, int, double)>(n, h, 0, 1.0); }
inline int HU8(const char* n, void* h) { return Call<int (*)(void*, unsigned char)>(n, h, 1); }
inline int HP(const char* n, void* h) { return Call<int (*)(void*, void*)>(n, h, Scratch()); }
inline int HPP(const char* n, void* h) { return Call<int (*)(void*, void*, void*)>(n, h, Scratch(), Scratch() + 64); }
inline int HCC(const char* n, void* h) { return Call<int (*)(void*, const char*, const char*)>(n, h, "a", "b"); }
inline int HUP(const char* n, void* h) { return Call<int (*)(void*, unsigned, void*)>(n, h, 0u, Scratch()); }
inline int HIIP(const char* n, void* h) { return Call<int (*)(void*, int, int, void*)>(n, h, 1, 2, Scratch()); }
inline int HUC(const char* n, void* h) { return Call<int (*)(void*, unsigned, const char*)>(n, h, 0u, "x.png"); }
inline int HBool(const char* n, void* h) { return Call<QxLdBool (*)(void*)>(n, h) ? 1 : 0; }
inline int HPtr(const char* n, void* h) { return Call<void* (*)(void*)>(n, h) != nullptr ? 1 : 0; }
// A point copy-out with room for 4096 records.
inline int HPoints(const char* n, void* h)
{
    int nCapacity = 4096;
    return Call<int (*)(void*, void*, int*)>(n, h, Scratch(), &nCapacity);
}
// A start with a callback that does nothing (the shape of every result callback is the same at
// the call: a function pointer).
inline void IgnoreResult() {}
inline int HStart(const char* n, void* h)
{
    return Call<int (*)(void*, int, void (*)(), void*)>(n, h, 0, IgnoreResult, nullptr);
}
inline int HStartNull(const char* n, void* h)
{
    return Call<int (*)(void*, int, void (*)(), void*)>(n, h, 0, nullptr, nullptr);
}

// Before QxLd_Init (this test runs without SDK): each row with a null handle.
inline void CheckBeforeInit(const std::vector<SToolRow>& vetRows)
{
    for (const SToolRow& r : vetRows) {
        EXPECT_EQ(r.fnCall(r.szExport, nullptr), r.nNoSdk) << r.szExport;
    }
}

// With the SDK: a null handle, an unknown handle and a head without the tool.
inline void CheckNullAndNoTool(const std::vector<SToolRow>& vetRows, void* hNoTool)
{
    int nUnknown = 0;
    for (const SToolRow& r : vetRows) {
        EXPECT_EQ(r.fnCall(r.szExport, nullptr), r.nNull) << r.szExport << " null handle";
        EXPECT_EQ(r.fnCall(r.szExport, hNoTool), r.nNoTool) << r.szExport << " no tool";
        EXPECT_EQ(r.fnCall(r.szExport, &nUnknown), r.nNoTool) << r.szExport << " unknown handle";
    }
}

// The advanced devices with the Kestrin head streaming a conveyor at 200 frames a second, and
// the fake algorithm modules found by the factory.
class BulkHeadExportTest : public qxadv::SmallSensorExportTest {
protected:
    void _BeforeOpen() override
    {
        setenv("QXLD_ALGO_DIR", QXLD_FAKES_DIR, 1);
        SQxSimStreamConfig sStream;
        sStream.dRate = 200.0;
        sStream.fnShapeFrame = [this](uint32_t nIndex, SQxSimLaserFrame& f) {
            std::lock_guard<std::mutex> guard(m_oSceneLock);
            QxSimConveyor::Apply(m_sConveyor, nIndex, f);
        };
        _ShapeStream(sStream);
        m_pStream = std::make_unique<CQxSimStream>(*m_pHead, sStream);
    }
    // Lets a suite change what the head streams besides the conveyor.
    virtual void _ShapeStream(SQxSimStreamConfig&) {}
    void TearDown() override
    {
        QxLd_Destroy();
        m_pStream.reset();
        qxadv::SmallSensorExportTest::TearDown();
    }

    std::mutex m_oSceneLock;
    SQxSimConveyor m_sConveyor;
    std::unique_ptr<CQxSimStream> m_pStream;
};

}  // namespace qxtoolrows
