/*
 * Decodes a laser packet lazily: Init stores the packet and marks it unconverted, and the first
 * getter that needs points or images runs Convert for its type. Convert drops the old points and
 * images, locks the packet and lets _ConvertLocked check the counts, size the output block, write
 * the records and decode the images behind them. Asking for the same type again reuses that
 * outcome. Asking for another type converts anew into the same storage, so pointers handed out
 * earlier must not be used after it.
 */
#include "detect/dalbox_detect_laser_block.h"

#include <algorithm>
#include <cstring>

#include "detect/laser_result.h"
#include "detect/packet_read.h"
#include "head/frames/coordinate_transforms.h"
#include "kernel/log.h"
#include "kernel/mem_block.h"
#include "kernel/safe.h"
#include "kernel/surface.h"
#include "kernel/surface_pool.h"
#include "qxld/qxld_errors.h"

namespace {

// Eight leading bytes, then x, y and z as doubles at 8, 16 and 24.
constexpr uint32_t kPacketRecordSize = 32;
// The floor keeps short lines of varying length from asking for a new block each time.
constexpr uint32_t kMinPoints = 2048;

struct SRecordSizes {
    uint32_t n3D;
    uint32_t n2D;
};

// By output type 0 to 6.
constexpr SRecordSizes kRecordSizes[7] = {{32, 20}, {12, 16}, {16, 16}, {16, 16}, {16, 16}, {32, 16}, {32, 16}};

// Guards the index into kRecordSizes, which has no entry for other values.
bool IsBlockType(int32_t eDataType) { return eDataType >= 0 && eDataType <= 6; }

// Points are converted in chunks: the coordinates are gathered first, so their pixels come
// from one branch-free (vectorised) projection pass before the after-processing.
constexpr int32_t kChunk = 256;

// Holds one chunk as separate coordinate arrays, the layout the batch projection takes. There is
// one row array because the right pixel reuses the left one's y.
template <class T>
struct SChunk {
    T x[kChunk];
    T y[kChunk];
    T z[kChunk];
    int32_t nLeftX[kChunk];
    int32_t nLeftY[kChunk];
    int32_t nRightX[kChunk];

