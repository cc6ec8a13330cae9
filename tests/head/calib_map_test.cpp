// Calibration maps of a head device: from the head, transposed or not, through the
// "./MapData" cache (refused when damaged), and the calibration-ROI switch.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "calib_fixture.h"
#include "head/frames/camera_data_file.h"
#include "kernel/map_data.h"

namespace {

using qxtest::CalibDeviceTest;

// A file that is missing gives an empty vector and no error, so callers check the size or the
// contents before relying on it.
std::vector<uint8_t> Load(const std::string& strPath)
{
    std::ifstream oIn(strPath, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(oIn), std::istreambuf_iterator<char>());
}

// Replaces the whole file. Without truncation a shortened copy would keep the tail of the longer
// file before it, and the short payload case would not be short.
void Store(const std::string& strPath, const std::vector<uint8_t>& vet)
{
    std::ofstream oOut(strPath, std::ios::binary | std::ios::trunc);
    oOut.write(reinterpret_cast<const char*>(vet.data()), static_cast<std::streamsize>(vet.size()));
}

// Lists the cache directory under the current working directory, leaving out names that start with
// a dot. A directory that does not exist gives an empty list, which the tests take as no cache.
std::vector<std::string> MapDataFiles()
{
    std::vector<std::string> vet;
    if (DIR* pDir = opendir("MapData")) {
        while (dirent* p = readdir(pDir)) {
            if (p->d_name[0] != '.') {
                vet.emplace_back(p->d_name);
            }
        }
        closedir(pDir);
    }
    return vet;
}

// Gives the head maps with a known shift, so one mapped point for each eye shows whether the
// device has read them rightly. Where the maps came from is told by counting requests: command 204
// is seen twice when both are fetched from the head, and not at all when the cache file is used.
// OpenDevice empties the log, so counts start after the open.
class CalibMapTest : public CalibDeviceTest {
protected:
    // Left map: calibrated (x, y) at sensor (x + 8, y + 4); right map: (x - 8, y).
    void SeedMaps(bool bColumnMajor = false) { m_pHead->SeedShiftedCalibMaps(8, 4, -8, 0, bColumnMajor); }

    // Where the left and right maps send one calibrated pixel.
    void ExpectShifted(IQxMapData* pIMap)
    {
        ASSERT_NE(pIMap, nullptr);
        double dX = 0;
        double dY = 0;
        // The point lies between map entries, which are 4 pixels apart (101 / 4 = 25.25), so it
        // also tests the values in between. Left gives 101 + 8 and 53 + 4, right gives 101 - 8 and
        // 53. A failed ASSERT only leaves this helper; the calling test goes on.
        ASSERT_TRUE(pIMap->MapPoint(true, 101.0, 53.0, &dX, &dY));
        EXPECT_NEAR(dX, 109.0, 1e-3);
        EXPECT_NEAR(dY, 57.0, 1e-3);
        ASSERT_TRUE(pIMap->MapPoint(false, 101.0, 53.0, &dX, &dY));
        EXPECT_NEAR(dX, 93.0, 1e-3);
        EXPECT_NEAR(dY, 53.0, 1e-3);
    }

    std::string CacheFile() const
    {
        // The name comes from the device information, so a later device on the same head finds the
        // same file. The cast is there because this helper is const and has to call Dev().
        return std::string("./MapData/") + QxMapCacheFileId(*const_cast<CalibMapTest*>(this)->Dev()->GetDeviceInfo()) +
               "_SMap.dat";
    }

