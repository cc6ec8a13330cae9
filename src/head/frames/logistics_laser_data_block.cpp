/*
 * Holds one pushed laser frame and decodes its points on demand. Init takes references on the
 * frame and the pool and stores the stamps; nothing is decoded yet. The first call of either point
 * getter runs _ParsePoints, which lets _WholePoints locate the records and fills a point array and
 * a value array in a single pool buffer. m_bNeedsParse marks those arrays as stale: new parameters
 * set it, and the next request then drops the buffer and the pointers handed out before.
 */
#include "head/frames/logistics_laser_data_block.h"

#include <new>

#include "head/wire_bytes.h"
#include "kernel/log.h"
#include "kernel/safe.h"

namespace {

constexpr uint32_t kKindWord = 4;
// Offsets count from behind the kind word. With a header length of 256 and a section length of 104
// the tail starts at 256 - 24 - 104 = 128.
constexpr uint32_t kTailFromHeader = 24;     // the tail lies this far before header - section
constexpr uint32_t kCountInTail = 28;        // u16 point count of the 3D header
constexpr uint32_t kSectionOffsetAt = 8;     // u32 3D data offset in the offset table
constexpr uint32_t kOutBytesPerPoint = sizeof(SQxLd3DPosition) + sizeof(uint16_t);
constexpr double kFixedPoint = 1024.0;

}  // namespace

CQxLogisticsLaserDataBlock::~CQxLogisticsLaserDataBlock()
{
    SafeRelease(&m_pIPointBuffer);
    SafeRelease(&m_pIFrame);
    SafeRelease(&m_pIPool);
    SafeRelease(&m_pIAdditionData);
}

bool CQxLogisticsLaserDataBlock::Init(IQxRandomMemBlockPool* pIPool, IQxMemBlock* pIFrame,
                                      const SQxLogisticsLaserFrameInfo& sInfo)
{
    if (pIFrame == nullptr || pIPool == nullptr) {
        return false;
    }
    // The new reference is taken before the old one is dropped, so passing the frame already held
    // cannot destroy it in between.
    SafeAddRef(pIFrame);
    SafeRelease(&m_pIFrame);
    m_pIFrame = pIFrame;
    SafeAddRef(pIPool);
    SafeRelease(&m_pIPool);
    m_pIPool = pIPool;
    m_nTimeStamp = sInfo.nTimeStamp;
    m_nFrameIndex = sInfo.nFrameIndex;
    m_nEncodeNo = sInfo.nEncodeNo;
    m_nScanNo = sInfo.nScanNo;
    m_bLastLine = sInfo.bLastLine;
    m_bExtFlag = sInfo.bExtFlag;
    m_nHeaderLength = sInfo.nHeaderLength;
    m_nSectionLength = sInfo.nSectionLength;
    m_bNeedsParse = true;
    return true;
}

int CQxLogisticsLaserDataBlock::SetAfterProcParam(const SQxLaserResultAfterProcParam* pParam)
{
    // Null keeps the current parameters but still forces a new parse.
    if (pParam != nullptr) {
        m_sAfterProcParam = *pParam;
    }
    m_bNeedsParse = true;
    return 0;
}

const SQxLd3DPosition* CQxLogisticsLaserDataBlock::Get3DPoints(int* pnCount)
{
    _ParsePoints();
    if (pnCount != nullptr) {
        *pnCount = static_cast<int>(m_nPointCount);
    }
    return m_pPoints;
}

const uint16_t* CQxLogisticsLaserDataBlock::GetPointValues(int* pnCount)
{
    _ParsePoints();
    if (pnCount != nullptr) {
        *pnCount = static_cast<int>(m_nPointCount);
    }
    return m_pValues;
}

void CQxLogisticsLaserDataBlock::SetAdditionData(IQxLogisticsAdditionData* pIData)
{
    SafeAddRef(pIData);
    SafeRelease(&m_pIAdditionData);
    m_pIAdditionData = pIData;
}

