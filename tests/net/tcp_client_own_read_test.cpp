// A caller reading its own reply from the client's socket: what it claims stays with it, every
// other frame still reaches the receive thread in stream order, and closes end its read.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "kernel/safe.h"
#include "net/net_timing.h"
#include "net/tcp_client.h"
#include "net/tcp_test_util.h"
#include "support/test_env.h"

namespace {

using namespace nettest;
using Clock = std::chrono::steady_clock;

// Records each delivered frame with the thread it came on.
class ThreadCollector : public IQxTCPClientNotify {
public:
    void OnRecvData(IQxMemBlock* pIMemBlock) override
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        m_vetFrames.push_back(BlockBytes(pIMemBlock));
        m_vetThreads.push_back(std::this_thread::get_id());
        m_oCond.notify_all();
    }
    void OnDisconnect(int32_t) override
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        ++m_nDisconnects;
        m_oCond.notify_all();
    }
    bool WaitFrames(size_t nCount, std::chrono::milliseconds timeout = 5000ms)
    {
        std::unique_lock<std::mutex> lock(m_oLock);
        return m_oCond.wait_for(lock, timeout, [&] { return m_vetFrames.size() >= nCount; });
    }
    bool WaitDisconnect(std::chrono::milliseconds timeout = 5000ms)
    {
        std::unique_lock<std::mutex> lock(m_oLock);
        return m_oCond.wait_for(lock, timeout, [&] { return m_nDisconnects > 0; });
    }
    std::vector<Bytes> Frames()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_vetFrames;
    }
    std::vector<std::thread::id> Threads()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_vetThreads;
    }
    int Disconnects()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_nDisconnects;
    }

private:
    std::mutex m_oLock;
    std::condition_variable m_oCond;
    std::vector<Bytes> m_vetFrames;
    std::vector<std::thread::id> m_vetThreads;
    int m_nDisconnects = 0;
};

// Claims exactly one frame: the one equal to m_wanted.
class OneFrameClaim : public IQxTCPClientReplyClaim {
public:
    explicit OneFrameClaim(Bytes wanted) : m_wanted(std::move(wanted)) {}
    bool ClaimFrame(IQxMemBlock* pIFrame) override
    {
        Bytes frame = BlockBytes(pIFrame);
        m_vetSeen.push_back(frame);
        if (frame != m_wanted) {
            return false;
        }
        m_idClaimedOn = std::this_thread::get_id();
        m_bWaiting = false;
        return true;
    }
    bool IsWaiting() override { return m_bWaiting; }

    Bytes m_wanted;
    std::vector<Bytes> m_vetSeen;
    std::thread::id m_idClaimedOn{};
    std::atomic<bool> m_bWaiting{true};
};

// Also says another caller is about to read its own reply.
class HandOnClaim : public OneFrameClaim {
public:
    using OneFrameClaim::OneFrameClaim;
    bool NextReaderComing() override { return true; }
};

class TcpClientOwnRead : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QxCreateRandomMemPool(4.0, m_pPool.Out()));
        ASSERT_TRUE(QxCreateTCPClient(m_pPool.Get(), m_pClient.Out()));
        ASSERT_TRUE(m_pClient->Connect(m_strIP.c_str(), m_oListener.Port(), &m_oNotify));
        m_oPeer.Reset(m_oListener.Accept());
        ASSERT_GE(m_oPeer.Get(), 0);
        SetNoDelay(m_oPeer.Get());
    }
    void TearDown() override { m_pClient.Reset(); }

    // Sends bytes from the peer after a short pause, so the caller is already reading.
    std::thread SendLater(Bytes bytes)
    {
        return std::thread([this, bytes] {
            std::this_thread::sleep_for(50ms);
            SendRaw(m_oPeer.Get(), bytes);
        });
    }

    std::string m_strIP = qxtest::UniqueLoopback();
    RawListener m_oListener{m_strIP};
    QxRef<IQxRandomMemBlockPool> m_pPool;
    QxRef<IQxTCPClient> m_pClient;
    ThreadCollector m_oNotify;
    Fd m_oPeer;
};

