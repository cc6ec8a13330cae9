// The steps of one fusion run over the records of one layout: pairing through the convert
// matrices, the Y-range filter, the three overlap steps (sequence filter, points filter, data
// fusion with its merge), the plain concatenation and the post-processing. Each step works on
// contiguous records in tight loops: no virtual call and no allocation per point.
//
// Coordinates are compared in double (float ones widened); sums and means follow the order
// written here, so the sources must be built without floating-point contraction.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "fusion/fusion_layouts.h"
#include "fusion/mul_dev_records.h"
#include "head/frames/laser_after_proc_param.h"
#include "head/frames/trellon_result_block.h"
#include "kernel/log.h"

// Write cursors into the output arrays and the number of points written.
struct SQxFusionCursor {
    uint8_t* p3D;
    uint8_t* p2D;
    uint32_t nCount;
};

// Bounds of the Y-range filter that mean "no bound".
constexpr double kQxFusionYRangeOff = 99999999.0;
// Two points closer in Z than this may be averaged.
constexpr double kQxFusionZTolerance = 10.0;

template <class L>
class CQxFusionSteps {
public:
    using T = typename L::Scalar;
    using R = QxFusionRecord<L>;

    struct SPoint {
        T v[3];
    };

    static const uint8_t* At3D(const uint8_t* p, uint32_t i) { return p + size_t(i) * L::k3DSize; }
    static const uint8_t* At2D(const uint8_t* p, uint32_t i) { return p + size_t(i) * L::k2DSize; }
    static uint32_t Count(const SQxResultPairEx& r) { return r.nPointCnt > 0 ? uint32_t(r.nPointCnt) : 0u; }

    static void Write(SQxFusionCursor& c, const uint8_t* p3D, const uint8_t* p2D, uint32_t n)
    {
        if (n == 0) {
            return;
        }
        std::memcpy(c.p3D, p3D, size_t(n) * L::k3DSize);
        std::memcpy(c.p2D, p2D, size_t(n) * L::k2DSize);
        c.p3D += size_t(n) * L::k3DSize;
        c.p2D += size_t(n) * L::k2DSize;
        c.nCount += n;
    }

    static SPoint PointOf(const uint8_t* p3D)
    {
        SPoint s;
        R::Load(p3D, s.v);
        return s;
    }

    // Image row of 2D record i+1 minus that of record i, as a signed 32-bit difference.
    static int32_t RowStep(const uint8_t* p2D, uint32_t i)
    {
        return int32_t(uint32_t(R::Row(At2D(p2D, i + 1))) - uint32_t(R::Row(At2D(p2D, i))));
    }

    // Index of the first record from nFrom whose Y lies above dBound; the count when none does.
    static uint32_t FirstAbove(const SQxResultPairEx& r, uint32_t nFrom, double dBound)
    {
        const uint32_t n = Count(r);
        for (uint32_t k = nFrom; k < n; ++k) {
            if (R::Y(At3D(r.p3DPoints, k)) > dBound) {
                return k;
            }
        }
        return n;
    }

    static void SetMinMaxY(SQxResultPairEx& r)
    {
        r.dMinY = R::Y(r.p3DPoints);
        r.dMaxY = R::Y(At3D(r.p3DPoints, Count(r) - 1));
        if (r.dMinY > r.dMaxY) {
            std::swap(r.dMinY, r.dMaxY);
        }
    }

