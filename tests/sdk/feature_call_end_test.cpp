// A call on a head's feature object (swing motor, laser algorithm, colour camera, debug
// interface) while another host thread closes the head or destroys the SDK, and a swing
// upload to a head that stops answering part-way, through the C interface against the
// simulated head in this process.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "capi/host_call_probe.h"
#include "capi/open_device.h"
#include "head/head_timing.h"
#include "qxld/qxld.h"
#include "sim/sim_color_camera.h"
#include "sim/sim_head.h"
#include "sim/sim_swing_board.h"
#include "support/test_env.h"

namespace feature_call_end_test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using qxhostcall::CWatchdog;
using qxhostcall::SGate;
using qxhostcall::SLetGo;
using qxtest::WaitUntil;

constexpr uint32_t kTimeoutMs = 1000;  // the shortened command time-out
constexpr uint32_t kSwingCommand = 18;
constexpr uint32_t kWriteRegister = 2;
constexpr uint8_t kBoardUpdateData = 49;  // board register of a firmware piece

// A head with a swing board and a colour camera, open through the C interface.
class FeatureHead : public qxtest::WorkDirTest {
protected:
    void SetUp() override
    {
        SQxHeadTiming s;
        s.nCommandTimeoutMs = kTimeoutMs;
        s.nOneWayPrevWaitMs = kTimeoutMs;
        QxHeadTiming::SetForTest(s);
        SQxSimHeadConfig cfg;
        cfg.strAddress = qxtest::UniqueLoopback();
        cfg.strName = "Feature head";
        cfg.nWidth = 320;
        cfg.nHeight = 256;
        m_pHead = std::make_unique<CQxSimHead>(cfg);
        std::string strError;
        ASSERT_TRUE(m_pHead->Start(&strError)) << strError;
        m_pBoard = std::make_unique<CQxSimSwingBoard>(*m_pHead);
        SQxSimColorCameraConfig sColor;
        sColor.nWidth = sColor.nSensorWidth = 40;
        sColor.nHeight = sColor.nSensorHeight = 40;
        m_pColor = std::make_unique<CQxSimColorCamera>(*m_pHead, sColor, nullptr);
        m_oDir.WriteFile("DeviceList.ini", "[Global]\nDeviceCount=1\nDevice0=" + cfg.strAddress + "\n");
        // Five pieces of firmware: the upload goes on after the piece a test holds.
        std::ofstream oOut("swing.bin", std::ios::binary);
        for (int i = 0; i < 150; ++i) {
            oOut.put(static_cast<char>(i * 7 + 3));
        }
        oOut.close();
        int nInit = 0;
        ASSERT_EQ(QxLd_Init(&nInit), 0);
        m_hHead = qxcapi::OpenSearched(0x10, nullptr, nullptr);
        ASSERT_NE(m_hHead, nullptr);
    }
    void TearDown() override
    {
        m_oGate.Let();
        QxLd_Destroy();
        if (m_pHead) {
            m_pHead->Stop();
        }
        m_pColor.reset();
        m_pBoard.reset();
        m_pHead.reset();
        QxHeadTiming::ResetForTest();
    }

    SGate m_oGate;  // before the head: the head's handlers point at it
    std::unique_ptr<CQxSimHead> m_pHead;
    std::unique_ptr<CQxSimSwingBoard> m_pBoard;
    std::unique_ptr<CQxSimColorCamera> m_pColor;
    QxLdDeviceHandle m_hHead = nullptr;
};

// One feature family: the head command its call is held at, and the call.
struct SFeatureCall {
    const char* szFamily;
    uint32_t nCommand;
    int (*fnCall)(QxLdDeviceHandle h);
};

const SFeatureCall kFeatureCalls[] = {
    {"swing upload", kSwingCommand, [](QxLdDeviceHandle h) { return QXLD_UpdateSwing(h, "swing.bin"); }},
    {"swing motion", kSwingCommand, [](QxLdDeviceHandle h) { return QxLd_RotateSwing(h, 20.0f); }},
    {"laser algorithm", kWriteRegister, [](QxLdDeviceHandle h) { return QxLd_SetDistVarth(h, 5); }},
    {"colour camera", kWriteRegister, [](QxLdDeviceHandle h) { return QxLd_EnableRGB(h, true); }},
    {"debug interface", kWriteRegister, [](QxLdDeviceHandle h) { return QxLd_EnableSwingLog(h, true); }},
};

enum class EEnd { Close, Destroy };

struct SEndCase {
    size_t nCall;
    EEnd eEnd;
};

std::string CaseName(const SEndCase& s)
{
    return std::string(kFeatureCalls[s.nCall].szFamily) + (s.eEnd == EEnd::Close ? " / close" : " / destroy");
}

class FeatureCallEnd : public FeatureHead, public ::testing::WithParamInterface<SEndCase> {};

