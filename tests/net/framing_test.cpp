// Byte streams fed to the TCP client and to the TCP server over loopback: each case must give
// exactly its frames (or drop the connection) and never hang.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "kernel/safe.h"
#include "net/tcp_client.h"
#include "net/tcp_server.h"
#include "net/tcp_test_util.h"
#include "support/test_env.h"

namespace {

using namespace nettest;

// One step of the sender: the bytes go out in one call, or one at a time when bDribble is set.
struct SChunk {
    Bytes bytes;
    bool bDribble = false;  // one byte per segment
};

// One row of the table. The stream and the expected frames are functions of the protocol record,
// so both are built from the very record given to the side under test, and only when the case
// runs. With szExpectLog null the log is not checked.
struct SFramingCase {
    const char* szName;
    std::function<SQxProtocolInfo()> fnProtocol;
    std::function<std::vector<SChunk>(const SQxProtocolInfo&)> fnStream;
    std::function<std::vector<Bytes>(const SQxProtocolInfo&)> fnExpected;
    bool bExpectDrop = false;         // the stream carries a length outside the limits
    const char* szExpectLog = nullptr;
};

// A pattern that shows lost or shifted bytes. Seed 1 gives 1, 8, 15 and so on, wrapping at 256. As
// 7 is odd, the pattern repeats only after 256 bytes. Other seeds tell the frames of one stream
// apart, and n = 0 gives an empty body.
Bytes Body(size_t n, uint8_t bySeed = 1)
{
    Bytes v(n);
    for (size_t i = 0; i < n; ++i) {
        v[i] = static_cast<uint8_t>(bySeed + i * 7);
    }
    return v;
}

// Joins the parts with nothing between them, so that they can leave in a single send.
Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes v;
    for (const Bytes& p : parts) {
        v.insert(v.end(), p.begin(), p.end());
    }
    return v;
}

// Sent after every stream that should leave the connection alive: once it arrives, all
// that came before has been cut, so "no more frames" can be checked without sleeping.
Bytes Sentinel(const SQxProtocolInfo& s) { return BuildFrame(s, ToBytes("END-OF-CASE")); }

