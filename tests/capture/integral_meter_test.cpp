#include <gtest/gtest.h>

#include <vector>

#include "capture/laser_line_integral_meter.h"
#include "kernel/safe.h"

namespace qxtest {
namespace {

std::vector<SQxLd3DPosition> Flat(double dZ, double dFrom, double dTo, double dStep)
{
    std::vector<SQxLd3DPosition> v;
    int i = 0;
    for (double y = dFrom; y <= dTo + 1e-9; y += dStep) {
        v.push_back({i++, 0, 0.0, y, dZ});
    }
    return v;
}

class IntegralMeterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QxCreateLaserLineIntegralMeter(m_pMeter.Out()));
        m_pMeter->SetRange(0.0, 100.0);
        m_pMeter->SetBaseHeight(10.0);
        m_pMeter->Reset(0.0);
    }
    double Calc(const std::vector<SQxLd3DPosition>& v, double dStep)
    {
        return m_pMeter->CalcIntegral(v.data(), int(v.size()), dStep);
    }
    QxRef<IQxLaserLineIntegralMeter> m_pMeter;
};

TEST_F(IntegralMeterTest, FlatProfilesAgainstAFixedBase)
{
    EXPECT_EQ(Calc(Flat(10.0, 0.0, 100.0, 10.0), 0.5), 0.0);   // no shortfall
    EXPECT_EQ(Calc(Flat(9.0, 0.0, 100.0, 10.0), 0.5), 50.0);   // 100 short, x 0.5
    EXPECT_EQ(Calc(Flat(9.85, 0.0, 100.0, 10.0), 0.5), 50.0);  // 15 short, below 20
    EXPECT_EQ(Calc(Flat(11.0, 0.0, 100.0, 10.0), 0.5), 50.0);  // above the base
    m_pMeter->Reset(7.0);
    EXPECT_EQ(Calc(Flat(9.0, 0.0, 100.0, 10.0), 1.0), 107.0);
}

TEST_F(IntegralMeterTest, BoundsAndOrder)
{
    // A point on the lower bound is skipped, one on the upper bound used: the area is
    // (20 - 0) x 5 + trapezoids 20..100 at 5 -> 500, shortfall 500.
    std::vector<SQxLd3DPosition> v = {{0, 0, 0, 0.0, 1000.0}, {1, 0, 0, 20.0, 5.0}, {2, 0, 0, 60.0, 5.0},
                                      {3, 0, 0, 100.0, 5.0}, {4, 0, 0, 150.0, 1000.0}};
    EXPECT_DOUBLE_EQ(Calc(v, 1.0), 500.0);
    // The same points in any order.
    std::vector<SQxLd3DPosition> w = {v[3], v[0], v[4], v[2], v[1]};
    EXPECT_DOUBLE_EQ(Calc(w, 1.0), 1000.0);
    // One point above the upper bound only: (upper - lower) x its z = 800, shortfall 200.
    std::vector<SQxLd3DPosition> one = {{0, 0, 0, 120.0, 8.0}};
    EXPECT_DOUBLE_EQ(Calc(one, 1.0), 1200.0);
}

TEST_F(IntegralMeterTest, EmptyProfilesHaveNoArea)
{
    // No point at all and no point above the lower bound: area 0, the whole base is short.
    EXPECT_DOUBLE_EQ(m_pMeter->CalcIntegral(nullptr, 0, 1.0), 1000.0);
    std::vector<SQxLd3DPosition> below = {{0, 0, 0, -5.0, 10.0}, {1, 0, 0, 0.0, 10.0}};
    EXPECT_DOUBLE_EQ(Calc(below, 1.0), 2000.0);
}

TEST_F(IntegralMeterTest, ReferenceProfile)
{
    // Reference: z = 10 over the range, taken at Reset.
    const std::vector<SQxLd3DPosition> base = Flat(10.0, 0.0, 100.0, 25.0);
    m_pMeter->SetBaseProfile(base.data(), int(base.size()));
    m_pMeter->SetBaseHeight(1000.0);  // not used in profile mode
    m_pMeter->Reset(0.0);
    EXPECT_DOUBLE_EQ(Calc(Flat(8.0, 0.0, 100.0, 10.0), 2.0), 400.0);
    // An empty reference profile has no area: nothing is ever short.
    m_pMeter->SetBaseProfile(nullptr, 0);
    m_pMeter->Reset(0.0);
    EXPECT_DOUBLE_EQ(Calc(Flat(8.0, 0.0, 100.0, 10.0), 2.0), 0.0);
}

}  // namespace
}  // namespace qxtest
