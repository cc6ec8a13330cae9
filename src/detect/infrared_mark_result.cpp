/*
 * Parses a head packet in the order of its bytes: a header, a count word, the mark records and
 * then the images. The marks are copied out and sorted before the packet is judged, so a short one
 * still leaves the marks that arrived whole. Reset drops the surfaces held from an earlier packet
 * before new ones are decoded into the same members.
 */
#include "detect/infrared_mark_result.h"

#include <algorithm>
#include <cstring>

#include "detect/dalbox_packet.h"
#include "head/frames/xilinx_infrared_mark_data_block.h"
#include "head/wire_bytes.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "kernel/surface.h"
#include "qxld/qxld_errors.h"

namespace {
// Records are copied byte for byte, so the struct's layout must stay equal to the one in the
// packet.
constexpr uint32_t kMarkRecordBytes = sizeof(SQxCircleMarkPosInfo);
}  // namespace

CQxDetectInfraredMarkResult::~CQxDetectInfraredMarkResult()
{
    SafeRelease(&m_pILeftSurface);
    SafeRelease(&m_pIRightSurface);
}

void CQxDetectInfraredMarkResult::Reset()
{
    SafeRelease(&m_pILeftSurface);
    SafeRelease(&m_pIRightSurface);
    m_vetMarkPos.clear();
    m_nTimeStamp = 0;
}

const SQxCircleMarkPosInfo* CQxDetectInfraredMarkResult::Get3DResult(int* pnCount)
{
    if (pnCount != nullptr) {
        *pnCount = static_cast<int>(m_vetMarkPos.size());
    }
    return m_vetMarkPos.empty() ? nullptr : m_vetMarkPos.data();
}

int CQxDetectInfraredMarkResult::ParseData(const void* pData, uint32_t nLength, IQxSurfacePool* pIPool,
                                           const SQxDetectImageInfo& sLeftImageInfo,
                                           const SQxDetectImageInfo& sRightImageInfo, uint64_t nTimeStamp,
                                           uint64_t nFrameIndex)
{
    if (pData == nullptr || nLength == 0) {
        return QXLD_E_NULL_INPUT;
    }
    Reset();  // a result parsed twice keeps nothing of the first packet
    m_nTimeStamp = nTimeStamp;
    m_nFrameIndex = nFrameIndex;
    const auto* p = static_cast<const uint8_t*>(pData);
    const uint32_t nHeader = QxDalboxPacket::HeaderSize(p, nLength);
    uint32_t nLeft = nLength - nHeader;
    p += nHeader;
    // The -1 stays when fewer than four bytes follow the header, and makes the packet count as
    // short below.
    int32_t nWord = -1;
    if (nLeft >= 4) {
        nWord = static_cast<int32_t>(QxWire::GetU32LE(p));
        p += 4;
        nLeft -= 4;
    }
    // The word is five times the number of marks: 15 claims three. If the remaining bytes hold
    // only two whole records, two are kept and the packet is reported as short.
    const uint32_t nClaimed = nWord > 0 ? static_cast<uint32_t>(nWord / 5) : 0;
    const uint32_t nRecords = std::min(nClaimed, nLeft / kMarkRecordBytes);
    m_vetMarkPos.resize(nRecords);
    if (nRecords > 0) {
        std::memcpy(m_vetMarkPos.data(), p, static_cast<size_t>(nRecords) * kMarkRecordBytes);
    }
    std::sort(m_vetMarkPos.begin(), m_vetMarkPos.end(), CompareMarkPos);
    // A word of 0 is valid and goes on to the images with no marks. A short packet stops here
    // without surfaces, since the images are expected only behind the full set of records.
    if (nWord < 0 || nRecords < nClaimed) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError,
                             "CQxDetectInfraredMarkResult: frame %llu: %u-byte packet claims count word %d; %u marks "
                             "kept",
                             static_cast<unsigned long long>(nFrameIndex), nLength, nWord, nRecords);
        return QXLD_E_SHORT_PACKET;
    }
    p += static_cast<size_t>(nRecords) * kMarkRecordBytes;
    nLeft -= nRecords * kMarkRecordBytes;
    QxDalboxPacket::DecodeImages(p, nLeft, sLeftImageInfo, sRightImageInfo, pIPool, &m_pILeftSurface,
                                 &m_pIRightSurface, "CQxDetectInfraredMarkResult");
    return 0;
}
