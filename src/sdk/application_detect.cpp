// Detection-tool creation by kind.
#include <array>
#include <mutex>

#include "detect/detect.h"
#include "kernel/log.h"
#include "qxld/qxld_errors.h"
#include "sdk/application.h"

namespace {

// The creators of the tools that have joined; a kind without one creates nothing.
struct SCreators {
    std::mutex oLock;
    std::array<CQxApplication::DetectCreator, kDetectTypeCount> arrSingle{};
    CQxApplication::MultiDetectCreator fnMulti = nullptr;
};

SCreators& Creators()
{
    static SCreators s;
    return s;
}

// Device kinds a tool kind accepts (0: any).
bool DeviceKindFits(int eDetectType, int nDeviceType)
{
    switch (eDetectType) {
    case keDetectType_Laser:
        return nDeviceType == 1 || nDeviceType == 2 || nDeviceType == 4;
    case keDetectType_Rebar:
    case keDetectType_Counter:
        return nDeviceType == 1;
    default:
        return true;
    }
}

}  // namespace

void CQxApplication::SetDetectCreator(int eDetectType, DetectCreator fnCreator)
{
    if (!IsValidDetectType(eDetectType) || eDetectType == keDetectType_MultiDevLaser) {
        return;
    }
    SCreators& s = Creators();
    std::lock_guard<std::mutex> guard(s.oLock);
    s.arrSingle[static_cast<size_t>(eDetectType)] = fnCreator;
}

void CQxApplication::SetMultiDeviceDetectCreator(MultiDetectCreator fnCreator)
{
    SCreators& s = Creators();
    std::lock_guard<std::mutex> guard(s.oLock);
    s.fnMulti = fnCreator;
}

int CQxApplication::CreateDetect(const std::vector<IQxDevice*>& vetDevice, int eDetectType, IQxDetect** ppIDetect)
{
    if (ppIDetect == nullptr) {
        return QXLD_E_CREATE_TOOL;
    }
    const SQxDetectCreateParam sParam{m_pIAlgoFactory, m_pIDataCaptureEngine, m_pISurfacePool, m_pIMemPool};
    DetectCreator fnSingle = nullptr;
    MultiDetectCreator fnMulti = nullptr;
    {
        SCreators& s = Creators();
        std::lock_guard<std::mutex> guard(s.oLock);
        if (eDetectType == keDetectType_MultiDevLaser) {
            fnMulti = s.fnMulti;
        } else if (IsValidDetectType(eDetectType)) {
            fnSingle = s.arrSingle[static_cast<size_t>(eDetectType)];
        }
    }
    for (IQxDevice* pIDevice : vetDevice) {
        if (pIDevice == nullptr) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxApplication::CreateDetect kind %d: a device is missing",
                                 eDetectType);
            return QXLD_E_CREATE_TOOL;
        }
    }
    IQxDetect* pIDetect = nullptr;
    bool bMade = false;
    if (eDetectType == keDetectType_MultiDevLaser) {
        if (vetDevice.size() > 1 && fnMulti != nullptr) {
            bMade = fnMulti(&sParam, vetDevice, &pIDetect);
        }
    } else if (vetDevice.size() == 1 && fnSingle != nullptr &&
               DeviceKindFits(eDetectType, vetDevice.front()->GetDeviceType())) {
        bMade = fnSingle(&sParam, vetDevice.front(), &pIDetect);
    }
    if (!bMade || pIDetect == nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "CQxApplication::CreateDetect no tool of kind %d over %zu device(s)",
                             eDetectType, vetDevice.size());
        return QXLD_E_CREATE_TOOL;
    }
    *ppIDetect = pIDetect;
    return 0;
}
