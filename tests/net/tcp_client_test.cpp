/*
 * Runs the TCP client against a raw listener and peer socket in the same process, so that a test
 * controls the bytes, closes and resets the client meets. The fixture makes a pool and a client
 * per test; ConnectPeer joins the client to a listener, and what its receive thread reports lands
 * in a collector that the tests wait on. Timeouts are process-wide settings: a test sets them
 * before it connects, and TearDown puts the defaults back. Later cases cover several threads
 * sending at once, Disconnect called from within a callback, and pools that fail.
 */
#include <gtest/gtest.h>

#include <sys/ioctl.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "kernel/safe.h"
#include "net/net_timing.h"
#include "net/tcp_client.h"
#include "net/tcp_test_util.h"
#include "support/test_env.h"

namespace {

using namespace nettest;
using Clock = std::chrono::steady_clock;

class TcpClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_strIP = qxtest::UniqueLoopback();
        ASSERT_TRUE(QxCreateRandomMemPool(1.0, m_pPool.Out()));
        ASSERT_TRUE(QxCreateTCPClient(m_pPool.Get(), m_pClient.Out()));
    }
    void TearDown() override
    {
        m_pClient.Reset();  // its thread calls the collector
        // The timings are shared by the whole process; left changed, they would reach the next
        // test, and one test checks the default of 500 ms.
        QxNetTiming::Reset();
    }

    // Connects the client to a fresh listener and returns the accepted peer.
    int ConnectPeer(RawListener& oListener, IQxTCPClientNotify* pINotify)
    {
        // Connect can succeed before Accept is called, since the kernel finishes the handshake for
        // a listening socket. The caller owns the returned descriptor; -1 means that the connect
        // or the accept failed.
        if (!m_pClient->Connect(m_strIP.c_str(), oListener.Port(), pINotify)) {
            return -1;
        }
        return oListener.Accept();
    }

    std::string m_strIP;
    QxRef<IQxRandomMemBlockPool> m_pPool;
    QxRef<IQxTCPClient> m_pClient;
    // Declared last, so destroyed first: without the release in TearDown the receive thread could
    // still call a collector that is gone.
    Collector m_oCollector;
};

TEST(TcpClientCreate, NeedsAPoolAndAnOutPointer)
{
    // A junk value that is not null shows that the factory itself clears the out pointer when it
    // fails.
    IQxTCPClient* pIClient = reinterpret_cast<IQxTCPClient*>(0x1);
    EXPECT_FALSE(QxCreateTCPClient(nullptr, &pIClient));
    EXPECT_EQ(pIClient, nullptr);
    QxRef<IQxRandomMemBlockPool> pPool;
    ASSERT_TRUE(QxCreateRandomMemPool(1.0, pPool.Out()));
    EXPECT_FALSE(QxCreateTCPClient(pPool.Get(), nullptr));
}

TEST_F(TcpClient, SendDataEdgeCases)
{
    const uint8_t by[4] = {1, 2, 3, 4};
    EXPECT_FALSE(m_pClient->SendData(by, 4)) << "not connected";
    EXPECT_FALSE(m_pClient->IsConnected());
    EXPECT_EQ(m_pClient->GetLocalAddress(), nullptr);

    RawListener oListener(m_strIP);
    Fd oPeer(ConnectPeer(oListener, &m_oCollector));
    ASSERT_GE(oPeer.Get(), 0);
    EXPECT_TRUE(m_pClient->IsConnected());
    // Nothing to send counts as success, whether the length is 0 or the pointer is null, while a
    // negative length fails. The seven bytes read at the end show that none of these calls put
    // anything on the wire.
    EXPECT_TRUE(m_pClient->SendData(by, 0));
    EXPECT_TRUE(m_pClient->SendData(nullptr, 10));
    EXPECT_FALSE(m_pClient->SendData(by, -1));
    EXPECT_FALSE(m_pClient->SendMemBlock(nullptr));
    ASSERT_TRUE(m_pClient->SendData(by, 4));

    QxRef<IQxMemBlock> pBlock;
    ASSERT_TRUE(QxCreateCustomMemBlock(3, pBlock.Out()));
    SQxMemBlockInfo sInfo{};
    ASSERT_TRUE(pBlock->Lock(&sInfo));
    std::memcpy(sInfo.pData, "xyz", 3);
    pBlock->Unlock();
    ASSERT_TRUE(m_pClient->SendMemBlock(pBlock.Get()));
    EXPECT_EQ(pBlock->RefCount(), 1) << "the client gives its reference back";
    // Only the real sends reached the peer.
    EXPECT_EQ(RecvRaw(oPeer.Get(), 7), (Bytes{1, 2, 3, 4, 'x', 'y', 'z'}));
}

