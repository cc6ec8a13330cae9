// The fake sibling libraries, loaded the way the SDK loads them: by dlopen of their files, their
// objects reached only through our interfaces and dynamic_cast across the library boundary.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/fake_entries.h"
#include "head/chain/dalbox_device.h"
#include "head/chain/kestrin_device.h"
#include "head/eye_device_enumrator.h"
#include "kernel/safe.h"
#include "qxld/qxld_device.h"
#include "qxld/qxld_errors.h"
#include "sdk/dalbox_enumrator.h"

namespace {

// strnlen stops at the first NUL or at nSize, so a field filled to its last byte is still read
// within bounds. The view borrows the field and must not outlive it.
std::string_view Text(const char* szField, size_t nSize)
{
    return std::string_view(szField, strnlen(szField, nSize));
}

// Takes the size from the array type, so a caller cannot pass a wrong length. It works only on
// real arrays, not on pointers.
template <size_t N>
std::string_view Text(const char (&szField)[N])
{
    return Text(szField, N);
}

// One loaded fake library. Never closed, as the SDK never unloads them.
class FakeLibraryTest : public ::testing::Test {
protected:
    // A failed ASSERT leaves only this function, but googletest then skips the test body because a
    // fatal failure happened during SetUp.
    void Load(const char* szName)
    {
        const std::string strPath = std::string(QXLD_FAKES_DIR) + "/lib" + szName + ".so";
        // RTLD_LOCAL keeps a library's symbols out of the global lookup. Entries with the same
        // name in two fakes, such as QxFakeReset, therefore stay apart and are found through their
        // own handle.
        m_pLibrary = dlopen(strPath.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_pLibrary, nullptr) << dlerror();
        // A library that is already loaded comes back from dlopen with its old state, so counters
        // and recorded arguments from an earlier test have to be cleared here.
        Entry<decltype(&QxFakeReset)>("QxFakeReset")();
    }

    // Callers give the type as decltype of the declared function, which needs the declaration but
    // does not link against the library. The name string must match that declaration by hand, as
    // nothing checks the pair. A missing entry is reported as a failure and returned as null.
    template <typename Fn>
    Fn Entry(const char* szName)
    {
        void* p = m_pLibrary != nullptr ? dlsym(m_pLibrary, szName) : nullptr;
        EXPECT_NE(p, nullptr) << szName;
        return reinterpret_cast<Fn>(p);
    }

    // Both counts come from the library loaded last, since Entry searches m_pLibrary only.
    int LiveDevices() { return Entry<decltype(&QxFakeLiveDevices)>("QxFakeLiveDevices")(); }
    int LiveFinders() { return Entry<decltype(&QxFakeLiveFinders)>("QxFakeLiveFinders")(); }

    // What every fake device answers after an Open with sParam.
    void ExpectOpensInMemory(IQxDevice* pIDevice, const char* szVersion)
    {
        // Expects a library that was reset and a device not yet opened: the open, reconnect and
        // close counts below must each be exactly 1, so this can run only once per reset.
        const SQxDeviceOpenParam sParam{2048, 1520, 7, 3, 1, {}};
        EXPECT_FALSE(pIDevice->IsOpen());
        EXPECT_EQ(pIDevice->Open(&sParam), 0);
        EXPECT_TRUE(pIDevice->IsOpen());
        // The recorded parameter is compared as raw bytes, so a field lost or moved on the way
        // across the library boundary shows up.
        uint8_t abyLast[sizeof(SQxDeviceOpenParam)] = {};
        EXPECT_EQ(Entry<decltype(&QxFakeLastOpenParam)>("QxFakeLastOpenParam")(abyLast), 1);
        EXPECT_EQ(std::memcmp(abyLast, &sParam, sizeof(sParam)), 0);

        SQxVideoResolution sRes{};
        // The fake has no camera behind it; the 2048 by 1520 given to Open is what has to come
        // back.
        EXPECT_EQ(pIDevice->GetResolution(&sRes), 0);
        EXPECT_EQ(sRes.nWidth, 2048);
        EXPECT_EQ(sRes.nHeight, 1520);

        auto* pIEye = dynamic_cast<IQxEyeDevice*>(pIDevice);
        // Leaves only this helper when it fails; the calling test continues.
        ASSERT_NE(pIEye, nullptr);
        SQxLdVersionInfo sVersion{};
        EXPECT_EQ(pIEye->GetVersion(&sVersion), 0);
        // The mask 0x2 is bit 1 alone, which matches the one text read next, szText[1].
        EXPECT_EQ(sVersion.nValidMask, 0x2u);
        EXPECT_EQ(Text(sVersion.szText[1]), szVersion);
        EXPECT_EQ(pIEye->ReConnectDevice(), 0);
        EXPECT_EQ(Entry<decltype(&QxFakeReconnectCount)>("QxFakeReconnectCount")(), 1);
        // What the fake leaves unwritten keeps the layer's answer.
        const double dQ[16] = {};
        EXPECT_EQ(pIEye->SetImageCalibMatrix(dQ), QXLD_E_NOT_SUPPORTED);

        EXPECT_EQ(pIDevice->Close(), 0);
        EXPECT_FALSE(pIDevice->IsOpen());
        EXPECT_EQ(Entry<decltype(&QxFakeCloseCount)>("QxFakeCloseCount")(), 1);
    }

