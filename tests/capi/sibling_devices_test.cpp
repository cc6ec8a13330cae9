// Devices of the sibling libraries (kinds 1-3) through the C interface, with the fake
// libraries the SDK loads by name from $QXLD_SIBLING_DIR.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <cstdlib>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <qxld/qxld.h>

#include "capi/fake_sibling_fixture.h"
#include "support/test_env.h"
#include "support/loaded_fake.h"

namespace {

// Drives devices of the sibling kinds through the exported calls and compares the results with
// what the fake libraries saw. Search asks for the record count with a null buffer, then fills a
// vector of that size; a failed research also gives an empty vector. ByName picks a record from
// that vector, the test opens it, and Hook functions in the same loaded fake report the
// parameters, live devices and statuses. The fixture initialises the SDK before the test body and
// destroys it afterwards. The last test needs an SDK that has loaded none of these libraries, so
// it runs in a child process.
std::vector<SQxLdDalboxInfo> Search(int nFlags)
{
    std::vector<SQxLdDalboxInfo> vet;
    if (QxLd_ResearchDevice(nFlags) != 0) {
        return vet;
    }
    int nCount = 0;
    QxLd_GetDalboxDeviceInfo(nullptr, &nCount);
    vet.resize(static_cast<size_t>(nCount));
    QxLd_GetDalboxDeviceInfo(vet.data(), &nCount);
    return vet;
}

// The result points into the caller's vector, so it is good only while that vector lives and is
// not resized. The first record with the name wins, and an unknown name gives null.
const SQxLdDalboxInfo* ByName(const std::vector<SQxLdDalboxInfo>& vet, const char* szName)
{
    for (const SQxLdDalboxInfo& s : vet) {
        if (std::strcmp(s.szName, szName) == 0) {
            return &s;
        }
    }
    return nullptr;
}

class SiblingDevicesTest : public qxtest::FakeSiblingTest {
protected:
    // The base fixture comes first and the init last; TearDown undoes them in reverse. A failed
    // fatal assertion here skips the test body, but TearDown still runs, so QxLd_Destroy can
    // follow a failed init. The value 11 turns up again as the third open parameter of a Dalbox
    // box.
    void SetUp() override
    {
        FakeSiblingTest::SetUp();
        int nInit = 11;
        ASSERT_EQ(QxLd_Init(&nInit), 0);
    }
    void TearDown() override
    {
        QxLd_Destroy();
        FakeSiblingTest::TearDown();
    }
};

// The flags combine as bits: 0x6 is 0x2 plus 0x4 and finds both Trellon-A and Corvane-A, while
// Corvane-S has the bit 0x8 to itself.
TEST_F(SiblingDevicesTest, KindBitsSelectTheFinders)
{
    struct Case {
        int nFlags;
        std::vector<std::string> vetNames;
    } aCases[] = {
        {0x1, {"Dalbox-A", "Dalbox-B"}},
        {0x2, {"Trellon-A"}},
        {0x6, {"Trellon-A", "Corvane-A"}},
        {0x8, {"Corvane-S"}},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.nFlags);
        const std::vector<SQxLdDalboxInfo> vet = Search(c.nFlags);
        // The equal size together with the name lookups pins the exact set of devices and leaves
        // their order open.
        ASSERT_EQ(vet.size(), c.vetNames.size());
        for (const std::string& strName : c.vetNames) {
            EXPECT_NE(ByName(vet, strName.c_str()), nullptr) << strName;
        }
    }
}

