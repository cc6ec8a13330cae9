// UDP transfer on loopback cards; broadcasts between real cards are in netns_test.cpp.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "kernel/safe.h"
#include "net/net_utils.h"
#include "net/udp_transfer.h"
#include "support/test_env.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

constexpr int kTransferPort = 46790;

// A delivery is copied by value here, so a test can examine it after OnRecvData has returned and
// its pointers no longer count.
struct SReceived {
    Bytes bytes;
    SQxUDPHostInfo sHost;
    SQxNetCardInfo sCard;
    SQxUDPReplyMsg sReply;
};

// Deliveries come in on the transfer's thread while the test thread reads, so the mutex guards
// every field. One condition variable serves two waits, WaitCount for the number of deliveries and
// OnRecvData for the end of a hold, which is why notify_all is used throughout.
class UdpCollector : public IQxUDPTransferNotify {
public:
    void OnRecvData(const uint8_t* pData, int32_t nLength, SQxUDPHostInfo* pHostInfo, SQxNetCardInfo* pCardInfo,
                    SQxUDPReplyMsg* pReplyMsg) override
    {
        {
            std::unique_lock<std::mutex> lock(m_oLock);
            ++m_nInside;
            // The entry is stored and announced before the hold below, so WaitCount succeeds while
            // the delivery is still parked in this method.
            m_vetReceived.push_back({Bytes(pData, pData + nLength), *pHostInfo, *pCardInfo, *pReplyMsg});
            m_oCond.notify_all();
            // Without a hold the predicate is true at once and nothing blocks. With one, the wait
            // gives up the mutex, so Received, Inside and Hold stay usable from the test thread.
            m_oCond.wait(lock, [this] { return !m_bHold; });
            --m_nInside;
        }
        m_oCond.notify_all();
    }
    // Returns false on timeout. It is satisfied by n or more deliveries, so a test that needs an
    // exact number must check Received as well.
    bool WaitCount(size_t n, std::chrono::milliseconds timeout = 5000ms)
    {
        std::unique_lock<std::mutex> lock(m_oLock);
        return m_oCond.wait_for(lock, timeout, [&] { return m_vetReceived.size() >= n; });
    }
    // Returns a copy made under the lock, because a later delivery may reallocate the vector.
    std::vector<SReceived> Received()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_vetReceived;
    }
    // While held, a delivery stays inside OnRecvData.
    void Hold(bool bHold)
    {
        {
            // The flag changes under the mutex, so a delivery cannot test it, miss the
            // notification and then sleep on.
            std::lock_guard<std::mutex> guard(m_oLock);
            m_bHold = bHold;
        }
        m_oCond.notify_all();
    }
    // The count falls just before OnRecvData returns, so 1 means a delivery is parked and 0 that
    // none is waiting on the hold.
    int Inside()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_nInside;
    }

private:
    std::mutex m_oLock;
    std::condition_variable m_oCond;
    std::vector<SReceived> m_vetReceived;
    bool m_bHold = false;
    int m_nInside = 0;
};

// Binds without any address-reuse option, so a port already taken on that address gives -1. Port 0
// lets the kernel pick a free one, enough for a sender that expects no reply. The caller closes
// the descriptor.
int UdpSocket(const std::string& strIP, int nPort)
{
    const int n = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in s{};
    s.sin_family = AF_INET;
    s.sin_port = htons(static_cast<uint16_t>(nPort));
    inet_pton(AF_INET, strIP.c_str(), &s.sin_addr);
    if (bind(n, reinterpret_cast<sockaddr*>(&s), sizeof(s)) != 0) {
        close(n);
        return -1;
    }
    return n;
}

// True means the kernel took the whole datagram; whether it was received is for the collector to
// show.
bool SendUdp(int nSocket, const std::string& strIP, int nPort, const Bytes& v)
{
    sockaddr_in s{};
    s.sin_family = AF_INET;
    s.sin_port = htons(static_cast<uint16_t>(nPort));
    inet_pton(AF_INET, strIP.c_str(), &s.sin_addr);
    return sendto(nSocket, v.data(), v.size(), 0, reinterpret_cast<sockaddr*>(&s), sizeof(s)) ==
           static_cast<ssize_t>(v.size());
}