// Test parameters hold pointers to these rows, so the table must stay in place for the whole run.
const SFramingCase kCases[] = {
    {"OneFrameDribbled", DefaultProtocol,
     [](const SQxProtocolInfo& s) { return std::vector<SChunk>{{BuildFrame(s, ToBytes("hello frame")), true}}; },
     [](const SQxProtocolInfo& s) { return std::vector<Bytes>{BuildFrame(s, ToBytes("hello frame"))}; }},
    {"SeveralFramesInOneSegment", DefaultProtocol,
     [](const SQxProtocolInfo& s) {
         // An empty, a short and a 3000-byte body in one send: the receiver must go on cutting
         // after the first frame, without waiting for new data.
         return std::vector<SChunk>{
             {Cat({BuildFrame(s, Body(0)), BuildFrame(s, Body(5, 3)), BuildFrame(s, Body(3000, 9))})}};
     },
     [](const SQxProtocolInfo& s) {
         return std::vector<Bytes>{BuildFrame(s, Body(0)), BuildFrame(s, Body(5, 3)), BuildFrame(s, Body(3000, 9))};
     }},
    {"TwoStrayBytesBeforeHead", DefaultProtocol,
     [](const SQxProtocolInfo& s) { return std::vector<SChunk>{{Cat({{0x01, 0x02}, BuildFrame(s, Body(40))})}}; },
     [](const SQxProtocolInfo& s) { return std::vector<Bytes>{BuildFrame(s, Body(40))}; }},
    // 17 junk bytes leave only "cmd" of the head marker in the 20-byte header cache.
    {"HeadMarkerCutByTheHeaderEnd", DefaultProtocol,
     [](const SQxProtocolInfo& s) { return std::vector<SChunk>{{Cat({Bytes(17, 'j'), BuildFrame(s, Body(8))})}}; },
     [](const SQxProtocolInfo& s) { return std::vector<Bytes>{BuildFrame(s, Body(8))}; }},
    {"HeaderSizedJunkIsDropped", DefaultProtocol,
     [](const SQxProtocolInfo& s) {
         // Junk of exactly one header, then 57 bytes, which is no multiple of 20, then near misses
         // of the marker right in front of the real one. That makes 20 + 57 + 7 = 84 junk bytes,
         // and none may be delivered or cost the frame behind them.
         return std::vector<SChunk>{{Bytes(20, 'x')}, {Bytes(57, 'y')}, {Cat({ToBytes("cmdXcmc"), BuildFrame(s, Body(2))})}};
     },
     [](const SQxProtocolInfo& s) { return std::vector<Bytes>{BuildFrame(s, Body(2))}; }},
    {"JunkDribbledBeforeFrame", DefaultProtocol,
     [](const SQxProtocolInfo& s) {
         // Several false starts of the marker, the last directly before the frame. After a failed
         // match the search must not step over a real beginning.
         return std::vector<SChunk>{{Cat({ToBytes("cmcmdcm"), BuildFrame(s, Body(30))}), true}};
     },
     [](const SQxProtocolInfo& s) { return std::vector<Bytes>{BuildFrame(s, Body(30))}; }},
    {"WrongTailIsDeliveredAndLogged", DefaultProtocol,
     [](const SQxProtocolInfo& s) {
         // As long as the proper tail, so the frame keeps its size and the sentinel behind it is
         // still cut at the right place.
         const Bytes tail = ToBytes("XXXX");
         return std::vector<SChunk>{{BuildFrame(s, Body(10), &tail)}};
     },
     [](const SQxProtocolInfo& s) {
         const Bytes tail = ToBytes("XXXX");
         return std::vector<Bytes>{BuildFrame(s, Body(10), &tail)};
     },
     false, "tail marker mismatch"},
    {"ZeroLengthBody", DefaultProtocol,
     [](const SQxProtocolInfo& s) { return std::vector<SChunk>{{BuildFrame(s, Body(0))}}; },
     [](const SQxProtocolInfo& s) {
         const std::vector<Bytes> v{BuildFrame(s, Body(0))};
         // A 20-byte header and a 4-byte tail, with nothing in between.
         EXPECT_EQ(v[0].size(), 24u);
         return v;
     }},
    // A 2-byte network-order field 0x01 0x02 is 258; the same bytes in host order are 513.
    {"NetOrderTwoByteField", [] { return MakeProtocol("QX", "EE", 2, 2, false, true); },
     [](const SQxProtocolInfo&) {
         // Put together by hand and not by BuildFrame, so the order of the two length bytes does
         // not depend on the helper.
         return std::vector<SChunk>{{Cat({ToBytes("QX"), {0x01, 0x02}, Body(258), ToBytes("EE")})}};
     },
     [](const SQxProtocolInfo&) { return std::vector<Bytes>{Cat({ToBytes("QX"), {0x01, 0x02}, Body(258), ToBytes("EE")})}; }},
    {"HostOrderTwoByteField", [] { return MakeProtocol("QX", "EE", 2, 2, false, false); },
     [](const SQxProtocolInfo&) {
         // The expected 513 is 0x02 * 256 + 0x01, which holds on a little-endian host.
         return std::vector<SChunk>{{Cat({ToBytes("QX"), {0x01, 0x02}, Body(513), ToBytes("EE")})}};
     },
     [](const SQxProtocolInfo&) { return std::vector<Bytes>{Cat({ToBytes("QX"), {0x01, 0x02}, Body(513), ToBytes("EE")})}; }},
    {"NetOrderFourByteTotal", [] { return MakeProtocol("QXEB", "QXEE", 8, 4, true, true); },
     [](const SQxProtocolInfo& s) {
         // Here the length counts the whole frame: 12 + 100 + 4 = 116 for the first, and 12 + 0 +
         // 4 = 16 for the second.
         return std::vector<SChunk>{{Cat({BuildFrame(s, Body(100)), BuildFrame(s, Body(0))}), false}};
     },
     [](const SQxProtocolInfo& s) { return std::vector<Bytes>{BuildFrame(s, Body(100)), BuildFrame(s, Body(0))}; }},
    {"OneByteLengthField", [] { return MakeProtocol("\xAA", "", 1, 1, false, false); },
     [](const SQxProtocolInfo& s) {
         // 255 is the most a one-byte length can say. The body also contains the marker byte 0xAA,
         // at index 207 (1 + 207 * 7 = 1450, which is 170 modulo 256), and it must not be taken
         // for a new frame.
         return std::vector<SChunk>{{Cat({BuildFrame(s, Body(255)), BuildFrame(s, Body(1))}), true}};
     },
     [](const SQxProtocolInfo& s) { return std::vector<Bytes>{BuildFrame(s, Body(255)), BuildFrame(s, Body(1))}; }},
    {"LargeFrameInChunks", DefaultProtocol,
     [](const SQxProtocolInfo& s) {
         const Bytes frame = BuildFrame(s, Body(3 * 1024 * 1024 + 17, 5));
         std::vector<SChunk> v;
         // The pieces grow as 1, 4, 13, 40 and so on, so the first cuts fall after bytes 1, 5 and
         // 18, all inside the 20-byte header, and later ones in the body.
         for (size_t nAt = 0, nStep = 1; nAt < frame.size(); nAt += nStep, nStep = nStep * 3 + 1) {
             // Keeps the last piece from running past the end of the frame.
             const size_t nEnd = std::min(frame.size(), nAt + nStep);
             v.push_back({Bytes(frame.begin() + static_cast<long>(nAt), frame.begin() + static_cast<long>(nEnd))});
         }
         return v;
     },
     [](const SQxProtocolInfo& s) { return std::vector<Bytes>{BuildFrame(s, Body(3 * 1024 * 1024 + 17, 5))}; }},
    {"OversizeLengthDropsConnection", DefaultProtocol,
     [](const SQxProtocolInfo& s) {
         const uint64_t nHuge = 0xFFFFFFF0u;  // about 4 GiB, or negative as a signed field
         // Only the length field is false; the bytes that follow it are few. The drop must
         // therefore be decided from the header, and the good frame in front must still be
         // delivered.
         return std::vector<SChunk>{{Cat({BuildFrame(s, Body(3)), BuildFrame(s, Body(3), nullptr, &nHuge)})}};
     },
     [](const SQxProtocolInfo& s) { return std::vector<Bytes>{BuildFrame(s, Body(3))}; }, true, "outside"},
    {"JustAboveTheLimitDropsConnection", DefaultProtocol,
     [](const SQxProtocolInfo& s) {
         // The header and tail come on top, so the frame as a whole would be 24 bytes over the
         // limit.
         const uint64_t nLength = QxProtocol::kMaxFrameBytes;  // body alone reaches the limit
         return std::vector<SChunk>{{BuildFrame(s, Body(3), nullptr, &nLength)}};
     },
     [](const SQxProtocolInfo&) { return std::vector<Bytes>{}; }, true, "outside"},
    {"TotalShorterThanHeaderPlusTailDropsConnection", [] { return MakeProtocol("QXEB", "QXEE", 8, 4, true, true); },
     [](const SQxProtocolInfo& s) {
         // Taking header and tail away would leave a body of 13 - 12 - 4 = -3 bytes.
         const uint64_t nShort = 13;  // header 12 + tail 4 is the least
         return std::vector<SChunk>{{BuildFrame(s, Body(0), nullptr, &nShort)}};
     },
     [](const SQxProtocolInfo&) { return std::vector<Bytes>{}; }, true, "outside"},
};

