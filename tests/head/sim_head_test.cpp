// The simulated head seen from outside: its program, and its side of both protocols driven
// by plain sockets, so a fault in the host code cannot hide one in the head.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "head/wire_bytes.h"
#include "sim/sim_frame_builder.h"
#include "head/xilinx_device_info.h"
#include "head/xilinx_eth_packet.h"
#include "head_fixture.h"
#include "sim/sim_transport.h"

namespace {

// Sends hand-built packets to a head over TCP port 6679 and a search datagram to UDP port 6789,
// then checks the answers at fixed byte offsets. ConnectTo opens the connection and ReadPacket
// collects a reply by its own length field; an empty result means timeout, error or a closed peer,
// so a silent head fails the size checks instead of hanging the test. A packet takes 24 bytes
// without payload, 20 in front of it and 4 behind, and the expected sizes follow from that. The
// frame test compares built bytes without a socket, and the program test runs the head as a
// separate process.
int ConnectTo(const std::string& strIP, uint16_t nPort)
{
    sockaddr_in s{};
    s.sin_family = AF_INET;
    s.sin_port = htons(nPort);
    inet_pton(AF_INET, strIP.c_str(), &s.sin_addr);
    const int n = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(n, reinterpret_cast<sockaddr*>(&s), sizeof(s)) != 0) {
        close(n);
        return -1;
    }
    return n;
}

// Reads one whole reply packet (with a time limit).
std::vector<uint8_t> ReadPacket(int nSocket)
{
    std::vector<uint8_t> vet;
    uint8_t by[4096];
    // The total length sits at offset 4, so it can be read only once 8 bytes are in; the first
    // condition has to stay in front to keep GetU32LE inside the buffer.
    while (vet.size() < 8 || vet.size() < QxWire::GetU32LE(vet.data() + 4)) {
        pollfd p{nSocket, POLLIN, 0};
        // The 2 seconds apply to each wait, not to the whole packet, so a reply trickling in may
        // take longer.
        if (poll(&p, 1, 2000) <= 0) {
            return {};
        }
        const ssize_t n = recv(nSocket, by, sizeof(by), 0);
        if (n <= 0) {
            return {};
        }
        // Bytes beyond the packet's length would stay in the result and break the exact size
        // checks, so callers provoke one packet at a time and read it before the next.
        vet.insert(vet.end(), by, by + n);
    }
    return vet;
}

class SimHead : public qxtest::SimHeadTest {};

TEST_F(SimHead, CutsRequestsOutOfJunkAndSingleBytes)
{
    const int nSocket = ConnectTo(m_strIP, 6679);
    ASSERT_GE(nSocket, 0);
    const uint8_t byAddress[4] = {0x8C, 0x00, 0x10, 0x00};
    // Eight bytes that look like a packet start with an impossible total length of 3, then plain
    // junk, then half a marker right in front of the real packet. The head has to resynchronise
    // after each of them without swallowing the request.
    std::vector<uint8_t> vetStream = {'Q', 'X', 'E', 'B', 3, 0, 0, 0, 'j', 'u', 'n', 'k', 'Q', 'X'};
    const std::vector<uint8_t> vetPacket = QxSimBuildPacket(1, 1, 77, byAddress, 4);
    vetStream.insert(vetStream.end(), vetPacket.begin(), vetPacket.end());
    for (uint8_t b : vetStream) {  // one byte per write
        // MSG_NOSIGNAL turns a connection closed by the head into a failed send here; otherwise
        // SIGPIPE would end the whole test program.
        ASSERT_EQ(send(nSocket, &b, 1, MSG_NOSIGNAL), 1);
    }
    const std::vector<uint8_t> vetReply = ReadPacket(nSocket);
    // 20 bytes of header, 4 of code, 4 of register value and 4 of end marker make 32.
    ASSERT_EQ(vetReply.size(), 32u);
    EXPECT_EQ(QxWire::GetU32LE(vetReply.data() + 8), 2u);
    EXPECT_EQ(QxWire::GetU32LE(vetReply.data() + 12), 1u);
    // The number given to the request comes back, which ties the reply to it.
    EXPECT_EQ(QxWire::GetU32LE(vetReply.data() + 16), 77u);
    EXPECT_EQ(QxWire::GetU32LE(vetReply.data() + 20), 0u);  // code first
    EXPECT_EQ(0, std::memcmp(vetReply.data() + 28, "QXEE", 4));
    ASSERT_EQ(Seen(1).size(), 1u);
    close(nSocket);
}

