/*
 * Chooses and builds the capture object that fits a device or a data source. For a device, a
 * creator set through the test hook is tried first; if it declines or leaves no object, the
 * device's kind number picks one of the real creators. The hook is shared by the whole process, so
 * it is read and replaced under g_oCreatorLock.
 */
#include "capture/data_capture_engine.h"

#include <mutex>

#include "capture/corvane_data_capture.h"
#include "capture/dalbox_data_capture.h"
#include "capture/source_data_capture.h"
#include "capture/trellon_data_capture.h"
#include "kernel/log.h"

namespace {

std::mutex g_oCreatorLock;
QxDeviceCaptureCreator g_fnTestCreator;

}  // namespace

void QxSetDeviceCaptureCreatorForTest(QxDeviceCaptureCreator fnCreator)
{
    std::lock_guard<std::mutex> guard(g_oCreatorLock);
    g_fnTestCreator = std::move(fnCreator);
}

// The capture classes of each device kind join here as they are built.
bool QxCreateDeviceCapture(IQxDevice* pIDevice, IQxDataCapture** ppICapture, bool* pbKnownKind)
{
    // A copy is taken so that the creator runs without the lock and could even replace the hook
    // without a deadlock.
    QxDeviceCaptureCreator fnCreator;
    {
        std::lock_guard<std::mutex> guard(g_oCreatorLock);
        fnCreator = g_fnTestCreator;
    }
    if (fnCreator && ppICapture != nullptr && fnCreator(pIDevice, ppICapture) && *ppICapture != nullptr) {
        if (pbKnownKind != nullptr) {
            *pbKnownKind = true;
        }
        return true;
    }
    // A null device counts as kind 0, which is unknown. *pbKnownKind is set before creation, so
    // true there with a false result means a known kind whose creation failed.
    const int nKind = pIDevice != nullptr ? pIDevice->GetDeviceType() : 0;
    const bool bKnown = nKind >= 1 && nKind <= 4;
    if (pbKnownKind != nullptr) {
        *pbKnownKind = bKnown;
    }
    if (nKind == 3) {
        return QxCreateCorvaneDataCapture(pIDevice, ppICapture);
    }
    if (nKind == 1) {
        return QxCreateDalboxDataCapture(pIDevice, ppICapture);
    }
    if (nKind == 2 || nKind == 4) {
        return QxCreateTrellonDataCapture(pIDevice, ppICapture);
    }
    if (bKnown) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "QxCreateDeviceCapture: no capture for device kind %d yet", nKind);
    } else {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "QxCreateDeviceCapture: device kind %d has no capture", nKind);
    }
    return false;
}

bool QxCreateDataSourceCapture(IQxDataSource* pIDataSource, IQxDataCapture** ppICapture)
{
    return QxCreateSourceDataCapture(pIDataSource, ppICapture);
}