TEST_F(TcpClient, LocalAddressIsTheConnectionsOwn)
{
    RawListener oListener(m_strIP);
    Fd oPeer(ConnectPeer(oListener, &m_oCollector));
    ASSERT_GE(oPeer.Get(), 0);
    const char* szLocal = m_pClient->GetLocalAddress();
    ASSERT_NE(szLocal, nullptr);
    EXPECT_EQ(std::string(szLocal), SocketAddress(oPeer.Get(), false));
    m_pClient->Disconnect();
    EXPECT_EQ(m_pClient->GetLocalAddress(), nullptr);
}

TEST_F(TcpClient, RefusedConnectionFailsAtOnce)
{
    int nPort = -1;
    {
        RawListener oListener(m_strIP);
        nPort = oListener.Port();
    }  // nothing listens on nPort any more
    const auto tpStart = Clock::now();
    EXPECT_FALSE(m_pClient->Connect(m_strIP.c_str(), nPort, &m_oCollector));
    // The bound is below the default connect timeout of 500 ms, so passing means the refusal was
    // noticed and not waited out.
    EXPECT_LT(Clock::now() - tpStart, 400ms);
    EXPECT_FALSE(m_pClient->IsConnected());
    EXPECT_FALSE(m_pClient->Connect("not an address", 80, &m_oCollector));
    EXPECT_FALSE(m_pClient->Connect(nullptr, 80, &m_oCollector));
}

// A listener whose accept queue is full drops further SYNs, so the connection is never made.
class SilentPeer {
public:
    explicit SilentPeer(const std::string& strIP) : m_oListener(strIP, 0)
    {
        // The connects are non-blocking because a filler that finds the queue full would otherwise
        // hang here. Their results are ignored: only the full queue matters.
        for (int i = 0; i < 2; ++i) {
            const int n = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            sockaddr_in s = Address(strIP, m_oListener.Port());
            connect(n, reinterpret_cast<sockaddr*>(&s), sizeof(s));
            m_vetFillers.emplace_back(n);
        }
        std::this_thread::sleep_for(50ms);  // let the fillers take the queue
    }
    int Port() const { return m_oListener.Port(); }

private:
    RawListener m_oListener;
    std::vector<Fd> m_vetFillers;
};

TEST_F(TcpClient, SilentPeerTimesOutAfterTheConnectTimeOut)
{
    SQxNetTiming sTiming;
    sTiming.nConnectTimeoutMs = 200;
    QxNetTiming::Set(sTiming);
    SilentPeer oPeer(m_strIP);
    const auto tpStart = Clock::now();
    EXPECT_FALSE(m_pClient->Connect(m_strIP.c_str(), oPeer.Port(), &m_oCollector));
    const auto elapsed = Clock::now() - tpStart;
    // The 20 ms of slack under the 200 ms set above allows for timer rounding; the wide upper
    // bound allows for a loaded machine.
    EXPECT_GE(elapsed, 180ms);
    EXPECT_LT(elapsed, 2s);
    EXPECT_FALSE(m_pClient->IsConnected());
}

TEST_F(TcpClient, SilentPeerRealTimeOutIsAboutHalfASecond)
{
    // Pins the default that the bounds below are derived from, so the test fails here if the
    // default moves or another test left its own timing behind.
    EXPECT_EQ(QxNetTiming::Get().nConnectTimeoutMs, 500);
    SilentPeer oPeer(m_strIP);
    const auto tpStart = Clock::now();
    EXPECT_FALSE(m_pClient->Connect(m_strIP.c_str(), oPeer.Port(), &m_oCollector));
    const auto elapsed = Clock::now() - tpStart;
    EXPECT_GE(elapsed, 450ms);
    EXPECT_LT(elapsed, 3s);
}

