/*
 * Measures and walks byte ranges inside a head's packet without keeping state; both functions read
 * little-endian words and stay within the length the caller passes.
 */
#include "detect/dalbox_packet.h"

#include "head/wire_bytes.h"
#include "kernel/image_utils.h"
#include "kernel/log.h"

namespace QxDalboxPacket {

uint32_t HeaderSize(const uint8_t* pData, uint32_t nLength)
{
    if (pData == nullptr || nLength < 4) {
        return nLength;
    }
    const uint32_t nWord = QxWire::GetU32LE(pData);
    // The top byte decides first: 0x00000005 gives 0, 0x01000000 gives 12 and 0x01000002 gives 4.
    const uint32_t nHeader = (nWord & 0xFF000000u) == 0 ? 0 : ((nWord & 0x00FFFFFFu) == 0 ? 12 : 4);
    return nHeader <= nLength ? nHeader : nLength;
}

void DecodeImages(const uint8_t* pData, uint32_t nLength, const SQxDetectImageInfo& sLeft,
                  const SQxDetectImageInfo& sRight, IQxSurfacePool* pIPool, IQxSurface** ppILeft,
                  IQxSurface** ppIRight, const char* szWho)
{
    IQxSurface** ppSides[2] = {ppILeft, ppIRight};
    const SQxDetectImageInfo* pInfos[2] = {&sLeft, &sRight};
    // Exactly 4 bytes left end the loop, since a length word alone carries no image.
    for (int nSide = 0; nSide < 2 && nLength > 4; ++nSide) {
        const uint32_t nImage = QxWire::GetU32LE(pData);
        pData += 4;
        nLength -= 4;
        if (nImage > nLength) {
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "%s: %s image of %u bytes beyond the %u bytes left; skipped",
                                 szWho, nSide == 0 ? "left" : "right", nImage, nLength);
            return;
        }
        if (nImage > 0 && ppSides[nSide] != nullptr) {
            const SQxLd2DPoint sSize{pInfos[nSide]->nWidth, pInfos[nSide]->nHeight};
            if (!QxImageUtils::CompressData2Surface(pData, nImage, sSize, pIPool, ppSides[nSide])) {
                QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "%s: %s image not decoded", szWho,
                                     nSide == 0 ? "left" : "right");
            }
        }
        // The bytes are passed over even when the side was not wanted or failed to decode, so the
        // right image is still found.
        pData += nImage;
        nLength -= nImage;
    }
}

}  // namespace QxDalboxPacket
