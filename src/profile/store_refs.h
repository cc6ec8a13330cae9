// The head and the laser tool a profile or configuration store holds for its one call, and
// the write of a stored record to that head.
#pragma once

#include <cstdint>

class IQxDetectLaser;
class IQxDevice;
class IQxKestrinDevice;

namespace QxStoreRefs {

// Releases what *ppIDevice and *ppITool hold, then keeps pIDevice as a Kestrin head (null when
// it is none) and pITool (may be null), one reference each. True when the head is kept.
bool Hold(IQxDevice* pIDevice, IQxDetectLaser* pITool, IQxKestrinDevice** ppIDevice, IQxDetectLaser** ppITool);

// Releases the tool, then the head.
void Release(IQxKestrinDevice** ppIDevice, IQxDetectLaser** ppITool);

// Writes a stored record of nLength bytes at nAddress of the head's memory over the one there,
// so that a cut write never leaves a record that reads whole (QxFramedRecord::WriteInPlace).
int WriteRecord(IQxKestrinDevice* pIDevice, uint32_t nAddress, const uint8_t* pData, uint32_t nLength);

}  // namespace QxStoreRefs
