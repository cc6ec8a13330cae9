// The infrared-mark tool on a simulated mark head: the mark settings through command 100 and
// the saturation register, and the pushed mark frames at the host's circle-mark callback.
#include <mutex>
#include <vector>

#include "head/wire_bytes.h"
#include "kestrin_tool_fixture.h"
#include "qxld/qxld_errors.h"
#include "sdk/trellon_device_sink.h"
#include "sim/sim_mark_settings.h"
#include "sim/sim_registers.h"
#include "sim/sim_marks.h"
#include "tools/infrared/detect_infrared_mark.h"

namespace infrared_mark_kestrin_test {

using namespace std::chrono_literals;

std::vector<uint32_t> Words(const std::vector<uint8_t>& vet)
{
    std::vector<uint32_t> out(vet.size() / 4);
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] = QxWire::GetU32LE(vet.data() + 4 * i);
    }
    return out;
}

class MarkRecorder {
public:
    static void OnMarks(const SQxCircleMarkPosInfo* pMarks, uint32_t nCount, void* pUser)
    {
        auto* p = static_cast<MarkRecorder*>(pUser);
        std::lock_guard<std::mutex> guard(p->m_oLock);
        p->m_vetFrames.emplace_back(pMarks, pMarks + nCount);
    }
    std::vector<std::vector<SQxCircleMarkPosInfo>> Frames()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_vetFrames;
    }

private:
    std::mutex m_oLock;
    std::vector<std::vector<SQxCircleMarkPosInfo>> m_vetFrames;
};

class MarkToolOnKestrin : public qxkestrin::KestrinToolTest {
protected:
    void SetUp() override
    {
        StartHead();
        m_pSettings = std::make_unique<CQxSimMarkSettings>(*m_pHead);
    }
    void TearDown() override
    {
        qxkestrin::KestrinToolTest::TearDown();
        m_pSettings.reset();
    }
    CQxDetectInfraredMark* Make(int nKind)
    {
        OpenHead();
        EXPECT_EQ(Create(nKind), 0);
        return Tool<CQxDetectInfraredMark>();
    }
    // The payloads of the command-100 calls since the log was cleared, as words.
    std::vector<std::vector<uint32_t>> Sent()
    {
        std::vector<std::vector<uint32_t>> vet;
        for (const std::vector<uint8_t>& v : m_pSettings->Log()) {
            vet.push_back(Words(v));
        }
        return vet;
    }

    std::unique_ptr<CQxSimMarkSettings> m_pSettings;
};

TEST_F(MarkToolOnKestrin, BothKindsTellTheHeadMarkTypeOneAndReportKind18)
{
    for (int nKind : {keDetectType_InfraredFaceMark, keDetectType_InfraredMark}) {
        SCOPED_TRACE(nKind);
        if (!m_pDevice) {
            OpenHead();
        }
        m_pSettings->ClearLog();
        ASSERT_EQ(Create(nKind), 0);
        EXPECT_EQ(m_pTool->GetDetectType(), 18);
        EXPECT_EQ(Sent(), (std::vector<std::vector<uint32_t>>{{1, 1}}));
        m_pTool.Reset();
    }
}

