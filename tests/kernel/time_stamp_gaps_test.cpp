// A head's time-stamp counter of 19 bits in 10 us ticks wraps every 5.24 s: a pause of a few
// seconds cannot be told from its raw values alone. The suite reads the host's receive times
// to tell a pause that lost whole periods, a counter that started again, and frames that were
// only delivered late.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "kernel/convert_suites.h"
#include "kernel/safe.h"
#include "support/log_capture.h"

namespace time_stamp_gaps_test {

constexpr uint32_t kMask = 0x7FFFF;
constexpr double kTickUs = 10.0;
constexpr double kPeriodUs = (kMask + 1.0) * kTickUs;  // 5.24288 s
constexpr double kFrameUs = 10000.0;                   // 100 frames per second
constexpr double kHostOffsetUs = 7.5e6;                // the host's clock against the head's

// One frame as the head took it and the host received it.
struct SFrame {
    double dHeadUs;    // the head's real time of capture since its counter started
    uint32_t nRaw;     // what its counter read then
    double dHostUs;    // when the host received it
};

uint32_t RawAt(double dCounterUs) { return static_cast<uint32_t>(static_cast<uint64_t>(dCounterUs / kTickUs) & kMask); }

// A delivery delay of 1 to 4 ms that varies from frame to frame.
double Delay(size_t i) { return 1000.0 + static_cast<double>((i * 7919u) % 3000u); }

class TimeStampGaps : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QxCreateTimeStampConvertSuite("PXR TimeStamp Check", m_suite.Out()));
        m_suite->SetMaxValue(kMask);
        m_suite->SetScale(kTickUs);  // totals in microseconds
        m_suite->EnableDeltaCheck(true);
    }

    // Frames every kFrameUs over [dFrom, dTo) of head time; the counter started at dCounterZero.
    void Stream(double dFrom, double dTo, double dCounterZero = 0.0)
    {
        for (double t = dFrom; t < dTo; t += kFrameUs) {
            const size_t i = m_frames.size();
            m_frames.push_back({t, RawAt(t - dCounterZero), t + kHostOffsetUs + Delay(i)});
        }
    }

    // Every frame through the suite; the totals in m_totals.
    void Convert()
    {
        for (const SFrame& f : m_frames) {
            m_totals.push_back(m_suite->ConvertAt(f.nRaw, static_cast<uint64_t>(f.dHostUs)));
        }
    }

    // The total's growth since the first frame against the head's real time, for every frame
    // the host received from dFromHostUs up to dToHostUs.
    void ExpectRealTime(double dFromHostUs, double dWithinUs, const std::string& strWhat, double dToHostUs = 1e300)
    {
        ASSERT_EQ(m_totals.size(), m_frames.size());
        int nOff = 0;
        for (size_t i = 0; i < m_frames.size(); ++i) {
            if (m_frames[i].dHostUs < dFromHostUs || m_frames[i].dHostUs > dToHostUs) {
                continue;
            }
            const double dGrown = static_cast<double>(m_totals[i]) - static_cast<double>(m_totals[0]);
            const double dReal = m_frames[i].dHeadUs - m_frames[0].dHeadUs;
            if (std::fabs(dGrown - dReal) > dWithinUs && nOff++ < 3) {
                ADD_FAILURE() << strWhat << ": frame " << i << " at " << dReal / 1e6 << " s has grown "
                              << dGrown / 1e6 << " s";
            }
        }
        EXPECT_EQ(nOff, 0) << strWhat;
    }

    void ExpectRising(const std::string& strWhat)
    {
        for (size_t i = 1; i < m_totals.size(); ++i) {
            if (m_totals[i] < m_totals[i - 1]) {
                ADD_FAILURE() << strWhat << ": total steps back at frame " << i;
                return;
            }
        }
    }

    QxRef<IQxTimeStampConvertSuite> m_suite;
    std::vector<SFrame> m_frames;
    std::vector<uint64_t> m_totals;
};

TEST_F(TimeStampGaps, SteadyFramesAcrossManyWrapsKeepTheirTime)
{
    qxtest::LogCapture log;
    Stream(0.0, 30e6);
    Convert();
    ExpectRealTime(0.0, kTickUs, "steady");
    EXPECT_EQ(log.Count("started again"), 0);
    EXPECT_EQ(log.Count("wrapped"), 0);
    EXPECT_EQ(log.Count("TimeStamp Delta"), 0);
}