    // Copies every head's records into the scratch arrays (through its convert matrix where
    // that applies) and describes each head with records by one entry. A head whose counts
    // disagree, or that would overrun the room of nRoom records, is clamped and logged.
    static void GetResultPairEx(int32_t eType, const std::vector<SQxBlockResultPair>& vetPairs, bool bEnableCalcMatrix,
                                uint8_t* pTemp3D, uint8_t* pTemp2D, uint32_t nRoom,
                                std::vector<SQxResultPairEx>& vetEx, uint32_t& nTotal)
    {
        QxLogUtils::PrintLog(4, "CQxTrellonDetectMulDevLaserResult::%s_GetResultPairEx: Enter: nResultCnt: %d, m_bEnableCalcMatrix: %d",
                             L::kName, int(vetPairs.size()), int(bEnableCalcMatrix));
        nTotal = 0;
        uint8_t* p3D = pTemp3D;
        uint8_t* p2D = pTemp2D;
        for (size_t i = 0; i < vetPairs.size(); ++i) {
            const SQxBlockResultPair& e = vetPairs[i];
            int n3D = 0;
            int n2D = 0;
            const void* pSrc3D = nullptr;
            const void* pSrc2D = nullptr;
            if (e.pIResultBlock != nullptr) {
                pSrc3D = e.pIResultBlock->Get3DPoints(static_cast<EQxResultDataType>(eType), &n3D);
                n2D = n3D;
                pSrc2D = e.pIResultBlock->Get2DPoints(static_cast<EQxResultDataType>(eType), &n2D);
            }
            int64_t n = std::min<int64_t>(std::max(n3D, 0), std::max(n2D, 0));
            if (pSrc3D == nullptr || pSrc2D == nullptr) {
                n = 0;
            }
            n = std::min<int64_t>(n, int64_t(nRoom) - int64_t(nTotal));
            if (n != n3D || n != n2D) {
                QxLogUtils::PrintLog(2, "CQxTrellonDetectMulDevLaserResult::%s_GetResultPairEx: Result-%d: 3D count %d, 2D count %d, room %u: %d points taken",
                                     L::kName, int(i), n3D, n2D, nRoom - nTotal, int(n));
            }
            QxLogUtils::PrintLog(4, "  %s_GetResultPairEx: Result-%d: nPointCount: %d", L::kName, int(i), int(n));
            if (n <= 0) {
                continue;
            }
            SQxResultPairEx r;
            r.nPointCnt = int32_t(n);
            r.p3DPoints = p3D;
            r.p2DPoints = p2D;
            r.dYRange[0] = e.dYRange[0];
            r.dYRange[1] = e.dYRange[1];
            const auto* pIn = static_cast<const uint8_t*>(pSrc3D);
            if (e.bUseConvertMatrix && bEnableCalcMatrix) {
                _Transform(pIn, p3D, uint32_t(n), e.dConvertMatrix);
            } else {
                std::memcpy(p3D, pIn, size_t(n) * L::k3DSize);
            }
            std::memcpy(p2D, pSrc2D, size_t(n) * L::k2DSize);
            if (e.bUseConvertMatrix) {
                r.dMatrixOffsetY = e.dConvertMatrix[7];
            }
            SetMinMaxY(r);
            vetEx.push_back(r);
            p3D += size_t(n) * L::k3DSize;
            p2D += size_t(n) * L::k2DSize;
            nTotal += uint32_t(n);
        }
        QxLogUtils::PrintLog(4, "CQxTrellonDetectMulDevLaserResult::%s_GetResultPairEx: Leave: nNewResultCnt: %d nTotalPointCnt: %d",
                             L::kName, int(vetEx.size()), int(nTotal));
    }

    // Keeps in place, in order, the records of each entry whose Y lies strictly inside its range.
    static void YRangeFilter(std::vector<SQxResultPairEx>& vetEx)
    {
        QxLogUtils::PrintLog(4, "CQxTrellonDetectMulDevLaserResult::%s_YRangeFilter: Enter nResultCnt: %d", L::kName,
                             int(vetEx.size()));
        for (size_t i = 0; i < vetEx.size(); ++i) {
            SQxResultPairEx& r = vetEx[i];
            const double lo = r.dYRange[0];
            const double hi = r.dYRange[1];
            if (!(lo > -kQxFusionYRangeOff) && !(hi < kQxFusionYRangeOff)) {
                continue;
            }
            QxLogUtils::PrintLog(4, "  %s_YRangeFilter: Res-%d: PointCnt: %d", L::kName, int(i), r.nPointCnt);
            const uint32_t n = Count(r);
            uint32_t nKept = 0;
            for (uint32_t k = 0; k < n; ++k) {
                const double y = R::Y(At3D(r.p3DPoints, k));
                if (!(lo < y && y < hi)) {
                    continue;
                }
                if (nKept != k) {
                    std::memcpy(r.p3DPoints + size_t(nKept) * L::k3DSize, At3D(r.p3DPoints, k), L::k3DSize);
                    std::memcpy(r.p2DPoints + size_t(nKept) * L::k2DSize, At2D(r.p2DPoints, k), L::k2DSize);
                }
                ++nKept;
            }
            r.nPointCnt = int32_t(nKept);
            QxLogUtils::PrintLog(4, "  %s_YRangeFilter: Res-%d: NewPointCnt: %d", L::kName, int(i), r.nPointCnt);
        }
        QxLogUtils::PrintLog(4, "CQxTrellonDetectMulDevLaserResult::%s_YRangeFilter: Leave", L::kName);
    }

