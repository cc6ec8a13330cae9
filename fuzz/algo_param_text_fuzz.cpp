// The JSON text the algorithm-parameter exports take: the members and their values.
#include <cstdint>
#include <string>
#include <vector>

#include "kernel/log.h"
#include "sdk/exports/algo_param_text.h"

namespace {

volatile uint32_t g_nJsonSink = 0;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    QxLogUtils::SetLogParam(1, 0);
    if (nSize > 0x10000) {
        return 0;
    }
    // The exports take a NUL-ended text: the bytes up to the first NUL count.
    const std::string strText(reinterpret_cast<const char*>(pData), nSize);
    std::vector<SQxAlgoParamEntry> vetEntries;
    if (QxParseAlgoParamText(strText.c_str(), &vetEntries) == 0) {
        for (const SQxAlgoParamEntry& s : vetEntries) {
            g_nJsonSink = g_nJsonSink + static_cast<uint32_t>(s.strName.size()) + (s.bNumber ? static_cast<uint32_t>(s.nValue) : 0u);
        }
    }
    return 0;
}