TEST_F(TcpClientOwnRead, ReplyIsTakenOnTheCallersThreadAndNotDeliveredAgain)
{
    const Bytes reply = BuildFrame(DefaultProtocol(), ToBytes("reply"));
    OneFrameClaim oClaim(reply);
    std::thread oPeer = SendLater(reply);
    EXPECT_EQ(m_pClient->ReadOwnReply(5000, &oClaim), EQxOwnRead::keClaimed);
    oPeer.join();
    EXPECT_EQ(oClaim.m_idClaimedOn, std::this_thread::get_id());
    EXPECT_FALSE(m_oNotify.WaitFrames(1, 200ms)) << "a claimed frame is not handed to the receive thread";
    // The receive thread reads again once the caller is done.
    const Bytes push = BuildFrame(DefaultProtocol(), ToBytes("push"));
    ASSERT_TRUE(SendRaw(m_oPeer.Get(), push));
    ASSERT_TRUE(m_oNotify.WaitFrames(1));
    EXPECT_EQ(m_oNotify.Frames()[0], push);
}

// The frames around the reply arrive in one send, so they reach the client in one segment.
TEST_F(TcpClientOwnRead, OtherFramesReachTheReceiveThreadInStreamOrder)
{
    const SQxProtocolInfo s = DefaultProtocol();
    const Bytes reply = BuildFrame(s, ToBytes("reply"));
    const Bytes pushA = BuildFrame(s, ToBytes("push A"));
    const Bytes pushB = BuildFrame(s, Bytes(200000, 0x5A));  // larger than any one read
    const Bytes pushC = BuildFrame(s, ToBytes("push C"));
    struct SCase {
        const char* szName;
        std::vector<Bytes> stream;
        EQxOwnRead eOutcome;
        std::vector<Bytes> delivered;  // on the receive thread, in this order
    };
    const SCase cases[] = {
        {"reply, then a push", {reply, pushA}, EQxOwnRead::keClaimed, {pushA}},
        {"reply, then a large push and a small one", {reply, pushB, pushC}, EQxOwnRead::keClaimed, {pushB, pushC}},
        {"push before the reply", {pushA, reply, pushC}, EQxOwnRead::keNotClaimed, {pushA, reply, pushC}},
    };
    size_t nDelivered = 0;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.szName);
        Bytes bytes;
        for (const Bytes& frame : c.stream) {
            bytes.insert(bytes.end(), frame.begin(), frame.end());
        }
        OneFrameClaim oClaim(reply);
        std::thread oPeer = SendLater(bytes);
        EXPECT_EQ(m_pClient->ReadOwnReply(5000, &oClaim), c.eOutcome);
        oPeer.join();
        ASSERT_TRUE(m_oNotify.WaitFrames(nDelivered + c.delivered.size()));
        EXPECT_FALSE(m_oNotify.WaitFrames(nDelivered + c.delivered.size() + 1, 100ms));
        const std::vector<Bytes> frames = m_oNotify.Frames();
        const std::vector<std::thread::id> threads = m_oNotify.Threads();
        EXPECT_EQ(std::vector<Bytes>(frames.begin() + static_cast<std::ptrdiff_t>(nDelivered), frames.end()),
                  c.delivered);
        for (size_t i = nDelivered; i < threads.size(); ++i) {
            EXPECT_NE(threads[i], std::this_thread::get_id());
        }
        nDelivered = frames.size();
    }
}

