// Multi-head laser exports (detect kind 15): the tool over several heads is itself the host's
// handle. Live handles are kept in a set, so a value that is no live tool is answered with a
// code and never dereferenced.
#include <cstring>
#include <utility>
#include <vector>

#include "detect/detect_laser_result.h"
#include "fusion/detect_multi_dev_laser.h"
#include "fusion/mul_dev_laser_result.h"
#include "head/frames/laser_after_proc_param.h"
#include "kernel/surface_pool.h"
#include "qxld/qxld_mul_dev_laser.h"
#include "sdk/application.h"
#include "sdk/delivery_gate.h"
#include "sdk/detect_creation.h"
#include "sdk/device_notify.h"
#include "sdk/exports/export_frame.h"
#include "sdk/tool_retire.h"
#include "sdk/exports/live_handles.h"
#include "sdk/exports/mul_dev_tools.h"

using namespace qxexp;

namespace {

constexpr double kOpenLower = -99999999999.0;
constexpr int32_t kFilterHeight = 16;

CQxLiveHandles<IQxDetectLaser>& LiveTools()
{
    static CQxLiveHandles<IQxDetectLaser> s_oTools;
    return s_oTools;
}

// The live tool of a handle with one reference; null for any other value.
IQxDetectMultiDevLaser* HoldTool(const void* hTool)
{
    IQxDetectMultiDevLaser* pTool = nullptr;
    LiveTools().Find(hTool, [&](IQxDetectLaser* p) {
        pTool = dynamic_cast<IQxDetectMultiDevLaser*>(p);
        if (pTool != nullptr) {
            pTool->AddRef();
        }
    });
    return pTool;
}

}  // namespace

void qxexp::StopMulDevToolsOfDevice(void* hDevice)
{
    QxRef<IQxDevice> device;
    if (!ConvertDevice(hDevice, device.Out()) || !device) {
        return;
    }
    // The handle is the tool's laser face, as the begin handed it out.
    std::vector<std::pair<const void*, IQxDetectMultiDevLaser*>> vetTools;
    LiveTools().ForEach([&](IQxDetectLaser* p) {
        auto* pTool = dynamic_cast<IQxDetectMultiDevLaser*>(p);
        if (pTool != nullptr && pTool->UsesDevice(device.Get())) {
            pTool->AddRef();
            vetTools.emplace_back(p, pTool);
        }
    });
    for (auto& [hTool, pTool] : vetTools) {
        StopTool(pTool, hTool, keDetectType_MultiDevLaser);
        SafeRelease(&pTool);
    }
}

namespace {

// A tool out of the live set: its status notifier and its run end, then its last reference
// goes with the data source that holds every head.
void RetireTaken(IQxDetectLaser* pTool, const void* hTool, const char* szWho)
{
    IQxDetect* pIDetect = pTool;
    CQxDeliveryGate::CloseFor(hTool, kQxGateMulDevStatus, szWho);
    RetireTool(&pIDetect, hTool, keDetectType_MultiDevLaser, szWho);
}

}  // namespace

void qxexp::RetireMulDevTools(const char* szWho)
{
    for (IQxDetectLaser* pTool : LiveTools().TakeAll()) {
        RetireTaken(pTool, pTool, szWho);
    }
}

