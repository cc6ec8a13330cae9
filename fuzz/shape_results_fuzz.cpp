// Shape result packets of Dalbox heads: the first byte picks line, rectangle or triangle, the
// rest is the packet. No read may leave it, whatever its counts say.
#include "detect/shape_results.h"
#include "fuzz_blocks.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "kernel/surface_pool.h"

namespace {

// Uses the first byte to choose a result class, parses the rest as its packet and reads the
// entries it reports. Rectangles and triangles share Parse, while lines have their own branch,
// which reads a single list. The values go to g_dFuzzSink.
template <class R>
void Parse(const uint8_t* pData, size_t nSize, IQxSurfacePool* pIPool)
{
    R result;
    if (result.ParseData(pData, static_cast<int32_t>(nSize), pIPool) != 0) {
        return;
    }
    int32_t n2D = 0;
    int32_t n3D = 0;
    const auto* p2D = result.Get2DResult(&n2D);
    const auto* p3D = result.Get3DResult(&n3D);
    double dSum = 0;
    for (int32_t i = 0; i < n2D; ++i) {
        dSum += p2D[i].dValue[0] + p3D[i].dValue[0];
    }
    g_dFuzzSink = dSum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    QxLogUtils::SetLogParam(1, 0);
    // Byte 0 must exist, and the size must fit the int32_t that ParseData takes.
    if (nSize < 1 || nSize > 0x7FFFFFFF) {
        return 0;
    }
    static IQxSurfacePool* s_pIPool = [] {
        IQxSurfacePool* p = nullptr;
        QxCreateSurfacePool(nullptr, &p);
        return p;
    }();
    // A first byte of 5 gives 2 and so a triangle. An input of one byte leaves a packet of length
    // 0.
    switch (pData[0] % 3) {
    case 0: {
        CQxDetectLineResult line;
        if (line.ParseData(pData + 1, static_cast<int32_t>(nSize - 1), s_pIPool) == 0) {
            int32_t n = 0;
            const SQxLd2DLineResult* p = line.Get2DResult(&n);
            // The last entry is read because a count that is too high shows there first.
            g_dFuzzSink = n > 0 ? p[n - 1].dValue : 0;
        }
        break;
    }
    case 1:
        Parse<CQxDetectRectResult>(pData + 1, nSize - 1, s_pIPool);
        break;
    default:
        Parse<CQxDetectTriangleResult>(pData + 1, nSize - 1, s_pIPool);
        break;
    }
    return 0;
}
