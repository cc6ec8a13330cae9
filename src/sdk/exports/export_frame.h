// The skeleton every exported function is built on: the SDK and handle checks in either
// order, handle-to-interface lookups with their miss codes, value-with-status getters,
// tool and result lookups, copy-out with capacity, and release of every reference taken.
// No exception leaves an export: the frame logs it with the export's name and answers the
// frame's failure value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "detect/detect.h"
#include "detect/detect_result.h"
#include "kernel/device.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "qxld/qxld_errors.h"
#include "qxld/qxld_laser.h"
#include "qxld/qxld_results.h"
#include "sdk/sdk_app.h"
#include "sdk/tool_control.h"
#include "sdk/trellon_device_sink.h"

class IQxSwingMotorDevice;
class IQxHardwareLaserAlgo;
class IQxDeviceDebugInterface;
class IQxHardwareStatusInfo;
class IQxRGBCamera;
class IQxSurface;
class IQxSurfacePool;

namespace qxexp {

// Which check comes first when both the SDK and the handle are missing.
enum class ECheckOrder {
    SdkFirst,     // -60000 before -79995
    HandleFirst,  // -79995 before -60000
    NoSdk,        // services that work without the SDK: no SDK test, only the handle's
};

// The parameters of one export's frame; everything an export family varies.
struct SFrame {
    const char* szExport;
    int nMissCode = QXLD_E_NOT_SUPPORTED;  // the handle does not resolve to the wanted interface
    ECheckOrder eOrder = ECheckOrder::SdkFirst;
    int nNoSdkCode = QXLD_E_NOT_INIT;
    int nNullHandleCode = QXLD_E_BAD_HANDLE;
};

// The frames the family tables name.
// SDK test, then the handle test, then the lookup with its miss code.
constexpr SFrame Checked(const char* szExport, int nMissCode = QXLD_E_BAD_HANDLE)
{
    return {szExport, nMissCode, ECheckOrder::SdkFirst};
}
// The handle test before the SDK test.
constexpr SFrame HandleFirst(const char* szExport, int nMissCode = QXLD_E_BAD_HANDLE)
{
    return {szExport, nMissCode, ECheckOrder::HandleFirst};
}
// No SDK test: a missing SDK, a null or an unknown handle all answer -79995.
constexpr SFrame TrellonDirect(const char* szExport, int = 0)
{
    return {szExport, QXLD_E_BAD_HANDLE, ECheckOrder::NoSdk};
}
// No SDK test: a missing SDK, a null or an unknown handle all answer -80000.
constexpr SFrame ResolveOnly(const char* szExport, int = 0)
{
    return {szExport, QXLD_E_NOT_SUPPORTED, ECheckOrder::NoSdk, QXLD_E_NOT_INIT, QXLD_E_NOT_SUPPORTED};
}

// Runs fn; an escaping exception becomes failValue and a log line.
template <typename Fn>
auto Guarded(const char* szExport, std::invoke_result_t<Fn> failValue, Fn&& fn) noexcept -> std::invoke_result_t<Fn>
{
    try {
        return fn();
    } catch (const std::exception& e) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "%s failed: %s", szExport, e.what());
    } catch (...) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "%s failed: unknown exception", szExport);
    }
    return failValue;
}

// Guarded for the frames that report a status beside their value: an escaping exception also
// sets nStatus to the failure code, so that the default value never goes out as a success.
template <typename V, typename Fn>
V GuardedValue(const char* szExport, V vDefault, int& nStatus, Fn&& fn) noexcept
{
    bool bReturned = false;
    const V value = Guarded(szExport, vDefault, [&]() -> V {
        const V v = fn();
        bReturned = true;
        return v;
    });
    if (!bReturned) {
        nStatus = QXLD_E_FAILED;
    }
    return value;
}

template <typename Fn>
void GuardedVoid(const char* szExport, Fn&& fn) noexcept
{
    Guarded(szExport, 0, [&]() -> int {
        fn();
        return 0;
    });
}

// ---- handle lookups: each hands out one reference the caller releases --------------------