// An empty result stands for a timeout, an error and an empty datagram alike, so it suits only
// checks that expect bytes.
Bytes RecvUdp(int nSocket, std::chrono::milliseconds timeout = 2000ms)
{
    pollfd sPoll{nSocket, POLLIN, 0};
    if (poll(&sPoll, 1, static_cast<int>(timeout.count())) <= 0) {
        return {};
    }
    // Larger than the biggest UDP payload over IPv4, 65507 bytes, so recv never cuts a datagram
    // short.
    uint8_t by[65536];
    const ssize_t n = recv(nSocket, by, sizeof(by), 0);
    return n > 0 ? Bytes(by, by + n) : Bytes{};
}

class UdpTransfer : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_strIP = qxtest::UniqueLoopback();
        // Clearing the whole struct, the unused tail of the description included, matters because
        // one test compares the delivered card with this one byte by byte.
        std::memset(&m_sCard, 0, sizeof(m_sCard));
        m_sCard.nIndex = static_cast<int32_t>(if_nametoindex("lo"));
        std::snprintf(m_sCard.szDescription, sizeof(m_sCard.szDescription), "lo");
        ASSERT_TRUE(StringToIP(m_strIP.c_str(), m_sCard.byAddress));
        const uint8_t byMask[4] = {255, 0, 0, 0};
        std::memcpy(m_sCard.byMask, byMask, 4);
        m_sCard.nLinkSpeed = 1000;
        ASSERT_TRUE(QxCreateUDPTransfer(1, m_pTransfer.Out(), false));
    }
    void TearDown() override
    {
        // A test that stops at a failed ASSERT may leave the collector held. The hold is lifted
        // first so that a parked delivery can leave OnRecvData before the transfer is dropped.
        m_oCollector.Hold(false);
        m_pTransfer.Reset();
    }

    std::string m_strIP;
    SQxNetCardInfo m_sCard;
    UdpCollector m_oCollector;
    UdpCollector m_oOther;  // both outlive the transfer, whose thread calls them
    // Members are destroyed in reverse order, so this one has to stay below the two collectors.
    QxRef<IQxUDPTransfer> m_pTransfer;
};

TEST_F(UdpTransfer, SendOnlyTransferHasNoReceiveThread)
{
    const int nPeer = UdpSocket(m_strIP, 6789);
    ASSERT_GE(nPeer, 0);
    EXPECT_FALSE(m_pTransfer->SendTo(m_strIP.c_str(), "x", 1)) << "closed, no remote port";
    // A local port of -1 asks for no receiving. Setup alone does not permit sending: the next
    // SendTo still fails, and only Open changes that.
    ASSERT_TRUE(m_pTransfer->Setup(&m_sCard, 6789, -1));
    EXPECT_FALSE(m_pTransfer->SendTo(m_strIP.c_str(), "x", 1)) << "closed";
    ASSERT_TRUE(m_pTransfer->Open(&m_oCollector));
    EXPECT_TRUE(m_pTransfer->IsOpen());
    EXPECT_FALSE(m_pTransfer->IsGlobalBroadcast());
    m_pTransfer->WaitRecvIdle();  // returns at once
    EXPECT_TRUE(m_pTransfer->SendTo(m_strIP.c_str(), "ping", 4));
    EXPECT_EQ(RecvUdp(nPeer), (Bytes{'p', 'i', 'n', 'g'}));
    // A length of zero counts as success even though the pointer leads to text.
    EXPECT_TRUE(m_pTransfer->SendTo(m_strIP.c_str(), "nothing", 0));
    EXPECT_FALSE(m_pTransfer->SendTo("not.an.address", "x", 1));
    EXPECT_TRUE(m_pTransfer->Close());
    EXPECT_FALSE(m_pTransfer->IsOpen());
    // Closing a closed transfer succeeds too, so callers need not check IsOpen first.
    EXPECT_TRUE(m_pTransfer->Close());
    close(nPeer);
}

TEST_F(UdpTransfer, SendToBeforeSetupIsRefused)
{
    ASSERT_TRUE(m_pTransfer->Open(&m_oCollector)) << "open with no card: an unbound socket";
    EXPECT_FALSE(m_pTransfer->SendTo(m_strIP.c_str(), "x", 1)) << "no remote port";
}

