#include "profile/store_refs.h"

#include "detect/detect_laser.h"
#include "head/chain/kestrin_device.h"
#include "kernel/safe.h"

namespace QxStoreRefs {

bool Hold(IQxDevice* pIDevice, IQxDetectLaser* pITool, IQxKestrinDevice** ppIDevice, IQxDetectLaser** ppITool)
{
    Release(ppIDevice, ppITool);
    *ppIDevice = dynamic_cast<IQxKestrinDevice*>(pIDevice);
    SafeAddRef(*ppIDevice);
    *ppITool = pITool;
    SafeAddRef(*ppITool);
    return *ppIDevice != nullptr;
}

void Release(IQxKestrinDevice** ppIDevice, IQxDetectLaser** ppITool)
{
    SafeRelease(ppITool);
    SafeRelease(ppIDevice);
}

}  // namespace QxStoreRefs