    // Null until Load succeeds. A second Load replaces the handle while the earlier library stays
    // in the process, so objects made by it still have their code.
    void* m_pLibrary = nullptr;
};

// The kinds a device of each family must and must not be reached as.
void ExpectInterfaces(IQxDevice* pIDevice, bool bDalbox)
{
    // The flag picks one of two families: a device that is not a Dalbox must be a Trellon one, and
    // neither may pass as a Kestrin device.
    EXPECT_NE(dynamic_cast<IQxEyeDevice*>(pIDevice), nullptr);
    EXPECT_EQ(dynamic_cast<IQxDalboxDevice*>(pIDevice) != nullptr, bDalbox);
    EXPECT_EQ(dynamic_cast<IQxTrellonDevice*>(pIDevice) != nullptr, !bDalbox);
    EXPECT_EQ(dynamic_cast<IQxKestrinDevice*>(pIDevice), nullptr);
}

class DalboxFakeTest : public FakeLibraryTest {
protected:
    void SetUp() override { Load("QxDalboxDevice"); }
};

TEST_F(DalboxFakeTest, FinderListsTwoBoxesAfterItsResearch)
{
    QxRef<IQxDalboxEnumrator> oFinder;
    ASSERT_TRUE(
        Entry<decltype(&QxCreateDalboxEnumrator)>("QxCreateDalboxEnumrator")(oFinder.Out()));
    // A null output is refused, and the live count of 1 below shows that the refused call left no
    // finder behind.
    EXPECT_FALSE(Entry<decltype(&QxCreateDalboxEnumrator)>("QxCreateDalboxEnumrator")(nullptr));
    EXPECT_EQ(LiveFinders(), 1);
    // The list stays empty until a search has been run, even though the finder already exists.
    EXPECT_EQ(oFinder->GetDeviceCount(), 0);
    EXPECT_EQ(oFinder->ResearchDevice(), 0);
    ASSERT_EQ(oFinder->GetDeviceCount(), 2);

    struct Expected {
        const char* szName;
        const char* szIP;
    };
    // In list order: index 0 must be Dalbox-A and index 1 Dalbox-B.
    const Expected aExpected[] = {{"Dalbox-A", "127.31.0.1"}, {"Dalbox-B", "127.31.0.2"}};
    std::vector<SQxLdDalboxInfo> vetFound;
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        uint8_t abyRecord[kDalboxRecordSize];
        // Fills the buffer with a non-zero pattern, so a byte the finder fails to write remains
        // visible as 0xEE.
        std::memset(abyRecord, 0xEE, sizeof(abyRecord));
        ASSERT_TRUE(oFinder->GetDeviceInfo(i, abyRecord));
        SQxLdDalboxInfo sInfo{};
        // Copying into a typed object avoids reading the struct through a byte buffer that may not
        // be aligned for it.
        std::memcpy(&sInfo, abyRecord, sizeof(sInfo));
        EXPECT_EQ(sInfo.nSize, 736);
        EXPECT_EQ(sInfo.nDeviceType, QXLD_DEVICE_DALBOX);
        EXPECT_EQ(sInfo.bValid, 1);
        EXPECT_EQ(Text(sInfo.szName), aExpected[i].szName);
        EXPECT_EQ(Text(sInfo.szIP), aExpected[i].szIP);
        // The whole 736 bytes are written.
        EXPECT_EQ(abyRecord[kDalboxRecordSize - 1], 0);
        vetFound.push_back(sInfo);
    }
    // GUID and serial number must tell the two boxes apart. The emptiness check is needed as well,
    // because two different texts could still include an empty one.
    EXPECT_NE(Text(vetFound[0].szGUID), Text(vetFound[1].szGUID));
    EXPECT_NE(Text(vetFound[0].szSN), Text(vetFound[1].szSN));
    EXPECT_FALSE(Text(vetFound[0].szGUID).empty());

