// The device debug dump of a simulated Kestrin head: the files and what they read back as,
// progress and abort, the total, the directory and serial checks, and failed reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "capi/open_device.h"
#include "head/emulation_files.h"
#include "qxld/qxld_debug_dump.h"
#include "qxld/qxld_errors.h"
#include "sdk/exports/debug_dump.h"
#include "sdk_fixture.h"
#include "sim/sim_dump_inputs.h"
#include "sim/sim_head.h"

namespace debug_dump_exports_test {

namespace fs = std::filesystem;

// Kept small so that a dump with one text line per pixel stays short: 64 x 32 gives 2048 lines.
constexpr uint16_t kWidth = 64;
constexpr uint16_t kHeight = 32;

// Records what the dump reports; IsContinue answers m_bContinue.
class Progress final : public IQxDebugInfoProgress {
public:
    void OnProgress(uint32_t nDone, uint32_t nTotal) override { m_vetReports.emplace_back(nDone, nTotal); }
    bool IsContinue() override
    {
        // Questions are counted apart from reports, so a test can see that the dump asked and then
        // reported nothing.
        ++m_nAsked;
        return m_bContinue;
    }
    bool m_bContinue = true;
    int m_nAsked = 0;
    std::vector<std::pair<uint32_t, uint32_t>> m_vetReports;
};

std::string ReadText(const fs::path& path)
{
    // Opened in binary so that line ends are compared as written. A file that cannot be opened
    // reads as an empty string.
    std::ifstream o(path, std::ios::binary);
    std::stringstream ss;
    ss << o.rdbuf();
    return ss.str();
}

// Names directly inside the directory, without their path. A missing directory gives an empty set,
// so it looks the same as an empty one.
std::set<std::string> FilesIn(const fs::path& path)
{
    std::set<std::string> set;
    if (fs::is_directory(path)) {
        for (const auto& e : fs::directory_iterator(path)) {
            set.insert(e.path().filename().string());
        }
    }
    return set;
}

// The forward-map text of int32 pairs as the dump writes it.
std::string MapText(const std::vector<uint8_t>& vet)
{
    std::string str;
    // Takes 8 bytes at a time and drops an incomplete pair at the end. The lines come from the
    // dump's own formatter, so comparing with this text checks the values and their order; the
    // number format is checked in a test of its own.
    for (size_t i = 0; i + 8 <= vet.size(); i += 8) {
        int32_t n[2];
        std::memcpy(n, vet.data() + i, 8);
        str += qxdump::ForwardMapLine(n[0], n[1]);
    }
    return str;
}

// What varies between the simulated heads: tests name the capability and serial and take the rest
// from the defaults.
struct SHeadKind {
    uint32_t nCapability;
    const char* szSerial;
    uint16_t nWidth = kWidth;
    uint16_t nHeight = kHeight;
    bool bSeed = true;  // the dump's inputs written into the head's flash
};

// Sets up one simulated head whose flash can hold known dump inputs, a running SDK with the head
// opened, and an empty directory to dump into.
class DebugDumpTest : public qxtest::RunningSdkTest {
protected:
    void SetUp() override { Start({kQxSimDumpCapability, "DUMP-01"}); }
    void Start(const SHeadKind& k)
    {
        SQxSimHeadConfig cfg;
        cfg.strAddress = qxtest::UniqueLoopback();
        cfg.nWidth = k.nWidth;
        cfg.nHeight = k.nHeight;
        cfg.nRegCapability = k.nCapability;
        cfg.strSerial = k.szSerial;
        m_pHead = std::make_unique<CQxSimHead>(cfg);
        std::string strError;
        ASSERT_TRUE(m_pHead->Start(&strError)) << strError;
        if (k.bSeed) {
            // The returned copy of the seeded values is what the tests compare the dump files
            // with.
            m_sInputs = QxSimSeedDumpInputs(*m_pHead);
        }
        m_oDir.WriteFile("DeviceList.ini", "[Global]\nDeviceCount=1\nDevice0=" + cfg.strAddress + "\n");
        // Qualified on purpose: a plain SetUp() would call this class's override, which calls
        // Start again.
        RunningSdkTest::SetUp();
        m_hHead = qxcapi::OpenSearched(0x10, nullptr, nullptr);
        ASSERT_NE(m_hHead, nullptr);
        // The host's directory has to exist beforehand, since the dump refuses a missing one. The
        // subdirectory for the serial is made by the dump.
        fs::create_directory(m_oDir.Path() + "/dumps");
    }
    void TearDown() override
    {
        RunningSdkTest::TearDown();
        m_pHead->Stop();
        // The clock is a process-wide setting, so a test that installed a fake one must not leave
        // it behind.
        qxdump::SetClock(nullptr);
    }
    std::string Dumps() const { return m_oDir.Path() + "/dumps"; }
    fs::path DumpDir() const { return fs::path(Dumps()) / "DUMP-01"; }

