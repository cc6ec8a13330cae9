// The point-cloud tool objects handed to the host: the cloud-point image generator and the RGB
// cloud-point tool. The handle is the tool itself, looked up among the live ones before any use;
// each call holds its own reference, so a destroy on another thread cannot free the tool under it.
#include "capture/device_data_capture_cb.h"
#include "head/chain/trellon_device.h"
#include "head/features/rgb_camera.h"
#include "pointcloud/cloud_point_image_generator.h"
#include "pointcloud/rgb_cloud_point_tool.h"
#include "qxld/qxld_point_images.h"
#include "sdk/application.h"
#include "sdk/exports/export_frame.h"
#include "sdk/exports/live_handles.h"

using namespace qxexp;

namespace {

using Generator = IQxCloudPointImageGenerator;
using RGBTool = IQxRGBCloudPointTool;

// The tools of kind T handed to hosts; the set keeps the creation reference until the destroy.
template <typename T>
CQxLiveHandles<T>& LiveTools()
{
    // Each tool type gets a set of its own, created on first use, which C++ makes safe between
    // threads. A generator's handle is therefore not found among the RGB tools, and passing it
    // there gives QXLD_E_EMPTY.
    static CQxLiveHandles<T> s_oLive;
    return s_oLive;
}

// Hands a new tool to the host as its handle.
template <typename T>
T* Publish(bool bMade, T* pITool)
{
    // Takes charge of the new tool at once, so that the early return below lets it go.
    QxRef<T> tool(pITool);
    if (!bMade || !tool) {
        return nullptr;
    }
    // The tool must be in the set before the host sees the handle, or its first call would be
    // refused as not live.
    LiveTools<T>().Add(tool.Get());
    // Detach gives the pointer up without releasing it; otherwise the reference would end with
    // this function and the host would hold a dead handle.
    return tool.Detach();
}

// A null or no longer live tool: -79931; otherwise fn(tool) on a reference of the call's own.
template <typename T, typename Fn>
int PointToolOp(const char* szExport, void* pITool, Fn&& fn)
{
    return Guarded(szExport, QXLD_E_FAILED, [&]() -> int {
        // The local reference lasts until fn has returned. If a destroy came in between, the tool
        // ends when this reference goes, not in the middle of fn.
        QxRef<T> tool = LiveTools<T>().Hold(szExport, pITool);
        if (!tool) {
            return QXLD_E_EMPTY;
        }
        return fn(tool.Get());
    });
}

// The destroy: -79931 (and nothing freed) for a null or no longer live tool.
template <typename T>
int DestroyPointTool(const char* szExport, void* pITool)
{
    // A first destroy gives 0, and a second one with the same handle gives QXLD_E_EMPTY, because
    // the tool has left the set.
    return Guarded(szExport, QXLD_E_FAILED,
                   [&]() -> int { return LiveTools<T>().Destroy(szExport, pITool) ? 0 : QXLD_E_EMPTY; });
}

}  // namespace

