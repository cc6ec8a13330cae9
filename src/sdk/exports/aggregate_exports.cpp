// Aggregate tool exports (detect kind 16): begin and end, configuration, one-shot and automatic
// detection, the points and images of the current result, and the calls that go to the tool's
// aggregate algorithm.
#include <cstdint>

#include "kernel/surface.h"
#include "kernel/surface_pool.h"
#include "qxld/qxld_aggregate.h"
#include "sdk/application.h"
#include "sdk/exports/export_frame.h"
#include "tools/aggregate/detect_aggregate.h"
#include "tools/aggregate/trellon_aggregate_algo.h"

using namespace qxexp;

namespace {

constexpr int kAggregate = keDetectType_Aggregate;
// Rules for LaserPointsOut. The 2D and 3D rows differ in their second field, so the two point
// exports cannot share one constant.
constexpr SPointRules kPoints2D{true, 0};
constexpr SPointRules kPoints3D{true, QXLD_E_NULL_INPUT};

// For calls that the tool itself answers. It fixes the tool kind and the missing-tool code, so an
// export only supplies the call; what belongs to the tool's algorithm goes through AlgoCall
// instead.
template <typename Fn>
int AggregateCall(const char* szExport, void* hDevice, Fn&& fn)
{
    return ToolCall<IQxDetectAggregate>({szExport, QXLD_E_NO_TOOL}, hDevice, kAggregate, std::forward<Fn>(fn));
}

// The tool's algorithm: the SDK and handle checks when bChecks, then -59985 when bOutputOk is
// false; a missing tool -89995; then GetAlgo's code unless it succeeded with an aggregate
// algorithm, whose call fn makes.
template <typename Fn>
int AlgoCall(const char* szExport, void* hDevice, bool bChecks, Fn&& fn, bool bOutputOk = true)
{
    return Guarded(szExport, QXLD_E_FAILED, [&]() -> int {
        // The exports that pass false skip this step, so for them the first code that can come
        // back is that of the tool lookup, QXLD_E_NO_TOOL.
        if (bChecks) {
            const int nCheck = CheckSdkAndHandle({szExport}, hDevice);
            if (nCheck != 0) {
                return nCheck;
            }
        }
        // Comes after the SDK and handle checks and before the tool lookup. With both a bad handle
        // and a null output, a caller that asked for the checks gets the handle's code.
        if (!bOutputOk) {
            return QXLD_E_NULL_OUTPUT;
        }
        // Both references are local to this call, so fn must finish its work with the algorithm
        // before it returns and must not keep the pointer.
        QxRef<IQxDetectAggregate> tool;
        if (!QueryDetectTool<IQxDetectAggregate>(hDevice, kAggregate, tool.Out())) {
            return QXLD_E_NO_TOOL;
        }
        QxRef<IQxEyeAlgo> algo;
        const int nCode = tool->GetAlgo(algo.Out());
        auto* pIAlgo = dynamic_cast<IQxTrellonAggregateAlgo*>(algo.Get());
        // When GetAlgo answers 0 but the object is of another algorithm type, the result is 0 and
        // fn never runs. Exports that fill a local through fn therefore give it a default first.
        if (nCode != 0 || pIAlgo == nullptr) {
            return nCode;
        }
        return fn(pIAlgo);
    });
}

}  // namespace

