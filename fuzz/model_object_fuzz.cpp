// 3D model object packets of Dalbox heads: every count is checked against what is left.
#include "detect/detect_3d_model_object_result.h"
#include "fuzz_blocks.h"
#include "kernel/log.h"
#include "kernel/surface_pool.h"

// Parses the input as one packet, then reads both views of each object, the panel lists and the
// last 2D line. The sum ends in g_dFuzzSink, which gives these reads a use.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    QxLogUtils::SetLogParam(1, 0);
    if (nSize > 0x7FFFFFFF) {
        return 0;
    }
    // Created on the first input and shared by later ones, so the pool keeps its state between
    // runs.
    static IQxSurfacePool* s_pIPool = [] {
        IQxSurfacePool* p = nullptr;
        QxCreateSurfacePool(nullptr, &p);
        return p;
    }();
    CQxDetect3DModelObjectResult result;
    // The outcome is not tested, so the getters must also give counts that fit their lists after a
    // failed parse.
    result.ParseData(pData, static_cast<int32_t>(nSize), s_pIPool);
    double dSum = 0;
    for (int32_t i = 0; i < result.GetResultCount(); ++i) {
        const SQx3DObject3DInfo* p3D = result.Get3DResult(i);
        const SQx3DObject2DInfo* p2D = result.Get2DResult(i);
        dSum += p3D->sGrabPoint.dX + static_cast<double>(p3D->vetPoint.size() + p2D->vetLeftPoint.size());
        for (const auto& panel : p2D->vetPanel) {
            dSum += static_cast<double>(panel.size());
        }
    }
    int32_t nLines = 0;
    const SQxLd2DLineResult* pLines = result.GetLine2DResult(&nLines);
    dSum += nLines > 0 ? pLines[nLines - 1].dValue : 0;
    g_dFuzzSink = dSum;
    return 0;
}