TEST_F(TcpClient, BrokenConnectionStaysHeldUntilDisconnect)
{
    RawListener oListener(m_strIP);
    Fd oPeer(ConnectPeer(oListener, &m_oCollector));
    ASSERT_GE(oPeer.Get(), 0);
    oPeer.Reset();
    ASSERT_TRUE(m_oCollector.WaitDisconnect());
    EXPECT_EQ(m_oCollector.LastReason(), 1);
    // IsConnected tells whether the client still holds its socket, not whether the peer is there.
    // It stays true until Disconnect, and Connect meanwhile returns true without opening anything.
    EXPECT_TRUE(m_pClient->IsConnected());

    // Connect on a client that still holds its socket does not reconnect.
    EXPECT_TRUE(m_pClient->Connect(m_strIP.c_str(), oListener.Port(), &m_oCollector));
    EXPECT_EQ(oListener.Accept(100ms), -1);

    m_pClient->Disconnect();
    EXPECT_FALSE(m_pClient->IsConnected());
    Fd oSecond(ConnectPeer(oListener, &m_oCollector));
    EXPECT_GE(oSecond.Get(), 0) << "after Disconnect, Connect connects anew";
}

TEST_F(TcpClient, FramesSentJustBeforeThePeerClosesAreDelivered)
{
    RawListener oListener(m_strIP);
    Fd oPeer(ConnectPeer(oListener, &m_oCollector));
    ASSERT_GE(oPeer.Get(), 0);
    const Bytes frame = BuildFrame(DefaultProtocol(), ToBytes("last words"));
    ASSERT_TRUE(SendRaw(oPeer.Get(), frame));
    oPeer.Reset();
    // The close follows the frame in the stream, so once the disconnect is reported the frame must
    // already have been delivered; no separate wait for it is needed.
    ASSERT_TRUE(m_oCollector.WaitDisconnect());
    ASSERT_EQ(m_oCollector.Frames().size(), 1u);
    EXPECT_EQ(m_oCollector.Frames()[0], frame);
}

TEST_F(TcpClient, FrameBlockIsExactlyTheFrameAndComesFromThePool)
{
    RawListener oListener(m_strIP);
    Fd oPeer(ConnectPeer(oListener, &m_oCollector));
    ASSERT_GE(oPeer.Get(), 0);
    // Taken after the connect, so anything the client requests while connecting does not count.
    const uint32_t nPoolBefore = m_pPool->Query();
    const Bytes frame = BuildFrame(DefaultProtocol(), Bytes(100000, 7));
    ASSERT_TRUE(SendRaw(oPeer.Get(), frame));
    ASSERT_TRUE(m_oCollector.WaitFrames(1));
    EXPECT_EQ(m_oCollector.Frames()[0].size(), frame.size());
    EXPECT_GE(m_pPool->Query(), nPoolBefore + frame.size()) << "the frame's bytes were taken from the given pool";
}

TEST_F(TcpClient, DiscardDropsBytesAndFramingResumesAfter)
{
    RawListener oListener(m_strIP);
    Fd oPeer(ConnectPeer(oListener, &m_oCollector));
    ASSERT_GE(oPeer.Get(), 0);
    const SQxProtocolInfo s = DefaultProtocol();
    m_pClient->EnableDiscardData(true);
    ASSERT_TRUE(SendRaw(oPeer.Get(), BuildFrame(s, ToBytes("dropped"))));
    // The wait does two jobs: it shows that nothing is delivered, and it gives the client time to
    // read and drop the frame. With discarding turned off too early, the same bytes could be
    // framed as usual.
    EXPECT_FALSE(m_oCollector.WaitFrames(1, 300ms));
    m_pClient->EnableDiscardData(false);
    const Bytes kept = BuildFrame(s, ToBytes("kept"));
    ASSERT_TRUE(SendRaw(oPeer.Get(), kept));
    ASSERT_TRUE(m_oCollector.WaitFrames(1));
    EXPECT_EQ(m_oCollector.Frames(), std::vector<Bytes>{kept});
}

