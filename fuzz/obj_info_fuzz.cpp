// Object-information messages: the module may read the whole body the block announces.
#include "fuzz_blocks.h"
#include "head/frames/logistics_obj_info_data_block.h"
#include "kernel/log.h"

// Wraps the input in a block, builds an object-information view on it and sums the whole announced
// body, so that each byte of it is touched.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    QxLogUtils::SetLogParam(1, 0);
    IQxMemBlock* pIBlock = new CQxFuzzBlock(pData, nSize);
    IQxLogisticsObjInfoDataBlock* pIInfo = nullptr;
    const bool bMade = QxCreateLogisticsObjInfoDataBlock(pIBlock, &pIInfo);
    // Dropped before the body is read, so pIInfo has to keep the block alive itself.
    pIBlock->Release();
    if (bMade) {
        int nBody = 0;
        const uint8_t* pBody = pIInfo->GetObjInfo(&nBody);
        uint32_t nSum = pIInfo->GetObjCount();
        for (int i = 0; i < nBody; ++i) {
            nSum += pBody[i];
        }
        g_dFuzzSink = nSum;
        pIInfo->Release();
    }
    return 0;
}
