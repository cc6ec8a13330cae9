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

constexpr uint32_t kPacketRecordSize = 32;
constexpr uint32_t kMinPoints = 2048;

struct SRecordSizes {
    uint32_t n3D;
    uint32_t n2D;
};

// By output type 0 to 6.
constexpr SRecordSizes kRecordSizes[7] = {{32, 20}, {12, 16}, {16, 16}, {16, 16}, {16, 16}, {32, 16}, {32, 16}};

bool IsBlockType(int32_t eDataType) { return eDataType >= 0 && eDataType <= 6; }

// Unlocks on every way out.
class CBlockLock {
public:
    explicit CBlockLock(IQxMemBlock* pIBlock) : m_pIBlock(pIBlock)
    {
        m_bLocked = m_pIBlock != nullptr && m_pIBlock->Lock(&m_sInfo);
    }
    ~CBlockLock()
    {
        if (m_bLocked) {
            m_pIBlock->Unlock();
        }
    }
    bool Locked() const { return m_bLocked; }
    const SQxMemBlockInfo& Info() const { return m_sInfo; }

private:
    IQxMemBlock* m_pIBlock;
    SQxMemBlockInfo m_sInfo{};
    bool m_bLocked = false;
};

// Type 0: the whole packet record, its pixels from the raw coordinates, index k, then the
// after-processing in double.
int32_t ConvertPositions(const uint8_t* pRecords, int32_t n, SQxLd3DPosition* p3D, SQxLd2DPosition* p2D,
                         const double* pdQ, int32_t nRightOffsetX, const SQxLaserResultAfterProcParam& sParam)
{
    int32_t k = 0;
    for (int32_t i = 0; i < n; ++i, pRecords += kPacketRecordSize) {
        SQxLd3DPosition& s3 = p3D[k];
        std::memcpy(&s3, pRecords, sizeof(s3));
        SQxLd2DPoint left{};
        SQxLd2DPoint right{};
        StereoProject3DTo2D(pdQ, &s3.dX, left, right, nRightOffsetX);
        s3.nIndex = k;
        p2D[k] = {k, left.nX, left.nY, right.nX, right.nY};
        if (AfterProcessLaserPoint<EQxTransformPrecision::Double>(sParam, &s3.dX)) {
            ++k;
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
    int32_t k = 0;
    for (int32_t i = 0; i < n; ++i, pRecords += kPacketRecordSize) {
        T xyz[3] = {static_cast<T>(QxReadPacket<double>(pRecords, 8)), static_cast<T>(QxReadPacket<double>(pRecords, 16)),
                    static_cast<T>(QxReadPacket<double>(pRecords, 24))};
        SQxLd2DPointPair& s2 = p2D[k];
        StereoProject3DTo2D(pdQ, xyz, s2.sLeft, s2.sRight, nRightOffsetX);
        if (AfterProcessLaserPoint<P>(sParam, xyz)) {
            uint8_t* pOut = p3D + static_cast<size_t>(k) * n3DSize;
            std::memset(pOut, 0, n3DSize);
            std::memcpy(pOut, xyz, sizeof(xyz));
            ++k;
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
    return kMinPoints * (s.n3D + s.n2D);
}

CQxDalboxDetectLaserBlock::CQxDalboxDetectLaserBlock() { m_sAfterProcParam.Init(); }

CQxDalboxDetectLaserBlock::~CQxDalboxDetectLaserBlock()
{
    SafeRelease(&m_pLeftSurface);
    SafeRelease(&m_pRightSurface);
    SafeRelease(&m_pSurfacePool);
    SafeRelease(&m_pResultData);
    SafeRelease(&m_pPointBlock);
    SafeRelease(&m_pMemBlockPool);
}

int CQxDalboxDetectLaserBlock::Init(IQxRandomMemBlockPool* pIMemBlockPool, IQxMemBlock* pIPacket,
                                    IQxSurfacePool* pISurfacePool, const SQxDetectImageInfo& sLeftInfo,
                                    const SQxDetectImageInfo& sRightInfo, const double dQMatrix[16],
                                    uint64_t nTimeStamp, uint64_t nFrameIndex, int32_t nRightOffsetX)
{
    SafeAddRef(pIMemBlockPool);
    SafeAddRef(pIPacket);
    SafeAddRef(pISurfacePool);
    SafeRelease(&m_pMemBlockPool);
    SafeRelease(&m_pResultData);
    SafeRelease(&m_pSurfacePool);
    m_pMemBlockPool = pIMemBlockPool;
    m_pResultData = pIPacket;
    m_pSurfacePool = pISurfacePool;
    m_sLeftImageInfo = sLeftInfo;
    m_sRightImageInfo = sRightInfo;
    if (dQMatrix != nullptr) {
        std::memcpy(m_dQMatrix, dQMatrix, sizeof(m_dQMatrix));
    }
    m_nTimeStamp = nTimeStamp;
    m_nFrameIndex = nFrameIndex;
    m_nRightOffsetX = nRightOffsetX;
    m_bNeedConvert = true;
    return 0;
}

void CQxDalboxDetectLaserBlock::Reset()
{
    SafeRelease(&m_pLeftSurface);
    SafeRelease(&m_pRightSurface);
    SafeRelease(&m_pSurfacePool);
    SafeRelease(&m_pResultData);
    m_nTimeStamp = 0;
    m_nFrameIndex = 0;
    m_bNeedConvert = true;
    m_sAfterProcParam.Init();
    std::memset(m_dQMatrix, 0, sizeof(m_dQMatrix));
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
    Convert(keResultDataType_Position);
    if (ppILeft != nullptr) {
        SafeAddRef(m_pLeftSurface);
        *ppILeft = m_pLeftSurface;
    }
    if (ppIRight != nullptr) {
        SafeAddRef(m_pRightSurface);
        *ppIRight = m_pRightSurface;
    }
    return true;
}

void CQxDalboxDetectLaserBlock::SetAfterProcParam(const SQxLaserResultAfterProcParam* pParam)
{
    if (pParam != nullptr && !m_sAfterProcParam.IsEqual(*pParam)) {
        m_sAfterProcParam = *pParam;
        m_bNeedConvert = true;
    }
}

float CQxDalboxDetectLaserBlock::GetSwingAngle(bool* pbValid)
{
    if (pbValid != nullptr) {
        *pbValid = false;
    }
    return 0.0f;
}

int CQxDalboxDetectLaserBlock::GetStep(double* pdTotal, double* pdStep)
{
    if (pdTotal != nullptr) {
        *pdTotal = m_sAfterProcParam.dTotleStep;
    }
    if (pdStep != nullptr) {
        *pdStep = m_sAfterProcParam.dStep;
    }
    return 0;
}

const void* CQxDalboxDetectLaserBlock::Get3DPoints(EQxResultDataType eType, int* pnCount)
{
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
    if (eDataType == m_eConvertedDataType && !m_bNeedConvert) {
        return m_nLastConvert;
    }
    // No count outlives the records it counted: a failed or empty conversion leaves none.
    _ClearPoints();
    SafeRelease(&m_pLeftSurface);
    SafeRelease(&m_pRightSurface);
    int nResult = 0;
    {
        CBlockLock oPacket(m_pResultData);
        if (!oPacket.Locked() || oPacket.Info().pData == nullptr || oPacket.Info().nLength < 4) {
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "CQxDalboxDetectLaserBlock: frame %llu has no usable packet",
                                 static_cast<unsigned long long>(m_nFrameIndex));
            nResult = QXLD_E_INVALID_ARG;
        } else {
            nResult = _ConvertLocked(eDataType, oPacket.Info().pData, oPacket.Info().nLength);
        }
    }
    m_bNeedConvert = false;
    m_eConvertedDataType = eDataType;
    m_nLastConvert = nResult;
    return nResult;
}

int CQxDalboxDetectLaserBlock::_ConvertLocked(int32_t eDataType, const uint8_t* pData, uint32_t nLength)
{
    // Packets are read with int32 offsets; a longer block is read up to that bound.
    nLength = std::min<uint32_t>(nLength, 0x7FFFFFFF);
    const uint32_t nHeader = QxLaserPacketHeaderSize(QxReadPacket<uint32_t>(pData, 0));
    if (nLength < nHeader + 4) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxDalboxDetectLaserBlock: frame %llu packet of %u bytes has no count",
                             static_cast<unsigned long long>(m_nFrameIndex), nLength);
        return QXLD_E_SHORT_PACKET;
    }
    const int32_t n = QxReadPacket<int32_t>(pData, nHeader);
    const uint64_t nRecordsEnd = nHeader + 4 + uint64_t(kPacketRecordSize) * uint64_t(n < 0 ? 0 : n);
    if (n < 0 || nRecordsEnd > nLength) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError,
                             "CQxDalboxDetectLaserBlock: frame %llu packet of %u bytes cannot hold its %d points",
                             static_cast<unsigned long long>(m_nFrameIndex), nLength, n);
        return QXLD_E_SHORT_PACKET;
    }
    if (n == 0 || !IsBlockType(eDataType)) {
        return 0;
    }
    const SRecordSizes& s = kRecordSizes[eDataType];
    // n is bounded by the packet (at most 2^26 records), so the size fits 32 bits.
    const uint64_t nNeeded = uint64_t(n) * (s.n3D + s.n2D);
    if (!_PrepareOutput(static_cast<uint32_t>(std::max<uint64_t>(nNeeded, QxDalboxLaserBlockMinSize(eDataType))))) {
        return QXLD_E_INVALID_ARG;
    }
    SQxMemBlockInfo sOut{};
    if (!m_pPointBlock->Lock(&sOut) || sOut.pData == nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxDalboxDetectLaserBlock: the output block does not lock");
        return QXLD_E_INVALID_ARG;
    }
    uint8_t* p3D = sOut.pData;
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
    QxDecodeLaserPacketImages(pData + nRecordsEnd, static_cast<int32_t>(nLength - nRecordsEnd), m_sLeftImageInfo,
                              m_sRightImageInfo, m_pSurfacePool, m_nFrameIndex, &m_pLeftSurface, &m_pRightSurface);
    return 0;
}

bool CQxDalboxDetectLaserBlock::_PrepareOutput(uint32_t nSize)
{
    if (m_pPointBlock != nullptr && m_nPointBlockSize >= nSize) {
        return true;
    }
    SafeRelease(&m_pPointBlock);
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
