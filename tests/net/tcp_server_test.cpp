/*
 * Drives a TCP server from outside with plain loopback sockets and compares what the listener
 * object, the peers and the client count each report. A fixture creates the server and sets its
 * address, a case picks raw or framed mode while starting to listen, and the peer side is then
 * worked by hand. Events arrive on server threads and land in a Collector, whose bounded waits let
 * the test thread check results only once they exist. The later cases cover the client table's
 * limit, stalled and idle peers, release, and concurrent sending.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "kernel/safe.h"
#include "net/net_timing.h"
#include "net/tcp_server.h"
#include "net/tcp_test_util.h"
#include "support/test_env.h"

namespace {

using namespace nettest;
using Clock = std::chrono::steady_clock;

// The collector is declared after the server reference and so would be destroyed first. TearDown
// therefore releases the server explicitly while the listener it calls is still alive.
class TcpServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_strIP = qxtest::UniqueLoopback();
        ASSERT_TRUE(QxCreateTCPServer(nullptr, m_pServer.Out()));
        // The address has to be set before Listen; ListenAndSendEdgeCases checks that it is
        // refused afterwards.
        ASSERT_TRUE(m_pServer->SetListenAddress(m_strIP.c_str()));
    }
    void TearDown() override
    {
        // Releasing first ends the client threads, so limits a case has overridden stay in force
        // until nothing uses them. This also runs after cases that released the server themselves.
        m_pServer.Reset();
        QxNetTiming::Reset();
    }
    // Installing a protocol record selects framed delivery; without one, bytes are delivered in
    // chunks as they arrive. A failed ASSERT here returns from this helper only, not from the
    // calling test.
    void Listen(bool bFramed)
    {
        if (bFramed) {
            const SQxProtocolInfo s = DefaultProtocol();
            ASSERT_TRUE(m_pServer->SetProtocolInfo(&s));
        }
        // Port 0 lets the system choose a free port, which Connect reads back through
        // GetListenPort.
        ASSERT_EQ(m_pServer->Listen(0, &m_oCollector), 0);
        ASSERT_TRUE(m_pServer->IsListening());
    }
    int Connect() { return RawConnect(m_strIP, m_pServer->GetListenPort()); }
    // Polls every 2 ms for up to 5 s. The loop ends once the count reaches or passes n, but the
    // final comparison wants equality: waiting for 1 while 2 are counted returns false at once.
    bool WaitClientCount(int n)
    {
        const auto tpEnd = Clock::now() + 5s;
        while (m_pServer->GetClientCount() < n && Clock::now() < tpEnd) {
            std::this_thread::sleep_for(2ms);
        }
        return m_pServer->GetClientCount() == n;
    }

    std::string m_strIP;
    QxRef<IQxTCPServer> m_pServer;
    Collector m_oCollector;
};

TEST_F(TcpServer, RawModeDeliversChunksAsTheyArrive)
{
    Listen(false);
    Fd oPeer(Connect());
    ASSERT_GE(oPeer.Get(), 0);
    const Bytes ten = ToBytes("0123456789");
    ASSERT_TRUE(SendRaw(oPeer.Get(), ten));
    ASSERT_TRUE(m_oCollector.WaitFrames(1));
    // One small send over loopback is expected to surface as one chunk, so the first entry must
    // hold all ten bytes.
    EXPECT_EQ(m_oCollector.Frames()[0], ten);
    EXPECT_EQ(m_pServer->GetClientCount(), 1);
}

TEST_F(TcpServer, ListenAndSendEdgeCases)
{
    EXPECT_FALSE(m_pServer->IsListening());
    EXPECT_EQ(m_pServer->GetListenPort(), -1);
    EXPECT_EQ(m_pServer->Listen(0, nullptr), -1) << "a listener is required";
    Listen(false);
    const int nPort = m_pServer->GetListenPort();
    EXPECT_GT(nPort, 0);
    // Listening again reports success, yet the port read before must stay the same.
    EXPECT_EQ(m_pServer->Listen(0, &m_oCollector), 0);
    EXPECT_EQ(m_pServer->GetListenPort(), nPort) << "a second Listen changes nothing";
    EXPECT_FALSE(m_pServer->SetListenAddress("127.0.0.1"));
    EXPECT_FALSE(m_pServer->Reserved());

    Fd oPeer(Connect());
    ASSERT_TRUE(WaitClientCount(1));
    ASSERT_TRUE(SendRaw(oPeer.Get(), ToBytes("hi")));
    ASSERT_TRUE(m_oCollector.WaitFrames(1));
    // This is the server's own handle for the connection, learnt from the delivery; the peer's
    // descriptor is a different number.
    const QxSocket nClient = m_oCollector.Sockets()[0];
    const uint8_t by[3] = {1, 2, 3};
    EXPECT_FALSE(m_pServer->SendData(nClient, by, 0));
    EXPECT_FALSE(m_pServer->SendData(nClient, nullptr, 3));
    EXPECT_FALSE(m_pServer->SendData(nClient + 1000, by, 3)) << "not a served client";
    EXPECT_FALSE(m_pServer->SendMemBlock(nClient, nullptr));
    ASSERT_TRUE(m_pServer->SendData(nClient, by, 3));
    QxRef<IQxMemBlock> pBlock;
    ASSERT_TRUE(QxCreateCustomMemBlock(2, pBlock.Out()));
    ASSERT_TRUE(m_pServer->SendMemBlock(nClient, pBlock.Get()));
    // Three bytes from SendData, then the two zero bytes of the block. Anything written by one of
    // the refused calls above would shift this result.
    EXPECT_EQ(RecvRaw(oPeer.Get(), 5), (Bytes{1, 2, 3, 0, 0}));
}

TEST_F(TcpServer, BusyPortFailsAndCanBeRetried)
{
    // Holds the port on the same address for the whole case, so the server's first attempt
    // collides with it.
    RawListener oOther(m_strIP);
    EXPECT_EQ(m_pServer->Listen(oOther.Port(), &m_oCollector), -1);
    EXPECT_FALSE(m_pServer->IsListening());
    // A failed attempt must leave the server able to listen with the same listener.
    EXPECT_EQ(m_pServer->Listen(0, &m_oCollector), 0);
    EXPECT_TRUE(m_pServer->IsListening());
    Fd oPeer(Connect());
    EXPECT_TRUE(WaitClientCount(1));
}

TEST_F(TcpServer, RefusedPeerIsClosedAndPrinted)
{
    // Set before listening so that the very first peer is already refused.
    m_oCollector.SetAccept(false);
    Listen(false);
    ::testing::internal::CaptureStdout();
    Fd oPeer(Connect());
    ASSERT_GE(oPeer.Get(), 0);
    // The close is awaited before the capture ends, because the drop line has to be in the
    // captured text by then.
    const bool bClosed = SeesClose(oPeer.Get());
    const std::string strOut = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(bClosed);
    // The peer's local address is the far address from the server's side, so it is the one that
    // gets checked and printed.
    const std::string strPeerIP = SocketAddress(oPeer.Get(), true);
    EXPECT_NE(strOut.find("Drop IP " + strPeerIP + " \r\n"), std::string::npos) << strOut;
    ASSERT_EQ(m_oCollector.Checked().size(), 1u);
    EXPECT_EQ(m_oCollector.Checked()[0], strPeerIP);
    EXPECT_EQ(m_pServer->GetClientCount(), 0);
}

TEST_F(TcpServer, TakenOverSocketBelongsToTheListener)
{
    m_oCollector.SetTakeOver(true);
    Listen(false);
    Fd oPeer(Connect());
    ASSERT_TRUE(m_oCollector.WaitNewClients(1));
    Fd oTaken(m_oCollector.NewClients()[0]);  // ours to close now
    const uint8_t by[1] = {1};
    // The server keeps no entry for a socket the listener took, so sending through it must fail
    // even though the connection is open.
    EXPECT_FALSE(m_pServer->SendData(oTaken.Get(), by, 1));
    ASSERT_TRUE(SendRaw(oPeer.Get(), ToBytes("abc")));
    EXPECT_EQ(RecvRaw(oTaken.Get(), 3), ToBytes("abc")) << "nobody else reads the taken socket";
    EXPECT_TRUE(m_oCollector.Frames().empty());
    EXPECT_EQ(m_pServer->GetClientCount(), 0);
}

TEST_F(TcpServer, DisconnectedClientStillCounts)
{
    Listen(false);
    {
        Fd oPeer(Connect());
        // The client must be counted before the scope ends and closes the peer, so that what
        // follows is a disconnect of a served client.
        ASSERT_TRUE(WaitClientCount(1));
    }
    ASSERT_TRUE(m_oCollector.WaitDisconnect());
    EXPECT_EQ(m_oCollector.LastReason(), 1);
    EXPECT_EQ(m_pServer->GetClientCount(), 1);
    Fd oSecond(Connect());
    EXPECT_TRUE(WaitClientCount(2));
}

// Peers that come and go must not pile up threads and descriptors without end: a full table
// drops the clients that have ended, and refuses a newcomer while all are still connected.
TEST_F(TcpServer, ClientTableIsBoundedAndEndedClientsMakeRoom)
{
    constexpr int kMax = static_cast<int>(QxTCPServerLimits::kMaxClients);
    constexpr int kGone = 10;
    Listen(false);
    // Keeps every peer open until it is reset by hand, so the table fills with live clients.
    std::vector<Fd> vetPeers;
    for (int i = 0; i < kMax; ++i) {
        vetPeers.emplace_back(Connect());
        ASSERT_GE(vetPeers.back().Get(), 0);
        ASSERT_TRUE(WaitClientCount(i + 1));  // one at a time: no backlog overflow, no SYN resends
    }

    ::testing::internal::CaptureStderr();
    {
        Fd oRefused(Connect());
        ASSERT_GE(oRefused.Get(), 0);  // the kernel completes the handshake
        EXPECT_TRUE(SeesClose(oRefused.Get())) << "a peer beyond a table of live clients is closed";
    }
    const std::string strLog = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(strLog.find("refusing client"), std::string::npos) << strLog;
    // The refused peer must leave no entry behind.
    EXPECT_EQ(m_pServer->GetClientCount(), kMax);

    for (int i = 0; i < kGone; ++i) {
        // Only the first ten are closed; the last peer stays connected for the check at the end.
        vetPeers[static_cast<size_t>(i)].Reset();
    }
    const auto tpEnd = Clock::now() + 5s;
    while (m_oCollector.Disconnects() < kGone && Clock::now() < tpEnd) {
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_EQ(m_oCollector.Disconnects(), kGone);
    EXPECT_EQ(m_pServer->GetClientCount(), kMax) << "ended clients count until room is needed";

    Fd oLate(Connect());
    ASSERT_TRUE(SendRaw(oLate.Get(), ToBytes("late")));
    ASSERT_TRUE(m_oCollector.WaitFrames(1));
    EXPECT_EQ(m_oCollector.Frames()[0], ToBytes("late"));
    // One newcomer clears out all ten ended clients, not just one: the count falls by 10 and rises
    // by 1. Freeing a single slot would have left it at kMax.
    EXPECT_EQ(m_pServer->GetClientCount(), kMax - kGone + 1);
    const QxSocket nLate = m_oCollector.Sockets()[0];
    const uint8_t by[2] = {7, 8};
    ASSERT_TRUE(m_pServer->SendData(nLate, by, 2));
    EXPECT_EQ(RecvRaw(oLate.Get(), 2), (Bytes{7, 8}));
    // The clients still connected are served as before.
    ASSERT_TRUE(SendRaw(vetPeers.back().Get(), ToBytes("still")));
    ASSERT_TRUE(m_oCollector.WaitFrames(2));
}

TEST_F(TcpServer, StalledFrameBodyEndsTheClient)
{
    SQxNetTiming sTiming;
    // A short limit keeps the case quick; it is installed before Listen so that it already applies
    // when the client connects.
    sTiming.nServerBodyStallMs = 150;
    QxNetTiming::Set(sTiming);
    Listen(true);
    Fd oPeer(Connect());
    const Bytes frame = BuildFrame(DefaultProtocol(), Bytes(1000, 4));
    ::testing::internal::CaptureStderr();
    // 500 bytes take in the header and part of the 1000-byte body, so the server is left waiting
    // in the middle of a body.
    ASSERT_TRUE(SendRaw(oPeer.Get(), frame.data(), 500));
    const bool bDropped = m_oCollector.WaitDisconnect();
    const std::string strLog = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(bDropped);
    EXPECT_NE(strLog.find("Get Error Failed"), std::string::npos) << strLog;
    EXPECT_TRUE(SeesClose(oPeer.Get()));
    EXPECT_TRUE(m_oCollector.Frames().empty());
}

TEST_F(TcpServer, IdleClientBetweenFramesIsKept)
{
    SQxNetTiming sTiming;
    sTiming.nServerBodyStallMs = 100;
    QxNetTiming::Set(sTiming);
    Listen(true);
    Fd oPeer(Connect());
    const Bytes frame = BuildFrame(DefaultProtocol(), ToBytes("tick"));
    // A complete frame leaves the client between frames, where the body limit must not apply.
    ASSERT_TRUE(SendRaw(oPeer.Get(), frame));
    ASSERT_TRUE(m_oCollector.WaitFrames(1));
    std::this_thread::sleep_for(300ms);  // well past the body stall limit, but between frames
    ASSERT_TRUE(SendRaw(oPeer.Get(), frame));
    ASSERT_TRUE(m_oCollector.WaitFrames(2));
    EXPECT_EQ(m_oCollector.Disconnects(), 0);
}

TEST_F(TcpServer, StopListenAcceptsNoMoreClients)
{
    Listen(false);
    Fd oFirst(Connect());
    ASSERT_TRUE(WaitClientCount(1));
    // This ends accepting only: IsListening stays true and clients already connected keep their
    // service.
    m_pServer->StopListen();
    EXPECT_TRUE(m_pServer->IsListening());
    Fd oSecond(Connect());  // the kernel still completes the handshake
    // Nothing signals that an accept did not happen, so the pause gives a wrong one time to show
    // up in the count and in the checked addresses.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(m_pServer->GetClientCount(), 1);
    EXPECT_EQ(m_oCollector.Checked().size(), 1u);
    // The first client is still served.
    ASSERT_TRUE(SendRaw(oFirst.Get(), ToBytes("x")));
    EXPECT_TRUE(m_oCollector.WaitFrames(1));
}

// Releasing the server closes every client connection and ends every client thread, even
// with frames half received and clients idle.
TEST_F(TcpServer, ReleaseEndsEveryClient)
{
    Listen(true);
    std::vector<Fd> vetPeers;
    for (int i = 0; i < 6; ++i) {
        vetPeers.emplace_back(Connect());
    }
    ASSERT_TRUE(WaitClientCount(6));
    const Bytes frame = BuildFrame(DefaultProtocol(), Bytes(5000, 2));
    ASSERT_TRUE(SendRaw(vetPeers[0].Get(), frame.data(), 100));    // mid header... and body
    ASSERT_TRUE(SendRaw(vetPeers[1].Get(), frame.data(), 3000));
    const auto tpStart = Clock::now();
    m_pServer.Reset();
    // One peer has sent 100 bytes, one 3000, and four are idle. The bound catches a release that
    // sits waiting for the rest of a frame.
    EXPECT_LT(Clock::now() - tpStart, 2s);
    for (Fd& oPeer : vetPeers) {
        EXPECT_TRUE(SeesClose(oPeer.Get(), 1s));
    }
}

// Many clients at once while other threads send and count: the client table is shared.
TEST_F(TcpServer, ManyClientsEchoUnderConcurrentUse)
{
    // Sends each frame back from inside the server's callback and then records it. The
    // using-declaration keeps the one-argument overload visible, which the override would
    // otherwise hide.
    class Echo : public Collector {
    public:
        using Collector::OnRecvData;
        void OnRecvData(QxSocket nSocket, IQxMemBlock* pIMemBlock) override
        {
            const Bytes v = BlockBytes(pIMemBlock);
            m_pIServer->SendData(nSocket, v.data(), static_cast<int32_t>(v.size()));
            Collector::OnRecvData(nSocket, pIMemBlock);
        }
        IQxTCPServer* m_pIServer = nullptr;
    } oEcho;
    // Must be set before Listen, since callbacks use the pointer as soon as a client sends. It
    // does not own the server.
    oEcho.m_pIServer = m_pServer.Get();
    const SQxProtocolInfo s = DefaultProtocol();
    ASSERT_TRUE(m_pServer->SetProtocolInfo(&s));
    ASSERT_EQ(m_pServer->Listen(0, &oEcho), 0);
    const int nPort = m_pServer->GetListenPort();

    constexpr int kClients = 8;
    constexpr int kFrames = 20;
    std::atomic<bool> bStop{false};
    // Keeps reading the client table from another thread; -1 is no served client, so these sends
    // never reach a peer.
    std::thread oPoker([&] {
        const uint8_t by[1] = {0};
        while (!bStop) {
            m_pServer->GetClientCount();
            m_pServer->SendData(-1, by, 1);
            std::this_thread::sleep_for(1ms);
        }
    });
    std::atomic<int> nGood{0};
    std::vector<std::thread> vetClients;
    for (int c = 0; c < kClients; ++c) {
        // The client number is captured by value because the loop variable moves on; the rest can
        // be by reference since the threads are joined below.
        vetClients.emplace_back([&, c] {
            Fd oPeer(RawConnect(m_strIP, nPort));
            for (int i = 0; i < kFrames; ++i) {
                // Size and fill identify the sender: client 3 at step 5 sends 105 bytes of value
                // 3, so a reply that went to the wrong peer would not match.
                const Bytes frame = BuildFrame(s, Bytes(static_cast<size_t>(100 + i), static_cast<uint8_t>(c)));
                if (SendRaw(oPeer.Get(), frame) && RecvRaw(oPeer.Get(), frame.size()) == frame) {
                    ++nGood;
                }
            }
        });
    }
    for (std::thread& t : vetClients) {
        t.join();
    }
    bStop = true;
    // The poker uses the server reference, so it has to finish before that is reset.
    oPoker.join();
    EXPECT_EQ(nGood.load(), kClients * kFrames);
    // The peers closed when their threads ended, but ended clients still count.
    EXPECT_EQ(m_pServer->GetClientCount(), kClients);
    m_pServer.Reset();  // before the listener goes
}

// Replies from several threads to one client: each frame reaches it whole.
TEST_F(TcpServer, ConcurrentSendsToOneClientKeepFramesWhole)
{
    // Four senders queue behind one slow reader: under a loaded (sanitised) run a sender may
    // wait well past the real send wait for its turn, which is not what this case is about.
    SQxNetTiming sTiming = QxNetTiming::Get();
    sTiming.nSendWaitMs = 30000;
    QxNetTiming::Set(sTiming);
    Listen(false);
    Fd oPeer(Connect());
    // The greeting makes the server deliver something, which reveals the handle the senders need.
    ASSERT_TRUE(SendRaw(oPeer.Get(), ToBytes("hello")));
    ASSERT_TRUE(m_oCollector.WaitFrames(1));
    const QxSocket nClient = m_oCollector.Sockets()[0];
    constexpr int kThreads = 4;
    constexpr int kFrames = 3;
    constexpr size_t kBody = 6 * 1024 * 1024;  // larger than any send buffer: every send is partial
    const SQxProtocolInfo s = DefaultProtocol();
    const size_t nFrame = BuildFrame(s, Bytes(kBody)).size();
    Bytes received;
    // The reader has to run alongside the senders: 12 frames of 6 MiB fill the socket buffers, and
    // sending would stall with nobody draining them.
    std::thread oReader([&] { received = RecvRaw(oPeer.Get(), nFrame * kThreads * kFrames, 30s); });
    std::vector<std::thread> vetSenders;
    for (int t = 0; t < kThreads; ++t) {
        vetSenders.emplace_back([&, t] {
            const Bytes frame = BuildFrame(s, Bytes(kBody, static_cast<uint8_t>('a' + t)));
            for (int i = 0; i < kFrames; ++i) {
                // The result is not looked at here; a send that fell short shows up in the total
                // size below.
                m_pServer->SendData(nClient, frame.data(), static_cast<int32_t>(frame.size()));
            }
        });
    }
    for (std::thread& t : vetSenders) {
        t.join();
    }
    oReader.join();
    ASSERT_EQ(received.size(), nFrame * kThreads * kFrames);
    for (size_t nAt = 0; nAt < received.size(); nAt += nFrame) {
        const Bytes frame(received.begin() + static_cast<long>(nAt), received.begin() + static_cast<long>(nAt + nFrame));
        // Each body is a single repeated letter, so the byte at 20, already inside the body, tells
        // which sender the frame came from. The frame is rebuilt from it and compared whole; the
        // order of frames does not matter.
        ASSERT_EQ(frame, BuildFrame(s, Bytes(kBody, frame[20]))) << "frame at byte " << nAt << " is mixed";
    }
}

}  // namespace