    std::unique_ptr<CQxSimHead> m_pHead;
    SQxSimDumpInputs m_sInputs{};
    void* m_hHead = nullptr;
};

// The 18 files of a dump with every capability present. Other tests copy the set and erase what
// their head or fault should leave out.
const std::set<std::string> kEveryFile = {
    "ForeQMatrix.xml",          "AlgoParamFile.txt",           "ForwardMapDataCenter.txt",
    "RGBCalibParam.txt",        "RGBASyncParam.txt",           "ForwardMapDataLeft.txt",
    "ForwardMapDataRight.txt",  "ForeCModeQMatrix.xml",        "ForwardCModeMapDataLeft.txt",
    "ForwardCModeMapDataRight.txt", "fittingMapL_Intp.txt",    "fittingMapR_Intp.txt",
    "fittingMapL.txt",          "fittingMapR.txt",             "fittingCModeMapL.txt",
    "fittingCModeMapR.txt",     "AlgoSwingPlaneTable.txt",     "Other.txt"};

TEST_F(DebugDumpTest, AFullDumpReadsBackAsTheHeadsValues)
{
    // Run without a progress object, which is allowed.
    ASSERT_EQ(QxLd_SaveDeviceDebugInfo(m_hHead, Dumps().c_str(), 0.0, nullptr), 0);
    EXPECT_EQ(FilesIn(DumpDir()), kEveryFile);

    double dQ[16] = {};
    ASSERT_TRUE(QxMatrixUtils::LoadQMatrix((DumpDir() / "ForeCModeQMatrix.xml").c_str(), dQ));
    // Compared without a tolerance, so the text has to carry enough digits to restore each double
    // exactly.
    EXPECT_EQ(std::vector<double>(dQ, dQ + 16), std::vector<double>(m_sInputs.dCModeQ, m_sInputs.dCModeQ + 16));
    ASSERT_TRUE(QxMatrixUtils::LoadQMatrix((DumpDir() / "ForeQMatrix.xml").c_str(), dQ));
    EXPECT_EQ(std::vector<double>(dQ, dQ + 16), std::vector<double>(m_sInputs.dQ, m_sInputs.dQ + 16));

    float fCam[4] = {};
    float fRT[12] = {};
    ASSERT_TRUE(QxDebugUtils::LoadRGBCalibParam((DumpDir() / "RGBCalibParam.txt").c_str(), fCam, fRT));
    EXPECT_EQ(std::vector<float>(fCam, fCam + 4), std::vector<float>(m_sInputs.fCamInfo, m_sInputs.fCamInfo + 4));
    EXPECT_EQ(std::vector<float>(fRT, fRT + 12), std::vector<float>(m_sInputs.fRT, m_sInputs.fRT + 12));
    float fBase = 0, fMiddle[2] = {}, fMaximum[2] = {};
    int32_t nDivisor = 0;
    ASSERT_TRUE(QxDebugUtils::LoadRGBASyncParam((DumpDir() / "RGBASyncParam.txt").c_str(), &fBase, fMiddle, fMaximum,
                                                &nDivisor));
    EXPECT_EQ(fBase, m_sInputs.fASyncBase);
    EXPECT_EQ(fMiddle[1], m_sInputs.fASyncMiddle[1]);
    EXPECT_EQ(fMaximum[0], m_sInputs.fASyncMaximum[0]);
    EXPECT_EQ(nDivisor, m_sInputs.nASyncDivisor);

    float fStep = 0;
    std::vector<SQxPanelCalibData> vetPanel;
    ASSERT_TRUE(QxDebugUtils::LoadStaticPanelParam((DumpDir() / "AlgoSwingPlaneTable.txt").c_str(), &fStep, &vetPanel));
    EXPECT_EQ(fStep, m_sInputs.fSwingStep);
    ASSERT_EQ(vetPanel.size(), m_sInputs.vetSwing.size());
    // The seeded row has one value ahead of the plane, so plane element 3 is element 4 of the row.
    EXPECT_EQ(vetPanel[1].fPlane[3], m_sInputs.vetSwing[1][4]);

    SQxVideoResolution sRes{};
    OtherParam sOther{};
    ASSERT_TRUE(QxDebugUtils::LoadOtherParam((DumpDir() / "Other.txt").c_str(), &sRes, &sOther));
    EXPECT_EQ(sRes.nWidth, kWidth);
    EXPECT_EQ(sRes.nHeight, kHeight);
    EXPECT_EQ(sOther.nPointCloudProcMode, 1) << "no laser tool: the defaults";

    // The maps, line for line.
    EXPECT_EQ(ReadText(DumpDir() / "ForwardMapDataLeft.txt"), MapText(m_pHead->CalibMap(1)));
    EXPECT_EQ(ReadText(DumpDir() / "ForwardMapDataRight.txt"), MapText(m_pHead->CalibMap(2)));
    const std::string strCMode = ReadText(DumpDir() / "ForwardCModeMapDataLeft.txt");
    EXPECT_EQ(strCMode, MapText(QxSimCModeMap(*m_pHead, true)));
    // The first C-mode pair holds -1, which is printed bare, and 2048, which is printed as 2048 /
    // 1024 with six decimals.
    EXPECT_EQ(strCMode.substr(0, strCMode.find('\n')), "-1, 2.000000");
    EXPECT_EQ(ReadText(DumpDir() / "ForwardCModeMapDataRight.txt"), MapText(QxSimCModeMap(*m_pHead, false)));
    const std::string strCentre = ReadText(DumpDir() / "ForwardMapDataCenter.txt");
    // One line per pixel, 64 x 32 = 2048 in all.
    EXPECT_EQ(std::count(strCentre.begin(), strCentre.end(), '\n'), kWidth * kHeight);
    const std::vector<uint8_t> vetCentre = m_pHead->CalibMap(3);
    uint16_t nFirst[2];
    // The centre map holds pairs of 16-bit numbers, so one pair is 4 bytes. They are printed as
    // plain integers without the division by 1024.
    std::memcpy(nFirst, vetCentre.data(), 4);
    EXPECT_EQ(strCentre.substr(0, strCentre.find('\n')), std::to_string(nFirst[0]) + ", " + std::to_string(nFirst[1]));

    const struct {
        const char* szFile;
        int nSet;
        bool bLeft;
    } kFitting[] = {{"fittingMapL_Intp.txt", 0, true}, {"fittingMapR_Intp.txt", 0, false},
                    {"fittingMapL.txt", 1, true},      {"fittingMapR.txt", 1, false},
                    {"fittingCModeMapL.txt", 2, true}, {"fittingCModeMapR.txt", 2, false}};
    for (const auto& f : kFitting) {
        SCOPED_TRACE(f.szFile);
        const std::vector<uint8_t> vet = QxSimFittingMap(*m_pHead, f.nSet, f.bLeft);
        std::vector<float> vetWant(vet.size() / 4);
        std::memcpy(vetWant.data(), vet.data(), vet.size());
        std::istringstream in(ReadText(DumpDir() / f.szFile));
        std::vector<float> vetRead;
        // Extraction skips blanks and line ends alike, so this checks the sequence of numbers and
        // not how they are split into lines.
        for (float v = 0; in >> v;) {
            vetRead.push_back(v);
        }
        ASSERT_EQ(vetRead.size(), vetWant.size());
        for (size_t i = 0; i < vetRead.size(); ++i) {
            // The text has six significant digits, so values are compared with a relative margin;
            // the small fixed part covers values near zero. For example 1234567 is written as
            // 1.23457e+06, which is off by 3 where about 12 is allowed.
            EXPECT_NEAR(vetRead[i], vetWant[i], 1e-5f * std::fabs(vetWant[i]) + 1e-6f) << i;
        }
    }
}

// With every row reported, the reports climb to the total the export announced, which the
// last report always shows.
TEST_F(DebugDumpTest, EveryRowReportsAndTheCountReachesTheTotal)
{
    const uint32_t nTotal = QxLd_QueryDeviceDebugDataTotleSize(m_hHead);
    const uint32_t w = kWidth, h = kHeight;
    // For 64 x 32 pixels this is 128 + 28 * 2048 + 128 * 9 + 256 * 32 = 66816.
    EXPECT_EQ(nTotal, 128 + 4 * w * h + 16 * w * h + 8 * w * h + 128 * (h / 4 + 1) + 256 * h);
    Progress progress;
    ASSERT_EQ(QxLd_SaveDeviceDebugInfo(m_hHead, Dumps().c_str(), 0.0, &progress), 0);
    // Q matrix, centre rows, two forward maps, two C-mode maps, three fitting pairs, the end.
    const size_t nRows = 1 + h + 2 * h + 2 * h + (h / 4 + 1) + 2 * h + 1;
    // With h = 32 the sum is 1 + 32 + 64 + 64 + 9 + 64 + 1 = 235. An interval of 0 lets each row
    // through.
    ASSERT_EQ(progress.m_vetReports.size(), nRows);
    // The host is asked once for each report.
    EXPECT_EQ(progress.m_nAsked, static_cast<int>(nRows));
    uint32_t nLast = 0;
    for (const auto& r : progress.m_vetReports) {
        EXPECT_EQ(r.second, nTotal);
        // The count may stand still between two reports but must not go back.
        EXPECT_GE(r.first, nLast);
        nLast = r.first;
    }
    // The last report shows the total by itself, so the one before it is what proves that the row
    // sizes really add up.
    EXPECT_EQ(progress.m_vetReports[nRows - 2].first, nTotal) << "counted up to the total before the end";
    EXPECT_EQ(progress.m_vetReports.back(), std::make_pair(nTotal, nTotal));
}

TEST_F(DebugDumpTest, AHostThatStopsGetsOnlyTheQMatrix)
{
    Progress progress;
    progress.m_bContinue = false;
    // Stopping is not an error: the export still returns 0.
    ASSERT_EQ(QxLd_SaveDeviceDebugInfo(m_hHead, Dumps().c_str(), 0.0, &progress), 0);
    EXPECT_EQ(FilesIn(DumpDir()), std::set<std::string>{"ForeQMatrix.xml"});
    EXPECT_EQ(progress.m_nAsked, 2) << "after the Q matrix, and the final report";
    // The question comes before the report, and a host that says no gets no report, not even the
    // final one.
    EXPECT_TRUE(progress.m_vetReports.empty());
}

// Reports come at most once per interval on the dump's clock.
std::atomic<uint64_t> g_nFakeNs{0};
uint64_t FakeClock()
{
    // fetch_add returns the old value, so the step is added again to give the new time. From 0 the
    // first look reads 1 ms.
    return g_nFakeNs.fetch_add(1000000) + 1000000;  // 1 ms per look
}

TEST_F(DebugDumpTest, ReportsAreTimeGated)
{
    Progress progress;
    uint64_t nLast = 0;
    g_nFakeNs = 0;
    // Replaces the real clock, so the gate depends on the number of looks and not on the speed of
    // the machine. TearDown takes it out again.
    qxdump::SetClock(&FakeClock);
    EXPECT_TRUE(qxdump::ReportDumpProgress(&progress, 1, 9, 2.5, &nLast, false));  // 1 ms
    EXPECT_TRUE(qxdump::ReportDumpProgress(&progress, 2, 9, 2.5, &nLast, false));  // 2 ms
    // After 1 and 2 ms the interval of 2.5 ms has not passed. The host is not even asked then, and
    // the dump is told to go on.
    EXPECT_EQ(progress.m_nAsked, 0);
    EXPECT_TRUE(qxdump::ReportDumpProgress(&progress, 3, 9, 2.5, &nLast, false));  // 3 ms
    EXPECT_EQ(progress.m_vetReports, (std::vector<std::pair<uint32_t, uint32_t>>{{3, 9}}));
    // The time of the report is stored for the next comparison. The two skipped calls must have
    // left it at 0, or 3 ms would not have been enough.
    EXPECT_EQ(nLast, 3000000u);
    // Reported although just about 1 ms has passed since the last report.
    EXPECT_TRUE(qxdump::ReportDumpProgress(&progress, 4, 9, 2.5, &nLast, true));  // forced
    EXPECT_EQ(progress.m_vetReports.size(), 2u);
    progress.m_bContinue = false;
    // An interval of 0 holds nothing back, so the host is asked and its refusal is returned.
    EXPECT_FALSE(qxdump::ReportDumpProgress(&progress, 5, 9, 0.0, &nLast, false));
    // Without a progress object there is nobody to stop the dump, so the answer is to go on.
    EXPECT_TRUE(qxdump::ReportDumpProgress(nullptr, 5, 9, 0.0, &nLast, true));

    // A whole dump with a 10 ms interval on a clock of 1 ms per look reports far less often
    // than once per row, and still ends with the total.
    progress = Progress();
    ASSERT_EQ(QxLd_SaveDeviceDebugInfo(m_hHead, Dumps().c_str(), 10.0, &progress), 0);
    const size_t nRows = 1 + kHeight + 2 * kHeight + 2 * kHeight + (kHeight / 4 + 1) + 2 * kHeight + 1;
    // One row in five would be 47 of the 235 reports. A gate of ten looks stays well below that,
    // with room for a few extra reports.
    EXPECT_LT(progress.m_vetReports.size(), nRows / 5);
    EXPECT_GE(progress.m_vetReports.size(), 2u);
    const uint32_t nTotal = QxLd_QueryDeviceDebugDataTotleSize(m_hHead);
    EXPECT_EQ(progress.m_vetReports.back(), std::make_pair(nTotal, nTotal));
}

TEST_F(DebugDumpTest, MapTextsIgnoreTheProcessLocale)
{
    // -1 is passed through as it is, while 2048 is divided by 1024.
    EXPECT_EQ(qxdump::ForwardMapLine(-1, 2048), "-1, 2.000000\n");
    // 1 / 1024 is 0.0009765625, rounded to six decimals. Other negative values than -1 are scaled
    // like the positive ones.
    EXPECT_EQ(qxdump::ForwardMapLine(1, -2048), "0.000977, -2.000000\n");
    // One row of a fitting map is 16 floats. The values cover a fraction, a negative whole number
    // and both directions in which six significant digits switch to an exponent.
    const float fRow[16] = {1.5f, 0.1f, -3.0f, 1234567.0f, 1e-7f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2.0f};
    const std::string strRow = qxdump::FittingMapLine(fRow);
    const std::string strStart = "1.5 0.1 -3 1.23457e+06 1e-07 0 0 0 ";
    EXPECT_EQ(strRow.substr(0, strStart.size()), strStart);
    // A blank follows the last number too, ahead of the line end.
    EXPECT_EQ(strRow.substr(strRow.size() - 3), "2 \n");
    // The stream form a C++ host would read back is the same in a locale with decimal commas.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr) {
        // Checked just where this locale is installed; elsewhere the branch is skipped and the
        // test still passes.
        EXPECT_EQ(qxdump::ForwardMapLine(1536, 0), "1.500000, 0.000000\n");
        // The locale belongs to the whole process, so it is put back for the tests that follow.
        std::setlocale(LC_ALL, "C");
    }
}

