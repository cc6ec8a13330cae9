// The batch projection and transforms used by the point conversion must give, bit for bit, the
// results of the per-point forms: over random points and over the edges (non-finite
// coordinates, z = 0, a zero w, pixels beyond int32 and float, right offsets that overflow).
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "head/frames/coordinate_transforms.h"

namespace batch_projection_test {

// Keeps each coordinate in its own array, the form in which the batch functions take their input.
// Points go in through Add, which keeps the three arrays equally long.
template <class T>
struct Points {
    std::vector<T> x;
    std::vector<T> y;
    std::vector<T> z;
    void Add(T a, T b, T c)
    {
        x.push_back(a);
        y.push_back(b);
        z.push_back(c);
    }
    uint32_t Size() const { return static_cast<uint32_t>(x.size()); }
};

// Builds 25375 points: 15 edge values in each coordinate give 3375 combinations, followed by 20000
// ordinary points and 2000 wild ones.
template <class T>
Points<T> MakePoints()
{
    Points<T> p;
    const T inf = std::numeric_limits<T>::infinity();
    const T nan = std::numeric_limits<T>::quiet_NaN();
    const T big = std::numeric_limits<T>::max();
    // 3e38 still fits a float, whose largest value is about 3.4e38, so for both types it is a
    // finite number close to or below the limit.
    const T edge[] = {T(0), T(-0.0), T(1e-7), T(-1), T(0.5), T(-0.5), T(1e9), T(-1e9), T(3e38), big, -big,
                      inf, -inf, nan, std::numeric_limits<T>::denorm_min()};
    for (T a : edge) {
        for (T b : edge) {
            for (T c : edge) {
                p.Add(a, b, c);
            }
        }
    }
    // A fixed seed repeats the same points on each run of a build, so the index in a failure
    // message can be looked up again.
    std::mt19937 rng(1234);
    std::uniform_real_distribution<double> xy(-400.0, 400.0);
    std::uniform_real_distribution<double> zz(-50.0, 1500.0);
    // For x and y this reaches far beyond the int32 limit of 2147483647, while z is scaled down to
    // within a million either way.
    std::uniform_real_distribution<double> wild(-1e12, 1e12);
    for (int i = 0; i < 20000; ++i) {
        p.Add(static_cast<T>(xy(rng)), static_cast<T>(xy(rng)), static_cast<T>(zz(rng)));
    }
    for (int i = 0; i < 2000; ++i) {
        p.Add(static_cast<T>(wild(rng)), static_cast<T>(wild(rng)), static_cast<T>(wild(rng) * 1e-6));
    }
    return p;
}

struct QCase {
    const char* szName;
    double q[16];
    // Passed unchanged to both forms, for the right column; it may be negative.
    int32_t nOffset;
};

// A head-like Q matrix, one whose q14 is 0 (every projection undefined), one whose w is 0 for
// every z (q11 = 0), and offsets that push the right column past int32.
const QCase kCases[] = {
    {"head", {1, 0, 0, -1024.5, 0, 1, 0, -768.25, 0, 0, 0, 2400.0, 0, 0, 1.0 / 80.0, 0.125}, 17},
    {"zero q14", {1, 0, 0, -1024, 0, 1, 0, -768, 0, 0, 0, 2400.0, 0, 0, 0.0, 0.5}, 0},
    {"zero w", {1, 0, 0, -3.5, 0, 1, 0, 2.25, 0, 0, 0, 0.0, 0, 0, 2.0, 1.0}, -3},
    {"offset max", {1, 0, 0, -1024.5, 0, 1, 0, -768.25, 0, 0, 0, 2400.0, 0, 0, 1.0 / 80.0, 0.125}, INT32_MAX},
    {"offset min", {1, 0, 0, -1024.5, 0, 1, 0, -768.25, 0, 0, 0, 2400.0, 0, 0, 1.0 / 80.0, 0.125}, INT32_MIN},
};

template <bool Doubled, class T>
void ExpectIntBatchMatchesScalar(const QCase& c, const Points<T>& p)
{
    // Sizes the output arrays, which the batch call fills by index and does not grow.
    const uint32_t n = p.Size();
    std::vector<int32_t> lx(n), ly(n), rx(n);
    QxTransformDetail::ProjectIntBatch<Doubled>(c.q, p.x.data(), p.y.data(), p.z.data(), n, lx.data(), ly.data(),
                                                rx.data(), c.nOffset);
    // Gives up after five differences, so a broken batch does not print a message for each of the
    // 25375 points.
    int nFailed = 0;
    for (uint32_t i = 0; i < n && nFailed < 5; ++i) {
        const T xyz[3] = {p.x[i], p.y[i], p.z[i]};
        SQxLd2DPoint l{};
        SQxLd2DPoint r{};
        QxTransformDetail::ProjectInt<Doubled>(c.q, xyz, l, r, c.nOffset);
        // The batch form returns a single row array, so the scalar form's left and right rows are
        // both compared with ly.
        const bool bSame = l.nX == lx[i] && l.nY == ly[i] && r.nX == rx[i] && r.nY == ly[i];
        if (!bSame) {
            ++nFailed;
            ADD_FAILURE() << c.szName << " point " << i << " (" << xyz[0] << ", " << xyz[1] << ", " << xyz[2]
                          << "): scalar " << l.nX << "," << l.nY << "," << r.nX << " batch " << lx[i] << "," << ly[i]
                          << "," << rx[i];
        }
    }
}

template <bool Doubled, class T>
void ExpectFloatBatchMatchesScalar(const QCase& c, const Points<T>& p)
{
    const uint32_t n = p.Size();
    std::vector<float> lx(n), ly(n), rx(n);
    QxTransformDetail::ProjectFloatBatch<Doubled>(c.q, p.x.data(), p.y.data(), p.z.data(), n, lx.data(), ly.data(),
                                                  rx.data(), c.nOffset);
    int nFailed = 0;
    for (uint32_t i = 0; i < n && nFailed < 5; ++i) {
        const T xyz[3] = {p.x[i], p.y[i], p.z[i]};
        // Left uninitialised: the scalar form has to write all four values even for an undefined
        // projection, because all of them are compared.
        float l[2];
        float r[2];
        QxTransformDetail::ProjectFloat<Doubled>(c.q, xyz, l, r, c.nOffset);
        const float batch[4] = {lx[i], ly[i], rx[i], ly[i]};
        const float scalar[4] = {l[0], l[1], r[0], r[1]};
        // Comparing bytes is stricter than ==, as 0 and -0 differ. It also lets identical NaNs
        // match, which == would reject.
        if (std::memcmp(batch, scalar, sizeof(batch)) != 0) {
            ++nFailed;
            ADD_FAILURE() << c.szName << " point " << i << " (" << xyz[0] << ", " << xyz[1] << ", " << xyz[2]
                          << "): scalar " << l[0] << "," << l[1] << "," << r[0] << " batch " << lx[i] << ","
                          << ly[i] << "," << rx[i];
        }
    }
}

// Runs the five matrices through integer and float pixels, each plain and doubled, which makes 20
// comparisons over one set of points.
template <class T>
void ExpectAllMatch()
{
    const Points<T> p = MakePoints<T>();
    for (const QCase& c : kCases) {
        ExpectIntBatchMatchesScalar<false>(c, p);
        ExpectIntBatchMatchesScalar<true>(c, p);
        ExpectFloatBatchMatchesScalar<false>(c, p);
        ExpectFloatBatchMatchesScalar<true>(c, p);
    }
}

// T is the type of the input coordinates only; float and integer pixels are both checked for it.
TEST(BatchProjection, FloatPointsGiveTheScalarPixelsBitForBit) { ExpectAllMatch<float>(); }

TEST(BatchProjection, DoublePointsGiveTheScalarPixelsBitForBit) { ExpectAllMatch<double>(); }

}  // namespace batch_projection_test

