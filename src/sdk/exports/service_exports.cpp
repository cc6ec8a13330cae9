// The SDK's service objects by id, the objects behind a handle, algorithm objects and the
// global service switches.
#include "capture/algo_factory.h"
#include "capture/device_core_data_reader.h"
#include "capture/laser_line_integral_meter.h"
#include "capture/test_factory.h"
#include "head/chain/ethernet_eye_config.h"
#include "head/chain/eye_device.h"
#include "head/eye_device_enumrator.h"
#include "head/trellon_info_interface.h"
#include "head/xilinx_eye_device_enumrator.h"
#include "kernel/global_setting.h"
#include "kernel/log.h"
#include "kernel/mem_block.h"
#include "kernel/surface_pool.h"
#include "net/tcp_client.h"
#include "net/tcp_server.h"
#include "qxld/qxld_service.h"
#include "sdk/application.h"
#include "sdk/exports/export_frame.h"

using namespace qxexp;

namespace {

// The answer for both an unknown id and an object that could not be made, so a caller cannot tell
// the two apart by the code.
constexpr int kNo = QXLD_E_NOT_SUPPORTED;

// Makes an object through make(I**) -> bool and writes it to the caller: 0, or -80000 when
// none was made.
template <typename I, typename Make>
int HandOut(void** ppObject, Make&& make)
{
    // The result is built in a typed local, so *ppObject is written only on success and keeps the
    // caller's old value on failure. Both tests are needed: a maker may return true and still
    // leave the pointer null, as the pool cases do when the application has no pool.
    I* pObject = nullptr;
    if (!make(&pObject) || pObject == nullptr) {
        return kNo;
    }
    *ppObject = pObject;
    return 0;
}

// The objects that need no SDK.
int QueryFreeObject(int nId, void** ppObject)
{
    switch (nId) {
    case QXLD_IID_DEBUG_PROFILE:
        return HandOut<IQxDebugProfile>(ppObject, [](IQxDebugProfile** pp) {
            // The factory reference is held only for this call; without a factory the && stops
            // before it is used and HandOut answers kNo.
            const QxRef<IQxTestFactory> factory = QxGetTestFactory();
            return factory && factory->GetDebugProfile(pp);
        });
    case QXLD_IID_INTEGRAL_METER:
        return HandOut<IQxLaserLineIntegralMeter>(ppObject, QxCreateLaserLineIntegralMeter);
    case QXLD_IID_ALGO_FACTORY:
        return HandOut<IQxEyeAlgoFactory>(ppObject, [](IQxEyeAlgoFactory** pp) {
            // The application's own factory is preferred, but this id must also work before the
            // SDK is initialised, so without an application the free function supplies one.
            CQxApplication* pApp = GetApplication();
            return pApp != nullptr ? pApp->QueryAlgoFactory(pp) : QxGetEyeAlgoFactory(pp);
        });
    // Any id that passes the first range test in QxLd_QueryInterface and has no case above lands
    // here. A new id inside that range therefore needs its own case, or the caller gets this
    // object under the wrong type. The cast to the interface comes before the conversion to void*,
    // so the address is the one a caller can cast back.
    default:
        // Not reference-counted: the caller deletes it.
        *ppObject = static_cast<IQxTrellonInfoInterface*>(new CQxTrellonInfoInterface(&ConvertDevice));
        return 0;
    }
}

// The objects of the application.
int QueryAppObject(CQxApplication* pApp, int nId, void** ppObject)
{
    // Both pools are fetched for every id, since several cases build on them. A reference that no
    // case detaches is released when the function returns.
    QxRef<IQxRandomMemBlockPool> pool;
    pApp->QueryMemPool(pool.Out());
    QxRef<IQxSurfacePool> surfaces;
    pApp->QuerySurfacePool(surfaces.Out());
    switch (nId) {
    case QXLD_IID_XILINX_ENUMRATOR:
        return HandOut<IQxEyeDeviceEnumrator>(ppObject, [&](IQxEyeDeviceEnumrator** pp) {
            return QxCreateXilinxEyeDeviceEnumrator(surfaces.Get(), pool.Get(), pp);
        });
    case QXLD_IID_MEM_POOL:
        // Detach passes this function's reference on to the caller instead of releasing it. An
        // empty pool detaches as null, which HandOut turns into kNo although the lambda returns
        // true.
        return HandOut<IQxRandomMemBlockPool>(ppObject, [&](IQxRandomMemBlockPool** pp) {
            *pp = pool.Detach();
            return true;
        });
    case QXLD_IID_TCP_SERVER:
        // The server is built on the memory pool, so a missing pool ends in kNo before the creator
        // is called.
        return HandOut<IQxTCPServer>(ppObject, [&](IQxTCPServer** pp) { return pool && QxCreateTCPServer(pool.Get(), pp); });
    case QXLD_IID_TCP_CLIENT:
        return HandOut<IQxTCPClient>(ppObject, [&](IQxTCPClient** pp) { return pool && QxCreateTCPClient(pool.Get(), pp); });
    case QXLD_IID_SURFACE_POOL:
        return HandOut<IQxSurfacePool>(ppObject, [&](IQxSurfacePool** pp) {
            *pp = surfaces.Detach();
            return true;
        });
    // As in QueryFreeObject, an id without a case falls through to this object; the second range
    // test in QxLd_QueryInterface keeps foreign ids out.
    default:
        return HandOut<IQxEthernetEyeConfig>(ppObject, [&](IQxEthernetEyeConfig** pp) {
            return pApp->QueryEthernetEyeConfig(pp);
        });
    }
}

// The algorithm object the factory makes by name for the handle's device.
int QueryAIObject(const char* szExport, void* hDevice, const char* szName, void** ppObject, char* szVersion)
{
    return DeviceCallArgs<IQxDevice>(Checked(szExport, kNo), hDevice, szName != nullptr && ppObject != nullptr,
        QXLD_E_INVALID_ARG, [&](IQxDevice* p) {
            // Stands in for the version buffer when the caller passed none, as QxLd_QueryAIObject
            // does, so CreateAlgoObject gets a place to write in both exports.
            char szLocal[64] = {};
            return GetApplication()->CreateAlgoObject(p, szName, ppObject, szVersion != nullptr ? szVersion : szLocal);
        });
}

}  // namespace