TEST_F(UdpTransfer, BoundTransferDeliversWithSenderAndCard)
{
    ASSERT_TRUE(m_pTransfer->Setup(&m_sCard, 6789, kTransferPort));
    ASSERT_TRUE(m_pTransfer->Open(&m_oCollector));
    EXPECT_TRUE(m_pTransfer->IsGlobalBroadcast());
    // The refused call must leave the ports alone. The rest of the test depends on it: the
    // datagram still arrives on kTransferPort and the reply still goes to 6789, not to 1 or 2.
    EXPECT_FALSE(m_pTransfer->Setup(&m_sCard, 1, 2)) << "Setup on an open transfer";

    // Bound to the remote port given to Setup, so this socket is both the sender whose port is
    // reported and the place where the reply lands.
    const int nHead = UdpSocket(m_strIP, 6789);
    ASSERT_GE(nHead, 0);
    ASSERT_TRUE(SendUdp(nHead, m_strIP, kTransferPort, {1, 2, 3}));
    ASSERT_TRUE(m_oCollector.WaitCount(1));
    const SReceived r = m_oCollector.Received()[0];
    EXPECT_EQ(r.bytes, (Bytes{1, 2, 3}));
    EXPECT_STREQ(r.sHost.szIP, m_strIP.c_str());
    // The port is handed over in network byte order. 6789 is 0x1A85; its bytes read on a
    // little-endian host give 0x851A, which is 34074.
    EXPECT_EQ(r.sHost.nPort, 34074) << "port 6789 as it stands in the datagram";
    EXPECT_EQ(std::memcmp(&r.sCard, &m_sCard, sizeof(m_sCard)), 0);
    // Samples the first and the last of 24 bytes; the OR is zero only if both are.
    EXPECT_EQ(r.sReply.byData[0] | r.sReply.byData[23], 0);

    // A reply to the sender goes out of the bound socket.
    EXPECT_TRUE(m_pTransfer->SendTo(m_strIP.c_str(), "ok", 2));
    EXPECT_EQ(RecvUdp(nHead), (Bytes{'o', 'k'}));

    EXPECT_TRUE(m_pTransfer->Close());
    // The three states differ: false when open for sending only, true when open with a local port,
    // false again once closed.
    EXPECT_FALSE(m_pTransfer->IsGlobalBroadcast());
    close(nHead);
}

TEST_F(UdpTransfer, OpenOnAnOpenTransferIsRefused)
{
    ASSERT_TRUE(m_pTransfer->Setup(&m_sCard, 6789, kTransferPort));
    ASSERT_TRUE(m_pTransfer->Open(&m_oCollector));
    UdpCollector& oSecond = m_oOther;
    EXPECT_FALSE(m_pTransfer->Open(&oSecond));
    const int nHead = UdpSocket(m_strIP, 0);
    for (uint8_t i = 0; i < 5; ++i) {
        ASSERT_TRUE(SendUdp(nHead, m_strIP, kTransferPort, {i}));
    }
    ASSERT_TRUE(m_oCollector.WaitCount(5));
    // WaitCount is content with five or more, so this pause gives a duplicate time to turn up
    // before the exact count is checked.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(m_oCollector.Received().size(), 5u) << "one socket, one loop: each datagram once";
    // The refused Open must not have redirected deliveries to the second collector.
    EXPECT_TRUE(oSecond.Received().empty());
    // Closed, it opens again.
    EXPECT_TRUE(m_pTransfer->Close());
    // There is no new Setup here: card and ports survive Close, and only the receiver of the
    // deliveries changes.
    EXPECT_TRUE(m_pTransfer->Open(&oSecond));
    ASSERT_TRUE(SendUdp(nHead, m_strIP, kTransferPort, {9}));
    EXPECT_TRUE(oSecond.WaitCount(1));
    close(nHead);
}

TEST_F(UdpTransfer, OversizeDatagramIsDroppedAndReceivingGoesOn)
{
    ASSERT_TRUE(m_pTransfer->Setup(&m_sCard, 6789, kTransferPort));
    ASSERT_TRUE(m_pTransfer->Open(&m_oCollector));
    const int nHead = UdpSocket(m_strIP, 0);
    ::testing::internal::CaptureStderr();
    // The oversize datagram goes first, so the two that follow prove the receive loop survived it.
    ASSERT_TRUE(SendUdp(nHead, m_strIP, kTransferPort, Bytes(3000, 1)));
    ASSERT_TRUE(SendUdp(nHead, m_strIP, kTransferPort, Bytes(1500, 2)));
    ASSERT_TRUE(SendUdp(nHead, m_strIP, kTransferPort, Bytes(10, 3)));
    // The result is kept and asserted only after the capture has ended. An ASSERT here would leave
    // the test with stderr still captured.
    const bool bGot = m_oCollector.WaitCount(2);
    const std::string strLog = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(bGot);
    const std::vector<SReceived> v = m_oCollector.Received();
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].bytes, Bytes(1500, 2)) << "a datagram of exactly 1500 bytes fits";
    EXPECT_EQ(v[1].bytes, Bytes(10, 3));
    // The message gives the full size of 3000, not the 1500 bytes that would have fitted.
    EXPECT_NE(strLog.find("dropped a 3000-byte datagram"), std::string::npos) << strLog;
    close(nHead);
}

