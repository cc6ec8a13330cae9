// The frames shared by every detection-tool family: begin, end, stop with the result sink
// and the image copy-out of a tool's current result.
#include "capture/device_data_capture_cb.h"
#include "detect/detect_laser_result.h"
#include "head/chain/trellon_device.h"
#include "head/features/rgb_camera.h"
#include "kernel/global_setting.h"
#include "kernel/image_convert_utils.h"
#include "kernel/late_release.h"
#include "kernel/surface_pool.h"
#include "sdk/application.h"
#include "sdk/delivery_mark.h"
#include "sdk/detect_creation.h"
#include "sdk/exports/export_frame.h"
#include "sdk/tool_retire.h"

namespace qxexp {

// The SDK and handle check comes first, so a call without a usable handle neither waits for a late
// stop nor takes a control.
int BeginTool(const SFrame& frame, void* hDevice, int eDetectType)
{
    return Guarded(frame.szExport, QXLD_E_FAILED, [&]() -> int {
        const int nCheck = CheckSdkAndHandle(frame, hDevice);
        if (nCheck != 0) {
            return nCheck;
        }
        // Before the control: the late stop awaited may be this tool's, and takes it.
        QxKernel::AwaitLate();
        // The control is a local, so it is held until BeginDetect has returned. A refused control
        // answers QXLD_E_BUSY and BeginDetect is not called.
        const CQxToolControl control(hDevice, eDetectType, frame.szExport);
        return control.Refused() ? static_cast<int>(QXLD_E_BUSY) : BeginDetect(hDevice, eDetectType);
    });
}

// The answer is always QXLD_E_BUSY; what differs is the side effect. A refused stop is passed to
// StopToolLate so that it still takes place, while any other refused control is simply dropped and
// the caller has to repeat it.
int ControlRefused(void* hDevice, int eDetectType, EQxControl eControl, const char* szWho)
{
    QxRef<IQxDetect> tool;
    // The operation is tested first, so the tool is looked up for a stop only. When no tool is
    // found there is nothing to stop, and the answer stays the same.
    if (eControl == EQxControl::keStop && QueryDetectTool<IQxDetect>(hDevice, eDetectType, tool.Out())) {
        StopToolLate(tool.Get(), hDevice, eDetectType, szWho);
    }
    return QXLD_E_BUSY;
}

// Returns true, with a log line, when CQxDeliveryMark finds a mark for this handle and tool type.
// The caller must then give up: ending a tool from inside its own result delivery would wait on
// itself.
bool RefusedInToolCallback(const char* szExport, const void* hTool, int eDetectType)
{
    if (!CQxDeliveryMark::ForTool(hTool, eDetectType)) {
        return false;
    }
    QxLogUtils::PrintLog(QxLogUtils::keLogError, "%s: refused on the tool's own result thread; end it from another thread",
                         szExport);
    return true;
}

// Ending without an application or with a null handle counts as done and answers 0, so teardown
// code may call it in any state. The callback test has to come before EndDetect, because after
// that the tool has already left the registry.
int EndTool(const char* szExport, void* hDevice, int eDetectType)
{
    return Guarded(szExport, QXLD_E_FAILED, [&]() -> int {
        if (GetApplication() == nullptr || hDevice == nullptr) {
            return 0;
        }
        if (RefusedInToolCallback(szExport, hDevice, eDetectType)) {
            return QXLD_E_FAILED;
        }
        // Out of the registry at once (an export meanwhile finds no tool); its stop then takes
        // the tool's control (tool_retire.h). From a callback another run's callback waits on:
        // the tool is gone, the finisher stops it.
        return EndDetect(hDevice, eDetectType, szExport) ? 0 : static_cast<int>(QXLD_E_BUSY);
    });
}

int StopToolWithSink(const SFrame& frame, void* hDevice, int eDetectType, bool bClearOnlyOnSuccess)
{
    return StopCall<IQxDetect>(frame, hDevice, eDetectType, [&](IQxDetect* pITool) {
        // The wait object lives to the end of the lambda, so both the stop and the detaching of
        // the sink happen under it. If it cannot be had, the stop goes to StopToolLate and the
        // sink is not touched here.
        const CQxDeliveryGate::CWaitFor wait(hDevice, eDetectType, frame.szExport);
        if (!wait) {
            StopToolLate(pITool, hDevice, eDetectType, frame.szExport);
            return static_cast<int>(QXLD_E_BUSY);
        }
        const int nResult = pITool->StartAutoDetect(false);
        // A stop that answered 0 detaches the sink in every case. After a failed stop the flag
        // decides: true keeps the sink on the tool, false detaches it all the same.
        if (nResult == 0 || !bClearOnlyOnSuccess) {
            DetachToolSink(pITool, hDevice, eDetectType, frame.szExport);
        }
        return nResult;
    });
}

// Builds the host's image record from a surface, converted to the configured output type, and to
// the size in pTarget when that is not null. Returns null when no pixels could be read, so callers
// must expect a null image.
SQxLdImageData* HostImage(IQxSurface* pISurface, IQxSurfacePool* pIPool, const SQxVideoResolution* pTarget)
{
    const SQxGlobalSetting* pSetting = QxGlobalSetting::GetSetting();
    QxRef<IQxSurface> converted;
    const bool bConverted =
        pTarget != nullptr
            ? QxImageConvertUtils::ConvertImage(pSetting->eOutputImageType, pIPool, pISurface, pTarget, converted.Out())
            : QxImageConvertUtils::ConvertImage(pSetting->eOutputImageType, pIPool, pISurface, converted.Out());
    if (!bConverted) {
        // A failed conversion may have left something in the reference. Emptying it makes the next
        // step fall back to the unconverted surface, whose image may then differ from the
        // configured type and the target size.
        converted.Reset();
    }
    SQxLdImageData* pImage = nullptr;
    CreateLdImageFromSurface(converted ? converted.Get() : pISurface, &pImage);
    // A record without its pixels would be no image.
    if (pImage != nullptr && pImage->pData == nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "image of a result not handed out: its surface cannot be read");
        delete pImage;
        pImage = nullptr;
    }
    return pImage;
}