    uint8_t abyRecord[kDalboxRecordSize] = {};
    // With two boxes the valid indexes are 0 and 1, so 2 is the first one past the end and -1 lies
    // before the start.
    EXPECT_FALSE(oFinder->GetDeviceInfo(2, abyRecord));
    EXPECT_FALSE(oFinder->GetDeviceInfo(-1, abyRecord));
    EXPECT_FALSE(oFinder->GetDeviceInfo(0, nullptr));
    // Releases the only reference, after which the library must count no finder.
    oFinder.Reset();
    EXPECT_EQ(LiveFinders(), 0);
}

TEST_F(DalboxFakeTest, DeviceIsADalboxBoxAndNothingMore)
{
    QxRef<IQxDalboxEnumrator> oFinder;
    ASSERT_TRUE(
        Entry<decltype(&QxCreateDalboxEnumrator)>("QxCreateDalboxEnumrator")(oFinder.Out()));
    oFinder->ResearchDevice();
    uint8_t abyRecord[kDalboxRecordSize] = {};
    // Uses the second box, so a creator that ignored its record and described the first box would
    // fail the comparison below.
    ASSERT_TRUE(oFinder->GetDeviceInfo(1, abyRecord));

    auto fnCreate = Entry<decltype(&QxCreateDalboxDevice)>("QxCreateDalboxDevice");
    QxRef<IQxDevice> oDevice;
    // Null is accepted for both pools; the created device arrives through Out() and is owned by
    // oDevice.
    ASSERT_TRUE(fnCreate(abyRecord, nullptr, nullptr, oDevice.Out()));
    EXPECT_EQ(LiveDevices(), 1);
    EXPECT_EQ(oDevice->GetDeviceType(), QXLD_DEVICE_DALBOX);
    ExpectInterfaces(oDevice.Get(), true);
    ASSERT_NE(oDevice->GetDeviceInfo(), nullptr);
    EXPECT_EQ(std::memcmp(oDevice->GetDeviceInfo(), abyRecord, kDalboxRecordSize), 0);
    // Past the 736 bytes the kept description is zero, never foreign memory.
    EXPECT_EQ(oDevice->GetDeviceInfo()->nResearchFlag, 0u);
    ExpectOpensInMemory(oDevice.Get(), "dalbox-fake");
    // The pointer from GetDeviceInfo belongs to the device, so it is compared above, before this
    // release.
    oDevice.Reset();
    EXPECT_EQ(LiveDevices(), 0);

    // Only kind 1 makes a box.
    SQxLdDalboxInfo sOther{};
    // Changes the kind in an otherwise valid record, so the refusal can only come from the kind.
    std::memcpy(&sOther, abyRecord, sizeof(sOther));
    sOther.nDeviceType = QXLD_DEVICE_TRELLON;
    std::memcpy(abyRecord, &sOther, sizeof(sOther));
    // A plain pointer is enough because no device should come back; it must still be null after
    // both refusals.
    IQxDevice* pIDevice = nullptr;
    EXPECT_FALSE(fnCreate(abyRecord, nullptr, nullptr, &pIDevice));
    EXPECT_FALSE(fnCreate(nullptr, nullptr, nullptr, &pIDevice));
    EXPECT_EQ(pIDevice, nullptr);
}

TEST_F(DalboxFakeTest, ResetAndLaserTestRecordTheirArguments)
{
    // Only the addresses of these integers matter. They stand in for the host and the two pools,
    // and must be recorded by the fake, not used as objects.
    int nHost = 0, nSurface = 0, nMem = 0;
    auto fnReset = Entry<decltype(&QxResetDalboxDevice)>("QxResetDalboxDevice");
    EXPECT_EQ(fnReset(&nHost, nullptr, nullptr), 0);
    // The first reset returned 0, the result after loading; from here on the fake returns -123,
    // which shows that its result is passed through unchanged.
    Entry<decltype(&QxFakeSetResetResult)>("QxFakeSetResetResult")(-123);
    EXPECT_EQ(
        fnReset(
            &nHost, reinterpret_cast<IQxSurfacePool*>(&nSurface),
            reinterpret_cast<IQxRandomMemBlockPool*>(&nMem)),
        -123);
    void *pHost = nullptr, *pSurface = nullptr, *pMem = nullptr;
    // The count covers both resets, while the pointers are those of the second one, since the
    // first passed null pools.
    EXPECT_EQ(Entry<decltype(&QxFakeLastReset)>("QxFakeLastReset")(&pHost, &pSurface, &pMem), 2);
    EXPECT_EQ(pHost, &nHost);
    EXPECT_EQ(pSurface, &nSurface);
    EXPECT_EQ(pMem, &nMem);

    EXPECT_EQ(Entry<decltype(&QxTestLaserData)>("QxTestLaserData")(&nHost), 0);
    void* pData = nullptr;
    EXPECT_EQ(Entry<decltype(&QxFakeLastTestLaserData)>("QxFakeLastTestLaserData")(&pData), 1);
    EXPECT_EQ(pData, &nHost);
}

