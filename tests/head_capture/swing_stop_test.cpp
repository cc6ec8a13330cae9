// Stopping a swing capture parks the motor and switches the strobe laser off at the head,
// where the head has a strobe.
#include "capture_fixture.h"

namespace {

using qxtest::CaptureTest;
using qxtest::FakeSwing;

class SwingStop : public CaptureTest {
protected:
    void TearDown() override
    {
        CaptureTest::TearDown();
        m_pSwing.Reset();  // the device's threads are gone by now
    }
    QxRef<FakeSwing> m_pSwing;
};

TEST_F(SwingStop, StopSwitchesTheStrobeOffWhereTheHeadHasOne)
{
    for (const uint32_t nSupport : {1u, 0u}) {
        m_pHead->Registers().AddU32(0x521008, nSupport);
        m_pHead->Registers().AddU32(0x52100C, 1);  // lit by the scan
        CQxXilinxTrellonDevice* p = OpenDevice();
        m_pSwing = QxRef<FakeSwing>(new FakeSwing());
        p->_SetSwingMotorForTest(m_pSwing.Get());
        m_pStream->SetRate(0);
        ASSERT_EQ(p->StartCapture(0, &m_oSink, nullptr), 0);
        EXPECT_EQ(m_pHead->Registers().PeekU32(0x52100C), 1u);
        ASSERT_EQ(p->StopCapture(), 0);
        EXPECT_EQ(m_pSwing->m_nStops, 1);
        EXPECT_EQ(m_pHead->Registers().PeekU32(0x52100C), nSupport != 0 ? 0u : 1u) << "support " << nSupport;
        p->Stop();
        m_pDevice.Reset();
    }
}

// Without a swing motor the stop leaves the strobe as it is.
TEST_F(SwingStop, PlainStopLeavesTheStrobe)
{
    m_pHead->Registers().AddU32(0x521008, 1);
    m_pHead->Registers().AddU32(0x52100C, 1);
    CQxXilinxTrellonDevice* p = OpenDevice();
    m_pStream->SetRate(0);
    ASSERT_EQ(p->StartCapture(0, &m_oSink, nullptr), 0);
    ASSERT_EQ(p->StopCapture(), 0);
    EXPECT_EQ(m_pHead->Registers().PeekU32(0x52100C), 1u);
}

}  // namespace