TEST_F(SiblingDevicesTest, DalboxNeedsAResolutionIndexAndGetsItsOpenParameters)
{
    const std::vector<SQxLdDalboxInfo> vet = Search(0x1);
    const SQxLdDalboxInfo* pBox = ByName(vet, "Dalbox-A");
    ASSERT_NE(pBox, nullptr);
    int nError = 0;
    EXPECT_EQ(QxLd_OpenDevice(pBox, nullptr, &nError), nullptr);
    EXPECT_EQ(nError, -79994);
    // Index 6 is refused with the same code as a missing parameter block. Mode 7 is not the
    // reason, as the next open passes it with index 3 and succeeds.
    SQxLdOpenParam sParam{6, 7, true, {}};
    EXPECT_EQ(QxLd_OpenDevice(pBox, &sParam, &nError), nullptr);
    EXPECT_EQ(nError, -79994);

    sParam = {3, 7, false, {}};  // the mode reaches a Dalbox box unchecked
    QxLdDeviceHandle h = QxLd_OpenDevice(pBox, &sParam, &nError);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(nError, 0);
    // The hook copies the last open's parameters into five 32-bit words and returns a count of
    // opens.
    auto fnLastOpen = Hook<int (*)(void*)>("libQxDalboxDevice.so", "QxFakeLastOpenParam");
    ASSERT_NE(fnLastOpen, nullptr);
    int32_t aOpen[5] = {};
    EXPECT_EQ(fnLastOpen(aOpen), 1);
    // A Dalbox box receives a size, not the index: index 3 arrives as 2048 by 1520.
    EXPECT_EQ(aOpen[0], 2048);
    EXPECT_EQ(aOpen[1], 1520);
    EXPECT_EQ(aOpen[2], 11);  // the init value
    EXPECT_EQ(aOpen[3], 7);
    // The flag is one byte at offset 16, the start of the fifth word. Reading that byte alone
    // keeps the other three out of the comparison.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(aOpen)[16], 0);

    uint8_t aRecord[1084];
    // The filler shows how far the answer reaches. The caller puts the wanted size into the first
    // four bytes; with 736, byte 735 must be overwritten and byte 736 must still hold 0xEE.
    std::memset(aRecord, 0xEE, sizeof(aRecord));
    int32_t nWanted = 736;
    std::memcpy(aRecord, &nWanted, 4);
    ASSERT_EQ(QxLd_GetDeviceInfo(h, aRecord), 0);
    std::memcpy(&nWanted, aRecord, 4);
    EXPECT_EQ(nWanted, 736);
    EXPECT_NE(aRecord[735], 0xEE);
    EXPECT_EQ(aRecord[736], 0xEE);

    // The filler is laid down again because the 736-byte answer has already overwritten byte 492.
    std::memset(aRecord, 0xEE, sizeof(aRecord));
    nWanted = 1084;
    std::memcpy(aRecord, &nWanted, 4);
    ASSERT_EQ(QxLd_GetDeviceInfo(h, aRecord), 0);
    EXPECT_EQ(aRecord[492], 0xEE);  // a Dalbox box hands out 492 bytes for any other size

    SQxLdDalboxInfo aOpenList[2];
    std::memset(aOpenList, 0, sizeof(aOpenList));
    // The count goes in as 0 and a record still comes back, so it is an output and not the
    // capacity of the array. The caller has to provide enough room.
    int nOpen = 0;
    ASSERT_EQ(QxLd_GetAllOpenDevice(aOpenList, &nOpen), 0);
    EXPECT_EQ(nOpen, 1);
    EXPECT_STREQ(aOpenList[0].szName, "Dalbox-A");

    EXPECT_EQ(QxLd_ReConnectDevice(h), 0);  // the box's own reconnect
    SQxLdVersionInfo sVersion;
    ASSERT_EQ(QxLd_GetVersion(h, &sVersion), 0);
    // Only bit 0 of the mask is pinned, so other bits may be set without failing the test.
    EXPECT_EQ(sVersion.nValidMask & 0x1u, 0x1u);
    EXPECT_STREQ(sVersion.szText[0], "3.6.20.116");
    EXPECT_STRNE(sVersion.szText[1], "");
    EXPECT_EQ(QxLd_CloseDevice(h), 0);
}

