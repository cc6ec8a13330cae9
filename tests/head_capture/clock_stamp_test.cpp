// A head's time stamps as its hardware version counts them: version 4 in 10 us ticks (given to
// the host through its tick register) wrapping at 19 bits, every 5.24 s. A host streaming for
// long meets those wraps all the time and must read each as time that went on.
#include <chrono>
#include <map>
#include <optional>

#include "capture_fixture.h"
#include "kernel/convert_suites.h"

namespace clock_stamp_test {

using namespace std::chrono_literals;
using qxtest::CaptureTest;

constexpr uint32_t kVersionFourMask = 0x7FFFF;

TEST(SimHeadClock, StampsCountTheVersionsTickAndWrapAtItsMask)
{
    struct Case {
        uint32_t nVersion;
        uint32_t nMask;
        double dTick;
    } aCases[] = {{4, 0x7FFFF, 1e-5}, {8, 0x7FFFF, 1e-5}, {3, 0x7FFFFF, 1e-6}, {7, 0x1FFFFFFF, 1e-5}};
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.nVersion);
        SQxSimHeadConfig sConfig;
        sConfig.nHardwareVersion = c.nVersion;
        CQxSimHead oHead(sConfig);
        EXPECT_EQ(oHead.Registers().PeekU32(0x100034) & 0x10u, 0x10u) << "the head offers its tick";
        std::vector<uint8_t> vet;
        ASSERT_TRUE(oHead.Registers().Peek(0x10005C, vet));
        ASSERT_GE(vet.size(), 8u);
        double dTick = 0.0;
        std::memcpy(&dTick, vet.data(), sizeof(dTick));
        EXPECT_DOUBLE_EQ(dTick, c.dTick);
        const auto tp = std::chrono::steady_clock::now() + 1s;
        const uint32_t nFirst = oHead.ClockStamp(tp);
        for (double dLater : {0.5, 6.0, 21.5, 60.0}) {
            const auto tpLater = tp + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                          std::chrono::duration<double>(dLater));
            const uint32_t nLater = oHead.ClockStamp(tpLater);
            EXPECT_LE(nLater, c.nMask);
            const uint64_t nTicks = static_cast<uint64_t>(dLater / c.dTick + 0.5);
            // The same time later, modulo the counter's period; a tick of rounding either way.
            const uint32_t nStep = (nLater - nFirst) & c.nMask;
            const uint32_t nWant = static_cast<uint32_t>(nTicks & c.nMask);
            EXPECT_LE(std::min((nStep - nWant) & c.nMask, (nWant - nStep) & c.nMask), 1u) << dLater << " s later";
        }
    }
}

// Keeps each laser block's raw and total time stamp and frame index.
class StampSink : public IQxEyeDeviceDataCallBack {
public:
    struct SStamp {
        uint32_t nRaw;
        uint64_t nTotal;
        uint32_t nIndex;
    };
    void OnSurfaceData(IQxSurface*, IQxSurface*, SQxFrameProps*) override {}
    void OnDataBlock(IQxDataBlock* pIBlock) override
    {
        auto* p = dynamic_cast<IQxTrellonResultBlock*>(pIBlock);
        if (p == nullptr) {
            return;
        }
        std::lock_guard<std::mutex> guard(m_oLock);
        m_vetStamps.push_back({p->GetRawTimeStamp(), p->GetTimeStamp(), p->GetRawFrameIndex()});
    }
    std::vector<SStamp> Stamps()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_vetStamps;
    }

private:
    std::mutex m_oLock;
    std::vector<SStamp> m_vetStamps;
};

class LongStream : public CaptureTest {
protected:
    SQxSimStreamConfig StreamConfig() override
    {
        SQxSimStreamConfig c = PushedLineConfig();
        c.dRate = 50.0;
        return c;
    }
};

// 30 s: the counter wraps five times and the old 5 ns count of 32 bits would wrap once.
TEST_F(LongStream, ThirtySecondsOfStampsWrapAtTheMaskAndKeepTheirTime)
{
    qxtest::LogCapture log;
    CQxXilinxTrellonDevice* p = OpenDevice();
    EXPECT_DOUBLE_EQ(p->_TimeUnit(), 1e-5);
    StampSink oSink;
    ASSERT_EQ(p->StartCapture(0, &oSink, nullptr), 0);
    std::this_thread::sleep_for(30s);
    ASSERT_EQ(p->StopCapture(), 0);
    const std::vector<StampSink::SStamp> vet = oSink.Stamps();
    ASSERT_GT(vet.size(), 1000u);
    std::optional<std::chrono::steady_clock::time_point> tpFirst = m_pStream->TakenAt(vet.front().nIndex);
    ASSERT_TRUE(tpFirst);
    int nWraps = 0;
    int nOff = 0;
    for (size_t i = 0; i < vet.size(); ++i) {
        EXPECT_LE(vet[i].nRaw, kVersionFourMask) << "frame " << vet[i].nIndex;
        nWraps += i > 0 && vet[i].nRaw < vet[i - 1].nRaw ? 1 : 0;
        const std::optional<std::chrono::steady_clock::time_point> tp = m_pStream->TakenAt(vet[i].nIndex);
        if (!tp) {
            continue;
        }
        // The total (microseconds) grows by the time between the frames' ticks, to the tick.
        const double dReal = std::chrono::duration<double, std::micro>(*tp - *tpFirst).count();
        const double dTotal = static_cast<double>(vet[i].nTotal - vet.front().nTotal);
        if (std::fabs(dTotal - dReal) > 20.0 && nOff++ < 3) {
            ADD_FAILURE() << "frame " << vet[i].nIndex << ": total grew " << dTotal << " us in " << dReal << " us";
        }
    }
    EXPECT_EQ(nOff, 0);
    EXPECT_GE(nWraps, 5);
    EXPECT_EQ(log.Count("counter started again"), 0);
    EXPECT_EQ(log.Count("wrapped"), 0) << "no period was lost";
}

}  // namespace clock_stamp_test
