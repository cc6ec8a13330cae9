// Divided-rebar exports through the C interface on a simulated Kestrin head that divides its
// scan into blocks: each export's checks in its order, the parameter numbers and values at the
// head, what the getters keep after a refusal, and the blocks at the host's callback.
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <qxld/qxld_div_rebar.h>

#include "capi/pushed_head_fixture.h"
#include "capi/tool_rows.h"
#include "head/wire_bytes.h"
#include "sim/sim_div_rebar.h"

namespace div_rebar_exports_test {

using namespace qxtoolrows;
using namespace std::chrono_literals;

int HF(const char* n, void* h) { return Call<int (*)(void*, float)>(n, h, 1.0f); }
int HFF(const char* n, void* h) { return Call<int (*)(void*, float, float)>(n, h, 1.0f, 2.0f); }
int HCb(const char* n, void* h) { return Call<int (*)(void*, void (*)(), void*)>(n, h, IgnoreResult, nullptr); }
int HNull(const char* n, void* h) { return Call<int (*)(void*, void*)>(n, h, nullptr); }
int HNullHigh(const char* n, void* h) { return Call<int (*)(void*, void*, void*)>(n, h, Scratch(), nullptr); }

const std::vector<SToolRow> kRows = {
    {"QxLd_SetDivRebarScanDelay", HI, kNoSdk, kBad, kNoTool},
    {"QxLd_GetDivRebarScanDelay", HP, kNoSdk, kBad, kNoTool},
    {"QxLd_SetDivRebarScanMaxLine", HI, kNoSdk, kBad, kNoTool},
    {"QxLd_GetDivRebarScanMaxLine", HP, kNoSdk, kBad, kNoTool},
    {"QxLd_SetDivRebarFilterZRange", HFF, kNoSdk, kBad, kNoTool},
    {"QxLd_GetDivRebarFilterZRange", HPP, kNoSdk, kBad, kNoTool},
    {"QxLd_SetDivRebarFilterYRange", HFF, kNoSdk, kBad, kNoTool},
    {"QxLd_GetDivRebarFilterYRange", HPP, kNoSdk, kBad, kNoTool},
    {"QxLd_SetDivRebarValidLines", HI, kNoSdk, kBad, kNoTool},
    {"QxLd_GetDivRebarValidLines", HP, kNoSdk, kBad, kNoTool},
    {"QxLd_SetDivRebarBlockMinLines", HI, kNoSdk, kBad, kNoTool},
    {"QxLd_GetDivRebarBlockMinLines", HP, kNoSdk, kBad, kNoTool},
    {"QxLd_SetDivRebarSpeed", HD, kNoSdk, kBad, kNoTool},
    {"QxLd_GetDivRebarSpeed", HP, kNoSdk, kBad, kNoTool},
    {"QxLd_SetDivRebarEncodeDistance", HF, kNoSdk, kBad, kNoTool},
    {"QxLd_GetDivRebarEncodeDistance", HP, kNoSdk, kBad, kNoTool},
    {"QxLd_SetDivRebarRunMode", HI, kNoSdk, kBad, kNoTool},
    {"QxLd_GetDivRebarRunMode", HP, kNoSdk, kBad, kNoTool},
    {"QxLd_StartDivRebarAutoDetect", HCb, kNoSdk, kBad, kNoTool},
    {"QxLd_StopDivRebarAutoDetect", H, kNoSdk, kBad, kNoTool},
};

// A null out-pointer is refused after S and H and before the tool: the range getters with
// -79993, the others with -79931, with or without a tool.
const std::vector<SToolRow> kNullOutRows = {
    {"QxLd_GetDivRebarScanDelay", HNull, kNoSdk, kBad, QXLD_E_EMPTY},
    {"QxLd_GetDivRebarScanMaxLine", HNull, kNoSdk, kBad, QXLD_E_EMPTY},
    {"QxLd_GetDivRebarValidLines", HNull, kNoSdk, kBad, QXLD_E_EMPTY},
    {"QxLd_GetDivRebarBlockMinLines", HNull, kNoSdk, kBad, QXLD_E_EMPTY},
    {"QxLd_GetDivRebarSpeed", HNull, kNoSdk, kBad, QXLD_E_EMPTY},
    {"QxLd_GetDivRebarEncodeDistance", HNull, kNoSdk, kBad, QXLD_E_EMPTY},
    {"QxLd_GetDivRebarRunMode", HNull, kNoSdk, kBad, QXLD_E_EMPTY},
    {"QxLd_GetDivRebarFilterZRange", HNullHigh, kNoSdk, kBad, QXLD_E_NULL_INPUT},
    {"QxLd_GetDivRebarFilterYRange", HNullHigh, kNoSdk, kBad, QXLD_E_NULL_INPUT},
};

TEST(DivRebarExportsBeforeInit, EveryRowAnswersItsNoSdkCode)
{
    CheckBeforeInit(kRows);
    CheckBeforeInit(kNullOutRows);
    EXPECT_EQ(QxLd_BeginDetectDivRebar(nullptr), kNoSdk);
    QxLd_EndDetectDivRebar(nullptr);  // nothing happens
}

// The lines of each block that reached the callback.
class BlockLog {
public:
    static void OnBlock(const SQxLdDivRebarBlockData* pBlock, void* pUser)
    {
        auto* p = static_cast<BlockLog*>(pUser);
        std::vector<SQxLaserLineData> vet;
        const auto* pLines = static_cast<const SQxLaserLineData*>(pBlock->pBlockData);
        for (int32_t i = 0; i < pBlock->nBlockCount; ++i) {
            vet.push_back(pLines[i]);
        }
        std::lock_guard<std::mutex> guard(p->m_oLock);
        p->m_vetBlocks.push_back(std::move(vet));
    }
    std::vector<std::vector<SQxLaserLineData>> Blocks()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_vetBlocks;
    }

private:
    std::mutex m_oLock;
    std::vector<std::vector<SQxLaserLineData>> m_vetBlocks;
};

