// Frame tables for exports of any signature: each row names the export, where it reports its
// checks, its codes, and how it is called (through dlsym, with scratch buffers). The checks
// are those of advanced_fixture.h: before QxLd_Init, a null handle, an unknown handle and the
// handles of kinds the row misses, with no request reaching the head.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "capi/advanced_fixture.h"
#include "support/loaded_fake.h"

namespace qxrows {

struct SRow {
    const char* szExport;
    qxadv::EAt eAt;
    int nNoSdk;
    int nNull;
    int nMiss;
    double dDefault;
    std::function<double(void* h, int* pStatus)> fnCall;
};

// Scratch buffers the rows hand to exports (each 64 KiB, 8-byte aligned).
inline uint8_t* Scratch(int n)
{
    alignas(8) static thread_local uint8_t s_by[4][0x10000];
    return s_by[n];
}

// One row: the export NAME of type SIG called with the handle h and the arguments (which may
// use the status pointer s and Scratch(n)).
#define QXROW(NAME, AT, NOSDK, NUL, MISS, DEF, SIG, ...)                                                  \
    qxrows::SRow                                                                                         \
    {                                                                                                    \
        #NAME, qxadv::EAt::AT, NOSDK, NUL, MISS, DEF, [](void* h, int* s) -> double {                    \
            (void)s;                                                                                     \
            return static_cast<double>(qxadv::Sym<SIG>(#NAME)(h __VA_OPT__(, ) __VA_ARGS__));            \
        }                                                                                                \
    }

inline void ExpectRow(const SRow& r, void* h, int nCode, bool bChecksStage)
{
    int nStatus = qxadv::kUntouched;
    const double dValue = r.fnCall(h, &nStatus);
    if (r.eAt == qxadv::EAt::Result) {
        EXPECT_EQ(dValue, nCode);
        return;
    }
    if (r.eAt == qxadv::EAt::Inline && bChecksStage) {
        EXPECT_EQ(dValue, nCode);
        EXPECT_EQ(nStatus, qxadv::kUntouched);
        return;
    }
    EXPECT_EQ(dValue, r.dDefault);
    EXPECT_EQ(nStatus, nCode);
}

inline void CheckRowsBeforeInit(const std::vector<SRow>& vetRows)
{
    for (const SRow& r : vetRows) {
        SCOPED_TRACE(r.szExport);
        ExpectRow(r, nullptr, r.nNoSdk, true);
    }
}

inline void CheckRowFrames(const std::vector<SRow>& vetRows, CQxSimHead& oHead, const std::vector<void*>& vetMiss)
{
    int nUnknown = 0;
    for (const SRow& r : vetRows) {
        SCOPED_TRACE(r.szExport);
        oHead.ClearRequests();
        ExpectRow(r, nullptr, r.nNull, true);
        ExpectRow(r, &nUnknown, r.nMiss, false);
        for (void* h : vetMiss) {
            ExpectRow(r, h, r.nMiss, false);
        }
        EXPECT_TRUE(oHead.Requests().empty()) << "a missed export reached the head";
    }
}

// Calls of szOp recorded by a fake sibling library the SDK loaded; the last arguments' text.
inline int FakeOp(const char* szLibrary, const char* szOp, std::string* pstrArgs = nullptr)
{
    auto fn = Hook<int (*)(const char*, char*, uint32_t)>(szLibrary, "QxFakeLastOp");
    if (fn == nullptr) {
        ADD_FAILURE() << "no op log in " << szLibrary;
        return -1;
    }
    char sz[512] = {};
    const int n = fn(szOp, sz, sizeof(sz));
    if (pstrArgs != nullptr) {
        *pstrArgs = sz;
    }
    return n;
}

constexpr const char* kDalboxLib = "libQxDalboxDevice.so";
constexpr const char* kTrellonLib = "libQxTrellonDevice.so";

}  // namespace qxrows
