#include "capture/data_capture_engine.h"
#include "kernel/log.h"

// The capture classes of each device kind join here as they are built.
bool QxCreateDeviceCapture(IQxDevice* pIDevice, IQxDataCapture** ppICapture, bool* pbKnownKind)
{
    const int nKind = pIDevice != nullptr ? pIDevice->GetDeviceType() : 0;
    const bool bKnown = nKind >= 1 && nKind <= 4;
    if (pbKnownKind != nullptr) {
        *pbKnownKind = bKnown;
    }
    (void)ppICapture;
    if (bKnown) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "QxCreateDeviceCapture: no capture for device kind %d yet", nKind);
    }
    return false;
}

bool QxCreateDataSourceCapture(IQxDataSource* pIDataSource, IQxDataCapture** ppICapture)
{
    (void)pIDataSource;
    (void)ppICapture;
    QxLogUtils::PrintLog(QxLogUtils::keLogError, "QxCreateDataSourceCapture: no data-source capture yet");
    return false;
}