TEST_F(TcpClient, NewFramingTakesEffectAtTheNextFrame)
{
    RawListener oListener(m_strIP);
    Fd oPeer(ConnectPeer(oListener, &m_oCollector));
    ASSERT_GE(oPeer.Get(), 0);
    const Bytes first = BuildFrame(DefaultProtocol(), ToBytes("old"));
    ASSERT_TRUE(SendRaw(oPeer.Get(), first));
    // The first frame must be through before the framing changes, or it might be judged by the new
    // markers.
    ASSERT_TRUE(m_oCollector.WaitFrames(1));
    const SQxProtocolInfo sNew = MakeProtocol("QXEB", "QXEE", 8, 4, true, true);
    ASSERT_TRUE(m_pClient->SetProtocolInfo(&sNew));
    const Bytes second = BuildFrame(sNew, ToBytes("new"));
    ASSERT_TRUE(SendRaw(oPeer.Get(), second));
    ASSERT_TRUE(m_oCollector.WaitFrames(2));
    EXPECT_EQ(m_oCollector.Frames(), (std::vector<Bytes>{first, second}));
}

// Sends from several threads: every frame must reach the peer whole, never mixed with another.
TEST_F(TcpClient, ConcurrentSendsKeepFramesWhole)
{
    // Four senders queue behind one slow reader: under a loaded (sanitised) run a sender may
    // wait well past the real send wait for its turn, which is not what this case is about.
    SQxNetTiming sTiming = QxNetTiming::Get();
    sTiming.nSendWaitMs = 30000;
    QxNetTiming::Set(sTiming);
    RawListener oListener(m_strIP);
    Fd oPeer(ConnectPeer(oListener, &m_oCollector));
    ASSERT_GE(oPeer.Get(), 0);
    const SQxProtocolInfo s = DefaultProtocol();
    constexpr int kThreads = 4;
    constexpr int kFrames = 3;
    constexpr size_t kBody = 6 * 1024 * 1024;  // larger than any send buffer: every send is partial
    const size_t nFrame = BuildFrame(s, Bytes(kBody)).size();

    Bytes received;
    // The reader has to run alongside the senders: 4 threads times 3 frames of 6 MiB is 72 MiB,
    // far more than the socket buffers hold, so without it the sends would stall.
    std::thread oReader([&] { received = RecvRaw(oPeer.Get(), nFrame * kThreads * kFrames, 30s); });
    std::atomic<int> nFailed{0};
    std::vector<std::thread> vetSenders;
    for (int t = 0; t < kThreads; ++t) {
        vetSenders.emplace_back([&, t] {
            // Each sender fills its body with its own letter, thread 2 with 'C', so a byte from
            // another sender shows.
            const Bytes frame = BuildFrame(s, Bytes(kBody, static_cast<uint8_t>('A' + t)));
            for (int i = 0; i < kFrames; ++i) {
                if (!m_pClient->SendData(frame.data(), static_cast<int32_t>(frame.size()))) {
                    ++nFailed;
                }
            }
        });
    }
    for (std::thread& t : vetSenders) {
        t.join();
    }
    oReader.join();
    EXPECT_EQ(nFailed.load(), 0);
    ASSERT_EQ(received.size(), nFrame * kThreads * kFrames);
    int nCount[kThreads] = {};
    for (size_t nAt = 0; nAt < received.size(); nAt += nFrame) {
        const Bytes frame(received.begin() + static_cast<long>(nAt), received.begin() + static_cast<long>(nAt + nFrame));
        // Any byte of the body names the sender, and this one has to lie past the leading part of
        // the frame. The two checks after it keep the index into nCount between 0 and 3.
        const uint8_t byFill = frame[20];
        ASSERT_GE(byFill, 'A');
        ASSERT_LT(byFill, 'A' + kThreads);
        // Rebuilding the frame from that one byte and comparing all of it catches a foreign byte
        // anywhere, and a shifted frame boundary as well.
        ASSERT_EQ(frame, BuildFrame(s, Bytes(kBody, byFill))) << "frame at byte " << nAt << " is mixed";
        ++nCount[byFill - 'A'];
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(nCount[t], kFrames);
    }
}

TEST_F(TcpClient, SendToAResetPeerFailsAndReportsDisconnect)
{
    RawListener oListener(m_strIP);
    Fd oPeer(ConnectPeer(oListener, &m_oCollector));
    ASSERT_GE(oPeer.Get(), 0);
    const linger sLinger{1, 0};  // close with a reset
    setsockopt(oPeer.Get(), SOL_SOCKET, SO_LINGER, &sLinger, sizeof(sLinger));
    oPeer.Reset();
    ASSERT_TRUE(m_oCollector.WaitDisconnect());
    const Bytes data(1000, 1);
    bool bSent = true;
    // A send may still be accepted by the kernel before the error shows, so up to ten are tried
    // and the loop ends at the first that fails.
    for (int i = 0; i < 10 && bSent; ++i) {
        bSent = m_pClient->SendData(data.data(), static_cast<int32_t>(data.size()));
    }
    EXPECT_FALSE(bSent);
    EXPECT_GE(m_oCollector.Disconnects(), 2) << "the receive side and the failed send both report";
}

