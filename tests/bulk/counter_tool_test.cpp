// The counter tool on a Dalbox box that counts rebars by itself: its configuration reaches the
// box as JSON text, the count comes back with its records and image, and the box's laser lines
// reach the host's laser callback through the Dalbox capture.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "capture/data_capture_engine.h"
#include "dalbox_tool_fixture.h"
#include "detect/detect_rebar.h"
#include "head/chain/dalbox_device.h"
#include "kernel/surface.h"
#include "qxld/qxld_errors.h"
#include "sdk/trellon_device_sink.h"

namespace qxdalboxtools {
namespace {

// The whole text is compared, so the three-space indent, the blanks around each colon, the key
// order and the final line break all count. The number travels as a quoted string.
const char* const kTimeOutText =
    "{\n"
    "   \"configList\" : [\n"
    "      {\n"
    "         \"id\" : \"1\",\n"
    "         \"itemList\" : [\n"
    "            {\n"
    "               \"id\" : \"2\",\n"
    "               \"itemList\" : [\n"
    "                  {\n"
    "                     \"id\" : \"6\",\n"
    "                     \"name\" : \"CountTimeOut\",\n"
    "                     \"value\" : \"5000\"\n"
    "                  }\n"
    "               ],\n"
    "               \"name\" : \"algoConfig\"\n"
    "            }\n"
    "         ],\n"
    "         \"name\" : \"Group\"\n"
    "      }\n"
    "   ]\n"
    "}\n";

// The same nesting as the time-out text, with two items in the inner list: the first argument of
// ConfigDetectRange becomes item 1 and the second item 2.
const char* const kRangeText =
    "{\n"
    "   \"configList\" : [\n"
    "      {\n"
    "         \"id\" : \"1\",\n"
    "         \"itemList\" : [\n"
    "            {\n"
    "               \"id\" : \"2\",\n"
    "               \"itemList\" : [\n"
    "                  {\n"
    "                     \"id\" : \"1\",\n"
    "                     \"name\" : \"nFrontDis\",\n"
    "                     \"value\" : \"100\"\n"
    "                  },\n"
    "                  {\n"
    "                     \"id\" : \"2\",\n"
    "                     \"name\" : \"nBackDis\",\n"
    "                     \"value\" : \"50\"\n"
    "                  }\n"
    "               ],\n"
    "               \"name\" : \"algoConfig\"\n"
    "            }\n"
    "         ],\n"
    "         \"name\" : \"Group\"\n"
    "      }\n"
    "   ]\n"
    "}\n";

class CounterToolTest : public DalboxToolTest {
protected:
    // The payload has no terminator, so the string is built from its length. A command the box
    // never received gives an empty string, which fails a comparison instead of crashing.
    std::string Text(int32_t nCommand)
    {
        const std::vector<uint8_t> v = LastCommand(nCommand);
        return std::string(v.begin(), v.end());
    }
    // Slot 4 of the fake's seven counters is the detection type the last start asked for, which
    // can differ from the type given to the mode switch.
    int LastStartType()
    {
        int nCounts[7] = {};
        Hook<decltype(&QxFakeCaptureCounts)>("QxFakeCaptureCounts")(m_box.Get(), nCounts);
        return nCounts[4];
    }
    int Starts()
    {
        int nCounts[7] = {};
        Hook<decltype(&QxFakeCaptureCounts)>("QxFakeCaptureCounts")(m_box.Get(), nCounts);
        return nCounts[0];
    }
};

TEST_F(CounterToolTest, BeginSwitchesTheModeAndSendsTheCountTimeOut)
{
    IQxDetectRebar* pTool = Begin<IQxDetectRebar>(keDetectType_Rebar);
    ASSERT_NE(pTool, nullptr);
    EXPECT_EQ(LastOp("SwitchDetectMode"), "17,0");
    EXPECT_EQ(Text(96), kTimeOutText);
    EXPECT_EQ(pTool->GetDetectType(), 17);
    // Asking for the algorithm succeeds but leaves the pointer null, since the box does the
    // counting; a caller has to test the pointer as well as the code.
    IQxEyeAlgo* pIAlgo = nullptr;
    EXPECT_EQ(pTool->GetAlgo(&pIAlgo), 0);
    EXPECT_EQ(pIAlgo, nullptr);

    ASSERT_EQ(pTool->ConfigDetectRange(100, 50), 0);
    EXPECT_EQ(Text(96), kRangeText);
    // The distance is written as a signed 32-bit number: 3000000000 - 4294967296 = -1294967296.
    ASSERT_EQ(pTool->ConfigDetectRange(3000000000u, 7), 0);
    EXPECT_NE(Text(96).find("\"value\" : \"-1294967296\""), std::string::npos);
    // The 64-bit size goes out as eight bytes, lowest first, so the low half arrives as the word 1
    // and the high half as the word 2.
    ASSERT_EQ(pTool->ConfigMarkSize(0x0000000200000001ull), 0);
    EXPECT_EQ(LastCommand(100), (std::vector<uint8_t>{1, 0, 0, 0, 2, 0, 0, 0}));
    ASSERT_EQ(pTool->EnableSimpleResultMode(true), 0);
    EXPECT_EQ(LastCommand(109), (std::vector<uint8_t>{1, 0, 0, 0}));
    EXPECT_EQ(LastOp("SendCommand"), "109,1,4,1,-1");
    // The refusal is tied to command 96 alone, and the tool hands the box's code on unchanged.
    Refuse("SendCommand96", -31);
    EXPECT_EQ(pTool->ConfigDetectRange(1, 2), -31);
}

// Kind 20 differs from kind 17 only in the mode switch here: the box is switched to 20, while the
// tool's reported type and the capture's start both use 17.
TEST_F(CounterToolTest, KindTwentyReportsSeventeenAndStreamsAsSeventeen)
{
    IQxDetectRebar* pTool = Begin<IQxDetectRebar>(keDetectType_Counter);
    ASSERT_NE(pTool, nullptr);
    EXPECT_EQ(LastOp("SwitchDetectMode"), "20,0");
    EXPECT_EQ(pTool->GetDetectType(), 17);
    ASSERT_EQ(pTool->ConfigRunSpeedValue(2.5), 0);
    ASSERT_EQ(pTool->StartAutoDetect(true), 0);
    EXPECT_EQ(LastStartType(), 17);
    // The run speed went first, as command 98.
    EXPECT_EQ(LastCommand(98), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 4, 0x40}));
    // Starting a running tool, or stopping a stopped one, answers 0 and leaves the box alone, so
    // the start count stays at 1.
    EXPECT_EQ(pTool->StartAutoDetect(true), 0);
    EXPECT_EQ(Starts(), 1);
    ASSERT_EQ(pTool->StartAutoDetect(false), 0);
    EXPECT_EQ(pTool->StartAutoDetect(false), 0);