class DivRebarExports : public qxpushed::PushedHeadExportTest<CQxSimDivRebar> {
protected:
    template <typename T>
    static std::vector<uint8_t> Bytes(T v)
    {
        std::vector<uint8_t> vet(sizeof(T));
        std::memcpy(vet.data(), &v, sizeof(T));
        return vet;
    }
    // Lines of five points, time stamps 1000 apart; every k-th closes a block.
    void PushLines(uint32_t nFirst, uint32_t nCount, uint32_t k)
    {
        for (uint32_t i = nFirst; i < nFirst + nCount; ++i) {
            SQxSimDivRebarLine s;
            s.nFrameIndex = i;
            s.nTimeStamp = 1000 + 1000 * i;
            s.nEncoder = static_cast<uint16_t>(100 + 4 * i);
            s.bLastLine = (i + 1) % k == 0;
            s.vetPoints = QxSimRebarProfile(5);
            m_pStream->PushTypedRaw(QxSimDivRebarFrame(s, SQxSimFrameLayout{}));
        }
    }

};

TEST_F(DivRebarExports, CodesInTheirOrderWithoutTool)
{
    CheckNullAndNoTool(kRows, m_hKestrin);
    CheckNullAndNoTool(kNullOutRows, m_hKestrin);
    // The handle before the callback, the callback before the tool.
    EXPECT_EQ(QxLd_StartDivRebarAutoDetect(nullptr, nullptr, nullptr), kBad);
    EXPECT_EQ(QxLd_StartDivRebarAutoDetect(m_hKestrin, nullptr, nullptr), QXLD_E_NULL_CALLBACK);
    // Only a Kestrin head that divides its scan takes the tool.
    EXPECT_EQ(QxLd_BeginDetectDivRebar(nullptr), kBad);
    EXPECT_EQ(QxLd_BeginDetectDivRebar(m_hDalbox), QXLD_E_CREATE_TOOL);
}

TEST_F(DivRebarExports, NullOutPointersAreRefusedWithATool)
{
    ASSERT_EQ(QxLd_BeginDetectDivRebar(m_hKestrin), 0);
    for (const SToolRow& r : kNullOutRows) {
        EXPECT_EQ(r.fnCall(r.szExport, m_hKestrin), r.nNoTool) << r.szExport;
    }
    // Nothing written through the pointer that was given.
    float fLow = -3.0f;
    EXPECT_EQ(QxLd_GetDivRebarFilterYRange(m_hKestrin, &fLow, nullptr), QXLD_E_NULL_INPUT);
    EXPECT_EQ(fLow, -3.0f);
    float fHigh = -4.0f;
    EXPECT_EQ(QxLd_GetDivRebarFilterZRange(m_hKestrin, nullptr, &fHigh), QXLD_E_NULL_INPUT);
    EXPECT_EQ(fHigh, -4.0f);
}

