// Bounds on what untrusted peers can make the head layer build or keep: request frames whose
// length fields would wrap, and search answers from anyone on the network.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "head/head_timing.h"
#include "head/wire_bytes.h"
#include "head/xilinx_commands.h"
#include "head/xilinx_device_tcp_transfer.h"
#include "head/xilinx_eth_packet.h"
#include "head/xilinx_trellon_device.h"
#include "head/xilinx_eye_device_enumrator.h"
#include "kernel/global_setting.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "kernel/string_utils.h"
#include "net/net_timing.h"
#include "net/tcp_test_util.h"
#include "qxld/qxld_errors.h"
#include "sim/sim_description.h"
#include "support/test_env.h"

namespace {

// The 16-bit length fields of a request (payload + 22 from "SB" on, payload + 6 for the
// command) must hold the payload: one byte more is refused instead of wrapping.
TEST(WireAudit, EthRequestPayloadMustFitItsLengthFields)
{
    const std::vector<uint8_t> vetPayload(0xFFFF, 0x5A);
    SQxXilinxUDPCommand s{};
    s.nRequestKind = kXilinxEthRequestConfig;
    s.nCommand = kXilinxEthCommandNetwork;
    s.pPayload = vetPayload.data();

    s.nPayloadLength = static_cast<uint16_t>(kXilinxEthMaxRequestPayload);
    uint32_t nSize = 0;
    ASSERT_TRUE(PackEthConfigPacket(s, nullptr, &nSize));
    std::vector<uint8_t> vet(nSize);
    ASSERT_TRUE(PackEthConfigPacket(s, vet.data(), &nSize));
    EXPECT_EQ(QxWire::GetU16BE(vet.data() + 20), 0xFFFF);
    EXPECT_EQ(QxWire::GetU16LE(vet.data() + 28), kXilinxEthMaxRequestPayload + 6);

    for (const uint32_t nPayload : {kXilinxEthMaxRequestPayload + 1, 0xFFFFu}) {
        s.nPayloadLength = static_cast<uint16_t>(nPayload);
        nSize = 0;
        EXPECT_FALSE(PackEthConfigPacket(s, nullptr, &nSize)) << nPayload;
        EXPECT_EQ(nSize, 0u);
    }
}

// Search answers fed straight to the finder's handler, as its receive threads do.
class AnswerFlood : public qxtest::WorkDirTest {
protected:
    void SetUp() override
    {
        QxLogUtils::Init();
        QxGlobalSetting::ResetForTest();
        ASSERT_TRUE(QxCreateRandomMemPool(60.0, m_pPool.Out()));
        ASSERT_TRUE(QxCreateXilinxEyeDeviceEnumrator(nullptr, m_pPool.Get(), m_pEnum.Out()));
        m_pFinder = static_cast<CQxXilinxEyeDeviceEnumrator*>(m_pEnum.Get());
    }
    void TearDown() override
    {
        m_pEnum.Reset();
        QxGlobalSetting::ResetForTest();
        QxLogUtils::Destroy();
    }

