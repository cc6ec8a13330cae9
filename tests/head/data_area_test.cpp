// Extend and user data areas, the ROI offsets by swing angle and their trace table, the kept
// side images written to files, and the conversions' answers without their convertor.
#include <gtest/gtest.h>

#include "support/byte_pattern.h"

#include <sys/stat.h>

#include <cstring>
#include <thread>
#include <vector>

#include "device_fixture.h"
#include "head/wire_bytes.h"
#include "head/xilinx_commands.h"
#include "kernel/image_convert_utils.h"
#include "sim/sim_periphery.h"
#include "support/log_capture.h"
#include "swing_fixture.h"

namespace {

using qxtest::DeviceTest;

// Exercises a device opened on a simulated head, checking the answers it returns as well as the
// bytes and requests that reach the head. A test opens the device first, which also empties the
// request record, then calls the device and compares the result with the simulated flash, the
// recorded payloads or the captured log. Planted faults make the head's reply unusable, to show
// what happens to the caller's output. The trace table test at the end runs on a swing fixture
// instead, because without a swing motor the table calls are refused.
class DataAreaTest : public DeviceTest {
protected:
    CQxXilinxTrellonDevice* Open()
    {
        MakeDevice();
        EXPECT_EQ(Dev()->Open(nullptr), 0);
        // Drops the requests that opening sent, so counts such as the single register read in
        // ROIOffsetByAngle cover only the test's own calls.
        m_pHead->ClearRequests();
        return Dev();
    }
    // Reads the simulated flash directly, past the device's read path, so a write is not checked
    // by a read that could share the same address error.
    std::vector<uint8_t> Flash(uint64_t nAddress, size_t n)
    {
        std::vector<uint8_t> vet(n);
        m_pHead->Flash().Read(nAddress, vet.data(), static_cast<uint32_t>(n));
        return vet;
    }
};

TEST_F(DataAreaTest, ExtendDataLivesAtItsAreaPlusOffset)
{
    CQxXilinxTrellonDevice* p = Open();
    const std::vector<uint8_t> vet = BytePattern(0x9000, 3, 13);
    EXPECT_EQ(p->WriteExtendData(0x100, vet.data(), static_cast<uint32_t>(vet.size())), 0);
    // The extend area starts at 0x48000000, so offset 0x100 lands at 0x48000100.
    EXPECT_EQ(Flash(0x48000100, vet.size()), vet);
    std::vector<uint8_t> vetBack(vet.size(), 0);
    EXPECT_EQ(p->ReadExtendData(0x100, vetBack.data(), static_cast<uint32_t>(vetBack.size())), 0);
    EXPECT_EQ(vetBack, vet);
    EXPECT_EQ(p->ReadExtendData(0, nullptr, 4), QXLD_E_INVALID_ARG);
}

TEST_F(DataAreaTest, UserAreaBoundIsCheckedWithoutWrapping)
{
    CQxXilinxTrellonDevice* p = Open();
    struct SCase {
        uint32_t nOffset;
        uint32_t nLength;
        int nResult;
    };
    // The area is 0x20000 bytes long. A range may end exactly at its end: 0x1FF00 + 0x100 =
    // 0x20000 passes, and one byte more is refused. An empty range is accepted at offset 0x20000
    // but not at 0x20001. The last row's 32-bit sum would wrap to 0xFF.
    const SCase vetCases[] = {
        {0x20000 - 0x100, 0x100, 0},
        {0x20000 - 0x100, 0x101, QXLD_E_BAD_SLOT},
        {0, 0x20000, 0},
        {0x20000, 0, 0},
        {0x20001, 0, QXLD_E_BAD_SLOT},
        {0xFFFFFF00u, 0x200, QXLD_E_BAD_SLOT},  // the 32-bit sum would be 0x100
        {0x100, 0xFFFFFFFFu, QXLD_E_BAD_SLOT},
    };
    std::vector<uint8_t> vetBuffer(0x20000, 0);
    for (const SCase& c : vetCases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.nOffset << " + " << c.nLength);
        // Cleared for each case, since the accepted ranges do send requests and would spoil the
        // emptiness check of a later refused one.
        m_pHead->ClearRequests();
        // Refused lengths may exceed the buffer: the check comes before any byte moves.
        EXPECT_EQ(p->ReadUserData(c.nOffset, vetBuffer.data(), c.nLength), c.nResult);
        EXPECT_EQ(p->WriteUserData(c.nOffset, vetBuffer.data(), c.nLength), c.nResult);
        if (c.nResult != 0) {
            EXPECT_TRUE(m_pHead->Requests().empty()) << "a refused range reaches the head";
        }
    }
    // The last 0x100 bytes of the area.
    const std::vector<uint8_t> vet = BytePattern(0x100, 9, 13);
    EXPECT_EQ(p->WriteUserData(0x20000 - 0x100, vet.data(), 0x100), 0);
    // The user area starts at 0x40041C00, so its last 0x100 bytes begin at 0x40061B00.
    EXPECT_EQ(Flash(0x40041C00ull + 0x20000 - 0x100, 0x100), vet);
}

