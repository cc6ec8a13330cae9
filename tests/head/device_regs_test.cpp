// Register and command operations of the head device, its custom-data areas and device
// memory, against a simulated head.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "device_fixture.h"
#include "head/frames/frame_assembler.h"
#include "head/wire_bytes.h"
#include "kernel/image_convert_utils.h"
#include "kernel/safe.h"
#include "kernel/surface_pool.h"

namespace {

using RegsTest = qxtest::DeviceTest;

// Copies a register's bytes straight out of the simulated head, so a write can be checked without
// sending another request. Callers assert the size before they index the result.
std::vector<uint8_t> Reg(CQxSimHead& oHead, uint32_t nAddress)
{
    std::vector<uint8_t> vet;
    oHead.Registers().Peek(nAddress, vet);
    return vet;
}

// The device is made but never connected, so each operation has to stop with -79988 before it
// needs a head. The custom-data kinds used, 1 and 3, are valid ones; an unknown kind would answer
// -80000 and hide what is tested here.
TEST_F(RegsTest, EveryOperationOfAClosedDeviceAnswersNotOpen)
{
    CQxXilinxTrellonDevice* p = MakeDevice();
    uint32_t n = 0;
    uint64_t n64 = 0;
    int32_t nBlock[6] = {};
    SQxLdROIRect sROIs[4] = {};
    uint8_t by[16] = {};
    const std::vector<std::pair<const char*, std::function<int()>>> vetCases = {
        {"_EnterApp", [&] { return p->_EnterApp(); }},
        {"_LeaveApp", [&] { return p->_LeaveApp(); }},
        {"_WriteServoSpeedCycle", [&] { return p->_WriteServoSpeedCycle(1); }},
        {"_ReadServoPulseWidth", [&] { return p->_ReadServoPulseWidth(&n); }},
        {"_WriteServoPulseWidth", [&] { return p->_WriteServoPulseWidth(1); }},
        {"_ReadServoParams", [&] { return p->_ReadServoParams(nBlock); }},
        {"_WriteServoParams", [&] { return p->_WriteServoParams(nBlock); }},
        {"_ReadTimeStamp", [&] { return p->_ReadTimeStamp(&n64); }},
        {"_WriteROIBlock", [&] { return p->_WriteROIBlock(sROIs); }},
        {"_SendParamCommand", [&] { return p->_SendParamCommand(4, by, 4); }},
        {"ReadDeviceMemory", [&] { return p->ReadDeviceMemory(0x40000000, by, 16); }},
        {"WriteDeviceMemory", [&] { return p->WriteDeviceMemory(0x40000000, by, 16); }},
        {"ReadCustomData", [&] { return p->ReadCustomData(1, by, 16, nullptr); }},
        {"WriteCustomData", [&] { return p->WriteCustomData(3, by, 16); }},
        {"_ReadConvertMatrix", [&] {
             double d[16];
             return p->_ReadConvertMatrix(d);
         }},
    };
    // The lambdas hold references to the locals above and run only here, while those are still
    // alive. The streamed name tells which operation failed.
    for (const auto& [szName, fn] : vetCases) {
        EXPECT_EQ(fn(), -79988) << szName;
    }
    // This query reports by bool instead of an error code, so it cannot join the table.
    IQxMemBlock* pIL = nullptr;
    IQxMemBlock* pIR = nullptr;
    EXPECT_FALSE(p->_QueryCalibMapBlocks(&pIL, &pIR));
}

// Writes are checked by peeking into the head, not by the device's own return value alone. The
// steps share one connection and one register set, so their order matters where a default or the
// latest request is examined.
TEST_F(RegsTest, ApplicationSwitchServoAndROIRegisters)
{
    CQxXilinxTrellonDevice* p = MakeDevice();
    ASSERT_EQ(p->_ConnectCmdExecuter(), 0);
    CQxSimHead& h = *m_pHead;

    ASSERT_EQ(p->_EnterApp(), 0);
    EXPECT_EQ(h.Registers().PeekU32(0x100088), 1u);
    ASSERT_EQ(p->_LeaveApp(), 0);
    EXPECT_EQ(h.Registers().PeekU32(0x100088), 0u);

    ASSERT_EQ(p->_WriteServoSpeedCycle(1500000), 0);
    EXPECT_EQ(h.Registers().PeekU32(0x530000), 1500000u);
    ASSERT_EQ(p->_WriteServoPulseWidth(123456), 0);
    uint32_t nWidth = 0;
    ASSERT_EQ(p->_ReadServoPulseWidth(&nWidth), 0);
    EXPECT_EQ(nWidth, 123456u);

    int32_t nBlock[6] = {};
    ASSERT_EQ(p->_ReadServoParams(nBlock), 0);
    // These are the values the simulated head starts with, so this comparison has to come before
    // the test writes its own servo block.
    const int32_t nDefault[6] = {2, 200000, 50000, 2000000, 100, 10};
    EXPECT_EQ(std::memcmp(nBlock, nDefault, sizeof(nBlock)), 0);
    // The newest record must belong to the block read just made; another read in between would
    // change what back() returns. Its payload is the address in bytes 0-3 and the byte count in
    // bytes 4-7: six values of four bytes make 24.
    const std::vector<SQxSimRequestRecord> vetRead = Seen(1);
    ASSERT_FALSE(vetRead.empty());
    EXPECT_EQ(vetRead.back().nPayloadLength, 8u);  // {0x530008, 24}
    EXPECT_EQ(QxWire::GetU32LE(vetRead.back().vetPayload.data() + 4), 24u);

    const int32_t nNew[6] = {1, 11, 22, 33, 44, -55};
    ASSERT_EQ(p->_WriteServoParams(nNew), 0);
    const std::vector<uint8_t> vetServo = Reg(h, 0x530008);
    ASSERT_EQ(vetServo.size(), 24u);
    // The sixth value sits at byte 5 * 4 = 20. Being negative, it also shows that the sign
    // survives the trip through unsigned wire words.
    EXPECT_EQ(static_cast<int32_t>(QxWire::GetU32LE(vetServo.data() + 20)), -55);

    // Numbering the fields 1 to 16 makes word i of the register block equal i + 1. The second
    // field of the third rectangle, 10, must therefore be word 9, at byte 36; a swapped field or
    // rectangle shows at once.
    SQxLdROIRect sROIs[4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
    ASSERT_EQ(p->_WriteROIBlock(sROIs), 0);
    const std::vector<uint8_t> vetROI = Reg(h, 0x40006C);
    ASSERT_EQ(vetROI.size(), 64u);
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(QxWire::GetU32LE(vetROI.data() + 4 * i), i + 1);
    }
}

// A full block is 24 bytes, and the fault makes the reply shorter. The read must reject it as a
// whole: a caller never gets a mix of new and old values.
TEST_F(RegsTest, ShortServoReplyIsALengthErrorAndLeavesTheBlock)
{
    CQxXilinxTrellonDevice* p = MakeDevice();
    ASSERT_EQ(p->_ConnectCmdExecuter(), 0);
    m_pHead->Faults().Add({EQxSimFault::ReplyDataLength, 1, 1, 20});
    // Seven is none of the head's default servo values, so even a partial copy would be noticed.
    int32_t nBlock[6] = {7, 7, 7, 7, 7, 7};
    EXPECT_EQ(p->_ReadServoParams(nBlock), -79929);
    for (int32_t n : nBlock) {
        EXPECT_EQ(n, 7);
    }
}

// Covers two exchanges without a fixed register value to compare: the clock, where only the order
// of readings is known, and the parameter command, whose bytes the head keeps.
TEST_F(RegsTest, HeadClockAndParameterCommand)
{
    CQxXilinxTrellonDevice* p = MakeDevice();
    ASSERT_EQ(p->_ConnectCmdExecuter(), 0);
    uint64_t nFirst = 0;
    uint64_t nSecond = 0;
    ASSERT_EQ(p->_ReadTimeStamp(&nFirst), 0);
    ASSERT_EQ(p->_ReadTimeStamp(&nSecond), 0);
    EXPECT_GT(nFirst, 0u);
    // Equality is allowed because two quick readings may fall on the same clock value.
    EXPECT_GE(nSecond, nFirst);

    const uint32_t nInfrared = 1;
    ASSERT_EQ(p->_SendParamCommand(4, &nInfrared, 4), 0);
    // The command number travels as four little-endian bytes with the caller's data behind it, so
    // command 4 with the value 1 makes eight bytes.
    const std::vector<uint8_t> vetWant = {4, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(m_pHead->LastParamCommand(), vetWant);
    // Without data the command is just its four number bytes, and a null pointer is accepted when
    // the length is zero.
    ASSERT_EQ(p->_SendParamCommand(9, nullptr, 0), 0);
    EXPECT_EQ(m_pHead->LastParamCommand(), std::vector<uint8_t>({9, 0, 0, 0}));
}

TEST_F(RegsTest, CustomDataAreasAndKindTwoNeverPassTheCallersBuffer)
{
    CQxXilinxTrellonDevice* p = MakeDevice();
    ASSERT_EQ(p->_ConnectCmdExecuter(), 0);
    CQxSimFlash& oFlash = m_pHead->Flash();

    // Kind 2 always moves 1024 bytes: ten from the caller, the rest zeros.
    const uint8_t byTen[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ASSERT_EQ(p->WriteCustomData(2, byTen, 10), 0);
    // Reading the flash directly keeps this check independent of ReadCustomData, which is tested
    // further down.
    std::vector<uint8_t> vetArea(1024);
    oFlash.Read(0x40000800, vetArea.data(), 1024);
    EXPECT_EQ(std::memcmp(vetArea.data(), byTen, 10), 0);
    // Index 10 is the first byte after the caller's data and 1023 the last of the area, so both
    // ends of the zero fill are covered.
    EXPECT_EQ(vetArea[10], 0);
    EXPECT_EQ(vetArea[1023], 0);
    const std::vector<SQxSimRequestRecord> vetBegin = Seen(13);
    bool bBegin1024 = false;
    for (const auto& r : vetBegin) {
        // The length test comes first so that a shorter payload is never read past its end. A
        // matching request carries the area's address, the value 1 and the full size of 1024, not
        // the caller's 10.
        bBegin1024 |= r.nPayloadLength == 12 && QxWire::GetU32LE(r.vetPayload.data()) == 0x40000800 &&
                      QxWire::GetU32LE(r.vetPayload.data() + 4) == 1 && QxWire::GetU32LE(r.vetPayload.data() + 8) == 1024;
    }
    EXPECT_TRUE(bBegin1024);

    // A 16-byte buffer gets the first 16 bytes and nothing beyond.
    uint8_t byGuarded[32];
    // 0xEE occurs neither in the ten data bytes nor in the zero fill, so byte 16 changes if the
    // read runs over. Byte 15 is still inside the request and must be a fill zero.
    std::memset(byGuarded, 0xEE, sizeof(byGuarded));
    ASSERT_EQ(p->ReadCustomData(2, byGuarded, 16, nullptr), 0);
    EXPECT_EQ(std::memcmp(byGuarded, byTen, 10), 0);
    EXPECT_EQ(byGuarded[15], 0);
    EXPECT_EQ(byGuarded[16], 0xEE);

    for (auto [nKind, nArea] : {std::pair{1, 0x400A9C00u}, std::pair{3, 0x48001000u}}) {
        // The fill is 40 for kind 1 and 120 for kind 3, so data landing in the other kind's area
        // cannot pass.
        const std::vector<uint8_t> vet(300, static_cast<uint8_t>(nKind * 40));
        ASSERT_EQ(p->WriteCustomData(nKind, vet.data(), 300), 0);
        std::vector<uint8_t> vetFlash(300);
        oFlash.Read(nArea, vetFlash.data(), 300);
        EXPECT_EQ(vetFlash, vet);
        std::vector<uint8_t> vetBack(300);
        ASSERT_EQ(p->ReadCustomData(nKind, vetBack.data(), 300, nullptr), 0);
        EXPECT_EQ(vetBack, vet);
    }
    uint8_t by[4];
    // Kinds 4 and 0 lie just outside the accepted range of 1 to 3, one tried on each side.
    EXPECT_EQ(p->ReadCustomData(4, by, 4, nullptr), -80000);
    EXPECT_EQ(p->WriteCustomData(0, by, 4), -80000);
}

// Device addresses are shifted down by 0x40000000 before they reach the flash: 0x40001000 is found
// at 0x1000. The custom-data areas are not shifted and appear in the flash under their full
// addresses.
TEST_F(RegsTest, DeviceMemoryIsTheDataAreaBelow0x40000000)
{
    CQxXilinxTrellonDevice* p = MakeDevice();
    ASSERT_EQ(p->_ConnectCmdExecuter(), 0);
    std::vector<uint8_t> vet(0x9000);  // more than one piece
    for (size_t i = 0; i < vet.size(); ++i) {
        vet[i] = static_cast<uint8_t>(i * 13);
    }
    ASSERT_EQ(p->WriteDeviceMemory(0x40001000, vet.data(), static_cast<int32_t>(vet.size())), 0);
    std::vector<uint8_t> vetFlash(vet.size());
    m_pHead->Flash().Read(0x1000, vetFlash.data(), static_cast<uint32_t>(vetFlash.size()));
    EXPECT_EQ(vetFlash, vet);
    std::vector<uint8_t> vetBack(vet.size());
    ASSERT_EQ(p->ReadDeviceMemory(0x40001000, vetBack.data(), static_cast<int32_t>(vetBack.size())), 0);
    EXPECT_EQ(vetBack, vet);
    // A negative length and a null buffer are refused as bad arguments even though the device is
    // connected.
    EXPECT_EQ(p->ReadDeviceMemory(0x40001000, vetBack.data(), -1), -59998);
    EXPECT_EQ(p->WriteDeviceMemory(0x40001000, nullptr, 4), -59998);
}

// Needs no head: it follows the reference count of one surface while a cache record takes hold of
// it and lets it go.
TEST(CachedSideImage, FreeingDropsThePixelsAndZeroesTheRecord)
{
    SQxCachedSideImage s{};
    QxRef<IQxSurface> surface;
    ASSERT_EQ(QxRequestSurface(nullptr, SQxSurfaceDesc{640, 480, 0, keLdImage_Mono8, 0, 0}, surface.Out()), 0);
    SQxLdImageData sImage{};
    ASSERT_EQ(QxImageConvertUtils::Surface2LdImage(surface.Get(), &sImage), 0);
    QxKeepSideImage(&s, sImage, surface.Get());
    // Release returns the count that remains, so adding and dropping one reference reads the count
    // without changing it. Two are expected: the test's own and the record's.
    surface->AddRef();
    EXPECT_EQ(surface->Release(), 2) << "the kept image holds a reference on its surface";
    // The record points at the surface's own pixels, which is why it has to keep the surface
    // alive.
    EXPECT_EQ(s.sImage.pData, sImage.pData);
    CQxXilinxTrellonDevice::_FreeCachedImage(s);
    EXPECT_EQ(s.sImage.pData, nullptr);
    EXPECT_EQ(s.sImage.nWidth, 0u);
    EXPECT_EQ(s.pISurface, nullptr);
    surface->AddRef();
    EXPECT_EQ(surface->Release(), 1) << "the surface is let go";
    // The zeroed record makes a repeated call harmless. A second release here would take the
    // reference that the test itself still holds.
    CQxXilinxTrellonDevice::_FreeCachedImage(s);  // nothing held: nothing happens
}

}  // namespace