TEST_F(DebugDumpTest, DirectoryAndFrameChecks)
{
    Progress progress;
    const std::string strMissing = Dumps() + "/missing";
    // A missing directory gives -1, not one of the named codes, and is not created.
    EXPECT_EQ(QxLd_SaveDeviceDebugInfo(m_hHead, strMissing.c_str(), 0.0, &progress), -1);
    EXPECT_FALSE(fs::exists(strMissing));
    EXPECT_EQ(progress.m_nAsked, 0) << "no progress call";
    EXPECT_EQ(QxLd_SaveDeviceDebugInfo(m_hHead, nullptr, 0.0, &progress), QXLD_E_INVALID_ARG);
    // 230 characters are still allowed as a single file name, so the directory can be created. The
    // refusal is therefore about the length of the whole path and not about a missing directory.
    const std::string strLong = Dumps() + "/" + std::string(230, 'd');
    fs::create_directory(strLong);
    EXPECT_EQ(QxLd_SaveDeviceDebugInfo(m_hHead, strLong.c_str(), 0.0, &progress), QXLD_E_INVALID_ARG);
    EXPECT_TRUE(FilesIn(strLong).empty());
    EXPECT_EQ(progress.m_nAsked, 0);

    // Its address serves as a handle that is not null but was not handed out by the SDK; it gets a
    // different code from null.
    int nUnknown = 0;
    EXPECT_EQ(QxLd_SaveDeviceDebugInfo(nullptr, Dumps().c_str(), 0.0, nullptr), QXLD_E_BAD_HANDLE);
    EXPECT_EQ(QxLd_SaveDeviceDebugInfo(&nUnknown, Dumps().c_str(), 0.0, nullptr), QXLD_E_NOT_SUPPORTED);
    // The size query has no way to return an error code, so a handle it cannot use gives 0.
    EXPECT_EQ(QxLd_QueryDeviceDebugDataTotleSize(nullptr), 0u);
    EXPECT_EQ(QxLd_QueryDeviceDebugDataTotleSize(&nUnknown), 0u);
    EXPECT_TRUE(FilesIn(Dumps()).count("DUMP-01") == 0) << "nothing written";
}

