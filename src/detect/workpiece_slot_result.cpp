/*
 * Decodes a packet with two variable-length record lists, slot lines and then points, followed by
 * an image. ParseData first works out from the two counts where each part starts and whether it
 * fits, and only then sizes the vectors and reads the records. Each record feeds a 2D and a 3D
 * vector at the same index, and the getters hand out those vectors.
 */
#include "detect/workpiece_slot_result.h"

#include "detect/packet_read.h"
#include "kernel/log.h"
#include "qxld/qxld_errors.h"

namespace {

constexpr uint64_t kSlotLineSize = 96;
constexpr uint64_t kSlotPointSize = 40;

}  // namespace

void CQxDetectWorkPieceSlotResult::Reset()
{
    // Clearing also ends the validity of pointers into these vectors, so a reader must be done
    // with the arrays before the next Reset or ParseData.
    m_vecLine3D.clear();
    m_vecLine2D.clear();
    m_vecPoint3D.clear();
    m_vecPoint2D.clear();
    _ReleaseImage();
}

const SQxLd3DLineResult* CQxDetectWorkPieceSlotResult::GetLine3DResult(int32_t* pnCount)
{
    return QxArrayOut(m_vecLine3D, pnCount);
}

const SQxLd2DLineResult* CQxDetectWorkPieceSlotResult::GetLine2DResult(int32_t* pnCount)
{
    return QxArrayOut(m_vecLine2D, pnCount);
}

const SQxLd3DPosition* CQxDetectWorkPieceSlotResult::Get3DResult(int32_t* pnCount)
{
    return QxArrayOut(m_vecPoint3D, pnCount);
}

const SQxLd2DPosition* CQxDetectWorkPieceSlotResult::Get2DResult(int32_t* pnCount)
{
    return QxArrayOut(m_vecPoint2D, pnCount);
}

int CQxDetectWorkPieceSlotResult::ParseData(const void* pData, int32_t nLength, IQxSurfacePool* pIPool)
{
    // Runs ahead of the argument check, so even a rejected packet empties the result.
    Reset();
    if (pData == nullptr || nLength <= 0) {
        return QXLD_E_FAILED;
    }
    const auto* p = static_cast<const uint8_t*>(pData);
    const auto nSize = static_cast<uint64_t>(nLength);
    // Both counts and every record must lie inside the packet before anything is read.
    uint64_t nLines = 0;
    uint64_t nPoints = 0;
    uint64_t nPointsAt = 0;
    bool bFits = nSize >= 8;
    if (bFits) {
        // The counts are widened to 64 bits, so the largest 32-bit count times 96 plus the offsets
        // cannot wrap and slip past the comparison. With 2 lines the point count lies at 8 + 192 =
        // 200, and the packet needs at least 204 bytes before it may be read.
        nLines = QxReadPacket<uint32_t>(p, 4);
        nPointsAt = 8 + kSlotLineSize * nLines;
        bFits = nPointsAt + 4 <= nSize;
    }
    if (bFits) {
        nPoints = QxReadPacket<uint32_t>(p, nPointsAt);
        // Continuing with 3 points, the records end at 204 + 120 = 324; a packet of exactly 324
        // bytes still fits and has no image bytes.
        bFits = nPointsAt + 4 + kSlotPointSize * nPoints <= nSize;
    }
    // When the line part already fails to fit, the point count was not read and is logged as 0.
    if (!bFits) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError,
                             "CQxDetectWorkPieceSlotResult: %llu lines and %llu points do not fit a packet of %d bytes",
                             static_cast<unsigned long long>(nLines), static_cast<unsigned long long>(nPoints),
                             nLength);
        return QXLD_E_SHORT_PACKET;
    }
    m_vecLine3D.resize(nLines);
    m_vecLine2D.resize(nLines);
    for (uint64_t i = 0; i < nLines; ++i) {
        const uint8_t* r = p + 8 + kSlotLineSize * i;
        const double dValue = QxReadPacket<double>(r, 8);
        // The record holds left-image pixels only, hence the four zeros ahead of the value, which
        // the 2D and 3D lines share.
        m_vecLine2D[i] = {QxPixelFromReal(QxReadPacket<double>(r, 40)), QxPixelFromReal(QxReadPacket<double>(r, 48)),
                          QxPixelFromReal(QxReadPacket<double>(r, 80)), QxPixelFromReal(QxReadPacket<double>(r, 88)),
                          0, 0, 0, 0, dValue};
        m_vecLine3D[i] = {QxReadPacket<double>(r, 16), QxReadPacket<double>(r, 24), QxReadPacket<double>(r, 32),
                          QxReadPacket<double>(r, 56), QxReadPacket<double>(r, 64), QxReadPacket<double>(r, 72),
                          dValue};
    }
    m_vecPoint3D.resize(nPoints);
    m_vecPoint2D.resize(nPoints);
    for (uint64_t j = 0; j < nPoints; ++j) {
        const uint8_t* r = p + nPointsAt + 4 + kSlotPointSize * j;
        // The index is the point's position in the packet, counted from 0; the record itself
        // supplies only pixels and coordinates.
        const auto nIndex = static_cast<int32_t>(j);
        m_vecPoint3D[j] = {nIndex, 0, QxReadPacket<double>(r, 16), QxReadPacket<double>(r, 24),
                           QxReadPacket<double>(r, 32)};
        m_vecPoint2D[j] = {nIndex, QxPixelFromReal(QxReadPacket<double>(r, 0)), QxPixelFromReal(QxReadPacket<double>(r, 8)),
                           0, 0};
    }
    _DecodeImage(p, nPointsAt + 4 + kSlotPointSize * nPoints, nSize, pIPool);
    return 0;
}