    // A refused run speed starts nothing.
    Refuse("SendCommand98", -41);
    EXPECT_EQ(pTool->StartAutoDetect(true), -41);
    EXPECT_FALSE(pTool->IsAutoDetecting());
    EXPECT_EQ(Starts(), 1);
}

TEST_F(CounterToolTest, TheCountIsFetchedOnlyWhileTheBoxRuns)
{
    IQxDetectRebar* pTool = Begin<IQxDetectRebar>(keDetectType_Rebar);
    ASSERT_NE(pTool, nullptr);
    QxRef<IQxDetectRebarResult> result;
    // Before a start the fetch is turned down by the tool itself: command 108 never goes out and
    // the result stays empty.
    EXPECT_EQ(pTool->GetCounterResult(result.Out()), -79970);
    EXPECT_FALSE(result);
    EXPECT_TRUE(LastCommand(108).empty());

    ASSERT_EQ(pTool->SetRunDirection(3), 0);
    ASSERT_EQ(pTool->StartAutoDetect(true), 0);
    auto fnCount = Hook<decltype(&QxFakeSetDalboxCount)>("QxFakeSetDalboxCount");
    fnCount(m_box.Get(), 3, 1, 4242);
    ASSERT_EQ(pTool->GetCounterResult(result.Out()), 0);
    // The direction set above is the payload of command 108, which each fetch sends as a four-byte
    // word.
    EXPECT_EQ(LastCommand(108), (std::vector<uint8_t>{3, 0, 0, 0}));
    ASSERT_TRUE(result);
    int32_t nCount = 0;
    const SQxLdRebarInfo* pRecords = result->GetRebarResult(&nCount);
    ASSERT_EQ(nCount, 3);
    // Records are numbered from 1 in their bytes, so index 2 carries 3.
    EXPECT_EQ(pRecords[2].byData[55], 3);
    EXPECT_EQ(result->GetResultInfo()[0], 0x5A);
    EXPECT_EQ(result->GetTimeStamp(), 4242u);
    EXPECT_EQ(result->GetType(), 17);
    QxRef<IQxSurface> image;
    ASSERT_TRUE(result->GetResultSurface(image.Out()));
    SQxSurfaceDesc sDesc{};
    ASSERT_TRUE(image->GetDesc(&sDesc));
    EXPECT_EQ(sDesc.nFrameWidth, 8u);
    EXPECT_FALSE(result->GetLRSurface(nullptr, nullptr));
    result.Reset();
    image.Reset();

    // No records: a count of 0, no image.
    fnCount(m_box.Get(), 0, 0, 1);
    // nCount still holds 3 from the first fetch, so the 0 below must have been written by the
    // call.
    ASSERT_EQ(pTool->GetCounterResult(result.Out()), 0);
    EXPECT_EQ(result->GetRebarResult(&nCount), nullptr);
    EXPECT_EQ(nCount, 0);
    EXPECT_FALSE(result->GetResultSurface(image.Out()));
    result.Reset();

    // A failed read is the box's code and no count at all.
    Refuse("ReadCounterResult", -51);
    EXPECT_EQ(pTool->GetCounterResult(result.Out()), -51);
    EXPECT_FALSE(result);
    // Command 108 is part of the fetch, so its refusal is the answer of GetCounterResult too.
    Refuse("SendCommand108", -52);
    EXPECT_EQ(pTool->GetCounterResult(result.Out()), -52);
    EXPECT_FALSE(result);
    ASSERT_EQ(pTool->StartAutoDetect(false), 0);
}