// A Kestrin head without the mark capability (here the divided-rebar type) gets no mark tool
// and is told no mark type.
TEST_F(MarkToolOnKestrin, AHeadWithoutTheMarkCapabilityIsRefused)
{
    m_pHead->Registers().Poke(0x700000, 0, {4, 0, 0, 0});
    OpenHead();
    m_pSettings->ClearLog();
    EXPECT_EQ(Create(keDetectType_InfraredMark), QXLD_E_CREATE_TOOL);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(MarkToolOnKestrin, SettingsReachTheHeadAsSubCommands)
{
    CQxDetectInfraredMark* p = Make(keDetectType_InfraredMark);
    ASSERT_NE(p, nullptr);
    m_pSettings->ClearLog();
    const uint32_t anIDs[] = {5, 9};
    EXPECT_EQ(p->ResetMarkSequenceID(anIDs, 2), 0);
    EXPECT_EQ(p->SetMarkDiameter(17), 0);
    EXPECT_EQ(p->EnableTraceMark(true), 0);
    EXPECT_EQ(Sent(), (std::vector<std::vector<uint32_t>>{{9, 2, 5, 9}, {2, 17}, {5, 1}}));
    int32_t nDiameter = 0;
    EXPECT_EQ(p->GetMarkDiameter(&nDiameter), 0);
    EXPECT_EQ(nDiameter, 17);
    bool bTrace = false;
    EXPECT_EQ(p->IsEnableTraceMark(&bTrace), 0);
    EXPECT_TRUE(bTrace);
    EXPECT_EQ(p->SetMarkTraceDistance(2.5f), 0);
    float fDistance = 0;
    EXPECT_EQ(p->GetMarkTraceDistance(&fDistance), 0);
    EXPECT_EQ(fDistance, 2.5f);

    m_pHead->ClearRequests();
    EXPECT_EQ(p->SetMarkSatureate(200), 0);
    std::vector<uint32_t> vetWrite;
    for (const SQxSimRequestRecord& r : m_pHead->Requests()) {
        if (r.nCommand == 2) {
            vetWrite = Words(r.vetPayload);
        }
    }
    EXPECT_EQ(vetWrite, (std::vector<uint32_t>{0x610000, 200}));
    int32_t nSaturation = 0;
    EXPECT_EQ(p->GetMarkSatureate(&nSaturation), 0);
    EXPECT_EQ(nSaturation, 200);
}

// The caller's count is the room of its array: never more is written; the number the head
// holds comes back. Without an array, or with a count of 0, only the number is asked.
TEST_F(MarkToolOnKestrin, SequenceNumbersRespectTheCallersRoom)
{
    CQxDetectInfraredMark* p = Make(keDetectType_InfraredMark);
    ASSERT_NE(p, nullptr);
    m_pSettings->SetSequenceIDs({4, 8, 15, 16, 23});
    std::vector<uint32_t> vet(5, 0xEEEEEEEE);
    uint32_t nCount = 3;
    m_pSettings->ClearLog();
    EXPECT_EQ(p->GetMarkSequenceID(vet.data(), &nCount), 0);
    EXPECT_EQ(nCount, 5u);
    EXPECT_EQ(vet, (std::vector<uint32_t>{4, 8, 15, 0xEEEEEEEE, 0xEEEEEEEE}));
    EXPECT_EQ(Sent(), (std::vector<std::vector<uint32_t>>{{10}, {11}}));

    m_pSettings->ClearLog();
    nCount = 5;
    EXPECT_EQ(p->GetMarkSequenceID(nullptr, &nCount), 0);
    EXPECT_EQ(nCount, 5u);
    m_pSettings->SetSequenceIDs({});
    nCount = 5;
    EXPECT_EQ(p->GetMarkSequenceID(vet.data(), &nCount), 0);
    EXPECT_EQ(nCount, 0u);
    EXPECT_EQ(Sent(), (std::vector<std::vector<uint32_t>>{{10}, {10}}));

    m_pSettings->SetClaimedCount(65537);
    nCount = 5;
    EXPECT_EQ(p->GetMarkSequenceID(vet.data(), &nCount), QXLD_E_SHORT_PACKET);
}

// Pushed mark frames reach the circle-mark callback sorted by y, x, z; laser lines that come
// while marks are detected do not.
TEST_F(MarkToolOnKestrin, PushedMarksReachTheCallbackSorted)
{
    CQxDetectInfraredMark* p = Make(keDetectType_InfraredMark);
    ASSERT_NE(p, nullptr);
    MarkRecorder oRecorder;
    QxRef<CQxTrellonDeviceSink> sink(new CQxTrellonDeviceSink(&MarkRecorder::OnMarks, &oRecorder,
                                                              SQxVideoResolution{}, SQxVideoResolution{}, nullptr));
    p->SetResultSink(sink.Get());
    ASSERT_EQ(p->StartAutoDetect(true), 0);
    EXPECT_TRUE(p->IsAutoDetecting());
    m_pStream->PushIndex(0);  // a plain laser line: no marks
    SQxSimMarkFrame sFrame;
    sFrame.vetMarks = {{1, 1, 2, 9, 3}, {2, 5, 1, 9, 4}, {3, 3, 1, 9, 5}};
    m_pStream->PushTypedRaw(QxSimMarkFrame(sFrame, SQxSimFrameLayout{}));
    ASSERT_TRUE(qxtest::WaitUntil([&] { return !oRecorder.Frames().empty(); }, 10s));
    ASSERT_EQ(p->StartAutoDetect(false), 0);
    const auto vetFrames = oRecorder.Frames();
    ASSERT_EQ(vetFrames.size(), 1u);
    ASSERT_EQ(vetFrames[0].size(), 3u);
    const double adX[] = {3, 5, 1};
    const double adY[] = {1, 1, 2};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(vetFrames[0][i].dX, adX[i]) << i;
        EXPECT_EQ(vetFrames[0][i].dY, adY[i]) << i;
    }
}

}  // namespace infrared_mark_kestrin_test