namespace {

// The frame of every export on a tool handle: -60000 without SDK, nMissCode for a value that is
// no live tool, else fn(tool).
template <typename Fn>
int MulDevCall(const char* szExport, const void* hTool, Fn&& fn, int nMissCode = QXLD_E_TOOL_MISSING)
{
    return Guarded(szExport, QXLD_E_FAILED, [&]() -> int {
        if (GetApplication() == nullptr) {
            return QXLD_E_NOT_INIT;
        }
        QxRef<IQxDetectMultiDevLaser> tool(HoldTool(hTool));
        if (!tool) {
            return nMissCode;
        }
        return fn(tool.Get());
    });
}

// As MulDevCall, under the tool's control (a start or a stop). A refused wait for it answers
// busy; a stop is then left to the finisher.
template <typename Fn>
int MulDevControl(const char* szExport, const void* hTool, EQxControl eControl, Fn&& fn)
{
    return MulDevCall(szExport, hTool, [&](IQxDetectMultiDevLaser* p) {
        const CQxToolControl control(hTool, keDetectType_MultiDevLaser, szExport);
        if (control.Refused()) {
            if (eControl == EQxControl::keStop) {
                StopToolLate(p, hTool, keDetectType_MultiDevLaser, szExport);
            }
            return static_cast<int>(QXLD_E_BUSY);
        }
        return fn(p);
    });
}

// As MulDevCall, with an argument test after the tool's: nArgCode when it fails.
template <typename Fn>
int MulDevCallArgs(const char* szExport, const void* hTool, bool bArgsOk, int nArgCode, Fn&& fn)
{
    return MulDevCall(szExport, hTool, [&](IQxDetectMultiDevLaser* p) { return bArgsOk ? fn(p) : nArgCode; });
}

// A switch of the tool read through MulDevCall: the call's code goes to *pnStatus when given;
// false unless the call succeeded and the switch is on.
template <typename Fn>
bool MulDevFlag(const char* szExport, const void* hTool, int* pnStatus, Fn&& fnRead)
{
    bool bOn = false;
    const int nCode = MulDevCall(szExport, hTool, [&](IQxDetectMultiDevLaser* p) {
        bOn = fnRead(p);
        return 0;
    });
    if (pnStatus != nullptr) {
        *pnStatus = nCode;
    }
    return nCode == 0 && bOn;
}

// An array of nCount elements: -59998 for a negative count, -79993 for a null array with
// elements to read, else 0.
int ArrayCode(const void* p, int nCount)
{
    if (nCount < 0) {
        return QXLD_E_INVALID_ARG;
    }
    return nCount > 0 && p == nullptr ? QXLD_E_NULL_INPUT : 0;
}

// The current result's points of data type 0 copied out; -79993 for a null capacity, -1
// without result. A fused result is copied under its own lock: host threads may poll it at once.
int PointsOut(const char* szExport, const void* hTool, bool b3D, void* pBuffer, int* pnCapacity)
{
    return MulDevCallArgs(szExport, hTool, pnCapacity != nullptr, QXLD_E_NULL_INPUT, [&](IQxDetectMultiDevLaser* p) {
        QxRef<IQxDetectResult> result;
        if (p->GetDetectResult(result.Out()) != 0 || !result) {
            return static_cast<int>(QXLD_E_FAILED);
        }
        int32_t nCount = 0;
        if (auto* pFused = dynamic_cast<CQxTrellonDetectMulDevLaserResult*>(result.Get())) {
            const uint32_t nRoom = pBuffer != nullptr && *pnCapacity > 0 ? static_cast<uint32_t>(*pnCapacity) : 0;
            pFused->CopyResult(keResultDataType_Position, b3D ? pBuffer : nullptr, b3D ? nullptr : pBuffer, nRoom,
                               &nCount);
            *pnCapacity = nCount;
            return 0;
        }
        auto* pLaser = dynamic_cast<IQxDetectLaserResult*>(result.Get());
        if (pLaser == nullptr) {
            return static_cast<int>(QXLD_E_FAILED);
        }
        const void* pRecords = b3D ? pLaser->Get3DResult(0, &nCount) : pLaser->Get2DResult(0, &nCount);
        CopyArrayOut(pRecords, nCount, b3D ? sizeof(SQxLd3DPosition) : sizeof(SQxLd2DPosition), pBuffer, pnCapacity);
        return 0;
    });
}

// The rectangles of a standard list as the tool takes them.
std::vector<SQxLdROIRect> Rects(const SQxLd2DPointD* pList, int nCount)
{
    static_assert(sizeof(SQxLd2DPointD) == sizeof(SQxLdROIRect), "one rectangle per element");
    std::vector<SQxLdROIRect> vet(static_cast<size_t>(nCount));
    if (nCount > 0) {
        std::memcpy(vet.data(), pList, vet.size() * sizeof(SQxLdROIRect));
    }
    return vet;
}

IQxSurfacePool* SurfacePool()
{
    IQxSurfacePool* pIPool = nullptr;
    if (GetApplication() == nullptr || !GetApplication()->QuerySurfacePool(&pIPool)) {
        return nullptr;
    }
    return pIPool;
}

// The host's sink of a start, marking its deliveries as the tool's, so an end from inside them
// is refused.
template <typename Callback>
CQxTrellonDeviceSink* ToolSink(const void* hTool, IQxDetectMultiDevLaser* p, IQxSurfacePool* pIPool,
                               Callback fnCallBack, void* pUserData)
{
    SQxVideoResolution sRes{};
    p->GetResolution(&sRes);
    auto* pSink = new CQxTrellonDeviceSink(fnCallBack, pUserData, sRes, sRes, pIPool);
    pSink->SetOwner(hTool, keDetectType_MultiDevLaser);
    return pSink;
}

// A value handed out through an output pointer: nNullCode for a null one, else 0.
template <typename V, typename Fn>
int GetOut(const char* szExport, const void* hTool, V* pOut, int nNullCode, Fn&& fn)
{
    return MulDevCallArgs(szExport, hTool, pOut != nullptr, nNullCode, [&](IQxDetectMultiDevLaser* p) {
        *pOut = static_cast<V>(fn(p));
        return 0;
    });
}

}  // namespace