extern "C" {

QXLD_API int QxLd_BeginDetectAggregate(QxLdDeviceHandle hDevice)
{
    return BeginTool({__func__}, hDevice, kAggregate);
}

// Returns nothing, so unlike the begin call it gives the host no code to test.
QXLD_API void QxLd_EndDetectAggregates(QxLdDeviceHandle hDevice)
{
    EndTool(__func__, hDevice, kAggregate);
}

QXLD_API int QxLd_DetectAggregateLaser(QxLdDeviceHandle hDevice)
{
    return AggregateCall(__func__, hDevice, [](IQxDetectAggregate* p) { return p->Detect(); });
}

QXLD_API int QxLd_ConfigAggregatesFilterHeight(QxLdDeviceHandle hDevice, double dHeight)
{
    return AggregateCall(__func__, hDevice, [&](IQxDetectAggregate* p) { return p->ConfigFilterHeight(dHeight); });
}

QXLD_API int QxLd_ConfigAggregateRunSpeed(QxLdDeviceHandle hDevice, int nDirection, double dSpeed)
{
    return AggregateCall(__func__, hDevice,
                         [&](IQxDetectAggregate* p) { return p->ConfigRunSpeed(nDirection, dSpeed); });
}

QXLD_API int QxLd_SwitchAggragateDetect(QxLdDeviceHandle hDevice, unsigned char bySwitch)
{
    // A switch of what a run does is a control: not between a start's check and its act.
    return ControlCall<IQxDetectAggregate>({__func__, QXLD_E_NO_TOOL}, hDevice, kAggregate, [&](IQxDetectAggregate* p) {
        // Only the value 1 switches detection on; 0, 2 or 255 all switch it off.
        p->SwitchDetect(bySwitch == 1);
        return 0;
    });
}

QXLD_API int QxLd_ConfigAggregateValidCount(QxLdDeviceHandle hDevice, int nCount)
{
    return AlgoCall(__func__, hDevice, true, [&](IQxTrellonAggregateAlgo* p) { return p->ConfigValidCount(nCount); });
}

QXLD_API int QxLd_ConfigExcludeLineCount(QxLdDeviceHandle hDevice, int nCount)
{
    return AlgoCall(__func__, hDevice, true, [&](IQxTrellonAggregateAlgo* p) {
        // This call yields no code to pass on, so the export answers 0 once the algorithm was
        // reached, while QxLd_ConfigAggregateValidCount returns the algorithm's own code.
        p->ConfigExcludeLineCount(nCount);
        return 0;
    });
}

QXLD_API int QxLd_SetAggregateBaseInfo(QxLdDeviceHandle hDevice, const char* szFirst, const char* szSecond)
{
    return AlgoCall(__func__, hDevice, true, [&](IQxTrellonAggregateAlgo* p) {
        // Null texts become empty strings, so the algorithm never receives a null pointer from
        // here and the host may leave out either one.
        return p->SetBaseInfo(szFirst != nullptr ? szFirst : "", szSecond != nullptr ? szSecond : "");
    });
}

QXLD_API int QxLd_GetAggregateResultCount(QxLdDeviceHandle hDevice)
{
    // The count and the failure codes share the return value. A missing tool gives the negative
    // QXLD_E_NO_TOOL, so a host must test the sign before using the number as a count.
    return AlgoCall(__func__, hDevice, false, [](IQxTrellonAggregateAlgo* p) { return p->GetResultCount(); });
}

QXLD_API int QxLd_GetAggregateInfoFromIndex(QxLdDeviceHandle hDevice, unsigned int nIndex,
                                            SQxLdAggregateFeature* pFeature)
{
    return AlgoCall(__func__, hDevice, false, [&](IQxTrellonAggregateAlgo* p) {
        // The algorithm takes a signed index, so an unsigned value above 2147483647 arrives
        // negative; 4294967295, for example, arrives as -1.
        return p->GetInfoFromIndex(static_cast<int32_t>(nIndex), pFeature);
    });
}

QXLD_API int QxLd_GetAggregateInfoFromPosition(QxLdDeviceHandle hDevice, int nX, int nY,
                                               SQxLdAggregateFeature* pFeature)
{
    return AlgoCall(__func__, hDevice, false, [&](IQxTrellonAggregateAlgo* p) {
        // Packs the position as x, then y, the order GetInfoFromPosition gets it in. The array
        // lives only for this call.
        const int32_t nPoint[2] = {nX, nY};
        return p->GetInfoFromPosition(nPoint, pFeature);
    });
}

QXLD_API int QxLd_GetAggregateMeanInfo(QxLdDeviceHandle hDevice, SQxLdAggregateMean* pMean)
{
    return AlgoCall(__func__, hDevice, false, [&](IQxTrellonAggregateAlgo* p) { return p->GetMeanInfo(pMean); });
}

QXLD_API int QxLd_GetAggregateLevelInfo(QxLdDeviceHandle hDevice, unsigned int nLevel, SQxLdAggregateLevel* pLevel)
{
    return AlgoCall(__func__, hDevice, false, [&](IQxTrellonAggregateAlgo* p) {
        return p->GetLevelInfo(static_cast<int32_t>(nLevel), pLevel);
    });
}

QXLD_API int QxLd_SaveAggregateImage(QxLdDeviceHandle hDevice, unsigned int nIndex, const char* szPath)
{
    return AlgoCall(__func__, hDevice, false, [&](IQxTrellonAggregateAlgo* p) {
        // The cast only fits the parameter type of SaveImage; the text still belongs to the host.
        return p->SaveImage(static_cast<int32_t>(nIndex), const_cast<char*>(szPath));
    });
}

QXLD_API QxLdBool QxLd_IsRedayAggregateDetect(QxLdDeviceHandle hDevice)
{
    // Must start false, because AlgoCall can return without running the lambda.
    bool bReady = false;
    AlgoCall(__func__, hDevice, true, [&](IQxTrellonAggregateAlgo* p) {
        bReady = p->IsRedayDetect();
        return 0;
    });
    // The code of AlgoCall is dropped, so a failed lookup and a tool that is not ready look the
    // same to the host.
    return bReady;
}

QXLD_API void* QxLd_QueryAggregateInterface(QxLdDeviceHandle hDevice)
{
    // Stays null on every path that does not reach the algorithm. As the code is dropped, null is
    // the only sign of failure the host gets.
    void* pCore = nullptr;
    AlgoCall(__func__, hDevice, false, [&](IQxTrellonAggregateAlgo* p) {
        pCore = p->GetAlgoHandle();
        return 0;
    });
    return pCore;
}

QXLD_API int QxLd_GetAggregateResultImage(QxLdDeviceHandle hDevice, SQxLdImageData** ppImage)
{
    return AlgoCall(
        __func__, hDevice, true,
        [&](IQxTrellonAggregateAlgo* p) -> int {
            QxRef<IQxSurfacePool> pool;
            // The pool is optional here: without one the reference is emptied, and both the
            // algorithm and HostImage are given null instead of the export failing.
            if (!GetApplication()->QuerySurfacePool(pool.Out())) {
                pool.Reset();
            }
            QxRef<IQxSurface> surface;
            const int nCode = p->GetResultImage(pool.Get(), surface.Out());
            if (nCode != 0) {
                return nCode;
            }
            // GetResultImage may answer 0 and still hand out no surface. That case and a failed
            // conversion both end as QXLD_E_FAILED, so 0 always comes with an image in *ppImage;
            // on failure the host's pointer keeps its old value.
            SQxLdImageData* pImage = surface ? HostImage(surface.Get(), pool.Get(), nullptr) : nullptr;
            if (pImage == nullptr) {
                QxLogUtils::PrintLog(QxLogUtils::keLogError, "QxLd_GetAggregateResultImage: no image of the result");
                return QXLD_E_FAILED;
            }
            *ppImage = pImage;
            return 0;
        },
        ppImage != nullptr);
}

QXLD_API int QxLd_GetAggregateImageResult(QxLdDeviceHandle hDevice, SQxLdImageData** ppLeft,
                                          SQxLdImageData** ppRight)
{
    // Each image keeps its own size: a region of the sensor is not stretched to the full image.
    return ImagesOut(__func__, hDevice, kAggregate, ppLeft, ppRight, false, EImageSize::Own);
}

QXLD_API int QxLd_GetAggregateLaser2DResult(QxLdDeviceHandle hDevice, SQxLd2DPosition* pPoints, int* pnCapacity)
{
    // Shares LaserPointsOut with the 3D export; the flag and the rule row must be changed
    // together, as both differ between the two.
    return LaserPointsOut(__func__, hDevice, kAggregate, false, kPoints2D, pPoints, pnCapacity);
}

QXLD_API int QxLd_GetAggregateLaser3DResult(QxLdDeviceHandle hDevice, SQxLd3DPosition* pPoints, int* pnCapacity)
{
    return LaserPointsOut(__func__, hDevice, kAggregate, true, kPoints3D, pPoints, pnCapacity);
}

QXLD_API int QxLd_GetAggregateLaserResultPointCount(QxLdDeviceHandle hDevice)
{
    return LaserPointCount(__func__, hDevice, kAggregate, true);
}

QXLD_API int QxLd_StartAutoDetectAggregates(QxLdDeviceHandle hDevice, int nYFlipMode, QxLdAggregateCallBack fnCallBack,
                                            void* pUserData)
{
    // A start on a running tool is the tool's to answer; a failed start keeps the sink.
    SSinkRequest sRequest(fnCallBack, pUserData);
    // Both flags are cleared before the request is handed over, since StartToolWithSink acts on
    // them.
    sRequest.bRefuseRunning = false;
    sRequest.bClearOnFailure = false;
    // The sink needs no setting of its own for this tool, so its step just answers 0; the flip
    // mode is set on the tool in the other step, and its code can fail the start.
    return StartToolWithSink<IQxDetectAggregate>(
        {__func__, QXLD_E_NO_TOOL}, hDevice, kAggregate, sRequest, [](CQxTrellonDeviceSink*) { return 0; },
        [&](IQxDetectAggregate* p) { return p->SetYFlipMode(nYFlipMode); });
}

QXLD_API int QxLd_StopAutoDetectAggregates(QxLdDeviceHandle hDevice)
{
    return StopToolWithSink({__func__, QXLD_E_NO_TOOL}, hDevice, kAggregate, false);
}

}  // extern "C"