// The owner may react to OnDisconnect by calling Disconnect on the receive thread: the client
// must neither deadlock nor crash, and a later Disconnect from another thread finishes the job.
class DisconnectingOwner : public IQxTCPClientNotify {
public:
    void OnRecvData(IQxMemBlock*) override {}
    void OnDisconnect(int32_t) override
    {
        m_pIClient->Disconnect();
        // Set after Disconnect has returned, so a true value proves that the call came back; a
        // deadlock shows as the test's 5 s wait running out.
        m_bCalled = true;
    }
    IQxTCPClient* m_pIClient = nullptr;
    std::atomic<bool> m_bCalled{false};
};

TEST_F(TcpClient, DisconnectInsideOnDisconnectDoesNotDeadlock)
{
    static DisconnectingOwner oOwner;  // outlives the client whatever happens
    oOwner.m_pIClient = m_pClient.Get();
    RawListener oListener(m_strIP);
    Fd oPeer(ConnectPeer(oListener, &oOwner));
    ASSERT_GE(oPeer.Get(), 0);
    ::testing::internal::CaptureStderr();
    oPeer.Reset();
    const auto tpEnd = Clock::now() + 5s;
    while (!oOwner.m_bCalled && Clock::now() < tpEnd) {
        std::this_thread::sleep_for(5ms);
    }
    const std::string strLog = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(oOwner.m_bCalled);
    EXPECT_NE(strLog.find("receive thread"), std::string::npos) << strLog;
    m_pClient->Disconnect();
    EXPECT_FALSE(m_pClient->IsConnected());
}

// The same reaction while another thread is already disconnecting: that thread holds the
// client's state and waits for the receive thread, which must not wait for it in turn.
class SlowDisconnectingOwner : public IQxTCPClientNotify {
public:
    void OnRecvData(IQxMemBlock*) override {}
    void OnDisconnect(int32_t) override
    {
        // Set before the sleep: the test waits for this and then has 200 ms to start its own
        // Disconnect.
        m_bEntered = true;
        std::this_thread::sleep_for(200ms);  // the other thread is inside Disconnect by now
        m_pIClient->Disconnect();
        m_bDone = true;
    }
    IQxTCPClient* m_pIClient = nullptr;
    std::atomic<bool> m_bEntered{false};
    std::atomic<bool> m_bDone{false};
};

TEST_F(TcpClient, DisconnectOnTheReceiveThreadWhileAnotherThreadDisconnects)
{
    SQxNetTiming sTiming;
    // Half the 200 ms the owner sleeps, so this time can run out while the receive thread is still
    // in the callback.
    sTiming.nThreadJoinMs = 100;
    QxNetTiming::Set(sTiming);
    static SlowDisconnectingOwner oOwner;  // outlives the client whatever happens
    oOwner.m_pIClient = m_pClient.Get();
    RawListener oListener(m_strIP);
    Fd oPeer(ConnectPeer(oListener, &oOwner));
    ASSERT_GE(oPeer.Get(), 0);
    ::testing::internal::CaptureStderr();
    oPeer.Reset();
    auto tpEnd = Clock::now() + 5s;
    while (!oOwner.m_bEntered && Clock::now() < tpEnd) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(oOwner.m_bEntered);
    // Polled in place of a plain join, which would hang the whole run if the two threads waited
    // for each other.
    std::atomic<bool> bFinished{false};
    std::thread oOther([&] {
        m_pClient->Disconnect();
        bFinished = true;
    });
    tpEnd = Clock::now() + 5s;
    while (!bFinished && Clock::now() < tpEnd) {
        std::this_thread::sleep_for(5ms);
    }
    ::testing::internal::GetCapturedStderr();
    if (!bFinished) {
        ADD_FAILURE() << "Disconnect and the receive thread wait for each other";
        // _Exit does not flush the stdio buffers, so the failure message is flushed by hand.
        std::fflush(nullptr);
        std::_Exit(1);  // the threads can never be joined
    }
    oOther.join();
    // The other thread's Disconnect must outlast the callback, so the flag has to be set by the
    // time it has returned, with no further wait.
    EXPECT_TRUE(oOwner.m_bDone);
    EXPECT_FALSE(m_pClient->IsConnected());
}