enum class ESide { keClient, keServer };

// Points into kCases and owns nothing, so copies are cheap and stay valid.
struct SFramingParam {
    const SFramingCase* pCase;
    ESide eSide;
};

// GoogleTest finds this by the parameter's type and prints the case name where it would otherwise
// dump raw bytes.
void PrintTo(const SFramingParam& p, std::ostream* os) { *os << p.pCase->szName; }

// Runs either the client or the server against a plain socket. The tests share one body, and only
// Attach() knows which side is under test.
class FramingStream : public ::testing::TestWithParam<SFramingParam> {
protected:
    void SetUp() override
    {
        m_strIP = qxtest::UniqueLoopback();
        ASSERT_TRUE(QxCreateRandomMemPool(1.0, m_pPool.Out()));
    }

    // Connects the side under test with a plain peer and returns the peer's socket.
    int Attach(const SQxProtocolInfo& sInfo)
    {
        // The listener has to be up first, because Connect needs its port. The protocol is set
        // before connecting, so the first bytes are already cut by it. Any failing step gives -1,
        // which the test checks; otherwise the caller owns the returned socket.
        if (GetParam().eSide == ESide::keClient) {
            RawListener oListener(m_strIP);
            if (!QxCreateTCPClient(m_pPool.Get(), m_pClient.Out()) || !m_pClient->SetProtocolInfo(&sInfo) ||
                !m_pClient->Connect(m_strIP.c_str(), oListener.Port(), &m_oCollector)) {
                return -1;
            }
            return oListener.Accept();
        }
        // The protocol and the address must be set before Listen. Port 0 lets the system pick a
        // free port, which GetListenPort then reports. Listen answers 0 on success, while the
        // calls before it answer true.
        if (!QxCreateTCPServer(m_pPool.Get(), m_pServer.Out()) || !m_pServer->SetProtocolInfo(&sInfo) ||
            !m_pServer->SetListenAddress(m_strIP.c_str()) || m_pServer->Listen(0, &m_oCollector) != 0) {
            return -1;
        }
        return RawConnect(m_strIP, m_pServer->GetListenPort());
    }

