// The head and the laser tool a profile or configuration store holds for its one call.
#pragma once

class IQxDetectLaser;
class IQxDevice;
class IQxKestrinDevice;

namespace QxStoreRefs {

// Releases what *ppIDevice and *ppITool hold, then keeps pIDevice as a Kestrin head (null when
// it is none) and pITool (may be null), one reference each. True when the head is kept.
bool Hold(IQxDevice* pIDevice, IQxDetectLaser* pITool, IQxKestrinDevice** ppIDevice, IQxDetectLaser** ppITool);

// Releases the tool, then the head.
void Release(IQxKestrinDevice** ppIDevice, IQxDetectLaser** ppITool);

}  // namespace QxStoreRefs
