// Camera, exposure and image-processing exports through the C interface: a simulated Kestrin
// head and the fake sibling libraries (Dalbox, Trellon, Corvane) side by side.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <qxld/qxld.h>

#include "capi/open_device.h"
#include "capi/fake_sibling_fixture.h"
#include "sim/sim_head.h"
#include "sim/sim_laser_algo.h"
#include "support/test_env.h"
#include "support/loaded_fake.h"

namespace {

// Calls of szOp on a fake library's devices since the fixture began; the last arguments.
int LastOp(const char* szLibrary, const char* szOp, std::string* pstrArgs = nullptr)
{
    // The op log lives inside the fake library, so it is read through a function looked up by name
    // and not through the QxLd interface. A failed lookup is reported as a test failure here.
    auto fn = Hook<int (*)(const char*, char*, uint32_t)>(szLibrary, "QxFakeLastOp");
    if (fn == nullptr) {
        ADD_FAILURE() << "no op log in " << szLibrary;
        // No caller expects -1, so the comparison at the call site fails as well.
        return -1;
    }
    // Zeroed, so the text is empty when the hook writes nothing; the size goes along so the hook
    // can stay within the 256 bytes.
    char sz[256] = {};
    const int n = fn(szOp, sz, sizeof(sz));
    // The caller's string is overwritten whatever the count, so one string reused across several
    // checks keeps no arguments from an earlier one.
    if (pstrArgs != nullptr) {
        *pstrArgs = sz;
    }
    return n;
}

void ResetOps(const char* szLibrary)
{
    // A library without this hook is skipped silently; LastOp is the function that fails a test
    // over an absent log.
    if (auto fn = Hook<void (*)()>(szLibrary, "QxFakeResetOps")) {
        fn();
    }
}

constexpr const char* kDalboxLib = "libQxDalboxDevice.so";
constexpr const char* kCorvaneLib = "libQxCorvaneDevice.so";

// Index of the first described algorithm register.
constexpr uint32_t kFirstDescribed = 38;
// Base address of the algorithm values in the head's register space, one 32-bit word per list
// entry; AlgoValue adds 4 bytes per index.
constexpr uint32_t kDescribedValues = 0x800000;

// Holds one open device of each family, so a test can send the same export to a device that serves
// it and to one that does not. The tests judge the result by return code, by the fake's op log, or
// by the simulated head's registers.
class CameraExportsTest : public qxtest::FakeSiblingTest {
protected:
    // The list is filled in the constructor and not in SetUp, so a derived fixture can replace it
    // before SetUp gives it to the head. Its order matters: AlgoValue indexes it by position, and
    // the prefix test needs "MLineModeWide" ahead of "MLineMode".
    CameraExportsTest()
        : m_vetAlgo{{"MLineModeWide", 1, 0}, {"MLineMode", 1, 0}, {"FltrRgnTh", 1, 0},
                    {"YDirSmoothingTh", 1, 0}, {"PickRgnEna", 1, 0}}
    {
    }

    void SetUp() override
    {
        // The base fixture is set up first and torn down last, so what it provides outlasts both
        // the head and the SDK.
        FakeSiblingTest::SetUp();
        SQxSimHeadConfig cfg;
        cfg.strAddress = qxtest::UniqueLoopback();
        cfg.strSerial = "KESTRIN-CAM";
        m_pHead = std::make_unique<CQxSimHead>(cfg);
        // The registers are filled before the head starts, so the list is in place by the time the
        // SDK opens the device.
        QxSimSetAlgoList(m_pHead->Registers(), m_vetAlgo);
        std::string strError;
        ASSERT_TRUE(m_pHead->Start(&strError)) << strError;
        // The SDK is pointed at the head through this file, so the address must be the one the
        // head was configured with, and the file must exist before QxLd_Init.
        m_oDir.WriteFile("DeviceList.ini", "[Global]\nDeviceCount=1\nDevice0=" + cfg.strAddress + "\n");
        int nInit = 0;
        ASSERT_EQ(QxLd_Init(&nInit), 0);
        m_hKestrin = Open(0x10, nullptr, nullptr);
        SQxLdOpenParam sParam{3, 7, false, {}};
        // Trellon and Corvane share the search flags 0x6, so there the name decides which device
        // is opened.
        m_hDalbox = Open(0x1, "Dalbox-A", &sParam);
        m_hTrellon = Open(0x6, "Trellon-A", nullptr);
        m_hCorvane = Open(0x6, "Corvane-A", nullptr);
        // With a null handle the later calls would answer with handle errors and hide the family
        // codes under test, so the test stops here.
        ASSERT_TRUE(m_hKestrin && m_hDalbox && m_hTrellon && m_hCorvane);
        // Clears whatever opening the devices may have logged, so a count of 1 in a test comes
        // from that test's own call. Trellon's log is not read by these tests and is left alone.
        ResetOps(kDalboxLib);
        ResetOps(kCorvaneLib);
    }
    void TearDown() override
    {
        // The handles are not closed one by one; the SDK is shut down as a whole while the head
        // still runs, and the head stops after it.
        QxLd_Destroy();
        m_pHead->Stop();
        FakeSiblingTest::TearDown();
    }