// The handle's device; false without SDK or registry, or for an unknown handle.
bool ConvertDevice(void* hDevice, IQxDevice** ppIDevice);

// The handle's device as T. The out-pointer is written only on success.
template <typename T>
bool ConvertDetectDevice(void* hDevice, T** ppOut)
{
    QxRef<IQxDevice> device;
    if (ppOut == nullptr || !ConvertDevice(hDevice, device.Out()) || !device) {
        return false;
    }
    T* pCast = nullptr;
    if constexpr (std::is_same_v<T, IQxDevice>) {
        pCast = device.Get();
    } else {
        pCast = dynamic_cast<T*>(device.Get());
    }
    if (pCast == nullptr) {
        return false;
    }
    pCast->AddRef();
    *ppOut = pCast;
    return true;
}

// The tool begun on the handle for a kind; false for none, kinds outside 0..23, no SDK.
bool QueryDetectTool(void* hDevice, int eDetectType, IQxDetect** ppIDetect);

template <typename T>
bool QueryDetectTool(void* hDevice, int eDetectType, T** ppOut)
{
    QxRef<IQxDetect> tool;
    if (ppOut == nullptr || !QueryDetectTool(hDevice, eDetectType, tool.Out()) || !tool) {
        return false;
    }
    T* pCast = nullptr;
    if constexpr (std::is_same_v<T, IQxDetect>) {
        pCast = tool.Get();
    } else {
        pCast = dynamic_cast<T*>(tool.Get());
    }
    if (pCast == nullptr) {
        return false;
    }
    pCast->AddRef();
    *ppOut = pCast;
    return true;
}

// The tool's current result as T; a result of another kind is released.
template <typename T>
bool QueryDetectResult(void* hDevice, int eDetectType, T** ppOut)
{
    if (ppOut == nullptr) {
        return false;
    }
    QxRef<IQxDetect> tool;
    if (!QueryDetectTool(hDevice, eDetectType, tool.Out()) || !tool) {
        return false;
    }
    IQxDetectResult* pIResult = nullptr;
    tool->GetDetectResult(&pIResult);
    if (pIResult == nullptr) {
        return false;
    }
    T* pCast = dynamic_cast<T*>(pIResult);
    if (pCast == nullptr) {
        SafeRelease(&pIResult);
        return false;
    }
    *ppOut = pCast;  // the result's reference passes to the caller
    return true;
}

// ---- feature lookups and resolutions ---------------------------------------------------

// A feature object of a head together with a reference on the head itself. A feature reaches
// back into its head (its lock, its channel, its settings) through a pointer the head owns, so
// a call on the feature holds both: a close or destroy beside it never frees what the call uses,
// and the head goes with the last reference. The feature is released before the head.
template <typename T>
class FeatureRef {
public:
    FeatureRef() = default;
    FeatureRef(const FeatureRef&) = delete;
    FeatureRef& operator=(const FeatureRef&) = delete;
    FeatureRef(FeatureRef&&) noexcept = default;
    FeatureRef& operator=(FeatureRef&& o) noexcept
    {
        if (this != &o) {
            Reset();
            m_device = std::move(o.m_device);
            m_feature = std::move(o.m_feature);
        }
        return *this;
    }
    ~FeatureRef() { Reset(); }

    T* Get() const { return m_feature.Get(); }
    T* operator->() const { return m_feature.Get(); }
    explicit operator bool() const { return static_cast<bool>(m_feature); }
    IQxDevice* Device() const { return m_device.Get(); }
    void Reset()
    {
        m_feature.Reset();
        m_device.Reset();
    }
    // Takes both references; nothing when either is missing.
    bool Adopt(QxRef<IQxDevice>&& device, QxRef<T>&& feature)
    {
        Reset();
        if (!device || !feature) {
            return false;
        }
        m_device = std::move(device);
        m_feature = std::move(feature);
        return true;
    }

private:
    QxRef<IQxDevice> m_device;
    QxRef<T> m_feature;
};

