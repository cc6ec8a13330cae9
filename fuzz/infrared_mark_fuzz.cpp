// Mark messages as the head device hands them on: the bytes behind the kind word.
#include "fuzz_blocks.h"
#include "head/frames/xilinx_infrared_mark_data_block.h"
#include "kernel/log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    QxLogUtils::SetLogParam(1, 0);
    std::unique_ptr<uint8_t[]> pBytes(nSize == 0 ? nullptr : new uint8_t[nSize]);
    if (nSize != 0) {
        std::memcpy(pBytes.get(), pData, nSize);
    }
    IQxXilinxInfraredMarkDataBlock* pIMarks = nullptr;
    if (QxCreateXilinxInfraredMarkDataBlock(pBytes.get(), static_cast<int>(nSize), &pIMarks)) {
        int nCount = 0;
        const SQxCircleMarkPosInfo* pMarks = pIMarks->GetMarkObjects(&nCount);
        double dSum = 0;
        for (int i = 0; i < nCount; ++i) {
            dSum += pMarks[i].dX + pMarks[i].dY + pMarks[i].dZ + pMarks[i].nMarkID;
        }
        g_dFuzzSink = dSum;
        pIMarks->Release();
    }
    return 0;
}
