// The calibration data areas against the simulated head: framed colour calibration, download
// flags, map size checks, numbered areas and the centre-map path.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "device_fixture.h"
#include "head/features/xilinx_calib_data_opera.h"
#include "head/wire_bytes.h"
#include "head/xilinx_commands.h"

namespace {

using qxtest::DeviceTest;

// Keeps one calibration data object at a time, made on a started device. The request log is
// emptied after start-up and again by Make, so the counts in the tests cover only the calls made
// on the object.
class CalibDataTest : public DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        MakeDevice();
        StartUp(Dev());
        m_pHead->ClearRequests();
    }
    void TearDown() override
    {
        // The object was made with the device's command executer, so it is let go before the base
        // class takes its own objects down.
        m_pCalib.Reset();
        DeviceTest::TearDown();
    }
    // The capability bits, the sub-kind, the resolution and the host link speed decide what the
    // object offers. The returned pointer is borrowed from m_pCalib: the next Make releases that
    // object, so an earlier pointer must not be used after it.
    IQxDeviceCalibDataOpera* Make(uint32_t nCapability, int32_t nSubKind = 0, SQxVideoResolution sRes = {8, 4},
                                  uint32_t nHostLink = 1000)
    {
        m_pCalib.Reset();
        EXPECT_TRUE(QxCreateXilinxCalibDataOpera(nSubKind, nHostLink, Dev()->_CmdExecuter(), nullptr, &sRes,
                                                 &nCapability, m_pCalib.Out()));
        // Drops whatever the creation itself asked of the head, for instance when loading the
        // download flags.
        m_pHead->ClearRequests();
        return m_pCalib.Get();
    }
    size_t Requests() { return m_pHead->Requests().size(); }

    QxRef<IQxDeviceCalibDataOpera> m_pCalib;
};

TEST_F(CalibDataTest, ColourCalibrationBlockLengths)
{
    IQxDeviceCalibDataOpera* p = Make(0);
    // One byte more than the longest block, 1007, that the cases below store. It is refused with
    // -1 and without a request to the head.
    std::vector<uint8_t> vet(1008, 0x3C);
    EXPECT_EQ(p->WriteColorCalibInfo(vet.data(), 1008), -1);
    EXPECT_EQ(Requests(), 0u);
    struct {
        uint32_t nWritten;
    } const cases[] = {{1007}, {10}, {0}};
    // The lengths go down, so each block replaces a longer one. After the 10-byte write a read of
    // 11 must fail, although the block before it had 1007 bytes.
    for (const auto& c : cases) {
        for (uint32_t i = 0; i < c.nWritten; ++i) {
            vet[i] = static_cast<uint8_t>(i * 7);
        }
        ASSERT_EQ(p->WriteColorCalibInfo(vet.data(), c.nWritten), 0) << c.nWritten;
        // The extra byte gives the read of nWritten + 1 room in the buffer, and keeps the buffer
        // from being empty when the length is 0.
        std::vector<uint8_t> vetBack(c.nWritten + 1, 0);
        EXPECT_EQ(p->ReadColorCalibInfo(vetBack.data(), c.nWritten), 0) << c.nWritten;
        EXPECT_TRUE(std::equal(vetBack.begin(), vetBack.begin() + c.nWritten, vet.begin())) << c.nWritten;
        EXPECT_EQ(p->ReadColorCalibInfo(vetBack.data(), c.nWritten + 1), -1) << c.nWritten;
    }
}