// The head's swing motor with its head: 0; -60000 without SDK, -79995 for a null handle,
// -80000 when the handle is no Trellon-family head or the head has no swing motor.
int GetSwingMotorFromHandle(void* hDevice, FeatureRef<IQxSwingMotorDevice>* pSwingMotor);
// The head's laser-algorithm object with its head, with the codes of GetSwingMotorFromHandle.
int GetHardwareLaserAlgoFromHandle(void* hDevice, FeatureRef<IQxHardwareLaserAlgo>* pLaserAlgo);
// The head's colour camera with its head, with the codes of GetSwingMotorFromHandle; the
// holder stays empty when the head has none.
int GetRGBCameraFromHandle(void* hDevice, FeatureRef<IQxRGBCamera>* pRGBCamera);
// The Kestrin head's answer in *pbSupport: 0; -60000 without SDK; -79995 for a null handle or
// a handle that is no Kestrin head.
int IsSupportHighFrequenceFallingEdgeFromHandle(void* hDevice, bool* pbSupport);
// The Kestrin head's debug interface with its head; false when there is none.
bool QueryDeviceDebugInterface(void* hDevice, FeatureRef<IQxDeviceDebugInterface>* pDebug);
// The current image size by device kind (1: Dalbox; 2 to 5: the eye device's). The output is
// left untouched for an unknown handle, another kind or a device without that interface.
void GetDeviceResolution(void* hDevice, SQxVideoResolution* pResolution);
// The sensor's own size: as GetDeviceResolution for kinds 1 to 3, the Kestrin head's
// original resolution for kinds 4 and 5. Always 0.
int GetDeviceOriResolution(void* hDevice, SQxVideoResolution* pResolution);
// The Kestrin head's hardware status object with its head: 0; -60000 without SDK, -79995
// for a null handle, -80000 when the handle is no Kestrin head or the head has none.
int GetStatusInfoFromHandle(void* hDevice, FeatureRef<IQxHardwareStatusInfo>* pStatusInfo);

// ---- frames ----------------------------------------------------------------------------

// The first checks of every device frame: 0 when both pass, else the code by the frame's order.
int CheckSdkAndHandle(const SFrame& frame, void* hDevice);

// Command frame: checks, resolve T (miss: frame.nMissCode), fn(T*) -> int.
template <typename T, typename Fn>
int DeviceCall(const SFrame& frame, void* hDevice, Fn&& fn)
{
    return Guarded(frame.szExport, QXLD_E_FAILED, [&]() -> int {
        const int nCheck = CheckSdkAndHandle(frame, hDevice);
        if (nCheck != 0) {
            return nCheck;
        }
        QxRef<T> device;
        if (!ConvertDetectDevice<T>(hDevice, device.Out())) {
            return frame.nMissCode;
        }
        return fn(device.Get());
    });
}

// Value-with-status frame: the value is the result, the code goes to the optional pStatus.
// fn(T*, int& nStatus) -> V; on any failure the value is vDefault, except that with
// bOperationValue a failed operation's own value goes out (exports pinned to it).
template <typename T, typename V, typename Fn>
V DeviceValue(const SFrame& frame, void* hDevice, int* pStatus, V vDefault, Fn&& fn, bool bOperationValue = false)
{
    int nStatus = 0;
    const V value = GuardedValue(frame.szExport, vDefault, nStatus, [&]() -> V {
        nStatus = CheckSdkAndHandle(frame, hDevice);
        if (nStatus != 0) {
            return vDefault;
        }
        QxRef<T> device;
        if (!ConvertDetectDevice<T>(hDevice, device.Out())) {
            nStatus = frame.nMissCode;
            return vDefault;
        }
        V v = fn(device.Get(), nStatus);
        return nStatus == 0 || bOperationValue ? v : vDefault;
    });
    if (pStatus != nullptr) {
        *pStatus = nStatus;
    }
    return value;
}

// Value-with-inline-codes frame: the SDK and null-handle checks answer their code as the value
// itself (false for a bool) and leave the status untouched; after them DeviceValue's frame.
template <typename T, typename V, typename Fn>
V DeviceValueInline(const SFrame& frame, void* hDevice, int* pStatus, V vDefault, Fn&& fn)
{
    const int nCheck = CheckSdkAndHandle(frame, hDevice);
    if (nCheck != 0) {
        if constexpr (std::is_same_v<V, bool>) {
            return false;
        } else {
            return static_cast<V>(nCheck);
        }
    }
    return DeviceValue<T, V>(frame, hDevice, pStatus, vDefault, std::forward<Fn>(fn));
}