// A head that pauses (a flash write, a firmware stall) comes back with its counter wherever
// the pause left it: across a wrap, read as a restart, or whole periods on.
TEST_F(TimeStampGaps, APauseAddsItsWholeTimeOnceTheFloorSettles)
{
    const double aPauses[] = {4e6, 8e6, 20e6};
    constexpr int kPhases = 16;
    for (double dPause : aPauses) {
        for (int nPhase = 0; nPhase < kPhases; ++nPhase) {
            const std::string strWhat =
                "pause " + std::to_string(dPause / 1e6) + " s at phase " + std::to_string(nPhase) + "/16";
            SCOPED_TRACE(strWhat);
            SetUp();
            m_frames.clear();
            m_totals.clear();
            qxtest::LogCapture log;
            const double dStop = 3e6 + kPeriodUs * nPhase / kPhases;
            Stream(0.0, dStop);
            const double dResume = dStop + dPause;
            Stream(dResume, dResume + 3e6);
            Convert();
            ExpectRealTime(0.0, kTickUs, strWhat + ", before the pause", dStop + kHostOffsetUs + kFrameUs);
            const double dResumeHost = dResume + kHostOffsetUs;
            // A second after the frames come again the total is right, within a frame period.
            ExpectRealTime(dResumeHost + 1e6, kFrameUs, strWhat + ", a second after");
            ExpectRising(strWhat);
            EXPECT_EQ(log.Count("started again"), 0) << "a pause is no restart";
        }
    }
}

TEST_F(TimeStampGaps, FramesTheLinkHeldBackAndDeliveredAtOnceKeepTheirStamps)
{
    qxtest::LogCapture log;
    Stream(0.0, 10e6);
    const size_t nHeldFrom = m_frames.size();
    Stream(10e6, 18e6);
    const size_t nHeldTo = m_frames.size();
    Stream(18e6, 22e6);
    // The link holds 8 s of frames and delivers them in order, 20 us apart, at 18.2 s.
    for (size_t i = nHeldFrom; i < nHeldTo; ++i) {
        m_frames[i].dHostUs = 18.2e6 + kHostOffsetUs + 20.0 * static_cast<double>(i - nHeldFrom);
    }
    Convert();
    ExpectRealTime(0.0, kTickUs, "held back");
    EXPECT_EQ(log.Count("wrapped"), 0) << "no period added";
    EXPECT_EQ(log.Count("started again"), 0);
    EXPECT_EQ(log.Count("stepped back"), 0);
}

// A counter that starts again (the head restarted) goes on from the host's time: its raw values
// say nothing of how long it was gone.
TEST_F(TimeStampGaps, ACounterThatStartedAgainGoesOnFromTheHostsTime)
{
    struct Case {
        const char* szWhat;
        double dStop;  // head time of the last frame before the restart
        double dGap;   // head time until the first frame after it
    } aCases[] = {
        {"from the lower half, after 2.5 s", 5e6 + kPeriodUs * 0.3, 2.5e6},
        {"from the lower half, after 6.5 s", 5e6 + kPeriodUs * 0.3, 6.5e6},
        {"from the lower half, after 0.3 s", 5e6 + kPeriodUs * 0.25, 0.3e6},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.szWhat);
        SetUp();
        m_frames.clear();
        m_totals.clear();
        qxtest::LogCapture log;
        Stream(0.0, c.dStop);
        const double dRestart = c.dStop + c.dGap - 50000.0;  // it counts from 0 again 50 ms before
        Stream(c.dStop + c.dGap, c.dStop + c.dGap + 3e6, dRestart);
        Convert();
        ExpectRealTime(c.dStop + c.dGap + kHostOffsetUs + 1e6, kFrameUs, c.szWhat);
        ExpectRising(c.szWhat);
        EXPECT_EQ(log.Count("started again"), 1);
    }
}

// A host that falls behind the stream (a loaded machine) receives every frame later than the
// one before for seconds: the head's clock is right all along.
TEST_F(TimeStampGaps, FramesThatFallFurtherBehindKeepTheirStamps)
{
    qxtest::LogCapture log;
    Stream(0.0, 25e6);
    // From 3 s on each frame comes 4 ms later than the one before, up to 2.5 s late, until 15 s.
    double dBehind = 0.0;
    for (SFrame& f : m_frames) {
        if (f.dHeadUs >= 3e6 && f.dHeadUs < 15e6) {
            dBehind = std::min(dBehind + 4000.0, 2.5e6);
        } else if (f.dHeadUs >= 15e6) {
            dBehind = std::max(dBehind - 50000.0, 0.0);  // the backlog drains
        }
        f.dHostUs += dBehind;
    }
    Convert();
    ExpectRealTime(0.0, kTickUs, "behind");
    EXPECT_EQ(log.Count("started again"), 0);
    EXPECT_EQ(log.Count("wrapped"), 0);
}

// Without the host's times a step back stays what the wrap rule makes of it.
TEST_F(TimeStampGaps, WithoutHostTimesTheWrapRuleStands)
{
    qxtest::LogCapture log;
    EXPECT_EQ(m_suite->Convert(0x70000), 0x70000u * 10u);
    EXPECT_EQ(m_suite->Convert(0x100), (0x70000u + 0x10000u + 0x100u) * 10u);  // a wrap
    EXPECT_EQ(m_suite->Convert(0x50), (0x80100u + 1u) * 10u);                   // a restart
    EXPECT_EQ(log.Count("started again"), 1);
}

}  // namespace time_stamp_gaps_test