extern "C" {

QXLD_API QxLdImageGeneratorHandle QxLd_CreateImageGenerator(QxLdDeviceHandle hDevice)
{
    // The fallback is a null handle, and the failures inside return null as well. The host learns
    // that no generator was made, but not why.
    return Guarded(__func__, QxLdImageGeneratorHandle{nullptr}, [&]() -> QxLdImageGeneratorHandle {
        CQxApplication* pApp = GetApplication();
        QxRef<IQxDevice> device;
        QxRef<IQxRandomMemBlockPool> memPool;
        QxRef<IQxSurfacePool> surfacePool;
        // The order matters: the application and the handle are tested before they are used, and
        // each object is asked for only when the previous one was there. References already taken
        // are released on the early return.
        if (pApp == nullptr || hDevice == nullptr || !ConvertDevice(hDevice, device.Out()) || !device ||
            !pApp->QueryMemPool(memPool.Out()) || !memPool || !pApp->QuerySurfacePool(surfacePool.Out()) ||
            !surfacePool) {
            return nullptr;
        }
        Generator* pIGenerator = nullptr;
        // The references held here end with the call, so a generator that goes on using the pools
        // or the device needs references of its own.
        const bool bMade =
            QxCreateCloudPointImageGenerator(memPool.Get(), surfacePool.Get(), device.Get(), &pIGenerator);
        return Publish(bMade, pIGenerator);
    });
}

QXLD_API int QxLd_DestroyImageGenerator(QxLdImageGeneratorHandle pIGenerator)
{
    return DestroyPointTool<Generator>(__func__, pIGenerator);
}

QXLD_API int QxLd_BeginPushPointToImageGenerator(QxLdImageGeneratorHandle pIGenerator, uint32_t nWidth)
{
    // The generator's own code reaches the host here. The push and end exports below have none to
    // pass on.
    return PointToolOp<Generator>(__func__, pIGenerator, [&](Generator* p) { return p->BeginPushPoint(nWidth); });
}

QXLD_API int QxLd_PushPointToImageGenerator(QxLdImageGeneratorHandle pIGenerator, const SQxLdPointProfile* pProfile)
{
    return PointToolOp<Generator>(__func__, pIGenerator, [&](Generator* p) {
        // PushPoint returns nothing, so 0 only says that the generator was live, not that the
        // points were taken. The profile pointer is passed on untested.
        p->PushPoint(pProfile);
        return 0;
    });
}

QXLD_API int QxLd_EndPushPointToImageGenerator(QxLdImageGeneratorHandle pIGenerator)
{
    return PointToolOp<Generator>(__func__, pIGenerator, [](Generator* p) {
        p->EndPushPoint();
        return 0;
    });
}

QXLD_API int QxLd_GetImageFromImageGenerator(QxLdImageGeneratorHandle pIGenerator, SQxLdImageData** ppImage)
{
    return PointToolOp<Generator>(__func__, pIGenerator, [&](Generator* p) -> int {
        // Tested inside the call, so a dead handle is reported before a null output: with both
        // wrong the host gets QXLD_E_EMPTY.
        if (ppImage == nullptr) {
            return QXLD_E_INVALID_ARG;
        }
        QxRef<IQxSurface> surface;
        const int nResult = p->GetImage(surface.Out());
        if (nResult != 0) {
            return nResult;
        }
        // The surface is the call's own and ends with it; what the host keeps is the image made
        // from it.
        return CreateLdImageFromSurface(surface.Get(), ppImage) ? 0 : QXLD_E_NO_MEMORY;
    });
}

QXLD_API int QxLd_SaveDepthMapImageFromImageGenerator(QxLdImageGeneratorHandle pIGenerator, const char* pPath)
{
    return PointToolOp<Generator>(__func__, pIGenerator, [&](Generator* p) { return p->SaveDepthMapImage(pPath); });
}

QXLD_API int QxLd_Find3DPointFrom2DPosForImageGenerator(QxLdImageGeneratorHandle pIGenerator, uint32_t nCol,
                                                        uint32_t nRow, SQxLd3DPoint* pPoint)
{
    return PointToolOp<Generator>(__func__, pIGenerator,
                                  [&](Generator* p) { return p->Find3DPointFrom2DPos(nCol, nRow, pPoint); });
}

QXLD_API QxLdRGBCloudPointToolHandle QxLd_CreateRGBCloudPointTool(QxLdDeviceHandle hDevice)
{
    return Guarded(__func__, QxLdRGBCloudPointToolHandle{nullptr}, [&]() -> QxLdRGBCloudPointToolHandle {
        CQxApplication* pApp = GetApplication();
        QxRef<IQxDevice> device;
        if (pApp == nullptr || !ConvertDevice(hDevice, device.Out()) || !device) {
            return nullptr;
        }
        // The tool needs a head with an RGB camera, and without one no tool is made. The camera is
        // held only for this call, to read its resolution.
        FeatureRef<IQxRGBCamera> camera;
        if (GetRGBCameraFromHandle(hDevice, &camera) != 0) {
            return nullptr;
        }
        // Read once and given to the tool at its creation. No export here passes a new resolution
        // later, so a host that changes it should create the tool anew.
        SQxVideoResolution sResolution{};
        camera->GetRGBResolution(&sResolution);
        QxRef<IQxRandomMemBlockPool> memPool;
        if (!pApp->QueryMemPool(memPool.Out()) || !memPool) {
            return nullptr;
        }
        RGBTool* pITool = nullptr;
        // bMade and the pointer are judged together in Publish, so a null tool is refused even
        // when the creation reports success.
        const bool bMade = QxCreateRGBCloudPointTool(device.Get(), memPool.Get(), sResolution, &pITool);
        return Publish(bMade, pITool);
    });
}

QXLD_API int QxLd_DestroyRGBCloudPointTool(QxLdRGBCloudPointToolHandle pITool)
{
    // Looks only among the RGB tools; a generator's handle is refused and its generator stays
    // live.
    return DestroyPointTool<RGBTool>(__func__, pITool);
}

QXLD_API int QxLd_BeginPushPointToRGBCloudPointTool(QxLdRGBCloudPointToolHandle pITool, uint32_t nValue)
{
    return PointToolOp<RGBTool>(__func__, pITool, [&](RGBTool* p) { return p->BeginPushPoint(nValue); });
}

QXLD_API int QxLd_PushPointToRGBCloudPointTool(QxLdRGBCloudPointToolHandle pITool, const SQxLdPointProfile* pProfile)
{
    // As with the generator, a push has no result of its own, and 0 means only that the tool was
    // live.
    return PointToolOp<RGBTool>(__func__, pITool, [&](RGBTool* p) {
        p->PushPoint(pProfile);
        return 0;
    });
}

QXLD_API int QxLd_EndPushPointToRGBCloudPointTool(QxLdRGBCloudPointToolHandle pITool)
{
    return PointToolOp<RGBTool>(__func__, pITool, [](RGBTool* p) {
        p->EndPushPoint();
        return 0;
    });
}

QXLD_API int QxLd_Find3DPointFrom2DPosForRGBCloudPointTool(QxLdRGBCloudPointToolHandle pITool, const void* p2DPos,
                                                           void* p3DPoint)
{
    // Both positions are untyped and go to the tool as they are, so the host must pass the layouts
    // the tool expects.
    return PointToolOp<RGBTool>(__func__, pITool, [&](RGBTool* p) { return p->Find3DPointFrom2DPos(p2DPos, p3DPoint); });
}

QXLD_API int QxLd_Find2DPosFrom3DPointForRGBCloudPointTool(QxLdRGBCloudPointToolHandle pITool, SQxLd3DPoint s3DPoint,
                                                           void* p2DPos)
{
    // The 3D point comes by value, so only the output pointer can be null, and it is passed on
    // without a test.
    return PointToolOp<RGBTool>(__func__, pITool, [&](RGBTool* p) { return p->Find2DPosFrom3DPoint(s3DPoint, p2DPos); });
}

}  // extern "C"