// Row of a plain export: int NAME PARAMS answering CALL on the tool p (PARAMS names hTool).
#define QXLD_MULDEV_ROW(NAME, PARAMS, CALL)                                                          \
    QXLD_API int NAME PARAMS                                                                        \
    {                                                                                               \
        return MulDevCall(#NAME, hTool, [&](IQxDetectMultiDevLaser* p) -> int { return CALL; });  \
    }
// The same for operations whose answer the export does not pass on: 0.
#define QXLD_MULDEV_ZERO_ROW(NAME, PARAMS, CALL)                                                     \
    QXLD_API int NAME PARAMS                                                                        \
    {                                                                                               \
        return MulDevCall(#NAME, hTool, [&](IQxDetectMultiDevLaser* p) -> int {                     \
            CALL;                                                                                   \
            return 0;                                                                               \
        });                                                                                         \
    }

extern "C" {

// ---- plain rows ------------------------------------------------------------------------

QXLD_MULDEV_ROW(QxLd_MulDevDetectLaser, (QxLdMulDevLaserHandle hTool), p->Detect())
QXLD_MULDEV_ROW(QxLd_ClearMulDevLaserStandard, (QxLdMulDevLaserHandle hTool), p->ClearStandard())
QXLD_MULDEV_ROW(QxLd_SetMulDevLaserThres, (QxLdMulDevLaserHandle hTool, int nThres), p->SetThres(nThres))
QXLD_MULDEV_ROW(QxLd_ConfigMulDevLaserBeginOffsetValue, (QxLdMulDevLaserHandle hTool, double dOffset),
                p->ConfigBeginOffsetValue(dOffset))
QXLD_MULDEV_ROW(QxLd_ConfigMulDevLaserLineMaxDeviation, (QxLdMulDevLaserHandle hTool, double dDeviation),
                p->ConfigLineMaxDeviation(dDeviation))
QXLD_MULDEV_ROW(QxLd_ConfigMulDevLaserRollerRadius, (QxLdMulDevLaserHandle hTool, double dRadius),
                p->ConfigRollerRadius(dRadius))
QXLD_MULDEV_ROW(QxLd_SetMulDevFixedStep, (QxLdMulDevLaserHandle hTool, double dStep), p->SetFixedStep(dStep))
QXLD_MULDEV_ROW(QxLd_SetMulDevPointCloudProcMode, (QxLdMulDevLaserHandle hTool, int nMode),
                p->SetPointCloudProcMode(nMode))
QXLD_MULDEV_ROW(QxLd_EnableMulDevPointCloudCache, (QxLdMulDevLaserHandle hTool, QxLdBool bEnable),
                p->EnablePointCloudCache(bEnable))
QXLD_MULDEV_ROW(QxLd_SetMulDevType, (QxLdMulDevLaserHandle hTool, int nType), p->SetMulDevType(nType))
QXLD_MULDEV_ROW(QxLd_SetMulStaticDevScanMode, (QxLdMulDevLaserHandle hTool, int nMode),
                p->SetStaticDevScanMode(nMode))
QXLD_MULDEV_ZERO_ROW(QxLd_SetMulDevLaserEncoderResolution, (QxLdMulDevLaserHandle hTool, int nResolution),
                     p->SetEncoderResolution(nResolution))
QXLD_MULDEV_ZERO_ROW(QxLd_EnableMulDevCalcMatrix, (QxLdMulDevLaserHandle hTool, QxLdBool bEnable),
                     p->EnableCalcMatrix(bEnable))
QXLD_MULDEV_ZERO_ROW(QxLd_EnableMulDevUseAllPoint, (QxLdMulDevLaserHandle hTool, QxLdBool bEnable),
                     p->EnableUseAllPoint(bEnable))
QXLD_MULDEV_ZERO_ROW(QxLd_SetMulDevOverlayProcessType, (QxLdMulDevLaserHandle hTool, int nType),
                     p->SetOverlayProcessType(nType))
QXLD_MULDEV_ZERO_ROW(QxLd_SwitchMulDevExternTrigger, (QxLdMulDevLaserHandle hTool, int nTriggerType),
                     p->SwitchExternTrigger(nTriggerType))
// A head that does not answer: its code, the group as it was.
QXLD_MULDEV_ROW(QxLd_UpdateMulDevCalibration, (QxLdMulDevLaserHandle hTool), p->UpdateCalibration())

// ---- getters ---------------------------------------------------------------------------

QXLD_API int QxLd_GetMulDevLaserRollerRadius(QxLdMulDevLaserHandle hTool, double* pdRadius)
{
    return GetOut(__func__, hTool, pdRadius, QXLD_E_NULL_INPUT,
                  [](IQxDetectMultiDevLaser* p) { return p->GetRollerRadius(); });
}

QXLD_API int QxLd_GetMulDevLaserEncoderResolution(QxLdMulDevLaserHandle hTool, int* pnResolution)
{
    return GetOut(__func__, hTool, pnResolution, QXLD_E_NULL_INPUT,
                  [](IQxDetectMultiDevLaser* p) { return p->GetEncoderResolution(); });
}

QXLD_API int QxLd_GetMulDevOverlayProcessType(QxLdMulDevLaserHandle hTool, int* pnType)
{
    return GetOut(__func__, hTool, pnType, QXLD_E_NULL_INPUT,
                  [](IQxDetectMultiDevLaser* p) { return p->GetOverlayProcessType(); });
}

QXLD_API int QxLd_GetMulDevType(QxLdMulDevLaserHandle hTool, int* pnType)
{
    return GetOut(__func__, hTool, pnType, QXLD_E_EMPTY, [](IQxDetectMultiDevLaser* p) { return p->GetMulDevType(); });
}

QXLD_API int QxLd_GetMulStaticDevScanMode(QxLdMulDevLaserHandle hTool, int* pnMode)
{
    return GetOut(__func__, hTool, pnMode, QXLD_E_EMPTY,
                  [](IQxDetectMultiDevLaser* p) { return p->GetStaticDevScanMode(); });
}

QXLD_API int QxLd_GetMulDevLaser3DResult(QxLdMulDevLaserHandle hTool, SQxLd3DPosition* pPoints, int* pnCapacity)
{
    return PointsOut(__func__, hTool, true, pPoints, pnCapacity);
}

QXLD_API int QxLd_GetMulDevLaser2DResult(QxLdMulDevLaserHandle hTool, SQxLd2DPosition* pPoints, int* pnCapacity)
{
    return PointsOut(__func__, hTool, false, pPoints, pnCapacity);
}

QXLD_API int QxLd_QueryMulDevParamRange(QxLdMulDevLaserHandle hTool, int nParam, int* pnMin, int* pnMax)
{
    return MulDevCallArgs(__func__, hTool, pnMin != nullptr && pnMax != nullptr, QXLD_E_NULL_INPUT,
                          [&](IQxDetectMultiDevLaser* p) {
                              uint32_t nMin = 0;
                              uint32_t nMax = 0;
                              // Without a Kestrin head in the group there is no range: the
                              // tool's code, the outputs untouched.
                              const int nCode = p->QueryParamRange(nParam, &nMin, &nMax);
                              if (nCode == 0) {
                                  *pnMin = static_cast<int>(nMin);
                                  *pnMax = static_cast<int>(nMax);
                              }
                              return nCode;
                          });
}

QXLD_API QxLdBool QxLd_IsEnableMulDevPointCloudCache(QxLdMulDevLaserHandle hTool, int* pnStatus)
{
    if (GetApplication() == nullptr) {
        return false;
    }
    return MulDevFlag(__func__, hTool, pnStatus,
                      [](IQxDetectMultiDevLaser* p) { return p->IsEnablePointCloudCache(); });
}

QXLD_API QxLdBool QxLd_IsMasterDev(QxLdMulDevLaserHandle hTool, QxLdDeviceHandle hDevice)
{
    if (GetApplication() == nullptr || hDevice == nullptr) {
        return false;
    }
    bool bMaster = false;
    MulDevCall(__func__, hTool, [&](IQxDetectMultiDevLaser* p) {
        QxRef<IQxDevice> device;
        if (!ConvertDetectDevice<IQxDevice>(hDevice, device.Out())) {
            device.Reset();  // an unregistered handle asks about no device
        }
        bMaster = p->IsMasterDev(device.Get());
        return 0;
    });
    return bMaster;
}

QXLD_API QxLdBool QxLd_IsMulDevSupportHighFrequenceFallingEdge(QxLdMulDevLaserHandle hTool, int* pnStatus)
{
    return MulDevFlag(__func__, hTool, pnStatus,
                      [](IQxDetectMultiDevLaser* p) { return p->IsSupportHighFrequenceFallingEdge(); });
}

// ---- configuration with more than one step ---------------------------------------------

QXLD_API int QxLd_SetMulDevLaserStandard(QxLdMulDevLaserHandle hTool, double dValue, const SQxLd2DPointD* pListA,
                                         int nCountA, const SQxLd2DPointD* pListB, int nCountB)
{
    int nArgs = ArrayCode(pListA, nCountA);
    if (nArgs == 0) {
        nArgs = ArrayCode(pListB, nCountB);
    }
    return MulDevCallArgs(__func__, hTool, nArgs == 0, nArgs, [&](IQxDetectMultiDevLaser* p) {
        const std::vector<SQxLdROIRect> vetA = Rects(pListA, nCountA);
        const std::vector<SQxLdROIRect> vetB = Rects(pListB, nCountB);
        return p->SetStandard(static_cast<int32_t>(dValue), vetA.empty() ? nullptr : vetA.data(), nCountA,
                              vetB.empty() ? nullptr : vetB.data(), nCountB);
    });
}

QXLD_API int QxLd_ConfigMulDevLaserLineFilterHeight(QxLdMulDevLaserHandle hTool, double dHeight)
{
    return MulDevCall(__func__, hTool, [&](IQxDetectMultiDevLaser* p) {
        const SQxLaserFilterRange sRange{kOpenLower, dHeight};
        return p->SetLineFilterRange(kFilterHeight, &sRange);
    });
}

QXLD_API int QxLd_ConfigMulDevLaserObjRunSpeedValue(QxLdMulDevLaserHandle hTool, int nDirection, double dSpeed)
{
    return MulDevCall(__func__, hTool, [&](IQxDetectMultiDevLaser* p) {
        p->SetObjRunDirection(static_cast<uint32_t>(nDirection));
        return p->ConfigObjRunSpeedValue(dSpeed);
    });
}

// ---- begin, end, starts, status, re-fusion ---------------------------------------------

QXLD_API QxLdMulDevLaserHandle QxLd_BeginMultiDeviceDetectLaser(const QxLdDeviceHandle* phDevices, int nCount,
                                                                int* pnStatus)
{
    IQxDetectLaser* pTool = nullptr;
    const int nStatus = Guarded(__func__, QXLD_E_CREATE_TOOL, [&]() -> int {
        if (GetApplication() == nullptr) {
            return QXLD_E_NOT_INIT;
        }
        // A group is two heads or more.
        if (phDevices == nullptr || nCount < 2) {
            return QXLD_E_CREATE_TOOL;
        }
        QxRef<IQxDetect> tool;
        const int nCode = CreateMultiDeviceDetect(const_cast<void* const*>(phDevices), nCount, tool.Out());
        if (nCode == QXLD_E_BAD_HANDLE) {
            return nCode;  // a null or unknown handle among them
        }
        auto* pLaser = nCode == 0 ? dynamic_cast<IQxDetectLaser*>(tool.Get()) : nullptr;
        if (pLaser == nullptr) {
            return QXLD_E_CREATE_TOOL;
        }
        pLaser->AddRef();
        LiveTools().Add(pLaser);  // the set holds the handle's reference
        pTool = pLaser;
        return 0;
    });
    if (pnStatus != nullptr) {
        *pnStatus = nStatus;
    }
    return pTool;
}

QXLD_API int QxLd_EndMultiDeviceDetectLaser(QxLdMulDevLaserHandle* phTool)
{
    if (phTool == nullptr) {
        return QXLD_E_FAILED;
    }
    if (*phTool == nullptr) {
        return 0;
    }
    // Nor from inside its status notifier, which its end stops.
    if (RefusedInToolCallback(__func__, *phTool, keDetectType_MultiDevLaser) ||
        RefusedInToolCallback(__func__, *phTool, kQxGateMulDevStatus)) {
        return QXLD_E_FAILED;
    }
    IQxDetectLaser* pTool = LiveTools().Take(*phTool);
    if (pTool == nullptr) {
        return QXLD_E_TOOL_MISSING;
    }
    const void* hTool = *phTool;
    *phTool = nullptr;
    GuardedVoid(__func__, [&]() { RetireTaken(pTool, hTool, __func__); });
    return 0;
}

QXLD_API int QxLd_StartMulDeviceAutoDetect(QxLdMulDevLaserHandle hTool, QxLdLaserCallBack fnCallBack, void* pUserData)
{
    return MulDevControl(__func__, hTool, EQxControl::keRun, [&](IQxDetectMultiDevLaser* p) {
        QxRef<IQxSurfacePool> pool(SurfacePool());
        CQxTrellonDeviceSink* pSink = ToolSink(hTool, p, pool.Get(), fnCallBack, pUserData);
        HandSinkToTool(p, &pSink);
        p->SetResultDataType(keResultDataType_Position);
        // A failed start keeps the sink, as hosts have always had it.
        return p->StartAutoDetect(true);
    });
}

QXLD_API int QxLd_StartMulDeviceAutoDetectEx(QxLdMulDevLaserHandle hTool, int eResultDataType,
                                             QxLdLaserExCallBack fnCallBack, void* pUserData)
{
    return MulDevControl(__func__, hTool, EQxControl::keRun, [&](IQxDetectMultiDevLaser* p) -> int {
        if (fnCallBack == nullptr) {
            return QXLD_E_NULL_CALLBACK;
        }
        if (p->IsAutoDetecting()) {
            return QXLD_E_BUSY;
        }
        QxRef<IQxSurfacePool> pool(SurfacePool());
        if (!pool) {
            return QXLD_E_NO_TOOL;
        }
        CQxTrellonDeviceSink* pSink = ToolSink(hTool, p, pool.Get(), fnCallBack, pUserData);
        pSink->SetResultDataType(eResultDataType);
        HandSinkToTool(p, &pSink);
        p->SetResultDataType(static_cast<EQxResultDataType>(eResultDataType));
        const int nCode = p->StartAutoDetect(true);
        if (nCode != 0) {
            p->ClearResultSink();
        }
        return nCode;
    });
}

QXLD_API int QxLd_StopMulDeviceAutoDetect(QxLdMulDevLaserHandle hTool)
{
    return MulDevControl(__func__, hTool, EQxControl::keStop, [&](IQxDetectMultiDevLaser* p) {
        const CQxDeliveryGate::CWaitFor wait(hTool, keDetectType_MultiDevLaser, __func__);
        if (!wait) {
            StopToolLate(p, hTool, keDetectType_MultiDevLaser, __func__);
            return static_cast<int>(QXLD_E_BUSY);
        }
        const int nCode = p->StartAutoDetect(false);
        DetachToolSink(p, hTool, keDetectType_MultiDevLaser, __func__);
        return nCode;
    });
}

QXLD_API int QxLd_SetMulDevStatusNotify(QxLdMulDevLaserHandle hTool, QxLdMulDevStatusCallBack fnCallBack,
                                        void* pUserData)
{
    return MulDevCall(
        __func__, hTool,
        [&](IQxDetectMultiDevLaser* p) {
            const bool bWaited = CQxDeliveryGate::CloseFor(hTool, kQxGateMulDevStatus, __func__);
            // The tool's data source keeps its own reference and drops the one it held.
            QxRef<CQxMulDevNotify> notify(fnCallBack != nullptr ? new CQxMulDevNotify(hTool, fnCallBack, pUserData)
                                                                : nullptr);
            p->SetStatusNotify(notify.Get());
            return bWaited ? 0 : static_cast<int>(QXLD_E_BUSY);
        },
        QXLD_E_BAD_HANDLE);
}

QXLD_API int QxLd_RedoMulDevPointCloudFusion(QxLdMulDevLaserHandle hTool, int nCount,
                                             const SQxLdMulDevCalibInfo* pCalibInfos, int nReserved,
                                             SQxLdReFusionPointCloud* pOut)
{
    (void)nReserved;
    return MulDevCall(__func__, hTool, [&](IQxDetectMultiDevLaser* p) -> int {
        if (pOut == nullptr) {
            return QXLD_E_NO_CURRENT_RESULT;
        }
        const int nArgs = ArrayCode(pCalibInfos, nCount);
        if (nArgs != 0) {
            return nArgs;
        }
        // An unregistered handle names no device.
        std::vector<IQxDevice*> vetDevice(static_cast<size_t>(nCount), nullptr);
        for (int i = 0; i < nCount; ++i) {
            ConvertDetectDevice<IQxDevice>(pCalibInfos[i].hDevice, &vetDevice[static_cast<size_t>(i)]);
        }
        const int nCode = p->RedoPointCloudFusion(nCount, vetDevice.data(), pCalibInfos, pOut);
        SafeReleaseAll(vetDevice);
        return nCode;
    });
}

QXLD_API int QxLd_ReleaseMulDevReFusionPointCloud(QxLdMulDevLaserHandle hTool, SQxLdReFusionPointCloud* pCloud)
{
    return Guarded(__func__, QXLD_E_FAILED, [&]() -> int {
        QxRef<IQxDetectMultiDevLaser> tool(HoldTool(hTool));
        if (!tool) {
            return QXLD_E_TOOL_MISSING;
        }
        tool->ReleaseReFusionPointCloud(pCloud);
        return 0;
    });
}

}  // extern "C"
