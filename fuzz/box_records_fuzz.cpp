// Box-records messages; the last input byte chooses integer or float points.
#include "fuzz_blocks.h"
#include "head/frames/logistics_addition_data.h"
#include "kernel/log.h"

// Hands the input as one memory block to the box-records decoder, fetches the records at two begin
// offsets from the same object, and sums a corner, a box value and each listed point into a sink.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    QxLogUtils::SetLogParam(1, 0);
    // The size test comes first, so empty input gives false without indexing pData[-1].
    const bool bFloat = nSize != 0 && (pData[nSize - 1] & 1) != 0;
    IQxMemBlock* pIBlock = new CQxFuzzBlock(pData, nSize);
    IQxLogisticsAdditionData* pIData = nullptr;
    QxCreateLogisticsAdditionData(bFloat, pIBlock, &pIData);
    pIBlock->Release();
    for (double dOffset : {0.0, 12.5}) {
        pIData->SetBeginOffset(dOffset);
        int nCount = 0;
        const SQxLogisticsObjInfo* pRecords = pIData->GetBoxRecords(&nCount);
        for (int i = 0; i < nCount; ++i) {
            double dSum = pRecords[i].sCorner[7].dZ + pRecords[i].fBoxValue3;
            for (uint32_t k = 0; k < pRecords[i].nPointCount; ++k) {
                dSum += pRecords[i].pPoints[k].dX + pRecords[i].pPoints[k].dZ;
            }
            g_dFuzzSink = dSum;
        }
    }
    pIData->Release();
    return 0;
}