// A map the head fails to deliver leaves no file; the rest of the dump is written and its
// code comes back.
TEST_F(DebugDumpTest, AFailedMapReadLeavesNoFileForThatMap)
{
    constexpr int32_t kFlashFault = -70123;
    // One failing byte is enough to fail the read of the whole map.
    m_pHead->Flash().FailRange(false, 0x3000000, 1, kFlashFault);  // the right forward map
    // The flash's own code reaches the host unchanged; the value was chosen to be recognisable.
    EXPECT_EQ(QxLd_SaveDeviceDebugInfo(m_hHead, Dumps().c_str(), 0.0, nullptr), kFlashFault);
    std::set<std::string> setWant = kEveryFile;
    setWant.erase("ForwardMapDataRight.txt");
    EXPECT_EQ(FilesIn(DumpDir()), setWant);

    // A failing C-mode fitting map: neither file of its pair.
    m_pHead->Flash().FailRange(false, 0x16100000, 1, kFlashFault - 1);
    // Removes the files of the first dump, which would otherwise hide that the second one left
    // some out.
    fs::remove_all(DumpDir());
    // The second fault has a code of its own, -70124, so the result shows which fault was met. The
    // right forward map is expected again here, so the first fault must no longer apply.
    EXPECT_EQ(QxLd_SaveDeviceDebugInfo(m_hHead, Dumps().c_str(), 0.0, nullptr), kFlashFault - 1);
    setWant = kEveryFile;
    setWant.erase("fittingCModeMapL.txt");
    setWant.erase("fittingCModeMapR.txt");
    EXPECT_EQ(FilesIn(DumpDir()), setWant);
}