// Command frame with an argument test between the handle test and the lookup: bArgsOk false
// answers nArgCode (a null out-pointer, an index out of range) before the head hears anything.
template <typename T, typename Fn>
int DeviceCallArgs(const SFrame& frame, void* hDevice, bool bArgsOk, int nArgCode, Fn&& fn)
{
    const int nCheck = Guarded(frame.szExport, QXLD_E_FAILED, [&]() { return CheckSdkAndHandle(frame, hDevice); });
    if (nCheck != 0) {
        return nCheck;
    }
    if (!bArgsOk) {
        return nArgCode;
    }
    return DeviceCall<T>(frame, hDevice, std::forward<Fn>(fn));
}

// Sub-object step: the object T hands out through get (one reference), or -80000 when it has
// none; fn(S*, T*) -> int.
template <typename T, typename S, typename Fn>
int SubObjectCall(const SFrame& frame, void* hDevice, bool (T::*get)(S**), Fn&& fn)
{
    return DeviceCall<T>(frame, hDevice, [&](T* p) -> int {
        QxRef<S> sub;
        if (!(p->*get)(sub.Out()) || !sub) {
            return QXLD_E_NOT_SUPPORTED;
        }
        return fn(sub.Get(), p);
    });
}

// Value getter through a sub-object: status -80000 when T has none; fn(S*, T*, int&) -> V.
template <typename T, typename S, typename V, typename Fn>
V SubObjectValue(const SFrame& frame, void* hDevice, bool (T::*get)(S**), int* pStatus, V vDefault, Fn&& fn)
{
    return DeviceValue<T, V>(frame, hDevice, pStatus, vDefault, [&](T* p, int& nStatus) -> V {
        QxRef<S> sub;
        if (!(p->*get)(sub.Out()) || !sub) {
            nStatus = QXLD_E_NOT_SUPPORTED;
            return vDefault;
        }
        return fn(sub.Get(), p, nStatus);
    });
}

// Value shapes of the table rows: the operation writes the value through a pointer and
// answers the status, or returns the value itself (status 0).
template <typename V, typename T, typename C, typename R, typename A>
V ValueOut(T* p, int& nStatus, V vDefault, R (C::*op)(A*))
{
    A a = static_cast<A>(vDefault);
    nStatus = static_cast<int>((p->*op)(&a));
    return static_cast<V>(a);
}
template <typename V, typename T, typename C, typename R>
V ValueDirect(T* p, int&, V, R (C::*op)())
{
    return static_cast<V>((p->*op)());
}

// Flag frame: false without SDK, for a null handle or a failed resolve; else fn(T*).
template <typename T, typename Fn>
bool DeviceFlag(const SFrame& frame, void* hDevice, Fn&& fn)
{
    return Guarded(frame.szExport, false, [&]() -> bool {
        if (CheckSdkAndHandle(frame, hDevice) != 0) {
            return false;
        }
        QxRef<T> device;
        if (!ConvertDetectDevice<T>(hDevice, device.Out())) {
            return false;
        }
        return fn(device.Get());
    });
}

// How a tool frame takes the tool's control (sdk/tool_control.h): not at all, for a start or a
// switch of what a run does, or for a stop.
enum class EQxControl { keNone, keRun, keStop };

// A wait for the tool's control that was refused (it would close a cycle of callbacks):
// QXLD_E_BUSY; a stop is left to the finisher.
int ControlRefused(void* hDevice, int eDetectType, EQxControl eControl, const char* szWho);