bool CQxLogisticsLaserDataBlock::GetAdditionData(IQxLogisticsAdditionData** ppIData)
{
    if (ppIData == nullptr) {
        return false;
    }
    // The caller gets a reference of its own to release; with nothing attached it gets null and
    // false.
    SafeAddRef(m_pIAdditionData);
    *ppIData = m_pIAdditionData;
    return m_pIAdditionData != nullptr;
}

void CQxLogisticsLaserDataBlock::_Refuse(const char* szWhy, uint32_t nLength)
{
    // A new parse does not clear the flag, so a damaged frame warns once however often the
    // parameters change.
    if (!m_bBadFrameLogged) {
        m_bBadFrameLogged = true;
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "CQxLogisticsLaserDataBlock::ParsePoints: %u-byte frame: %s",
                             nLength, szWhy);
    }
}

uint32_t CQxLogisticsLaserDataBlock::_WholePoints(const uint8_t* pFrame, uint32_t nFrameLength,
                                                  const uint8_t** ppPoints)
{
    // Signed 64-bit, so a section longer than the header gives a negative tail that the next test
    // refuses, not a huge unsigned offset.
    const int64_t nTail = static_cast<int64_t>(m_nHeaderLength) - kTailFromHeader - m_nSectionLength;
    // With the tail at 128 the count occupies bytes 156 and 157, so at least 158 bytes are needed.
    if (nFrameLength < kSectionOffsetAt + 4 || nTail < 0 || nTail + kCountInTail + 2 > nFrameLength) {
        _Refuse("no 3D header inside it", nFrameLength);
        return 0;
    }
    const uint32_t nClaimed = QxWire::GetU16LE(pFrame + nTail + kCountInTail);
    // The stored offset counts from the tail, not from the frame start; the 64-bit sum cannot
    // wrap.
    const uint64_t nStart = static_cast<uint64_t>(nTail) + QxWire::GetU32LE(pFrame + kSectionOffsetAt);
    if (nStart > nFrameLength) {
        if (nClaimed != 0) {
            _Refuse("the points lie past its end", nFrameLength);
        }
        return 0;
    }
    // With 100 bytes left, 6 whole records fit; a count of 8 is then cut to 6 and logged.
    const uint64_t nFit = (nFrameLength - nStart) / kLogisticsLaserPoint;
    if (nClaimed > nFit) {
        _Refuse("fewer whole points than its count", nFrameLength);
    }
    *ppPoints = pFrame + nStart;
    return nClaimed > nFit ? static_cast<uint32_t>(nFit) : nClaimed;
}