class TrellonFakeTest : public FakeLibraryTest {
protected:
    void SetUp() override
    {
        // The library must be loaded first, because the finder's creator is looked up in it.
        Load("QxTrellonDevice");
        ASSERT_TRUE(Entry<decltype(&QxCreateTrellonDeviceEnumrator)>(
            "QxCreateTrellonDeviceEnumrator")(m_oFinder.Out()));
    }

    // Runs a search and returns copies of the records, so a later search or update does not alter
    // a list already taken.
    std::vector<SQxLdEyeDeviceInfoEx> Search(uint32_t nFlags)
    {
        EXPECT_EQ(m_oFinder->ResearchDevice(nFlags), 0);
        std::vector<SQxLdEyeDeviceInfoEx> vetInfos;
        m_oFinder->CopyDeviceList(vetInfos);
        return vetInfos;
    }

    QxRef<IQxEyeDeviceEnumrator> m_oFinder;
};

// One search and the head names it must find, in list order.
struct SearchCase {
    uint32_t nFlags;
    std::vector<std::string> vetNames;
};

TEST_F(TrellonFakeTest, ResearchListsTheHeadsOfTheKindBitsGiven)
{
    // The bits combine: 0xE is 0x2, 0x4 and 0x8 together and lists all three heads. The last row
    // sets only bits without a head, which is an empty result and not an error.
    const std::vector<SearchCase> vetCases = {
        // clang-format off
        {0x2, {"Trellon-A"}},
        {0x4, {"Corvane-A"}},
        {0x8, {"Corvane-S"}},
        {0xE, {"Trellon-A", "Corvane-A", "Corvane-S"}},
        {0x1 | 0x10, {}},
        // clang-format on
    };
    for (const SearchCase& c : vetCases) {
        SCOPED_TRACE(c.nFlags);
        std::vector<std::string> vetNames;
        for (const SQxLdEyeDeviceInfoEx& sInfo : Search(c.nFlags)) {
            vetNames.emplace_back(Text(sInfo.sBase.szName));
            EXPECT_EQ(sInfo.sBase.nSize, 1084);
            EXPECT_EQ(sInfo.sBase.bValid, 1);
        }
        // Comparing the vectors checks the order and the number of heads as well as the names.
        EXPECT_EQ(vetNames, c.vetNames);
        // The fake records the flags exactly as they arrived, including bits that match no head.
        uint32_t nLast = 0;
        Entry<decltype(&QxFakeResearchCount)>("QxFakeResearchCount")(&nLast);
        EXPECT_EQ(nLast, c.nFlags);
    }

    const std::vector<SQxLdEyeDeviceInfoEx> vetAll = Search(0xE);
    ASSERT_EQ(vetAll.size(), 3u);
    EXPECT_EQ(vetAll[0].sBase.nDeviceType, QXLD_DEVICE_TRELLON);
    EXPECT_EQ(vetAll[1].sBase.nDeviceType, QXLD_DEVICE_CORVANE);
    EXPECT_EQ(vetAll[1].nModelCode, 0x2000u);
    EXPECT_EQ(vetAll[2].sBase.nDeviceType, QXLD_DEVICE_CORVANE);
    EXPECT_EQ(vetAll[2].nModelCode, 0x1000u);
    // The flags sit at byte 492 of the raw record, where the SDK reads them.
    uint32_t nFlagsAt492 = 0;
    // Read by byte offset instead of by member, so a change in the struct's layout is caught even
    // if the member still compiles.
    std::memcpy(&nFlagsAt492, reinterpret_cast<const uint8_t*>(&vetAll[2]) + 492, 4);
    EXPECT_EQ(nFlagsAt492, 0x1000u);

    // GetDeviceList copies no more than the room it is given.
    SQxLdEyeDeviceInfoEx asTwo[2] = {};
    // The result is the full count of 3 although only two records fit. A null buffer gives the
    // same 3, so a caller can ask for the size first.
    EXPECT_EQ(m_oFinder->GetDeviceList(asTwo, 2), 3);
    EXPECT_EQ(Text(asTwo[1].sBase.szName), "Corvane-A");
    EXPECT_EQ(m_oFinder->GetDeviceList(nullptr, 5), 3);
}

