// The advanced device exports, resolved by name from the loaded SDK library and driven from
// tables: a Kestrin head on the simulated head (optionally with a swing board) beside fake
// Dalbox, Trellon and Corvane devices, and a handle the SDK never gave out.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <qxld/qxld.h>

#include "capi/fake_sibling_fixture.h"
#include "capi/open_device.h"
#include "sim/sim_head.h"
#include "sim/sim_swing_board.h"
#include "support/test_env.h"

namespace qxadv {

// The export of that name in the SDK library the test program loaded.
template <typename Fn>
Fn Sym(const char* szName)
{
    static void* s_pLibrary = dlopen("libqxldsdk.so.3", RTLD_NOW | RTLD_NOLOAD);
    void* p = s_pLibrary != nullptr ? dlsym(s_pLibrary, szName) : nullptr;
    EXPECT_NE(p, nullptr) << szName << " is not exported";
    return reinterpret_cast<Fn>(p);
}

// How an export is called with harmless arguments (pointers to a scratch buffer).
enum class ESig {
    Handle,          // int (h)
    Flag,            // bool (h)
    Int,             // int (h, int)
    Bool,            // int (h, bool)
    IntOut,          // int (h, int*): a command with an out-pointer, or a value with its status
    BoolStatus,      // bool (h, int*)
    FloatStatus,     // float (h, int*)
    Ptr,             // int (h, void*)
    IntInt,          // int (h, int, int)
    IntIntOut,       // int (h, int, int*)
    IntIntInt,       // int (h, int, int, int)
    IntOut3,         // int (h, int*, int*, int*)
    Doubles,         // int (h, double, double)
    DoublesOut,      // int (h, double*, double*)
    Floats,          // int (h, float, float)
    FloatsOut,       // int (h, float*, float*)
    Float,           // int (h, float)
    BoolInt,         // int (h, bool, int)
    BoolOut,         // int (h, bool*)
    TraceTable,      // int (h, int*, int*, uint32_t)
    IndexText,       // int (h, uint32_t, char*)
    BytesLength,     // int (h, uint8_t*, int*)
};

// Where an export reports its checks: as its result, in its status (the value is the row's
// default), or inline (the SDK and handle codes as the value, the status untouched; the miss
// code in the status).
enum class EAt { Result, Status, Inline };

struct SFrameCase {
    const char* szExport;
    ESig eSig;
    EAt eAt;
    int nNoSdk;   // before QxLd_Init, null handle
    int nNull;    // null handle
    int nMiss;    // a handle of another kind, or unknown
    double dDefault = 0;  // the value of a value export when it fails
};

constexpr int kUntouched = 0x5A5A5A5A;

// Calls the export once; the value (or code) it returned. pStatus is handed to status exports.
inline double CallExport(const SFrameCase& c, void* h, int* pStatus)
{
    alignas(8) static thread_local uint8_t s_byScratch[3][8192];
    void* p0 = s_byScratch[0];
    void* p1 = s_byScratch[1];
    void* p2 = s_byScratch[2];
    const char* n = c.szExport;
    switch (c.eSig) {
    case ESig::Handle: return Sym<int (*)(void*)>(n)(h);
    case ESig::Flag: return Sym<bool (*)(void*)>(n)(h) ? 1 : 0;
    case ESig::Int: return Sym<int (*)(void*, int)>(n)(h, 1);
    case ESig::Bool: return Sym<int (*)(void*, bool)>(n)(h, true);
    case ESig::IntOut:
        return Sym<int (*)(void*, int*)>(n)(h, c.eAt == EAt::Result ? static_cast<int*>(p0) : pStatus);
    case ESig::BoolStatus: return Sym<bool (*)(void*, int*)>(n)(h, pStatus) ? 1 : 0;
    case ESig::FloatStatus: return Sym<float (*)(void*, int*)>(n)(h, pStatus);
    case ESig::Ptr: return Sym<int (*)(void*, void*)>(n)(h, p0);
    case ESig::IntInt: return Sym<int (*)(void*, int, int)>(n)(h, 0, 1);
    case ESig::IntIntOut: return Sym<int (*)(void*, int, int*)>(n)(h, 0, static_cast<int*>(p0));
    case ESig::IntIntInt: return Sym<int (*)(void*, int, int, int)>(n)(h, 10, 3, 4);
    case ESig::IntOut3:
        return Sym<int (*)(void*, int*, int*, int*)>(n)(h, static_cast<int*>(p0), static_cast<int*>(p1),
                                                        static_cast<int*>(p2));
    case ESig::Doubles: return Sym<int (*)(void*, double, double)>(n)(h, 1.0, 2.0);
    case ESig::DoublesOut:
        return Sym<int (*)(void*, double*, double*)>(n)(h, static_cast<double*>(p0), static_cast<double*>(p1));
    case ESig::Floats: return Sym<int (*)(void*, float, float)>(n)(h, 1.0f, 2.0f);
    case ESig::FloatsOut:
        return Sym<int (*)(void*, float*, float*)>(n)(h, static_cast<float*>(p0), static_cast<float*>(p1));
    case ESig::Float: return Sym<int (*)(void*, float)>(n)(h, 1.0f);
    case ESig::BoolInt: return Sym<int (*)(void*, bool, int)>(n)(h, true, 1);
    case ESig::BoolOut: return Sym<int (*)(void*, bool*)>(n)(h, static_cast<bool*>(p0));
    case ESig::TraceTable:
        return Sym<int (*)(void*, int*, int*, uint32_t)>(n)(h, static_cast<int*>(p0), static_cast<int*>(p1), 2048);
    case ESig::IndexText: return Sym<int (*)(void*, uint32_t, char*)>(n)(h, 0, static_cast<char*>(p0));
    case ESig::BytesLength: {
        auto* pn = static_cast<int*>(p1);
        *pn = 4096;
        return Sym<int (*)(void*, uint8_t*, int*)>(n)(h, static_cast<uint8_t*>(p0), pn);
    }
    }
    return 0;
}

// One export against one handle: the code it reports where its frame reports it.
inline void ExpectCode(const SFrameCase& c, void* h, int nCode, bool bChecksStage)
{
    int nStatus = kUntouched;
    const double dValue = CallExport(c, h, &nStatus);
    const bool bStatusSig = c.eAt != EAt::Result;
    if (!bStatusSig) {
        EXPECT_EQ(dValue, nCode);
        return;
    }
    if (c.eAt == EAt::Inline && bChecksStage) {
        EXPECT_EQ(dValue, c.eSig == ESig::BoolStatus ? 0 : nCode);
        EXPECT_EQ(nStatus, kUntouched);
        return;
    }
    EXPECT_EQ(dValue, c.dDefault);
    EXPECT_EQ(nStatus, nCode);
}

// The Kestrin head on the simulated head and the fake sibling devices, all open.
class AdvancedExportTest : public qxtest::FakeSiblingTest {
protected:
    void SetUp() override
    {
        FakeSiblingTest::SetUp();
        SQxSimHeadConfig cfg;
        cfg.strAddress = qxtest::UniqueLoopback();
        cfg.strSerial = "KESTRIN-ADV";
        _Configure(cfg);
        m_pHead = std::make_unique<CQxSimHead>(cfg);
        std::string strError;
        ASSERT_TRUE(m_pHead->Start(&strError)) << strError;
        if (m_bSwingBoard) {
            m_pBoard = std::make_unique<CQxSimSwingBoard>(*m_pHead);
            _SetUpBoard(*m_pBoard);
        }
        _BeforeOpen();
        m_oDir.WriteFile("DeviceList.ini", "[Global]\nDeviceCount=1\nDevice0=" + cfg.strAddress + "\n");
        int nInit = 0;
        ASSERT_EQ(QxLd_Init(&nInit), 0);
        m_hKestrin = qxcapi::OpenSearched(0x10, nullptr, nullptr);
        SQxLdOpenParam sParam{3, 7, false, {}};
        m_hDalbox = qxcapi::OpenSearched(0x1, "Dalbox-A", &sParam);
        m_hTrellon = qxcapi::OpenSearched(0x6, "Trellon-A", nullptr);
        m_hCorvane = qxcapi::OpenSearched(0x6, "Corvane-A", nullptr);
        ASSERT_TRUE(m_hKestrin && m_hDalbox && m_hTrellon && m_hCorvane);
        Regs().ClearWrites();
        m_pHead->ClearRequests();
    }
    void TearDown() override
    {
        QxLd_Destroy();
        if (m_pHead) {
            m_pHead->Stop();
        }
        m_pBoard.reset();
        FakeSiblingTest::TearDown();
    }
    virtual void _Configure(SQxSimHeadConfig&) {}
    virtual void _SetUpBoard(CQxSimSwingBoard&) {}
    // The head runs; nothing is open yet.
    virtual void _BeforeOpen() {}