TEST_F(CalibDataTest, DamagedColourBlockIsRefused)
{
    IQxDeviceCalibDataOpera* p = Make(0);
    const uint8_t byData[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_EQ(p->WriteColorCalibInfo(byData, 8), 0);
    uint8_t byHuge[4];
    QxWire::PutU32LE(byHuge, 0xFFFFFFF0);  // a length reaching far past the area
    // The word 4 bytes into the area is the block's stored length. At 0xFFFFFFF0, adding 16 or
    // more in 32 bits would wrap round to a small number, so the length has to be refused by
    // itself. Even a read of 4 bytes, fewer than the 8 that were written, then fails.
    m_pHead->Flash().Write(0x5000000 + 4, byHuge, 4);
    uint8_t byBack[8];
    EXPECT_EQ(p->ReadColorCalibInfo(byBack, 4), -1);
}

TEST_F(CalibDataTest, FreshFlagAreaMeansNothingWasDownloaded)
{
    IQxDeviceCalibDataOpera* p = Make(0);  // the flash reads as erased: no framed block
    EXPECT_FALSE(p->IsDownloadMap());
    uint8_t byQ[256];
    // Until a Q matrix has been written the read gives -79921; the same call succeeds further
    // down.
    EXPECT_EQ(p->ReadForeCModeQMatrix(byQ), -79921);
    std::memset(byQ, 0x42, sizeof(byQ));
    ASSERT_EQ(p->WriteForeCModeQMatrix(byQ), 0);
    // A full map for the fixture's 8 x 4 resolution at 8 bytes a point, 256 bytes.
    std::vector<uint8_t> vetMap(8 * 4 * 8, 0x10);
    ASSERT_EQ(p->WriteMapData(true, vetMap.data(), static_cast<uint32_t>(vetMap.size())), 0);
    EXPECT_TRUE(p->IsDownloadMap());
    // A new object loads the flags the first saved.
    IQxDeviceCalibDataOpera* pNew = Make(0);
    EXPECT_TRUE(pNew->IsDownloadMap());
    // Zeroed first, so the 0x42 found in the last byte must come from the head.
    uint8_t byBack[256] = {};
    EXPECT_EQ(pNew->ReadForeCModeQMatrix(byBack), 0);
    EXPECT_EQ(byBack[255], 0x42);
}

TEST_F(CalibDataTest, MapSizeIsCheckedAgainstTheResolution)
{
    // The limit is 8 x 4 x 8 = 256 bytes: one more gives -79929 for sub-kind 0, while sub-kind 3
    // takes 257.
    struct {
        int32_t nSubKind;
        uint32_t nSize;
        int nResult;
    } const cases[] = {{0, 256, 0}, {0, 257, -79929}, {3, 257, 0}};
    for (const auto& c : cases) {
        IQxDeviceCalibDataOpera* p = Make(0, c.nSubKind);
        std::vector<uint8_t> vet(c.nSize, 0x5A);
        EXPECT_EQ(p->WriteMapData(false, vet.data(), c.nSize), c.nResult) << c.nSubKind << " " << c.nSize;
    }
    // The C-mode maps need capability 0x10000, and their size is checked on reading as well as on
    // writing. Without the bit even a small read of 8 bytes gives -80000.
    IQxDeviceCalibDataOpera* p = Make(0x10000);
    std::vector<uint8_t> vet(257);
    EXPECT_EQ(p->WriteCModeMapData(true, vet.data(), 257), -79929);
    EXPECT_EQ(p->ReadCModeMapData(true, vet.data(), 257), -79929);
    EXPECT_EQ(p->ReadCModeMapData(true, vet.data(), 256), 0);
    EXPECT_EQ(Make(0)->ReadCModeMapData(true, vet.data(), 8), -80000);
}

TEST_F(CalibDataTest, MapSizeCheckDoesNotWrapAtFourGigabytes)
{
    // 65536 x 8192 x 8 is 2^32: a 32-bit product would be 0 and refuse every map.
    IQxDeviceCalibDataOpera* p = Make(0, 0, SQxVideoResolution{65536, 8192});
    // The size check is an upper limit, so 64 bytes are accepted although the full map would be
    // 2^32.
    std::vector<uint8_t> vet(64, 1);
    EXPECT_EQ(p->WriteMapData(true, vet.data(), 64), 0);
}

TEST_F(CalibDataTest, NegativeSizesAreRefusedBeforeTheHead)
{
    // With this capability the sparse map calls are offered, so -59998 comes from the size check
    // and not from a refusal of the feature. The last line shows the other answer, -80000, for a
    // valid size without the bit.
    IQxDeviceCalibDataOpera* p = Make(0x800000);
    uint8_t by[16] = {};
    EXPECT_EQ(p->ReadMapData(true, by, -1), -59998);
    EXPECT_EQ(p->ReadSparseMapData(false, true, by, -5), -59998);
    EXPECT_EQ(p->WriteSparseMapData(true, false, by, -5), -59998);
    // Taken as unsigned, -16 would be 4294967280 bytes, which is why the sign has to be looked at
    // before the size is converted.
    EXPECT_EQ(p->WriteCenterMapData(by, -16), -59998);
    EXPECT_EQ(p->ReadFittingMapIntp(true, by, -4), -59998);
    EXPECT_EQ(Requests(), 0u);
    EXPECT_EQ(Make(0)->ReadSparseMapData(false, true, by, 4), -80000);
}

TEST_F(CalibDataTest, NumberedAreasCarryThePrefix)
{
    m_pHead->SeedCalibMaps();
    IQxDeviceCalibDataOpera* p = Make(0x8000000);
    std::vector<uint8_t> vet(64);
    ASSERT_EQ(p->ReadMapData(true, vet.data(), 64), 0);
    const auto vetSeen = Seen(keXilinxCmd_NumberedArea);
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(vetSeen.empty());
    for (const auto& r : vetSeen) {
        ASSERT_GE(r.vetPayload.size(), 8u);
        // Each request begins with the words 2 and 1, and the data that comes back is compared
        // with the head's map 1.
        EXPECT_EQ(QxWire::GetU32LE(r.vetPayload.data()), 2u);
        EXPECT_EQ(QxWire::GetU32LE(r.vetPayload.data() + 4), 1u);
    }
    const std::vector<uint8_t> vetMap = m_pHead->CalibMap(1);
    ASSERT_GE(vetMap.size(), 64u);
    EXPECT_EQ(vet, std::vector<uint8_t>(vetMap.begin(), vetMap.begin() + 64));
    // No read by address may be mixed in: this capability moves the whole map read to numbered
    // areas.
    EXPECT_TRUE(Seen(keXilinxCmd_ReadDataArea).empty());
}

TEST_F(CalibDataTest, FastLinksTakeTheCentreMapFromTheArea)
{
    m_pHead->Registers().Poke(0x710018, 0, {0x10, 0x27, 0, 0});  // 10000 Mbit/s
    // The host link is given the same speed as the head's register, in place of the fixture's
    // default of 1000. The centre map must then come through data-area reads, without the
    // calibration map command.
    IQxDeviceCalibDataOpera* p = Make(0x1000002, 0, {8, 4}, 10000);
    std::vector<uint8_t> vet(32);
    EXPECT_EQ(p->ReadCenterMapData(vet.data(), 32), 0);
    EXPECT_TRUE(Seen(keXilinxCmd_CalibMap).empty());
    EXPECT_FALSE(Seen(keXilinxCmd_ReadDataArea).empty());
}

TEST_F(CalibDataTest, FailedFlagSaveIsReported)
{
    // Maps go by number (command 208), the flags always by address (command 13): refuse 13.
    IQxDeviceCalibDataOpera* p = Make(0x8000000);
    m_pHead->SetCommand(keXilinxCmd_WriteDataArea, [](const SQxSimPacket&, std::vector<uint8_t>&) { return -7; });
    std::vector<uint8_t> vet(256, 0x21);
    // The map goes through, yet the caller gets -7 from the flag save that follows it. A failure
    // here therefore does not mean that the map was not stored.
    EXPECT_EQ(p->WriteMapData(true, vet.data(), 256), -7);
    std::vector<uint8_t> vetBack(256);
    ASSERT_EQ(p->ReadMapData(true, vetBack.data(), 256), 0);
    EXPECT_EQ(vetBack, vet);  // the map itself is stored
}

TEST_F(CalibDataTest, RegisterValues)
{
    // Each value is written and read back through the same object, so these checks cover the pairs
    // of calls and not the register addresses.
    IQxDeviceCalibDataOpera* p = Make(0);
    EXPECT_EQ(p->SetRGBTuTv(1.0f, 2.0f, 3.0f), 0);
    float fTu = 0, fTv = 0, fTk = 0;
    EXPECT_EQ(p->GetRGBTuTv(&fTu, &fTv, &fTk), 0);
    EXPECT_FLOAT_EQ(fTk, 3.0f);
    EXPECT_EQ(p->SetParallaxOffset(-12), 0);
    // The offset is the return value and may be negative, so errors travel through the pointer.
    // Starting at 1 shows that success sets it to 0.
    int32_t nError = 1;
    EXPECT_EQ(p->GetParallaxOffset(&nError), -12);
    EXPECT_EQ(nError, 0);
    const uint8_t byRef[24] = {1, 2, 3};
    EXPECT_EQ(p->Write3DRef(byRef), 0);
    uint8_t byBack[24] = {};
    EXPECT_EQ(p->Read3DRef(byBack), 0);
    EXPECT_EQ(byBack[2], 3);
}

}  // namespace
