// Maintenance and cover commands of the swing board: the piece transfer, PI values, the speed
// factor, the SPI marker, cover moves with their answer codes and the argument ranges.
#include <gtest/gtest.h>

#include "support/byte_pattern.h"

#include <cmath>
#include <fstream>

#include "support/log_capture.h"
#include "swing_fixture.h"

namespace {

using qxtest::SwingTest;
namespace board = qxtest::board;

TEST_F(SwingTest, UpdateSendsCheckedPiecesBetweenBeginAndEnd)
{
    OpenSwing(30);
    // 65 bytes split into 32 + 32 + 1, which gives two full pieces and a last one holding a single
    // byte.
    std::vector<uint8_t> vetFile(65);
    for (size_t i = 0; i < vetFile.size(); ++i) {
        // The first 65 values of this pattern are all different, so a swapped, repeated or lost
        // piece shows when the received data is compared.
        vetFile[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    {
        // The inner scope closes the stream, so the bytes are in the file before UpdateSwing opens
        // it.
        std::ofstream oOut("swing.bin", std::ios::binary);
        oOut.write(reinterpret_cast<const char*>(vetFile.data()), static_cast<std::streamsize>(vetFile.size()));
    }
    ASSERT_EQ(Debug()->UpdateSwing("swing.bin"), 0);
    EXPECT_EQ(Values(board::kUpdateBegin), std::vector<int32_t>{65});
    // The end record carries the checksum of the 65 file bytes alone, without head bytes or
    // padding.
    EXPECT_EQ(Values(board::kUpdateEnd), std::vector<int32_t>{CQxSimSwingBoard::Crc16(vetFile.data(), 65)});
    const auto vetPieces = m_pBoard->Frames(board::kUpdateData);
    ASSERT_EQ(vetPieces.size(), 3u);
    // Each size is the file bytes plus 4. The last piece holds 1 byte, so it counts as 5 and is
    // padded to 8, which makes a frame of 10 + 8 = 18 bytes; the full ones take 10 + 36 = 46. Byte
    // 2 holds the unpadded count: 32, 32 and 1.
    const uint32_t nPiece[3] = {36, 36, 5};
    for (size_t i = 0; i < 3; ++i) {
        // 10 head bytes, then the piece padded to a multiple of 4.
        EXPECT_EQ(vetPieces[i].nLength, 10 + (nPiece[i] + 3) / 4 * 4) << i;
        EXPECT_EQ(vetPieces[i].vetData[2], nPiece[i] - 4) << i;
    }
    // Begin first, end last.
    const auto vetAll = m_pBoard->Frames();
    EXPECT_EQ(vetAll.front().nRegister, board::kUpdateBegin);
    EXPECT_EQ(vetAll.back().nRegister, board::kUpdateEnd);
    EXPECT_EQ(m_pBoard->ReceivedData(), vetFile);

    // A refused piece ends the transfer without an end record.
    m_pBoard->ClearFrames();
    // An answer of 0 to a data frame counts as a refusal. The transfer stops at that first piece,
    // although two more are waiting.
    m_pBoard->SetAnswer(board::kUpdateData, 0);
    EXPECT_EQ(Debug()->UpdateSwing("swing.bin"), kSwingErrPieceRefused);
    EXPECT_EQ(m_pBoard->Frames(board::kUpdateData).size(), 1u);
    EXPECT_TRUE(m_pBoard->Frames(board::kUpdateEnd).empty());
    EXPECT_NE(Debug()->UpdateSwing("missing.bin"), 0);
}

TEST_F(SwingTest, MaintenanceValues)
{
    OpenSwing(30);
    ASSERT_EQ(Debug()->SetSwingSpeedFactor(1.5f), 0);
    // The factor is sent in steps of 1/1024: 1.5 * 1024 = 1536.
    EXPECT_EQ(Values(board::kSpeedFactor), std::vector<int32_t>{1536});
    // Values no frame can carry are refused, not cast.
    EXPECT_EQ(Debug()->SetSwingSpeedFactor(NAN), kSwingErrRange);
    EXPECT_EQ(Debug()->SetSwingSpeedFactor(1e30f), kSwingErrRange);
    EXPECT_EQ(Swing()->RotateSwing(NAN, false), kSwingErrRange);
    EXPECT_EQ(Swing()->RotateSwing(-1e30f, false), kSwingErrRange);
    // Still the single frame from the valid call, so neither refused factor reached the board.
    EXPECT_EQ(Values(board::kSpeedFactor), std::vector<int32_t>{1536});
    EXPECT_TRUE(m_pBoard->Frames(board::kRotateToAngle).empty());
    ASSERT_EQ(Debug()->SetSpeedPI(3, 7), 0);
    // Both values share one number, P in the high byte: 3 * 256 + 7 = 775.
    EXPECT_EQ(Values(board::kSetSpeedPI), std::vector<int32_t>{775});
    uint8_t byP = 0, byI = 0;
    ASSERT_EQ(Debug()->GetSpeedPI(&byP, &byI), 0);
    EXPECT_EQ(byP, 3);
    EXPECT_EQ(byI, 7);
    // A failed read writes nothing.
    m_pBoard->FailNextFrames(3, -5);
    // 9 differs from the 3 and 7 read before, so a write on the failure path would show.
    byP = byI = 9;
    EXPECT_EQ(Debug()->GetSpeedPI(&byP, &byI), -5);
    EXPECT_EQ(byP, 9);
    EXPECT_EQ(byI, 9);

    EXPECT_EQ(Debug()->CheckSwingSPIComm(), 0);
    m_pBoard->SetAnswer(board::kCheckSPI, 0x5851);  // the two characters swapped
    EXPECT_EQ(Debug()->CheckSwingSPIComm(), kSwingErrSPIMarker);
}

TEST_F(SwingTest, CoverArgumentRanges)
{
    OpenSwing(30);
    struct Case {
        int8_t nValue;
        bool bRound;  // else the opening
        int nExpect;
    };
    // Both ends of each range are tried with the value just outside. Rounds run from -100 to -1
    // and openings from 1 to 100, so 0 is refused by both.
    const Case cases[] = {{0, true, kSwingErrBadArgument},   {-101, true, kSwingErrBadArgument},
                          {-100, true, 0},                   {-1, true, 0},
                          {0, false, kSwingErrBadArgument},  {101, false, kSwingErrBadArgument},
                          {1, false, 0},                     {100, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.nValue) << " " << c.bRound);
        m_pBoard->ClearFrames();
        const int nResult = c.bRound ? Cover()->SetOpenCoverRound(c.nValue) : Cover()->SetDustOpenAngle(c.nValue);
        EXPECT_EQ(nResult, c.nExpect);
        const auto vet = Values(c.bRound ? board::kSetOpenRound : board::kSetDustAngle);
        // A refused value must leave no frame, which proves that the check runs before anything is
        // sent.
        EXPECT_EQ(vet, c.nExpect == 0 ? std::vector<int32_t>{c.nValue} : std::vector<int32_t>{});
    }
    // The offset is a signed 16-bit value passed as unsigned: 0xFFFF reaches the board as -1 and
    // reads back as -1.
    ASSERT_EQ(Cover()->SetCloseCoverOffset(0xFFFF), 0);
    EXPECT_EQ(Values(board::kSetCloseOffset), std::vector<int32_t>{-1});
    int16_t nOffset = 0;
    ASSERT_EQ(Cover()->GetCloseCoverOffset(&nOffset), 0);
    EXPECT_EQ(nOffset, -1);
}

TEST_F(SwingTest, CoverMoveAnswersOnAnswerCodeBoard)
{
    OpenSwing(250);
    // With no busy polls a wait needs one status query, so the number of kCoverStatus frames
    // equals the number of waits: one before the move and one after it.
    m_pBoard->SetBusyPolls(0);
    struct Case {
        uint32_t nAnswer;
        int nOpen;
        int nClose;
    };
    // Answer 128 gives a different code for opening and closing; 4100 and 256 give the same code
    // for both, and 0 is success.
    const Case cases[] = {{128, -79905, -79904}, {4100, -79899, -79899}, {256, -79907, -79907}, {0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nAnswer);
        m_pBoard->SetCoverAnswer(c.nAnswer);
        m_pBoard->ClearFrames();
        EXPECT_EQ(Cover()->OpenCover(), c.nOpen);
        // A failed move is not followed by the second wait.
        EXPECT_EQ(m_pBoard->Frames(board::kCoverStatus).size(), c.nOpen == 0 ? 2u : 1u);
        EXPECT_EQ(Cover()->CloseCover(), c.nClose);
    }
    // An older board's answer is only logged.
    OpenSwing(120);
    // The same 128 that made OpenCover return -79905 on version 250 leaves the result at 0 here.
    m_pBoard->SetCoverAnswer(128);
    EXPECT_EQ(Cover()->OpenCover(), 0);
    EXPECT_EQ(Cover()->EnableLinearActuatorCover(true), 0);
    bool bEnabled = true;
    EXPECT_EQ(Cover()->IsEnableLinearActuatorCover(&bEnabled), 0);
    EXPECT_TRUE(bEnabled);
}

}  // namespace

namespace {

using qxtest::SwingTest;
namespace board = qxtest::board;

// Builds a board answer: a 4-byte count, lowest byte first, then the bytes. The count is not tied
// to the bytes, so a test can claim more than it sends; 1000 starts the block with E8 03 00 00.
std::vector<uint8_t> Block(uint32_t nCount, const std::vector<uint8_t>& vetBytes)
{
    std::vector<uint8_t> vet(4 + vetBytes.size());
    for (int i = 0; i < 4; ++i) {
        vet[static_cast<size_t>(i)] = static_cast<uint8_t>(nCount >> (8 * i));
    }
    std::copy(vetBytes.begin(), vetBytes.end(), vet.begin() + 4);
    return vet;
}

TEST_F(SwingTest, WrittenDataReadsBackInPieces)
{
    OpenSwing(30);
    const std::vector<uint8_t> vetData = BytePattern(100, 5, 13);
    ASSERT_EQ(Debug()->WriteSwingData(vetData.data(), 100), 0);
    EXPECT_EQ(m_pBoard->ReceivedData(), vetData);
    // The 100 bytes come back as 48 + 48 + 4, so the reads start at 0, 48 and 96.
    EXPECT_EQ(Values(board::kReadData), (std::vector<int32_t>{0, 48, 96}));
    EXPECT_TRUE(m_pBoard->Frames(board::kUpdateEnd).empty());

    // A block holding only its count ends the read-back at once.
    m_pBoard->ClearFrames();
    // The count says 10 but no byte follows. Such a block cannot move the read offset forward, so
    // going on would ask for the same place again and again.
    m_pBoard->SetDebugBlockOverride(Block(10, {}));
    EXPECT_EQ(Debug()->WriteSwingData(vetData.data(), 100), -1);
    EXPECT_EQ(m_pBoard->Frames(board::kReadData).size(), 1u);

    // A count beyond the block's bytes: only the bytes that came are compared.
    m_pBoard->ClearFrames();
    m_pBoard->SetDebugBlockOverride(Block(1000, std::vector<uint8_t>(vetData.begin(), vetData.begin() + 10)));
    EXPECT_EQ(Debug()->WriteSwingData(vetData.data(), 20), -1);
    // The second read starts at 10, the number of bytes that came, and not at the claimed 1000.
    EXPECT_EQ(Values(board::kReadData), (std::vector<int32_t>{0, 10}));
}

TEST_F(SwingTest, BoardLogCopiesWhatFits)
{
    OpenSwing(30);
    const std::vector<uint8_t> vetLog = BytePattern(300, 1, 13);
    m_pBoard->SetLog(vetLog);
    // The buffer is 20 bytes longer than the capacity passed in, so the 0xEE at index 100 shows
    // whether the copy stopped in time.
    std::vector<uint8_t> vetBuffer(120, 0xEE);
    // Goes in as the capacity and comes back as the full log length. 300 is more than the 100
    // bytes copied, so a caller must not take it for the number of valid bytes.
    int32_t nLength = 100;
    ASSERT_EQ(Debug()->GetSwingDevLog(vetBuffer.data(), &nLength), 0);
    EXPECT_EQ(nLength, 300);
    EXPECT_TRUE(std::equal(vetLog.begin(), vetLog.begin() + 100, vetBuffer.begin()));
    EXPECT_EQ(vetBuffer[100], 0xEE);
    EXPECT_EQ(Values(board::kReadData), std::vector<int32_t>{0});

    // The board claims more than it sent: only what came is copied.
    m_pBoard->SetDebugBlockOverride(Block(300, std::vector<uint8_t>(vetLog.begin(), vetLog.begin() + 50)));
    std::fill(vetBuffer.begin(), vetBuffer.end(), 0xEE);
    nLength = 100;
    ASSERT_EQ(Debug()->GetSwingDevLog(vetBuffer.data(), &nLength), 0);
    // The length is still the board's claim of 300, although only 50 bytes were copied.
    EXPECT_EQ(nLength, 300);
    EXPECT_TRUE(std::equal(vetLog.begin(), vetLog.begin() + 50, vetBuffer.begin()));
    EXPECT_EQ(vetBuffer[50], 0xEE);

    // A negative capacity copies nothing.
    std::fill(vetBuffer.begin(), vetBuffer.end(), 0xEE);
    // Taken as an unsigned size, -5 would be huge. The call still succeeds, but the whole buffer
    // has to stay untouched.
    nLength = -5;
    ASSERT_EQ(Debug()->GetSwingDevLog(vetBuffer.data(), &nLength), 0);
    EXPECT_EQ(vetBuffer, std::vector<uint8_t>(120, 0xEE));
    EXPECT_EQ(Debug()->GetSwingDevLog(vetBuffer.data(), nullptr), kSwingErrBadArgument);

    // One below the version 30 used above: the log is refused before any read is sent.
    OpenSwing(29);
    nLength = 100;
    EXPECT_EQ(Debug()->GetSwingDevLog(vetBuffer.data(), &nLength), kSwingErrNotSupported);
    EXPECT_TRUE(m_pBoard->Frames(board::kReadData).empty());
}

}  // namespace