// For tests that need a head of another kind. SetUp does nothing, so each test has to call Start
// itself, and must do so because TearDown uses m_pHead.
class DebugDumpHeadKinds : public DebugDumpTest {
protected:
    void SetUp() override {}
};

// Without a colour camera: no centre map, no colour files, a total smaller by 4 W H.
TEST_F(DebugDumpHeadKinds, AHeadWithoutColourCamera)
{
    // Clears bit 1 of the capability word and leaves the rest of the dump's features in place.
    Start({kQxSimDumpCapability & ~(1u << 1), "DUMP-01"});
    const uint32_t w = kWidth, h = kHeight;
    // For 64 x 32 this is 66816 - 4 * 2048 = 58624.
    EXPECT_EQ(QxLd_QueryDeviceDebugDataTotleSize(m_hHead),
              128 + 16 * w * h + 8 * w * h + 128 * (h / 4 + 1) + 256 * h);
    ASSERT_EQ(QxLd_SaveDeviceDebugInfo(m_hHead, Dumps().c_str(), 0.0, nullptr), 0);
    std::set<std::string> setWant = kEveryFile;
    for (const char* sz : {"ForwardMapDataCenter.txt", "RGBCalibParam.txt", "RGBASyncParam.txt"}) {
        setWant.erase(sz);
    }
    EXPECT_EQ(FilesIn(DumpDir()), setWant);
}

