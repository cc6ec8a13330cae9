/*
 * Decodes one packet into two integers, a value and an image, which the getters then return.
 */
#include "detect/asparagus_result.h"

#include "detect/packet_read.h"
#include "qxld/qxld_errors.h"

namespace {
constexpr uint32_t kAsparagusPacketSize = 104;
}

void CQxDetectAsparagusResult::GetAsparagusIntegers(int32_t* pnFirst, int32_t* pnSecond)
{
    if (pnFirst != nullptr) {
        *pnFirst = m_nFirst;
    }
    if (pnSecond != nullptr) {
        *pnSecond = m_nSecond;
    }
}

int CQxDetectAsparagusResult::ParseData(const void* pData, uint32_t nLength, IQxSurfacePool* pIPool)
{
    // Tested before any read: the fixed fields end at byte 20 and the image offset of 104 stays
    // within the packet. Exactly 104 bytes pass, with no image bytes.
    if (pData == nullptr || nLength < kAsparagusPacketSize) {
        return QXLD_E_FAILED;
    }
    const auto* p = static_cast<const uint8_t*>(pData);
    // A 12.9 in the packet is stored as 12.
    m_nSecond = QxPixelFromReal(QxReadPacket<double>(p, 0));
    m_dValue = QxReadPacket<double>(p, 8);
    m_nFirst = QxReadPacket<int32_t>(p, 16);
    _DecodeImage(p, kAsparagusPacketSize, nLength, pIPool);
    return 0;
}
