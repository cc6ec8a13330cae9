/*
 * Merges the points of several result pairs into one output block and returns how many were
 * written. The runtime data type selects a template instance, whose layout fixes record sizes and
 * offsets at compile time. Control then runs through pairing, sorting, Y-range filtering, one
 * overlap step and post-processing. The steps share the entry list behind pvetEx, which describes
 * the paired results.
 */
#include "fusion/fusion_pipeline.h"

#include "fusion/fusion_steps.h"

namespace {

template <int Type>
uint32_t RunFusion(const SQxFusionJob& j)
{
    using L = QxFusionLayout<Type>;
    using S = CQxFusionSteps<L>;
    // Both pvetPairs and pvetEx must be set for every run; pParam is first dereferenced at
    // post-processing, so a run without points does not reach it.
    std::vector<SQxResultPairEx>& vetEx = *j.pvetEx;
    QxLogUtils::PrintLog(4, "CQxTrellonDetectMulDevLaserResult::%s: Enter: nResultCnt: %d, m_bEnableCalcMatrix: %d",
                         L::kName, int(j.pvetPairs->size()), int(j.bEnableCalcMatrix));
    vetEx.clear();
    uint32_t nTotal = 0;
    S::GetResultPairEx(Type, *j.pvetPairs, j.bEnableCalcMatrix, j.pTemp3D, j.pTemp2D, j.nRoom, vetEx, nTotal);
    // Leaves before any overlap step or post-processing, so this function passes the output memory
    // to no step when pairing found nothing.
    if (nTotal == 0) {
        QxLogUtils::PrintLog(4, "  %s: nTotalPointCnt == 0", L::kName);
        vetEx.clear();
        return 0;
    }
    QxSortResultPairEx(vetEx, j.bEnableCalcMatrix);
    S::YRangeFilter(vetEx);
    // The pairing total served only for the empty test; the overlap step chosen below produces the
    // count of the output from zero.
    nTotal = 0;
    // bUseAllPoint outranks nOverlayProcessType, which is then ignored. Otherwise any value but 0
    // and 1, negative ones included, ends in DataFusion.
    if (j.bUseAllPoint) {
        nTotal = S::Gather(vetEx, j.pOut3D, j.pOut2D);
    } else if (j.nOverlayProcessType == 0) {
        S::SeqFilter(vetEx, nTotal, j.pOut3D, j.pOut2D);
    } else if (j.nOverlayProcessType == 1) {
        S::PointsFilter(vetEx, nTotal, j.pOut3D, j.pOut2D);
    } else {
        S::DataFusion(vetEx, nTotal, j.pOut3D, j.pOut2D);
    }
    S::PostProcess(*j.pParam, nTotal, j.pOut3D, j.pOut2D);
    vetEx.clear();
    QxLogUtils::PrintLog(4, "  CQxTrellonDetectMulDevLaserResult::%s: Leave: m_nRealResultCount: %d", L::kName,
                         int(nTotal));
    return nTotal;
}

}  // namespace

uint32_t QxRunMulDevFusion(int32_t eType, const SQxFusionJob& sJob)
{
    switch (eType) {
    case 0:
        return RunFusion<0>(sJob);
    case 1:
        return RunFusion<1>(sJob);
    case 2:
        return RunFusion<2>(sJob);
    case 3:
        return RunFusion<3>(sJob);
    case 4:
        return RunFusion<4>(sJob);
    case 5:
        return RunFusion<5>(sJob);
    case 6:
        return RunFusion<6>(sJob);
    default:
        return 0;
    }
}

void QxSortResultPairEx(std::vector<SQxResultPairEx>& vetEx, bool bByMatrixOffset)
{
    const size_t n = vetEx.size();
    QxLogUtils::PrintLog(4, "CQxTrellonDetectMulDevLaserResult::_ParseDataTo3DPosition_SortResultPairEx: Enter nResultCnt: %d",
                         int(n));
    auto key = [bByMatrixOffset](const SQxResultPairEx& r) { return bByMatrixOffset ? r.dMatrixOffsetY : r.dMinY; };
    // Written as i + 1 < n because n is unsigned: n - 1 would wrap for an empty list. Each pass
    // moves the largest remaining key to the end, so the inner range shrinks by one. Keys 30, 10,
    // 20 become 10, 20, 30 in the first pass, and the second swaps nothing.
    for (size_t i = 0; i + 1 < n; ++i) {
        for (size_t k = 0; k + 1 < n - i; ++k) {
            if (key(vetEx[k]) > key(vetEx[k + 1])) {
                std::swap(vetEx[k], vetEx[k + 1]);
            }
        }
    }
    QxLogUtils::PrintLog(4, "  _ParseDataTo3DPosition_SortResultPairEx: Leave pResultPairExList: Info: ");
    for (size_t i = 0; i < n; ++i) {
        const SQxResultPairEx& r = vetEx[i];
        QxLogUtils::PrintLog(4, "    ResultPair-%d: dMatrixOffsetY: %f dMinY: %f dMaxY: %f nPointCnt: %d", int(i),
                             r.dMatrixOffsetY, r.dMinY, r.dMaxY, r.nPointCnt);
    }
}