// The call is held at the head while the close or destroy runs beside it; then the head
// answers. The call answers a code, nothing it runs on is freed under it (the sanitizers see
// every access), and the head goes with the call's reference: its connection closes.
TEST_P(FeatureCallEnd, CallBesideACloseOrDestroyKeepsWhatItUses)
{
    const SEndCase sCase = GetParam();
    const SFeatureCall& sCall = kFeatureCalls[sCase.nCall];
    const CWatchdog oWatchdog(CaseName(sCase));
    qxhostcall::HoldHeadCommand(*m_pHead, sCall.nCommand, m_oGate);
    const SLetGo oLetGo{m_oGate};
    ASSERT_EQ(m_pHead->LiveConnections(), 1u);

    constexpr int kNoAnswer = 1;
    std::atomic<int> nCode{kNoAnswer};
    m_oGate.Arm();
    std::thread oCall([&] { nCode = sCall.fnCall(m_hHead); });
    ASSERT_TRUE(m_oGate.WaitHeld()) << "the call never reached the head";

    std::atomic<bool> bEnded{false};
    std::thread oEnd([&] {
        if (sCase.eEnd == EEnd::Close) {
            EXPECT_EQ(QxLd_CloseDevice(m_hHead), 0);
        } else {
            QxLd_Destroy();
        }
        bEnded = true;
    });
    // The end goes as far as it can while the call waits for the head: here it would free the
    // head under the call.
    WaitUntil([&] { return bEnded.load(); }, 500ms);
    m_oGate.Let();
    oCall.join();
    oEnd.join();

    EXPECT_NE(nCode.load(), kNoAnswer) << "the call answered no code";
    EXPECT_LE(nCode.load(), 0);
    // The handle is gone with the close (and the SDK with the destroy).
    EXPECT_EQ(QxLd_ReConnectDevice(m_hHead), sCase.eEnd == EEnd::Close ? QXLD_E_BAD_HANDLE : QXLD_E_NOT_INIT);
    // The head went with the last reference, the call's.
    EXPECT_TRUE(WaitUntil([&] { return m_pHead->LiveConnections() == 0; }, 5s))
        << "the head's connection is still open after the call returned";
}

std::vector<SEndCase> AllEndCases()
{
    std::vector<SEndCase> vet;
    for (size_t i = 0; i < std::size(kFeatureCalls); ++i) {
        vet.push_back({i, EEnd::Close});
        vet.push_back({i, EEnd::Destroy});
    }
    return vet;
}

INSTANTIATE_TEST_SUITE_P(Families, FeatureCallEnd, ::testing::ValuesIn(AllEndCases()),
                         [](const ::testing::TestParamInfo<SEndCase>& info) {
                             std::string str = CaseName(info.param);
                             for (char& c : str) {
                                 if (!std::isalnum(static_cast<unsigned char>(c))) {
                                     c = '_';
                                 }
                             }
                             return str;
                         });

// The head takes the upload's first piece and from then on answers nothing (its heartbeats
// neither): the upload stops with the head's time-out code after about one time-out, and sends
// no further piece and no end.
TEST_F(FeatureHead, SwingUploadToAHeadThatStopsAnsweringAnswersTheHeadsCode)
{
    const CWatchdog oWatchdog("swing upload to a silent head");
    CQxSimHead::CommandFn fnBoard = m_pHead->Command(kSwingCommand);
    CQxSimHead* pHead = m_pHead.get();
    m_pHead->SetCommand(kSwingCommand, [fnBoard, pHead](const SQxSimPacket& sRequest, std::vector<uint8_t>& vetReply) {
        // Byte 6 of the motor frame: its board register. The reply to this piece is planned
        // after the handler, so it is dropped already.
        if (sRequest.vetPayload.size() > 6 && sRequest.vetPayload[6] == kBoardUpdateData) {
            pHead->Faults().Add({EQxSimFault::DropReply, -1, -1, 0});
            pHead->Faults().SetStallHeartBeat(true);
        }
        return fnBoard(sRequest, vetReply);
    });
    const auto tpStart = Clock::now();
    const int nCode = QXLD_UpdateSwing(m_hHead, "swing.bin");
    const auto tTaken = Clock::now() - tpStart;
    m_pHead->Faults().Clear();
    m_pHead->Faults().SetStallHeartBeat(false);

    EXPECT_EQ(nCode, QXLD_E_TIMEOUT);
    EXPECT_NE(nCode, QXLD_E_NOT_INIT) << "a code that says QxLd_Init is missing";
    EXPECT_LT(tTaken, std::chrono::milliseconds(2 * kTimeoutMs)) << "more than about one time-out";
    EXPECT_EQ(m_pBoard->Frames(kBoardUpdateData).size(), 1u) << "pieces went on after the head fell silent";
    EXPECT_FALSE(m_pBoard->UpdateEnded(nullptr));
}

// A piece the board answers with another word than its acceptance: a swing code of its own,
// shared with no other meaning of the error list.
TEST_F(FeatureHead, SwingUploadPieceRefusedByTheBoard)
{
    m_pBoard->SetAnswer(kBoardUpdateData, 7);
    const int nCode = QXLD_UpdateSwing(m_hHead, "swing.bin");
    EXPECT_EQ(nCode, -79915);
    EXPECT_EQ(m_pBoard->Frames(kBoardUpdateData).size(), 1u);
    EXPECT_FALSE(m_pBoard->UpdateEnded(nullptr));
}

}  // namespace feature_call_end_test
