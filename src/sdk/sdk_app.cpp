#include "sdk/sdk_app.h"

#include <atomic>

#include "detect/detect_color_mark.h"
#include "detect/detect_laser.h"
#include "kernel/kernel.h"
#include "kernel/late_release.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "qxld/qxld_errors.h"
#include "sdk/application.h"
#include "sdk/delivery_gate.h"
#include "sdk/device_center.h"
#include "sdk/exit_guard.h"
#include "sdk/notify_thread.h"
#include "sdk/tool_retire.h"
#include "tools/aggregate/detect_aggregate.h"
#include "tools/grain/trellon_detect_grain.h"
#include "tools/logistics/detect_logistics.h"
#include "tools/circle/detect_circle.h"
#include "tools/divrebar/detect_div_rebar.h"
#include "tools/infrared/detect_infrared_mark.h"
#include "detect/detect_3d_object.h"
#include "detect/detect_gangue.h"
#include "detect/detect_rebar.h"
#include "fusion/detect_multi_dev_laser.h"

namespace {
// Written only by SDKInit and SDKDestroy (one host thread); read by every export.
std::atomic<CQxApplication*> g_pApplication{nullptr};
}  // namespace

CQxApplication* GetApplication() { return g_pApplication.load(std::memory_order_acquire); }

namespace {

bool CreateLaserTool(const SQxDetectCreateParam* pParam, IQxDevice* pIDevice, IQxDetect** ppIDetect)
{
    IQxDetectLaser* pITool = nullptr;
    if (!QxCreateTrellonDetectLaser(pParam, pIDevice, &pITool)) {
        return false;
    }
    *ppIDetect = pITool;
    return true;
}

bool CreateColorMarkTool(const SQxDetectCreateParam* pParam, IQxDevice* pIDevice, IQxDetect** ppIDetect)
{
    return QxCreateCorvaneDetectColorMark(pParam, pIDevice, ppIDetect);
}

// Kinds 18 and 19 build the same mark tool; only a Dalbox head's mode parameter differs.
bool CreateInfraredMarkTool(const SQxDetectCreateParam* pParam, IQxDevice* pIDevice, IQxDetect** ppIDetect)
{
    return QxCreateDetectInfraredMark(true, pParam, pIDevice, ppIDetect);
}

bool CreateInfraredFaceMarkTool(const SQxDetectCreateParam* pParam, IQxDevice* pIDevice, IQxDetect** ppIDetect)
{
    return QxCreateDetectInfraredMark(false, pParam, pIDevice, ppIDetect);
}

// Kind 15: the laser-line tool over a group of heads.
bool CreateMultiDeviceLaserTool(const SQxDetectCreateParam* pParam, const std::vector<IQxDevice*>& vetDevice,
                                IQxDetect** ppIDetect)
{
    IQxDetectMultiDevLaser* pITool = nullptr;
    if (!QxCreateTrellonMultiDeviceDetectLaser(pParam, vetDevice, &pITool)) {
        return false;
    }
    *ppIDetect = pITool;
    return true;
}

}  // namespace

int SDKInit(int nInitValue)
{
    if (GetApplication() != nullptr) {
        return 0;
    }
    QxKernel::Init(3);
    QxLogUtils::Init();
    CQxApplication::SetDetectCreator(keDetectType_Laser, &CreateLaserTool);
    CQxApplication::SetDetectCreator(keDetectType_ColorMark, &CreateColorMarkTool);
    CQxApplication::SetDetectCreator(keDetectType_Aggregate, &QxCreateDetectAggregate);
    CQxApplication::SetDetectCreator(keDetectType_Grains, &QxCreateTrellonDetectGrain);
    CQxApplication::SetDetectCreator(keDetectType_Logistics, &QxCreateDetectLogistics);
    CQxApplication::SetDetectCreator(keDetectType_Circle, &QxCreateDetectCircle);
    CQxApplication::SetDetectCreator(keDetectType_InfraredMark, &CreateInfraredMarkTool);
    CQxApplication::SetDetectCreator(keDetectType_InfraredFaceMark, &CreateInfraredFaceMarkTool);
    CQxApplication::SetDetectCreator(keDetectType_DivRebar, &QxCreateDetectDivRebar);
    // Tools of Dalbox heads that detect by themselves.
    CQxApplication::SetDetectCreator(keDetectType_3DObject, &QxCreateDetect3DModelObject);
    CQxApplication::SetDetectCreator(keDetectType_Rebar, &QxCreateDetectRebar);
    CQxApplication::SetDetectCreator(keDetectType_Counter, &QxCreateDetectCounter);
    CQxApplication::SetDetectCreator(keDetectType_Gangue, &QxCreateDetectGangue);
    CQxApplication::SetMultiDeviceDetectCreator(&CreateMultiDeviceLaserTool);

    QxNotifyThread::Start();
    CQxApplication* pApp = nullptr;
    if (!CQxApplication::Create(nInitValue, &pApp)) {
        QxNotifyThread::Stop();
        return QXLD_E_NOT_INIT;
    }
    if (!pApp->Start()) {
        pApp->Shutdown();
        SafeRelease(&pApp);
        QxNotifyThread::Stop();
        return QXLD_E_NOT_INIT;
    }
    g_pApplication.store(pApp, std::memory_order_release);
    QxExitGuard::Arm();
    return 0;
}