// A peer the head answers also hears its pushes: a push right after a reply reaches it even
// when the head is slow to take new connections on.
TEST_F(SimHead, PeerItAnswersHearsItsNextPush)
{
    m_pHead->Faults().SetAcceptDelay(300);
    const int nSocket = ConnectTo(m_strIP, 6679);
    ASSERT_GE(nSocket, 0);
    const uint8_t byAddress[4] = {0x8C, 0x00, 0x10, 0x00};
    const std::vector<uint8_t> vetRequest = QxSimBuildPacket(1, 1, 9, byAddress, 4);
    // The connect succeeds before the head accepts, because the kernel completes the handshake, so
    // the request can already be waiting when the delayed accept happens.
    ASSERT_EQ(send(nSocket, vetRequest.data(), vetRequest.size(), MSG_NOSIGNAL), 28);
    ASSERT_EQ(ReadPacket(nSocket).size(), 32u);
    m_pHead->Push(15, {1, 2, 3});
    const std::vector<uint8_t> vetPush = ReadPacket(nSocket);
    // 24 bytes of framing and the 3 pushed bytes; a push has no code field in front of its
    // payload.
    ASSERT_EQ(vetPush.size(), 27u) << "the push never reached the peer";
    EXPECT_EQ(QxWire::GetU32LE(vetPush.data() + 12), 15u);
    close(nSocket);
}

TEST_F(SimHead, UnknownCommandIsAnsweredWithAnErrorCode)
{
    const int nSocket = ConnectTo(m_strIP, 6679);
    ASSERT_GE(nSocket, 0);
    const std::vector<uint8_t> vetPacket = QxSimBuildPacket(1, 4321, 5, nullptr, 0);
    ASSERT_EQ(send(nSocket, vetPacket.data(), vetPacket.size(), MSG_NOSIGNAL), 24);
    const std::vector<uint8_t> vetReply = ReadPacket(nSocket);
    // An error reply ends after the code: 20 + 4 + 4 bytes, with no value.
    ASSERT_EQ(vetReply.size(), 28u);
    EXPECT_EQ(static_cast<int32_t>(QxWire::GetU32LE(vetReply.data() + 20)), kSimErrUnknownCommand);
    close(nSocket);
}