// With the request handed in, the caller holds the socket before the request leaves: a peer
// that answers at once can never make the receive thread read the reply first.
TEST_F(TcpClientOwnRead, RequestGivenIsSentAndEvenAnInstantReplyStaysWithTheCaller)
{
    const SQxProtocolInfo s = DefaultProtocol();
    const Bytes request = BuildFrame(s, ToBytes("request"));
    const Bytes reply = BuildFrame(s, ToBytes("reply"));
    constexpr int kRounds = 300;
    std::atomic<int> nRequestsSeen{0};
    std::thread oPeer([&] {
        for (int i = 0; i < kRounds; ++i) {
            if (RecvRaw(m_oPeer.Get(), request.size()) != request || !SendRaw(m_oPeer.Get(), reply)) {
                return;
            }
            ++nRequestsSeen;
        }
    });
    int nClaimed = 0;
    for (int i = 0; i < kRounds; ++i) {
        OneFrameClaim oClaim(reply);
        const EQxOwnRead e =
            m_pClient->ReadOwnReply(5000, &oClaim, request.data(), static_cast<int32_t>(request.size()));
        if (e != EQxOwnRead::keClaimed) {
            ADD_FAILURE() << "round " << i << ": " << static_cast<int>(e);
            break;
        }
        EXPECT_EQ(oClaim.m_idClaimedOn, std::this_thread::get_id());
        ++nClaimed;
    }
    oPeer.join();
    EXPECT_EQ(nClaimed, kRounds);
    EXPECT_EQ(nRequestsSeen.load(), kRounds);
    EXPECT_FALSE(m_oNotify.WaitFrames(1, 100ms)) << "no reply reached the receive thread";
}

// A peer that takes no bytes while it waits for us to read its push: the request is finished
// with the socket handed back, so the push still gets through and neither side is stuck.
TEST_F(TcpClientOwnRead, RequestThatCannotGoOutAtOnceLeavesTheSocketToTheReceiveThread)
{
    const SQxProtocolInfo s = DefaultProtocol();
    const Bytes request = BuildFrame(s, Bytes(16u << 20, 0x3C));  // more than both socket buffers hold
    const Bytes push = BuildFrame(s, ToBytes("push"));
    const Bytes reply = BuildFrame(s, ToBytes("reply"));
    SQxNetTiming sTiming = QxNetTiming::Get();
    sTiming.nSendWaitMs = 20000;  // a loaded machine may be slow to let the peer read
    QxNetTiming::Set(sTiming);
    struct SReset {
        ~SReset() { QxNetTiming::Reset(); }
    } oReset;
    OneFrameClaim oClaim(reply);
    auto fut = std::async(std::launch::async, [&] {
        return m_pClient->ReadOwnReply(20000, &oClaim, request.data(), static_cast<int32_t>(request.size()));
    });
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(SendRaw(m_oPeer.Get(), push));
    EXPECT_TRUE(m_oNotify.WaitFrames(1)) << "the receive thread reads while the request is still going out";
    EXPECT_EQ(RecvRaw(m_oPeer.Get(), request.size(), 20000ms), request);
    ASSERT_TRUE(SendRaw(m_oPeer.Get(), reply));
    EXPECT_EQ(fut.get(), EQxOwnRead::keSentOnly);
    ASSERT_TRUE(m_oNotify.WaitFrames(2));
    EXPECT_EQ(m_oNotify.Frames(), (std::vector<Bytes>{push, reply}));
    EXPECT_TRUE(oClaim.m_vetSeen.empty());
}

// A read that hands the socket on to a caller coming next leaves it unheard by the receive
// thread; nothing that arrives meanwhile is lost, whichever way the socket is taken back.
TEST_F(TcpClientOwnRead, SocketHandedOnIsHeardAgainByRearmOrTheNextReadOrASend)
{
    const SQxProtocolInfo s = DefaultProtocol();
    const Bytes reply = BuildFrame(s, ToBytes("reply"));
    const Bytes push = BuildFrame(s, ToBytes("push"));
    const Bytes request = BuildFrame(s, ToBytes("request"));
    enum class ETakeBack { keRearm, keNextRead, keSend };
    for (ETakeBack eHow : {ETakeBack::keRearm, ETakeBack::keNextRead, ETakeBack::keSend}) {
        SCOPED_TRACE(static_cast<int>(eHow));
        const size_t nBefore = m_oNotify.Frames().size();
        HandOnClaim oFirst(reply);
        std::thread oPeer = SendLater(reply);
        ASSERT_EQ(m_pClient->ReadOwnReply(5000, &oFirst), EQxOwnRead::keClaimed);
        oPeer.join();
        ASSERT_TRUE(SendRaw(m_oPeer.Get(), push));
        EXPECT_FALSE(m_oNotify.WaitFrames(nBefore + 1, 200ms)) << "the socket is left to the next caller";
        std::vector<Bytes> expected = {push};
        switch (eHow) {
        case ETakeBack::keRearm:
            m_pClient->Rearm();
            break;
        case ETakeBack::keNextRead: {
            // The next caller meets the push first: it and the reply after it go to the
            // receive thread, in order.
            OneFrameClaim oNext(reply);
            ASSERT_TRUE(SendRaw(m_oPeer.Get(), reply));
            EXPECT_EQ(m_pClient->ReadOwnReply(5000, &oNext), EQxOwnRead::keNotClaimed);
            expected.push_back(reply);
            break;
        }
        case ETakeBack::keSend:
            ASSERT_TRUE(m_pClient->SendData(request.data(), static_cast<int32_t>(request.size())));
            EXPECT_EQ(RecvRaw(m_oPeer.Get(), request.size()), request);
            ASSERT_TRUE(SendRaw(m_oPeer.Get(), reply));  // an answer to what was sent
            expected.push_back(reply);
            break;
        }
        ASSERT_TRUE(m_oNotify.WaitFrames(nBefore + expected.size()));
        const std::vector<Bytes> frames = m_oNotify.Frames();
        EXPECT_EQ(std::vector<Bytes>(frames.begin() + static_cast<std::ptrdiff_t>(nBefore), frames.end()), expected);
    }
}