namespace {

// The handle's tools, out of the registry and retired, then every gate left for the handle
// (its captures, its notifier). False when a wait would have closed a cycle of callbacks.
bool RetireDeviceTools(CQxSDKDeviceCenter* pCenter, void* hDevice, const char* szWho)
{
    bool bWaited = true;
    IQxDetect* apTools[kDetectTypeCount] = {};
    if (pCenter->TakeAllDetects(hDevice, apTools) == 0) {
        for (int i = 0; i < kDetectTypeCount; ++i) {
            bWaited = RetireTool(&apTools[i], hDevice, i, szWho) && bWaited;
        }
    }
    return CQxDeliveryGate::CloseFor(hDevice, -1, szWho) && bWaited;
}

}  // namespace

void SDKDestroy()
{
    // A stop or close a callback left to the finisher ends while the SDK is still whole.
    QxKernel::DrainReleased();
    CQxApplication* pApp = g_pApplication.exchange(nullptr, std::memory_order_acq_rel);
    if (pApp != nullptr) {
        QxRef<CQxSDKDeviceCenter> center;
        if (pApp->QueryDeviceCenter(center.Out())) {
            for (void* hDevice : center->Handles()) {
                RetireDeviceTools(center.Get(), hDevice, "QxLd_Destroy");
            }
        }
        // The callbacks of tools the host holds by handles of their own (several heads) end here too.
        CQxDeliveryGate::CloseFor(nullptr, -1, "QxLd_Destroy");
        pApp->Shutdown();
        SafeRelease(&pApp);
    }
    // Every gate is closed and no head reports any more: what is queued is never called.
    QxNotifyThread::Stop();
    QxKernel::DrainReleased();
    QxLogUtils::Destroy();
    QxKernel::Close();
}

void* SDKOpenDevice(const SQxLdDalboxInfo* pInfo, const SQxLdOpenParam* pParam, int* pError)
{
    CQxApplication* pApp = GetApplication();
    void* hDevice = nullptr;
    int nCode = QXLD_E_INVALID_ARG;
    if (pApp != nullptr) {
        QxRef<IQxDevice> device;
        nCode = pApp->OpenDevice(pInfo, pParam, device.Out());
        if (nCode == 0 && device) {
            QxRef<CQxSDKDeviceCenter> center;
            if (device->GetDeviceType() != 0 && pApp->QueryDeviceCenter(center.Out())) {
                hDevice = center->AddDevice(device.Get());
            }
            if (hDevice == nullptr) {
                nCode = QXLD_E_NOT_SUPPORTED;
            }
        }
    }
    if (pError != nullptr) {
        *pError = nCode;
    }
    return hDevice;
}

int SDKCloseDevice(void* hDevice)
{
    CQxApplication* pApp = GetApplication();
    QxRef<CQxSDKDeviceCenter> center;
    if (pApp == nullptr || !pApp->QueryDeviceCenter(center.Out())) {
        return 0;
    }
    // From a callback that another head's callback waits on: the device would wait for that
    // callback's thread. Its deliveries have ended; the finisher closes it once that has returned.
    if (!RetireDeviceTools(center.Get(), hDevice, "QxLd_CloseDevice")) {
        QxKernel::RunLate([hDevice] { SDKCloseDevice(hDevice); });
        return QXLD_E_BUSY;
    }
    QxRef<IQxDevice> device;
    if (center->GetDevice(hDevice, device.Out()) == 0 && device && pApp->IsValidDevice(device.Get())) {
        pApp->CloseDevice(device.Get());
    }
    center->RemovePair(hDevice);
    return 0;
}