// Tool frame: checks, the tool of eDetectType as T (miss: frame.nMissCode, usually -89995),
// fn(T*) -> int; unless eControl is keNone the tool's control is held from before the lookup to
// the return.
template <typename T, typename Fn>
int ToolCallUnder(const SFrame& frame, void* hDevice, int eDetectType, EQxControl eControl, Fn&& fn)
{
    return Guarded(frame.szExport, QXLD_E_FAILED, [&]() -> int {
        const int nCheck = CheckSdkAndHandle(frame, hDevice);
        if (nCheck != 0) {
            return nCheck;
        }
        std::optional<CQxToolControl> control;
        if (eControl != EQxControl::keNone) {
            control.emplace(hDevice, eDetectType, frame.szExport);
            if (control->Refused()) {
                return ControlRefused(hDevice, eDetectType, eControl, frame.szExport);
            }
        }
        QxRef<T> tool;
        if (!QueryDetectTool<T>(hDevice, eDetectType, tool.Out())) {
            return frame.nMissCode;
        }
        return fn(tool.Get());
    });
}
template <typename T, typename Fn>
int ToolCall(const SFrame& frame, void* hDevice, int eDetectType, Fn&& fn)
{
    return ToolCallUnder<T>(frame, hDevice, eDetectType, EQxControl::keNone, std::forward<Fn>(fn));
}
// Run-control frame (start, a switch of what a run does): controls of one tool from several
// threads come one after another.
template <typename T, typename Fn>
int ControlCall(const SFrame& frame, void* hDevice, int eDetectType, Fn&& fn)
{
    return ToolCallUnder<T>(frame, hDevice, eDetectType, EQxControl::keRun, std::forward<Fn>(fn));
}
// As ControlCall, for a stop.
template <typename T, typename Fn>
int StopCall(const SFrame& frame, void* hDevice, int eDetectType, Fn&& fn)
{
    return ToolCallUnder<T>(frame, hDevice, eDetectType, EQxControl::keStop, std::forward<Fn>(fn));
}

// Tool frame with an argument test between the handle test and the tool lookup: bArgsOk false
// answers nArgCode before the tool is asked anything.
template <typename T, typename Fn>
int ToolCallArgs(const SFrame& frame, void* hDevice, int eDetectType, bool bArgsOk, int nArgCode, Fn&& fn)
{
    const int nCheck = Guarded(frame.szExport, QXLD_E_FAILED, [&]() { return CheckSdkAndHandle(frame, hDevice); });
    if (nCheck != 0) {
        return nCheck;
    }
    if (!bArgsOk) {
        return nArgCode;
    }
    return ToolCall<T>(frame, hDevice, eDetectType, std::forward<Fn>(fn));
}

// Boolean tool query: the answer, with the frame's code in the optional status.
template <typename T, typename Fn>
bool ToolFlag(const SFrame& frame, void* hDevice, int eDetectType, int* pStatus, Fn&& fn)
{
    int nStatus = 0;
    const bool bAnswer = GuardedValue(frame.szExport, false, nStatus, [&]() -> bool {
        nStatus = CheckSdkAndHandle(frame, hDevice);
        if (nStatus != 0) {
            return false;
        }
        QxRef<T> tool;
        if (!QueryDetectTool<T>(hDevice, eDetectType, tool.Out())) {
            nStatus = frame.nMissCode;
            return false;
        }
        return fn(tool.Get());
    });
    if (pStatus != nullptr) {
        *pStatus = nStatus;
    }
    return bAnswer;
}

// Result frame: the current result as T (miss: -79989); with bChecksFirst the SDK and handle
// checks come before the lookup, otherwise their absence is a miss as well.
template <typename T, typename Fn>
int ResultCall(const SFrame& frame, void* hDevice, int eDetectType, bool bChecksFirst, Fn&& fn)
{
    return Guarded(frame.szExport, QXLD_E_FAILED, [&]() -> int {
        if (bChecksFirst) {
            const int nCheck = CheckSdkAndHandle(frame, hDevice);
            if (nCheck != 0) {
                return nCheck;
            }
        }
        QxRef<T> result;
        if (!QueryDetectResult<T>(hDevice, eDetectType, result.Out())) {
            return QXLD_E_NO_RESULT;
        }
        return fn(result.Get());
    });
}

