// Pieces shared by the result packets of Dalbox heads (circle and infrared-mark packets): the
// optional version header and the two compressed side images that end a packet.
#pragma once

#include <cstdint>

#include "detect/detect_factory.h"

class IQxSurface;
class IQxSurfacePool;

namespace QxDalboxPacket {

// Bytes of the header at the start of a packet of nLength bytes (0, 4 or 12); a packet too
// short for its header answers the whole length.
uint32_t HeaderSize(const uint8_t* pData, uint32_t nLength);

// The images behind the records: while more than 4 bytes remain, a u32 length and that many
// bytes of compressed image, left then right. A length of 0 leaves that side null; a length
// beyond the bytes left stops there (logged). Surfaces come with one reference each.
void DecodeImages(const uint8_t* pData, uint32_t nLength, const SQxDetectImageInfo& sLeft,
                  const SQxDetectImageInfo& sRight, IQxSurfacePool* pIPool, IQxSurface** ppILeft,
                  IQxSurface** ppIRight, const char* szWho);

}  // namespace QxDalboxPacket