TEST_F(TcpClientOwnRead, NothingInTimeEndsTheReadAndLaterFramesStillArrive)
{
    OneFrameClaim oClaim(ToBytes("never"));
    const auto tpBegin = Clock::now();
    EXPECT_EQ(m_pClient->ReadOwnReply(150, &oClaim), EQxOwnRead::keTimeout);
    const auto elapsed = Clock::now() - tpBegin;
    EXPECT_GE(elapsed, 150ms);
    EXPECT_LT(elapsed, 2000ms);
    const Bytes push = BuildFrame(DefaultProtocol(), ToBytes("after"));
    ASSERT_TRUE(SendRaw(m_oPeer.Get(), push));
    ASSERT_TRUE(m_oNotify.WaitFrames(1));
    EXPECT_EQ(m_oNotify.Frames()[0], push);
}

TEST_F(TcpClientOwnRead, ReplyAlreadyInIsNotWaitedFor)
{
    OneFrameClaim oClaim(ToBytes("in already"));
    oClaim.m_bWaiting = false;
    const auto tpBegin = Clock::now();
    EXPECT_EQ(m_pClient->ReadOwnReply(5000, &oClaim), EQxOwnRead::keBusy);
    EXPECT_LT(Clock::now() - tpBegin, 1000ms);
    EXPECT_TRUE(oClaim.m_vetSeen.empty());
}

TEST_F(TcpClientOwnRead, DisconnectEndsACallersReadAtOnce)
{
    OneFrameClaim oClaim(ToBytes("never"));
    auto fut = std::async(std::launch::async, [&] {
        const auto tpBegin = Clock::now();
        const EQxOwnRead e = m_pClient->ReadOwnReply(10000, &oClaim);
        return std::make_pair(e, Clock::now() - tpBegin);
    });
    std::this_thread::sleep_for(100ms);
    const auto tpBegin = Clock::now();
    m_pClient->Disconnect();
    EXPECT_LT(Clock::now() - tpBegin, 3000ms);
    const auto result = fut.get();
    EXPECT_EQ(result.first, EQxOwnRead::keBroken);
    EXPECT_LT(result.second, 3000ms);
    EXPECT_FALSE(m_pClient->IsConnected());
    // A read after the close finds nothing to read from.
    EXPECT_EQ(m_pClient->ReadOwnReply(100, &oClaim), EQxOwnRead::keBusy);
}

TEST_F(TcpClientOwnRead, PeerClosingDuringACallersReadIsReportedByTheReceiveThread)
{
    OneFrameClaim oClaim(ToBytes("never"));
    std::thread oPeer([this] {
        std::this_thread::sleep_for(50ms);
        m_oPeer.Reset();
    });
    EXPECT_EQ(m_pClient->ReadOwnReply(5000, &oClaim), EQxOwnRead::keBroken);
    oPeer.join();
    ASSERT_TRUE(m_oNotify.WaitDisconnect());
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(m_oNotify.Disconnects(), 1);
}

}  // namespace