    // Records [first, first + m) as T, and their pixels.
    void Load(const uint8_t* pRecords, int32_t m, const double* pdQ, int32_t nRightOffsetX)
    {
        // m must not exceed kChunk. Coordinates are narrowed to T before the projection, so for
        // float types the pixels come from the float values.
        for (int32_t c = 0; c < m; ++c, pRecords += kPacketRecordSize) {
            x[c] = static_cast<T>(QxReadPacket<double>(pRecords, 8));
            y[c] = static_cast<T>(QxReadPacket<double>(pRecords, 16));
            z[c] = static_cast<T>(QxReadPacket<double>(pRecords, 24));
        }
        QxTransformDetail::ProjectIntBatch<false>(pdQ, x, y, z, static_cast<uint32_t>(m), nLeftX, nLeftY, nRightX,
                                                  nRightOffsetX);
    }
};

// Type 0: the whole packet record, its pixels from the raw coordinates, index k, then the
// after-processing in double.
int32_t ConvertPositions(const uint8_t* pRecords, int32_t n, SQxLd3DPosition* p3D, SQxLd2DPosition* p2D,
                         const double* pdQ, int32_t nRightOffsetX, const SQxLaserResultAfterProcParam& sParam)
{
    SChunk<double> chunk;
    int32_t k = 0;
    for (int32_t nFirst = 0; nFirst < n; nFirst += kChunk) {
        // The last chunk takes the remainder: 600 points run as 256, 256 and 88.
        const int32_t m = std::min(kChunk, n - nFirst);
        const uint8_t* pChunk = pRecords + size_t(nFirst) * kPacketRecordSize;
        chunk.Load(pChunk, m, pdQ, nRightOffsetX);
        for (int32_t c = 0; c < m; ++c) {
            // The record is built in place at slot k, and k advances when after-processing keeps
            // the point. A dropped point is overwritten by the next one: if the second of three is
            // dropped, the third lands in slot 1 with index 1 and the count is 2. Since k never
            // passes the number of points read, the slots stay within the n reserved.
            SQxLd3DPosition& s3 = p3D[k];
            std::memcpy(&s3, pChunk + size_t(c) * kPacketRecordSize, sizeof(s3));
            s3.nIndex = k;
            p2D[k] = {k, chunk.nLeftX[c], chunk.nLeftY[c], chunk.nRightX[c], chunk.nLeftY[c]};
            if (AfterProcessLaserPoint<EQxTransformPrecision::Double>(sParam, &s3.dX)) {
                ++k;
            }
        }
    }
    return k;
}

// Types 1 to 6: the coordinates as T (float or double) at the start of each n3DSize-byte
// record, the pixel pair after them.
template <class T, EQxTransformPrecision P>
int32_t ConvertCoordinates(const uint8_t* pRecords, int32_t n, uint8_t* p3D, uint32_t n3DSize, SQxLd2DPointPair* p2D,
                           const double* pdQ, int32_t nRightOffsetX, const SQxLaserResultAfterProcParam& sParam)
{
    SChunk<T> chunk;
    int32_t k = 0;
    for (int32_t nFirst = 0; nFirst < n; nFirst += kChunk) {
        const int32_t m = std::min(kChunk, n - nFirst);
        chunk.Load(pRecords + size_t(nFirst) * kPacketRecordSize, m, pdQ, nRightOffsetX);
        for (int32_t c = 0; c < m; ++c) {
            T xyz[3] = {chunk.x[c], chunk.y[c], chunk.z[c]};
            // Written before the point is known to be kept, as a rejected pair is overwritten or
            // lies past the returned count. The pixels belong to the coordinates before
            // after-processing.
            p2D[k] = {{chunk.nLeftX[c], chunk.nLeftY[c]}, {chunk.nRightX[c], chunk.nLeftY[c]}};
            if (AfterProcessLaserPoint<P>(sParam, xyz)) {
                uint8_t* pOut = p3D + static_cast<size_t>(k) * n3DSize;
                // The block is reused, so old bytes would show behind the coordinates: three
                // floats leave 4 bytes of a 16-byte record, three doubles leave 8 of 32.
                std::memset(pOut, 0, n3DSize);
                std::memcpy(pOut, xyz, sizeof(xyz));
                ++k;
            }
        }
    }
    return k;
}

}  // namespace

uint32_t QxDalboxLaserBlockMinSize(int32_t eDataType)
{
    if (!IsBlockType(eDataType)) {
        return 0;
    }
    const SRecordSizes& s = kRecordSizes[eDataType];
    // Type 0 gives 2048 * (32 + 20) = 106496 bytes, type 1 gives 2048 * (12 + 16) = 57344.
    return kMinPoints * (s.n3D + s.n2D);
}

CQxDalboxDetectLaserBlock::~CQxDalboxDetectLaserBlock()
{
    SafeRelease(&m_pPointBlock);
    SafeRelease(&m_pMemBlockPool);
}

int CQxDalboxDetectLaserBlock::Init(IQxRandomMemBlockPool* pIMemBlockPool, IQxMemBlock* pIPacket,
                                    IQxSurfacePool* pISurfacePool, const SQxDetectImageInfo& sLeftInfo,
                                    const SQxDetectImageInfo& sRightInfo, const double dQMatrix[16],
                                    uint64_t nTimeStamp, uint64_t nFrameIndex, int32_t nRightOffsetX)
{
    // The new reference is taken before the old one is dropped, so passing the pool already held
    // cannot destroy it.
    SafeAddRef(pIMemBlockPool);
    SafeRelease(&m_pMemBlockPool);
    m_pMemBlockPool = pIMemBlockPool;
    _AttachPacket(pIPacket, pISurfacePool, sLeftInfo, sRightInfo, dQMatrix, nTimeStamp, nFrameIndex, nRightOffsetX);
    m_bNeedConvert = true;
    return 0;
}

void CQxDalboxDetectLaserBlock::Reset()
{
    _ClearFrame();
    _ClearPoints();
}