    std::string m_strIP;
    QxRef<IQxRandomMemBlockPool> m_pPool;
    // Declared before the client and the server, and so destroyed after them: they hold its
    // address for their callbacks. The same goes for the pool above.
    Collector m_oCollector;
    QxRef<IQxTCPClient> m_pClient;
    QxRef<IQxTCPServer> m_pServer;
};

TEST_P(FramingStream, GivesExactlyItsFrames)
{
    const SFramingCase& c = *GetParam().pCase;
    const SQxProtocolInfo sInfo = c.fnProtocol();
    Fd oPeer(Attach(sInfo));
    ASSERT_GE(oPeer.Get(), 0);
    // Keeps the system from gathering small sends into one segment, which would undo the
    // dribbling.
    SetNoDelay(oPeer.Get());

    std::vector<Bytes> vetExpected = c.fnExpected(sInfo);
    std::vector<SChunk> vetChunks = c.fnStream(sInfo);
    // A stream that ends in a drop gets no sentinel, as the connection is gone before one could
    // arrive.
    if (!c.bExpectDrop) {
        vetChunks.push_back({Sentinel(sInfo)});
        vetExpected.push_back(Sentinel(sInfo));
    }

    ::testing::internal::CaptureStderr();
    // The thread works on oPeer and vetChunks by reference, so it must be joined before they go.
    // No ASSERT may stand between here and the join: its early return would destroy a running
    // std::thread and end the program.
    std::thread oSender([&] {
        for (const SChunk& chunk : vetChunks) {
            if (!chunk.bDribble) {
                SendRaw(oPeer.Get(), chunk.bytes);
                continue;
            }
            for (uint8_t by : chunk.bytes) {
                SendRaw(oPeer.Get(), &by, 1);
                // The pause gives the receiver time to read the bytes in small pieces.
                std::this_thread::sleep_for(200us);
            }
        }
    });
    const bool bGotAll = m_oCollector.WaitFrames(vetExpected.size(), 10s);
    bool bDropped = false;
    // The disconnect is awaited before the log is taken, so what was logged on the way to it is
    // included.
    if (c.bExpectDrop) {
        bDropped = m_oCollector.WaitDisconnect(10s);
    }
    oSender.join();
    // Ends the capture before the first check that can leave the test, so stderr is restored even
    // when the case fails.
    const std::string strLog = ::testing::internal::GetCapturedStderr();

    EXPECT_TRUE(bGotAll);
    const std::vector<Bytes> vetFrames = m_oCollector.Frames();
    // Also catches surplus frames, and protects the indexing of vetExpected in the loop.
    ASSERT_EQ(vetFrames.size(), vetExpected.size());
    for (size_t i = 0; i < vetFrames.size(); ++i) {
        EXPECT_EQ(vetFrames[i], vetExpected[i]) << "frame " << i << " of " << vetFrames.size();
    }
    if (c.bExpectDrop) {
        EXPECT_TRUE(bDropped);
        EXPECT_EQ(m_oCollector.LastReason(), 1);
        EXPECT_TRUE(SeesClose(oPeer.Get())) << "the peer must see the connection dropped";
    } else {
        // Junk, a wrong tail or an empty body must not cost the connection.
        EXPECT_EQ(m_oCollector.Disconnects(), 0);
    }
    if (c.szExpectLog != nullptr) {
        EXPECT_NE(strLog.find(c.szExpectLog), std::string::npos) << strLog;
    }
}