// Two threads moving large blocks into the user area: each transfer's steps stay together.
TEST_F(DataAreaTest, TransfersOfTwoThreadsDoNotInterleave)
{
    CQxXilinxTrellonDevice* p = Open();
    // Both blocks are just over 0x8000 bytes, so each needs a second piece. Their targets, offsets
    // 0 and 0x10000, do not overlap, so both blocks can be checked whole afterwards.
    const std::vector<uint8_t> vetA = BytePattern(0x8000 + 5, 1, 13);
    const std::vector<uint8_t> vetB = BytePattern(0x8000 + 7, 2, 13);
    constexpr int kRounds = 8;
    std::thread thA([&] {
        for (int i = 0; i < kRounds; ++i) {
            EXPECT_EQ(p->WriteUserData(0, vetA.data(), static_cast<uint32_t>(vetA.size())), 0);
        }
    });
    std::thread thB([&] {
        for (int i = 0; i < kRounds; ++i) {
            EXPECT_EQ(p->WriteUserData(0x10000, vetB.data(), static_cast<uint32_t>(vetB.size())), 0);
        }
    });
    thA.join();
    thB.join();
    EXPECT_EQ(Flash(0x40041C00, vetA.size()), vetA);
    EXPECT_EQ(Flash(0x40041C00 + 0x10000, vetB.size()), vetB);

    // Areas of the write steps in order: every transfer is end, begin, 2 pieces, end.
    std::vector<uint32_t> vetAreas;
    for (const auto& r : Seen(keXilinxCmd_WriteDataArea)) {
        ASSERT_GE(r.vetPayload.size(), 8u);
        vetAreas.push_back(QxWire::GetU32LE(r.vetPayload.data()));
    }
    // 2 threads * 8 rounds * 5 steps = 80. The loop below relies on this count, as a missing or
    // extra step would shift its groups of five.
    ASSERT_EQ(vetAreas.size(), static_cast<size_t>(2 * kRounds * 5));
    for (size_t i = 0; i < vetAreas.size(); i += 5) {
        for (size_t j = 1; j < 5; ++j) {
            EXPECT_EQ(vetAreas[i + j], vetAreas[i]) << "transfer at step " << i << " interleaved";
        }
    }
}

TEST_F(DataAreaTest, ROIOffsetByAngle)
{
    CQxXilinxTrellonDevice* p = Open();
    int32_t nOffsets[2] = {0, 0};
    EXPECT_EQ(p->QueryROIOffsetFromAngle(1.5f, nOffsets), 0);
    int32_t nExpected[2];
    // The expected pair comes from the simulator's own formula, so no offsets are fixed here.
    QxSimROIOffsetsForAngle(1.5f, nExpected);
    EXPECT_EQ(nOffsets[0], nExpected[0]);
    EXPECT_EQ(nOffsets[1], nExpected[1]);
    const auto vet = Seen(keXilinxCmd_ReadReg);
    ASSERT_EQ(vet.size(), 1u);
    ASSERT_EQ(vet[0].vetPayload.size(), 8u);
    EXPECT_EQ(QxWire::GetU32LE(vet[0].vetPayload.data()), 0x500044u);
    float fAngle = 0;
    // The payload is the register address in four bytes, then the angle as raw float bits. Copying
    // the bits keeps the value exact, so plain equality with 1.5f holds.
    const uint32_t nBits = QxWire::GetU32LE(vet[0].vetPayload.data() + 4);
    std::memcpy(&fAngle, &nBits, 4);
    EXPECT_EQ(fAngle, 1.5f);

    // A reply of another size leaves the output.
    m_pHead->Faults().Add({EQxSimFault::ReplyDataLength, keXilinxCmd_ReadReg, 1, 4});
    // Preset values reveal even a partial copy into the output.
    int32_t nKept[2] = {-4, -4};
    EXPECT_EQ(p->QueryROIOffsetFromAngle(2.0f, nKept), QXLD_E_REG_LENGTH);
    EXPECT_EQ(nKept[0], -4);
    EXPECT_EQ(nKept[1], -4);

    // No swing motor: no trace table.
    int32_t nSize = 0;
    EXPECT_EQ(p->GetROITraceTableSize(&nSize), -1);
    // The array holds two entries while 1000 are announced, so this call depends on the refusal
    // coming before anything is written.
    EXPECT_EQ(p->GetROITraceTable(nOffsets, nOffsets, 1000), -1);
}