TEST_F(TcpClient, WithoutNotifyFramesAreReadAndDropped)
{
    RawListener oListener(m_strIP);
    Fd oPeer(ConnectPeer(oListener, nullptr));
    ASSERT_GE(oPeer.Get(), 0);
    const Bytes frame = BuildFrame(DefaultProtocol(), Bytes(5000, 3));
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(SendRaw(oPeer.Get(), frame));
    }
    // The client keeps reading: everything sent is consumed from the socket.
    const auto tpEnd = Clock::now() + 5s;
    // Starts at 1 so that an ioctl that never succeeds fails the check below instead of passing as
    // an empty queue.
    int nQueued = 1;
    while (Clock::now() < tpEnd && (ioctl(oPeer.Get(), TIOCOUTQ, &nQueued) != 0 || nQueued != 0)) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(nQueued, 0);
}

// Kernel-layer pools that refuse or hand out blocks shorter than asked for: the client must
// drop the connection rather than receive into a missing or short block.
class StingyPool : public IQxRandomMemBlockPool {
public:
    explicit StingyPool(bool bShort) : m_bShort(bShort) {}
    bool ReturnBlock(IQxMemBlock*) override { return true; }
    void Update() override {}
    uint32_t Query() override { return 0; }
    bool RequestBlock(uint32_t nSize, IQxMemBlock** ppIBlock) override
    {
        // With bShort false it refuses and leaves the out pointer untouched. With true it can
        // report success but gives half: asked for 4096 bytes, it hands out 2048, which the client
        // can notice only by checking the block's size.
        return m_bShort && QxCreateCustomMemBlock(nSize / 2, ppIBlock);
    }

private:
    bool m_bShort;
};

TEST(TcpClientPool, NoBlockOrShortBlockDropsTheConnection)
{
    for (const bool bShort : {false, true}) {
        const std::string strIP = qxtest::UniqueLoopback();
        StingyPool* pPool = new StingyPool(bShort);
        QxRef<IQxRandomMemBlockPool> pHold(pPool);
        Collector oCollector;
        // Declared after the pool holder and the collector, so destroyed before them: the client
        // uses both while it lives.
        QxRef<IQxTCPClient> pClient;
        ASSERT_TRUE(QxCreateTCPClient(pPool, pClient.Out()));
        RawListener oListener(strIP);
        ASSERT_TRUE(pClient->Connect(strIP.c_str(), oListener.Port(), &oCollector));
        Fd oPeer(oListener.Accept());
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(SendRaw(oPeer.Get(), BuildFrame(DefaultProtocol(), Bytes(4096, 9))));
        EXPECT_TRUE(oCollector.WaitDisconnect()) << (bShort ? "short block" : "no block");
        ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(oCollector.Frames().empty());
        // The test never calls Disconnect, so the close that the peer sees comes from the client
        // itself.
        EXPECT_TRUE(SeesClose(oPeer.Get()));
    }
}

TEST_F(TcpClient, ReleaseWhileConnectedEndsTheReceiveThread)
{
    RawListener oListener(m_strIP);
    Fd oPeer(ConnectPeer(oListener, &m_oCollector));
    ASSERT_GE(oPeer.Get(), 0);
    // Half a frame is in flight when the client goes away.
    const Bytes frame = BuildFrame(DefaultProtocol(), Bytes(100000, 1));
    ASSERT_TRUE(SendRaw(oPeer.Get(), frame.data(), frame.size() / 2));
    const auto tpStart = Clock::now();
    m_pClient.Reset();
    // The release has to end a receive thread that is still waiting for the other half of the
    // frame; the bound catches one that hangs.
    EXPECT_LT(Clock::now() - tpStart, 2s);
    EXPECT_TRUE(SeesClose(oPeer.Get()));
    // The part that arrived is dropped, not delivered as a short frame.
    EXPECT_TRUE(m_oCollector.Frames().empty());
}

}  // namespace
