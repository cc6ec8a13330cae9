// Motor frames as the swing board receives them: layout, values, the sequence byte and its
// retries, the two status decoders and the ready wait.
#include <gtest/gtest.h>

#include <chrono>

#include "head/features/swing_motor_protocol.h"
#include "support/log_capture.h"
#include "swing_fixture.h"

namespace {

using qxtest::SwingTest;
namespace board = qxtest::board;

// Needs at least four data bytes in the frame; with fewer, the end iterator would lie past the
// data.
std::vector<uint8_t> ValueBytes(const SQxSimSwingFrame& s) { return {s.vetData.begin(), s.vetData.begin() + 4}; }

TEST_F(SwingTest, FrameCarriesRowAndValueBytes)
{
    OpenSwing(30);
    // 66051 = 0x10203: high half then low half, each little-endian.
    ASSERT_EQ(Debug()->SetSwingSpeedFactor(66051.0f / 1024.0f), 0);
    // 66051 needs 17 bits and a division by 1024 changes just the exponent, so the factor is exact
    // in a float and no rounding can disturb the expected bytes.
    auto vet = m_pBoard->Frames(board::kSpeedFactor);
    ASSERT_EQ(vet.size(), 1u);
    EXPECT_EQ(vet[0].nLength, 14u);
    EXPECT_EQ(vet[0].nWriteFlag, 1);
    EXPECT_EQ(vet[0].nParameter, 32);
    // 66051 is 0x00010203: the high half 0x0001 goes out as 01 00, then the low half 0x0203 as 03
    // 02.
    EXPECT_EQ(ValueBytes(vet[0]), (std::vector<uint8_t>{0x01, 0x00, 0x03, 0x02}));

    // No value: zeros; a value of -1: all ones.
    int32_t nError = 1;
    Swing()->GetLaserLight(&nError);
    EXPECT_EQ(nError, 0);
    vet = m_pBoard->Frames(board::kGetLaserLight);
    ASSERT_EQ(vet.size(), 1u);
    EXPECT_EQ(vet[0].nWriteFlag, 0);
    EXPECT_EQ(ValueBytes(vet[0]), (std::vector<uint8_t>{0, 0, 0, 0}));
    ASSERT_EQ(Cover()->SetOpenCoverRound(-1), 0);
    vet = m_pBoard->Frames(board::kSetOpenRound);
    ASSERT_EQ(vet.size(), 1u);
    EXPECT_EQ(ValueBytes(vet[0]), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(SwingTest, SequenceByteFromVersion16)
{
    struct Case {
        int32_t nVersion;
        bool bCarried;
    };
    // 15 and 16 are the two sides of the limit. The count of two frames below relies on OpenSwing
    // leaving no laser query from the round before.
    for (const Case& c : {Case{15, false}, Case{16, true}}) {
        SCOPED_TRACE(c.nVersion);
        OpenSwing(c.nVersion);
        // Has to be read before the sends: the first frame carries the value held now, the second
        // its successor.
        const uint8_t bySeq = Swing()->SequenceForTest();
        Swing()->GetLaserLight();
        Swing()->GetLaserLight();
        auto vet = m_pBoard->Frames(board::kGetLaserLight);
        ASSERT_EQ(vet.size(), 2u);
        EXPECT_EQ(vet[0].nSequence, c.bCarried ? bySeq : 0);
        EXPECT_EQ(vet[1].nSequence, c.bCarried ? QxSwingNextSequence(bySeq) : 0);
    }
}

TEST_F(SwingTest, FailedSendsTryThreeTimesWithOneSequenceByte)
{
    OpenSwing(30);
    const uint8_t bySeq = Swing()->SequenceForTest();
    // Nine failures cover three calls of three tries, so none of the three calls gets through.
    m_pBoard->FailNextFrames(9, -5);
    for (int i = 0; i < 3; ++i) {
        int32_t nError = 0;
        EXPECT_EQ(Swing()->GetLaserLight(&nError), 0);
        EXPECT_EQ(nError, -5);
    }
    auto vet = m_pBoard->Frames(board::kGetLaserLight);
    ASSERT_EQ(vet.size(), 9u);
    for (size_t i = 0; i < 9; ++i) {
        // Integer division finds the first frame of the same call: for i = 5, 5 / 3 * 3 = 3.
        EXPECT_EQ(vet[i].nSequence, vet[i / 3 * 3].nSequence) << i;
    }
    EXPECT_EQ(vet[0].nSequence, bySeq);
    uint8_t byExpect = bySeq;
    // The counter moves on once per try although the tries of a call share one byte, so three
    // failed calls leave it nine steps further.
    for (int i = 0; i < 9; ++i) {
        byExpect = QxSwingNextSequence(byExpect);
    }
    EXPECT_EQ(Swing()->SequenceForTest(), byExpect);

    // The byte runs up to 254 and starts again at 1.
    while (Swing()->SequenceForTest() != 254) {
        // The failures are used up here, so a call sends one frame and moves the counter by one.
        // Larger steps could jump over 254 and the loop would miss it at that pass.
        Swing()->GetLaserLight();
    }
    m_pBoard->ClearFrames();
    Swing()->GetLaserLight();
    Swing()->GetLaserLight();
    vet = m_pBoard->Frames(board::kGetLaserLight);
    ASSERT_EQ(vet.size(), 2u);
    EXPECT_EQ(vet[0].nSequence, 254);
    EXPECT_EQ(vet[1].nSequence, 1);
}

TEST_F(SwingTest, ShortAnswerIsAnErrorNotARead)
{
    OpenSwing(30);
    // One cut answer is enough to make the call fail, so a short answer is not sent again the way
    // a failed send is. The next call gets its full answer and reads 500.
    m_pBoard->CutNextAnswer(2);
    int32_t nError = 0;
    EXPECT_EQ(Swing()->GetLaserLight(&nError), 0);
    EXPECT_EQ(nError, kSwingErrShortAnswer);
    EXPECT_EQ(Swing()->GetLaserLight(&nError), 500);
    EXPECT_EQ(nError, 0);
}

TEST_F(SwingTest, StatusWordDecodes)
{
    OpenSwing(30);
    struct Case {
        uint32_t nWord;
        bool bReady;
        int32_t nError;
        bool bLaser;
    };
    // Bit 15 is the driver bit and is set in all six words. 0x8002 adds bit 1, the laser; 0xA000
    // adds bit 13, busy, which means not ready but no error. The fault bits 2, 3, 4 and 12 give an
    // error while the motor still counts as ready, so a caller has to look at both results.
    const Case cases[] = {
        {0x8002, true, 0, true},
        {0xA000, false, 0, false},
        {0x8008, true, kSwingErrProtect, false},
        {0x8004, true, kSwingErrEncoder, false},
        {0x8010, true, kSwingErrMotor, false},
        {0x9000, true, kSwingErrOther, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nWord);
        m_pBoard->SetAnswer(board::kQueryStatus, c.nWord);
        int32_t nError = 1;
        EXPECT_EQ(Swing()->IsSwingReady(&nError), c.bReady);
        EXPECT_EQ(nError, c.nError);
        // The laser decoder passes over the fault bits: nError may still hold a fault from the
        // ready query and has to come back as 0.
        EXPECT_EQ(Swing()->IsEnableLaserLight(&nError), c.bLaser);
        EXPECT_EQ(nError, 0);
    }
    // No driver bit: an error, the state stays unknown, and the log names it.
    qxtest::LogCapture oLog;
    m_pBoard->SetAnswer(board::kQueryStatus, 0x0000);
    int32_t nError = 0;
    EXPECT_FALSE(Swing()->IsSwingReady(&nError));
    EXPECT_EQ(nError, kSwingErrOther);
    // Counted before the laser query below, so the one line belongs to the ready query.
    EXPECT_EQ(oLog.Count("Motor Driver Other Err 0"), 1);
    Swing()->IsEnableLaserLight(&nError);
    EXPECT_EQ(nError, kSwingErrOther);
}

TEST_F(SwingTest, CoverStatusByVersion)
{
    struct Case {
        int32_t nVersion;
        uint32_t nStatus;
        int nExpect;
    };
    // Answer-code boards read 4100 as a result code and 0x4000 as busy; other boards read
    // both as status words (4100 = bits 12 and 2: the encoder bit comes first).
    const Case cases[] = {
        {250, 4100, -79899},
        {250, 0x4000, kSwingErrNotReady},
        {250, 0, 0},
        {300, 4100, kSwingErrEncoder},
        {300, 0x4000, kSwingErrNotReady},
        {300, 0x8000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.nVersion << " " << c.nStatus);
        OpenSwing(c.nVersion);
        m_pBoard->SetCoverStatus(c.nStatus);
        int8_t nOpening = 0;
        EXPECT_EQ(Cover()->GetDustOpenAngle(&nOpening), c.nExpect);
        // Puts back the idle status of the version, 0 for 250 and 0x8000 for 300, so that no round
        // leaves the cover busy or faulty.
        m_pBoard->SetCoverStatus(c.nVersion == 250 ? 0 : 0x8000);
    }
}

TEST_F(SwingTest, BusyMotorEndsReadyWait)
{
    OpenSwing(30);
    // 0x2000 is bit 13, the busy bit of the word 0xA000 above. It stays set, so the wait can end
    // by its time limit alone.
    m_pBoard->SetStatusBits(0x2000);
    const auto tpStart = std::chrono::steady_clock::now();
    EXPECT_EQ(Swing()->WaitSwingReady(), kSwingErrNotReady);
    EXPECT_GE(std::chrono::steady_clock::now() - tpStart, std::chrono::milliseconds(300));
    EXPECT_GT(m_pBoard->Frames(board::kQueryStatus).size(), 2u);
}

TEST_F(SwingTest, BusyMotorEndsReadyWaitAfterEightSeconds)
{
    OpenSwing(30);
    SQxHeadTiming sTiming = QxHeadTiming::Get();
    // A default-constructed SQxHeadTiming supplies the normal limit and poll interval; the other
    // fields keep the values in force for the tests.
    sTiming.nSwingReadyWaitMs = SQxHeadTiming{}.nSwingReadyWaitMs;
    sTiming.nSwingReadyPollMs = SQxHeadTiming{}.nSwingReadyPollMs;
    QxHeadTiming::SetForTest(sTiming);
    m_pBoard->SetStatusBits(0x2000);
    const auto tpStart = std::chrono::steady_clock::now();
    EXPECT_EQ(Swing()->WaitSwingReady(), kSwingErrNotReady);
    const auto nMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - tpStart).count();
    EXPECT_GE(nMs, 8000);
    // 8000 ms of waiting, 100 ms for a last poll and 1000 ms of slack for a loaded machine.
    EXPECT_LT(nMs, 8100 + 1000);
    // Polls about every 100 ms.
    const size_t nPolls = m_pBoard->Frames(board::kQueryStatus).size();
    // 8000 / 100 gives 80 polls. The upper bound leaves two for the ends, the lower one allows for
    // sleeps that run long.
    EXPECT_GE(nPolls, 70u);
    EXPECT_LE(nPolls, 82u);
}

}  // namespace