// A serial that would lead outside the host's directory, or name the host's directory itself,
// is refused before anything is written.
TEST_F(DebugDumpHeadKinds, ASerialThatIsNoPlainNameIsRefused)
{
    Start({kQxSimDumpCapability, "../x"});
    Progress progress;
    EXPECT_EQ(QxLd_SaveDeviceDebugInfo(m_hHead, Dumps().c_str(), 0.0, &progress), QXLD_E_INVALID_ARG);
    EXPECT_TRUE(FilesIn(Dumps()).empty());
    // Joined to the dump directory, this serial would lead to x beside it, so that place is
    // checked as well.
    EXPECT_FALSE(fs::exists(fs::path(m_oDir.Path()) / "x"));
    EXPECT_EQ(progress.m_nAsked, 0);
}

TEST_F(DebugDumpHeadKinds, ASerialOfADotIsRefused)
{
    // A dot has no separator in it, so looking for slashes alone would let it through, and the
    // files would land among the host's own.
    Start({kQxSimDumpCapability, "."});
    Progress progress;
    EXPECT_EQ(QxLd_SaveDeviceDebugInfo(m_hHead, Dumps().c_str(), 0.0, &progress), QXLD_E_INVALID_ARG);
    EXPECT_TRUE(FilesIn(Dumps()).empty()) << "nothing in the host's own directory";
    EXPECT_EQ(progress.m_nAsked, 0);
}