TEST_F(TrellonFakeTest, FinderLooksUpAndUpdatesListedHeadsByGUID)
{
    // 0x6 selects the bits 0x2 and 0x4, so the list is Trellon-A followed by Corvane-A, and index
    // 1 is the Corvane head.
    const std::vector<SQxLdEyeDeviceInfoEx> vetAll = Search(0x6);
    ASSERT_EQ(vetAll.size(), 2u);
    // Copied into a string because the calls below need a terminated text, which a view does not
    // promise.
    const std::string strGUID(Text(vetAll[1].sBase.szGUID));

    SQxLdEyeDeviceInfoEx sDetail{};
    EXPECT_EQ(m_oFinder->QueryDeviceDetail(strGUID.c_str(), &sDetail), 0);
    EXPECT_EQ(std::memcmp(&sDetail, &vetAll[1], sizeof(sDetail)), 0);
    // The failed query is followed by a support check on the same sDetail, so it relies on the
    // record from the successful query still being there.
    EXPECT_EQ(m_oFinder->QueryDeviceDetail("NO-SUCH-GUID", &sDetail), QXLD_E_NOT_REGISTERED);
    EXPECT_TRUE(m_oFinder->IsSupportDevice(&sDetail));

    // Both keys have to match: the right GUID with another address finds nothing until the update
    // below.
    EXPECT_TRUE(m_oFinder->QueryDevice(strGUID.c_str(), "127.31.1.2", &sDetail));
    EXPECT_FALSE(m_oFinder->QueryDevice(strGUID.c_str(), "127.31.1.9", &sDetail));
    const uint8_t abyIP[4] = {127, 31, 1, 9};
    // The address goes in as four bytes and comes back as text: 127, 31, 1, 9 is read below as
    // 127.31.1.9.
    EXPECT_EQ(m_oFinder->UpdateDeviceInfo(strGUID.c_str(), abyIP), 0);
    EXPECT_TRUE(m_oFinder->QueryDevice(strGUID.c_str(), "127.31.1.9", &sDetail));
    EXPECT_EQ(Text(sDetail.sBase.szIP), "127.31.1.9");
    EXPECT_EQ(m_oFinder->UpdateDeviceInfo("NO-SUCH-GUID", abyIP), QXLD_E_NOT_REGISTERED);

    // A new research starts from the heads' own records again.
    EXPECT_EQ(Text(Search(0x4)[0].szDeviceIP), "127.31.1.2");
}

TEST_F(TrellonFakeTest, DeviceIsATrellonHeadAndNotAKestrinOne)
{
    const std::vector<SQxLdEyeDeviceInfoEx> vetAll = Search(0xE);
    ASSERT_EQ(vetAll.size(), 3u);
    auto fnCreate = Entry<decltype(&QxCreateTrellonDevice)>("QxCreateTrellonDevice");
    QxRef<IQxDevice> oDevice;
    // Head 0 is the Trellon one in the list of an 0xE search; heads 1 and 2 are Corvane.
    ASSERT_TRUE(fnCreate(&vetAll[0], nullptr, nullptr, oDevice.Out()));
    EXPECT_EQ(oDevice->GetDeviceType(), QXLD_DEVICE_TRELLON);
    ExpectInterfaces(oDevice.Get(), false);
    EXPECT_EQ(std::memcmp(oDevice->GetDeviceInfo(), &vetAll[0], sizeof(vetAll[0])), 0);
    ExpectOpensInMemory(oDevice.Get(), "trellon-fake");
    oDevice.Reset();
    EXPECT_EQ(LiveDevices(), 0);

    // Corvane heads are the Corvane library's to make.
    IQxDevice* pIDevice = nullptr;
    // The record itself is valid and comes from this library's own finder, so only the head's kind
    // can make the creator refuse it.
    EXPECT_FALSE(fnCreate(&vetAll[1], nullptr, nullptr, &pIDevice));
    EXPECT_EQ(pIDevice, nullptr);
}