// Each setter sends {number, value} with command 100 and the getter answers the kept copy.
TEST_F(DivRebarExports, ParametersGoToTheHeadUnderTheirNumbers)
{
    ASSERT_EQ(QxLd_BeginDetectDivRebar(m_hKestrin), 0);
    m_pFeature->ClearLog();
    EXPECT_EQ(QxLd_SetDivRebarScanDelay(m_hKestrin, 7), 0);
    EXPECT_EQ(QxLd_SetDivRebarScanMaxLine(m_hKestrin, 40), 0);
    EXPECT_EQ(QxLd_SetDivRebarFilterZRange(m_hKestrin, 700.0f, 1100.0f), 0);
    EXPECT_EQ(QxLd_SetDivRebarFilterYRange(m_hKestrin, -60.0f, 60.0f), 0);
    EXPECT_EQ(QxLd_SetDivRebarValidLines(m_hKestrin, 3), 0);
    EXPECT_EQ(QxLd_SetDivRebarBlockMinLines(m_hKestrin, 5), 0);
    EXPECT_EQ(QxLd_SetDivRebarSpeed(m_hKestrin, 250.5), 0);
    EXPECT_EQ(QxLd_SetDivRebarEncodeDistance(m_hKestrin, 0.25f), 0);
    EXPECT_EQ(QxLd_SetDivRebarRunMode(m_hKestrin, 2), 0);

    std::vector<uint32_t> vetNumbers;
    for (const std::vector<uint8_t>& v : m_pFeature->Log()) {
        ASSERT_GE(v.size(), 4u);
        vetNumbers.push_back(QxWire::GetU32LE(v.data()));
    }
    EXPECT_EQ(vetNumbers, (std::vector<uint32_t>{1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21}));
    EXPECT_EQ(m_pFeature->Value(1), Bytes<int32_t>(7));
    EXPECT_EQ(m_pFeature->Value(3), Bytes<int32_t>(40));
    EXPECT_EQ(m_pFeature->Value(5), Bytes<float>(700.0f));
    EXPECT_EQ(m_pFeature->Value(7), Bytes<float>(1100.0f));
    EXPECT_EQ(m_pFeature->Value(9), Bytes<float>(-60.0f));
    EXPECT_EQ(m_pFeature->Value(11), Bytes<float>(60.0f));
    EXPECT_EQ(m_pFeature->Value(13), Bytes<int32_t>(3));
    EXPECT_EQ(m_pFeature->Value(15), Bytes<int32_t>(5));
    EXPECT_EQ(m_pFeature->Value(17), Bytes<double>(250.5));
    EXPECT_EQ(m_pFeature->Value(19), Bytes<float>(0.25f));
    EXPECT_EQ(m_pFeature->Value(21), Bytes<int32_t>(2));

    int n = 0;
    EXPECT_EQ(QxLd_GetDivRebarScanDelay(m_hKestrin, &n), 0);
    EXPECT_EQ(n, 7);
    EXPECT_EQ(QxLd_GetDivRebarScanMaxLine(m_hKestrin, &n), 0);
    EXPECT_EQ(n, 40);
    EXPECT_EQ(QxLd_GetDivRebarValidLines(m_hKestrin, &n), 0);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(QxLd_GetDivRebarBlockMinLines(m_hKestrin, &n), 0);
    EXPECT_EQ(n, 5);
    EXPECT_EQ(QxLd_GetDivRebarRunMode(m_hKestrin, &n), 0);
    EXPECT_EQ(n, 2);
    float fLow = 0, fHigh = 0;
    EXPECT_EQ(QxLd_GetDivRebarFilterZRange(m_hKestrin, &fLow, &fHigh), 0);
    EXPECT_EQ(fLow, 700.0f);
    EXPECT_EQ(fHigh, 1100.0f);
    EXPECT_EQ(QxLd_GetDivRebarFilterYRange(m_hKestrin, &fLow, &fHigh), 0);
    EXPECT_EQ(fLow, -60.0f);
    EXPECT_EQ(fHigh, 60.0f);
    double dSpeed = 0;
    EXPECT_EQ(QxLd_GetDivRebarSpeed(m_hKestrin, &dSpeed), 0);
    EXPECT_EQ(dSpeed, 250.5);
    float fDistance = 0;
    EXPECT_EQ(QxLd_GetDivRebarEncodeDistance(m_hKestrin, &fDistance), 0);
    EXPECT_EQ(fDistance, 0.25f);
    // The getters answer the tool's copy: no further request reached the head.
    EXPECT_EQ(m_pFeature->Log().size(), 11u);
}