    // Bytes of one eye's map: 1280 / 4 = 320 by 1024 / 4 = 256 entries of 8 bytes, 655360 in all.
    static constexpr uint32_t kMapBytes = 320 * 256 * 8;
};

TEST_F(CalibMapTest, MapsFromTheHead)
{
    SeedMaps();
    CQxXilinxTrellonDevice* p = OpenDevice();
    EXPECT_EQ(p->_MapData(), nullptr) << "a grey left sensor makes no map at open";
    SQxVideoResolution sRes{};
    // Asking for the resolution is enough to have the map made: two requests follow, one for each
    // eye, and GetMapData below adds none.
    EXPECT_EQ(p->GetCalibResolution(&sRes), 0);
    EXPECT_EQ(sRes.nWidth, 1280);
    EXPECT_EQ(sRes.nHeight, 1024);
    EXPECT_EQ(Seen(204).size(), 2u);
    QxRef<IQxMapData> pMap;
    ASSERT_TRUE(p->GetMapData(pMap.Out()));
    ExpectShifted(pMap.Get());
    EXPECT_EQ(Seen(204).size(), 2u) << "made once";
    EXPECT_TRUE(MapDataFiles().empty()) << "no cache without local map loading";
}

TEST_F(CalibMapTest, ColumnOrderedMapsAreTransposedOnlyWhenTheHeadSaysSo)
{
    SeedMaps(true);
    // Register 0x3000D8 at 1 tells the device that the maps are ordered by column and need
    // transposing.
    m_pHead->Registers().AddU32(0x3000D8, 1);
    QxRef<IQxMapData> pMap;
    ASSERT_TRUE(OpenDevice()->GetMapData(pMap.Out()));
    ExpectShifted(pMap.Get());

    // A head without the register: its maps are taken as they come.
    m_pHead->Registers().Remove(0x3000D8);
    pMap.Reset();
    ASSERT_TRUE(OpenDevice()->GetMapData(pMap.Out()));
    double dX = 0;
    double dY = 0;
    ASSERT_TRUE(pMap->MapPoint(true, 101.0, 53.0, &dX, &dY));
    // The head still holds column-ordered maps, so taking them untransposed has to put the point
    // more than a pixel away from (109, 57).
    EXPECT_GT(std::abs(dX - 109.0) + std::abs(dY - 57.0), 1.0);
}

TEST_F(CalibMapTest, OpenMakesTheMapForColourSensors)
{
    SeedMaps();
    // With this register at 1 the head counts as having colour sensors, and the map exists
    // straight after open without a call that asks for it.
    m_pHead->Registers().AddU32(0x400218, 1);
    CQxXilinxTrellonDevice* p = OpenDevice();
    ExpectShifted(p->_MapData());
}

TEST_F(CalibMapTest, CacheFileIsWrittenAndThenUsed)
{
    SeedMaps();
    CQxXilinxTrellonDevice* p = OpenDevice();
    // Loading from the cache has to be on before the map is first made, since a map is made only
    // once for a device.
    ASSERT_EQ(p->EnableLocalMapDataLoad(true), 0);
    QxRef<IQxMapData> pMap;
    ASSERT_TRUE(p->GetMapData(pMap.Out()));
    EXPECT_EQ(Seen(204).size(), 2u);
    const std::vector<uint8_t> vetFile = Load(CacheFile());
    // Both maps plus 36 bytes for the markers and lengths around them: 2 * 655360 + 36 = 1310756.
    ASSERT_EQ(vetFile.size(), 2 * kMapBytes + 36);
    std::vector<uint8_t> vetLeft(kMapBytes);
    std::vector<uint8_t> vetRight(kMapBytes);
    ASSERT_TRUE(QxReadCameraDataFile(CacheFile().c_str(), vetLeft.data(), kMapBytes, vetRight.data(), kMapBytes));
    // The file holds the maps as the head sent them, map 1 for the left eye and map 2 for the
    // right.
    EXPECT_EQ(vetLeft, m_pHead->CalibMap(1));
    EXPECT_EQ(vetRight, m_pHead->CalibMap(2));

    // The next device takes the file and asks the head for nothing.
    pMap.Reset();
    CQxXilinxTrellonDevice* pNext = OpenDevice();
    ASSERT_EQ(pNext->EnableLocalMapDataLoad(true), 0);
    ASSERT_TRUE(pNext->GetMapData(pMap.Out()));
    ExpectShifted(pMap.Get());
    EXPECT_EQ(Seen(204).size(), 0u);
    // Maps could also be read by address with command 14, so both areas are checked too before
    // saying that the head was not asked.
    EXPECT_EQ(AreaRequests(14, 0x1000000) + AreaRequests(14, 0x3000000), 0u);
}

TEST_F(CalibMapTest, DamagedCacheIsRefusedAndReplacedFromTheHead)
{
    SeedMaps();
    CQxXilinxTrellonDevice* p = OpenDevice();
    ASSERT_EQ(p->EnableLocalMapDataLoad(true), 0);
    QxRef<IQxMapData> pMap;
    ASSERT_TRUE(p->GetMapData(pMap.Out()));
    const std::string strFile = CacheFile();
    const std::vector<uint8_t> vetGood = Load(strFile);
    ASSERT_FALSE(vetGood.empty());
    // A file made for map scale 8 (a quarter of the entries).
    const std::vector<uint8_t> vetSmall(kMapBytes / 4, 0);
    ASSERT_TRUE(QxWriteCameraDataFile("small.dat", vetSmall.data(), kMapBytes / 4, vetSmall.data(), kMapBytes / 4));
    const std::vector<uint8_t> vetOtherScale = Load("small.dat");

    struct SCase {
        const char* szName;
        std::function<void(std::vector<uint8_t>&)> fnDamage;
    };
    const SCase cases[] = {
        {"end marker one byte off",
         [](std::vector<uint8_t>& v) {
             // Moves the 13 marker bytes one place towards the end, from size - 16 to size - 15.
             // The two ranges overlap, so memmove is needed. The file length stays the same and
             // the marker is still there, so only a check of its exact place notices the damage.
             std::memmove(v.data() + v.size() - 15, v.data() + v.size() - 16, 13);
             v[v.size() - 16] = 0;
         }},
        {"start marker", [](std::vector<uint8_t>& v) { v[0] = 'c'; }},
        {"length mismatch", [](std::vector<uint8_t>& v) { v[16] ^= 0x10; }},
        {"short payload", [](std::vector<uint8_t>& v) { v.resize(v.size() / 2); }},
        {"other map scale", [&](std::vector<uint8_t>& v) { v = vetOtherScale; }},
    };
    for (const SCase& c : cases) {
        // Each case starts from the good file, so it has one kind of damage only.
        std::vector<uint8_t> vet = vetGood;
        c.fnDamage(vet);
        // The damaged file must be in place before the new device asks for its map, as that is
        // when the cache is read.
        Store(strFile, vet);
        pMap.Reset();
        CQxXilinxTrellonDevice* pNext = OpenDevice();
        ASSERT_EQ(pNext->EnableLocalMapDataLoad(true), 0);
        ASSERT_TRUE(pNext->GetMapData(pMap.Out())) << c.szName;
        ExpectShifted(pMap.Get());
        EXPECT_EQ(Seen(204).size(), 2u) << c.szName << ": the maps come from the head";
        // The rewritten file equals the first one byte for byte, so the device after this one
        // could use the cache again.
        EXPECT_EQ(Load(strFile), vetGood) << c.szName << ": the file is written again";
    }
}

class HostileIdTest : public CalibMapTest {
protected:
    void Configure(SQxSimHeadConfig& c) override
    {
        CalibMapTest::Configure(c);
        // A serial number full of path parts, which goes into the name of the cache file.
        c.strSerial = "../../../x/..";
    }
};

TEST_F(HostileIdTest, CacheFileStaysInsideMapData)
{
    SeedMaps();
    CQxXilinxTrellonDevice* p = OpenDevice();
    // The device reports the serial unchanged; the conversion applies to the file name only.
    ASSERT_STREQ(p->GetDeviceInfo()->sBase.szSN, "../../../x/..");
    ASSERT_EQ(p->EnableLocalMapDataLoad(true), 0);
    QxRef<IQxMapData> pMap;
    ASSERT_TRUE(p->GetMapData(pMap.Out()));
    const std::vector<std::string> vetFiles = MapDataFiles();
    ASSERT_EQ(vetFiles.size(), 1u);
    // Dots and slashes are replaced by their hexadecimal codes, 2E and 2F, while the letter x
    // stays. So "../" becomes 2E2E2F three times, then x, then "/.." as 2F2E2E.
    EXPECT_EQ(vetFiles[0], "2E2E2F2E2E2F2E2E2Fx2F2E2E_SMap.dat");
    struct stat sStat {};
    // These are places the unconverted serial could have led to, and nothing may have been created
    // there.
    EXPECT_NE(stat("../../../x", &sStat), 0);
    EXPECT_NE(stat("../../../x_SMap.dat", &sStat), 0);
    EXPECT_NE(stat("../_SMap.dat", &sStat), 0);
}

TEST_F(CalibMapTest, CalibROISwitch)
{
    SeedMaps();
    CQxXilinxTrellonDevice* p = OpenDevice();
    ASSERT_FALSE(p->IsEnableCalibROI());
    ASSERT_EQ(p->EnableCalibROI(true), 0);
    EXPECT_TRUE(p->IsEnableCalibROI());
    // Switching on makes the map as well, which a grey head does not have after open.
    EXPECT_NE(p->_MapData(), nullptr);
    EXPECT_FALSE(p->IsRawDetectROI());
    ASSERT_EQ(WritesTo(0x100090).size(), 1u);
    EXPECT_EQ(WritesTo(0x100090)[0].vetData, WordBytes({1}));
    SQxVideoResolution sRes{};
    ASSERT_EQ(p->GetResolution(&sRes), 0);
    EXPECT_EQ(sRes.nWidth, 1280);

    ASSERT_EQ(p->EnableCalibROI(true), 0);
    EXPECT_EQ(WritesTo(0x100090).size(), 1u) << "the flag already matches: nothing is done";

    // Emptied so that the counts below belong to the switch-off alone.
    m_pHead->Registers().ClearWrites();
    ASSERT_EQ(p->EnableCalibROI(false), 0);
    EXPECT_FALSE(p->IsEnableCalibROI());
    EXPECT_TRUE(p->IsRawDetectROI());
    ASSERT_EQ(WritesTo(0x100090).size(), 1u);
    EXPECT_TRUE(WritesTo(0x40006C).empty() && WritesTo(0x400214).empty()) << "the detection ROI is not rewritten";
}

class CalibNoCapabilityTest : public CalibMapTest {
protected:
    void Configure(SQxSimHeadConfig& c) override
    {
        CalibMapTest::Configure(c);
        // Takes away the 0x100 set by the base class, so the call must be refused with -80000
        // before the register is written.
        c.nRegCapability = 0;
    }
};

TEST_F(CalibNoCapabilityTest, CalibROINotOffered)
{
    CQxXilinxTrellonDevice* p = OpenDevice();
    EXPECT_EQ(p->EnableCalibROI(true), -80000);
    EXPECT_TRUE(WritesTo(0x100090).empty());
}

}  // namespace

