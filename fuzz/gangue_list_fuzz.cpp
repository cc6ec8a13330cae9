// Object lists of a gangue head (command 137): only whole records the packet holds are kept.
#include <vector>

#include "fuzz_blocks.h"
#include "kernel/log.h"
#include "tools/gangue/detect_gangue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    QxLogUtils::SetLogParam(1, 0);
    if (nSize > 0xFFFFFFFF) {
        return 0;
    }
    std::vector<SQxLdGangueObjResult> vetList;
    QxDecodeGangueObjects(pData, static_cast<uint32_t>(nSize), &vetList);
    unsigned nSum = 0;
    for (const SQxLdGangueObjResult& s : vetList) {
        nSum += s.byData[199];
    }
    g_dFuzzSink = nSum;
    return 0;
}
