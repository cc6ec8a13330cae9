/*
 * Fills a shape result from one packet in a fixed order: count, records, then whatever bytes
 * remain as the image. One template serves the three shapes; the constructors at the end supply
 * what differs, namely type, name, record size and decode function. The held image is reference
 * counted, and the setters and getters here keep that count balanced.
 */
#include "detect/shape_results.h"

#include <cstring>

#include "detect/detect.h"
#include "detect/packet_reader.h"
#include "detect/result_codes.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "kernel/surface.h"
#include "qxld/qxld_errors.h"

template <class I, class T2D, class T3D>
bool TQxShapeResult<I, T2D, T3D>::GetLRSurface(IQxSurface** ppILeft, IQxSurface**)
{
    if (ppILeft == nullptr) {
        return false;
    }
    // The caller receives its own reference and must release it, independently of the one this
    // result keeps.
    SafeAddRef(m_pISurface);
    *ppILeft = m_pISurface;
    return m_pISurface != nullptr;
}

template <class I, class T2D, class T3D>
void TQxShapeResult<I, T2D, T3D>::GetName(char* szName)
{
    if (szName != nullptr) {
        // strncpy pads with zeros up to 255 bytes and the terminator goes to index 255, so the
        // buffer must hold 256 bytes even for a name as short as "Line".
        std::strncpy(szName, m_szName, 255);
        szName[255] = '\0';
    }
}

template <class I, class T2D, class T3D>
void TQxShapeResult<I, T2D, T3D>::SetResultSurface(IQxSurface* pISurface)
{
    // The new reference is taken before the old one is dropped, so setting the image already held
    // cannot destroy it in between.
    SafeAddRef(pISurface);
    _ReleaseSurface();
    m_pISurface = pISurface;
}

template <class I, class T2D, class T3D>
void TQxShapeResult<I, T2D, T3D>::_ReleaseSurface()
{
    SafeRelease(&m_pISurface);
}

template <class I, class T2D, class T3D>
int TQxShapeResult<I, T2D, T3D>::ParseData(const void* pData, int32_t nLength, IQxSurfacePool* pIPool)
{
    if (pData == nullptr || nLength <= 0) {
        return QXLD_E_INVALID_ARG;
    }
    // Must precede the decoding: a packet without an image does not write m_pISurface, and the
    // previous frame's image would otherwise stay beside the new records.
    Reset();
    CQxPacketReader oReader(pData, static_cast<uint32_t>(nLength));
    int32_t nCount = 0;
    if (!oReader.Read(&nCount)) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "%s result: packet of %d bytes holds no count", m_szName,
                             nLength);
        return QXLD_E_SHORT_PACKET;
    }
    if (nCount <= 0) {
        return kQxNoRecords;
    }
    // The product is formed in 64 bits because a large count would wrap in 32: 20,000,000 line
    // records of 216 bytes make 4,320,000,000, which is above 4,294,967,295.
    const uint8_t* pRecords = oReader.Take(static_cast<uint64_t>(nCount) * m_nRecordSize);
    if (pRecords == nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "%s result: %d records of %u bytes do not fit in %d bytes",
                             m_szName, nCount, m_nRecordSize, nLength);
        return QXLD_E_SHORT_PACKET;
    }
    // Both vectors get the same length, so index i names the same shape in the 2D and the 3D list.
    m_vet2D.resize(static_cast<size_t>(nCount));
    m_vet3D.resize(static_cast<size_t>(nCount));
    for (size_t i = 0; i < m_vet2D.size(); ++i) {
        m_fnDecode(pRecords + i * m_nRecordSize, &m_vet2D[i], &m_vet3D[i]);
    }
    QxDecodePacketImage(pRecords + m_vet2D.size() * m_nRecordSize, oReader.Remaining(), pIPool, &m_pISurface);
    return 0;
}

// The member bodies are defined in this source file, so each interface and record combination must
// be instantiated here for other sources to link against it.
template class TQxShapeResult<IQxDetectLineResult, SQxLd2DLineResult, SQxLd3DLineResult>;
template class TQxShapeResult<IQxDetectRectResult, SQxLd2DRectResult, SQxLd3DRectResult>;
template class TQxShapeResult<IQxDetectTriangleResult, SQxLd2DTriangleResult, SQxLd3DTriangleResult>;

CQxDetectLineResult::CQxDetectLineResult()
    : TQxShapeResult(keDetectType_Line, "Line", kQxLineRecordSize, &QxDecodeLineRecord)
{
}

CQxDetectRectResult::CQxDetectRectResult()
    : TQxShapeResult(keDetectType_Rect, "Rect", kQxRectRecordSize, &QxDecodeRectRecord)
{
}

CQxDetectTriangleResult::CQxDetectTriangleResult()
    : TQxShapeResult(keDetectType_Triangle, "Triangle", kQxTriangleRecordSize, &QxDecodeTriangleRecord)
{
}