std::vector<SFramingParam> AllParams()
{
    std::vector<SFramingParam> v;
    // By reference on purpose: the address stored below has to be that of the table row, not of a
    // loop copy.
    for (const SFramingCase& c : kCases) {
        v.push_back({&c, ESide::keClient});
        v.push_back({&c, ESide::keServer});
    }
    return v;
}

// Names must be unique and made of letters, digits and underscores, so the side is appended:
// OneFrameDribbled_Client and OneFrameDribbled_Server.
INSTANTIATE_TEST_SUITE_P(Cases, FramingStream, ::testing::ValuesIn(AllParams()),
                         [](const ::testing::TestParamInfo<SFramingParam>& info) {
                             return std::string(info.param.pCase->szName) +
                                    (info.param.eSide == ESide::keClient ? "_Client" : "_Server");
                         });

// A frame that is all header (total length = header, no tail) is complete on its own: it
// must not wait for the next frame's bytes.
TEST(FramingHeaderOnly, DeliveredWithoutFurtherBytes)
{
    const std::string strIP = qxtest::UniqueLoopback();
    QxRef<IQxRandomMemBlockPool> pPool;
    ASSERT_TRUE(QxCreateRandomMemPool(1.0, pPool.Out()));
    // Two marker bytes and a two-byte length that counts the whole frame. With no tail and no body
    // the field says 4, and nothing remains to be read after the header.
    const SQxProtocolInfo sInfo = MakeProtocol("HD", "", 2, 2, true, false);
    const Bytes frame = BuildFrame(sInfo, {});
    ASSERT_EQ(frame.size(), 4u);

    Collector oClientSide;
    RawListener oListener(strIP);
    QxRef<IQxTCPClient> pClient;
    ASSERT_TRUE(QxCreateTCPClient(pPool.Get(), pClient.Out()));
    ASSERT_TRUE(pClient->SetProtocolInfo(&sInfo));
    ASSERT_TRUE(pClient->Connect(strIP.c_str(), oListener.Port(), &oClientSide));
    Fd oToClient(oListener.Accept());
    ASSERT_TRUE(SendRaw(oToClient.Get(), frame));
    // Nothing else is sent on this connection, so a receiver that wants one more byte before
    // delivering runs into the time-out here.
    ASSERT_TRUE(oClientSide.WaitFrames(1));
    EXPECT_EQ(oClientSide.Frames()[0], frame);

    Collector oServerSide;
    QxRef<IQxTCPServer> pServer;
    // The server is given no pool here, and it must still be created and deliver the frame.
    ASSERT_TRUE(QxCreateTCPServer(nullptr, pServer.Out()));
    ASSERT_TRUE(pServer->SetProtocolInfo(&sInfo));
    ASSERT_TRUE(pServer->SetListenAddress(strIP.c_str()));
    ASSERT_EQ(pServer->Listen(0, &oServerSide), 0);
    Fd oToServer(RawConnect(strIP, pServer->GetListenPort()));
    ASSERT_TRUE(SendRaw(oToServer.Get(), frame));
    ASSERT_TRUE(oServerSide.WaitFrames(1));
    EXPECT_EQ(oServerSide.Frames()[0], frame);
}

// A named way to make one protocol record that must be refused.
struct SBadRecord {
    const char* szName;
    std::function<SQxProtocolInfo()> fnMake;
};

void PrintTo(const SBadRecord& r, std::ostream* os) { *os << r.szName; }

class ProtocolRecordLimits : public ::testing::TestWithParam<SBadRecord> {};

