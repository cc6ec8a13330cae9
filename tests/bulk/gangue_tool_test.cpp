// The gangue tool on a Dalbox box that finds gangue on a belt by itself: settings travel as the
// box's numbered commands, its object lists come back through its receiver, and only the frames
// between its notification 136 and its next list reach the host.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "dalbox_tool_fixture.h"
#include "detect/detect_gangue.h"
#include "detect/detect_result.h"
#include "detect/eye_device_sink.h"
#include "qxld/qxld_errors.h"

namespace qxdalboxtools {
namespace {

// Drives the gangue tool against a fake box from both ends. Calls on the tool are checked through
// the commands the box recorded, and Push plays the box's part by sending notifications and object
// lists into the tool's receiver. SetUp begins a new tool before each test, so the tests start
// with the receiver registered. Refuse makes a chosen box operation fail with a given code, and
// the last test queues frames to see which of them reach a sink.
class GangueToolTest : public DalboxToolTest {
protected:
    void SetUp() override
    {
        DalboxToolTest::SetUp();
        m_pTool = Begin<IQxDetectGangue>(keDetectType_Gangue);
        // A fatal failure in SetUp makes gtest skip the test body, so no test goes on with a null
        // tool.
        ASSERT_NE(m_pTool, nullptr);
    }
    int Push(int32_t nCommand, const std::vector<uint8_t>& bytes)
    {
        // An empty payload goes as null with length 0, because data() of an empty vector may or
        // may not be null.
        return Hook<decltype(&QxFakeDalboxPush)>("QxFakeDalboxPush")(
            m_box.Get(), nCommand, bytes.empty() ? nullptr : bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    // An object list: the count word, then nBytes of records whose byte i is i * 7 + 1.
    static std::vector<uint8_t> ObjectList(int32_t nCount, size_t nBytes)
    {
        // Count and byte length are set independently, so a test can build a list whose count does
        // not match its contents.
        std::vector<uint8_t> v(4 + nBytes);
        std::memcpy(v.data(), &nCount, 4);
        for (size_t i = 0; i < nBytes; ++i) {
            // The cast wraps at 256, so records 200 bytes apart start differently: byte 0 is 1,
            // byte 200 is 1401 mod 256 = 121. A record copied from the wrong offset would show.
            v[4 + i] = static_cast<uint8_t>(i * 7 + 1);
        }
        return v;
    }

    IQxDetectGangue* m_pTool = nullptr;
};

TEST_F(GangueToolTest, BeginSwitchesToModeTwentyOneAndListensToTheBox)
{
    EXPECT_EQ(LastOp("SwitchDetectMode"), "21,0");
    EXPECT_EQ(m_pTool->GetDetectType(), 21);
    EXPECT_EQ(Push(200, {}), -1);  // taken by the tool, which answers -1 to what it ignores
    EXPECT_EQ(Push(136, {}), -1);
    EXPECT_EQ(Push(137, ObjectList(0, 0)), 0);
    // Ending the tool withdraws its registration.
    EndDetect(m_hBox, keDetectType_Gangue);
    m_tool.Reset();
    // The same empty list that was answered with 0 above now gets -2, as no receiver takes it.
    EXPECT_EQ(Push(137, ObjectList(0, 0)), -2);

    Refuse("SwitchDetectMode21", -9);
    // The caller gets the library's own error; the box's -9 is found only in the log.
    EXPECT_EQ(BeginDetect(m_hBox, keDetectType_Gangue), QXLD_E_CREATE_TOOL);
    EXPECT_NE(ReadLog().find("Switch Gangue -9"), std::string::npos);
}

TEST_F(GangueToolTest, ObjectListsAreKeptAsTheBoxSentThem)
{
    // Three records of 200 bytes each fill the 600 bytes.
    const std::vector<uint8_t> packet = ObjectList(3, 600);
    ASSERT_EQ(Push(137, packet), 0);
    std::vector<SQxLdGangueObjResult> vet;
    m_pTool->GetObjResult(&vet);
    ASSERT_EQ(vet.size(), 3u);
    EXPECT_EQ(std::memcmp(vet.data(), packet.data() + 4, 600), 0);

    ASSERT_EQ(Push(137, ObjectList(0, 0)), 0);
    m_pTool->GetObjResult(&vet);
    EXPECT_TRUE(vet.empty());
    // One whole record follows the count, yet a negative count still gives an empty list.
    ASSERT_EQ(Push(137, ObjectList(-5, 200)), 0);
    m_pTool->GetObjResult(&vet);
    EXPECT_TRUE(vet.empty());
}

// A list shorter than its count: the whole records there are reach the host, nothing more.
TEST_F(GangueToolTest, ShortObjectListKeepsTheWholeRecordsPresent)
{
    // Of 450 bytes, 400 make two whole records and the last 50 are dropped, although the count
    // says 5.
    const std::vector<uint8_t> packet = ObjectList(5, 450);
    ASSERT_EQ(Push(137, packet), 0);
    std::vector<SQxLdGangueObjResult> vet;
    m_pTool->GetObjResult(&vet);
    ASSERT_EQ(vet.size(), 2u);
    EXPECT_EQ(std::memcmp(vet.data(), packet.data() + 4, 400), 0);
    // Two bytes cannot hold the 4-byte count, so the push is still answered with 0 but the earlier
    // two records are gone.
    ASSERT_EQ(Push(137, {1, 0}), 0);  // not even a count
    m_pTool->GetObjResult(&vet);
    EXPECT_TRUE(vet.empty());
    EXPECT_NE(ReadLog().find("announces 5 objects, holds 2"), std::string::npos);
}

TEST_F(GangueToolTest, SettingsTravelAsTheBoxsCommands)
{
    SQxLdGangueDetectParam sParam{};
    for (size_t i = 0; i < sizeof(sParam.byData); ++i) {
        sParam.byData[i] = static_cast<uint8_t>(i + 10);
    }
    ASSERT_EQ(m_pTool->SetDetectParam(&sParam), 0);
    EXPECT_EQ(LastCommand(123), std::vector<uint8_t>(sParam.byData, sParam.byData + 24));
    SQxLdGangueDetectParam sBack{};
    ASSERT_EQ(m_pTool->GetDetectParam(&sBack), 0);
    EXPECT_EQ(std::memcmp(&sBack, &sParam, sizeof(sParam)), 0);
    // The query for the parameters sends no payload, unlike the address query 47 below, which
    // carries 16 bytes.
    EXPECT_TRUE(LastCommand(124).empty());

    EXPECT_FALSE(m_pTool->IsCalibration());
    ASSERT_EQ(m_pTool->Calibration(), 0);
    EXPECT_TRUE(m_pTool->IsCalibration());

    ASSERT_EQ(m_pTool->SetPLCNetwork("192.168.1.10"), 0);
    // The text up to its terminator in a zeroed 16-byte block: nothing of what lies behind it.
    std::vector<uint8_t> vetWant(16, 0);
    std::memcpy(vetWant.data(), "192.168.1.10", 12);
    EXPECT_EQ(LastCommand(46), vetWant);
    // Filled with x up to its last byte, so the comparison holds only if the tool writes the
    // terminator after the 12 characters.
    char szAddress[16] = "xxxxxxxxxxxxxxx";
    ASSERT_EQ(m_pTool->GetPLCNetwork(szAddress), 0);
    EXPECT_STREQ(szAddress, "192.168.1.10");
    EXPECT_EQ(LastCommand(47).size(), 16u);
    // The source array is just 4 bytes long, so copying a full 16-byte block from it would read
    // past its end.
    const char szShort[4] = {'1', '.', '2', '\0'};
    ASSERT_EQ(m_pTool->SetPLCNetwork(szShort), 0);
    EXPECT_EQ(LastCommand(46), (std::vector<uint8_t>{'1', '.', '2', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    ASSERT_EQ(m_pTool->SetPointInterval(-17), 0);
    // -17 is 0xFFFFFFEF, sent with the low byte first.
    EXPECT_EQ(LastCommand(128), (std::vector<uint8_t>{0xEF, 0xFF, 0xFF, 0xFF}));
    int32_t nInterval = 0;
    ASSERT_EQ(m_pTool->GetPointInterval(&nInterval), 0);
    EXPECT_EQ(nInterval, -17);

    ASSERT_EQ(m_pTool->SetConveyorBeltSpeed(1.5), 0);
    // 1.5 as a double is 0x3FF8000000000000, so the two bytes that are not zero come last.
    EXPECT_EQ(LastCommand(98), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0xF8, 0x3F}));
    double dSpeed = 0;
    ASSERT_EQ(m_pTool->GetConveyorBeltSpeed(&dSpeed), 0);
    EXPECT_EQ(dSpeed, 1.5);

    ASSERT_EQ(m_pTool->EnableFilterBaseHeight(true), 0);
    // The bool travels as a 4-byte integer, not as a single byte.
    EXPECT_EQ(LastCommand(147), (std::vector<uint8_t>{1, 0, 0, 0}));
    bool bFilter = false;
    ASSERT_EQ(m_pTool->IsEnableFilterBaseHeight(&bFilter), 0);
    EXPECT_TRUE(bFilter);
    ASSERT_EQ(m_pTool->EnableFilterBaseHeight(false), 0);
    EXPECT_EQ(LastCommand(147), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(LastOp("SendCommand"), "147,0,4,1,-1");
}

TEST_F(GangueToolTest, RefusedCommandsAnswerTheBoxsCodeAndLeaveTheOutputs)
{
    Refuse("QueryCommand129", -21);
    Refuse("QueryCommand47", -22);
    Refuse("QueryCommand125", -23);
    Refuse("SendCommand98", -24);
    // 55 is a marker: it must survive the refused query.
    int32_t nInterval = 55;
    EXPECT_EQ(m_pTool->GetPointInterval(&nInterval), -21);
    EXPECT_EQ(nInterval, 55);
    char szAddress[16] = "keep";
    EXPECT_EQ(m_pTool->GetPLCNetwork(szAddress), -22);
    EXPECT_STREQ(szAddress, "keep");
    // A bool has no room for the box's code, so a refused query reads as not calibrated.
    EXPECT_FALSE(m_pTool->IsCalibration());
    EXPECT_EQ(m_pTool->SetConveyorBeltSpeed(2.0), -24);
    // A pointer that is not null and is never dereferenced, so the null found afterwards must have
    // been written by the call.
    IQxDetectResult* pIResult = reinterpret_cast<IQxDetectResult*>(this);
    EXPECT_EQ(m_pTool->GetDetectResult(&pIResult), -79979);
    EXPECT_EQ(pIResult, nullptr);
    EXPECT_EQ(m_pTool->GetAlgo(nullptr), QXLD_E_NO_ALGO);
}

class FrameSink final : public IQxEyeDeviceSink {
public:
    void OnDetectResult(IQxDetectResult* pIResult) override
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        // Keeping just the index avoids holding on to the result after the callback returns.
        m_vetFrames.push_back(pIResult->GetFrameIndex());
    }
    void OnLaserResult(IQxDetectLaserResult*, bool) override {}
    std::vector<uint64_t> Frames()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        // The copy is made under the lock, so the caller can read it while further results arrive.
        return m_vetFrames;
    }

private:
    std::mutex m_oLock;
    std::vector<uint64_t> m_vetFrames;
};

TEST_F(GangueToolTest, OnlyFramesBetweenNotificationAndListReachTheSink)
{
    QxRef<FrameSink> sink(new FrameSink());
    m_pTool->SetResultSink(sink.Get());
    ASSERT_EQ(m_pTool->StartAutoDetect(true), 0);
    // Frames before the first 136 go nowhere.
    auto fnPending = Hook<decltype(&QxFakeDalboxPendingResults)>("QxFakeDalboxPendingResults");
    // Queues frames 0, 1 and 2: the first argument is the first index, the second the number of
    // frames.
    QueueResults(0, 3);
    ASSERT_TRUE(qxtest::WaitUntil([&] { return fnPending(m_box.Get()) == 0; }, std::chrono::seconds(10)));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the last one taken is handed on
    EXPECT_TRUE(sink->Frames().empty());
    // The answer is -1 as for an ignored notification, yet from here on frames are passed to the
    // sink.
    ASSERT_EQ(Push(136, {}), -1);
    QueueResults(10, 2);
    // Both frames must have arrived before the list is pushed, or the list could cut off frame 11.
    ASSERT_TRUE(qxtest::WaitUntil([&] { return sink->Frames().size() >= 2; }, std::chrono::seconds(10)));
    // A list without objects ends the passing of frames just as well.
    ASSERT_EQ(Push(137, ObjectList(0, 0)), 0);
    QueueResults(20, 2);
    ASSERT_TRUE(qxtest::WaitUntil([&] { return fnPending(m_box.Get()) == 0; }, std::chrono::seconds(10)));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the last one taken is handed on
    ASSERT_EQ(m_pTool->StartAutoDetect(false), 0);
    m_pTool->ClearResultSink();
    // Comparing the whole vector also shows that frames 20 and 21 were held back and that the
    // order was kept.
    EXPECT_EQ(sink->Frames(), (std::vector<uint64_t>{10, 11}));
}

}  // namespace
}  // namespace qxdalboxtools