int LaserPointsOut(const char* szExport, void* hDevice, int eDetectType, bool b3D, const SPointRules& sRules,
                   void* pBuffer, int* pnCapacity)
{
    return Guarded(szExport, QXLD_E_FAILED, [&]() -> int {
        if (sRules.bChecks) {
            const int nCheck = CheckSdkAndHandle({szExport}, hDevice);
            if (nCheck != 0) {
                return nCheck;
            }
        }
        // Tested before the lookup, so a family with a code here gives that code even when there
        // is no result. With a code of 0, a null capacity goes on to CopyArrayOut.
        if (pnCapacity == nullptr && sRules.nNullCapacity != 0) {
            return sRules.nNullCapacity;
        }
        return ResultCall<IQxDetectLaserResult>({szExport}, hDevice, eDetectType, false, [&](IQxDetectLaserResult* p) {
            int32_t nCount = 0;
            const void* pRecords = b3D ? p->Get3DResult(0, &nCount) : p->Get2DResult(0, &nCount);
            // The record size must follow the same b3D choice as the getter above, or the copy
            // would step through the records at the wrong stride.
            CopyArrayOut(pRecords, nCount, b3D ? sizeof(SQxLd3DPosition) : sizeof(SQxLd2DPosition), pBuffer,
                         pnCapacity);
            return 0;
        });
    });
}

// A failed check returns its own code, but a failed lookup reads as a count of 0. Callers that
// pass bChecks therefore have to tell codes from counts.
int LaserPointCount(const char* szExport, void* hDevice, int eDetectType, bool bChecks)
{
    return Guarded(szExport, 0, [&]() -> int {
        if (bChecks) {
            const int nCheck = CheckSdkAndHandle({szExport}, hDevice);
            if (nCheck != 0) {
                return nCheck;
            }
        }
        int32_t nCount = 0;
        const int nCode =
            ResultCall<IQxDetectLaserResult>({szExport}, hDevice, eDetectType, false, [&](IQxDetectLaserResult* p) {
                // Called for the count alone; the returned records are ignored.
                p->Get3DResult(0, &nCount);
                return 0;
            });
        // A result with 12 points gives 12; a negative count, or any nonzero code from the lookup,
        // gives 0.
        return nCode == 0 && nCount > 0 ? nCount : 0;
    });
}

