// Circle result packets of a Dalbox head, decoded as the result does it; every record and
// point the result hands out is read back.
#include <cstring>
#include <memory>

#include "detect/circle_result.h"
#include "fuzz_blocks.h"
#include "kernel/log.h"

// Decodes a heap copy of the input once under a fixed frame description, then walks the 3D and 2D
// results in step and sums their point values into a sink.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    QxLogUtils::SetLogParam(1, 0);
    // The extra byte is not counted in the length passed to ParseData; it only keeps the array
    // from being zero-sized on empty input.
    std::unique_ptr<uint8_t[]> pBytes(new uint8_t[nSize + 1]);
    if (nSize != 0) {
        std::memcpy(pBytes.get(), pData, nSize);
    }
    SQxDetectFrameInfo sFrame{};
    sFrame.dQMatrix[3] = -320;
    sFrame.dQMatrix[7] = -240;
    sFrame.dQMatrix[11] = 1000;
    sFrame.dQMatrix[14] = 0.01;
    sFrame.sLeftImageInfo = sFrame.sRightImageInfo = {16, 0, 8, 0};
    auto* pResult = new CQxDetectCircleResult();
    pResult->ParseData(pBytes.get(), static_cast<uint32_t>(nSize), nullptr, sFrame.sLeftImageInfo,
                       sFrame.sRightImageInfo, 1, 2, sFrame);
    int32_t n3D = 0;
    int32_t n2D = 0;
    const SQxLd3DCircleObjectResult* p3D = pResult->Get3DResult(&n3D);
    const SQxLd2DCircleObjectResult* p2D = pResult->Get2DResult(&n2D);
    // The loop below indexes p2D by the 3D count, so a mismatch traps here.
    if (n3D != n2D) {
        __builtin_trap();
    }
    double dSum = 0;
    for (int32_t i = 0; i < n3D; ++i) {
        // Circle and point counts come from the 3D side alone: the 2D lists and pExtraList must be
        // at least as long.
        for (int32_t c = 0; c < p3D[i].nCircleCount; ++c) {
            const SQxLd3DCircleResult& c3 = p3D[i].pCircle[c];
            const SQxLd2DCircleResult& c2 = p2D[i].pCircle[c];
            for (int32_t k = 0; k < c3.nPointCount; ++k) {
                dSum += c3.pPointList[k].fX + c3.pExtraList[k].fZ + c2.pLeftPointList[k].nX + c2.pRightPointList[k].nY;
            }
        }
    }
    g_dFuzzSink = dSum;
    pResult->Release();
    return 0;
}
