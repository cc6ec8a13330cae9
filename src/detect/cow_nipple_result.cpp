/*
 * Unpacks one detection packet into two parallel lists, where entry i of the 3D list and entry i
 * of the 2D list come from the same slot. ParseData checks both counts before it touches either
 * list, and the two getters then hand out the arrays it filled.
 */
#include "detect/cow_nipple_result.h"

#include "detect/packet_read.h"
#include "kernel/log.h"
#include "qxld/qxld_errors.h"

namespace {

constexpr uint64_t kNippleSlotSize = 128;
constexpr uint32_t kNippleHeaderSize = 16;

}  // namespace

void CQxDetectCowNippleResult::Reset()
{
    _ReleaseImage();
    m_vec2D.clear();
    m_vec3D.clear();
}

const SQxLd3DPosition* CQxDetectCowNippleResult::Get3DResult(int32_t* pnCount) { return QxArrayOut(m_vec3D, pnCount); }

const SQxLd2DPosition* CQxDetectCowNippleResult::Get2DResult(int32_t* pnCount) { return QxArrayOut(m_vec2D, pnCount); }

int CQxDetectCowNippleResult::ParseData(const void* pData, uint32_t nLength, IQxSurfacePool* pIPool)
{
    if (pData == nullptr || nLength < kNippleHeaderSize) {
        return QXLD_E_FAILED;
    }
    const auto* p = static_cast<const uint8_t*>(pData);
    const auto nSlots = QxReadPacket<int32_t>(p, 0);
    const auto nValid = QxReadPacket<int32_t>(p, 4);
    // The slot size is a 64-bit constant, so a huge count cannot wrap the product past the length
    // test.
    if (nSlots < 0 || nValid < 0 || nValid > nSlots ||
        8 + kNippleSlotSize * static_cast<uint64_t>(nSlots) > nLength) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError,
                             "CQxDetectCowNippleResult: %d of %d slots refused for a packet of %u bytes", nValid,
                             nSlots, nLength);
        return QXLD_E_FAILED;
    }
    m_vec3D.resize(static_cast<size_t>(nValid));
    m_vec2D.resize(static_cast<size_t>(nValid));
    for (int32_t i = 0; i < nValid; ++i) {
        const uint8_t* r = p + 8 + kNippleSlotSize * static_cast<uint64_t>(i);
        QxReadPointRecord(r, &m_vec3D[static_cast<size_t>(i)], &m_vec2D[static_cast<size_t>(i)]);
    }
    // The image follows all slots, used or not: with 4 slots and 1 valid point it starts at 8 + 4
    // * 128 = 520, not at 136.
    _DecodeImage(p, 8 + kNippleSlotSize * static_cast<uint64_t>(nSlots), nLength, pIPool);
    return 0;
}