int ImagesOut(const char* szExport, void* hDevice, int eDetectType, SQxLdImageData** ppLeft,
              SQxLdImageData** ppRight, bool bNeedLeft, EImageSize eSize)
{
    return ResultCall<IQxDetectResult>({szExport}, hDevice, eDetectType, false, [&](IQxDetectResult* pIResult) {
        QxRef<IQxSurface> left;
        QxRef<IQxSurface> right;
        // One side is enough unless bNeedLeft is set: with only a right surface the call goes on
        // when bNeedLeft is false and answers QXLD_E_NO_RESULT when it is true.
        if (!pIResult->GetLRSurface(left.Out(), right.Out()) || (!left && !right) || (bNeedLeft && !left)) {
            return static_cast<int>(QXLD_E_NO_RESULT);
        }
        QxRef<IQxSurfacePool> pool;
        if (GetApplication() == nullptr || !GetApplication()->QuerySurfacePool(pool.Out())) {
            // Having no pool is not an error here; HostImage is then given a null pool.
            pool.Reset();
        }
        SQxVideoResolution sRes{};
        GetDeviceResolution(hDevice, &sRes);
        const SQxVideoResolution* pTarget = eSize == EImageSize::Device ? &sRes : nullptr;
        // A missing side leaves the caller's pointer unwritten, while a surface that cannot be
        // read stores null. Both still answer 0, so the caller should preset its pointers and test
        // them.
        if (ppLeft != nullptr && left) {
            *ppLeft = HostImage(left.Get(), pool.Get(), pTarget);
        }
        if (ppRight != nullptr && right) {
            *ppRight = HostImage(right.Get(), pool.Get(), pTarget);
        }
        return 0;
    });
}

bool SSinkRequest::HasCallback() const
{
    return std::visit(
        [](auto pfn) {
            // The empty alternative cannot be compared with nullptr, so it needs its own
            // compile-time branch. A function pointer type that is set but holds null also counts
            // as no callback.
            if constexpr (std::is_same_v<decltype(pfn), std::monostate>) {
                return false;
            } else {
                return pfn != nullptr;
            }
        },
        pfnCallback);
}

namespace {

// The RGB camera's image size, or false when the head has none.
bool RGBCameraResolution(void* hDevice, SQxVideoResolution* pResolution)
{
    // When false is returned pResolution has not been written, so the caller must supply a size of
    // its own.
    QxRef<IQxTrellonDevice> trellon;
    if (!ConvertDetectDevice<IQxTrellonDevice>(hDevice, trellon.Out())) {
        return false;
    }
    QxRef<IQxRGBCamera> camera;
    if (!trellon->GetRGBCamera(camera.Out()) || !camera) {
        return false;
    }
    camera->GetRGBResolution(pResolution);
    return true;
}

}  // namespace

// Returns a new sink holding one reference that belongs to the caller, normally passed on through
// HandSinkToTool, or null when the request has no callback.
CQxTrellonDeviceSink* MakeToolSink(void* hDevice, int eDetectType, const SSinkRequest& sRequest)
{
    if (!sRequest.HasCallback()) {
        return nullptr;
    }
    QxRef<IQxSurfacePool> pool;
    if (GetApplication() == nullptr || !GetApplication()->QuerySurfacePool(pool.Out())) {
        pool.Reset();
    }
    SQxVideoResolution sCur{};
    SQxVideoResolution sSecond{};
    GetDeviceResolution(hDevice, &sCur);
    if (!sRequest.bRGBResolution) {
        GetDeviceOriResolution(hDevice, &sSecond);
    } else if (!RGBCameraResolution(hDevice, &sSecond)) {
        // Without an RGB camera the second size repeats the device's current one, so the sink does
        // not get an empty size.
        sSecond = sCur;
    }
    CQxTrellonDeviceSink* pSink = std::visit(
        [&](auto pfn) -> CQxTrellonDeviceSink* {
            if constexpr (std::is_same_v<decltype(pfn), std::monostate>) {
                return nullptr;
            } else {
                // The visit gives pfn its concrete type, which selects the matching sink
                // constructor. The empty alternative was turned away above and has a branch only
                // so that the visit compiles.
                return new CQxTrellonDeviceSink(pfn, sRequest.pUserData, sCur, sSecond, pool.Get());
            }
        },
        sRequest.pfnCallback);
    if (pSink != nullptr) {
        // The owner is set before the sink reaches a tool, so that no result is delivered through
        // a sink without one.
        pSink->SetOwner(hDevice, eDetectType);
    }
    return pSink;
}

void HandSinkToTool(IQxDetect* pITool, CQxTrellonDeviceSink** ppSink)
{
    // The sink is set before the creator's reference is released; in the reverse order the sink
    // could be destroyed before the tool had received it.
    pITool->SetResultSink(*ppSink);
    SafeRelease(ppSink);
}

}  // namespace qxexp