TEST_F(TrellonFakeTest, LogLevelAndEthernetConfigurationAreRecorded)
{
    auto fnLevel = Entry<decltype(&QxConfigTrellonLogLevel)>("QxConfigTrellonLogLevel");
    // Two different levels are set, so the check can tell the last value from the first and the
    // number of calls from the value.
    fnLevel(0);
    fnLevel(3);
    int nLevel = -1;
    EXPECT_EQ(Entry<decltype(&QxFakeLastLogLevel)>("QxFakeLastLogLevel")(&nLevel), 2);
    EXPECT_EQ(nLevel, 3);

    IQxEthernetEyeConfig* pIConfig = nullptr;
    // This creator is expected to return false and no object, yet the call must still be counted.
    EXPECT_FALSE(Entry<decltype(&QxCreateTrellonEthernetEyeConfig)>(
        "QxCreateTrellonEthernetEyeConfig")(nullptr, &pIConfig));
    EXPECT_EQ(pIConfig, nullptr);
    EXPECT_EQ(
        Entry<decltype(&QxFakeLastEthernetEyeConfig)>("QxFakeLastEthernetEyeConfig")(nullptr), 1);
}

class CorvaneFakeTest : public FakeLibraryTest {
protected:
    void SetUp() override
    {
        // The Corvane heads' records come from the Trellon library's finder.
        Load("QxTrellonDevice");
        // Lives only during SetUp. The records are copied out, and its library stays loaded, so it
        // can be released after the second Load.
        QxRef<IQxEyeDeviceEnumrator> oFinder;
        ASSERT_TRUE(Entry<decltype(&QxCreateTrellonDeviceEnumrator)>(
            "QxCreateTrellonDeviceEnumrator")(oFinder.Out()));
        // 0xC is 0x4 and 0x8 together: Corvane-A first, then Corvane-S, the order that the head
        // indexes of the test rely on.
        oFinder->ResearchDevice(0xC);
        oFinder->CopyDeviceList(m_vetHeads);
        ASSERT_EQ(m_vetHeads.size(), 2u);
        // Must come after the finder has been used: from here on Entry and the live counts refer
        // to the Corvane library.
        Load("QxCorvaneDevice");
    }

    std::vector<SQxLdEyeDeviceInfoEx> m_vetHeads;  // the normal head, then the small one
};

// One creator paired with one head by index. A row that must fail has no version text, because no
// device is opened for it.
struct CorvaneCase {
    const char* szEntry;
    size_t nHead;
    bool bMade;
    const char* szVersion;
};

TEST_F(CorvaneFakeTest, EachCreatorMakesItsOwnHeadOfKindThree)
{
    const std::vector<CorvaneCase> vetCases = {
        {"QxCreateSmartDevice", 0, true, "corvane-fake"},
        {"QxCreateSmallSmartDevice", 1, true, "corvane-small-fake"},
        {"QxCreateSmartDevice", 1, false, nullptr},
        {"QxCreateSmallSmartDevice", 0, false, nullptr},
    };
    for (const CorvaneCase& c : vetCases) {
        SCOPED_TRACE(std::string(c.szEntry) + " head " + std::to_string(c.nHead));
        // Each row starts from cleared counters; without this, the second device would not meet
        // the counts of exactly 1 that ExpectOpensInMemory requires.
        Entry<decltype(&QxFakeReset)>("QxFakeReset")();
        // Both creators are called through the type of QxCreateSmartDevice, so their signatures
        // have to stay identical.
        auto fnCreate = Entry<decltype(&QxCreateSmartDevice)>(c.szEntry);
        QxRef<IQxDevice> oDevice;
        ASSERT_EQ(fnCreate(&m_vetHeads[c.nHead], nullptr, nullptr, oDevice.Out()), c.bMade);
        const uint32_t nModel =
            Entry<decltype(&QxFakeLastCreatedModel)>("QxFakeLastCreatedModel")();
        if (!c.bMade) {
            EXPECT_EQ(oDevice.Get(), nullptr);
            // A refused head must not be recorded either; the model is still 0 from the reset
            // above.
            EXPECT_EQ(nModel, 0u);
            continue;
        }
        EXPECT_EQ(nModel, m_vetHeads[c.nHead].nModelCode);
        EXPECT_EQ(oDevice->GetDeviceType(), QXLD_DEVICE_CORVANE);
        ExpectInterfaces(oDevice.Get(), false);
        ExpectOpensInMemory(oDevice.Get(), c.szVersion);
        oDevice.Reset();
        EXPECT_EQ(LiveDevices(), 0);
    }
}

}  // namespace