    // Where the overlap of c (from its point j) with the next entry n ends. When n reaches
    // further, c's points from j and n's points up to the first above c's maximum overlap;
    // otherwise all of n and c's points from j up to the first above n's maximum.
    struct SOverlap {
        uint32_t nCur;
        uint32_t nNext;
        uint32_t nEnd;  // first point of c past the overlap
        bool bNextReachesFurther;
    };
    static SOverlap FindOverlapEnd(const SQxResultPairEx& c, const SQxResultPairEx& n, uint32_t j, size_t i)
    {
        SOverlap o{0, 0, Count(c), n.dMaxY > c.dMaxY};
        if (o.bNextReachesFurther) {
            o.nCur = Count(c) - j;
            o.nNext = FirstAbove(n, 0, c.dMaxY);
            if (o.nNext < Count(n)) {
                QxLogUtils::PrintLog(4, "    ResultPair-%d: Found OverLayEnd: k: %d", int(i), int(o.nNext));
            }
            QxLogUtils::PrintLog(4, "    dCurResYMax < dNextResYMax: ResultPair-%d: FoundOverLayEnd: nCurResOverLayPointCnt: %d, nNextResOverLayPointCnt: %d",
                                 int(i), int(o.nCur), int(o.nNext));
        } else {
            o.nNext = Count(n);
            o.nEnd = FirstAbove(c, j, n.dMaxY);
            if (o.nEnd < Count(c)) {
                QxLogUtils::PrintLog(4, "    ResultPair-%d: Found OverLayEnd: k: %d", int(i), int(o.nEnd));
            }
            o.nCur = o.nEnd - j;
            QxLogUtils::PrintLog(4, "    dCurResYMax > dNextResYMax: ResultPair-%d: FoundOverLayEnd: nCurResOverLayPointCnt: %d, nNextResOverLayPointCnt: %d",
                                 int(i), int(o.nCur), int(o.nNext));
        }
        return o;
    }

    // Every entry's remaining records, in list order.
    static uint32_t Gather(const std::vector<SQxResultPairEx>& vetEx, uint8_t* pOut3D, uint8_t* pOut2D)
    {
        SQxFusionCursor c{pOut3D, pOut2D, 0};
        for (const SQxResultPairEx& r : vetEx) {
            if (r.nPointCnt > 0 && r.p3DPoints != nullptr) {
                Write(c, r.p3DPoints, r.p2DPoints, Count(r));
            }
        }
        return c.nCount;
    }

    // Cuts every entry where the next one begins.
    static void SeqFilter(std::vector<SQxResultPairEx>& vetEx, uint32_t& nTotal, uint8_t* pOut3D, uint8_t* pOut2D)
    {
        QxLogUtils::PrintLog(4, "CQxTrellonDetectMulDevLaserResult::%s_OverlayProcess_SeqFilter: Enter nResultCnt: %d",
                             L::kName, int(vetEx.size()));
        for (size_t i = 0; i + 1 < vetEx.size(); ++i) {
            SQxResultPairEx& c = vetEx[i];
            const uint32_t j = FirstAbove(c, 0, vetEx[i + 1].dMinY);
            if (j < Count(c)) {
                QxLogUtils::PrintLog(4, "    ResultPair-%d: Found OverLayStart: j: %d", int(i), int(j));
                c.nPointCnt = int32_t(j);
            }
        }
        nTotal = Gather(vetEx, pOut3D, pOut2D);
        QxLogUtils::PrintLog(4, "CQxTrellonDetectMulDevLaserResult::%s_OverlayProcess_SeqFilter: Leave nTotalPointCnt: %d",
                             L::kName, int(nTotal));
    }

