/*
 * Manages the references to head and laser tool that a store keeps for its call, and writes
 * records into the head's memory.
 */
#include "profile/store_refs.h"

#include "detect/detect_laser.h"
#include "head/chain/kestrin_device.h"
#include "kernel/safe.h"
#include "profile/framed_record.h"

namespace QxStoreRefs {

bool Hold(IQxDevice* pIDevice, IQxDetectLaser* pITool, IQxKestrinDevice** ppIDevice, IQxDetectLaser** ppITool)
{
    Release(ppIDevice, ppITool);
    *ppIDevice = dynamic_cast<IQxKestrinDevice*>(pIDevice);
    SafeAddRef(*ppIDevice);
    *ppITool = pITool;
    SafeAddRef(*ppITool);
    // The tool is held even when this is false, so the owner must call Release in either case.
    return *ppIDevice != nullptr;
}

void Release(IQxKestrinDevice** ppIDevice, IQxDetectLaser** ppITool)
{
    SafeRelease(ppITool);
    SafeRelease(ppIDevice);
}

int WriteRecord(IQxKestrinDevice* pIDevice, uint32_t nAddress, const uint8_t* pData, uint32_t nLength)
{
    // WriteInPlace chooses the pieces and their order; the callback only turns record offsets into
    // head addresses.
    return QxFramedRecord::WriteInPlace(pData, nLength, [pIDevice, nAddress](uint32_t nOffset, const uint8_t* p, uint32_t n) {
        return pIDevice->WriteDeviceMemory(nAddress + nOffset, p, static_cast<int32_t>(n));
    });
}

}  // namespace QxStoreRefs