// SDK-only frame for exports without a handle: -60000 without SDK, else fn().
template <typename Fn>
int SdkCall(const char* szExport, Fn&& fn)
{
    return Guarded(szExport, QXLD_E_FAILED, [&]() -> int {
        if (GetApplication() == nullptr) {
            return QXLD_E_NOT_INIT;
        }
        return fn();
    });
}

// Service frame for exports without a handle: the SDK test unless the frame's order is
// NoSdk, then fn() -> R; an escaping exception gives failValue.
template <typename R, typename Fn>
R ServiceCall(const SFrame& frame, R failValue, Fn&& fn)
{
    return Guarded(frame.szExport, failValue, [&]() -> R {
        if (frame.eOrder != ECheckOrder::NoSdk && GetApplication() == nullptr) {
            return static_cast<R>(frame.nNoSdkCode);
        }
        return fn();
    });
}

// ---- copy-out helpers --------------------------------------------------------------------

// Copies min(count, *pCapacity) records of nRecordSize bytes and writes the full count back.
// -1 (nothing copied or written) for a null capacity pointer; 0 otherwise.
int CopyArrayOut(const void* pRecords, int nCount, size_t nRecordSize, void* pDestination, int* pCapacity);

// Bounded copy; nothing happens unless destination, capacity and source are all given.
void SafeStrcpy(char* szDestination, unsigned nCapacity, const char* szSource);
void SafeSprintf(char* szBuffer, unsigned nCapacity, const char* szFormat, ...) __attribute__((format(printf, 3, 4)));


// ---- detection-tool frames ---------------------------------------------------------------

// Begin frame: -60000, -79995, then the registry's begin of the kind (0 or -89996), under the
// tool's control (a begin retires the tool it replaces).
int BeginTool(const SFrame& frame, void* hDevice, int eDetectType);
// End frame: without SDK or handle nothing happens (0); otherwise the slot is emptied (0) and
// the tool stopped under its control.
// Inside a host callback of that very tool (its delivery mark) the end is refused with a log
// line and QXLD_E_FAILED, and the tool goes on: it would wait for the delivery the caller is
// in, or join the thread the callback runs on. Int exports hand the code on.
int EndTool(const char* szExport, void* hDevice, int eDetectType);
// True, with the log line, when this thread is inside a host callback of that very tool: the
// end would wait for the delivery the caller is in.
bool RefusedInToolCallback(const char* szExport, const void* hTool, int eDetectType);
// Stop frame, under the tool's control: checks, the tool (miss: frame.nMissCode), stop; the sink is cleared always, or
// only after a stop that answered 0 when bClearOnlyOnSuccess.
int StopToolWithSink(const SFrame& frame, void* hDevice, int eDetectType, bool bClearOnlyOnSuccess);
// The size an image getter converts a result's images to.
enum class EImageSize {
    Device,  // the device's current image size
    Own,     // each image's own size (a region of the sensor stays that region)
};
// Image-out frame: the current result's left and right images as records the caller frees
// with QxLd_ReleaseImage; -79989 without tool, result or surfaces (or, with bNeedLeft, without
// a left surface). Null outputs are skipped; a surface that cannot be read gives no record.
int ImagesOut(const char* szExport, void* hDevice, int eDetectType, SQxLdImageData** ppLeft,
              SQxLdImageData** ppRight, bool bNeedLeft = false, EImageSize eSize = EImageSize::Device);

// One caller-owned record of the surface (freed with QxLd_ReleaseImage), converted to the
// output image type first (at pTarget's size when given); null when its pixels cannot be read.
SQxLdImageData* HostImage(IQxSurface* pISurface, IQxSurfacePool* pIPool, const SQxVideoResolution* pTarget);

// How a family's laser-point getters check: the SDK and handle tests first or none, and what a
// null capacity pointer answers (0 or -79993, tested before the result lookup when not 0).
struct SPointRules {
    bool bChecks = true;
    int nNullCapacity = 0;
};
// The current laser result's records of data type 0 (3D or 2D) copied out with CopyArrayOut;
// -79989 without result.
int LaserPointsOut(const char* szExport, void* hDevice, int eDetectType, bool b3D, const SPointRules& sRules,
                   void* pBuffer, int* pnCapacity);