    // Keeps each overlap from the entry that has more points in it (the next one on a tie).
    // When the current entry reaches past the next one and loses the overlap, its points past
    // the overlap end stay: they become an entry of their own placed after the next one.
    static void PointsFilter(std::vector<SQxResultPairEx>& vetEx, uint32_t& nTotal, uint8_t* pOut3D, uint8_t* pOut2D)
    {
        QxLogUtils::PrintLog(4, "CQxTrellonDetectMulDevLaserResult::%s_OverlayProcess_PointsFilter: Enter nResultCnt: %d",
                             L::kName, int(vetEx.size()));
        for (size_t i = 0; i + 1 < vetEx.size(); ++i) {
            SQxResultPairEx& c = vetEx[i];
            SQxResultPairEx& n = vetEx[i + 1];
            if (!(c.dMaxY > n.dMinY)) {
                continue;
            }
            const uint32_t j = FirstAbove(c, 0, n.dMinY);
            if (j >= Count(c)) {
                continue;
            }
            QxLogUtils::PrintLog(4, "    ResultPair-%d: Found OverLayStart: j: %d", int(i), int(j));
            const SOverlap o = FindOverlapEnd(c, n, j, i);
            if (o.nCur < o.nNext) {
                const uint32_t nTailFrom = o.nEnd;
                const uint32_t nTail = Count(c) - nTailFrom;
                SQxResultPairEx sTail = c;
                c.nPointCnt = int32_t(j);
                if (nTail > 0) {
                    sTail.nPointCnt = int32_t(nTail);
                    sTail.p3DPoints = c.p3DPoints + size_t(nTailFrom) * L::k3DSize;
                    sTail.p2DPoints = c.p2DPoints + size_t(nTailFrom) * L::k2DSize;
                    SetMinMaxY(sTail);
                    QxLogUtils::PrintLog(4, "    ResultPair-%d: %d points past the overlap end kept after the next result",
                                         int(i), int(nTail));
                    vetEx.insert(vetEx.begin() + std::ptrdiff_t(i + 2), sTail);
                }
            } else {
                _DropFront(n, o.nNext);
            }
        }
        nTotal = Gather(vetEx, pOut3D, pOut2D);
        QxLogUtils::PrintLog(4, "CQxTrellonDetectMulDevLaserResult::%s_OverlayProcess_PointsFilter: Leave nTotalPointCnt: %d",
                             L::kName, int(nTotal));
    }