void CQxDalboxDetectLaserBlock::GetName(char* szName)
{
    if (szName != nullptr) {
        std::strncpy(szName, "Laser", 255);
        szName[255] = '\0';
    }
}

bool CQxDalboxDetectLaserBlock::GetLRSurface(IQxSurface** ppILeft, IQxSurface** ppIRight)
{
    // Images are decoded as part of a conversion. If the current points are of another type, this
    // converts to positions and replaces them.
    Convert(keResultDataType_Position);
    _HandOutImages(ppILeft, ppIRight);
    return true;
}

void CQxDalboxDetectLaserBlock::SetAfterProcParam(const SQxLaserResultAfterProcParam* pParam) { _SetAfterProc(pParam); }

float CQxDalboxDetectLaserBlock::GetSwingAngle(bool* pbValid)
{
    if (pbValid != nullptr) {
        *pbValid = false;
    }
    return 0.0f;
}

int CQxDalboxDetectLaserBlock::GetStep(double* pdTotal, double* pdStep)
{
    _GetStep(pdTotal, pdStep);
    return 0;
}

const void* CQxDalboxDetectLaserBlock::Get3DPoints(EQxResultDataType eType, int* pnCount)
{
    // A failed conversion shows here as a count of 0 and a null pointer. A following Get2DPoints
    // with the same type does not convert again, so record i of both arrays is the same point.
    Convert(eType);
    if (pnCount != nullptr) {
        *pnCount = m_nPointCount;
    }
    return m_nPointCount > 0 ? m_pPoint3DBuffer : nullptr;
}

const void* CQxDalboxDetectLaserBlock::Get2DPoints(EQxResultDataType eType, int* pnCount)
{
    Convert(eType);
    if (pnCount != nullptr) {
        *pnCount = m_nPointCount;
    }
    return m_nPointCount > 0 ? m_pPoint2DBuffer : nullptr;
}

void CQxDalboxDetectLaserBlock::_ClearPoints()
{
    m_nPointCount = 0;
    m_pPoint3DBuffer = nullptr;
    m_pPoint2DBuffer = nullptr;
}

int CQxDalboxDetectLaserBlock::Convert(int32_t eDataType)
{
    // Failures are remembered too: a bad packet is not decoded again for the same type until a new
    // conversion is called for.
    if (eDataType == m_eConvertedDataType && !m_bNeedConvert) {
        return m_nLastConvert;
    }
    // No count outlives the records it counted: a failed or empty conversion leaves none.
    _ClearPoints();
    _ReleaseImages();
    int nResult = 0;
    {
        // The lock object's scope also covers the image decoding, which reads from the packet's
        // bytes.
        CQxBlockLock oPacket(m_pResultData);
        if (!oPacket.Usable()) {
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "CQxDalboxDetectLaserBlock: frame %llu has no usable packet",
                                 static_cast<unsigned long long>(m_nFrameIndex));
            nResult = QXLD_E_INVALID_ARG;
        } else {
            nResult = _ConvertLocked(eDataType, oPacket.Data(), static_cast<uint32_t>(oPacket.Length()));
        }
    }
    m_bNeedConvert = false;
    m_eConvertedDataType = eDataType;
    m_nLastConvert = nResult;
    return nResult;
}

