// Pieces every detection tool repeats: its creator and the start and stop of continuous
// detection through the capture engine.
#pragma once

#include <utility>

#include "capture/data_capture_engine.h"
#include "detect/detect.h"
#include "kernel/log.h"
#include "qxld/qxld_errors.h"

// A new tool of class T whose Init(args...) ran; with one reference, or null and false when
// Init failed (the tool is released).
template <typename T, typename... Args>
bool QxMakeTool(IQxDetect** ppIDetect, Args&&... args)
{
    if (ppIDetect == nullptr) {
        return false;
    }
    *ppIDetect = nullptr;
    auto* pTool = new T();
    if (!pTool->Init(std::forward<Args>(args)...)) {
        pTool->Release();
        return false;
    }
    *ppIDetect = pTool;
    return true;
}

// Starts or stops continuous detection of kind eDetectType on the device: -79993 without
// engine or device, 0 when it already is as asked, else the engine's answer (logged when not 0).
inline int QxToolAutoDetect(IQxDataCaptureEngine* pIEngine, IQxDevice* pIDevice, int eDetectType,
                            IQxDataCaptureCallBack* pICallBack, bool bStart, bool bRunning, const char* szTool)
{
    if (pIEngine == nullptr || pIDevice == nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "%s: no capture engine or device", szTool);
        return QXLD_E_NULL_INPUT;
    }
    if (bStart == bRunning) {
        return 0;
    }
    const int nResult = bStart ? pIEngine->StartAutoDetect(pIDevice, eDetectType, pICallBack, nullptr)
                               : pIEngine->StopAutoDetect(pIDevice);
    if (nResult != 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "%s: %s refused (%d)", szTool, bStart ? "start" : "stop", nResult);
    }
    return nResult;
}
