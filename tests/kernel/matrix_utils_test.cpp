// The matrix helpers of the parcel tools: the rigid inverse, the ellipse's axis ends and the
// colour rectangle of a box outline.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "kernel/matrix_utils.h"

namespace matrix_utils_test {

void Multiply(const double* a, const double* b, double* c)
{
    for (int r = 0; r < 4; ++r) {
        for (int k = 0; k < 4; ++k) {
            c[r * 4 + k] = 0;
            for (int j = 0; j < 4; ++j) {
                c[r * 4 + k] += a[r * 4 + j] * b[j * 4 + k];
            }
        }
    }
}

TEST(MatrixUtils, InverseOfARigidTransformUndoesIt)
{
    const double t = 0.4;
    const double dRT[16] = {std::cos(t), -std::sin(t), 0, 12, std::sin(t), std::cos(t), 0, -7, 0, 0, 1, 950, 0, 0, 0, 1};
    double dInv[16];
    QxMatrixUtils::GetInverseRT(dRT, dInv);
    double dProduct[16];
    Multiply(dInv, dRT, dProduct);
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(dProduct[i], i % 5 == 0 ? 1.0 : 0.0, 1e-12) << i;
    }
    // In place.
    double dSame[16];
    std::memcpy(dSame, dRT, sizeof(dSame));
    QxMatrixUtils::GetInverseRT(dSame, dSame);
    EXPECT_EQ(std::memcmp(dSame, dInv, sizeof(dInv)), 0);
}

TEST(MatrixUtils, EllipseLimitsAreTheAxisEnds)
{
    // An ellipse of half axes 40 and 15 turned by 30 degrees about (5, -2).
    std::vector<SQxLd3DPoint> vet;
    const double t = 30 * M_PI / 180;
    for (int i = 0; i < 72; ++i) {
        const double a = i * 2 * M_PI / 72;
        const double x = 40 * std::cos(a);
        const double y = 15 * std::sin(a);
        vet.push_back({5 + x * std::cos(t) - y * std::sin(t), -2 + x * std::sin(t) + y * std::cos(t), 900});
    }
    SQxLd2DPointD p[4];
    ASSERT_TRUE(QxMatrixUtils::CalcEllipseLimitPoint(vet.data(), static_cast<uint32_t>(vet.size()), p));
    std::vector<double> vetLengths;
    for (const SQxLd2DPointD& q : p) {
        vetLengths.push_back(std::hypot(q.dX - 5, q.dY + 2));
    }
    std::sort(vetLengths.begin(), vetLengths.end());
    EXPECT_NEAR(vetLengths[0], 15, 0.05);
    EXPECT_NEAR(vetLengths[1], 15, 0.05);
    EXPECT_NEAR(vetLengths[2], 40, 0.05);
    EXPECT_NEAR(vetLengths[3], 40, 0.05);
    // Opposite ends in pairs.
    EXPECT_NEAR(p[0].dX + p[1].dX, 10, 1e-6);
    EXPECT_NEAR(p[2].dY + p[3].dY, -4, 1e-6);
    // Too few points.
    EXPECT_FALSE(QxMatrixUtils::CalcEllipseLimitPoint(vet.data(), 4, p));
    EXPECT_FALSE(QxMatrixUtils::CalcEllipseLimitPoint(nullptr, 10, p));
}

