// Detection-tool creation by kind.
#include <array>
#include <mutex>

#include "detect/detect.h"
#include "detect/detect_factory.h"
#include "detect/detect_line.h"
#include "detect/detect_rect.h"
#include "detect/detect_triangle.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "qxld/qxld_errors.h"
#include "sdk/application.h"

namespace {

// The creators of the tools that have joined; a kind without one creates nothing.
struct SCreators {
    // Guards both creator fields below. CreateDetect holds it only to copy a pointer, never while
    // a creator runs.
    std::mutex oLock;
    // Indexed by tool kind and null at the start. The slot of the multi-head laser kind stays
    // null, because SetDetectCreator refuses that kind.
    std::array<CQxApplication::DetectCreator, kDetectTypeCount> arrSingle{};
    CQxApplication::MultiDetectCreator fnMulti = nullptr;
};

SCreators& Creators()
{
    // A function-local static is built on first use and thread-safely, so tools can register from
    // their own static initialisers whatever the initialisation order.
    static SCreators s;
    return s;
}

// Device kinds a tool kind accepts (0: any).
bool DeviceKindFits(int eDetectType, int nDeviceType)
{
    // Device type 2, for example, passes for the laser kind but not for rebar or counter. A kind
    // not listed here accepts every device type.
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

// The Dalbox shape kinds (line, rectangle, triangle): the factory's detector bound to the one
// device; null when the factory makes none or the device refuses the bind.
template <class T>
IQxDetect* BindShapeDetector(IQxDetect* pIDetect, IQxDevice* pIDevice)
{
    // Takes over the caller's reference: it is passed on in the result, or released when the
    // object is of another class or the attach answers non-zero.
    auto* pDetector = dynamic_cast<T*>(pIDetect);
    if (pDetector == nullptr || pDetector->AttachDevice(pIDevice) != 0) {
        SafeRelease(&pIDetect);
        return nullptr;
    }
    return pIDetect;
}

IQxDetect* CreateShapeDetector(IQxDetectFactory* pIFactory, int eDetectType, IQxDevice* pIDevice)
{
    IQxDetect* pIDetect = nullptr;
    if (pIFactory == nullptr || !pIFactory->CreateDetect(eDetectType, &pIDetect) || pIDetect == nullptr) {
        return nullptr;
    }
    switch (eDetectType) {
    case keDetectType_Line:
        return BindShapeDetector<CQxDetectLine>(pIDetect, pIDevice);
    case keDetectType_Rect:
        return BindShapeDetector<CQxDetectRect>(pIDetect, pIDevice);
    case keDetectType_Triangle:
        return BindShapeDetector<CQxDetectTriangle>(pIDetect, pIDevice);
    default:
        SafeRelease(&pIDetect);
        return nullptr;
    }
}

// Must name the same kinds as the switch in CreateShapeDetector. A kind added only here would
// reach its default branch, where the new object is released again.
bool IsShapeKind(int eDetectType)
{
    return eDetectType == keDetectType_Line || eDetectType == keDetectType_Rect ||
           eDetectType == keDetectType_Triangle;
}

}  // namespace

void CQxApplication::SetDetectCreator(int eDetectType, DetectCreator fnCreator)
{
    // The range check must come before the array index. The multi-head laser kind has a different
    // creator signature and its own setter.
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
    // Lives on this stack frame and lends its pointers without adding references, so a creator
    // must not keep its address.
    const SQxDetectCreateParam sParam{m_pIAlgoFactory, m_pIDataCaptureEngine, m_pISurfacePool, m_pIMemPool};
    DetectCreator fnSingle = nullptr;
    MultiDetectCreator fnMulti = nullptr;
    {
        // The creator is copied here and called unlocked, so it may take long or register creators
        // itself without a deadlock.
        SCreators& s = Creators();
        std::lock_guard<std::mutex> guard(s.oLock);
        if (eDetectType == keDetectType_MultiDevLaser) {
            fnMulti = s.fnMulti;
        } else if (IsValidDetectType(eDetectType)) {
            fnSingle = s.arrSingle[static_cast<size_t>(eDetectType)];
        }
    }
    // Every device is checked before one is dereferenced below. An empty list passes this loop but
    // fails both size tests, so it ends as no tool made.
    for (IQxDevice* pIDevice : vetDevice) {
        if (pIDevice == nullptr) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxApplication::CreateDetect kind %d: a device is missing",
                                 eDetectType);
            return QXLD_E_CREATE_TOOL;
        }
    }
    IQxDetect* pIDetect = nullptr;
    bool bMade = false;
    // The multi-head kind needs at least two devices, the others exactly one. A registered creator
    // whose device type does not fit does not fall back to the shape detector, since that branch
    // requires a null creator.
    if (eDetectType == keDetectType_MultiDevLaser) {
        if (vetDevice.size() > 1 && fnMulti != nullptr) {
            bMade = fnMulti(&sParam, vetDevice, &pIDetect);
        }
    } else if (vetDevice.size() == 1 && fnSingle != nullptr &&
               DeviceKindFits(eDetectType, vetDevice.front()->GetDeviceType())) {
        bMade = fnSingle(&sParam, vetDevice.front(), &pIDetect);
    } else if (vetDevice.size() == 1 && fnSingle == nullptr && IsShapeKind(eDetectType)) {
        // The shape kinds have no creator of their own: the head detects, the factory's
        // detector only forwards.
        pIDetect = CreateShapeDetector(m_pIDetectFactory, eDetectType, vetDevice.front());
        bMade = pIDetect != nullptr;
    }
    // A creator must both answer true and deliver an object. On failure *ppIDetect is left as the
    // caller had it.
    if (!bMade || pIDetect == nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "CQxApplication::CreateDetect no tool of kind %d over %zu device(s)",
                             eDetectType, vetDevice.size());
        return QXLD_E_CREATE_TOOL;
    }
    *ppIDetect = pIDetect;
    return 0;
}