TEST_F(SiblingDevicesTest, TrellonAndCorvaneHeadsOpenWithDefaults)
{
    // 0xE joins 0x2, 0x4 and 0x8, which gives the three heads and leaves the Dalbox boxes out.
    const std::vector<SQxLdDalboxInfo> vet = Search(0xE);
    ASSERT_EQ(vet.size(), 3u);
    for (const char* szName : {"Trellon-A", "Corvane-A", "Corvane-S"}) {
        SCOPED_TRACE(szName);
        const SQxLdDalboxInfo* p = ByName(vet, szName);
        ASSERT_NE(p, nullptr);
        // Starting at 1 makes the later 0 proof that a successful open writes the error.
        int nError = 1;
        QxLdDeviceHandle h = QxLd_OpenDevice(p, nullptr, &nError);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(nError, 0);
        EXPECT_EQ(QxLd_ReConnectDevice(h), -80000);  // only Dalbox boxes reconnect on request
        int nMin = 0;
        int nMax = 0;
        EXPECT_EQ(QxLd_QueryParamRange(h, 0, &nMin, &nMax), -80000);
        uint8_t aRecord[1084] = {};
        int32_t nWanted = 1084;
        std::memcpy(aRecord, &nWanted, 4);
        ASSERT_EQ(QxLd_GetDeviceInfo(h, aRecord), 0);
        std::memcpy(&nWanted, aRecord, 4);
        EXPECT_EQ(nWanted, 1084);
        EXPECT_EQ(QxLd_CloseDevice(h), 0);
    }
    // This is read after the handles are closed: the fake keeps the parameters of its last open
    // beyond the device's life.
    auto fnLastOpen = Hook<int (*)(void*)>("libQxTrellonDevice.so", "QxFakeLastOpenParam");
    ASSERT_NE(fnLastOpen, nullptr);
    int32_t aOpen[5] = {};
    fnLastOpen(aOpen);
    EXPECT_EQ(aOpen[0], 0);  // resolution index 0
    EXPECT_EQ(aOpen[3], 2);  // default mode
    // Without a parameter block the flag arrives as 1, where the Dalbox test passed false and saw
    // 0.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(aOpen)[16], 1);
}

TEST_F(SiblingDevicesTest, SameRecordTwiceGivesTwoHandlesOverOneDevice)
{
    const std::vector<SQxLdDalboxInfo> vet = Search(0x2);
    ASSERT_EQ(vet.size(), 1u);
    int nError = 0;
    QxLdDeviceHandle h1 = QxLd_OpenDevice(&vet[0], nullptr, &nError);
    QxLdDeviceHandle h2 = QxLd_OpenDevice(&vet[0], nullptr, &nError);
    ASSERT_NE(h1, nullptr);
    ASSERT_NE(h2, nullptr);
    // The handles differ although one device stands behind both, so each has to be closed.
    EXPECT_NE(h1, h2);
    auto fnLive = Hook<int (*)()>("libQxTrellonDevice.so", "QxFakeLiveDevices");
    auto fnOpens = Hook<int (*)(void*)>("libQxTrellonDevice.so", "QxFakeLastOpenParam");
    ASSERT_NE(fnLive, nullptr);
    EXPECT_EQ(fnLive(), 1);
    int32_t aOpen[5];
    EXPECT_EQ(fnOpens(aOpen), 1);  // the second open found the device already open
    int nOpen = 0;
    // A null list asks for the count alone.
    QxLd_GetAllOpenDevice(nullptr, &nOpen);
    EXPECT_EQ(nOpen, 1);

    EXPECT_EQ(QxLd_CloseDevice(h1), 0);
    QxLd_GetAllOpenDevice(nullptr, &nOpen);
    // The open list drops the device at the first close, while the fake still counts it as live
    // until the second handle goes. The two counts must not be taken for the same thing.
    EXPECT_EQ(nOpen, 0);
    EXPECT_EQ(fnLive(), 1);  // the second handle still holds it
    EXPECT_EQ(QxLd_CloseDevice(h2), 0);
    EXPECT_EQ(fnLive(), 0);
}

// Statuses reach the notifier on the SDK's notifier thread: the test reads them under a lock.
struct StatusSeen {
    // Guards both vectors, which the notifier thread appends to while the test thread reads.
    std::mutex oLock;
    std::vector<int> vetPlain;
    std::vector<int> vetExtended;
    // The callbacks are static so that they fit a C function pointer; the object comes back
    // through the user pointer.
    static void OnPlain(int nStatus, void* pUser)
    {
        auto* p = static_cast<StatusSeen*>(pUser);
        std::lock_guard<std::mutex> guard(p->oLock);
        p->vetPlain.push_back(nStatus);
    }
    static void OnExtended(int nCode, void*, int, void* pUser)
    {
        auto* p = static_cast<StatusSeen*>(pUser);
        std::lock_guard<std::mutex> guard(p->oLock);
        p->vetExtended.push_back(nCode);
    }
    // Returns a copy made under the lock, so the caller can compare it after the lock is released.
    std::vector<int> Plain()
    {
        std::lock_guard<std::mutex> guard(oLock);
        return vetPlain;
    }
    std::vector<int> Extended()
    {
        std::lock_guard<std::mutex> guard(oLock);
        return vetExtended;
    }
};

