// The depth after-processing tool for the host, and the completion of its depth range from the
// attached head before every run and every parameter read. The handle is the tool itself, looked
// up among the live ones before any use; each call holds its own reference.
#include "head/chain/device_calib_interface.h"
#include "head/chain/kestrin_device.h"
#include "fusion/detect_multi_dev_laser.h"
#include "kernel/detect_utils.h"
#include "pointcloud/point_cloud_depth_ap.h"
#include "qxld/qxld_depth_ap.h"
#include "qxld/qxld_device.h"
#include "sdk/application.h"
#include "sdk/device_center.h"
#include "sdk/exports/export_frame.h"
#include "sdk/exports/live_handles.h"

using namespace qxexp;

namespace {

// Carries the host's C callback into the tool; one per begin, deleted by the end, by the next
// begin, or by the tool when it is destroyed with it installed.
class CQxPointCloudDepthAPCallBackGeneralCB : public IQxPointCloudDepthAPCallBack {
public:
    CQxPointCloudDepthAPCallBackGeneralCB(QxLdCloudPointAPCallBack pfnCallBack, void* pUserData)
        : m_pfnCallBack(pfnCallBack), m_pUserData(pUserData)
    {
    }
    // The tool passes its result as two integers. The first is the address of the image and is
    // cast back here, the second goes through unchanged. Without a host callback the result is
    // dropped.
    void OnAfterProcResult(uintptr_t a, uintptr_t b) override
    {
        if (m_pfnCallBack != nullptr) {
            m_pfnCallBack(reinterpret_cast<const SQxLdImageData*>(a), b, m_pUserData);
        }
    }
    bool IsOwnedByTool() override { return true; }

private:
    QxLdCloudPointAPCallBack m_pfnCallBack;
    // Handed back to the host on each result and never read here.
    void* m_pUserData;
};

// The tools handed to hosts; the set keeps the creation reference until the destroy.
CQxLiveHandles<IQxPointCloudDepthAftertProcess>& LiveTools()
{
    // A function-local static, so the set is built on first use, and the language makes that safe
    // when several threads arrive at once.
    static CQxLiveHandles<IQxPointCloudDepthAftertProcess> s_oLive;
    return s_oLive;
}

// Deletes an adapter of ours that is installed on the tool, and installs none.
void RemoveGeneralCallBack(IQxPointCloudDepthAftertProcess* pITool)
{
    // The cast gives null for no callback and for one of another type, so only adapters made by
    // QxLd_BeginCloudPointAfterProc are deleted.
    auto* pCallBack = dynamic_cast<CQxPointCloudDepthAPCallBackGeneralCB*>(pITool->GetCallBack());
    if (pCallBack != nullptr) {
        // Taken off the tool before the delete, so the tool never holds a pointer to freed memory.
        pITool->SetCallBack(nullptr);
        delete pCallBack;
    }
}

// The master head of a multi-head laser tool; a single-head tool gives none.
bool QueryMultiDevMaster(IQxDetectLaser* pIDetect, IQxDevice** ppIDevice)
{
    auto* pIMulti = dynamic_cast<IQxDetectMultiDevLaser*>(pIDetect);
    return pIMulti != nullptr && pIMulti->GetMasterDevice(ppIDevice);
}

// The laser tool of detect kind 0 begun on the head, with a reference; null for none.
IQxDetectLaser* RegisteredLaserTool(IQxDevice* pIDevice)
{
    QxRef<CQxSDKDeviceCenter> center;
    CQxApplication* pApp = GetApplication();
    if (pApp == nullptr || !pApp->QueryDeviceCenter(center.Out()) || !center) {
        return nullptr;
    }
    QxRef<IQxDetect> detect;
    // GetDetectByDevice answers 0 on success, unlike the bool queries above.
    if (center->GetDetectByDevice(pIDevice, 0, detect.Out()) != 0 || !detect) {
        return nullptr;
    }
    auto* pILaser = dynamic_cast<IQxDetectLaser*>(detect.Get());
    if (pILaser != nullptr) {
        // detect drops its reference on return, so the result needs one of its own, which the
        // caller has to release.
        pILaser->AddRef();
    }
    return pILaser;
}

// Works on a copy of the tool's parameters and writes it back only at the end. Every early return
// leaves the tool's parameters as they were.
void ComputeDepthAPParam(IQxPointCloudDepthAftertProcess* pITool)
{
    SQxDepthMapParam sParam{};
    pITool->GetParam(&sParam);
    // Only range mode 2 is filled in from the head; in the other modes the host's values stay.
    if (sParam.eRangeMode != 2) {
        return;
    }
    QxRef<IQxDevice> head;
    QxRef<IQxDetectLaser> laser;
    // An attached laser tool comes before an attached head. Through the laser tool a head is found
    // only if it is a multi-head one; through the head, the laser tool is the one registered for
    // it, if there is one.
    if (pITool->GetAttachedDetect(laser.Out()) == 0 && laser) {
        QueryMultiDevMaster(laser.Get(), head.Out());
    } else if (pITool->GetAttachedDevice(head.Out()) == 0 && head) {
        laser = QxRef<IQxDetectLaser>(RegisteredLaserTool(head.Get()));
    }
    // Without a laser tool the Y step already in the parameters stays, and is what the tool's own
    // step is compared with below.
    if (laser) {
        sParam.fYStep = static_cast<float>(laser->CalcFrameStep(nullptr));
    }
    auto* pIKestrin = dynamic_cast<IQxKestrinDevice*>(head.Get());
    if (pIKestrin == nullptr) {
        return;
    }
    SQxLdROIRect sLeft{};
    SQxLdROIRect sRight{};
    pIKestrin->GetConfigDetectROI(&sLeft, &sRight);
    double dQ[16] = {};
    // The calibration interface's Q matrix is preferred; the head's own is used only when that
    // interface is missing.
    if (auto* pICalib = dynamic_cast<IQxDeviceCalibInterface*>(pIKestrin)) {
        pICalib->GetImageCalibMatrix(dQ);
    } else {
        pIKestrin->GetImageCalibMatrix(dQ);
    }
    const SQxLdEyeDeviceInfoEx* pInfo = pIKestrin->GetDeviceInfo();
    const int32_t nFixDisparity = pInfo != nullptr ? pInfo->nFixedDisparity : 0;
    double dNear = 0.0;
    double dFar = 0.0;
    QxDetectUtils::QueryDistanceFromROI(&sLeft, &sRight, dQ, nFixDisparity, &dNear, &dFar);
    sParam.fNearDist = static_cast<float>(dNear);
    sParam.fFarDist = static_cast<float>(dFar);
    // Divides the range into 255 steps, so the 256 values of a byte run from near to far. For
    // example, 100 to 610 gives 510 / 255 = 2.0 per step.
    sParam.fZStep = static_cast<float>(dFar - dNear) / 255.0f;
    const double dToolStep = pITool->GetYStep();
    // The larger step wins: 0.25 from the tool replaces 0.1 from the laser, while 0.05 leaves the
    // 0.1.
    if (dToolStep > sParam.fYStep) {
        sParam.fYStep = static_cast<float>(dToolStep);
    }
    pITool->SetParam(&sParam);
}

// A null or no longer live tool: -59993; otherwise fn(tool) on a reference of the call's own.
template <typename Fn>
int ToolOp(const char* szExport, QxLdCloudPointAPHandle pIAP, Fn&& fn)
{
    // The export's name comes in as an argument because __func__ inside the lambda would name the
    // lambda's own operator.
    return Guarded(szExport, QXLD_E_FAILED, [&]() -> int {
        QxRef<IQxPointCloudDepthAftertProcess> tool = LiveTools().Hold(szExport, pIAP);
        if (!tool) {
            return QXLD_E_NULL_TOOL_OR_CALLBACK;
        }
        return fn(tool.Get());
    });
}

}  // namespace