TEST_F(UdpTransfer, WaitRecvIdleWaitsForTheDeliveryInProgress)
{
    ASSERT_TRUE(m_pTransfer->Setup(&m_sCard, 6789, kTransferPort));
    ASSERT_TRUE(m_pTransfer->Open(&m_oCollector));
    const int nHead = UdpSocket(m_strIP, 0);
    // Set before the send, or the delivery could pass through OnRecvData before the hold takes
    // effect.
    m_oCollector.Hold(true);
    ASSERT_TRUE(SendUdp(nHead, m_strIP, kTransferPort, {1}));
    ASSERT_TRUE(m_oCollector.WaitCount(1));
    // The count rises in the same locked section that stores the entry, so after WaitCount(1) it
    // is already 1.
    ASSERT_EQ(m_oCollector.Inside(), 1);

    std::atomic<bool> bReturned{false};
    std::thread oWaiter([&] {
        m_pTransfer->WaitRecvIdle();
        bReturned = true;
    });
    // Gives WaitRecvIdle time to return wrongly. A slow thread start can only hide such an error,
    // never cause a false failure.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(bReturned) << "a delivery is still inside OnRecvData";
    // Must come before the join, since the waiter cannot finish while the delivery is parked.
    m_oCollector.Hold(false);
    oWaiter.join();
    EXPECT_TRUE(bReturned);
    EXPECT_EQ(m_oCollector.Inside(), 0);

    // Receiving runs again afterwards.
    ASSERT_TRUE(SendUdp(nHead, m_strIP, kTransferPort, {2}));
    EXPECT_TRUE(m_oCollector.WaitCount(2));
    close(nHead);
}

TEST_F(UdpTransfer, WaitRecvIdleOnAQuietLoopReturnsPromptly)
{
    ASSERT_TRUE(m_pTransfer->Setup(&m_sCard, 6789, kTransferPort));
    ASSERT_TRUE(m_pTransfer->Open(&m_oCollector));
    const auto tpStart = std::chrono::steady_clock::now();
    // Twenty calls in under two seconds leave 100 ms for each on average, so even a moderate delay
    // per call adds up to a failure.
    for (int i = 0; i < 20; ++i) {
        m_pTransfer->WaitRecvIdle();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - tpStart, 2s);
}

TEST_F(UdpTransfer, BindFailureLeavesTheTransferClosed)
{
    // Occupies exactly the address and port the transfer will bind, which makes Open fail.
    const int nSquatter = UdpSocket(m_strIP, kTransferPort);
    ASSERT_GE(nSquatter, 0);
    ASSERT_TRUE(m_pTransfer->Setup(&m_sCard, 6789, kTransferPort));
    EXPECT_FALSE(m_pTransfer->Open(&m_oCollector));
    EXPECT_FALSE(m_pTransfer->IsOpen());
    EXPECT_FALSE(m_pTransfer->IsGlobalBroadcast());
    close(nSquatter);
    // With the port free again the same object opens without another Setup, so the failed Open
    // left nothing behind that blocks it.
    EXPECT_TRUE(m_pTransfer->Open(&m_oCollector));
}

TEST_F(UdpTransfer, ReleaseWhileDatagramsArriveEndsCleanly)
{
    ASSERT_TRUE(m_pTransfer->Setup(&m_sCard, 6789, kTransferPort));
    ASSERT_TRUE(m_pTransfer->Open(&m_oCollector));
    const int nHead = UdpSocket(m_strIP, 0);
    std::atomic<bool> bStop{false};
    std::thread oFlood([&] {
        for (int i = 0; i < 2000 && !bStop; ++i) {
            // The result is ignored because sending goes on after the receiving socket has gone.
            SendUdp(nHead, m_strIP, kTransferPort, Bytes(64, 1));
        }
    });
    // Ten deliveries show that the receive thread is in the middle of traffic when the reference
    // is dropped.
    ASSERT_TRUE(m_oCollector.WaitCount(10));
    const auto tpStart = std::chrono::steady_clock::now();
    m_pTransfer.Reset();
    EXPECT_LT(std::chrono::steady_clock::now() - tpStart, 2s);
    bStop = true;
    // The flood thread uses nHead, so it is joined before the descriptor is closed.
    oFlood.join();
    close(nHead);
}

}  // namespace