// A record outside the limits would overrun the 100-byte header cache or read a wider length
// field than exists: both the client and the server refuse it and keep what they had.
TEST_P(ProtocolRecordLimits, RefusedByClientAndServer)
{
    const SQxProtocolInfo sBad = GetParam().fnMake();
    // The rule itself is checked first, then that both sides apply it in SetProtocolInfo.
    EXPECT_FALSE(QxProtocol::IsValid(sBad, nullptr));
    QxRef<IQxRandomMemBlockPool> pPool;
    ASSERT_TRUE(QxCreateRandomMemPool(1.0, pPool.Out()));
    Collector oCollector;
    QxRef<IQxTCPClient> pClient;
    ASSERT_TRUE(QxCreateTCPClient(pPool.Get(), pClient.Out()));
    QxRef<IQxTCPServer> pServer;
    ASSERT_TRUE(QxCreateTCPServer(pPool.Get(), pServer.Out()));
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(pClient->SetProtocolInfo(&sBad));
    EXPECT_FALSE(pServer->SetProtocolInfo(&sBad));
    const std::string strLog = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(strLog.find("refused"), std::string::npos) << strLog;
    // A null record is refused as well, and like the bad one it must leave the framing unchanged.
    EXPECT_FALSE(pClient->SetProtocolInfo(nullptr));

    // The client kept the default framing: a default frame still comes through.
    const std::string strIP = qxtest::UniqueLoopback();
    RawListener oListener(strIP);
    // Connects only after the refusals, so the frame below is cut by whatever record the client
    // still holds.
    ASSERT_TRUE(pClient->Connect(strIP.c_str(), oListener.Port(), &oCollector));
    Fd oPeer(oListener.Accept());
    const Bytes frame = BuildFrame(DefaultProtocol(), ToBytes("still default"));
    ASSERT_TRUE(SendRaw(oPeer.Get(), frame));
    ASSERT_TRUE(oCollector.WaitFrames(1));
    EXPECT_EQ(oCollector.Frames()[0], frame);
}

// Starts from the valid default record, so a refusal can only come from the fields that fnChange
// touches.
SQxProtocolInfo With(const std::function<void(SQxProtocolInfo&)>& fnChange)
{
    SQxProtocolInfo s = DefaultProtocol();
    fnChange(s);
    return s;
}

// Several rows sit one step past a limit: offset 97 plus a 4-byte length makes 101 against the
// 100-byte cache, a 21-byte marker does not fit a 20-byte header, and a tail of 129 exceeds 128.
// HugeOffset is the largest signed 32-bit number, so adding the length width to it must not wrap
// round to something that looks small.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProtocolRecordLimits,
    ::testing::Values(
        SBadRecord{"HeaderLongerThanCache", [] { return With([](SQxProtocolInfo& s) { s.nProtocolSizeOffset = 97; }); }},
        SBadRecord{"HugeOffset", [] { return With([](SQxProtocolInfo& s) { s.nProtocolSizeOffset = 0x7FFFFFFF; }); }},
        SBadRecord{"NegativeOffset", [] { return With([](SQxProtocolInfo& s) { s.nProtocolSizeOffset = -4; }); }},
        SBadRecord{"HeadMarkerOutsideHeader", [] { return With([](SQxProtocolInfo& s) { s.nProtocolHeadSize = 21; }); }},
        SBadRecord{"NegativeHeadSize", [] { return With([](SQxProtocolInfo& s) { s.nProtocolHeadSize = -1; }); }},
        SBadRecord{"TailLongerThan128", [] { return With([](SQxProtocolInfo& s) { s.nProtocolTailSize = 129; }); }},
        SBadRecord{"NegativeTail", [] { return With([](SQxProtocolInfo& s) { s.nProtocolTailSize = -2; }); }},
        SBadRecord{"ZeroWidthLength", [] { return With([](SQxProtocolInfo& s) { s.nProtocolSizeLength = 0; }); }},
        SBadRecord{"FiveByteLength", [] { return With([](SQxProtocolInfo& s) { s.nProtocolSizeLength = 5; }); }},
        SBadRecord{"ThreeByteNetOrder", [] {
                       // The one row that changes two fields, because it is about a width of 3
                       // together with network order.
                       return With([](SQxProtocolInfo& s) {
                           s.nProtocolSizeLength = 3;
                           s.bProtocolNetOrder = 1;
                       });
                   }}),
    [](const ::testing::TestParamInfo<SBadRecord>& info) { return std::string(info.param.szName); });

}  // namespace