TEST_F(SimHead, AnswersTheSearchFromItsOwnAddress)
{
    // A unicast search on loopback: the datagram never leaves the host.
    const int nSocket = socket(AF_INET, SOCK_DGRAM, 0);
    // The port stays 0, so the system picks a free one and the head has to answer to the sender's
    // port.
    sockaddr_in sLocal{};
    sLocal.sin_family = AF_INET;
    inet_pton(AF_INET, m_strIP.c_str(), &sLocal.sin_addr);
    ASSERT_EQ(bind(nSocket, reinterpret_cast<sockaddr*>(&sLocal), sizeof(sLocal)), 0);
    sockaddr_in sHead = sLocal;
    sHead.sin_port = htons(6789);
    ASSERT_EQ(sendto(nSocket, kXilinxSearchDatagram, kXilinxSearchDatagramSize, 0,
                     reinterpret_cast<sockaddr*>(&sHead), sizeof(sHead)),
              static_cast<ssize_t>(kXilinxSearchDatagramSize));
    pollfd p{nSocket, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    uint8_t by[1500];
    sockaddr_in sFrom{};
    socklen_t nFrom = sizeof(sFrom);
    const ssize_t n = recvfrom(nSocket, by, sizeof(by), 0, reinterpret_cast<sockaddr*>(&sFrom), &nFrom);
    close(nSocket);
    // The device information starts at offset 36; this check also keeps n - 36 below from wrapping
    // around as an unsigned length.
    ASSERT_GT(n, 36);
    EXPECT_EQ(sFrom.sin_addr.s_addr, sHead.sin_addr.s_addr);
    EXPECT_EQ(ntohs(sFrom.sin_port), 6789);
    SQxXilinxUDPCommand sAnswer{};
    ASSERT_TRUE(ParseEthConfigAnswer(by, static_cast<uint32_t>(n), &sAnswer));
    EXPECT_EQ(sAnswer.nFrameType, 64);
    EXPECT_EQ(0, std::memcmp(sAnswer.bySerial, m_pHead->Identifier(), 8));
    SQxLdEyeDeviceInfoEx sInfo{};
    ASSERT_TRUE(ParseDeviceInfoReply(by + 36, static_cast<uint32_t>(n - 36), nullptr, &sInfo));
    EXPECT_STREQ(sInfo.szDeviceIP, m_strIP.c_str());
    EXPECT_STREQ(sInfo.sBase.szSN, m_pHead->Serial().c_str());
    EXPECT_EQ(m_pHead->SearchesSeen(), 1u);
}

// The stream builds a frame once and sends it again under each index: the patched bytes must
// be the bytes of a frame built for that index, in every layout.
TEST(SimFrames, AFrameBuiltOnceTakesAnotherIndexAsIfBuiltForIt)
{
    for (int nCase = 0; nCase < 4; ++nCase) {
        SQxSimLaserFrame f;
        // Cases 1 and 3 use the long layout, case 2 drops the right image and case 3 changes the
        // kind word, so the patch position is tried with different contents around it.
        f.bLongLayout = (nCase & 1) != 0;
        f.nKindWord = nCase == 3 ? 2 : 0;
        f.sLeft = {16, 8, 2, 3, false, 1};
        f.sRight = nCase == 2 ? SQxSimImage{} : SQxSimImage{12, 8, 0, 1, false, 60};
        f.vetPoints = SQxSimScene{}.LaserLine();
        f.nFrameWord = 7;
        std::vector<uint8_t> vetPatched = QxSimFrames::LaserFrame(f);
        // Against 7, this value differs in the three lower bytes, so a patch that wrote only 16
        // bits would show up. The word is set in f too, because the comparison frame is built from
        // f.
        f.nFrameWord = 0x00031234;
        QxSimFrames::SetLaserFrameWord(vetPatched.data(), f, f.nFrameWord);
        EXPECT_EQ(vetPatched, QxSimFrames::LaserFrame(f)) << "case " << nCase;
    }
}

TEST(SimHeadProgram, RunsUntilTerminated)
{
    const std::string strIP = qxtest::UniqueLoopback();
    const pid_t nPid = fork();
    ASSERT_GE(nPid, 0);
    if (nPid == 0) {
        execl(QXLD_SIMHEAD_PATH, "qxld-simhead", "--address", strIP.c_str(), "--serial", "PROGRAM0001",
              static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit leaves at once, without running the exit handlers and
        // buffered output the child copied from the test process.
        _exit(127);
    }
    int nSocket = -1;
    // The program needs time to start listening; up to 200 tries with 10 ms pauses allow about 2
    // seconds.
    for (int i = 0; i < 200 && nSocket < 0; ++i) {
        nSocket = ConnectTo(strIP, 6679);
        if (nSocket < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ASSERT_GE(nSocket, 0);
    const uint8_t bySubKind[2] = {4, 0};
    const std::vector<uint8_t> vetPacket = QxSimBuildPacket(1, 12, 1, bySubKind, 2);
    ASSERT_EQ(send(nSocket, vetPacket.data(), vetPacket.size(), MSG_NOSIGNAL), 26);
    const std::vector<uint8_t> vetReply = ReadPacket(nSocket);
    ASSERT_GT(vetReply.size(), 24u + 4u + 68u);
    SQxLdEyeDeviceInfoEx sInfo{};
    // The information lies between the code and the end marker: it starts at 24, and 24 + 4 bytes
    // are taken off the length.
    ASSERT_TRUE(ParseDeviceInfoReply(vetReply.data() + 24, static_cast<uint32_t>(vetReply.size() - 28), nullptr, &sInfo));
    EXPECT_STREQ(sInfo.sBase.szSN, "PROGRAM0001");
    close(nSocket);
    ASSERT_EQ(kill(nPid, SIGTERM), 0);
    int nStatus = 0;
    ASSERT_EQ(waitpid(nPid, &nStatus, 0), nPid);
    // Death by the signal itself would make WIFEXITED false, so the program has to catch SIGTERM
    // and return 0 on its own.
    EXPECT_TRUE(WIFEXITED(nStatus));
    EXPECT_EQ(WEXITSTATUS(nStatus), 0);
}

}  // namespace