int CQxDalboxDetectLaserBlock::_ConvertLocked(int32_t eDataType, const uint8_t* pData, uint32_t nLength)
{
    const uint32_t nHeader = QxLaserPacketHeaderSize(QxReadPacket<uint32_t>(pData, 0));
    if (nLength < nHeader + 4) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxDalboxDetectLaserBlock: frame %llu packet of %u bytes has no count",
                             static_cast<unsigned long long>(m_nFrameIndex), nLength);
        return QXLD_E_SHORT_PACKET;
    }
    const int32_t n = QxReadPacket<int32_t>(pData, nHeader);
    // Computed in 64 bits: 134217728 points need 4294967296 bytes, which would wrap to 0 in 32
    // bits and pass the test. A negative count is taken as 0 here and refused just below.
    const uint64_t nRecordsEnd = nHeader + 4 + uint64_t(kPacketRecordSize) * uint64_t(n < 0 ? 0 : n);
    if (n < 0 || nRecordsEnd > nLength) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError,
                             "CQxDalboxDetectLaserBlock: frame %llu packet of %u bytes cannot hold its %d points",
                             static_cast<unsigned long long>(m_nFrameIndex), nLength, n);
        return QXLD_E_SHORT_PACKET;
    }
    // Both cases succeed with no points, and return before an output block is requested or the
    // images are decoded.
    if (n == 0 || !IsBlockType(eDataType)) {
        return 0;
    }
    const SRecordSizes& s = kRecordSizes[eDataType];
    // n is bounded by the packet (at most 2^26 records), so the size fits 32 bits.
    const uint64_t nNeeded = uint64_t(n) * (s.n3D + s.n2D);
    // 100 points of type 0 need 5200 bytes but ask for the minimum of 106496; 3000 points need
    // 156000 and ask for that.
    if (!_PrepareOutput(static_cast<uint32_t>(std::max<uint64_t>(nNeeded, QxDalboxLaserBlockMinSize(eDataType))))) {
        return QXLD_E_INVALID_ARG;
    }
    SQxMemBlockInfo sOut{};
    if (!m_pPointBlock->Lock(&sOut) || sOut.pData == nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxDalboxDetectLaserBlock: the output block does not lock");
        return QXLD_E_INVALID_ARG;
    }
    uint8_t* p3D = sOut.pData;
    // The 2D part starts after room for all n points, not after the kept ones: 1000 points of type
    // 1 put it at byte 12000 even if 900 remain.
    uint8_t* p2D = sOut.pData + uint64_t(n) * s.n3D;
    const uint8_t* pRecords = pData + nHeader + 4;
    int32_t k = 0;
    switch (eDataType) {
    case keResultDataType_Position:
        k = ConvertPositions(pRecords, n, reinterpret_cast<SQxLd3DPosition*>(p3D), reinterpret_cast<SQxLd2DPosition*>(p2D),
                             m_dQMatrix, m_nRightOffsetX, m_sAfterProcParam);
        break;
    case keResultDataType_PointDColor:
        k = ConvertCoordinates<double, EQxTransformPrecision::Double>(
            pRecords, n, p3D, s.n3D, reinterpret_cast<SQxLd2DPointPair*>(p2D), m_dQMatrix, m_nRightOffsetX,
            m_sAfterProcParam);
        break;
    // The remaining block types store their coordinates as float.
    default:
        k = ConvertCoordinates<float, EQxTransformPrecision::Float>(
            pRecords, n, p3D, s.n3D, reinterpret_cast<SQxLd2DPointPair*>(p2D), m_dQMatrix, m_nRightOffsetX,
            m_sAfterProcParam);
        break;
    }
    m_pPoint3DBuffer = p3D;
    m_pPoint2DBuffer = p2D;
    m_nPointCount = k;
    m_pPointBlock->Unlock();
    // Whatever follows the last record is image data; the length check above keeps this size from
    // going negative.
    _DecodeImages(pData + nRecordsEnd, static_cast<int32_t>(nLength - nRecordsEnd));
    return 0;
}

bool CQxDalboxDetectLaserBlock::_PrepareOutput(uint32_t nSize)
{
    // The block grows but does not shrink, and its capacity is counted in bytes: the 106496 bytes
    // of a type 0 minimum also serve 3803 points of type 1.
    if (m_pPointBlock != nullptr && m_nPointBlockSize >= nSize) {
        return true;
    }
    SafeRelease(&m_pPointBlock);
    // Cleared before the request, so a failure leaves no size recorded for a block that is gone.
    m_nPointBlockSize = 0;
    if (m_pMemBlockPool == nullptr || !m_pMemBlockPool->RequestBlock(nSize, &m_pPointBlock) ||
        m_pPointBlock == nullptr) {
        m_pPointBlock = nullptr;
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxDalboxDetectLaserBlock: no output block of %u bytes", nSize);
        return false;
    }
    m_nPointBlockSize = nSize;
    return true;
}