// A refusal of the head: the single values answer its code and keep the old value; a refused
// range bound is reported and not kept; the run mode is kept anyway; the speed answers 0.
TEST_F(DivRebarExports, RefusedValuesKeepTheGettersOldAnswer)
{
    ASSERT_EQ(QxLd_BeginDetectDivRebar(m_hKestrin), 0);
    ASSERT_EQ(QxLd_SetDivRebarValidLines(m_hKestrin, 4), 0);
    ASSERT_EQ(QxLd_SetDivRebarFilterZRange(m_hKestrin, 700.0f, 1100.0f), 0);
    ASSERT_EQ(QxLd_SetDivRebarSpeed(m_hKestrin, 3.0), 0);
    for (uint32_t nId : {7u, 13u, 17u, 21u}) {
        m_pFeature->SetRefusal(nId, -7);
    }
    const int nRefused = QxLd_SetDivRebarValidLines(m_hKestrin, 9);
    EXPECT_NE(nRefused, 0);
    int n = 0;
    EXPECT_EQ(QxLd_GetDivRebarValidLines(m_hKestrin, &n), 0);
    EXPECT_EQ(n, 4);

    EXPECT_EQ(QxLd_SetDivRebarFilterZRange(m_hKestrin, 650.0f, 1200.0f), nRefused);
    float fLow = 0, fHigh = 0;
    EXPECT_EQ(QxLd_GetDivRebarFilterZRange(m_hKestrin, &fLow, &fHigh), 0);
    EXPECT_EQ(fLow, 650.0f) << "the accepted bound is kept";
    EXPECT_EQ(fHigh, 1100.0f) << "the refused bound is not";

    EXPECT_EQ(QxLd_SetDivRebarRunMode(m_hKestrin, 3), nRefused);
    EXPECT_EQ(QxLd_GetDivRebarRunMode(m_hKestrin, &n), 0);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(QxLd_SetDivRebarSpeed(m_hKestrin, 9.0), 0);
    double dSpeed = 0;
    EXPECT_EQ(QxLd_GetDivRebarSpeed(m_hKestrin, &dSpeed), 0);
    EXPECT_EQ(dSpeed, 3.0);
}

// The first start's callback receives the blocks; a second start while running is refused and
// leaves that callback in place; after the stop nothing arrives.
TEST_F(DivRebarExports, StartDeliversBlocksAndASecondStartKeepsTheFirstSink)
{
    ASSERT_EQ(QxLd_BeginDetectDivRebar(m_hKestrin), 0);
    ASSERT_EQ(QxLd_SetDivRebarScanMaxLine(m_hKestrin, 4), 0);
    ASSERT_EQ(QxLd_SetDivRebarEncodeDistance(m_hKestrin, 0.5f), 0);
    ASSERT_EQ(QxLd_SetDivRebarRunMode(m_hKestrin, 3), 0);
    BlockLog oFirst;
    BlockLog oSecond;
    ASSERT_EQ(QxLd_StartDivRebarAutoDetect(m_hKestrin, &BlockLog::OnBlock, &oFirst), 0);
    EXPECT_EQ(QxLd_StartDivRebarAutoDetect(m_hKestrin, &BlockLog::OnBlock, &oSecond), QXLD_E_BUSY);
    PushLines(0, 6, 3);
    ASSERT_TRUE(qxtest::WaitUntil([&] { return oFirst.Blocks().size() >= 2; }, 10s));
    const auto vetBlocks = oFirst.Blocks();
    ASSERT_EQ(vetBlocks.size(), 2u);
    for (size_t b = 0; b < 2; ++b) {
        ASSERT_EQ(vetBlocks[b].size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(vetBlocks[b][i].nFrameIndex, static_cast<int64_t>(b * 3 + i));
            EXPECT_EQ(vetBlocks[b][i].nPointCount, 5);
        }
    }
    EXPECT_TRUE(oSecond.Blocks().empty());
    EXPECT_EQ(QxLd_StopDivRebarAutoDetect(m_hKestrin), 0);
    PushLines(6, 3, 3);
    std::this_thread::sleep_for(100ms);  // a block that still came would show by now
    EXPECT_EQ(oFirst.Blocks().size(), 2u);
    QxLd_EndDetectDivRebar(m_hKestrin);
    EXPECT_EQ(QxLd_StopDivRebarAutoDetect(m_hKestrin), kNoTool);
}

}  // namespace div_rebar_exports_test
