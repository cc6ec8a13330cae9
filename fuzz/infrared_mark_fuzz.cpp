// Infrared-mark data. The first input byte chooses the source: odd, a detection-line section
// of (size - 1) / 16 marks (sorted, NaN included); even, a mark message as the head device
// hands it on (the bytes behind the kind word).
#include <cmath>

#include "fuzz_blocks.h"
#include "head/frames/xilinx_infrared_mark_data_block.h"
#include "kernel/log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    QxLogUtils::SetLogParam(1, 0);
    if (nSize == 0) {
        return 0;
    }
    const bool bSection = (pData[0] & 1) != 0;
    const size_t nBytes = nSize - 1;
    std::unique_ptr<uint8_t[]> pBytes(nBytes == 0 ? nullptr : new uint8_t[nBytes]);
    if (nBytes != 0) {
        std::memcpy(pBytes.get(), pData + 1, nBytes);
    }
    IQxXilinxInfraredMarkDataBlock* pIMarks = nullptr;
    const bool bMade =
        bSection ? QxCreateXilinxInfraredMarkDataBlock(pBytes.get(), static_cast<int>(nBytes / 16), nullptr, 0, nullptr,
                                                       nullptr, nullptr, &pIMarks)
                 : QxCreateXilinxInfraredMarkDataBlock(pBytes.get(), static_cast<int>(nBytes), &pIMarks);
    if (bMade) {
        int nCount = 0;
        const SQxCircleMarkPosInfo* pMarks = pIMarks->GetMarkObjects(&nCount);
        double dSum = 0;
        for (int i = 0; i < nCount; ++i) {
            dSum += pMarks[i].dX + pMarks[i].dY + pMarks[i].dZ + pMarks[i].nMarkID;
            if (bSection && i > 0 && CompareMarkPos(pMarks[i], pMarks[i - 1])) {
                __builtin_trap();  // out of order
            }
        }
        g_dFuzzSink = dSum;
        pIMarks->Release();
    }
    return 0;
}
