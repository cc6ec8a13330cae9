/*
 * Decodes a packet of fixed fields followed by an image, and copies the stored values out through
 * getters that skip null outputs.
 */
#include "detect/red_dates_result.h"

#include "detect/packet_read.h"
#include "qxld/qxld_errors.h"

namespace {
constexpr uint32_t kRedDatesPacketSize = 104;
}

void CQxDetectRedDatesResult::GetDateTriple(double* pdFirst, double* pdSecond, double* pdThird)
{
    double* apOut[3] = {pdFirst, pdSecond, pdThird};
    for (int i = 0; i < 3; ++i) {
        if (apOut[i] != nullptr) {
            *apOut[i] = m_dDateTriple[i];
        }
    }
}

void CQxDetectRedDatesResult::GetDateBlock(uint8_t* pBlock16)
{
    if (pBlock16 != nullptr) {
        std::memcpy(pBlock16, m_byDateBlock, sizeof(m_byDateBlock));
    }
}

int CQxDetectRedDatesResult::ParseData(const void* pData, uint32_t nLength, IQxSurfacePool* pIPool)
{
    // This one test covers every fixed field read below.
    if (pData == nullptr || nLength < kRedDatesPacketSize) {
        return QXLD_E_FAILED;
    }
    const auto* p = static_cast<const uint8_t*>(pData);
    m_dDateValue = QxReadPacket<double>(p, 0);
    for (int i = 0; i < 3; ++i) {
        // The three values sit at offsets 16, 24 and 32; bytes 8 to 15 are not read.
        m_dDateTriple[i] = QxReadPacket<double>(p, 16 + 8 * static_cast<uint64_t>(i));
    }
    std::memcpy(m_byDateBlock, p + 40, sizeof(m_byDateBlock));
    // The image part starts at 104, right after the fixed fields. Its outcome does not change the
    // return value.
    _DecodeImage(p, kRedDatesPacketSize, nLength, pIPool);
    return 0;
}