    // Head number n: its own address 10.a.b.c and serial; the sender is another address, so
    // the neighbour table is never touched.
    void Answer(uint32_t n)
    {
        SQxSimDescription d;
        d.byIP[0] = 10;
        d.byIP[1] = static_cast<uint8_t>(n >> 16);
        d.byIP[2] = static_cast<uint8_t>(n >> 8);
        d.byIP[3] = static_cast<uint8_t>(n);
        QxWire::PutU32LE(d.bySerial, n);
        const std::vector<uint8_t> vet = QxSimBuildSearchAnswer(d.bySerial, 0, QxSimBuildDescription(d));
        SQxUDPHostInfo sSender{};
        std::strcpy(sSender.szIP, "10.255.255.254");
        SQxNetCardInfo sCard{};
        SQxUDPReplyMsg sReply{};
        m_pFinder->OnRecvData(vet.data(), static_cast<int32_t>(vet.size()), &sSender, &sCard, &sReply);
    }
    std::string GUIDOf(uint32_t n)
    {
        std::vector<SQxLdEyeDeviceInfoEx> vet;
        m_pEnum->CopyDeviceList(vet);
        char szIP[16];
        std::snprintf(szIP, sizeof(szIP), "10.%u.%u.%u", (n >> 16) & 0xFF, (n >> 8) & 0xFF, n & 0xFF);
        for (const SQxLdEyeDeviceInfoEx& s : vet) {
            if (std::strcmp(s.szDeviceIP, szIP) == 0) {
                return s.sBase.szGUID;
            }
        }
        return "";
    }
    static std::string NameBasedGUID(uint32_t n)
    {
        uint8_t bySerial[8] = {};
        QxWire::PutU32LE(bySerial, n);
        char szKey[96];
        std::snprintf(szKey, sizeof(szKey), "%s/%02x%02x%02x%02x%02x%02x%02x%02x",
                      std::string(reinterpret_cast<const char*>(bySerial), 8).c_str(), bySerial[0], bySerial[1],
                      bySerial[2], bySerial[3], bySerial[4], bySerial[5], bySerial[6], bySerial[7]);
        char szGUID[64] = {};
        QxStringUtils::GUIDFromText(szKey, szGUID, sizeof(szGUID));
        return szGUID;
    }