    // Writes each entry's points outside the overlaps unchanged and merges each overlap.
    static void DataFusion(std::vector<SQxResultPairEx>& vetEx, uint32_t& nTotal, uint8_t* pOut3D, uint8_t* pOut2D)
    {
        QxLogUtils::PrintLog(4, "CQxTrellonDetectMulDevLaserResult::%s_OverlayProcess_DataFusion: Enter nResultCnt: %d",
                             L::kName, int(vetEx.size()));
        SQxFusionCursor cur{pOut3D, pOut2D, 0};
        double dPointYStep = 0.0;
        SPoint sLast{};
        for (size_t i = 0; i + 1 < vetEx.size(); ++i) {
            SQxResultPairEx& c = vetEx[i];
            SQxResultPairEx& n = vetEx[i + 1];
            const double dCurResYMax = c.dMaxY;
            const uint32_t nCur = Count(c);
            if (nCur > 1) {
                dPointYStep = _AbsYStep(c.p3DPoints, 0);
                sLast = PointOf(c.p3DPoints);
            }
            if (!(dCurResYMax > n.dMinY)) {
                Write(cur, c.p3DPoints, c.p2DPoints, nCur);
                continue;
            }
            // The points before the overlap start go out as one run; each of them updates the
            // running step on the way, and the last one becomes the last written point.
            uint32_t j = 0;
            for (; j < nCur; ++j) {
                if (R::Y(At3D(c.p3DPoints, j)) > n.dMinY) {
                    QxLogUtils::PrintLog(4, "    ResultPair-%d: Found OverLayStart: j: %d", int(i), int(j));
                    break;
                }
                if (j + 1 < nCur && RowStep(c.p2DPoints, j) < 2) {
                    dPointYStep = (_AbsYStep(c.p3DPoints, j) + dPointYStep) / 2;
                }
            }
            Write(cur, c.p3DPoints, c.p2DPoints, j);
            if (j > 0) {
                sLast = PointOf(At3D(c.p3DPoints, j - 1));
            }
            if (j >= nCur) {
                QxLogUtils::PrintLog(1, "  %s_OverlayProcess_DataFusion: ResultPair-%d: not found OverLayStart!", L::kName,
                                     int(i));
                continue;
            }
            const SOverlap o = FindOverlapEnd(c, n, j, i);
            Merge(o.nCur, At3D(c.p3DPoints, j), At2D(c.p2DPoints, j), o.nNext, n.p3DPoints, n.p2DPoints, dPointYStep,
                  sLast, cur);
            _DropFront(n, o.nNext);
            if (!o.bNextReachesFurther && o.nEnd < nCur) {
                const uint32_t nEnd = o.nEnd;
                // The current points past the next one's end go on as the (emptied) next
                // entry, so they are written once and still meet the entry after it.
                n.nPointCnt = int32_t(nCur - nEnd);
                n.p3DPoints = c.p3DPoints + size_t(nEnd) * L::k3DSize;
                n.p2DPoints = c.p2DPoints + size_t(nEnd) * L::k2DSize;
                n.dMaxY = dCurResYMax;
                QxLogUtils::PrintLog(4, "    ResultPair-%d: %d points past the overlap end carried on", int(i),
                                     n.nPointCnt);
            }
        }
        if (!vetEx.empty() && vetEx.back().p3DPoints != nullptr) {
            Write(cur, vetEx.back().p3DPoints, vetEx.back().p2DPoints, Count(vetEx.back()));
        }
        nTotal = cur.nCount;
        QxLogUtils::PrintLog(4, "CQxTrellonDetectMulDevLaserResult::%s_OverlayProcess_DataFusion: Leave nTotalPointCnt: %d",
                             L::kName, int(nTotal));
    }

    // Merges two overlapping stretches into one sequence ordered by Y; points that both heads
    // measured at nearly the same place become one averaged point with an all-zero 2D record.
    // With an empty side the other side is copied plainly.
    static void Merge(uint32_t n1, const uint8_t* pA3D, const uint8_t* pA2D, uint32_t n2, const uint8_t* pB3D,
                      const uint8_t* pB2D, double dPointYStep, SPoint sLast, SQxFusionCursor& cur)
    {
        QxLogUtils::PrintLog(4, "CQxTrellonDetectMulDevLaserResult::%s_OverlayDataFusionProcess: Enter nSrc1PointCnt: %d nSrc2PointCnt: %d dPointYStep: %f nTotalPointCnt: %d",
                             L::kName, int(n1), int(n2), dPointYStep, int(cur.nCount));
        QxLogUtils::PrintLog(4, "  sLastOut3DPoint: {%f, %f, %f}", double(sLast.v[0]), double(sLast.v[1]),
                             double(sLast.v[2]));
        uint32_t i1 = 0;
        uint32_t i2 = 0;
        if (n1 > 0 && n2 > 0) {
            SMerge m{pA3D, pA2D, pB3D, pB2D, dPointYStep, dPointYStep, dPointYStep, sLast, cur};
            m.Run(n1, n2, i1, i2);
        }
        Write(cur, At3D(pA3D, i1), At2D(pA2D, i1), n1 - i1);
        Write(cur, At3D(pB3D, i2), At2D(pB2D, i2), n2 - i2);
        QxLogUtils::PrintLog(4, "CQxTrellonDetectMulDevLaserResult::%s_OverlayDataFusionProcess: Leave nSrc1Idx: %d nSrc2Idx: %d nTotalPointCnt: %d",
                             L::kName, int(i1), int(i2), int(cur.nCount));
    }

