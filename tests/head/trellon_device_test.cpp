// The head device object: creation, its threads, start-up against a simulated head, the
// conversion matrix, the calibration-map fetch and its counter suites.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "kernel/convert_suites.h"
#include "capture/encoder_suite.h"
#include "head/device_app_data_store.h"
#include "head/xilinx_counter_wraps.h"
#include "head/wire_bytes.h"
#include "head/xilinx_device_data_store.h"
#include "kernel/mem_block.h"
#include "support/log_capture.h"
#include "device_fixture.h"

namespace {

using qxtest::DeviceTest;

// The bytes are copied between Lock and Unlock, so the result can be used after the block is
// released. A null block or a failed lock gives an empty vector, which cannot equal a seeded map.
std::vector<uint8_t> BlockBytes(IQxMemBlock* pIBlock)
{
    SQxMemBlockInfo s{};
    if (pIBlock == nullptr || !pIBlock->Lock(&s)) {
        return {};
    }
    std::vector<uint8_t> vet(s.pData, s.pData + s.nLength);
    pIBlock->Unlock();
    return vet;
}

TEST_F(DeviceTest, CreatorRefusesAnotherKindAndStartsNoThread)
{
    SQxLdEyeDeviceInfoEx sInfo = Description();
    // The description otherwise carries kind 4, the one this creator builds.
    sInfo.sBase.nDeviceType = 2;
    // Counted before the call, so a thread started ahead of the refusal would show.
    const int nBefore = qxtest::SdkThreadCount();
    QxRef<IQxKestrinDevice> p;
    EXPECT_FALSE(QxCreateXilinxTrellonDevice(&sInfo, m_pSurfacePool.Get(), m_pPool.Get(), p.Out()));
    EXPECT_EQ(p.Get(), nullptr);
    EXPECT_EQ(qxtest::SdkThreadCount(), nBefore);
    EXPECT_FALSE(QxCreateXilinxTrellonDevice(&sInfo, m_pSurfacePool.Get(), m_pPool.Get(), nullptr));
}

TEST_F(DeviceTest, InitKeepsACopyAndStartsBothThreadsWhichStopAndLeaveNothing)
{
    const int nBefore = qxtest::SdkThreadCount();
    // The device holds one reference on the memory pool; the count has to be back at this value
    // once the device is gone.
    const int32_t nPoolRefs = m_pPool->RefCount();
    SQxLdEyeDeviceInfoEx sInfo = Description();
    CQxXilinxTrellonDevice* p = MakeDevice();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(qxtest::SdkThreadCount(), nBefore + 2);
    EXPECT_TRUE(p->_ThreadsRunning());
    EXPECT_EQ(m_pPool->RefCount(), nPoolRefs + 1);

    // Its own copy, with both counter wraps opened up until the head says otherwise.
    const SQxLdEyeDeviceInfoEx* pCopy = p->GetDeviceInfo();
    EXPECT_NE(pCopy, &sInfo);
    EXPECT_EQ(pCopy->nFrameIndexMax, 0xFFFFFFFFu);
    EXPECT_EQ(pCopy->nTimeStampMax, 0xFFFFFFFFu);
    EXPECT_STREQ(pCopy->sBase.szSN, sInfo.sBase.szSN);
    EXPECT_EQ(p->GetDeviceType(), 4);
    EXPECT_FALSE(p->IsOpen());
    // There is no command channel before the device connects, and -79988 says so.
    EXPECT_EQ(p->_CheckCmdExecuter(), -79988);

    // Stop ends both threads while the object lives on and can still be asked.
    p->Stop();
    EXPECT_FALSE(p->_ThreadsRunning());
    EXPECT_EQ(qxtest::SdkThreadCount(), nBefore);
    p->Stop();  // a second stop finds nothing to do
    // Drops the fixture's reference and with it the device, so p must not be used from here on.
    m_pDevice.Reset();
    EXPECT_EQ(qxtest::SdkThreadCount(), nBefore);
    EXPECT_EQ(m_pPool->RefCount(), nPoolRefs);
}

TEST_F(DeviceTest, ReleaseWithoutStopEndsTheThreads)
{
    const int nBefore = qxtest::SdkThreadCount();
    MakeDevice();
    EXPECT_EQ(qxtest::SdkThreadCount(), nBefore + 2);
    // No Stop came before, so the release itself has to end both threads.
    m_pDevice.Reset();
    EXPECT_EQ(qxtest::SdkThreadCount(), nBefore);
}

TEST_F(DeviceTest, SmallOperations)
{
    CQxXilinxTrellonDevice* p = MakeDevice();
    SQxVideoResolution sRes{};
    ASSERT_EQ(p->GetResolution(&sRes), 0);
    EXPECT_EQ(sRes.nWidth, m_sConfig.nWidth);  // the description's before any bin-mode change
    EXPECT_EQ(sRes.nHeight, m_sConfig.nHeight);
    int32_t nFirst = 0;
    int32_t nSecond = 0;
    EXPECT_EQ(p->GetDeviceConstants(&nFirst, &nSecond), 0);
    EXPECT_EQ(nFirst, 65);
    EXPECT_EQ(nSecond, 0x20000);
    EXPECT_EQ(p->GetDetectCapability(), 0x01u);
    // A bogus non-null start value proves that the call clears the output even when it fails. The
    // device is not started, so there is no store to hand out.
    IQxDeviceAppDataStore* pIStore = reinterpret_cast<IQxDeviceAppDataStore*>(1);
    EXPECT_EQ(p->GetDeviceAppDataStore(&pIStore), -1);
    EXPECT_EQ(pIStore, nullptr);

    // The operation mutex is recursive: two locks and two unlocks on one thread leave it free.
    p->Lock();
    p->Lock();
    p->Unlock();
    p->Unlock();
    bool bTaken = false;
    // It takes another thread to see a lock left behind, since the same thread could simply lock
    // again. With one left over, this thread would block and join would never return. bTaken is
    // read after join, so there is no race on it.
    std::thread([&] {
        p->Lock();
        bTaken = true;
        p->Unlock();
    }).join();
    EXPECT_TRUE(bTaken);
}

class ProjectThreeDeviceTest : public DeviceTest {
    void Configure(SQxSimHeadConfig& c) override { c.nRegCapability = 0x80; }
};

TEST_F(ProjectThreeDeviceTest, DetectCapabilityOfProjectThreeWithBit7)
{
    // The register has to be in place before StartUp, while the device learns about its head.
    m_pHead->Registers().AddU32(0x700000, 3);
    CQxXilinxTrellonDevice* p = MakeDevice();
    StartUp(p);
    EXPECT_TRUE(p->IsOpen());
    // 0x61 is the 0x01 of a device that has not been started plus bits 5 and 6.
    EXPECT_EQ(p->GetDetectCapability(), 0x61u);
}

TEST_F(DeviceTest, NoHeadAtTheAddressGivesConnectFailure)
{
    // The head is stopped before the device connects, so nothing answers at its address.
    m_pHead->Stop();
    CQxXilinxTrellonDevice* p = MakeDevice();
    EXPECT_EQ(p->_ConnectCmdExecuter(), -69999);
    EXPECT_FALSE(p->IsOpen());
}

// A 2048 x 1536 sensor streaming 1024 x 768 images, maps sampled every 8 pixels.
class BinnedHeadTest : public DeviceTest {
protected:
    void Configure(SQxSimHeadConfig& c) override
    {
        // 1024 / 2048 and 768 / 1536 both give the bin scale 0.5 that the start-up test expects.
        c.nWidth = 1024;
        c.nHeight = 768;
        c.nSensorWidth = 2048;
        c.nSensorHeight = 1536;
        c.nMapScale = 8;
    }
};

TEST_F(BinnedHeadTest, StartUpReadsScaleMatrixAndMapsAndStopsCleanly)
{
    // The maps have to be on the head before the device asks for them.
    m_pHead->SeedCalibMaps();
    // Taken before the device exists, so the count at the end also covers the channel's thread,
    // which starts later than the device's own two.
    const int nBefore = qxtest::SdkThreadCount();
    CQxXilinxTrellonDevice* p = MakeDevice();
    StartUp(p);
    ASSERT_TRUE(p->IsOpen());
    EXPECT_TRUE(p->_ThreadsRunning());

    float fX = 0;
    float fY = 0;
    p->_GetBinScale(&fX, &fY);
    EXPECT_FLOAT_EQ(fX, 0.5f);
    EXPECT_FLOAT_EQ(fY, 0.5f);
    // The names are easily mixed up: _StreamResolution gives the sensor's 2048 here and
    // _OriResolution the 1024 of the images sent.
    EXPECT_EQ(p->_StreamResolution().nWidth, 2048);
    EXPECT_EQ(p->_OriResolution().nWidth, 1024);

    // Nothing stored under keys 14-16: the identity, and the matrix is not applied.
    double dMatrix[16];
    p->_FrameParam()->GetConvertMatrix(dMatrix);
    EXPECT_TRUE(QxIsIdentityMatrix4(dMatrix));
    EXPECT_FALSE(p->_FrameParam()->IsConvertMatrixUsed());

    QxRef<IQxMemBlock> pLeft;
    QxRef<IQxMemBlock> pRight;
    ASSERT_TRUE(p->_QueryCalibMapBlocks(pLeft.Out(), pRight.Out()));
    // 1024 / 8 = 128 columns, 768 / 8 = 96 rows and 8 bytes a point make 98304 bytes.
    EXPECT_EQ(p->_CalibMapSize(), 128u * 96u * 8u);
    EXPECT_EQ(BlockBytes(pLeft.Get()), m_pHead->CalibMap(1));
    EXPECT_EQ(BlockBytes(pRight.Get()), m_pHead->CalibMap(2));
    // One request for the left map and one for the right.
    EXPECT_EQ(Seen(204).size(), 2u);  // a 1000 Mbit/s link takes the maps whole
    pLeft.Reset();
    pRight.Reset();

    p->Stop();
    EXPECT_FALSE(p->_ThreadsRunning());
    m_pDevice.Reset();
    // The channel's receive thread goes with the device as well.
    EXPECT_TRUE(qxtest::WaitSdkThreadCount(nBefore, std::chrono::milliseconds(2000))) << qxtest::SdkThreadCount() << " vs " << nBefore;
}

TEST_F(BinnedHeadTest, ConvertMatrixComesFromStoreKeys14To16)
{
    CQxXilinxTrellonDevice* p = MakeDevice();
    // Connecting and creating the store is enough to write the keys; the full start-up comes with
    // the second device below.
    ASSERT_EQ(p->_ConnectCmdExecuter(), 0);
    ASSERT_EQ(p->_CreateDataStore(), 0);
    double dStored[16];
    for (int i = 0; i < 16; ++i) {
        // Steps of 0.25 are exact in binary, so a byte compare is fair, and the result is clearly
        // not the identity.
        dStored[i] = 0.25 * i + 1.0;
    }
    QxRef<IQxDeviceAppDataStore> pStore;
    ASSERT_EQ(p->GetDeviceAppDataStore(pStore.Out()), 0);
    // The 128 bytes of the matrix are split into 6, 6 and 4 doubles, that is 48, 48 and 32 bytes,
    // starting at elements 0, 6 and 12. Reader and writer have to agree on these lengths.
    ASSERT_EQ(pStore->WriteAppData(14, dStored, 48), 0);
    ASSERT_EQ(pStore->WriteAppData(15, dStored + 6, 48), 0);
    ASSERT_EQ(pStore->WriteAppData(16, dStored + 12, 32), 0);

    // A fresh device on the same head finds it.
    pStore.Reset();
    // This device never saw dStored, so a matching matrix must have been read from the head.
    p = MakeDevice();
    StartUp(p);
    double dMatrix[16];
    p->_FrameParam()->GetConvertMatrix(dMatrix);
    EXPECT_EQ(std::memcmp(dMatrix, dStored, sizeof(dMatrix)), 0);
    EXPECT_TRUE(p->_FrameParam()->IsConvertMatrixUsed());

    // A missing last piece makes the whole matrix the identity.
    double dBuf[16];
    ASSERT_EQ(p->GetDeviceAppDataStore(pStore.Out()), 0);
    ASSERT_EQ(pStore->WriteAppData(16, dStored, 8), 0);  // another length
    // Key 16 now holds 8 bytes where 32 are expected, which the reader reports as a length error.
    EXPECT_EQ(p->_ReadConvertMatrix(dBuf), kDataStoreErrLength);
    // Keys 14 and 15 are still good, yet none of their values are kept: a matrix with some parts
    // stored and some made up would convert points wrongly.
    p->_LoadConvertMatrix();
    p->_FrameParam()->GetConvertMatrix(dMatrix);
    EXPECT_TRUE(QxIsIdentityMatrix4(dMatrix));
}

TEST_F(BinnedHeadTest, SlowHostCardReadsTheStoredMapAreas)
{
    m_pHead->SeedCalibMaps();
    CQxXilinxTrellonDevice* p = MakeDevice(100);  // head link 1000, host card 100
    StartUp(p);
    QxRef<IQxMemBlock> pLeft;
    QxRef<IQxMemBlock> pRight;
    ASSERT_TRUE(p->_QueryCalibMapBlocks(pLeft.Out(), pRight.Out()));
    // The slower of the two links decides: the head's 1000 does not help with a host card at 100,
    // and command 204 is not used at all.
    EXPECT_TRUE(Seen(204).empty());
    EXPECT_EQ(BlockBytes(pLeft.Get()), m_pHead->CalibMap(1));
    EXPECT_EQ(BlockBytes(pRight.Get()), m_pHead->CalibMap(2));
    bool bLeftArea = false;
    bool bRightArea = false;
    // The flags gather over all requests, as a map may take several reads. A flag is set by a read
    // that begins exactly at the start of its area.
    for (const SQxSimRequestRecord& r : Seen(14)) {
        // The first four payload bytes are the area address, low byte first.
        const uint32_t nArea = QxWire::GetU32LE(r.vetPayload.data());
        bLeftArea |= nArea == 0x1000000;
        bRightArea |= nArea == 0x3000000;
    }
    EXPECT_TRUE(bLeftArea);
    EXPECT_TRUE(bRightArea);
}

class NumberedAreaHeadTest : public BinnedHeadTest {
    void Configure(SQxSimHeadConfig& c) override
    {
        // Keeps the sizes and map scale of the binned head; the lines below add to them.
        BinnedHeadTest::Configure(c);
        c.nLinkSpeed = 10000;
        // 0x8000000 is bit 27. Together with the fast link on both sides it makes the device use
        // command 208 in place of 204.
        c.nRegCapability = 0x8000000;  // areas by number
    }
};

TEST_F(NumberedAreaHeadTest, FastLinkWithNumberedAreasUsesCommand208)
{
    m_pHead->SeedCalibMaps();
    CQxXilinxTrellonDevice* p = MakeDevice(10000);
    StartUp(p);
    QxRef<IQxMemBlock> pLeft;
    QxRef<IQxMemBlock> pRight;
    ASSERT_TRUE(p->_QueryCalibMapBlocks(pLeft.Out(), pRight.Out()));
    EXPECT_TRUE(Seen(204).empty());
    const std::vector<SQxSimRequestRecord> vet208 = Seen(208);
    // Has to stop the test when empty, because the checks below read the first request.
    ASSERT_FALSE(vet208.empty());
    EXPECT_EQ(QxWire::GetU32LE(vet208[0].vetPayload.data()), 2u);      // read prefix
    EXPECT_EQ(QxWire::GetU32LE(vet208[0].vetPayload.data() + 4), 1u);  // left map number
    EXPECT_EQ(BlockBytes(pLeft.Get()), m_pHead->CalibMap(1));
    EXPECT_EQ(BlockBytes(pRight.Get()), m_pHead->CalibMap(2));
}

TEST_F(BinnedHeadTest, AShortMapAnswerIsNoMap)
{
    m_pHead->SeedCalibMaps();
    // Added before StartUp, so the fault is waiting when command 204 asks for a map.
    m_pHead->Faults().Add({EQxSimFault::ReplyDataLength, 204, 1, 100});
    CQxXilinxTrellonDevice* p = MakeDevice();
    StartUp(p);
    // Both outputs start as bogus non-null pointers; the nulls below show that a failed query
    // clears the two of them and hands out neither map.
    IQxMemBlock* pILeft = reinterpret_cast<IQxMemBlock*>(1);
    IQxMemBlock* pIRight = reinterpret_cast<IQxMemBlock*>(1);
    EXPECT_FALSE(p->_QueryCalibMapBlocks(&pILeft, &pIRight));
    EXPECT_EQ(pILeft, nullptr);
    EXPECT_EQ(pIRight, nullptr);
}

TEST_F(DeviceTest, ZeroSensorSizeLeavesTheScale)
{
    // A size of 0 cannot be divided by, so the scale has to stay at 1 and the resolution at the
    // one in the description.
    m_pHead->Registers().AddU32(0x710008, 0);
    CQxXilinxTrellonDevice* p = MakeDevice();
    StartUp(p);
    float fX = 0;
    float fY = 0;
    p->_GetBinScale(&fX, &fY);
    EXPECT_FLOAT_EQ(fX, 1.0f);
    EXPECT_FLOAT_EQ(fY, 1.0f);
    EXPECT_EQ(p->_StreamResolution().nWidth, m_sConfig.nWidth);
}

// ---- counter suites ----

TEST_F(DeviceTest, TimeStampSuiteWrapsAtTheHardwareVersionsMask)
{
    // Hardware version 4: the head's time stamp is 19 bits.
    ASSERT_EQ(m_sConfig.nHardwareVersion, 4u);
    CQxXilinxTrellonDevice* p = MakeDevice();
    StartUp(p);
    // The narrower wrap lives in the convert suite alone; the device record keeps its full 32-bit
    // value.
    EXPECT_EQ(p->GetDeviceInfo()->nTimeStampMax, 0xFFFFFFFFu) << "hosts read the record's field";
    IQxTimeStampConvertSuite* pITime = p->_ConvertSuites().pITimeStamp;
    ASSERT_NE(pITime, nullptr);
    // With scale 1 the suite returns plain ticks, so the wrap can be read directly; by default a
    // tick of this head counts as 10 us.
    pITime->SetScale(1.0);
    EXPECT_EQ(pITime->Convert(0x7FFFE), 0x7FFFEu);
    EXPECT_EQ(pITime->Convert(0x7FFFF), 0x7FFFFu);
    // One turn is 0x7FFFF + 1 = 0x80000, and the new reading 1 is added to it.
    EXPECT_EQ(pITime->Convert(0x00001), 0x80001u);  // 0x7FFFF -> 0 -> 1: two ticks
    // The RGB suite keeps its own scale, untouched by SetScale above: 5 ticks of 10 us are about
    // 50. The expected value is written as the product so that the cast cuts it to a whole number.
    EXPECT_EQ(p->_ConvertSuites().pIRGBTimeStamp->Convert(5), static_cast<uint64_t>(5 * p->_TimeUnit() * 1e6));
}

class UnknownVersionHeadTest : public DeviceTest {
    void Configure(SQxSimHeadConfig& c) override { c.nHardwareVersion = 12; }
};

TEST_F(UnknownVersionHeadTest, UnknownHardwareVersionKeepsTheFullWrapAndSaysSo)
{
    // The capture has to exist before the device is made, so that no line written on the way is
    // missed.
    qxtest::LogCapture oLog;
    CQxXilinxTrellonDevice* p = MakeDevice();
    StartUp(p);
    // An unknown version does not stop the start-up; it is logged and the wrap stays at its
    // widest.
    EXPECT_EQ(p->GetDeviceInfo()->nTimeStampMax, 0xFFFFFFFFu);
    EXPECT_EQ(oLog.Count("hardware version 12 unknown"), 1);
}

class ShortFrameHeadTest : public DeviceTest {
    void Configure(SQxSimHeadConfig& c) override
    {
        c.nFrameHeaderVersion = 1;
        c.nHardwareVersion = 1;  // gives its tick length of 10 ns
    }
};

TEST_F(ShortFrameHeadTest, SuitesTakeTheHeadsWrapsAndTickLength)
{
    CQxXilinxTrellonDevice* p = MakeDevice();
    StartUp(p);
    // Header version 1 narrows the frame index to 16 bits, and unlike the time stamp's wrap this
    // one is written into the device record.
    EXPECT_EQ(p->GetDeviceInfo()->nFrameIndexMax, 0xFFFFu);
    EXPECT_DOUBLE_EQ(p->_TimeUnit(), 1e-8);
    const SQxDeviceConvertSuites& s = p->_ConvertSuites();
    // Frame indexes of 16 bits: 65535 -> 0 is one step.
    EXPECT_EQ(s.pIFrame->Convert(65534), 65534u);
    // The order of these calls matters because the suite compares a value with the one before.
    EXPECT_EQ(s.pIFrame->Convert(65535), 65535u);
    // Going back from 65535 to 0 counts as a full turn, so the result is 65536 + 0.
    EXPECT_EQ(s.pIFrame->Convert(0), 65536u);
    // Time stamps in microseconds: 100 ticks of 10 ns are 1 us.
    EXPECT_EQ(s.pITimeStamp->Convert(100), 1u);
}

TEST_F(DeviceTest, AVersionFourHeadGivesItsTenMicrosecondTick)
{
    CQxXilinxTrellonDevice* p = MakeDevice();
    StartUp(p);
    // 1e-5 s is 10 us, so the suite's factor from ticks to microseconds is 10.
    EXPECT_DOUBLE_EQ(p->_TimeUnit(), 1e-5);
    EXPECT_EQ(p->_ConvertSuites().pITimeStamp->Convert(1000), 10000u);  // 10 us a tick
}

class NoTickRegisterHeadTest : public DeviceTest {
    void Configure(SQxSimHeadConfig& c) override { c.bTickRegister = false; }
};

TEST_F(NoTickRegisterHeadTest, WithoutTickRegisterTheTimeUnitIsFiveNanoseconds)
{
    CQxXilinxTrellonDevice* p = MakeDevice();
    StartUp(p);
    // A head without the register is no error: the device falls back to 5 ns, and 1000 ticks x
    // 0.005 come to 5 us.
    EXPECT_DOUBLE_EQ(p->_TimeUnit(), 5e-9);
    EXPECT_EQ(p->_ConvertSuites().pITimeStamp->Convert(1000), 5u);  // scale 0.005
}

TEST_F(DeviceTest, EncoderCountsWrapAtSixteenBitsOnKestrinHeads)
{
    CQxXilinxTrellonDevice* p = MakeDevice();
    StartUp(p);
    // The description copy holds the frame wrap (0xFFFFFFFF here) at byte 512; the encoder
    // maximum a tool takes for this device is the 16-bit field's.
    EXPECT_EQ(p->GetDeviceInfo()->nFrameIndexMax, 0xFFFFFFFFu);
    // Taken from the device through this function, not from its record, whose 0xFFFFFFFF belongs
    // to the frame index. With that value a 16-bit counter going round would not be recognised.
    EXPECT_EQ(QxEncoderMaxValueOf(p), 0xFFFFu);
    QxRef<IQxEncoderSuite> pEnc;
    ASSERT_TRUE(QxCreateEncoderSuite("Laser Encode Suite", pEnc.Out()));
    EXPECT_EQ(pEnc->SetMaxValue(QxEncoderMaxValueOf(p)), 0);
    pEnc->SetParamType(1);
    // One unit of distance per pulse makes the results below equal to counts.
    pEnc->SetDistancePerPulse(1.0);
    EXPECT_DOUBLE_EQ(pEnc->Convert(65530), 65530.0);
    EXPECT_DOUBLE_EQ(pEnc->Convert(5), 65540.0);  // 65535 - 65530 + 5 = 10 counts

    // The device's own encoder checkers wrap there too (with the value suites' + 1).
    IQxValueConvertSuite* pIEnc = p->_ConvertSuites().pIEncoder;
    EXPECT_EQ(pIEnc->Convert(65530), 65530u);
    // Here a turn is 65536 counts, so the step is 65536 - 65530 + 5 = 11, one more than the
    // encoder suite gives. Positions from the two kinds of suite therefore drift apart by one
    // count per wrap and should not be compared.
    EXPECT_EQ(pIEnc->Convert(5), 65541u);
}

TEST_F(DeviceTest, SuitesAreResetAndStoppedTogether)
{
    CQxXilinxTrellonDevice* p = MakeDevice();
    StartUp(p);
    // A reference taken once is enough: the suites it names stay usable through stop and reset.
    const SQxDeviceConvertSuites& s = p->_ConvertSuites();
    // Gives both suites a past value, since a reset of untouched suites would show nothing.
    s.pIFrame->Convert(10);
    s.pIRGBEncoder->Convert(10);
    p->_StopConvertSuites();
    // 11 simply follows the earlier 10, so the stop has neither cleared the history nor shut the
    // suite.
    EXPECT_EQ(s.pIFrame->Convert(11), 11u);  // stop changes nothing
    p->_ResetConvertSuites();
    // 7 is below the last value 11. Without the reset the suite would take that for a wrap and add
    // a whole turn.
    EXPECT_EQ(s.pIFrame->Convert(7), 7u);
    // The same holds for the RGB encoder, which goes from 10 to 3, so one reset call reaches both
    // suites.
    EXPECT_EQ(s.pIRGBEncoder->Convert(3), 3u);
}

}  // namespace