extern "C" {

QXLD_API QxLdCloudPointAPHandle QxLd_CreateCloudPointAPTool(void)
{
    return Guarded(__func__, QxLdCloudPointAPHandle{nullptr}, []() -> QxLdCloudPointAPHandle {
        CQxApplication* pApp = GetApplication();
        QxRef<IQxRandomMemBlockPool> pool;
        if (pApp == nullptr || !pApp->QueryMemPool(pool.Out()) || !pool) {
            return nullptr;
        }
        QxRef<IQxPointCloudDepthAftertProcess> tool;
        if (!QxCreatePointCloudDepthAP(pool.Get(), tool.Out()) || !tool) {
            return nullptr;
        }
        // The tool joins the live set before its handle leaves, so the host's first call already
        // finds it. Detach then gives up the local reference without releasing it.
        LiveTools().Add(tool.Get());
        return tool.Detach();
    });
}

QXLD_API int QxLd_DestroyCloudPointAPTool(QxLdCloudPointAPHandle pIAP)
{
    // Taken outside the lambda, where __func__ still names the export.
    const char* szExport = __func__;
    return Guarded(szExport, QXLD_E_FAILED, [&]() -> int {
        return LiveTools().Destroy(szExport, pIAP) ? 0 : QXLD_E_NULL_TOOL_OR_CALLBACK;
    });
}

QXLD_API int QxLd_AttachHandleForCloudPointAP(QxLdCloudPointAPHandle pIAP, QxLdDeviceHandle hDevice)
{
    return ToolOp(__func__, pIAP, [&](IQxPointCloudDepthAftertProcess* p) -> int {
        QxRef<IQxDevice> device;
        if (!ConvertDevice(hDevice, device.Out()) || !device) {
            return QXLD_E_BAD_HANDLE;
        }
        return p->AttachDevice(device.Get());
    });
}

QXLD_API int QxLd_AttachDetectToolForCloudPointAP(QxLdCloudPointAPHandle pIAP, void* pIDetectLaser)
{
    return ToolOp(__func__, pIAP, [&](IQxPointCloudDepthAftertProcess* p) -> int {
        if (pIDetectLaser == nullptr) {
            return QXLD_E_TOOL_MISSING;
        }
        // A void pointer carries no type, so it must have been made from an IQxDetectLaser
        // pointer. One to another base of the same object would be misread. Only null is caught
        // here.
        return p->AttachDetect(static_cast<IQxDetectLaser*>(pIDetectLaser));
    });
}

QXLD_API int QxLd_DetachHandleForCloudPointAP(QxLdCloudPointAPHandle pIAP)
{
    return ToolOp(__func__, pIAP, [](IQxPointCloudDepthAftertProcess* p) {
        p->Detach();
        return 0;
    });
}

QXLD_API int QxLd_SetCloudPointAPParam(QxLdCloudPointAPHandle pIAP, SQxDepthMapParam* pParam)
{
    return ToolOp(__func__, pIAP, [&](IQxPointCloudDepthAftertProcess* p) -> int {
        if (pParam == nullptr) {
            return QXLD_E_INVALID_ARG;
        }
        const int nResult = p->SetParam(pParam);
        if (nResult != 0) {
            return nResult;
        }
        // Read back so that the host sees what the tool really holds. When SetParam fails, the
        // host's struct is left untouched.
        p->GetParam(pParam);
        return 0;
    });
}

QXLD_API int QxLd_GetCloudPointAPParam(QxLdCloudPointAPHandle pIAP, SQxDepthMapParam* pParam)
{
    return ToolOp(__func__, pIAP, [&](IQxPointCloudDepthAftertProcess* p) -> int {
        if (pParam == nullptr) {
            return QXLD_E_INVALID_ARG;
        }
        // In range mode 2 this getter also changes the tool: the range and steps computed from the
        // head are stored before they are read.
        ComputeDepthAPParam(p);
        p->GetParam(pParam);
        return 0;
    });
}

QXLD_API int QxLd_SetCloudPointAPImageWidth(QxLdCloudPointAPHandle pIAP, uint32_t nWidth)
{
    return ToolOp(__func__, pIAP, [&](IQxPointCloudDepthAftertProcess* p) {
        p->SetImageWidth(nWidth);
        return 0;
    });
}

QXLD_API int QxLd_GetCloudPointAPImageHeight(QxLdCloudPointAPHandle pIAP, uint32_t* pnHeight)
{
    return ToolOp(__func__, pIAP, [&](IQxPointCloudDepthAftertProcess* p) -> int {
        if (pnHeight == nullptr) {
            return QXLD_E_INVALID_ARG;
        }
        *pnHeight = p->GetImageHeight();
        return 0;
    });
}

QXLD_API int QxLd_SetCloudPointAPBaseLine(QxLdCloudPointAPHandle pIAP, const float* pBaseLine, uint32_t nCount)
{
    return ToolOp(__func__, pIAP, [&](IQxPointCloudDepthAftertProcess* p) { return p->SetBaseLine(pBaseLine, nCount); });
}

QXLD_API int QxLd_EnableCloudPointAPBaseLineMode(QxLdCloudPointAPHandle pIAP, QxLdBool bEnable)
{
    return ToolOp(__func__, pIAP, [&](IQxPointCloudDepthAftertProcess* p) {
        p->EnableBaseLineMode(bEnable);
        return 0;
    });
}

QXLD_API QxLdBool QxLd_IsEnableCloudPointAPBaseLineMode(QxLdCloudPointAPHandle pIAP)
{
    const char* szExport = __func__;
    // A handle that is null or no longer live answers false, the same as a tool with the mode off.
    return Guarded(szExport, false, [&] {
        QxRef<IQxPointCloudDepthAftertProcess> tool = LiveTools().Hold(szExport, pIAP);
        return tool && tool->IsEnableBaseLineMode();
    });
}

QXLD_API int QxLd_BeginCloudPointAfterProc(QxLdCloudPointAPHandle pIAP, uint32_t nRowsPerBlock, uint32_t nMaxRows,
                                           uint32_t nReserved, QxLdCloudPointAPCallBack pfnCallBack, void* pUserData)
{
    return ToolOp(__func__, pIAP, [&](IQxPointCloudDepthAftertProcess* p) {
        // Done before BeginAfterProc, so the run starts with the range of the head as it is now.
        ComputeDepthAPParam(p);
        // An adapter of an earlier begin that was never ended goes first.
        RemoveGeneralCallBack(p);
        // A new adapter for each begin, also when pfnCallBack is null. If BeginAfterProc fails it
        // stays installed until the next begin, the end, or the tool's destruction.
        p->SetCallBack(new CQxPointCloudDepthAPCallBackGeneralCB(pfnCallBack, pUserData));
        return p->BeginAfterProc(nRowsPerBlock, nMaxRows, nReserved);
    });
}

QXLD_API int QxLd_CloudPointAfterProc(QxLdCloudPointAPHandle pIAP, const SQxLdPointProfile* pProfile)
{
    return ToolOp(__func__, pIAP, [&](IQxPointCloudDepthAftertProcess* p) {
        // 0 only says that the tool was live; how the profile itself fared is not reported here.
        p->AfterProc(pProfile);
        return 0;
    });
}

QXLD_API int QxLd_EndCloudPointAfterProc(QxLdCloudPointAPHandle pIAP)
{
    return ToolOp(__func__, pIAP, [](IQxPointCloudDepthAftertProcess* p) {
        // Ended before the adapter is removed, so results the tool still delivers while ending
        // reach the host's callback.
        p->EndAfterProc();
        RemoveGeneralCallBack(p);
        return 0;
    });
}

}  // extern "C"