// The current laser result's 3D count of data type 0; 0 without result. With bChecks a missing
// SDK or a null handle answers its code (-60000, -79995).
int LaserPointCount(const char* szExport, void* hDevice, int eDetectType, bool bChecks);

// The host callback a start hands to its sink: one of the typed callbacks of the public
// headers, each making its own variant of the sink.
using ToolCallback = std::variant<std::monostate, QxLdLaserCallBack, QxLdLaserExCallBack, QxLd3DObjectCallBack,
                                  QxLdColorMarkCallBack, QxLdGrainsCallBack, QxLdAggregateCallBack,
                                  QxLdCircleMarkCallBack, QxLdCircleCallBack, QxLdLogisticsCallBack,
                                  QxLdDivRebarCallBack>;

// The sink a start hands to the tool, and how the start treats a running tool.
struct SSinkRequest {
    ToolCallback pfnCallback;
    void* pUserData = nullptr;
    // The sink's second resolution: the sensor's own, or the head's RGB camera's (the current
    // image size when the head has none).
    bool bRGBResolution = false;
    // A start on a running tool answers -79971 and leaves it alone.
    bool bRefuseRunning = true;
    // A start that fails after the sink was set takes the sink off the tool again.
    bool bClearOnFailure = true;

    SSinkRequest() = default;
    template <typename Pfn>
    SSinkRequest(Pfn pfn, void* pUser) : pfnCallback(pfn), pUserData(pUser)
    {
    }
    // A callback of some form was given and is not null.
    bool HasCallback() const;
};
// A new sink (one reference) for the handle's resolutions and the SDK's surface pool, owned by
// the handle's tool of kind eDetectType; null without a callback.
CQxTrellonDeviceSink* MakeToolSink(void* hDevice, int eDetectType, const SSinkRequest& sRequest);
// Puts the sink on the tool (which takes its own reference) and drops the caller's.
void HandSinkToTool(IQxDetect* pITool, CQxTrellonDeviceSink** ppSink);

// Start frame, under the tool's control: checks, null callback -79978, the tool as T (miss: frame.nMissCode), already
// running -79971 (unless the request lets it through), a sink set up by configure(sink) -> int
// (non-zero stops the start), then steps(T*) -> int (non-zero stops the start), then the
// start. When the start fails after the sink was set, the sink is cleared again unless the
// request keeps it.
template <typename T, typename Configure, typename Steps>
int StartToolWithSink(const SFrame& frame, void* hDevice, int eDetectType, const SSinkRequest& sRequest,
                      Configure&& configure, Steps&& steps)
{
    return Guarded(frame.szExport, QXLD_E_FAILED, [&]() -> int {
        const int nCheck = CheckSdkAndHandle(frame, hDevice);
        if (nCheck != 0) {
            return nCheck;
        }
        if (!sRequest.HasCallback()) {
            return QXLD_E_NULL_CALLBACK;
        }
        // From the running check to the start: no other control of the tool in between.
        const CQxToolControl control(hDevice, eDetectType, frame.szExport);
        if (control.Refused()) {
            return static_cast<int>(QXLD_E_BUSY);
        }
        QxRef<T> tool;
        if (!QueryDetectTool<T>(hDevice, eDetectType, tool.Out())) {
            return frame.nMissCode;
        }
        if (sRequest.bRefuseRunning && tool->IsAutoDetecting()) {
            return QXLD_E_BUSY;
        }
        CQxTrellonDeviceSink* pSink = MakeToolSink(hDevice, eDetectType, sRequest);
        if (pSink == nullptr) {
            return QXLD_E_POOL;
        }
        int nResult = configure(pSink);
        if (nResult != 0) {
            SafeRelease(&pSink);
            return nResult;
        }
        HandSinkToTool(tool.Get(), &pSink);
        nResult = steps(tool.Get());
        if (nResult == 0) {
            nResult = tool->StartAutoDetect(true);
        }
        if (nResult != 0 && sRequest.bClearOnFailure) {
            tool->ClearResultSink();
        }
        return nResult;
    });
}

}  // namespace qxexp