// A head announcing a sensor far beyond any real one: its maps are refused before the host
// allocates them, the rest of the dump is written and the host still sees the final report.
TEST_F(DebugDumpHeadKinds, MapsOfAHugeSensorAreRefusedBeforeAllocation)
{
    // 65535 x 65535 is about 4.29 billion pixels, so a map of 8 bytes per pixel would need some 34
    // GB. The last argument leaves the flash without the dump's inputs.
    Start({kQxSimDumpCapability, "DUMP-01", 65535, 65535, false});
    Progress progress;
    const int nResult = QxLd_SaveDeviceDebugInfo(m_hHead, Dumps().c_str(), 0.0, &progress);
    // Several reads can fail on this head, so the test does not fix which code comes back.
    EXPECT_NE(nResult, 0);
    const std::set<std::string> setFiles = FilesIn(DumpDir());
    for (const char* sz : {"ForwardMapDataCenter.txt", "ForwardMapDataLeft.txt", "ForwardMapDataRight.txt",
                           "ForwardCModeMapDataLeft.txt", "ForwardCModeMapDataRight.txt"}) {
        EXPECT_EQ(setFiles.count(sz), 0u) << sz;
    }
    EXPECT_EQ(setFiles.count("Other.txt"), 1u) << "the dump went on to its end";
    // Taken from the export rather than from the formula, whose terms exceed 32 bits at this size.
    // The final report has to agree with whatever the export announces.
    const uint32_t nTotal = QxLd_QueryDeviceDebugDataTotleSize(m_hHead);
    ASSERT_FALSE(progress.m_vetReports.empty());
    EXPECT_EQ(progress.m_vetReports.back(), std::make_pair(nTotal, nTotal));
}

// Has no fixture because the SDK must not be running. The same kind of handle gives not supported
// once it is, so the init check comes before the handle is looked up.
TEST(DebugDumpBeforeInit, AnswersNotInitialised)
{
    int nUnknown = 0;
    EXPECT_EQ(QxLd_SaveDeviceDebugInfo(&nUnknown, ".", 0.0, nullptr), QXLD_E_NOT_INIT);
    EXPECT_EQ(QxLd_QueryDeviceDebugDataTotleSize(&nUnknown), 0u);
}

}  // namespace debug_dump_exports_test