    // Searches nFlags and opens the device of that name (the first one for a null name).
    static QxLdDeviceHandle Open(int nFlags, const char* szName, const SQxLdOpenParam* pParam)
    {
        return qxcapi::OpenSearched(nFlags, szName, pParam);
    }

    // Reads the head's memory directly, without the SDK, so a test sees what was really written
    // and not what a getter reports. Index 3 reads 0x800000 + 12 = 0x80000C.
    uint32_t AlgoValue(uint32_t nIndex) { return m_pHead->Registers().PeekU32(kDescribedValues + 4 * nIndex); }

    std::vector<SQxSimAlgoReg> m_vetAlgo;
    std::unique_ptr<CQxSimHead> m_pHead;
    QxLdDeviceHandle m_hKestrin = nullptr;
    QxLdDeviceHandle m_hDalbox = nullptr;
    QxLdDeviceHandle m_hTrellon = nullptr;
    QxLdDeviceHandle m_hCorvane = nullptr;
};

TEST_F(CameraExportsTest, DalboxSettingsReachTheBoxAndFrameRateIsCutTo16Bits)
{
    // 70000 does not fit 16 bits: 70000 - 65536 = 4464 is what arrives. The call still answers 0,
    // so the host gets no sign of the cut.
    EXPECT_EQ(QxLd_SetFrameRate(m_hDalbox, 70000), 0);
    std::string strArgs;
    EXPECT_EQ(LastOp(kDalboxLib, "SetFrameRate", &strArgs), 1);
    EXPECT_EQ(strArgs, "4464");
    int nRate = -1;
    EXPECT_EQ(QxLd_GetFrameRate(m_hDalbox, &nRate), 0);
    EXPECT_EQ(nRate, 4464);

    // A box keeps the camera number, and 1 reads back as 1; a Kestrin head reads back 0 whatever
    // was set, as KestrinCameraSettingsRoundTrip shows.
    EXPECT_EQ(QxLd_ConfigEyeExpose(m_hDalbox, 1, 900), 0);
    int nCamera = 0;
    int nExpose = 0;
    EXPECT_EQ(QxLd_GetConfigEyeExpose(m_hDalbox, &nCamera, &nExpose), 0);
    EXPECT_EQ(nCamera, 1);
    EXPECT_EQ(nExpose, 900);

    EXPECT_EQ(QxLd_EnableDenoiseMode(m_hDalbox, true), 0);
    EXPECT_EQ(LastOp(kDalboxLib, "EnableDenoiseMode", &strArgs), 1);
    EXPECT_EQ(strArgs, "1");
    EXPECT_EQ(QxLd_SetCameraGain(m_hDalbox, 2, 40), 0);
    EXPECT_EQ(LastOp(kDalboxLib, "SetCameraGain", &strArgs), 1);
    EXPECT_EQ(strArgs, "2,40");
    unsigned short nGain = 0;
    EXPECT_EQ(QxLd_GetCameraGain(m_hDalbox, 2, &nGain), -80000);  // no Trellon interface on a box

    EXPECT_EQ(QxLd_ConfigImageQuality(m_hDalbox, 5), 0);
    // The return code proves little here, because this export answers 0 for other families too;
    // the log entry shows that the box was reached.
    EXPECT_EQ(LastOp(kDalboxLib, "ConfigImageQuality", &strArgs), 1);
    EXPECT_EQ(strArgs, "5");
}

TEST_F(CameraExportsTest, NullOutputsAreRefusedBeforeTheDevice)
{
    EXPECT_EQ(QxLd_GetFrameRate(m_hDalbox, nullptr), -79993);
    EXPECT_EQ(QxLd_GetFrameRate(nullptr, nullptr), -79995);  // the handle check comes first
    EXPECT_EQ(QxLd_GetCameraGain(m_hKestrin, 1, nullptr), -79931);
    // The null test comes before the family test: with a valid output the same box answers -80000.
    EXPECT_EQ(QxLd_GetCameraGain(m_hDalbox, 1, nullptr), -79931);
    int n = 0;
    // Compared again at the end, to show that the refused calls opened no further connection to
    // the head.
    const uint64_t nBefore = m_pHead->AcceptedConnections();
    m_pHead->Registers().ClearWrites();
    // The calls run while this array is being initialised, in the order of the rows. The loop
    // below just compares the stored codes, so a failing row does not keep the later calls from
    // running.
    struct Case {
        const char* szName;
        int nResult;
    } aCases[] = {
        {"GetConfigEyeExpose first", QxLd_GetConfigEyeExpose(m_hKestrin, nullptr, &n)},
        {"GetConfigEyeExpose second", QxLd_GetConfigEyeExpose(m_hKestrin, &n, nullptr)},
        {"GetConfigEyeExpose box", QxLd_GetConfigEyeExpose(m_hDalbox, nullptr, nullptr)},
        {"IsEnableGauss", QxLd_IsEnableGauss(m_hKestrin, nullptr, nullptr)},
        {"GetSideCaptureExpose", QxLd_GetSideCaptureExpose(m_hKestrin, &n, nullptr)},
        {"ConfigColorCortectMatrix", QxLd_ConfigColorCortectMatrix(m_hCorvane, nullptr)},
    };
    for (const Case& c : aCases) {
        EXPECT_EQ(c.nResult, -59998) << c.szName;
    }
    EXPECT_EQ(QxLd_EnableAWBInfo(m_hCorvane, nullptr), -79993);
    // A count of 0 means the null pointer was stopped before it reached the Corvane library, which
    // would have logged the call.
    EXPECT_EQ(LastOp(kCorvaneLib, "ConfigColorCortectMatrix"), 0);
    EXPECT_EQ(LastOp(kCorvaneLib, "EnableAWBInfo"), 0);
    EXPECT_EQ(m_pHead->AcceptedConnections(), nBefore);
}

TEST_F(CameraExportsTest, CheckOrdersBeforeInit)
{
    // Shuts the SDK down under the handles opened in SetUp, so what follows shows which check each
    // export makes first when both the SDK and the handle are unusable.
    QxLd_Destroy();
    int nError = 0;
    EXPECT_FALSE(QxLd_IsEnableISPAWB(nullptr, &nError));  // order A: handle first
    EXPECT_EQ(nError, -79995);
    EXPECT_FALSE(QxLd_IsSupportLowExp(nullptr, &nError));  // order B: SDK first
    EXPECT_EQ(nError, -60000);
    // Unlike the two queries above, this one answers true on failure, so a host has to look at the
    // error before it trusts the value.
    EXPECT_TRUE(QxLd_IsEnableCompress(nullptr, &nError));
    EXPECT_EQ(nError, -60000);
    EXPECT_EQ(QxLd_SetScanDenoiseTh(nullptr, 256), -59998);  // the range test comes first
    // 255 passes the range test, so the next check, for the SDK, becomes visible.
    EXPECT_EQ(QxLd_SetScanDenoiseTh(nullptr, 255), -60000);
    EXPECT_EQ(QxLd_SetFrameRate(nullptr, 10), -60000);
    // This query has no error output: false stands for "not supported" and for "could not ask"
    // alike.
    EXPECT_FALSE(QxLd_IsSupportAsyncRGB(m_hKestrin));
    int nInit = 0;
    ASSERT_EQ(QxLd_Init(&nInit), 0);  // TearDown destroys again
}

TEST_F(CameraExportsTest, KindsServedByEachFamily)
{
    int nError = 0;
    // The denoise query answers for Kestrin heads only.
    EXPECT_EQ(QxLd_EnableDenoiseMode(m_hKestrin, true), 0);
    EXPECT_TRUE(QxLd_IsEnableDenoiseMode(m_hKestrin, &nError));
    EXPECT_EQ(nError, 0);
    EXPECT_EQ(QxLd_EnableDenoiseMode(m_hKestrin, false), 0);
    EXPECT_FALSE(QxLd_IsEnableDenoiseMode(m_hKestrin, &nError));
    EXPECT_EQ(nError, 0);
    for (QxLdDeviceHandle h : {m_hTrellon, m_hDalbox}) {
        // Cleared for each device, so the -80000 has to be written by this very call.
        nError = 0;
        EXPECT_FALSE(QxLd_IsEnableDenoiseMode(h, &nError));
        EXPECT_EQ(nError, -80000);
    }

    // The code for a device of the wrong family depends on the export: -89995 here, -79995 on the
    // next line and -80000 above. Code that handles "not supported" cannot test for one value
    // alone.
    EXPECT_EQ(QxLd_ConfigDetectEnvLevel(m_hTrellon, 1, 2), -89995);
    EXPECT_EQ(QxLd_EnableISPAWB(m_hTrellon, true), -79995);
    // On failure the structure comes back zeroed, so the error code is what tells it from a real
    // level.
    const sEnvLevel sLevel = QxLd_GetConfigDetectEnvLevel(m_hTrellon, &nError);
    EXPECT_EQ(nError, -89995);
    EXPECT_EQ(sLevel.nType, 0);
    EXPECT_EQ(sLevel.nLevel, 0);
    // With the SDK running, the null handle gives -79995 in place of the -60000 seen in
    // CheckOrdersBeforeInit; the value stays true in both cases.
    EXPECT_TRUE(QxLd_IsEnableCompress(nullptr, &nError));
    EXPECT_EQ(nError, -79995);
    EXPECT_TRUE(QxLd_IsEnableCompress(m_hDalbox, &nError));
    EXPECT_EQ(nError, -89995);

    // Table of the kind tests: one export per family against a device it does not serve.
    struct Case {
        const char* szName;
        int nResult;
        // The code follows the export and not the device: the Dalbox rows alone expect -80000,
        // -89995 and -79995.
        int nExpected;
    } aCases[] = {
        {"EnableGauss on Trellon", QxLd_EnableGauss(m_hTrellon, true, false), -80000},
        {"SetGraySource on Corvane", QxLd_SetGraySource(m_hCorvane, 1), -80000},
        {"EnableLowPowerMode on Dalbox", QxLd_EnableLowPowerMode(m_hDalbox, true), -80000},
        {"EnterLowPowerDuration on Trellon", QxLd_EnterLowPowerDuration(m_hTrellon, 2.0), -80000},
        {"ConfigExposureValue on Kestrin", QxLd_ConfigExposureValue(m_hKestrin, 3), -80000},
        {"DisableAWBInfo on Trellon", QxLd_DisableAWBInfo(m_hTrellon, 1.0), -80000},
        {"EnableColorCortectMatrix on Dalbox", QxLd_EnableColorCortectMatrix(m_hDalbox, true), -80000},
        {"ConfigSideCaptureExpose on Dalbox", QxLd_ConfigSideCaptureExpose(m_hDalbox, 0, 5), -89995},
        {"EnableCompress on Corvane", QxLd_EnableCompress(m_hCorvane, true), -89995},
        {"EnableLowExp on Dalbox", QxLd_EnableLowExp(m_hDalbox, true), -79995},
        {"SetMLineMode on Dalbox", QxLd_SetMLineMode(m_hDalbox, 1), -80000},
        {"ConfigEyeExpose null handle", QxLd_ConfigEyeExpose(nullptr, 0, 1), -79995},
    };
    for (const Case& c : aCases) {
        EXPECT_EQ(c.nResult, c.nExpected) << c.szName;
    }
    // The value is 0 for a wrong family and for a null handle; the two are told apart by the error
    // code.
    EXPECT_EQ(QxLd_GetGraySource(m_hTrellon, &nError), 0);
    EXPECT_EQ(nError, -80000);
    EXPECT_EQ(QxLd_GetGraySource(nullptr, &nError), 0);
    EXPECT_EQ(nError, -79995);
    EXPECT_FALSE(QxLd_IsSupportAsyncRGB(m_hTrellon));
    const sRange sR = QxLd_GetDetectEnvLevelRange(m_hCorvane, 0, &nError);
    EXPECT_EQ(nError, -89995);
    EXPECT_EQ(sR.nMax, 0);
}

TEST_F(CameraExportsTest, ImageQualityIsZeroForEveryDeviceAndReachesOnlyBoxes)
{
    EXPECT_EQ(QxLd_ConfigImageQuality(m_hKestrin, 4), 0);
    EXPECT_EQ(QxLd_ConfigImageQuality(m_hTrellon, 4), 0);
    // Still 0 after two calls that answered success: for the other families the export accepts the
    // setting without passing it to the box library.
    EXPECT_EQ(LastOp(kDalboxLib, "ConfigImageQuality"), 0);
    EXPECT_EQ(QxLd_ConfigImageQuality(nullptr, 4), -79995);
}

TEST_F(CameraExportsTest, CorvaneColourSettingsReachTheDevice)
{
    const float afMatrix[9] = {1, 0, 0, 0, 2, 0, 0, 0, 3};
    EXPECT_EQ(QxLd_ConfigColorCortectMatrix(m_hCorvane, afMatrix), 0);
    std::string strArgs;
    EXPECT_EQ(LastOp(kCorvaneLib, "ConfigColorCortectMatrix", &strArgs), 1);
    // The first element is enough to show that the matrix arrived; 1 is logged with six decimals,
    // which makes eight characters.
    EXPECT_EQ(strArgs.substr(0, 8), "1.000000");
    EXPECT_EQ(QxLd_EnableColorCortectMatrix(m_hCorvane, true), 0);
    EXPECT_EQ(LastOp(kCorvaneLib, "EnableColorCortectMatrix", &strArgs), 1);
    EXPECT_EQ(strArgs, "1");
    int nInfo = 0;
    // What lands in nInfo is not checked; the point is that a valid pointer passes the null test
    // and reaches the device.
    EXPECT_EQ(QxLd_EnableAWBInfo(m_hCorvane, &nInfo), 0);
    EXPECT_EQ(LastOp(kCorvaneLib, "EnableAWBInfo"), 1);
    EXPECT_EQ(QxLd_DisableAWBInfo(m_hCorvane, 0.5), 0);
    EXPECT_EQ(LastOp(kCorvaneLib, "DisableAWBInfo", &strArgs), 1);
    EXPECT_EQ(strArgs, "0.500000");
    EXPECT_EQ(QxLd_ConfigExposureValue(m_hCorvane, 1234), 0);
    EXPECT_EQ(LastOp(kCorvaneLib, "ConfigExposureValue", &strArgs), 1);
    EXPECT_EQ(strArgs, "1234");
}

TEST_F(CameraExportsTest, KestrinCameraSettingsRoundTrip)
{
    int nError = 1;
    // The first argument does not survive on a Kestrin head: 7 goes in and 0 comes back, while the
    // exposure of 3000 is kept. The side capture exposure below behaves the same way.
    EXPECT_EQ(QxLd_ConfigEyeExpose(m_hKestrin, 7, 3000), 0);
    // Starts at -1 so that the 0 expected below must have been written by the getter.
    int nFirst = -1;
    int nSecond = -1;
    EXPECT_EQ(QxLd_GetConfigEyeExpose(m_hKestrin, &nFirst, &nSecond), 0);
    EXPECT_EQ(nFirst, 0);
    EXPECT_EQ(nSecond, 3000);
    EXPECT_EQ(QxLd_ConfigSideCaptureExpose(m_hKestrin, 7, 1500), 0);
    EXPECT_EQ(QxLd_GetSideCaptureExpose(m_hKestrin, &nFirst, &nSecond), 0);
    EXPECT_EQ(nFirst, 0);
    EXPECT_EQ(nSecond, 1500);

    EXPECT_EQ(QxLd_SetCameraGain(m_hKestrin, 1, 33), 0);
    unsigned short nGain = 0;
    EXPECT_EQ(QxLd_GetCameraGain(m_hKestrin, 1, &nGain), 0);
    EXPECT_EQ(nGain, 33);
    EXPECT_EQ(QxLd_SetFrameRate(m_hKestrin, 25), 0);
    int nRate = 0;
    EXPECT_EQ(QxLd_GetFrameRate(m_hKestrin, &nRate), 0);
    EXPECT_EQ(nRate, 25);

    EXPECT_EQ(QxLd_EnableGauss(m_hKestrin, true, false), 0);
    // Both start as the opposite of what is expected, so an output the query left unwritten would
    // fail the test.
    QxLdBool bFirst = false;
    QxLdBool bSecond = true;
    EXPECT_EQ(QxLd_IsEnableGauss(m_hKestrin, &bFirst, &bSecond), 0);
    EXPECT_TRUE(bFirst);
    EXPECT_FALSE(bSecond);

    EXPECT_EQ(QxLd_SetGraySource(m_hKestrin, 1), 0);
    EXPECT_EQ(QxLd_GetGraySource(m_hKestrin, &nError), 1);
    EXPECT_EQ(nError, 0);

    EXPECT_EQ(QxLd_ConfigDetectEnvLevel(m_hKestrin, 1, 3), 0);
    const sEnvLevel sLevel = QxLd_GetConfigDetectEnvLevel(m_hKestrin, &nError);
    EXPECT_EQ(nError, 0);
    EXPECT_EQ(sLevel.nType, 1);
    EXPECT_EQ(sLevel.nLevel, 3);
    // The second argument, 9, is not refused: the range 0 to 4 comes back with error 0.
    const sRange sR = QxLd_GetDetectEnvLevelRange(m_hKestrin, 9, &nError);
    EXPECT_EQ(nError, 0);
    EXPECT_EQ(sR.nMin, 0);
    EXPECT_EQ(sR.nMax, 4);

    // Tested with false on purpose: the query answers true when it fails, so false can only come
    // from a real read.
    EXPECT_EQ(QxLd_EnableCompress(m_hKestrin, false), 0);
    EXPECT_FALSE(QxLd_IsEnableCompress(m_hKestrin, &nError));
    EXPECT_EQ(nError, 0);

    // The switches and their queries.
    struct Switch {
        const char* szName;
        // Setter and query share their signatures across the table, so one loop can exercise every
        // pair.
        int (*fnEnable)(QxLdDeviceHandle, QxLdBool);
        QxLdBool (*fnIsEnabled)(QxLdDeviceHandle, int*);
    } aSwitches[] = {
        {"ISPAWB", QxLd_EnableISPAWB, QxLd_IsEnableISPAWB},
        {"ISPBeautify", QxLd_EnableISPBeautify, QxLd_IsEnableISPBeautify},
        {"ISPCCM", QxLd_EnableISPCCM, QxLd_IsEnableISPCCM},
        {"LowExp", QxLd_EnableLowExp, QxLd_IsEnableLowExp},
        {"SideCapture", QxLd_EnableSideCapture, QxLd_IsEnableSideCapture},
    };
    for (const Switch& s : aSwitches) {
        SCOPED_TRACE(s.szName);
        // Both states are set in turn, so a query with a constant answer cannot pass.
        for (bool bOn : {true, false}) {
            const int nSet = s.fnEnable(m_hKestrin, bOn);
            // Set to a value that is no result code, so the query has to write its own.
            nError = 1;
            const bool bRead = s.fnIsEnabled(m_hKestrin, &nError);
            EXPECT_EQ(nError, nSet);  // a head without the switch refuses both
            // The value counts only when the head took the setting; after a refusal the matching
            // error codes are the whole test.
            if (nSet == 0) {
                EXPECT_EQ(bRead, bOn);
            }
        }
    }
    // The capability queries answer with the head's own code.
    QxLd_IsSupportLowExp(m_hKestrin, &nError);
    // The head may or may not have the feature, so success and a negative code both pass; a
    // positive value would be no valid code.
    EXPECT_LE(nError, 0);
    QxLd_IsSupportSideCapture(m_hKestrin, &nError);
    EXPECT_LE(nError, 0);
    nError = 1;
    QxLd_IsSupportIntensityData(m_hKestrin, &nError);
    EXPECT_EQ(nError, 0);
    QxLd_IsSupportAsyncRGB(m_hKestrin);
    EXPECT_EQ(QxLd_EnableLowPowerMode(m_hKestrin, false), 0);
    EXPECT_EQ(QxLd_EnterLowPowerDuration(m_hKestrin, 1.5), 0);
}

TEST_F(CameraExportsTest, AlgorithmRegistersAreFoundByNamePrefix)
{
    // "MLineModeWide" comes first and begins with "MLineMode": it is the one written.
    EXPECT_EQ(QxLd_SetMLineMode(m_hKestrin, 3), 0);
    EXPECT_EQ(AlgoValue(0), 3u);
    EXPECT_EQ(AlgoValue(1), 0u);
    int nValue = -1;
    // The getter searches by the same prefix and so reads entry 0 back. The round trip alone would
    // also pass on entry 1, which is why the registers are checked directly above.
    EXPECT_EQ(QxLd_GetMLineMode(m_hKestrin, &nValue), 0);
    EXPECT_EQ(nValue, 3);

    EXPECT_EQ(QxLd_SetScanDenoiseTh(m_hKestrin, 256), -59998);
    // The refused 256 left the register at its starting 0; 255 is the largest value accepted.
    EXPECT_EQ(AlgoValue(2), 0u);
    EXPECT_EQ(QxLd_SetScanDenoiseTh(m_hKestrin, 255), 0);
    EXPECT_EQ(AlgoValue(2), 255u);
    EXPECT_EQ(QxLd_GetScanDenoiseTh(m_hKestrin, &nValue), 0);
    EXPECT_EQ(nValue, 255);

    EXPECT_EQ(QxLd_SetSmoothingTh(m_hKestrin, 1000), 0);  // no range test
    EXPECT_EQ(AlgoValue(3), 1000u);
    EXPECT_EQ(QxLd_GetSmoothingTh(m_hKestrin, &nValue), 0);
    EXPECT_EQ(nValue, 1000);

    // The switch is stored as a number, 1 for on, in the entry "PickRgnEna" at index 4.
    EXPECT_EQ(QxLd_EnableGlobalDenoise(m_hKestrin, true), 0);
    EXPECT_EQ(AlgoValue(4), 1u);
    QxLdBool bOn = false;
    EXPECT_EQ(QxLd_IsEnableGlobalDenoise(m_hKestrin, &bOn), 0);
    EXPECT_TRUE(bOn);
    // These getters accept a null output and answer 0, unlike the ones in
    // NullOutputsAreRefusedBeforeTheDevice.
    EXPECT_EQ(QxLd_IsEnableGlobalDenoise(m_hKestrin, nullptr), 0);
    EXPECT_EQ(QxLd_GetMLineMode(m_hKestrin, nullptr), 0);
}

class CameraExportsNoDenoiseRegTest : public CameraExportsTest {
protected:
    // Runs after the base constructor and before SetUp, so the head starts with this single entry
    // and the searches for the denoise registers find nothing.
    CameraExportsNoDenoiseRegTest() { m_vetAlgo = {{"MLineMode", 1, 0}}; }
};

TEST_F(CameraExportsNoDenoiseRegTest, MissingRegisterIsNotSupported)
{
    EXPECT_EQ(QxLd_EnableGlobalDenoise(m_hKestrin, true), -80000);
    // Starts true to show that a failed query clears the flag. The numeric getter below differs:
    // its output keeps the 7 it had.
    QxLdBool bOn = true;
    EXPECT_EQ(QxLd_IsEnableGlobalDenoise(m_hKestrin, &bOn), -80000);
    EXPECT_FALSE(bOn);
    int nValue = 7;
    EXPECT_EQ(QxLd_GetScanDenoiseTh(m_hKestrin, &nValue), -80000);
    EXPECT_EQ(nValue, 7);
}

}  // namespace