TEST_F(DataAreaTest, SaveLRBayerImageSkipsWhatItCannotWrite)
{
    CQxXilinxTrellonDevice* p = Open();
    qxtest::LogCapture oLog;
    // The call still answers 0 when one side cannot be opened; the failure shows only in the log.
    EXPECT_EQ(p->SaveLRBayerImage("no/such/dir/left.raw", "right.raw"), 0);
    EXPECT_EQ(oLog.Count("no/such/dir/left.raw"), 1);
    struct stat st {};
    EXPECT_EQ(stat("right.raw", &st), 0) << "the writable file is still made";

    // The conversions need their convertor.
    const SQxLd3DPoint sPoint{1.0, 2.0, 300.0};
    int32_t nPixel[2] = {7, 7};
    EXPECT_EQ(p->Calc2DPointFrom3DPoint(&sPoint, nPixel), QXLD_E_NOT_SUPPORTED);
    EXPECT_EQ(nPixel[0], 7);
}

TEST_F(DataAreaTest, ColourImageOnDemand)
{
    CQxXilinxTrellonDevice* p = Open();
    EXPECT_EQ(p->GetRGBImage(nullptr), QXLD_E_INVALID_ARG);

    // Straight: the head's picture as it sent it (a grey-sensor head: no colour processing).
    ASSERT_EQ(p->EnableRotateRGBImage(false), 0);
    QxRef<IQxSurface> pISurface;
    ASSERT_EQ(p->GetRGBImage(pISurface.Out()), 0);
    ASSERT_TRUE(pISurface);
    SQxLdImageData sImage{};
    ASSERT_EQ(QxImageConvertUtils::Surface2LdImage(pISurface.Get(), &sImage), 0);
    EXPECT_EQ(sImage.nWidth, kSimColorWidth);
    EXPECT_EQ(sImage.nHeight, kSimColorHeight);
    EXPECT_EQ(sImage.eImageType, static_cast<uint32_t>(keLdImage_BGR24));
    const std::vector<uint8_t> vetHead = QxSimColorImage();
    // The pixels start 12 bytes into the simulated reply, so the surface holds that much less.
    ASSERT_EQ(sImage.nDataSize, vetHead.size() - 12);
    EXPECT_EQ(0, std::memcmp(sImage.pData, vetHead.data() + 12, sImage.nDataSize));
    EXPECT_EQ(p->GetTrellonImageDataMode(), 2) << "colour images are read in data mode 2";

    // Turned by the head's rotate type (0: a quarter turn clockwise).
    ASSERT_EQ(p->EnableRotateRGBImage(true), 0);
    ASSERT_EQ(p->GetRGBImage(pISurface.Out()), 0);
    ASSERT_EQ(QxImageConvertUtils::Surface2LdImage(pISurface.Get(), &sImage), 0);
    EXPECT_EQ(sImage.nWidth, kSimColorHeight);
    EXPECT_EQ(sImage.nHeight, kSimColorWidth);
    EXPECT_EQ(sImage.pData[0], 0);
    // A clockwise quarter turn brings the bottom left pixel to the top left. It comes from column
    // 0 and row kSimColorHeight - 1, which gives blue 0 and green 20 times that row.
    EXPECT_EQ(sImage.pData[1], 20 * (kSimColorHeight - 1));

    // A reply that does not hold its picture: no surface.
    qxtest::LogCapture oLog;
    m_pHead->Faults().Add({EQxSimFault::ReplyDataLength, keXilinxCmd_ReadReg, 1, 40});
    // Starts as a non-null dummy, so the null afterwards proves that the failing call cleared it.
    // A plain pointer is used because a QxRef would treat the dummy as a surface it owns.
    IQxSurface* pIRaw = reinterpret_cast<IQxSurface*>(&sImage);
    EXPECT_EQ(p->GetRGBImage(&pIRaw), -1);
    EXPECT_EQ(pIRaw, nullptr);
    EXPECT_EQ(oLog.Count("does not hold"), 1);
}

class TraceTableTest : public qxtest::SwingTest {};

TEST_F(TraceTableTest, OneOffsetPairPerTenthDegree)
{
    m_pBoard->SetAngles(300, 300);
    ASSERT_NE(OpenSwing(8), nullptr);
    int32_t nSize = 0;
    EXPECT_EQ(Dev()->GetROITraceTableSize(&nSize), 0);
    // Angle 300 in tenths of a degree gives entries 0 to 300, both ends included.
    EXPECT_EQ(nSize, 301);
    std::vector<int32_t> vetLeft(301, -9);
    std::vector<int32_t> vetRight(301, -9);
    // One entry too few is refused before the first is written.
    EXPECT_EQ(Dev()->GetROITraceTable(vetLeft.data(), vetRight.data(), 300), -1);
    EXPECT_EQ(vetLeft[0], -9);
    EXPECT_EQ(Dev()->GetROITraceTable(vetLeft.data(), vetRight.data(), 301), 0);
    // Samples every 50th entry, including the last: at 50 the pair is 1050 and 1900.
    for (int i = 0; i < 301; i += 50) {
        SCOPED_TRACE(i);
        EXPECT_EQ(vetLeft[i], 1000 + i);
        EXPECT_EQ(vetRight[i], 2000 - 2 * i);
    }
    EXPECT_EQ(vetLeft[300], 1300);
}

}  // namespace
