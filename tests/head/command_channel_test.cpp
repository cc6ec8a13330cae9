/*
 * Runs the command executer against a simulated head and checks how requests, replies, pushes and
 * one-way packets share one connection. A typical test connects, plants a fault or a register in
 * the head, sends a command, and then compares the returned code, the caller's buffer and the
 * requests the head recorded. A fault has to be planted before the command it is meant for. The
 * tests at the end cover area transfers, which are built from the same commands as a sequence of
 * end, begin, pieces and end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>

#include "head/wire_bytes.h"
#include "head/xilinx_commands.h"
#include "head/xilinx_device_tcp_transfer.h"
#include "head/xilinx_eye_cmd_executer.h"
#include "head_fixture.h"
#include "qxld/qxld_errors.h"

namespace {

using qxtest::MsSince;
using Clock = std::chrono::steady_clock;

class CommandChannel : public qxtest::SimHeadTest {};

TEST_F(CommandChannel, EmptyRequestGoesOutAsAHeaderOnly)
{
    Connect();
    EXPECT_EQ(m_pExec->SendCommandNoReply(keXilinxCmd_HeartBeat, nullptr, 0), 0);
    const auto vet = Seen(keXilinxCmd_HeartBeat);
    ASSERT_EQ(vet.size(), 1u);
    // A request that expects an answer goes out as type 1; one-way packets, tested further down,
    // carry type 3.
    EXPECT_EQ(vet[0].nType, 1u);
    EXPECT_EQ(vet[0].nPayloadLength, 0u);
    EXPECT_NE(vet[0].nSequence, 0u);
}

// A transport that never connected (the parameter file applied to a head that is gone, say)
// answers every command as offline instead of reaching for a packet pool it does not have.
TEST(CommandChannelUnconnected, CommandsAnswerOffline)
{
    // Held as a plain pointer and not in a QxRef, so the test has to call Release itself at the
    // end.
    auto* pExec = new CQxXilinxEyeCmdExecuter(new CQxXilinxDeviceTCPTransfer());
    uint8_t by[4] = {1, 2, 3, 4};
    EXPECT_EQ(pExec->ReadReg(0x600004, by, sizeof(by)), QXLD_E_OFFLINE);
    // A read that fails leaves the caller's bytes as they were.
    EXPECT_EQ(by[0], 1);
    EXPECT_EQ(pExec->WriteReg(0x600004, by, sizeof(by)), QXLD_E_OFFLINE);
    EXPECT_EQ(pExec->SendCommandNoReply(keXilinxCmd_HeartBeat, nullptr, 0), QXLD_E_OFFLINE);
    EXPECT_EQ(pExec->SendOneWay(keXilinxCmd_HeartBeat, by, sizeof(by)), QXLD_E_OFFLINE);
    pExec->Release();
}

TEST_F(CommandChannel, RefusedConnectTriesSixTimes)
{
    m_pHead->Faults().SetRefuseConnections(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(80));  // the head closes its listener
    const auto tp = Clock::now();
    int32_t nError = 0;
    EXPECT_FALSE(QxCreateXilinxEyeCmdExecuter(nullptr, m_pPool.Get(), m_strIP.c_str(), nullptr, m_pExec.Out(), &nError));
    EXPECT_EQ(nError, QXLD_E_TCP_CONNECT);
    EXPECT_FALSE(m_pExec);
    EXPECT_GE(MsSince(tp), 6 * 40);  // a sleep after every one of the six tries
    const std::string strLog = ReadLog();
    // Tries are numbered from 0, so [5] is the sixth. That line must be in the log and [6] must
    // not.
    EXPECT_NE(strLog.find("TCP Connect[5] " + m_strIP + ":6679 Failed"), std::string::npos);
    EXPECT_EQ(strLog.find("TCP Connect[6]"), std::string::npos);
    EXPECT_EQ(m_pHead->AcceptedConnections(), 0u);
}

TEST_F(CommandChannel, RegistersReadAndWrite)
{
    Connect();
    const uint32_t nValue = 0xA1B2C3D4;
    EXPECT_EQ(m_pExec->WriteReg(0x10008C, &nValue, 4), 0);
    // Looks into the head's own register store, so the write is proved without relying on the read
    // below.
    EXPECT_EQ(m_pHead->Registers().PeekU32(0x10008C), nValue);
    uint32_t nRead = 0;
    EXPECT_EQ(m_pExec->ReadReg(0x10008C, &nRead, 4), 0);
    EXPECT_EQ(nRead, nValue);

    char szName[32] = {};
    EXPECT_EQ(m_pExec->ReadReg(0x1000B4, szName, 32), 0);
    EXPECT_STREQ(szName, "Sim Kestrin");

    // The head's own code comes back unchanged.
    EXPECT_EQ(m_pExec->ReadReg(0x123456, &nRead, 4), kSimErrNoRegister);
}

TEST_F(CommandChannel, RegisterReadOfAnotherLengthLeavesTheBuffer)
{
    Connect();
    m_pHead->Registers().Add(0x500000, 8, {1, 2, 3, 4, 5, 6, 7, 8});
    // The fault names its kind, the command it hits, how many times it strikes, and a value for
    // the kind. Here one register read is answered with 4 data bytes instead of the 8 asked for.
    m_pHead->Faults().Add({EQxSimFault::ReplyDataLength, keXilinxCmd_ReadReg, 1, 4});
    uint8_t byBuf[8];
    std::memset(byBuf, 0xEE, sizeof(byBuf));
    EXPECT_EQ(m_pExec->ReadReg(0x500000, byBuf, 8), QXLD_E_REG_LENGTH);
    // Not even the 4 bytes that did arrive are copied: the length is judged before the buffer is
    // touched.
    for (uint8_t b : byBuf) {
        EXPECT_EQ(b, 0xEE);
    }
    // The fault is used up, so the same read now works. The wrong length cost one command and not
    // the connection.
    EXPECT_EQ(m_pExec->ReadReg(0x500000, byBuf, 8), 0);
    EXPECT_EQ(byBuf[7], 8);
}

TEST_F(CommandChannel, OddRegisterWriteKeepsItsLength)
{
    Connect();
    m_pHead->Registers().Add(0x500010, 8, {});
    const uint8_t byData[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(m_pExec->WriteReg(0x500010, byData, 6), 0);
    const auto vet = Seen(keXilinxCmd_WriteReg);
    ASSERT_EQ(vet.size(), 1u);
    // 4 bytes of address and 6 of data make 10; the data is not padded to a multiple of four.
    EXPECT_EQ(vet[0].nPayloadLength, 10u);
    EXPECT_EQ(QxWire::GetU32LE(vet[0].vetPayload.data()), 0x500010u);
    EXPECT_EQ(0, std::memcmp(vet[0].vetPayload.data() + 4, byData, 6));
}

TEST_F(CommandChannel, DroppedReplyTimesOutAndALateReplyIsNotTakenForTheNext)
{
    Connect();
    m_pHead->Registers().AddU32(0x500020, 111);
    m_pHead->Registers().AddU32(0x500024, 222);
    m_pHead->Faults().Add({EQxSimFault::DropReply, keXilinxCmd_ReadReg, 1, 0});
    uint32_t nRead = 0;
    auto tp = Clock::now();
    EXPECT_EQ(m_pExec->ReadReg(0x500020, &nRead, 4), QXLD_E_TIMEOUT);
    // The 5 ms allow for rounding in the two clocks.
    EXPECT_GE(MsSince(tp), static_cast<int64_t>(kTimeoutMs) - 5);

    // A reply that comes after its request gave up arrives while the next request waits.
    m_pHead->Faults().Add({EQxSimFault::DelayReply, keXilinxCmd_ReadReg, 1, kTimeoutMs + 100});
    EXPECT_EQ(m_pExec->ReadReg(0x500020, &nRead, 4), QXLD_E_TIMEOUT);
    // The earlier reply is due 100 ms after its request gave up, so it comes about 100 ms into
    // this read, whose own reply takes 200 ms. A channel that took the first reply to arrive would
    // return 111 after 100 ms, not 222 after 200.
    m_pHead->Faults().Add({EQxSimFault::DelayReply, keXilinxCmd_ReadReg, 1, 200});
    tp = Clock::now();
    EXPECT_EQ(m_pExec->ReadReg(0x500024, &nRead, 4), 0);
    EXPECT_EQ(nRead, 222u);
    EXPECT_GE(MsSince(tp), 150);  // its own reply, not the late one that came first
    EXPECT_NE(ReadLog().find("Wait Seq"), std::string::npos);
}

TEST_F(CommandChannel, CutConnectionGoesOfflineAndReconnects)
{
    qxtest::RecordingCallBack oCallBack;
    Connect(&oCallBack);
    m_pHead->Faults().Add({EQxSimFault::CutConnection, keXilinxCmd_ReadReg, 1, 0});
    uint32_t nRead = 0;
    const auto tp = Clock::now();
    EXPECT_EQ(m_pExec->ReadReg(0x10008C, &nRead, 4), QXLD_E_OFFLINE);
    // The cut itself ends the wait; the caller does not sit out the timeout.
    EXPECT_LT(MsSince(tp), static_cast<int64_t>(kTimeoutMs));
    EXPECT_FALSE(m_pExec->IsOnline());
    ASSERT_TRUE(oCallBack.WaitStatus(1000));
    // Status 4 is the first one the callback hears after the connection is lost.
    EXPECT_EQ(oCallBack.Status().front(), 4);

    // While offline nothing goes out.
    m_pHead->ClearRequests();
    // Refused on our side: the request list stays empty, for commands with and without a reply.
    EXPECT_EQ(m_pExec->ReadReg(0x10008C, &nRead, 4), QXLD_E_OFFLINE);
    EXPECT_EQ(m_pExec->SendOneWay(20, nullptr, 0), QXLD_E_OFFLINE);
    EXPECT_TRUE(m_pHead->Requests().empty());

    uint8_t byIP[4];
    // ReConnect takes the address as four bytes in network order, which is what inet_pton writes.
    ASSERT_EQ(inet_pton(AF_INET, m_strIP.c_str(), byIP), 1);
    EXPECT_EQ(m_pExec->ReConnect(byIP), 0);
    EXPECT_TRUE(m_pExec->IsOnline());
    const uint32_t nValue = 5;
    // Write and read both work again on the same executer, so no new one is needed after a cut.
    EXPECT_EQ(m_pExec->WriteReg(0x10008C, &nValue, 4), 0);
    EXPECT_EQ(m_pExec->ReadReg(0x10008C, &nRead, 4), 0);
    EXPECT_EQ(nRead, 5u);
}

TEST_F(CommandChannel, ReconnectToNobodyStaysOffline)
{
    Connect();
    // Refusing comes before cutting, so that no new connection slips in between. The pause below
    // gives the head time to close its listener.
    m_pHead->Faults().SetRefuseConnections(true);
    m_pHead->CutConnections();
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    uint8_t byIP[4];
    ASSERT_EQ(inet_pton(AF_INET, m_strIP.c_str(), byIP), 1);
    EXPECT_EQ(m_pExec->ReConnect(byIP), QXLD_E_TCP_CONNECT);
    EXPECT_FALSE(m_pExec->IsOnline());
    uint32_t nRead = 0;
    EXPECT_EQ(m_pExec->ReadReg(0x10008C, &nRead, 4), QXLD_E_OFFLINE);
}

TEST_F(CommandChannel, HeartbeatAcknowledgementHoldsTheNextCommandBack)
{
    Connect();
    m_pHead->Faults().Add({EQxSimFault::DelayReply, keXilinxCmd_HeartBeat, 1, 250});
    QxRef<IQxSignal> pSignal;
    auto tp = Clock::now();
    EXPECT_EQ(m_pExec->SendCommandNoReply(keXilinxCmd_HeartBeat, nullptr, 0, pSignal.Out()), 0);
    // The call returns once the heartbeat is sent, well before the acknowledgement that is due
    // after 250 ms.
    EXPECT_LT(MsSince(tp), 150);
    ASSERT_TRUE(pSignal);
    uint32_t nRead = 0;
    EXPECT_EQ(m_pExec->ReadReg(0x10008C, &nRead, 4), 0);
    // The read is answered without delay of its own, so the time is spent waiting for the
    // heartbeat's acknowledgement. 200 instead of 250 leaves some margin.
    EXPECT_GE(MsSince(tp), 200);
    // A wait of 0 only looks at the state: the signal was already raised by the time the read
    // returned.
    EXPECT_EQ(pSignal->GetState(0), IQxSignal::keRaised);
    const auto vetBeat = Seen(keXilinxCmd_HeartBeat);
    const auto vetRead = Seen(keXilinxCmd_ReadReg);
    ASSERT_EQ(vetBeat.size(), 1u);
    ASSERT_EQ(vetRead.size(), 1u);
    EXPECT_GE(vetRead[0].tpIn, vetBeat[0].tpReplyDue);  // not sent before the acknowledgement
}

TEST_F(CommandChannel, UnansweredHeartbeatHoldsTheNextCommandForItsTimeOut)
{
    Connect();
    m_pHead->Faults().Add({EQxSimFault::DropReply, keXilinxCmd_HeartBeat, 1, 0});
    QxRef<IQxSignal> pSignal;
    const auto tp = Clock::now();
    EXPECT_EQ(m_pExec->SendCommandNoReply(keXilinxCmd_HeartBeat, nullptr, 0, pSignal.Out()), 0);
    // The bound below is measured from the heartbeat's sending, so this pause may count as part of
    // the hold.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    uint32_t nRead = 0;
    // An acknowledgement that never comes delays the next command but does not make it fail.
    EXPECT_EQ(m_pExec->ReadReg(0x10008C, &nRead, 4), 0);
    EXPECT_GE(MsSince(tp), static_cast<int64_t>(kTimeoutMs) - 5);
    // The signal is neither raised nor cancelled when the hold runs out, so a caller must not wait
    // on it without a limit.
    EXPECT_EQ(pSignal->GetState(0), IQxSignal::kePending);
}

TEST_F(CommandChannel, DroppedConnectionCancelsAPendingAcknowledgement)
{
    Connect();
    m_pHead->Faults().Add({EQxSimFault::CutConnection, keXilinxCmd_HeartBeat, 1, 0});
    QxRef<IQxSignal> pSignal;
    EXPECT_EQ(m_pExec->SendCommandNoReply(keXilinxCmd_HeartBeat, nullptr, 0, pSignal.Out()), 0);
    // Whoever waits on the signal is released with a state of its own and can tell a lost
    // connection from an acknowledgement.
    EXPECT_EQ(pSignal->GetState(2000), IQxSignal::keCancelled);
}

TEST_F(CommandChannel, PushArrivingWhileARequestWaitsReachesTheCallback)
{
    qxtest::RecordingCallBack oCallBack;
    Connect(&oCallBack);
    const std::vector<uint8_t> vetPush = {17, 0, 0, 0, 0xAB, 0xCD};
    // The handler runs in the head when the read reaches it. Together with the delay planted
    // below, the push arrives about 100 ms before the reply, while the caller is waiting.
    m_pHead->Registers().AddU32(0x500030, 0, [&](const uint8_t*, uint32_t, std::vector<uint8_t>& out) {
        m_pHead->Push(keXilinxCmd_TypedPush, vetPush);  // goes out before the reply
        out = {9, 0, 0, 0};
        return 0;
    });
    m_pHead->Faults().Add({EQxSimFault::DelayReply, keXilinxCmd_ReadReg, 1, 100});
    uint32_t nRead = 0;
    EXPECT_EQ(m_pExec->ReadReg(0x500030, &nRead, 4), 0);
    EXPECT_EQ(nRead, 9u);
    ASSERT_TRUE(oCallBack.WaitPackets(1, 1000));
    const auto vet = oCallBack.Packets();
    ASSERT_EQ(vet.size(), 1u);
    EXPECT_EQ(vet[0].nType, 3u);
    EXPECT_EQ(vet[0].nCommand, 17u);
    // The callback gets the payload whole, including its first four bytes.
    EXPECT_EQ(vet[0].vetData, vetPush);
}

TEST_F(CommandChannel, UnclaimedReplyDataGoesToTheCallback)
{
    qxtest::RecordingCallBack oCallBack;
    Connect(&oCallBack);
    m_pHead->SetCommand(40, [](const SQxSimPacket&, std::vector<uint8_t>& out) {
        out = {1, 2, 3};
        return 0;
    });
    EXPECT_EQ(m_pExec->SendCommandNoReply(40, nullptr, 0), 0);
    ASSERT_TRUE(oCallBack.WaitPackets(1, 1000));
    // Type 2 marks a reply. Nobody waits for this one, so its data goes to the callback, without
    // the result code in front.
    EXPECT_EQ(oCallBack.Packets()[0].nType, 2u);
    EXPECT_EQ(oCallBack.Packets()[0].vetData, (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(CommandChannel, RepliesInOneByteChunksAndAfterJunkAreRead)
{
    Connect();
    char szName[32] = {};
    // Each byte comes alone, so header and payload are both split at every possible place and have
    // to be collected.
    m_pHead->Faults().SetChunking(1);
    EXPECT_EQ(m_pExec->ReadReg(0x1000B4, szName, 32), 0);
    EXPECT_STREQ(szName, "Sim Kestrin");

    m_pHead->Faults().SetChunking(0);
    // 37 stray bytes stand in front of the reply; the receiver has to skip them and find the
    // packet's start.
    m_pHead->Faults().Add({EQxSimFault::JunkBefore, keXilinxCmd_ReadReg, 1, 37});
    std::memset(szName, 0, sizeof(szName));
    EXPECT_EQ(m_pExec->ReadReg(0x1000B4, szName, 32), 0);
    EXPECT_STREQ(szName, "Sim Kestrin");

    m_pHead->Faults().SetChunking(5);
    m_pHead->Faults().SetJunkBeforeNextPacket(11);
    // Starts at 1, so the 0 checked below must have been read from the head. Chunks of 5 bytes and
    // 11 stray bytes are combined here.
    uint32_t nRead = 1;
    EXPECT_EQ(m_pExec->ReadReg(0x10008C, &nRead, 4), 0);
    EXPECT_EQ(nRead, 0u);
}

TEST_F(CommandChannel, ReplyShorterThanItsCodeFailsAtOnce)
{
    Connect();
    // A payload of 2 bytes cannot hold the result code that leads a reply, so there is nothing to
    // return from the head.
    m_pHead->Faults().Add({EQxSimFault::ShortPayload, keXilinxCmd_ReadReg, 1, 2});
    uint32_t nRead = 0x77;
    const auto tp = Clock::now();
    EXPECT_EQ(m_pExec->ReadReg(0x10008C, &nRead, 4), QXLD_E_SHORT_PACKET);
    // The broken reply is matched to its request and fails it at once, well inside the timeout.
    EXPECT_LT(MsSince(tp), static_cast<int64_t>(kTimeoutMs));
    EXPECT_EQ(nRead, 0x77u);
    EXPECT_NE(ReadLog().find("Reply Too Short 2"), std::string::npos);
    // The next read succeeds, so the short reply left nothing behind in the stream.
    EXPECT_EQ(m_pExec->ReadReg(0x10008C, &nRead, 4), 0);
}

TEST_F(CommandChannel, OneWayPacketIsNotAnswered)
{
    Connect();
    const uint8_t byData[3] = {7, 8, 9};
    EXPECT_EQ(m_pExec->SendOneWay(keXilinxCmd_PetaData, byData, 3), 0);
    uint32_t nRead = 0;
    EXPECT_EQ(m_pExec->ReadReg(0x10008C, &nRead, 4), 0);  // the channel is free at once
    const auto vet = Seen(keXilinxCmd_PetaData);
    ASSERT_EQ(vet.size(), 1u);
    EXPECT_EQ(vet[0].nType, 3u);
    EXPECT_EQ(vet[0].nPayloadLength, 3u);
    // The head records the packet but sends no answer, so nothing may wait for one.
    EXPECT_FALSE(vet[0].bReplied);
}

TEST_F(CommandChannel, ManyThreadsEachGetTheirOwnReply)
{
    Connect();
    constexpr int kThreads = 8;
    constexpr int kReads = 100;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread reads a register with a value of its own, 1000 to 1007, so a reply handed to
        // the wrong thread shows up as a wrong number and not only as an error.
        m_pHead->Registers().AddU32(0x600000 + 4 * t, 1000 + t);
    }
    std::atomic<int> nWrong{0};
    std::vector<std::thread> vetThreads;
    for (int t = 0; t < kThreads; ++t) {
        vetThreads.emplace_back([&, t] {
            for (int i = 0; i < kReads; ++i) {
                uint32_t n = 0;
                // The threads only count mistakes; the single check is made after all of them have
                // been joined.
                if (m_pExec->ReadReg(0x600000 + 4 * t, &n, 4) != 0 || n != static_cast<uint32_t>(1000 + t)) {
                    ++nWrong;
                }
            }
        });
    }
    for (auto& th : vetThreads) {
        th.join();
    }
    EXPECT_EQ(nWrong.load(), 0);
}

// Every read pushes a packet just before its reply, so callers queued for the channel keep
// meeting frames that are not theirs: each push and each reply still arrives once.
TEST_F(CommandChannel, PushesAmongQueuedReadsAllArriveAndOneAfterwardToo)
{
    qxtest::RecordingCallBack oCallBack;
    Connect(&oCallBack);
    constexpr int kThreads = 8;
    constexpr int kReads = 40;
    std::atomic<uint32_t> nPushed{0};
    m_pHead->Registers().AddU32(0x500040, 0, [&](const uint8_t*, uint32_t, std::vector<uint8_t>& out) {
        // Pushes are numbered 0, 1, 2 and so on, in the order the head handles the reads. With 8
        // threads and 20 of these reads each, there are 160.
        const uint32_t n = nPushed.fetch_add(1);
        std::vector<uint8_t> vetPush(4);
        QxWire::PutU32LE(vetPush.data(), n);
        m_pHead->Push(keXilinxCmd_TypedPush, vetPush);
        out = {7, 0, 0, 0};
        return 0;
    });
    std::atomic<int> nWrong{0};
    std::vector<std::thread> vetThreads;
    for (int t = 0; t < kThreads; ++t) {
        vetThreads.emplace_back([&] {
            for (int i = 0; i < kReads; ++i) {
                uint32_t n = 0;
                // Plain register reads in between keep the channel's queue moving.
                if (m_pExec->ReadReg(i % 2 == 0 ? 0x500040 : 0x10008C, &n, 4) != 0 || (i % 2 == 0 && n != 7)) {
                    ++nWrong;
                }
            }
        });
    }
    for (auto& th : vetThreads) {
        th.join();
    }
    EXPECT_EQ(nWrong.load(), 0);
    const uint32_t nTotal = nPushed.load();
    // Replies may have been delivered before the callback has seen the last pushes, so the count
    // is waited for.
    ASSERT_TRUE(oCallBack.WaitPackets(nTotal, 5000));
    // No command is waiting any more, so the channel has to be listening by itself. The value
    // cannot be mistaken for a push number.
    m_pHead->Push(keXilinxCmd_TypedPush, {0xEE, 0xEE, 0xEE, 0xEE});
    ASSERT_TRUE(oCallBack.WaitPackets(nTotal + 1, 2000)) << "a push after the last command is heard";
    std::vector<uint32_t> vetSeen;
    for (const auto& r : oCallBack.Packets()) {
        ASSERT_EQ(r.vetData.size(), 4u);
        vetSeen.push_back(QxWire::GetU32LE(r.vetData.data()));
    }
    ASSERT_EQ(vetSeen.size(), nTotal + 1);
    // Checked and removed before sorting, while the list is still in order of arrival.
    EXPECT_EQ(vetSeen.back(), 0xEEEEEEEEu);
    vetSeen.pop_back();
    std::sort(vetSeen.begin(), vetSeen.end());
    for (uint32_t i = 0; i < nTotal; ++i) {
        // After sorting, the list must be exactly 0 to nTotal - 1: a lost push leaves a gap and a
        // doubled one repeats a number.
        EXPECT_EQ(vetSeen[i], i);
    }
}

// A read leaves the socket to the command queued behind it; when that command fails before it
// sends anything, the channel must still hear the head's pushes.
TEST_F(CommandChannel, CommandFailingBeforeItSendsLeavesPushesHeard)
{
    SQxHeadTiming sTiming = QxHeadTiming::Get();
    // Longer than the 500 ms delay planted below, so the read ends with its reply and not with a
    // timeout.
    sTiming.nCommandTimeoutMs = 5000;  // the read below is answered late on purpose
    QxHeadTiming::SetForTest(sTiming);
    qxtest::RecordingCallBack oCallBack;
    Connect(&oCallBack);
    m_pHead->Faults().Add({EQxSimFault::DelayReply, keXilinxCmd_ReadReg, 1, 500});
    std::thread oReader([&] {
        uint32_t n = 0;
        EXPECT_EQ(m_pExec->ReadReg(0x10008C, &n, 4), 0);
    });
    // Gives the reader time to send its request and take the channel, so that the command below
    // queues behind it for the remaining 400 ms or so.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Data announced but missing: refused after it has waited for the channel.
    IQxMemBlock* pIReply = nullptr;
    // Null data with a length of 8 is an error found only when the command's turn has come. The
    // reply pointer stays null, so there is nothing to release.
    EXPECT_EQ(m_pExec->SendCommand(40, nullptr, 8, &pIReply), QXLD_E_UNKNOWN_COMMAND);
    EXPECT_EQ(pIReply, nullptr);
    // Once the reader is joined neither command is active, and the push can only be heard by the
    // channel's own listening.
    oReader.join();
    m_pHead->Push(keXilinxCmd_TypedPush, {1, 2, 3, 4});
    ASSERT_TRUE(oCallBack.WaitPackets(1, 2000));
    EXPECT_EQ(oCallBack.Packets()[0].vetData, (std::vector<uint8_t>{1, 2, 3, 4}));
}

class DataArea : public qxtest::SimHeadTest {};

std::vector<uint8_t> ChannelPattern(size_t n)
{
    std::vector<uint8_t> vet(n);
    for (size_t i = 0; i < n; ++i) {
        // i * 7 alone repeats every 256 bytes; adding i >> 8 shifts each such block by one. Byte 0
        // is 0 while byte 0x8000 is 128, so the first two pieces cannot be swapped unnoticed.
        vet[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    }
    return vet;
}

TEST_F(DataArea, ReadOfOddLengthGoesInPieces)
{
    Connect();
    const uint32_t nArea = 0x68000000;
    // 0x10001 bytes make two full pieces of 0x8000 and a last one of a single byte.
    const std::vector<uint8_t> vetData = ChannelPattern(0x10001);
    m_pHead->Flash().Write(nArea, vetData.data(), 0x10001);
    std::vector<uint8_t> vetOut(0x10001, 0);
    EXPECT_EQ(ReadDataArea(m_pExec.Get(), nArea, vetOut.data(), 0x10001, nullptr, 0, keXilinxCmd_ReadDataArea), 0);
    EXPECT_EQ(vetOut, vetData);

    const auto vet = Seen(keXilinxCmd_ReadDataArea);
    // For the begin step nA is the whole length; for a piece nA is the offset and nB the length of
    // that piece.
    struct SStep {
        uint32_t nStep, nA, nB;
    };
    // Step 1 begins, 2 moves a piece and 3 ends. An end is sent before the begin as well as after
    // the last piece.
    const SStep kSteps[] = {{3, 0, 0}, {1, 0x10001, 0}, {2, 0, 0x8000}, {2, 0x8000, 0x8000}, {2, 0x10000, 1}, {3, 0, 0}};
    ASSERT_EQ(vet.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const uint8_t* p = vet[i].vetPayload.data();
        EXPECT_EQ(QxWire::GetU32LE(p), nArea);
        EXPECT_EQ(QxWire::GetU32LE(p + 4), kSteps[i].nStep);
        // Each request starts with the area and the step, 8 bytes. Begin adds one word for 12, a
        // piece adds two for 16.
        if (kSteps[i].nStep == 1) {
            EXPECT_EQ(vet[i].nPayloadLength, 12u);
            EXPECT_EQ(QxWire::GetU32LE(p + 8), kSteps[i].nA);
        } else if (kSteps[i].nStep == 2) {
            EXPECT_EQ(vet[i].nPayloadLength, 16u);
            EXPECT_EQ(QxWire::GetU32LE(p + 8), kSteps[i].nA);
            EXPECT_EQ(QxWire::GetU32LE(p + 12), kSteps[i].nB);
        } else {
            EXPECT_EQ(vet[i].nPayloadLength, 8u);
        }
    }
}

TEST_F(DataArea, WriteThenReadBackWithPrefixFreeSteps)
{
    Connect();
    const uint32_t nArea = 0x69000000;
    const std::vector<uint8_t> vetData = ChannelPattern(0x8000 * 2 + 100);
    EXPECT_EQ(WriteDataArea(m_pExec.Get(), nArea, vetData.data(), static_cast<uint32_t>(vetData.size()), nullptr, 0,
                            keXilinxCmd_WriteDataArea, 0),
              0);
    std::vector<uint8_t> vetFlash(vetData.size());
    // Reads the simulated flash directly, so the written bytes are checked without the area read
    // command.
    m_pHead->Flash().Read(nArea, vetFlash.data(), static_cast<uint32_t>(vetFlash.size()));
    EXPECT_EQ(vetFlash, vetData);
    const auto vet = Seen(keXilinxCmd_WriteDataArea);
    ASSERT_EQ(vet.size(), 6u);  // end, begin, three pieces, end
    // A piece carries area, step, offset and length, 16 bytes, followed by its data.
    EXPECT_EQ(vet[2].nPayloadLength, 16u + 0x8000);
    EXPECT_EQ(vet[4].nPayloadLength, 16u + 100);

    // An empty area: end, begin with length 0, end.
    m_pHead->ClearRequests();
    // Null data is accepted with length 0, and no piece is sent.
    EXPECT_EQ(WriteDataArea(m_pExec.Get(), nArea, nullptr, 0, nullptr, 0, keXilinxCmd_WriteDataArea, 0), 0);
    EXPECT_EQ(Seen(keXilinxCmd_WriteDataArea).size(), 3u);
}

TEST_F(DataArea, ShortPieceReplyFailsAndStops)
{
    Connect();
    // A count of -1 keeps the fault in place for every reply to this command. The first piece asks
    // for 0x8000 bytes and gets 100; the second, of 0x1000, is never asked for.
    m_pHead->Faults().Add({EQxSimFault::ReplyDataLength, keXilinxCmd_ReadDataArea, -1, 100});
    std::vector<uint8_t> vetOut(0x9000, 0xEE);
    EXPECT_EQ(ReadDataArea(m_pExec.Get(), 0x68000000, vetOut.data(), 0x9000, nullptr, 0, keXilinxCmd_ReadDataArea),
              QXLD_E_REG_LENGTH);
    EXPECT_EQ(vetOut[0], 0xEE);  // nothing of the short piece was copied
    const auto vet = Seen(keXilinxCmd_ReadDataArea);
    ASSERT_EQ(vet.size(), 3u);  // end, begin, the first piece: no end after a failure
}

TEST_F(DataArea, HeadRefusalEndsTheTransferWithItsCode)
{
    Connect();
    // A piece beyond the begun length is refused by the head.
    m_pHead->SetCommand(keXilinxCmd_ReadDataArea, [](const SQxSimPacket& s, std::vector<uint8_t>&) {
        // The word at offset 4 is the step, so it is the begin that is refused with -77, while
        // other steps are answered with 0.
        return QxWire::GetU32LE(s.vetPayload.data() + 4) == 1 ? -77 : 0;
    });
    std::vector<uint8_t> vetOut(10);
    EXPECT_EQ(ReadDataArea(m_pExec.Get(), 0x1000, vetOut.data(), 10, nullptr, 0, keXilinxCmd_ReadDataArea), -77);
    // The leading end and the refused begin. The transfer stops there, without pieces and without
    // a closing end, and the head's code reaches the caller unchanged.
    EXPECT_EQ(Seen(keXilinxCmd_ReadDataArea).size(), 2u);
}

}  // namespace
