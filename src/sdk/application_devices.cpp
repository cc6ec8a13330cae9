// The application's device operations: search, details, opening and closing.
#include <cstring>

#include "capture/data_capture_engine.h"
#include "head/chain/dalbox_device.h"
#include "kernel/device_manager.h"
#include "kernel/global_setting.h"
#include "kernel/log.h"
#include "kernel/mem_block.h"
#include "kernel/safe.h"
#include "qxld/qxld_errors.h"
#include "sdk/application.h"
#include "sdk/device_enum.h"
#include "sdk/sibling_libraries.h"

namespace {

struct SResolution {
    int32_t nWidth;
    int32_t nHeight;
};
// Indexed by nResolutionIndex. Both open paths limit the index to at most 5 before they read a
// row, so those checks must change together with the row count. Index 1 gives 1280 x 960 and index
// 2 the same turned, 960 x 1280. Row 0 is zero by zero: _OpenDalboxDevice refuses it, while
// _OpenWithParam uses it as the fallback.
constexpr SResolution kResolutionTable[] = {{0, 0}, {1280, 960}, {960, 1280}, {2048, 1520}, {1536, 2048}, {4096, 3040}};

void LogNoEnumerator() { QxLogUtils::PrintLog(QxLogUtils::keLogError, "DeviceManager is null Or DeviceFinder is null"); }

}  // namespace

int CQxApplication::ResearchDevice(int nFlags)
{
    if (m_pIDeviceEnum == nullptr) {
        LogNoEnumerator();
        return QXLD_E_NOT_INIT;
    }
    return m_pIDeviceEnum->ResearchDevice(nFlags);
}

int CQxApplication::QueryDeviceDetail(const char* szGUID, SQxLdEyeDeviceInfoEx* pInfo)
{
    if (m_pIDeviceEnum == nullptr) {
        LogNoEnumerator();
        return -1;
    }
    return m_pIDeviceEnum->QueryDeviceDetail(szGUID, pInfo);
}

bool CQxApplication::IsDeviceInUse(const char* szGUID, const char* szIP, SQxLdEyeDeviceInfoEx* pInfo)
{
    if (m_pIDeviceEnum == nullptr) {
        LogNoEnumerator();
        // False covers both a missing enumerator and a device not in use; only the log line tells
        // them apart.
        return false;
    }
    return m_pIDeviceEnum->IsDeviceInUse(szGUID, szIP, pInfo);
}

int CQxApplication::SetDeviceIpList(int nCount, const SQxLdDeviceIp* pList)
{
    if (m_pIDeviceEnum == nullptr) {
        LogNoEnumerator();
        return QXLD_E_NOT_INIT;
    }
    // The list goes to the global settings, not to the enumerator checked above. A negative count
    // becomes 0 first, because -1 cast to uint32_t would be 4294967295 entries.
    QxGlobalSetting::SetDeviceIpList(nCount > 0 ? static_cast<uint32_t>(nCount) : 0, pList);
    return 0;
}

int CQxApplication::ResetDalboxDevice(void* pHost)
{
    return CQxSiblingLibraries::Get().ResetDalboxDevice(pHost, m_pISurfacePool, m_pIMemPool);
}

int CQxApplication::TestLaserData(void* pData) { return CQxSiblingLibraries::Get().TestLaserData(pData); }

void CQxApplication::SetTrellonLogLevel(int nLevel) { CQxSiblingLibraries::Get().SetTrellonLogLevel(nLevel); }

// Gives back a device the manager already has, or creates, opens and registers a new one. pParam
// may be null. The two early error returns leave *ppIDevice unwritten; after them it is set, to
// null on failure.
int CQxApplication::OpenDevice(const SQxLdDalboxInfo* pInfo, const SQxLdOpenParam* pParam, IQxDevice** ppIDevice)
{
    if (pInfo == nullptr || m_pIDeviceManager == nullptr || ppIDevice == nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "%s InValid Param", "CQxApplication::OpenDevice");
        return QXLD_E_INVALID_ARG;
    }
    if (pInfo->bValid == 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "InValid Device");
        return QXLD_E_DEVICE_INFO;
    }
    int nResult = QXLD_E_OPEN_FAILED;
    IQxDevice* pIDevice = nullptr;
    // One byte longer than the field and zero-filled, so the copy is terminated even when the GUID
    // fills the whole field.
    char szGUID[sizeof(pInfo->szGUID) + 1] = {};
    std::memcpy(szGUID, pInfo->szGUID, sizeof(pInfo->szGUID));
    // A device found here is returned as it is: pParam is not applied to it.
    if (!m_pIDeviceManager->FindByGUID(szGUID, &pIDevice)) {
        IQxDevice* pINew = nullptr;
        if (m_pIDeviceEnum != nullptr && m_pIDeviceEnum->CreateDevice({pInfo, m_pIMemPool, m_pISurfacePool}, &pINew)) {
            nResult = _OpenWithParam(pINew, pParam);
            if (nResult == 0) {
                // Registered only after a successful open, so later lookups do not find a device
                // that failed to open.
                m_pIDeviceManager->AddDevice(pINew);
                pIDevice = pINew;
            } else {
                SafeRelease(&pINew);
            }
        }
    }
    *ppIDevice = pIDevice;
    // The pointer decides, not nResult, which still holds QXLD_E_OPEN_FAILED when the device was
    // found by its GUID.
    return pIDevice != nullptr ? 0 : nResult;
}