// Lines arrive from the capture while the test's thread polls, so both sides take the lock before
// touching the list.
struct SSeenLines {
    std::mutex oLock;
    std::vector<uint32_t> vetCounts;
};

void OnLaserLine(const SQxLd3DPosition*, const SQxLd2DPosition*, uint32_t nCount, uint64_t, double, double,
                 const SQxLdImageData*, const SQxLdImageData*, void* pUser)
{
    auto* p = static_cast<SSeenLines*>(pUser);
    std::lock_guard<std::mutex> guard(p->oLock);
    p->vetCounts.push_back(nCount);
}

TEST_F(CounterToolTest, LaserLinesOfTheBoxReachTheLaserCallbackEmptyOnesToo)
{
    IQxDetectRebar* pTool = Begin<IQxDetectRebar>(keDetectType_Rebar);
    ASSERT_NE(pTool, nullptr);
    auto fnPackets = Hook<decltype(&QxFakeSetDalboxLaserPackets)>("QxFakeSetDalboxLaserPackets");
    ASSERT_EQ(fnPackets(m_box.Get(), 0, 8, 0), 0);
    SSeenLines seen;
    const SQxVideoResolution sRes{0, 0};
    // The sink keeps a bare pointer to seen, which is declared first and therefore outlives it.
    QxRef<CQxTrellonDeviceSink> sink(new CQxTrellonDeviceSink(&OnLaserLine, &seen, sRes, sRes, nullptr));
    sink->EnableEmptyResult(true);
    pTool->SetResultSink(sink.Get());
    ASSERT_EQ(pTool->StartAutoDetect(true), 0);
    QueueResults(0, 2);
    // The condition locks only for each look at the list; holding the lock over the whole wait
    // would block the callback it waits for.
    auto fnSeen = [&](size_t n) {
        return qxtest::WaitUntil(
            [&] {
                std::lock_guard<std::mutex> guard(seen.oLock);
                return seen.vetCounts.size() >= n;
            },
            std::chrono::seconds(10));
    };
    // Both eight-point lines must be in before the packet size changes to 0, or a line still
    // queued could be made with no points and spoil the expected 8, 8, 0.
    ASSERT_TRUE(fnSeen(2));
    ASSERT_EQ(fnPackets(m_box.Get(), 0, 0, 0), 0);
    QueueResults(2, 1);
    ASSERT_TRUE(fnSeen(3));
    ASSERT_EQ(pTool->StartAutoDetect(false), 0);
    pTool->ClearResultSink();
    // Locked only after the stop and the clearing of the sink, so a last delivery can still get
    // the lock and finish.
    std::lock_guard<std::mutex> guard(seen.oLock);
    EXPECT_EQ(seen.vetCounts, (std::vector<uint32_t>{8, 8, 0}));
}

TEST_F(CounterToolTest, SimpleResultModeNeedsTheDalboxFace)
{
    QxRef<IQxDataCaptureEngine> engine;
    ASSERT_TRUE(QxCreateDataCaptureEngine(engine.Out()));
    const SQxDetectCreateParam sParam{nullptr, engine.Get(), nullptr, nullptr};
    // This head is a plain device without the Dalbox interface. The factory accepts it, so the
    // missing interface shows up only when a setting needs it.
    QxRef<IQxDevice> head(new THeadOfKind<1>());
    QxRef<IQxDetect> tool;
    ASSERT_TRUE(QxCreateDetectRebar(&sParam, head.Get(), tool.Out()));
    auto* pTool = dynamic_cast<IQxDetectRebar*>(tool.Get());
    EXPECT_EQ(pTool->EnableSimpleResultMode(true), QXLD_E_NOT_SUPPORTED);
    EXPECT_FALSE(pTool->IsAutoDetecting());
    // Without a capture engine there is no tool.
    const SQxDetectCreateParam sNoEngine{nullptr, nullptr, nullptr, nullptr};
    // A failed creation answers false and leaves the output empty; the same reference then serves
    // for the null head.
    QxRef<IQxDetect> none;
    EXPECT_FALSE(QxCreateDetectCounter(&sNoEngine, m_box.Get(), none.Out()));
    EXPECT_FALSE(none);
    EXPECT_FALSE(QxCreateDetectRebar(&sParam, nullptr, none.Out()));
}

}  // namespace
}  // namespace qxdalboxtools