namespace batch_projection_test {

// A matrix with entries that do not fit a float, so each precision rounds differently.
const double kMatrix[16] = {0.9993, -0.0371, 0.00011, 5.123456789, 0.0371, 0.9993, -0.0002, -1.1e-3,
                            -0.00011, 0.0002, 0.99999991, -100.0000003, 0, 0, 0, 1};

// P selects the precision of the arithmetic and T the type in which the points are stored; the two
// are chosen independently.
template <EQxTransformPrecision P, class T>
void ExpectTransformsMatchScalar(const Points<T>& p)
{
    const uint32_t n = p.Size();
    // The batch transforms work in place, so each gets its own copy and p remains the input for
    // the scalar forms.
    Points<T> m = p;
    TransformPointsByMatrix<P>(m.x.data(), m.y.data(), m.z.data(), n, kMatrix);
    Points<T> a = p;
    // These factors are chosen like the matrix entries: 1000.0000001 becomes 1000 in a float, so
    // using the wrong precision can change the result. The scalar call below must use the same
    // three numbers.
    TransformLaserPoints<P>(a.x.data(), a.y.data(), a.z.data(), n, kMatrix, 1000.0000001, 1.0000003, 0.25);
    int nFailed = 0;
    for (uint32_t i = 0; i < n && nFailed < 5; ++i) {
        const T xyz[3] = {p.x[i], p.y[i], p.z[i]};
        T byMatrix[3];
        TransformPointByMatrix<P>(xyz, kMatrix, byMatrix);
        // The laser form overwrites its argument, so it needs a fresh copy, whereas the matrix
        // form writes to a separate output.
        T laser[3] = {p.x[i], p.y[i], p.z[i]};
        TransformLaserPoint<P>(laser, kMatrix, 1000.0000001, 1.0000003, 0.25);
        // Values 0 to 2 come from the matrix transform and 3 to 5 from the laser transform, in the
        // same order in both arrays.
        const T batch[6] = {m.x[i], m.y[i], m.z[i], a.x[i], a.y[i], a.z[i]};
        const T scalar[6] = {byMatrix[0], byMatrix[1], byMatrix[2], laser[0], laser[1], laser[2]};
        bool bSame = true;
        for (int k = 0; k < 6; ++k) {
            // Which NaN an operation passes on depends on its operand order, which the compiler
            // may swap: any NaN stands for any other.
            bSame = bSame && (std::memcmp(&batch[k], &scalar[k], sizeof(T)) == 0 ||
                              (std::isnan(batch[k]) && std::isnan(scalar[k])));
        }
        if (!bSame) {
            ++nFailed;
            ADD_FAILURE() << "precision " << int(P) << " point " << i << " (" << xyz[0] << ", " << xyz[1] << ", "
                          << xyz[2] << ")";
        }
    }
}

TEST(BatchProjection, BatchTransformsGiveTheScalarPointsBitForBit)
{
    const Points<float> f = MakePoints<float>();
    ExpectTransformsMatchScalar<EQxTransformPrecision::Float>(f);
    const Points<double> d = MakePoints<double>();
    ExpectTransformsMatchScalar<EQxTransformPrecision::Double>(d);
    // The double points are reused with FloatEntries, so this mode is checked with double storage
    // only.
    ExpectTransformsMatchScalar<EQxTransformPrecision::FloatEntries>(d);
}

}  // namespace batch_projection_test