    // The transform, the travel along X, the point filters and the Y flip, in place; dropped
    // points are closed up.
    static void PostProcess(const SQxLaserResultAfterProcParam& p, uint32_t& nCount, uint8_t* pOut3D, uint8_t* pOut2D)
    {
        constexpr EQxTransformPrecision kFilter =
            sizeof(T) == sizeof(float) ? EQxTransformPrecision::Float : EQxTransformPrecision::Double;
        QxLogUtils::PrintLog(4, "CQxTrellonDetectMulDevLaserResult::%s_PostProcess: Enter nPointCnt: %d", L::kName,
                             int(nCount));
        if (p.bEnableTransform) {
            for (uint32_t k = 0; k < nCount; ++k) {
                uint8_t* p3D = pOut3D + size_t(k) * L::k3DSize;
                T v[3];
                R::Load(p3D, v);
                TransformLaserPoint<EQxTransformPrecision::Double>(v, p, 0.0);
                R::Store(p3D, v);
            }
        }
        if (p.bEnableTransform || p.nFilterFlags != 0) {
            uint32_t nKept = 0;
            for (uint32_t k = 0; k < nCount; ++k) {
                T v[3];
                R::Load(pOut3D + size_t(k) * L::k3DSize, v);
                v[0] = T(double(v[0]) + p.dTotleStep);
                if (IsLaserPointFiltered<kFilter>(p, v)) {
                    continue;
                }
                uint8_t* pTo = pOut3D + size_t(nKept) * L::k3DSize;
                if (nKept != k) {
                    std::memcpy(pTo, pOut3D + size_t(k) * L::k3DSize, L::k3DSize);
                    std::memcpy(pOut2D + size_t(nKept) * L::k2DSize, pOut2D + size_t(k) * L::k2DSize, L::k2DSize);
                }
                R::Store(pTo, v);
                ++nKept;
            }
            nCount = nKept;
        } else {
            for (uint32_t k = 0; k < nCount; ++k) {
                uint8_t* p3D = pOut3D + size_t(k) * L::k3DSize;
                R::Set(p3D, 0, T(double(R::Get(p3D, 0)) + p.dTotleStep));
            }
        }
        if (p.nYFlipMode == 1) {
            for (uint32_t k = 0; k < nCount; ++k) {
                uint8_t* p3D = pOut3D + size_t(k) * L::k3DSize;
                R::Set(p3D, 1, -R::Get(p3D, 1));
            }
        }
        QxLogUtils::PrintLog(4, "CQxTrellonDetectMulDevLaserResult::%s_PostProcess: Leave nPointCnt: %d", L::kName,
                             int(nCount));
    }

private:
    // |y(i+1) - y(i)| in the coordinate precision, widened.
    static double _AbsYStep(const uint8_t* p3D, uint32_t i)
    {
        const T d = T(R::Get(At3D(p3D, i + 1), 1) - R::Get(At3D(p3D, i), 1));
        return double(std::fabs(d));
    }

    static void _DropFront(SQxResultPairEx& r, uint32_t nDrop)
    {
        const uint32_t nLeft = Count(r) - std::min(nDrop, Count(r));
        r.nPointCnt = int32_t(nLeft);
        if (nLeft == 0) {
            r.p3DPoints = nullptr;
            r.p2DPoints = nullptr;
        } else {
            r.p3DPoints += size_t(nDrop) * L::k3DSize;
            r.p2DPoints += size_t(nDrop) * L::k2DSize;
        }
    }

