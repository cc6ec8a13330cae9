// The overlap steps of the fusion, case by case, worked by hand: the heads' Y lists in, the
// fused Y (and Z) lists out, in every result data type.
#include <gtest/gtest.h>

#include <algorithm>

#include "fusion/fusion_test_util.h"

namespace fusion_overlap_test {

using namespace qxfusiontest;

enum EStep { kSeq = 0, kPoints = 1, kFusion = 2, kAll = -100 };

struct SOverlapCase {
    const char* pszName;
    EStep eStep;
    std::vector<SHead> vetHeads;
    std::vector<double> vetY;
    std::vector<double> vetZ;      // empty: not checked
    std::vector<int> vetAveraged;  // output indices whose 2D record is all zero
    const char* pszLog = nullptr;  // a line the run must log (with the type's operation name)
    int nLogLevel = 4;
    bool bMatrices = false;
};

SHead Ranged(SHead h, double lo, double hi)
{
    h.dYRange[0] = lo;
    h.dYRange[1] = hi;
    return h;
}

SHead Identity(SHead h)
{
    h.bUseConvertMatrix = true;
    return h;
}

std::vector<double> Range(double from, double to)
{
    std::vector<double> v;
    for (double y = from; y <= to; y += 1.0) {
        v.push_back(y);
    }
    return v;
}

class FusionOverlap : public CFusionFixture {
protected:
    void Check(const SOverlapCase& k)
    {
        for (int t = 0; t <= 6; ++t) {
            SCOPED_TRACE(testing::Message() << k.pszName << ", type " << t);
            qxtest::LogCapture log;
            const bool bAll = k.eStep == kAll;
            Make(k.vetHeads, k.bMatrices, bAll, bAll ? 0 : int32_t(k.eStep));
            EXPECT_EQ(Ys(t), k.vetY);
            if (!k.vetZ.empty()) {
                EXPECT_EQ(Zs(t), k.vetZ);
            }
            for (size_t i = 0; i < k.vetY.size(); ++i) {
                const bool bAveraged =
                    std::find(k.vetAveraged.begin(), k.vetAveraged.end(), int(i)) != k.vetAveraged.end();
                EXPECT_EQ(Zero2D(t, int(i)), bAveraged) << "point " << i;
            }
            if (k.pszLog != nullptr) {
                std::string strLine = k.pszLog;
                const std::string strName = t == 0 ? "_ParseDataTo3DPosition" : "_ParseDataTo3DPoint";
                const size_t nAt = strLine.find("%s");
                if (nAt != std::string::npos) {
                    strLine.replace(nAt, 2, strName);
                }
                EXPECT_EQ(CountLines(log, strLine, k.nLogLevel), 1) << strLine;
            }
        }
    }
};

// C (y 0..4) and N (y 2.5..5.5), z 0, consecutive image rows.
std::vector<SHead> TwoHeads()
{
    return {Head({0, 1, 2, 3, 4}), Head({2.5, 3.5, 4.5, 5.5}, 0.0, 10)};
}

TEST_F(FusionOverlap, EachStepJoinsTwoOverlappingHeads)
{
    const std::vector<double> vetFused = {0, 1, 2, 2.75, 3.25, 3.75, 4.5, 5.5};
    const SOverlapCase cases[] = {
        {"sequence filter", kSeq, TwoHeads(), {0, 1, 2, 2.5, 3.5, 4.5, 5.5}, {}, {}},
        // Equal overlap counts: the next head is trimmed.
        {"points filter", kPoints, TwoHeads(), {0, 1, 2, 3, 4, 4.5, 5.5}, {}, {}},
        {"data fusion", kFusion, TwoHeads(), vetFused, {}, {3, 4, 5}},
        {"overlay type 5 fuses", EStep(5), TwoHeads(), vetFused, {}, {3, 4, 5}},
        {"overlay type -1 fuses", EStep(-1), TwoHeads(), vetFused, {}, {3, 4, 5}},
        {"all points", kAll, TwoHeads(), {0, 1, 2, 3, 4, 2.5, 3.5, 4.5, 5.5}, {}, {}},
    };
    for (const SOverlapCase& k : cases) {
        Check(k);
    }
}

TEST_F(FusionOverlap, SequenceAndPointsFilterEdges)
{
    const std::vector<double> vetLong = Range(0, 10);
    const SOverlapCase cases[] = {
        {"one head, sequence", kSeq, {Head({0, 1, 2})}, {0, 1, 2}, {}, {}},
        {"one head, points", kPoints, {Head({0, 1, 2})}, {0, 1, 2}, {}, {}},
        {"next starts past every point", kSeq, {Head({0, 1, 2}), Head({5, 6}, 0, 10)}, {0, 1, 2, 5, 6}, {}, {}},
        // Equal matrix offsets keep the list order, so the later head starts below the first.
        {"first point already past the next start", kSeq,
         {Identity(Head({3, 4})), Identity(Head({1, 2}, 0, 10))}, {1, 2}, {}, {}, nullptr, 4, true},
        {"maximum equal to the next minimum", kPoints, {Head({0, 1, 2}), Head({2, 3}, 0, 10)}, {0, 1, 2, 2, 3}, {}, {}},
        {"equal maxima trim the next head away", kPoints, {Head({0, 1, 2, 3, 4}), Head({2.5, 4}, 0, 10)},
         {0, 1, 2, 3, 4}, {}, {}, "    dCurResYMax > dNextResYMax: ResultPair-0"},
        // The current head has fewer points in the overlap and reaches past the next one. Its
        // points past the overlap (7..10) are kept after the next head; cutting the current
        // head at the overlap start alone would lose them.
        {"points past the overlap are kept", kPoints, {Head(vetLong), Head({4.5, 5.5, 6.5}, 0, 20)},
         {0, 1, 2, 3, 4, 4.5, 5.5, 6.5, 7, 8, 9, 10}, {}, {}},
        {"trimmed head is the next current one", kPoints,
         {Head({0, 1, 2, 3, 4}), Head({2.5, 3.5, 4.5, 5.5}, 0, 10), Head({5, 6}, 0, 20)},
         {0, 1, 2, 3, 4, 4.5, 5.5, 6}, {}, {}},
        // A head emptied by its Y range keeps its extent: it still cuts the head before it in
        // the sequence filter and leaves it whole in the points filter.
        {"emptied head still cuts, sequence", kSeq,
         {Head({0, 1, 2, 3, 4}), Ranged(Head({2.5, 3.5}, 0, 10), 10, 20)}, {0, 1, 2}, {}, {}},
        {"emptied head leaves the current whole, points", kPoints,
         {Head({0, 1, 2, 3, 4}), Ranged(Head({2.5, 3.5}, 0, 10), 10, 20)}, {0, 1, 2, 3, 4}, {}, {}},
    };
    for (const SOverlapCase& k : cases) {
        Check(k);
    }
}

TEST_F(FusionOverlap, DataFusionEdges)
{
    const SOverlapCase cases[] = {
        {"one head", kFusion, {Head({0, 1, 2})}, {0, 1, 2}, {}, {}},
        {"no overlap", kFusion, {Head({0, 1, 2}), Head({2, 3}, 0, 10)}, {0, 1, 2, 2, 3}, {}, {}},
        // Two heads that measured the same points, z apart by exactly the tolerance: nothing
        // is averaged; on equal y the next head's point is written first.
        {"z apart by exactly 10", kFusion, {Head({0, 1, 2, 3}), Head({1, 2, 3, 4}, 10.0, 10)},
         {0, 1, 1, 2, 2, 3, 3, 4}, {0, 0, 10, 10, 0, 10, 0, 10}, {}},
        // Within the tolerance the equal points become one; y 1 of the next head is not
        // averaged since the running step (1) is not above the distance (1).
        {"z within the tolerance", kFusion, {Head({0, 1, 2, 3}), Head({1, 2, 3, 4}, 9.5, 10)},
         {0, 1, 1, 2, 3, 4}, {0, 0, 9.5, 4.75, 4.75, 9.5}, {3, 4}},
        {"one point on each side, averaged", kFusion, {Head({0, 1, 2}), Head({1.5, 3, 4}, 0, 10)},
         {0, 1, 1.75, 3, 4}, {}, {2}},
        {"one point on each side, apart in z", kFusion, {Head({0, 1, 2}), Head({1.5, 3, 4}, 20, 10)},
         {0, 1, 1.5, 2, 3, 4}, {0, 0, 20, 0, 20, 20}, {}},
        {"three heads", kFusion,
         {Head({0, 1, 2, 3}), Head({2.5, 3.5, 4.5, 5.5, 6.5}, 0, 10), Head({6, 7, 8}, 0, 20)},
         {0, 1, 2, 2.75, 3.5, 4.5, 5.5, 6.25, 7, 8}, {}, {3, 7}},
        // The whole next head lies in the overlap and is used up; y 3 goes into the first mean.
        {"equal maxima", kFusion, {Head({0, 1, 2, 3, 4}), Head({2.5, 4}, 0, 10)}, {0, 1, 2, 2.75, 4}, {}, {3, 4},
         "    dCurResYMax > dNextResYMax: ResultPair-0"},
        // The current head reaches past the next one: its points past the overlap end are
        // written once, and still merge with the head after.
        {"points past the overlap end", kFusion,
         {Head(Range(0, 10)), Head({4.5, 5.5, 6.5}, 0, 20), Head({9.5, 10.5, 11.5}, 0, 30)},
         {0, 1, 2, 3, 4, 4.75, 5.25, 5.75, 6.25, 7, 8, 9, 9.75, 10.5, 11.5}, {}, {5, 6, 7, 8, 12}},
        // The Y range removed the point that set the current maximum: no start is found, a
        // warning is logged and each point is written once.
        {"no overlap start", kFusion, {Ranged(Head({0, 1, 2, 3}), -1, 2.5), Head({2.75, 4}, 0, 10)},
         {0, 1, 2, 2.75, 4}, {}, {}, "  %s_OverlayProcess_DataFusion: ResultPair-0: not found OverLayStart!", 1},
        // Rows two apart leave the running step at the first spacing (0.25): the overlap
        // candidates 0.5 apart are then not averaged.
        {"rows two apart keep the step", kFusion,
         {[] {
              SHead h = Head({0, 0.25, 1.25, 2.25});
              h.vetPoints[2].nRow = 3;
              h.vetPoints[3].nRow = 5;
              return h;
          }(),
          Head({1.75, 3}, 0, 10)},
         {0, 0.25, 1.25, 1.75, 2.25, 3}, {}, {}},
    };
    for (const SOverlapCase& k : cases) {
        Check(k);
    }
}

TEST_F(FusionOverlap, OneHeadLogsNoPairLines)
{
    for (int nStep : {0, 1, 2}) {
        qxtest::LogCapture log;
        Make({Head({0, 1, 2})}, false, false, nStep);
        EXPECT_EQ(Ys(1).size(), 3u);
        EXPECT_EQ(CountLines(log, "Found"), 0) << nStep;
    }
}

// An averaged point takes its base's other fields (type 0: only the leading word, the padding
// zero); plain points pass every field unchanged; averaged 2D records are zero.
TEST_F(FusionOverlap, AveragedAndPlainRecordsKeepTheirFields)
{
    for (int t = 0; t <= 6; ++t) {
        SCOPED_TRACE(t);
        Make({Head({0, 1, 2, 3}), Head({1, 2, 3, 4}, 9.5, 10)}, false, false, 2);
        int32_t n = 0;
        const auto* p3 = static_cast<const uint8_t*>(m_result->Get3DResult(t, &n));
        const auto* p2 = static_cast<const uint8_t*>(m_result->Get2DResult(t, &n));
        ASSERT_EQ(n, 6);
        const uint32_t s3 = Size3DOf(t);
        const uint32_t s2 = Size2DOf(t);
        // Output: C0, C1, N0 plain; mean based on N1 (equal y: the next head leads); mean based
        // on C3 (the last pair is based on the current head); N3 plain.
        struct SFrom {
            int nHead;
            int nIndex;
            bool bAveraged;
        } const from[] = {{0, 0, false}, {0, 1, false}, {1, 0, false}, {1, 1, true}, {0, 3, true}, {1, 3, false}};
        const uint32_t nXYZBytes = (t == 0 || t == 6) ? 24 : 12;
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(i);
            const std::vector<uint8_t>& src3 = Block(size_t(from[i].nHead))->Records3D(t);
            const std::vector<uint8_t>& src2 = Block(size_t(from[i].nHead))->Records2D(t);
            const uint8_t* r = p3 + size_t(i) * s3;
            const uint8_t* b = src3.data() + size_t(from[i].nIndex) * s3;
            if (!from[i].bAveraged) {
                EXPECT_EQ(std::memcmp(r, b, s3), 0);
                EXPECT_EQ(std::memcmp(p2 + size_t(i) * s2, src2.data() + size_t(from[i].nIndex) * s2, s2), 0);
                continue;
            }
            if (t == 0) {
                EXPECT_EQ(std::memcmp(r, b, 4), 0);
                EXPECT_EQ(r[4] | r[5] | r[6] | r[7], 0);
            } else {
                EXPECT_EQ(std::memcmp(r + nXYZBytes, b + nXYZBytes, s3 - nXYZBytes), 0);
            }
        }
    }
}

}  // namespace fusion_overlap_test
