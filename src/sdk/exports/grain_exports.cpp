// Grain tool exports (detect kind 14): begin and end, configuration, one-shot and automatic
// detection, the points and images of the current result.
#include "qxld/qxld_grain.h"
#include "sdk/exports/export_frame.h"
#include "tools/grain/trellon_detect_grain.h"

using namespace qxexp;

namespace {

constexpr int kGrains = keDetectType_Grains;
// The second member is the answer to a null capacity pointer. A host that passes none gets 0 from
// the 2D getter but QXLD_E_NULL_INPUT from the 3D one.
constexpr SPointRules kPoints2D{true, 0};
constexpr SPointRules kPoints3D{true, QXLD_E_NULL_INPUT};

// bChecks false: no SDK or handle test, every miss is -89995.
template <typename Fn>
int GrainCall(const char* szExport, void* hDevice, bool bChecks, Fn&& fn)
{
    return Guarded(szExport, QXLD_E_FAILED, [&]() -> int {
        if (bChecks) {
            // Checked before the lookup so that an SDK or handle error is reported under its own
            // code and not as a missing tool.
            const int nCheck = CheckSdkAndHandle({szExport}, hDevice);
            if (nCheck != 0) {
                return nCheck;
            }
        }
        QxRef<IQxDetectGrain> tool;
        // With bChecks false this lookup is the first to see the handle, so a bad handle also ends
        // as QXLD_E_NO_TOOL.
        if (!QueryDetectTool<IQxDetectGrain>(hDevice, kGrains, tool.Out())) {
            return QXLD_E_NO_TOOL;
        }
        // The reference is local, so fn must use the pointer during the call and not keep it.
        return fn(tool.Get());
    });
}

}  // namespace

extern "C" {

QXLD_API int QxLd_BeginDetectGrains(QxLdDeviceHandle hDevice)
{
    return BeginTool({__func__}, hDevice, kGrains);
}

QXLD_API void QxLd_EndDetectGrains(QxLdDeviceHandle hDevice)
{
    EndTool(__func__, hDevice, kGrains);
}

QXLD_API int QxLd_DetectGrainLaser(QxLdDeviceHandle hDevice)
{
    return GrainCall(__func__, hDevice, true, [](IQxDetectGrain* p) { return p->Detect(); });
}

QXLD_API int QxLd_ConfigGrainsFilterHeight(QxLdDeviceHandle hDevice, double dHeight)
{
    // Run with the checks on, whereas the three configuration exports after it pass false. The
    // same bad handle can therefore give a different code here than it does there.
    return GrainCall(__func__, hDevice, true, [&](IQxDetectGrain* p) { return p->ConfigFilterHeight(dHeight); });
}

QXLD_API int QxLd_ConfigGrainRunSpeed(QxLdDeviceHandle hDevice, int nDirection, double dSpeed)
{
    return GrainCall(__func__, hDevice, false,
                     [&](IQxDetectGrain* p) { return p->ConfigRunSpeed(nDirection, dSpeed); });
}

QXLD_API int QxLd_ConfigGrainValidCount(QxLdDeviceHandle hDevice, int nCount)
{
    return GrainCall(__func__, hDevice, false, [&](IQxDetectGrain* p) { return p->ConfigValidCount(nCount); });
}

QXLD_API int QxLd_ConfigGrainExcludeLineCount(QxLdDeviceHandle hDevice, int nCount)
{
    return GrainCall(__func__, hDevice, false, [&](IQxDetectGrain* p) {
        // The tool's answer, if it has one, is not passed on: 0 says only that the tool was found
        // and the call was made.
        p->ConfigExcludeLineCount(nCount);
        return 0;
    });
}

QXLD_API int QxLd_GetGrainImageResult(QxLdDeviceHandle hDevice, SQxLdImageData** ppLeft, SQxLdImageData** ppRight)
{
    return ImagesOut(__func__, hDevice, kGrains, ppLeft, ppRight);
}

QXLD_API int QxLd_GetGrainLaser2DResult(QxLdDeviceHandle hDevice, SQxLd2DPosition* pPoints, int* pnCapacity)
{
    return LaserPointsOut(__func__, hDevice, kGrains, false, kPoints2D, pPoints, pnCapacity);
}

QXLD_API int QxLd_GetGrainLaser3DResult(QxLdDeviceHandle hDevice, SQxLd3DPosition* pPoints, int* pnCapacity)
{
    return LaserPointsOut(__func__, hDevice, kGrains, true, kPoints3D, pPoints, pnCapacity);
}

QXLD_API int QxLd_GetGrainLaserResultPointCount(QxLdDeviceHandle hDevice)
{
    return LaserPointCount(__func__, hDevice, kGrains, true);
}

QXLD_API int QxLd_StartAutoDetectGrains(QxLdDeviceHandle hDevice, int nYFlipMode, QxLdGrainsCallBack fnCallBack,
                                        void* pUserData)
{
    // Not const, unlike the requests of the laser starts, because two of its switches are changed
    // before use.
    SSinkRequest sRequest(fnCallBack, pUserData);
    // Both switches must be cleared before the request is handed over. The gangue and laser starts
    // leave them at their defaults, so a grain start is treated differently by the shared frame.
    sRequest.bRefuseRunning = false;
    sRequest.bClearOnFailure = false;
    // The sink needs no preparation. The flip mode is set in the tool hook, and the tool's code
    // goes back to StartToolWithSink.
    return StartToolWithSink<IQxDetectGrain>(
        {__func__, QXLD_E_NO_TOOL}, hDevice, kGrains, sRequest, [](CQxTrellonDeviceSink*) { return 0; },
        [&](IQxDetectGrain* p) { return p->SetYFlipMode(nYFlipMode); });
}

QXLD_API int QxLd_StopAutoDetectGrains(QxLdDeviceHandle hDevice)
{
    return StopToolWithSink({__func__, QXLD_E_NO_TOOL}, hDevice, kGrains, false);
}

}  // extern "C"