class RectFromPoints : public ::testing::Test {
protected:
    // f 1000, centre (80, 60); identity RT.
    double m_dQ[16] = {1, 0, 0, -80, 0, 1, 0, -60, 0, 0, 0, 1000, 0, 0, 0.01, 0};
    double m_dInv[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::vector<SQxLd3DPoint> m_vet = {{-10, -5, 1000}, {10, 5, 1000}, {0, 0, 1000}};
};

TEST_F(RectFromPoints, ProjectsThroughQAndTheColourOffset)
{
    int32_t r[4];
    ASSERT_TRUE(QxMatrixUtils::GetRectFromPoints(m_vet.data(), 3, 0, m_dInv, m_dQ, 0, 0, nullptr, 0, 0, true, r));
    EXPECT_EQ(std::vector<int32_t>(r, r + 4), (std::vector<int32_t>{70, 91, 55, 66}));
    // The belt moved 4 mm: the outline is 4 mm further back; the colour camera sits 2 mm right.
    ASSERT_TRUE(QxMatrixUtils::GetRectFromPoints(m_vet.data(), 3, 4, m_dInv, m_dQ, 2.0f, -1.0f, nullptr, 0, 0, true, r));
    EXPECT_EQ(std::vector<int32_t>(r, r + 4), (std::vector<int32_t>{68, 89, 54, 65}));
}

TEST_F(RectFromPoints, ForwardMapMovesPixelsAndDropsPointsOutsideIt)
{
    // A 100 x 80 map sending (u, v) to (u + 1, 2 v).
    const int32_t nW = 100;
    const int32_t nH = 80;
    std::vector<uint8_t> vetMap(static_cast<size_t>(nW) * nH * 4);
    for (int32_t u = 0; u < nW; ++u) {
        for (int32_t v = 0; v < nH; ++v) {
            uint8_t* p = vetMap.data() + (static_cast<size_t>(u) * nH + v) * 4;
            p[0] = uint8_t(u + 1);
            p[1] = 0;
            p[2] = uint8_t(2 * v);
            p[3] = 0;
        }
    }
    int32_t r[4];
    ASSERT_TRUE(QxMatrixUtils::GetRectFromPoints(m_vet.data(), 3, 0, m_dInv, m_dQ, 0, 0, vetMap.data(), nH, nW, true, r));
    EXPECT_EQ(std::vector<int32_t>(r, r + 4), (std::vector<int32_t>{71, 92, 110, 131}));
    // Without the map switch the sensor pixels stay.
    ASSERT_TRUE(QxMatrixUtils::GetRectFromPoints(m_vet.data(), 3, 0, m_dInv, m_dQ, 0, 0, vetMap.data(), nH, nW, false, r));
    EXPECT_EQ(r[0], 70);
    // A point past the map's edge (u = 110) is left out.
    std::vector<SQxLd3DPoint> vetFar = m_vet;
    vetFar.push_back({30, 0, 1000});
    ASSERT_TRUE(QxMatrixUtils::GetRectFromPoints(vetFar.data(), 4, 0, m_dInv, m_dQ, 0, 0, vetMap.data(), nH, nW, true, r));
    EXPECT_EQ(r[1], 92);
    // An entry that was never written (erased flash reads 0xFF) sends its point nowhere.
    for (int32_t v = 0; v < nH; ++v) {
        std::memset(vetMap.data() + (static_cast<size_t>(90) * nH + v) * 4, 0xFF, 4);
    }
    ASSERT_TRUE(QxMatrixUtils::GetRectFromPoints(m_vet.data(), 3, 0, m_dInv, m_dQ, 0, 0, vetMap.data(), nH, nW, true, r));
    EXPECT_EQ(std::vector<int32_t>(r, r + 4), (std::vector<int32_t>{71, 82, 110, 121})) << "the point at u = 90 left out";
}

TEST_F(RectFromPoints, NothingToProjectGivesAnEmptyRectangle)
{
    int32_t r[4] = {1, 2, 3, 4};
    const SQxLd3DPoint sBehind[2] = {{0, 0, -5}, {1, 1, 0}};
    EXPECT_FALSE(QxMatrixUtils::GetRectFromPoints(sBehind, 2, 0, m_dInv, m_dQ, 0, 0, nullptr, 0, 0, true, r));
    EXPECT_EQ(std::vector<int32_t>(r, r + 4), (std::vector<int32_t>{0, 0, 0, 0}));
    EXPECT_FALSE(QxMatrixUtils::GetRectFromPoints(m_vet.data(), 0, 0, m_dInv, m_dQ, 0, 0, nullptr, 0, 0, true, r));
    EXPECT_FALSE(QxMatrixUtils::GetRectFromPoints(m_vet.data(), 3, 0, nullptr, m_dQ, 0, 0, nullptr, 0, 0, true, r));
}

}  // namespace matrix_utils_test