    QxRef<IQxRandomMemBlockPool> m_pPool;
    QxRef<IQxEyeDeviceEnumrator> m_pEnum;
    CQxXilinxEyeDeviceEnumrator* m_pFinder = nullptr;
};

TEST_F(AnswerFlood, ListOfOneSearchIsBounded)
{
    const uint32_t nMax = static_cast<uint32_t>(kXilinxMaxListedHeads);
    for (uint32_t n = 1; n <= nMax + 50; ++n) {
        Answer(n);
    }
    EXPECT_EQ(m_pEnum->GetDeviceList(nullptr, 0), static_cast<int>(nMax));
    EXPECT_FALSE(GUIDOf(nMax).empty());
    EXPECT_TRUE(GUIDOf(nMax + 1).empty()) << "an address beyond a full list is dropped";
    // A listed head answering again is still handled.
    Answer(1);
    EXPECT_EQ(m_pEnum->GetDeviceList(nullptr, 0), static_cast<int>(nMax));
    // The next search starts with an empty list.
    EXPECT_EQ(m_pEnum->ResearchDevice(0), 0);
    Answer(nMax + 1);
    EXPECT_EQ(m_pEnum->GetDeviceList(nullptr, 0), 1);
}

// Made-up serials over many searches: only so many GUID pairs are remembered, and a head
// beyond them gets the name-based GUID of its serial and identifier, the same every time.
TEST_F(AnswerFlood, RememberedGUIDsAreBoundedAndLaterOnesStayStable)
{
    const uint32_t nPairs = static_cast<uint32_t>(kXilinxMaxGUIDPairs);
    const uint32_t nPerSearch = static_cast<uint32_t>(kXilinxMaxListedHeads);
    uint32_t n = 1;
    while (n <= nPairs) {
        EXPECT_EQ(m_pEnum->ResearchDevice(0), 0);
        for (uint32_t i = 0; i < nPerSearch && n <= nPairs; ++i, ++n) {
            Answer(n);
        }
    }
    EXPECT_EQ(m_pEnum->ResearchDevice(0), 0);
    Answer(1);
    const std::string strFirst = GUIDOf(1);
    ASSERT_FALSE(strFirst.empty());
    EXPECT_NE(strFirst, NameBasedGUID(1)) << "a remembered head keeps its random GUID";

    Answer(nPairs + 1);
    const std::string strLate = GUIDOf(nPairs + 1);
    EXPECT_EQ(strLate, NameBasedGUID(nPairs + 1));
    EXPECT_EQ(m_pEnum->ResearchDevice(0), 0);
    Answer(nPairs + 1);
    EXPECT_EQ(GUIDOf(nPairs + 1), strLate);
    Answer(1);
    EXPECT_EQ(GUIDOf(1), strFirst);
}

// --- callbacks of the command channel ---------------------------------------------------

using namespace std::chrono_literals;

// Runs fn on its own thread; a wait for each other shows as fn not ending in time, and then
// the process cannot be wound down in order.
void RunOrDie(const char* szWhat, const std::function<void()>& fn)
{
    std::atomic<bool> bDone{false};
    std::thread t([&] {
        fn();
        bDone = true;
    });
    // Generous: under ThreadSanitizer moving the 32 MiB of a send alone takes seconds.
    const auto tpEnd = std::chrono::steady_clock::now() + 60s;
    while (!bDone && std::chrono::steady_clock::now() < tpEnd) {
        std::this_thread::sleep_for(5ms);
    }
    if (!bDone) {
        ADD_FAILURE() << szWhat << ": threads wait for each other";
        std::fflush(nullptr);
        std::_Exit(1);
    }
    t.join();
}

// A device that answers a lost connection by sending at once.
class SendingOnDrop : public IQxXilinxDeviceTCPTransferCallBack {
public:
    int OnRecvPacket(const SQxXilinxCmdPacket*, IQxMemBlock*) override { return 0; }
    int OnStatusNotify(uint32_t nCode) override
    {
        m_bEntered = true;
        std::this_thread::sleep_for(m_nDelay.load());
        m_nSendResult = m_pTransfer->SendOneWay(keXilinxCmd_HeartBeat, nullptr, 0);
        m_nCode = static_cast<int32_t>(nCode);
        m_bDone = true;
        return 0;
    }
    CQxXilinxDeviceTCPTransfer* m_pTransfer = nullptr;
    std::atomic<std::chrono::milliseconds> m_nDelay{std::chrono::milliseconds(0)};
    std::atomic<bool> m_bEntered{false};
    std::atomic<bool> m_bDone{false};
    std::atomic<int32_t> m_nSendResult{1};
    std::atomic<int32_t> m_nCode{0};
};

class TransportDrop : public ::testing::Test {
protected:
    void SetUp() override
    {
        QxLogUtils::Init();
        m_strIP = qxtest::UniqueLoopback();
        ASSERT_TRUE(QxCreateRandomMemPool(60.0, m_pPool.Out()));
        m_pListener = std::make_unique<nettest::RawListener>(m_strIP);
        ASSERT_TRUE(QxCreateXilinxDeviceTCPTransfer(m_pPool.Get(), m_strIP.c_str(), m_pListener->Port(),
                                                    m_pTransfer.Out()));
        m_oPeer.Reset(m_pListener->Accept());
        ASSERT_GE(m_oPeer.Get(), 0);
        m_oCallBack.m_pTransfer = m_pTransfer.Get();
        m_pTransfer->SetCallBack(&m_oCallBack);
    }
    void TearDown() override
    {
        m_pTransfer.Reset();
        QxNetTiming::Reset();
        QxHeadTiming::ResetForTest();
        QxLogUtils::Destroy();
    }

