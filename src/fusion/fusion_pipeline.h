// One fusion run: pairing into the scratch memory, ordering, Y-range filter, one overlap step
// and post-processing into the output memory, for a result data type 0..6.
#pragma once

#include <cstdint>
#include <vector>

#include "fusion/mul_dev_records.h"

struct SQxLaserResultAfterProcParam;

struct SQxFusionJob {
    const std::vector<SQxBlockResultPair>* pvetPairs = nullptr;
    std::vector<SQxResultPairEx>* pvetEx = nullptr;  // emptied before and after the run
    bool bEnableCalcMatrix = true;
    bool bUseAllPoint = false;
    int32_t nOverlayProcessType = 0;  // 0 sequence filter, 1 points filter, else data fusion
    const SQxLaserResultAfterProcParam* pParam = nullptr;
    // Output and scratch memory: nRoom 3D records, then nRoom 2D records, each.
    uint8_t* pOut3D = nullptr;
    uint8_t* pOut2D = nullptr;
    uint8_t* pTemp3D = nullptr;
    uint8_t* pTemp2D = nullptr;
    uint32_t nRoom = 0;
};

// Runs the pipeline for eType and returns the number of points in the output (0 for a type
// outside 0..6).
uint32_t QxRunMulDevFusion(int32_t eType, const SQxFusionJob& sJob);

// Orders the entries by their matrix Y offset (bByMatrixOffset) or their smaller Y: a stable
// bubble sort in which a key that does not compare never swaps.
void QxSortResultPairEx(std::vector<SQxResultPairEx>& vetEx, bool bByMatrixOffset);
