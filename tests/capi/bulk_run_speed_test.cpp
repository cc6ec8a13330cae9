// The run speeds the aggregate and grain exports store, seen where they act: the travel that
// places each frame of a simulated conveyor along the run. From one frame to the next the
// points move by the stored speed times the time between the frames' stamps, which is the same
// for every frame of the stream: the first run gives that time, and each run then shows its
// speed with its sign.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

#include <qxld/qxld_aggregate.h>
#include <qxld/qxld_grain.h>

#include "capi/tool_rows.h"

namespace bulk_run_speed_test {

using namespace std::chrono_literals;

constexpr size_t kFrames = 24;

// The x of each frame's first point, for the frames of a load in work.
struct STravel {
    std::mutex oLock;
    std::vector<double> vetX;
    void Add(double dX)
    {
        std::lock_guard<std::mutex> guard(oLock);
        vetX.push_back(dX);
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> guard(oLock);
        return vetX.size();
    }
    // The middle of the moves between consecutive frames (a frame lost on the way moves twice).
    double StepPerFrame()
    {
        std::lock_guard<std::mutex> guard(oLock);
        std::vector<double> vetSteps;
        for (size_t i = 1; i < vetX.size(); ++i) {
            vetSteps.push_back(vetX[i] - vetX[i - 1]);
        }
        if (vetSteps.empty()) {
            return 0;
        }
        std::nth_element(vetSteps.begin(), vetSteps.begin() + vetSteps.size() / 2, vetSteps.end());
        return vetSteps[vetSteps.size() / 2];
    }
};

// A speed set with a direction, and the signed speed the travel then shows.
struct SSpeedCase {
    int nDirection;
    double dSpeed;
    double dStored;
};

void OnAggregateTravel(int32_t nState, const SQxLd3DPosition* pPoints, uint32_t nCount, void* pUser)
{
    if (nState == QXLD_WORK_STATE_WORK && nCount > 0) {
        static_cast<STravel*>(pUser)->Add(pPoints[0].dX);
    }
}

// The points kept for the grains carry the travel; the frame's own laser points do not.
void OnGrainTravel(const SQxLdResultList*, const SQxLdResultList* pProc, int32_t nState, const SQxLdResultList*,
                   void* pUser)
{
    if (nState == QXLD_WORK_STATE_WORK && pProc->nCount > 0) {
        static_cast<STravel*>(pUser)->Add(static_cast<const SQxLd3DPosition*>(pProc->pData)[0].dX);
    }
}

class BulkRunSpeed : public qxtoolrows::BulkHeadExportTest {
protected:
    // One run until kFrames frames of work arrived; the travel per frame it showed.
    template <typename FnStart, typename FnStop>
    double StepOfOneRun(FnStart&& fnStart, FnStop&& fnStop)
    {
        // Kept to the end of the test: a frame may still be on its way when the stop returns.
        STravel& travel = *m_vetTravels.emplace_back(std::make_unique<STravel>());
        EXPECT_EQ(fnStart(&travel), 0);
        EXPECT_TRUE(qxtest::WaitUntil([&] { return travel.Count() >= kFrames; }, 10s));
        EXPECT_EQ(fnStop(), 0);
        return travel.StepPerFrame();
    }

    // Each case configured by fnConfig, then run; the travel per frame follows the stored speed.
    template <typename FnConfig, typename FnStart, typename FnStop>
    void CheckRuns(const std::vector<SSpeedCase>& vetCases, FnConfig&& fnConfig, FnStart&& fnStart, FnStop&& fnStop)
    {
        double dPerSpeed = 0;  // travel per frame for a speed of 1
        for (const SSpeedCase& c : vetCases) {
            SCOPED_TRACE(testing::Message() << c.nDirection << " with " << c.dSpeed);
            ASSERT_EQ(fnConfig(c.nDirection, c.dSpeed), 0);
            const double dStep = StepOfOneRun(fnStart, fnStop);
            if (dPerSpeed == 0) {
                dPerSpeed = dStep / c.dStored;
                EXPECT_GT(dPerSpeed, 0) << "the first run's speed has the wrong sign";
                continue;
            }
            EXPECT_NEAR(dStep, c.dStored * dPerSpeed, 0.01 * std::fabs(c.dStored * dPerSpeed));
        }
    }

    std::vector<std::unique_ptr<STravel>> m_vetTravels;
};

TEST_F(BulkRunSpeed, AggregateDirectionTwoKeepsTheSpeedAndTheOthersSetItsSign)
{
    ASSERT_EQ(QxLd_BeginDetectAggregate(m_hKestrin), 0);
    // Continuous work: every frame is one of the load, with all its points.
    ASSERT_EQ(QxLd_SwitchAggragateDetect(m_hKestrin, 1), 0);
    ASSERT_EQ(QxLd_ConfigAggregatesFilterHeight(m_hKestrin, 5000.0), 0);
    CheckRuns({{0, -5.0, 5.0}, {1, 5.0, -5.0}, {2, 9.0, -5.0}, {2, -9.0, -5.0}, {0, 5.0, 5.0}},
              [&](int nDirection, double dSpeed) {
                  return QxLd_ConfigAggregateRunSpeed(m_hKestrin, nDirection, dSpeed);
              },
              [&](STravel* p) { return QxLd_StartAutoDetectAggregates(m_hKestrin, 0, OnAggregateTravel, p); },
              [&] { return QxLd_StopAutoDetectAggregates(m_hKestrin); });
    QxLd_EndDetectAggregates(m_hKestrin);
}

TEST_F(BulkRunSpeed, GrainRunsBackwardsForEveryDirectionButZero)
{
    ASSERT_EQ(QxLd_BeginDetectGrains(m_hKestrin), 0);
    // Every frame counts as grain, so the work goes on for the whole run.
    ASSERT_EQ(QxLd_ConfigGrainsFilterHeight(m_hKestrin, 5000.0), 0);
    CheckRuns({{0, 3.0, 3.0}, {2, 3.0, -3.0}, {0, -3.0, 3.0}, {1, -4.0, -4.0}},
              [&](int nDirection, double dSpeed) {
                  return QxLd_ConfigGrainRunSpeed(m_hKestrin, nDirection, dSpeed);
              },
              [&](STravel* p) { return QxLd_StartAutoDetectGrains(m_hKestrin, 0, OnGrainTravel, p); },
              [&] { return QxLd_StopAutoDetectGrains(m_hKestrin); });
    QxLd_EndDetectGrains(m_hKestrin);
}

}  // namespace bulk_run_speed_test
