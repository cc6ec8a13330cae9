// A logistics capture pairs each scan's last laser line with the box records the head sends
// for that scan, in whichever order they arrive.
#include "capture_fixture.h"
#include "sim/sim_logistics.h"

namespace {

using qxtest::CaptureTest;

class LogisticsTest : public CaptureTest {
protected:
    SQxSimStreamConfig StreamConfig() override
    {
        SQxSimStreamConfig c = PushedLineConfig();
        c.sFrame.bLongLayout = true;  // project type 2
        return c;
    }
    CQxXilinxTrellonDevice* StartLogistics()
    {
        m_pHead->Registers().Poke(0x700000, 0, {2, 0, 0, 0});
        CQxXilinxTrellonDevice* p = OpenDevice();
        EXPECT_EQ(p->StartCapture(22, &m_oSink, nullptr), 0);
        return p;
    }
    // A laser line of a scan; the flag word carries the scan number and the last-line mark.
    void Line(uint32_t nIndex, uint16_t nScan, bool bLast)
    {
        SQxSimLaserFrame f = StreamConfig().sFrame;
        f.nFrameWord = nIndex;
        f.nFlagWord = nScan | (bLast ? 0x10000u : 0u);
        m_pStream->PushLaserFrame(f);
    }
    void Records(int32_t nScan)
    {
        SQxSimParcel sParcel;
        m_pStream->PushTypedRaw(QxSimBoxRecordsMessage(nScan, {sParcel}, SQxSimBelt{}));
    }
    // Nothing more arrives within a short while.
    void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(80)); }
};

// Records of scan 5 come after its last line: the last line waits, the line of scan 6 pushed
// meanwhile is set aside, and both go out in order once the records are there.
TEST_F(LogisticsTest, LastLineWaitsForItsRecords)
{
    CQxXilinxTrellonDevice* p = StartLogistics();
    Line(1, 5, false);
    Line(2, 5, true);
    Line(3, 6, false);
    ASSERT_TRUE(m_oSink.WaitCount(1));
    Settle();
    EXPECT_EQ(m_oSink.Indexes(), std::vector<uint32_t>{1});
    Records(5);
    ASSERT_TRUE(m_oSink.WaitCount(3));
    EXPECT_EQ(m_oSink.Indexes(), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(p->_LogisticsRecords(), 0u);
}

// Records of an older scan are dropped; records of a newer scan let the waiting line go out
// on its own and stay for the line they belong to.
TEST_F(LogisticsTest, OlderRecordsDroppedNewerKept)
{
    CQxXilinxTrellonDevice* p = StartLogistics();
    Records(4);
    ASSERT_TRUE(qxtest::WaitUntil([&] { return p->_LogisticsRecords() == 1; }, std::chrono::seconds(3)));
    Line(10, 7, true);
    Settle();
    EXPECT_EQ(m_oSink.Count(), 0u);
    EXPECT_EQ(p->_LogisticsRecords(), 0u) << "the older records were dropped";
    Records(8);
    ASSERT_TRUE(m_oSink.WaitCount(1));
    EXPECT_EQ(m_oSink.Indexes(), std::vector<uint32_t>{10});
    EXPECT_EQ(p->_LogisticsRecords(), 1u);

    // A new capture starts without them: its last line of scan 8 waits for fresh records.
    ASSERT_EQ(p->StopCapture(), 0);
    EXPECT_EQ(p->_LogisticsRecords(), 0u);
    ASSERT_EQ(p->StartCapture(22, &m_oSink, nullptr), 0);
    Line(20, 8, true);
    Settle();
    EXPECT_EQ(m_oSink.Count(), 1u);
    Records(8);
    ASSERT_TRUE(m_oSink.WaitCount(2));
    EXPECT_EQ(m_oSink.Indexes(), (std::vector<uint32_t>{10, 20}));
}

}  // namespace