extern "C" {

QXLD_API int QxLd_QueryInterface(int nId, void** ppObject)
{
    return Guarded("QxLd_QueryInterface", QXLD_E_FAILED, [&]() -> int {
        if (ppObject == nullptr) {
            return QXLD_E_INVALID_ARG;
        }
        // These ids are served before the application is looked up, which is what lets them work
        // without an initialised SDK.
        if (nId >= QXLD_IID_DEBUG_PROFILE && nId <= QXLD_IID_TRELLON_INFO) {
            return QueryFreeObject(nId, ppObject);
        }
        // An id outside both ranges is refused before the application is tested, so it gives kNo
        // and not QXLD_E_NOT_INIT even when the SDK is down.
        if (nId < QXLD_IID_XILINX_ENUMRATOR || nId > QXLD_IID_ETHERNET_CONFIG) {
            return kNo;
        }
        CQxApplication* pApp = GetApplication();
        return pApp != nullptr ? QueryAppObject(pApp, nId, ppObject) : QXLD_E_NOT_INIT;
    });
}

QXLD_API void* QxLd_QueryHandle(QxLdDeviceHandle hDevice)
{
    return Guarded("QxLd_QueryHandle", static_cast<void*>(nullptr), [&]() -> void* {
        IQxDevice* pIDevice = nullptr;
        return hDevice != nullptr && ConvertDevice(hDevice, &pIDevice) ? pIDevice : nullptr;
    });
}

QXLD_API void* QxLd_QueryEyeHandle(QxLdDeviceHandle hDevice)
{
    // No status pointer is passed on, so each failure looks the same to the caller: a null handle.
    return DeviceValue<IQxEyeDevice, void*>(Checked("QxLd_QueryEyeHandle"), hDevice, nullptr, nullptr,
                                            [](IQxEyeDevice* p, int&) { return p->GetEyeHandle(); });
}

QXLD_API int QxLd_QueryDeviceData(QxLdDeviceHandle hDevice, void** ppReader)
{
    return DeviceCallArgs<IQxDevice>(Checked("QxLd_QueryDeviceData", kNo), hDevice, ppReader != nullptr,
        QXLD_E_INVALID_ARG, [&](IQxDevice* p) {
            return HandOut<IQxDeviceCoreDataReader>(ppReader, [&](IQxDeviceCoreDataReader** pp) {
                return QxCreateDeviceCoreDataReader(p, pp);
            });
        });
}

QXLD_API void* QxLd_QueryAlgoCore(QxLdDeviceHandle hDevice, int eDetectType)
{
    return Guarded("QxLd_QueryAlgoCore", static_cast<void*>(nullptr), [&]() -> void* {
        QxRef<IQxDetect> tool;
        if (hDevice == nullptr || !QueryDetectTool<IQxDetect>(hDevice, eDetectType, tool.Out())) {
            return nullptr;
        }
        QxRef<IQxEyeAlgo> algo;
        // A zero code alone is not enough; the algorithm must also be there before its handle is
        // read.
        if (tool->GetAlgo(algo.Out()) != 0 || !algo) {
            return nullptr;
        }
        // The tool and algo references end with this lambda, so the raw handle does not keep
        // either of them alive.
        return algo->GetAlgoHandle();
    });
}

QXLD_API int QxLd_QueryAIObject(QxLdDeviceHandle hDevice, const char* szName, void** ppObject)
{
    return QueryAIObject("QxLd_QueryAIObject", hDevice, szName, ppObject, nullptr);
}

QXLD_API int QxLd_QueryAIObjectEx(QxLdDeviceHandle hDevice, const char* szName, void** ppObject, char* szVersion)
{
    return QueryAIObject("QxLd_QueryAIObjectEx", hDevice, szName, ppObject, szVersion);
}

QXLD_API void QxLd_SetLogLevel(int nLevel, int nParam)
{
    GuardedVoid("QxLd_SetLogLevel", [&]() {
        CQxApplication* pApp = GetApplication();
        if (pApp == nullptr) {
            return;
        }
        // The bit of value 4 is set whatever the caller asks: 0 becomes 4, 1 becomes 5, and 4
        // stays 4. The level goes unchanged to both logs, and neither is touched without an
        // application.
        QxLogUtils::SetLogParam(nLevel, nParam | 4);
        pApp->SetTrellonLogLevel(nLevel);
    });
}

QXLD_API int QxLd_SysIdleProc(void)
{
    return SdkCall("QxLd_SysIdleProc", []() {
        GetApplication()->SysIdleProc();
        return 0;
    });
}

QXLD_API void QxLd_SetOutputROIImage(QxLdBool bEnable)
{
    // The switch is global and needs no application, so it can be set before the SDK is
    // initialised.
    GuardedVoid("QxLd_SetOutputROIImage", [&]() { QxGlobalSetting::SetOutputROIPicMode(bEnable); });
}

QXLD_API int QxLd_EnableSDKEveryNetSearch(QxLdBool bEnable)
{
    return SdkCall("QxLd_EnableSDKEveryNetSearch", [&]() {
        QxGlobalSetting::EnableEveryNetSearch(bEnable);
        return 0;
    });
}
}