    // x' = m0 x + m1 y + m2 z + m3 (and the two rows below), each sum in double from left to
    // right, rounded once to the layout's precision; the other fields are copied unchanged.
    static void _Transform(const uint8_t* pIn, uint8_t* pOut, uint32_t n, const double* m)
    {
        constexpr bool kOnlyXYZ = L::k3DSize == 3 * sizeof(T);
        for (uint32_t k = 0; k < n; ++k) {
            if constexpr (!kOnlyXYZ) {
                std::memcpy(pOut + size_t(k) * L::k3DSize, pIn + size_t(k) * L::k3DSize, L::k3DSize);
            }
            T v[3];
            R::Load(pIn + size_t(k) * L::k3DSize, v);
            const double x = double(v[0]);
            const double y = double(v[1]);
            const double z = double(v[2]);
            const T o[3] = {T(m[0] * x + m[1] * y + m[2] * z + m[3]), T(m[4] * x + m[5] * y + m[6] * z + m[7]),
                            T(m[8] * x + m[9] * y + m[10] * z + m[11])};
            R::Store(pOut + size_t(k) * L::k3DSize, o);
        }
    }

    // State of one merge: the two sources, their running Y steps, the last written point.
    struct SMerge {
        const uint8_t* pA3D;
        const uint8_t* pA2D;
        const uint8_t* pB3D;
        const uint8_t* pB2D;
        double dHandedStep;
        double dStep1;
        double dStep2;
        SPoint sLast;
        SQxFusionCursor& cur;

        // The terms of one decision between candidates p1 and p2.
        struct STerms {
            double y1;
            double y2;
            double dDist12;
            double dZ;
            bool bFirstLeads;
        };
        STerms Terms(const uint8_t* p1, const uint8_t* p2) const
        {
            STerms t;
            t.y1 = R::Y(p1);
            t.y2 = R::Y(p2);
            const double dLastY = double(sLast.v[1]);
            t.bFirstLeads = (t.y2 - dLastY) > (t.y1 - dLastY);
            t.dDist12 = std::fabs(t.y2 - t.y1);
            t.dZ = double(std::fabs(T(R::Get(p1, 2) - R::Get(p2, 2))));
            return t;
        }
        static bool Coincide(const STerms& t, double dStep) { return dStep > t.dDist12 && kQxFusionZTolerance > t.dZ; }

        static void UpdateStep(const uint8_t* p3D, const uint8_t* p2D, uint32_t i, double& dStep)
        {
            if (RowStep(p2D, i) < 2) {
                dStep = (double(T(R::Get(At3D(p3D, i + 1), 1) - R::Get(At3D(p3D, i), 1))) + dStep) / 2;
            }
        }

        void Plain(const uint8_t* p3D, const uint8_t* p2D, bool bKeepLast = true)
        {
            Write(cur, p3D, p2D, 1);
            if (bKeepLast) {
                sLast = PointOf(p3D);
            }
        }

        void Average(const uint8_t* pBase, const uint8_t* p1, const uint8_t* p2, bool bKeepLast = true)
        {
            uint8_t rec[L::k3DSize] = {};
            std::memcpy(rec, pBase, L::kAverageBaseBytes);
            T a[3];
            T b[3];
            R::Load(p1, a);
            R::Load(p2, b);
            SPoint s;
            for (int k = 0; k < 3; ++k) {
                s.v[k] = T((a[k] + b[k]) / T(2));
            }
            R::Store(rec, s.v);
            std::memcpy(cur.p3D, rec, L::k3DSize);
            std::memset(cur.p2D, 0, L::k2DSize);
            cur.p3D += L::k3DSize;
            cur.p2D += L::k2DSize;
            ++cur.nCount;
            if (bKeepLast) {
                sLast = s;
            }
        }