// Values out of range fall back instead of failing: index 7 with mode 3 opens a device of kind 2
// to 4 with row 0 and mode 3. A null pParam means row 0, mode 2 and bStopStream true. A kind
// outside 1 to 4 ends in QXLD_E_NOT_SUPPORTED.
int CQxApplication::_OpenWithParam(IQxDevice* pIDevice, const SQxLdOpenParam* pParam)
{
    int nIndex = 0;
    int nMode = 2;
    bool bStopStream = true;
    if (pParam != nullptr) {
        if (pParam->nResolutionIndex >= 0 && pParam->nResolutionIndex <= 5) {
            nIndex = pParam->nResolutionIndex;
        }
        if (pParam->nMode >= 0 && pParam->nMode <= 5) {
            nMode = pParam->nMode;
        }
        bStopStream = pParam->bStopStream;
    }
    int nResult = QXLD_E_NOT_SUPPORTED;
    const int nKind = pIDevice->GetDeviceType();
    if (nKind == 1) {
        // Takes the raw pParam, so the fallbacks above do not reach this kind.
        nResult = _OpenDalboxDevice(pIDevice, pParam);
    } else if (nKind >= 2 && nKind <= 4) {
        SQxDeviceOpenParam sOpenParam{};
        sOpenParam.nWidth = kResolutionTable[nIndex].nWidth;
        sOpenParam.nHeight = kResolutionTable[nIndex].nHeight;
        sOpenParam.nInitValue = m_nInitValue;
        sOpenParam.nMode = nMode;
        sOpenParam.bStopStream = bStopStream ? 1 : 0;
        nResult = pIDevice->Open(&sOpenParam);
    }
    if (nResult == 0) {
        pIDevice->SetDeviceListener(this);
    }
    return nResult;
}

int CQxApplication::_OpenDalboxDevice(IQxDevice* pIDevice, const SQxLdOpenParam* pParam)
{
    // Only a type check; the cast pointer is not kept, and Open goes through IQxDevice.
    if (dynamic_cast<IQxDalboxDevice*>(pIDevice) == nullptr) {
        return QXLD_E_NOT_SUPPORTED;
    }
    // This kind has no default resolution: a null pParam, index 0 or index 6 is an error.
    if (pParam == nullptr || pParam->nResolutionIndex < 1 || pParam->nResolutionIndex > 5) {
        return QXLD_E_RESOLUTION_INDEX;
    }
    SQxDeviceOpenParam sOpenParam{};
    sOpenParam.nWidth = kResolutionTable[pParam->nResolutionIndex].nWidth;
    sOpenParam.nHeight = kResolutionTable[pParam->nResolutionIndex].nHeight;
    sOpenParam.nInitValue = m_nInitValue;
    sOpenParam.nMode = pParam->nMode;
    sOpenParam.bStopStream = pParam->bStopStream ? 1 : 0;
    return pIDevice->Open(&sOpenParam);
}

bool CQxApplication::CloseDevice(IQxDevice* pIDevice)
{
    if (!IsValidDevice(pIDevice)) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "%s InValid Device", "CQxApplication::CloseDevice");
        return false;
    }
    // The result of the device's Close() is dropped here; true means only that the device was
    // valid.
    _CloseOneDevice(pIDevice);
    return true;
}

int CQxApplication::_CloseOneDevice(IQxDevice* pIDevice)
{
    if (pIDevice == nullptr || m_pIDeviceManager == nullptr) {
        return 0;
    }
    // The order matters: the device stops first, then leaves the capture engine and the manager,
    // and is closed last, when neither should still be using it.
    pIDevice->Stop();
    if (m_pIDataCaptureEngine != nullptr) {
        m_pIDataCaptureEngine->RemoveCapture(pIDevice);
    }
    // Keep the device alive across the manager's release.
    QxRef<IQxDevice> hold = QxRef<IQxDevice>::Share(pIDevice);
    m_pIDeviceManager->RemoveDevice(pIDevice);
    return pIDevice->Close();
}
