/*
 * Turns device handles into device references, has the application build a tool over them, and
 * ties that tool to the handles. Both creating functions go through CollectDevices and give the
 * device references back before returning. BeginDetect then enters the tool in the registry for
 * each handle, whereas CreateMultiDeviceDetect leaves its only reference with the caller.
 * EndDetect runs the other way, from registry slot to RetireTool.
 */
#include "sdk/detect_creation.h"

#include <vector>

#include "kernel/log.h"
#include "kernel/safe.h"
#include "qxld/qxld_errors.h"
#include "sdk/application.h"
#include "sdk/device_center.h"
#include "sdk/sdk_app.h"
#include "sdk/tool_retire.h"

namespace {

// The devices of the handles, one reference each; a null or unknown handle refuses the whole
// array, so no tool is ever created over a missing device.
int CollectDevices(CQxSDKDeviceCenter* pCenter, void* const* phDevice, int nDeviceCount,
                   std::vector<IQxDevice*>& vetDevice)
{
    if (phDevice == nullptr) {
        return QXLD_E_BAD_HANDLE;
    }
    if (nDeviceCount <= 0) {
        return QXLD_E_INVALID_ARG;
    }
    for (int i = 0; i < nDeviceCount; ++i) {
        IQxDevice* pIDevice = nullptr;
        const int nCode = phDevice[i] == nullptr ? QXLD_E_BAD_HANDLE : pCenter->GetDevice(phDevice[i], &pIDevice);
        if (nCode != 0 || pIDevice == nullptr) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "detection tool: handle %d of %d is %s", i, nDeviceCount,
                                 phDevice[i] == nullptr ? "null" : "unknown");
            SafeRelease(&pIDevice);
            SafeReleaseAll(vetDevice);
            // One code covers each failed look-up; the registry itself would report a null handle
            // as QXLD_E_NOT_SUPPORTED.
            return QXLD_E_BAD_HANDLE;
        }
        vetDevice.push_back(pIDevice);
    }
    return 0;
}

}  // namespace

int BeginDetect(void* const* phDevice, int nDeviceCount, int eDetectType)
{
    CQxApplication* pApp = GetApplication();
    QxRef<CQxSDKDeviceCenter> center;
    if (pApp == nullptr || !pApp->QueryDeviceCenter(center.Out())) {
        return QXLD_E_NOT_INIT;
    }
    std::vector<IQxDevice*> vetDevice;
    int nResult = CollectDevices(center.Get(), phDevice, nDeviceCount, vetDevice);
    if (nResult == 0) {
        // This reference ends with the block. What keeps the tool alive afterwards is the
        // reference each successful SetDetect took.
        QxRef<IQxDetect> tool;
        nResult = pApp->CreateDetect(vetDevice, eDetectType, tool.Out());
        for (int i = 0; nResult == 0 && i < nDeviceCount; ++i) {
            const int nCode = center->SetDetect(phDevice[i], eDetectType, tool.Get());
            if (nCode != 0) {
                QxLogUtils::PrintLog(QxLogUtils::keLogError, "BeginDetect: kind %d not registered (%d)", eDetectType,
                                     nCode);
                // A handle can be closed between the collection and its registration. If the third
                // of three fails, i is 2 and slots 0 and 1 are emptied again; tools that SetDetect
                // had already replaced there do not come back.
                for (int j = 0; j < i; ++j) {
                    center->ClearDetect(phDevice[j], eDetectType);
                }
                nResult = nCode;
            }
        }
    }
    SafeReleaseAll(vetDevice);
    return nResult;
}

// The parameter's address serves as an array of one, so a null handle is refused as an element,
// with QXLD_E_BAD_HANDLE.
int BeginDetect(void* hDevice, int eDetectType) { return BeginDetect(&hDevice, 1, eDetectType); }

bool EndDetect(void* hDevice, int eDetectType, const char* szWho)
{
    CQxApplication* pApp = GetApplication();
    QxRef<CQxSDKDeviceCenter> center;
    if (hDevice == nullptr || pApp == nullptr || !pApp->QueryDeviceCenter(center.Out())) {
        return true;
    }
    // Out of the registry first: an export arriving meanwhile finds no tool, as after the end.
    IQxDetect* pITool = nullptr;
    // An empty slot also gives 0, so pITool can still be null here.
    if (center->TakeDetect(hDevice, eDetectType, &pITool) == 0) {
        return RetireTool(&pITool, hDevice, eDetectType, szWho);
    }
    // An unknown handle or kind leaves nothing to end, which counts as success.
    return true;
}

int CreateMultiDeviceDetect(void* const* phDevice, int nDeviceCount, IQxDetect** ppIDetect)
{
    if (ppIDetect == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    CQxApplication* pApp = GetApplication();
    QxRef<CQxSDKDeviceCenter> center;
    if (pApp == nullptr || !pApp->QueryDeviceCenter(center.Out())) {
        return QXLD_E_NOT_INIT;
    }
    std::vector<IQxDevice*> vetDevice;
    int nResult = CollectDevices(center.Get(), phDevice, nDeviceCount, vetDevice);
    if (nResult == 0) {
        nResult = pApp->CreateDetect(vetDevice, keDetectType_MultiDevLaser, ppIDetect);
    }
    SafeReleaseAll(vetDevice);
    return nResult;
}