        void Run(uint32_t n1, uint32_t n2, uint32_t& i1, uint32_t& i2)
        {
            auto A = [&](uint32_t i) { return At3D(pA3D, i); };
            auto A2 = [&](uint32_t i) { return At2D(pA2D, i); };
            auto B = [&](uint32_t i) { return At3D(pB3D, i); };
            auto B2 = [&](uint32_t i) { return At2D(pB2D, i); };
            // Step 1: both sources have two or more unread points.
            while (i1 + 1 < n1 && i2 + 1 < n2) {
                UpdateStep(pA3D, pA2D, i1, dStep1);
                UpdateStep(pB3D, pB2D, i2, dStep2);
                const STerms t = Terms(A(i1), B(i2));
                if (t.bFirstLeads) {
                    if (Coincide(t, dStep1)) {
                        Average(A(i1), A(i1), B(i2));
                        ++i1;
                        if (std::fabs(t.y2 - R::Y(A(i1))) > t.dDist12) {
                            ++i2;
                        }
                    } else {
                        Plain(A(i1), A2(i1));
                        ++i1;
                    }
                } else if (Coincide(t, dStep2)) {
                    Average(B(i2), A(i1), B(i2));
                    ++i2;
                    if (std::fabs(t.y1 - R::Y(B(i2))) > t.dDist12) {
                        ++i1;
                    }
                } else {
                    Plain(B(i2), B2(i2));
                    ++i2;
                }
            }
            QxLogUtils::PrintLog(4, "  %s_OverlayDataFusionProcess: Aftr Step1: nSrc1Idx: %d, nSrc2Idx: %d, nTotalPointCnt: %d, dSrc1PointYStep: %f, dSrc2PointYStep: %f",
                                 L::kName, int(i1), int(i2), int(cur.nCount), dStep1, dStep2);
            // Step 2: one source is down to its last point.
            if (i1 + 1 == n1 && i2 + 1 < n2) {
                while (i2 + 1 < n2) {
                    UpdateStep(pB3D, pB2D, i2, dStep2);
                    const STerms t = Terms(A(i1), B(i2));
                    if (t.bFirstLeads) {
                        if (Coincide(t, dStep1)) {
                            Average(A(i1), A(i1), B(i2));
                            ++i1;
                            ++i2;
                        } else {
                            Plain(A(i1), A2(i1));
                            ++i1;
                        }
                        break;
                    }
                    if (Coincide(t, dStep2)) {
                        Average(B(i2), A(i1), B(i2));
                        ++i2;
                        if (std::fabs(t.y1 - R::Y(B(i2))) > t.dDist12) {
                            ++i1;
                            break;
                        }
                    } else {
                        Plain(B(i2), B2(i2));
                        ++i2;
                    }
                }
            } else if (i2 + 1 == n2 && i1 + 1 < n1) {
                while (i1 + 1 < n1) {
                    UpdateStep(pA3D, pA2D, i1, dStep1);
                    const STerms t = Terms(A(i1), B(i2));
                    if (t.bFirstLeads && Coincide(t, dStep1)) {
                        Average(A(i1), A(i1), B(i2));
                        ++i1;
                        if (std::fabs(t.y2 - R::Y(A(i1))) > t.dDist12) {
                            ++i2;
                            break;
                        }
                    } else if (t.bFirstLeads) {
                        Plain(A(i1), A2(i1));
                        ++i1;
                    } else {
                        if (Coincide(t, dStep2)) {
                            Average(B(i2), A(i1), B(i2));
                            ++i1;
                        } else {
                            Plain(B(i2), B2(i2));
                        }
                        ++i2;
                        break;
                    }
                }
            }
            QxLogUtils::PrintLog(4, "  %s_OverlayDataFusionProcess: Aftr Step2: nSrc1Idx: %d, nSrc2Idx: %d, nTotalPointCnt: %d, dPointYStep: %f",
                                 L::kName, int(i1), int(i2), int(cur.nCount), dHandedStep);
            // Step 3: both sources are down to their last point.
            if (i1 + 1 == n1 && i2 + 1 == n2) {
                const STerms t = Terms(A(i1), B(i2));
                if (Coincide(t, t.bFirstLeads ? dStep1 : dStep2)) {
                    Average(A(i1), A(i1), B(i2), false);
                } else if (t.bFirstLeads) {
                    Plain(A(i1), A2(i1), false);
                    Plain(B(i2), B2(i2), false);
                } else {
                    Plain(B(i2), B2(i2), false);
                    Plain(A(i1), A2(i1), false);
                }
                ++i1;
                ++i2;
                QxLogUtils::PrintLog(4, "  %s_OverlayDataFusionProcess: Aftr Step3: nSrc1Idx: %d, nSrc2Idx: %d, nTotalPointCnt: %d, dSrc1PointYStep: %f, dSrc2PointYStep: %f",
                                     L::kName, int(i1), int(i2), int(cur.nCount), dStep1, dStep2);
            }
        }
    };
};