void CQxLogisticsLaserDataBlock::_ParsePoints()
{
    if (!m_bNeedsParse || m_pIFrame == nullptr) {
        return;
    }
    // Old results go first and the flag is cleared before anything can fail. After a failure the
    // getters return null and zero, and no retry happens until SetAfterProcParam or Init sets the
    // flag.
    SafeRelease(&m_pIPointBuffer);
    m_pPoints = nullptr;
    m_pValues = nullptr;
    m_nPointCount = 0;
    m_bNeedsParse = false;

    SQxMemBlockInfo sInfo{};
    if (!m_pIFrame->Lock(&sInfo)) {
        _Refuse("not readable", 0);
        return;
    }
    const uint32_t nLength = sInfo.pData == nullptr ? 0 : sInfo.nLength;
    const uint8_t* pSource = nullptr;
    const uint32_t nPoints =
        nLength < kKindWord ? 0 : _WholePoints(sInfo.pData + kKindWord, nLength - kKindWord, &pSource);
    if (nLength < kKindWord) {
        _Refuse("no kind word", nLength);
    }
    // The count comes from 16 bits, so the size is at most 65535 * 34 + 7 bytes and fits 32 bits.
    if (nPoints != 0) {
        // Pool views need not be aligned: room to move the records to an 8-byte boundary.
        const uint32_t nBytes = nPoints * kOutBytesPerPoint + alignof(SQxLd3DPosition) - 1;
        SQxMemBlockInfo sOut{};
        if (!m_pIPool->RequestBlock(nBytes, &m_pIPointBuffer) || !m_pIPointBuffer->Lock(&sOut) ||
            sOut.pData == nullptr || sOut.nLength < nBytes) {
            if (m_pIPointBuffer != nullptr && sOut.pData != nullptr) {
                m_pIPointBuffer->Unlock();
            }
            SafeRelease(&m_pIPointBuffer);
            QxLogUtils::PrintLog(QxLogUtils::keLogError,
                                 "CQxLogisticsLaserDataBlock::ParsePoints: no buffer for %u points", nPoints);
            m_pIFrame->Unlock();
            return;
        }
        const uintptr_t nAddr = reinterpret_cast<uintptr_t>(sOut.pData);
        // Rounds up to the next multiple of 8: 0x1003 becomes 0x1008, 0x1008 stays.
        const uintptr_t nAligned = (nAddr + alignof(SQxLd3DPosition) - 1) & ~(uintptr_t{alignof(SQxLd3DPosition)} - 1);
        m_pPoints = reinterpret_cast<SQxLd3DPosition*>(nAligned);
        // Values start behind room for all records read, since the number of points kept is not
        // known yet.
        m_pValues = reinterpret_cast<uint16_t*>(m_pPoints + nPoints);
        m_pIPointBuffer->Unlock();
    }
    for (uint32_t i = 0; i < nPoints; ++i, pSource += kLogisticsLaserPoint) {
        // The slot is the number of points kept so far; a dropped point leaves the counter alone
        // and the next one overwrites its slot.
        SQxLd3DPosition& sOut = m_pPoints[m_nPointCount];
        sOut.nIndex = static_cast<int32_t>(m_nPointCount);
        sOut.reserved = 0;
        const double dZ = static_cast<int32_t>(QxWire::GetU32LE(pSource + 8)) / kFixedPoint;
        // One raw step is 1/1024, far above 1e-6, so this drops raw z of zero and below; raw 1536
        // gives 1.5 and passes.
        if (dZ < 0 || (dZ < 1e-6 && dZ > -1e-6)) {
            continue;
        }
        sOut.dX = static_cast<int32_t>(QxWire::GetU32LE(pSource)) / kFixedPoint;
        sOut.dY = static_cast<int32_t>(QxWire::GetU32LE(pSource + 4)) / kFixedPoint;
        sOut.dZ = dZ;
        if (!AfterProcessLaserPoint<EQxTransformPrecision::Double>(m_sAfterProcParam, &sOut.dX)) {
            continue;
        }
        m_pValues[m_nPointCount] = static_cast<uint16_t>(QxWire::GetU32LE(pSource + 12));
        ++m_nPointCount;
    }
    m_pIFrame->Unlock();
}

bool QxCreateLogisticsLaserDataBlock(IQxRandomMemBlockPool* pIPool, IQxMemBlock* pIFrame, uint64_t nTimeStamp,
                                     uint64_t nFrameIndex, int nEncodeNo, int nScanNo, bool bLastLine, bool bExtFlag,
                                     int nHeaderLength, int nSectionLength, IQxLogisticsLaserDataBlock** ppIBlock)
{
    if (ppIBlock == nullptr) {
        return false;
    }
    *ppIBlock = nullptr;
    CQxLogisticsLaserDataBlock* pBlock = new (std::nothrow) CQxLogisticsLaserDataBlock();
    if (pBlock == nullptr) {
        return false;
    }
    SQxLogisticsLaserFrameInfo sInfo;
    sInfo.nTimeStamp = nTimeStamp;
    sInfo.nFrameIndex = nFrameIndex;
    sInfo.nEncodeNo = nEncodeNo;
    sInfo.nScanNo = nScanNo;
    sInfo.bLastLine = bLastLine;
    sInfo.bExtFlag = bExtFlag;
    sInfo.nHeaderLength = nHeaderLength;
    sInfo.nSectionLength = nSectionLength;
    if (!pBlock->Init(pIPool, pIFrame, sInfo)) {
        pBlock->Release();
        return false;
    }
    *ppIBlock = pBlock;
    return true;
}