namespace {

// One host thread switches the calibration ROI while another asks for the output resolution:
// the switch rewrites the resolution record and its flags together, so each read gives the
// resolution of one of the two modes, whole.
// A binning head: its stream comes at half the sensor's size, so the two modes differ.
class CalibBinTest : public CalibMapTest {
protected:
    void Configure(SQxSimHeadConfig& c) override
    {
        CalibMapTest::Configure(c);
        // Half the 1280 x 1024 that the other tests in this group read back.
        c.nSensorWidth = 640;
        c.nSensorHeight = 512;
    }
};

TEST_F(CalibBinTest, ResolutionReadWhileAnotherThreadSwitchesTheCalibROI)
{
    SeedMaps();
    CQxXilinxTrellonDevice* p = OpenDevice();
    ASSERT_EQ(p->EnableBinMode(true), 0);
    SQxVideoResolution sMode[2]{};
    // Runs from on to off, filling sMode[1] and then sMode[0]. It leaves the ROI off, so the
    // thread's first call, which switches it on, is a real change.
    for (int k = 1; k >= 0; --k) {
        ASSERT_EQ(p->EnableCalibROI(k == 1), 0);
        ASSERT_EQ(p->GetResolution(&sMode[k]), 0);
    }
    // With equal modes a resolution mixed from both could not be told from a whole one, and the
    // test would prove nothing.
    ASSERT_TRUE(sMode[0].nWidth != sMode[1].nWidth || sMode[0].nHeight != sMode[1].nHeight)
        << "the two modes must read back apart: " << sMode[0].nWidth << " x " << sMode[0].nHeight;
    constexpr int kSwitches = 60;
    std::atomic<bool> bDone{false};
    // Needs no atomic: only the switching thread changes it, and it is read after the join.
    int nSwitchFailures = 0;
    std::thread switcher([&] {
        for (int i = 0; i < kSwitches; ++i) {
            // Even rounds switch on and odd rounds off, so no call finds the flag already
            // matching. The last round, 59, leaves the ROI off.
            nSwitchFailures += p->EnableCalibROI(i % 2 == 0) == 0 ? 0 : 1;
        }
        bDone = true;
    });
    int nStrange = 0;
    int nReads = 0;
    // Reads go on until the switching is over, and at least 100 times, even if the other thread
    // finishes early.
    while (!bDone || nReads < 100) {
        SQxVideoResolution s{};
        ASSERT_EQ(p->GetResolution(&s), 0);
        ++nReads;
        // Width and height must belong to the same mode. The width of one with a different height
        // from the other matches neither and is counted as strange.
        const bool bKnown = (s.nWidth == sMode[0].nWidth && s.nHeight == sMode[0].nHeight) ||
                            (s.nWidth == sMode[1].nWidth && s.nHeight == sMode[1].nHeight);
        nStrange += bKnown ? 0 : 1;
    }
    // The join comes before the failure count is read and before the final resolution is asked
    // for, so both are settled.
    switcher.join();
    EXPECT_EQ(nSwitchFailures, 0);
    EXPECT_EQ(nStrange, 0);
    SQxVideoResolution sLast{};
    ASSERT_EQ(p->GetResolution(&sLast), 0);
    EXPECT_TRUE(sLast.nWidth == sMode[0].nWidth && sLast.nHeight == sMode[0].nHeight) << "the last switch turned it off";
}

}  // namespace