    CQxSimRegisterTable& Regs() { return m_pHead->Registers(); }
    std::vector<uint8_t> U32(uint32_t n)
    {
        return {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
                static_cast<uint8_t>(n >> 24)};
    }
    void Poke(uint32_t nAddress, uint32_t nValue) { ASSERT_TRUE(Regs().Poke(nAddress, 0, U32(nValue))); }

    // Every frame check of the rows on this fixture's handles: null, unknown, and the kinds
    // that miss (with no request reaching the head).
    void CheckFrames(const std::vector<SFrameCase>& vetCases, const std::vector<QxLdDeviceHandle>& vetMiss)
    {
        int nUnknown = 0;
        for (const SFrameCase& c : vetCases) {
            SCOPED_TRACE(c.szExport);
            m_pHead->ClearRequests();
            ExpectCode(c, nullptr, c.nNull, true);
            ExpectCode(c, &nUnknown, c.nMiss, false);
            for (QxLdDeviceHandle h : vetMiss) {
                ExpectCode(c, h, c.nMiss, false);
            }
            EXPECT_TRUE(m_pHead->Requests().empty()) << "a missed export reached the head";
        }
    }

    bool m_bSwingBoard = false;
    std::unique_ptr<CQxSimHead> m_pHead;
    std::unique_ptr<CQxSimSwingBoard> m_pBoard;
    QxLdDeviceHandle m_hKestrin = nullptr;
    QxLdDeviceHandle m_hDalbox = nullptr;
    QxLdDeviceHandle m_hTrellon = nullptr;
    QxLdDeviceHandle m_hCorvane = nullptr;
};

// The same with a Kestrin sensor small enough to stream without picture transfer.
class SmallSensorExportTest : public AdvancedExportTest {
protected:
    void _Configure(SQxSimHeadConfig& cfg) override
    {
        cfg.nWidth = 320;
        cfg.nHeight = 256;
    }
};

// Before QxLd_Init: each row with a null handle reports its no-SDK code.
inline void CheckBeforeInit(const std::vector<SFrameCase>& vetCases)
{
    for (const SFrameCase& c : vetCases) {
        SCOPED_TRACE(c.szExport);
        ExpectCode(c, nullptr, c.nNoSdk, true);
    }
}

}  // namespace qxadv