TEST_F(SiblingDevicesTest, StatusNotifierIsKeptByTheDevice)
{
    const std::vector<SQxLdDalboxInfo> vet = Search(0x2);
    ASSERT_EQ(vet.size(), 1u);
    int nError = 0;
    QxLdDeviceHandle h = QxLd_OpenDevice(&vet[0], nullptr, &nError);
    ASSERT_NE(h, nullptr);
    auto fnRaise = Hook<int (*)(int)>("libQxTrellonDevice.so", "QxFakeRaiseStatus");
    ASSERT_NE(fnRaise, nullptr);
    // Its address is handed over as user data, so the notifier must be taken off before this scope
    // ends. The checks from here on are EXPECT ones, which cannot leave the function early.
    StatusSeen seen;
    EXPECT_EQ(fnRaise(5), 0);  // no notifier yet

    // The notifier outlives the call that gave it: the device delivers later reports.
    EXPECT_EQ(QxLd_SetDeviceStatusNotify(h, &StatusSeen::OnPlain, &seen), 0);
    // The return value tells at once whether a notifier was set, but delivery comes later on
    // another thread, hence the wait.
    EXPECT_EQ(fnRaise(7), 1);
    EXPECT_EQ(fnRaise(8), 1);
    EXPECT_TRUE(qxtest::WaitUntil([&] { return seen.Plain().size() >= 2; }, std::chrono::milliseconds(5000)));
    EXPECT_EQ(seen.Plain(), (std::vector<int>{7, 8}));

    // The extended one replaces it.
    EXPECT_EQ(QxLd_SetDeviceStatusNotifyEx(h, &StatusSeen::OnExtended, &seen), 0);
    EXPECT_EQ(fnRaise(9), 1);
    EXPECT_TRUE(qxtest::WaitUntil([&] { return !seen.Extended().empty(); }, std::chrono::milliseconds(5000)));
    EXPECT_EQ(seen.Plain(), (std::vector<int>{7, 8}));
    EXPECT_EQ(seen.Extended(), (std::vector<int>{9}));

    // A null notifier takes it away.
    EXPECT_EQ(QxLd_SetDeviceStatusNotify(h, nullptr, nullptr), 0);
    // A 0 means that no notifier took the status, so the lists can be compared without waiting.
    EXPECT_EQ(fnRaise(10), 0);
    EXPECT_EQ(seen.Plain(), (std::vector<int>{7, 8}));
    EXPECT_EQ(seen.Extended(), (std::vector<int>{9}));
    EXPECT_EQ(QxLd_CloseDevice(h), 0);
}

// Without the sibling libraries. The SDK loads them at a process's first QxLd_Init, so the test
// body runs in a fresh process of its own (re-run of this binary) whose first Init finds an
// empty folder, whatever the tests before it loaded here.
class NoSiblingTest : public qxtest::WorkDirTest {};

TEST_F(NoSiblingTest, TheirKindsAreNeitherFoundNorOpened)
{
    // The threadsafe style runs the binary again for the child. A plain fork would inherit
    // libraries that earlier tests had loaded.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Failures inside the child do not reach the parent's results, so the child turns them into
    // exit code 1. The environment change stays in the child too. A valid record of a kind without
    // its library gives -79983, while the same record with bValid 0 gives -79939.
    EXPECT_EXIT(
        {
            setenv("QXLD_SIBLING_DIR", m_oDir.Path().c_str(), 1);  // an empty folder
            int nInit = 0;
            EXPECT_EQ(QxLd_Init(&nInit), 0);
            EXPECT_TRUE(Search(0xF).empty());
            SQxLdEyeDeviceInfoEx sRecord;
            std::memset(&sRecord, 0, sizeof(sRecord));
            sRecord.sBase.nSize = 1084;
            sRecord.sBase.nDeviceType = QXLD_DEVICE_TRELLON;
            sRecord.sBase.bValid = 1;
            std::strcpy(sRecord.sBase.szGUID, "{trellon-by-hand}");
            int nError = 0;
            EXPECT_EQ(QxLd_OpenDevice(&sRecord.sBase, nullptr, &nError), nullptr);
            EXPECT_EQ(nError, -79983);
            sRecord.sBase.bValid = 0;
            EXPECT_EQ(QxLd_OpenDevice(&sRecord.sBase, nullptr, &nError), nullptr);
            EXPECT_EQ(nError, -79939);
            QxLd_Destroy();
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