    std::string m_strIP;
    QxRef<IQxRandomMemBlockPool> m_pPool;
    std::unique_ptr<nettest::RawListener> m_pListener;
    nettest::Fd m_oPeer;
    SendingOnDrop m_oCallBack;
    QxRef<CQxXilinxDeviceTCPTransfer> m_pTransfer;
};

// A head that stops reading makes a command's send fail on the caller's thread, which holds
// the command lock: the drop must reach the callback only after that lock is free.
TEST_F(TransportDrop, DropFoundByAFailedSendIsToldOutsideTheCommandLock)
{
    SQxNetTiming sTiming;
    sTiming.nSendWaitMs = 200;
    QxNetTiming::Set(sTiming);
    const std::vector<uint8_t> vetPayload(32u << 20, 0x11);  // more than every socket buffer holds
    int32_t nResult = 0;
    RunOrDie("SendCommand", [&] {
        nResult = m_pTransfer->SendCommand(keXilinxCmd_WriteDataArea, vetPayload.data(),
                                           static_cast<uint32_t>(vetPayload.size()), nullptr, 5000, nullptr);
    });
    EXPECT_EQ(nResult, QXLD_E_OFFLINE);
    ASSERT_TRUE(m_oCallBack.m_bDone);
    EXPECT_EQ(m_oCallBack.m_nCode, 4);
    EXPECT_EQ(m_oCallBack.m_nSendResult, QXLD_E_OFFLINE) << "the callback's own send fails fast";
    EXPECT_FALSE(m_pTransfer->IsOnline());
}

// The drop callback sends while another thread reconnects: reconnecting waits for the old
// receive thread, which must not find the command lock taken meanwhile.
TEST_F(TransportDrop, ReconnectWhileTheDropCallbackSends)
{
    SQxNetTiming sTiming;
    sTiming.nThreadJoinMs = 100;
    QxNetTiming::Set(sTiming);
    m_oCallBack.m_nDelay = 200ms;  // the reconnect is under way by then
    m_oPeer.Reset();
    const auto tpEnd = std::chrono::steady_clock::now() + 5s;
    while (!m_oCallBack.m_bEntered && std::chrono::steady_clock::now() < tpEnd) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(m_oCallBack.m_bEntered);
    uint8_t byIP[4];
    ASSERT_EQ(inet_pton(AF_INET, m_strIP.c_str(), byIP), 1);
    int32_t nResult = 1;
    RunOrDie("ReConnect", [&] { nResult = m_pTransfer->ReConnect(byIP); });
    EXPECT_EQ(nResult, 0);
    EXPECT_TRUE(m_oCallBack.m_bDone);
    EXPECT_EQ(m_oCallBack.m_nSendResult, QXLD_E_OFFLINE);
    EXPECT_TRUE(m_pTransfer->IsOnline());
    nettest::Fd oNewPeer(m_pListener->Accept());
    EXPECT_GE(oNewPeer.Get(), 0);
}

// --- emulation files ----------------------------------------------------------------------

// Takes the file-permission override away from this thread for its life, so a mode of 000
// keeps even root out.
class ScopedNoFileOverride {
public:
    ScopedNoFileOverride()
    {
        m_bHave = syscall(SYS_capget, &m_sHeader, m_sSaved) == 0;
        if (m_bHave) {
            __user_cap_data_struct sData[2];
            std::memcpy(sData, m_sSaved, sizeof(sData));
            sData[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
            m_bHave = syscall(SYS_capset, &m_sHeader, sData) == 0;
        }
    }
    ~ScopedNoFileOverride()
    {
        if (m_bHave) {
            syscall(SYS_capset, &m_sHeader, m_sSaved);
        }
    }
    ScopedNoFileOverride(const ScopedNoFileOverride&) = delete;
    ScopedNoFileOverride& operator=(const ScopedNoFileOverride&) = delete;

private:
    __user_cap_header_struct m_sHeader{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_sSaved[2]{};
    bool m_bHave = false;
};

using EmulationFileAudit = qxtest::WorkDirTest;

// A parameter file that is there but cannot be read loads nothing: that is no success.
TEST_F(EmulationFileAudit, UnreadableVerilogFileIsNoSuccess)
{
    m_oDir.WriteFile("cam_para_verilog.txt", "10\n20\n30\n");
    ASSERT_EQ(chmod("cam_para_verilog.txt", 0), 0);
    ScopedNoFileOverride oNoOverride;
    if (std::FILE* f = std::fopen("cam_para_verilog.txt", "r")) {
        std::fclose(f);
        GTEST_SKIP() << "this thread still reads a file of mode 000";
    }
    SQxVerilogPara s{};
    ::testing::internal::CaptureStderr();
    const int32_t nResult = CQxXilinxTrellonDevice::_LoadVerilogParamFile("cam", &s);
    const std::string strLog = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(nResult, QXLD_E_STORED_DATA);
    EXPECT_NE(strLog.find("cannot read"), std::string::npos) << strLog;
}

}  // namespace
