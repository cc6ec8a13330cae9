// Infrared-mark result packets of a Dalbox head, decoded as the result does it; the records
// come out sorted whatever the packet held.
#include <cstring>
#include <memory>

#include "detect/infrared_mark_result.h"
#include "fuzz_blocks.h"
#include "head/frames/xilinx_infrared_mark_data_block.h"
#include "kernel/log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    QxLogUtils::SetLogParam(1, 0);
    std::unique_ptr<uint8_t[]> pBytes(new uint8_t[nSize + 1]);
    if (nSize != 0) {
        std::memcpy(pBytes.get(), pData, nSize);
    }
    const SQxDetectImageInfo sInfo{16, 0, 8, 0};
    auto* pResult = new CQxDetectInfraredMarkResult();
    pResult->ParseData(pBytes.get(), static_cast<uint32_t>(nSize), nullptr, sInfo, sInfo, 1, 2);
    int nCount = 0;
    const SQxCircleMarkPosInfo* pMarks = pResult->Get3DResult(&nCount);
    double dSum = 0;
    for (int i = 0; i < nCount; ++i) {
        dSum += pMarks[i].dX + pMarks[i].nMarkID;
        if (i > 0 && CompareMarkPos(pMarks[i], pMarks[i - 1])) {
            __builtin_trap();  // out of order
        }
    }
    g_dFuzzSink = dSum;
    pResult->Release();
    return 0;
}
