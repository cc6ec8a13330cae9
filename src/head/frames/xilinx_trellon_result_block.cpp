/*
 * Holds the raw data of one laser frame with its images and converts the points to records only
 * when someone asks. Get3DPoints and Get2DPoints share one cached conversion per record kind, and
 * a generation number, raised when SetAfterProcParam brings different parameters, marks the cached
 * ones as stale. ConvertPoints writes into caller arrays and bypasses that cache. A conversion
 * also leaves the coal figures, the tear lists and the kept part counts behind, so their getters
 * report the latest conversion and have to be called after one. One mutex guards the parameters
 * and everything a conversion writes.
 */
#include "head/frames/xilinx_trellon_result_block.h"

#include <algorithm>
#include <cstring>

#include "head/frames/logistics_addition_data.h"
#include "head/wire_bytes.h"
#include "kernel/global_setting.h"
#include "kernel/log.h"
#include "kernel/mem_block.h"
#include "kernel/surface.h"
#include "qxld/qxld_errors.h"

namespace {

// Replaces a held reference. The new object gains its reference before the old one loses its own,
// so assigning the object already held cannot destroy it in between.
template <class T>
void Hold(T*& pField, T* pNew)
{
    if (pNew != nullptr) {
        pNew->AddRef();
    }
    if (pField != nullptr) {
        pField->Release();
    }
    pField = pNew;
}

// Gives up a reference and nulls the field, so a second call does nothing.
template <class T>
void Drop(T*& pField)
{
    if (pField != nullptr) {
        pField->Release();
        pField = nullptr;
    }
}

// Room for the 32 points that one tear list can have; both lists share one block of twice this
// size.
constexpr uint32_t kTearListBytes = 32 * sizeof(SQxLd3DPointFPad);

}  // namespace

// On success the caller owns the new block's reference. On failure the out-parameter is not
// written. The conversion parameters are mandatory because each conversion hands them on.
bool QxCreateXilinxTrellonResultBlock(const SQxTrellonResultBlockInit& sInit, IQxTrellonResultBlock** ppIBlock)
{
    if (ppIBlock == nullptr || sInit.spParam == nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "QxCreateXilinxTrellonResultBlock: %s",
                             ppIBlock == nullptr ? "no out-parameter" : "no conversion parameters");
        return false;
    }
    CQxXilinxTrellonResultBlock* pBlock = new CQxXilinxTrellonResultBlock();
    pBlock->Init(sInit);
    *ppIBlock = pBlock;
    return true;
}

CQxXilinxTrellonResultBlock::~CQxXilinxTrellonResultBlock()
{
    _ReleaseAll();
}

void CQxXilinxTrellonResultBlock::_ReleaseAll()
{
    Drop(m_pIPointData);
    // Resetting the whole entry also clears the record pointers, which pointed into the storage
    // just released.
    for (SQxOwnPoints& own : m_aOwn) {
        Drop(own.pIStorage);
        own = SQxOwnPoints{};
    }
    Drop(m_pITearStorage);
    Drop(m_pILeft);
    Drop(m_pIRight);
    Drop(m_pIColor);
    Drop(m_pIPointColor);
    Drop(m_pIAdditionData);
    Drop(m_pIPool);
    Drop(m_sFrame.pIFrame);
    // Both pointers lead into the tear storage dropped above.
    m_pTearA = m_pTearB = nullptr;
}

// Takes a reference on each object passed in and copies the rest; it converts nothing. It does not
// take the points lock, so it has to finish before other threads get the block.
void CQxXilinxTrellonResultBlock::Init(const SQxTrellonResultBlockInit& s)
{
    Hold(m_pILeft, s.pILeft);
    Hold(m_pIRight, s.pIRight);
    Hold(m_pIColor, s.pIColor);
    Hold(m_pIPointColor, s.pIPointColor);
    Hold(m_pIPointData, s.pIPointData);
    Hold(m_pIAdditionData, s.pIAdditionData);
    Hold(m_pIPool, s.pIPool);
    // The struct copy would overwrite the held frame pointer without releasing it, and would store
    // the new one without a reference. The old pointer is therefore put back after the copy and
    // then exchanged through Hold.
    IQxMemBlock* pIOldFrame = m_sFrame.pIFrame;
    m_sFrame = s.sFrame;
    m_sFrame.pIFrame = pIOldFrame;
    Hold(m_sFrame.pIFrame, s.sFrame.pIFrame);
    m_nPointDataBytes = s.pIPointData != nullptr ? s.nPointDataBytes : 0;
    m_bBin = s.bBin;
    m_bCMode = s.bCMode;
    m_bGreyColor = s.bGreyColor;
    m_nRawTimeStamp = s.nRawTimeStamp;
    m_nRawFrameIndex = s.nRawFrameIndex;
    m_nRawEncoder = s.nRawEncoder;
    m_nTimeStamp = s.nTimeStamp;
    m_nFrameIndex = s.nFrameIndex;
    m_nEncoder = s.nEncoder;
    m_bSwingAngleValid = s.bSwingAngleValid;
    m_fSwingAngle = s.fSwingAngle;
    m_bLastLine = s.bLastLine;
    m_bProfile = s.bProfile;
    m_nPointCount = s.nPointCount;
    m_pTearData = s.pTearData;
    m_nCapacity = s.nCapacity;
    m_eCompressType = s.eCompressType;
    m_bColorFromImage = s.bColorFromImage;
    m_sMapper = s.sMapper;
    m_spCompensation = s.spCompensation;
    m_spParam = s.spParam;
    std::memset(&m_sCoal, 0, sizeof(m_sCoal));

    // Header values come from the frame tail itself, whatever the head's layout.
    const uint8_t* pTail = m_sFrame.pTail;
    // The reads below go no further than the two bytes at +28, so 32 tail bytes cover them all.
    const bool bHas3D = pTail != nullptr && m_sFrame.nTailBytes >= 32;
    if (bHas3D && QxGlobalSetting::GetSetting()->bCoalSwitch != 0) {
        // The value is the upper half of the first tail word: 0x12345678 gives 0x1234.
        m_nCoalValue = static_cast<uint16_t>(QxWire::GetU32LE(pTail) >> 16);
    }
    if (bHas3D && m_sFrame.pOffsetTable != nullptr) {
        // The flag is bit 16 of the word at +8, so 0x00010000 means true and 0x0000FFFF means
        // false.
        m_bScanEnd = (QxWire::GetU32LE(pTail + 8) >> 16) & 1u;
    }
    if (m_bProfile && bHas3D && m_sFrame.pOffsetTable != nullptr && QxWire::GetU32LE(m_sFrame.pOffsetTable + 8) != 0) {
        // The first part's count lies behind the second's in the tail: +28 for part 1, +24 for
        // part 2.
        m_nPart1Count = QxWire::GetU16LE(pTail + 28);
        m_nPart2Count = QxWire::GetU16LE(pTail + 24);
    }
}

// Gives both images or neither: with one missing, the out-parameters stay untouched. Each returned
// surface carries a reference that the caller must release.
bool CQxXilinxTrellonResultBlock::GetLRSurface(IQxSurface** ppILeft, IQxSurface** ppIRight)
{
    if (ppILeft == nullptr || ppIRight == nullptr || m_pILeft == nullptr || m_pIRight == nullptr) {
        return false;
    }
    m_pILeft->AddRef();
    m_pIRight->AddRef();
    *ppILeft = m_pILeft;
    *ppIRight = m_pIRight;
    return true;
}

// Without a colour image the out-parameter receives null; otherwise the caller must release the
// surface.
void CQxXilinxTrellonResultBlock::GetColorSurface(IQxSurface** ppIColor)
{
    if (ppIColor == nullptr) {
        return;
    }
    if (m_pIColor != nullptr) {
        m_pIColor->AddRef();
    }
    *ppIColor = m_pIColor;
}

// Converts nothing itself: a changed set only makes the cached records stale, and the next getter
// rebuilds them. Equal parameters keep the cache.
void CQxXilinxTrellonResultBlock::SetAfterProcParam(const SQxLaserResultAfterProcParam* pParam)
{
    if (pParam == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> guard(m_oPointsLock);
    if (m_sAfterProc.IsEqual(*pParam)) {
        return;
    }
    m_sAfterProc = *pParam;
    // 0 marks points never converted.
    if (++m_nGeneration == 0) {
        m_nGeneration = 1;
    }
}

// The angle is returned even when the flag says it is not valid, so callers need to look at the
// flag.
float CQxXilinxTrellonResultBlock::GetSwingAngle(bool* pbValid)
{
    if (pbValid != nullptr) {
        *pbValid = m_bSwingAngleValid;
    }
    return m_fSwingAngle;
}

// Reports the current after-processing parameters, not values from the frame; either pointer may
// be null.
int CQxXilinxTrellonResultBlock::GetStep(double* pdTotal, double* pdStep)
{
    std::lock_guard<std::mutex> guard(m_oPointsLock);
    if (pdTotal != nullptr) {
        *pdTotal = m_sAfterProc.dTotleStep;
    }
    if (pdStep != nullptr) {
        *pdStep = m_sAfterProc.dStep;
    }
    return 0;
}

// The pointer leads into the block's own storage, so the caller must not free it. After a
// parameter change, the next request for the same kind writes over the same memory. With no
// records the result is null.
const void* CQxXilinxTrellonResultBlock::Get3DPoints(EQxResultDataType eType, int* pnCount)
{
    std::lock_guard<std::mutex> guard(m_oPointsLock);
    const SQxOwnPoints* pOwn = _OwnPoints(eType);
    const int32_t nCount = pOwn != nullptr ? pOwn->nConverted : 0;
    if (pnCount != nullptr) {
        *pnCount = nCount;
    }
    return nCount > 0 ? pOwn->p3D : nullptr;
}

// Record i belongs to the same conversion as record i of Get3DPoints, so calling both with
// unchanged parameters converts once.
const void* CQxXilinxTrellonResultBlock::Get2DPoints(EQxResultDataType eType, int* pnCount)
{
    std::lock_guard<std::mutex> guard(m_oPointsLock);
    const SQxOwnPoints* pOwn = _OwnPoints(eType);
    const int32_t nCount = pOwn != nullptr ? pOwn->nConverted : 0;
    if (pnCount != nullptr) {
        *pnCount = nCount;
    }
    return nCount > 0 ? pOwn->p2D : nullptr;
}

// Converts afresh on each call. Both arrays must hold QxPointConvertMaxRecords entries for the
// current parameters and the raw point count. Zero records still count as success, so callers have
// to look at the count.
int CQxXilinxTrellonResultBlock::ConvertPoints(EQxResultDataType eType, void* p3D, void* p2D, int* pnCount)
{
    if (p3D == nullptr || p2D == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    std::lock_guard<std::mutex> guard(m_oPointsLock);
    // Caller arrays hold what the conversion can produce.
    const int32_t nCount =
        _NothingToConvert() ? 0 : _Convert(eType, p3D, p2D, QxPointConvertMaxRecords(m_sAfterProc, m_nPointCount));
    if (pnCount != nullptr) {
        *pnCount = nCount;
    }
    return 0;
}

// An empty frame still needs a conversion when fill points are wanted or tear data is present. A
// count above the capacity is refused outright: 5000 points with a capacity of 4096 give no
// records rather than the first 4096.
bool CQxXilinxTrellonResultBlock::_NothingToConvert() const
{
    return m_pIPointData == nullptr || (m_nPointCount == 0 && !m_sAfterProc.bFillPoint && m_pTearData == nullptr) ||
           m_nPointCount > static_cast<uint32_t>(std::max(m_nCapacity, 0));
}

// Returns the cached records of a kind, converting first if their generation is stale. The caller
// must hold the points lock.
const CQxXilinxTrellonResultBlock::SQxOwnPoints* CQxXilinxTrellonResultBlock::_OwnPoints(int32_t nType)
{
    if (nType < 0 || nType >= kKinds) {
        // No records of an unknown kind; the coal figures and tear lists still come.
        if (!_NothingToConvert()) {
            _Convert(nType, nullptr, nullptr, 0);
        }
        return nullptr;
    }
    SQxOwnPoints& own = m_aOwn[static_cast<size_t>(nType)];
    if (own.nGeneration == m_nGeneration) {
        return &own;
    }
    // Marked before the attempt, so a failed conversion is not repeated on each getter call; it is
    // tried again once the parameters change.
    own.nGeneration = m_nGeneration;
    own.nConverted = 0;
    if (_NothingToConvert()) {
        return &own;
    }
    // Without storage the conversion still runs with null arrays: it yields no records but updates
    // the coal figures and tear lists.
    const bool bStorage = _EnsureStorage(nType, &own);
    // Own storage holds the capacity.
    own.nConverted = _Convert(nType, bStorage ? own.p3D : nullptr, bStorage ? own.p2D : nullptr,
                              static_cast<uint32_t>(std::max(m_nCapacity, 0)));
    return &own;
}

// One pool block serves both arrays, 3D records first and 2D records behind them at full capacity.
// With a capacity of 1000 and record sizes of, say, 16 and 8 bytes, it takes 24000 bytes and the
// 2D part starts at 16000.
bool CQxXilinxTrellonResultBlock::_EnsureStorage(int32_t nType, SQxOwnPoints* pOwn)
{
    const uint32_t nCap = static_cast<uint32_t>(std::max(m_nCapacity, 0));
    // Computed in 64 bits so that a large capacity is caught by the check below instead of
    // wrapping; the pool takes a 32-bit size.
    const uint64_t nBytes = uint64_t(nCap) * (QxPoint3DRecordSize(nType) + QxPoint2DRecordSize(nType));
    if (nBytes == 0 || nBytes > UINT32_MAX) {
        return false;
    }
    // The block is requested once per kind and reused for later generations, since the capacity is
    // fixed by Init.
    if (pOwn->pIStorage == nullptr) {
        if (m_pIPool == nullptr || !m_pIPool->RequestBlock(static_cast<uint32_t>(nBytes), &pOwn->pIStorage) ||
            pOwn->pIStorage == nullptr) {
            pOwn->pIStorage = nullptr;
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonResultBlock: no pool block of %u bytes for points",
                                 static_cast<uint32_t>(nBytes));
            return false;
        }
    }
    SQxMemBlockInfo sInfo{};
    if (!pOwn->pIStorage->Lock(&sInfo) || sInfo.pData == nullptr || sInfo.nLength < nBytes) {
        pOwn->pIStorage->Unlock();
        return false;
    }
    // Both pointers are used after the unlock, so they depend on the block keeping its memory in
    // place while the reference is held.
    pOwn->p3D = sInfo.pData;
    pOwn->p2D = sInfo.pData + size_t(nCap) * QxPoint3DRecordSize(nType);
    pOwn->pIStorage->Unlock();
    return true;
}

// Copies the frame's two tear lists once per generation, because the x of each point comes from
// the parameters. The raw bytes are two u32 counts, 32 pairs of float y and z from +8, then 32
// more pairs from +264.
void CQxXilinxTrellonResultBlock::_FillTearLists()
{
    if (m_pTearData == nullptr || m_nTearGeneration == m_nGeneration) {
        return;
    }
    if (m_pITearStorage == nullptr) {
        SQxMemBlockInfo sInfo{};
        if (m_pIPool == nullptr || !m_pIPool->RequestBlock(2 * kTearListBytes, &m_pITearStorage) ||
            m_pITearStorage == nullptr) {
            // The generation mark stays unchanged on this path, so the next conversion asks the
            // pool again.
            m_pITearStorage = nullptr;
            return;  // the lists need storage; with none they stay empty
        }
        if (!m_pITearStorage->Lock(&sInfo) || sInfo.pData == nullptr || sInfo.nLength < 2 * kTearListBytes) {
            m_pITearStorage->Unlock();
            // A block that cannot be used is given back; keeping it would make the next attempt
            // skip the request and write through unset pointers.
            Drop(m_pITearStorage);
            return;
        }
        m_pTearA = reinterpret_cast<SQxLd3DPointFPad*>(sInfo.pData);
        m_pTearB = reinterpret_cast<SQxLd3DPointFPad*>(sInfo.pData + kTearListBytes);
        m_pITearStorage->Unlock();
    }
    const float fX = static_cast<float>(m_sAfterProc.dTotleStep);
    // The counts come from the frame and are limited to the fixed list size: a count of 40 copies
    // 32 points.
    const uint32_t nA = std::min<uint32_t>(QxWire::GetU32LE(m_pTearData), 32);
    const uint32_t nB = std::min<uint32_t>(QxWire::GetU32LE(m_pTearData + 4), 32);
    for (uint32_t k = 0; k < nA; ++k) {
        m_pTearA[k].fX = fX;
        // The source has no guaranteed float alignment, hence the byte copies.
        std::memcpy(&m_pTearA[k].fY, m_pTearData + 8 + 8 * k, 4);
        std::memcpy(&m_pTearA[k].fZ, m_pTearData + 12 + 8 * k, 4);
    }
    for (uint32_t k = 0; k < nB; ++k) {
        m_pTearB[k].fX = fX;
        // The second list starts at 264 = 8 + 32 x 8 even when the first one is shorter.
        std::memcpy(&m_pTearB[k].fY, m_pTearData + 264 + 8 * k, 4);
        std::memcpy(&m_pTearB[k].fZ, m_pTearData + 268 + 8 * k, 4);
    }
    m_nTearCountA = static_cast<int32_t>(nA);
    m_nTearCountB = static_cast<int32_t>(nB);
    m_nTearGeneration = m_nGeneration;
}

// The caller must hold the points lock. Null arrays or an unknown kind skip the records but still
// reach the coal and tear steps, while a failed lock of the raw data returns before both.
int32_t CQxXilinxTrellonResultBlock::_Convert(int32_t nType, void* p3D, void* p2D, uint32_t nRoom)
{
    SQxMemBlockInfo sRaw{};
    if (!m_pIPointData->Lock(&sRaw) || sRaw.pData == nullptr) {
        m_pIPointData->Unlock();
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonResultBlock: point data cannot be locked");
        return 0;
    }
    int32_t nConverted = 0;
    if (p3D != nullptr && p2D != nullptr && nType >= 0 && nType < kKinds) {
        SQxPointColorImage sImage{};
        SQxSurfaceLock sLock{};
        bool bImageLocked = false;
        // Both the description and the lock have to succeed; otherwise the converter receives a
        // null image and the points are converted all the same.
        if (m_bColorFromImage && m_pIPointColor != nullptr) {
            SQxSurfaceDesc sDesc{};
            if (m_pIPointColor->GetDesc(&sDesc) && m_pIPointColor->Lock(&sLock)) {
                bImageLocked = true;
                sImage = {sLock.pData, static_cast<int32_t>(sDesc.nFrameWidth), static_cast<int32_t>(sDesc.nFrameHeight),
                          static_cast<int32_t>(sLock.nPitch), static_cast<int32_t>(sDesc.nOriX),
                          static_cast<int32_t>(sDesc.nOriY), sDesc.eSurfaceFormat == keLdImage_BGR24};
            }
        }
        SQxPointConvertInputs in{};
        in.pParam = m_spParam.get();
        // The converter reads the live member, not a copy, which is one reason for the points
        // lock.
        in.pAfterProc = &m_sAfterProc;
        if (m_spCompensation != nullptr) {
            in.pCompensation = m_spCompensation->data();
            in.nCompensationCount = static_cast<int32_t>(m_spCompensation->size());
        }
        in.bBin = m_bBin;
        in.bCMode = m_bCMode;
        in.bGreyColor = m_bGreyColor;
        in.bColorFromImage = m_bColorFromImage;
        in.pfnColorPixel = m_sMapper.pfnColorPixel;
        // A borrowed pointer: m_sMapper keeps the context alive during the call.
        in.pColorPixelContext = m_sMapper.spContext.get();
        in.pColorImage = bImageLocked ? &sImage : nullptr;
        // The block may be longer than its content, so the smaller length counts: 20000 valid
        // bytes in a 65536-byte block expose 20000.
        const SQxRawPoints raw{sRaw.pData, std::min<size_t>(sRaw.nLength, m_nPointDataBytes), m_nPointCount, m_bProfile,
                               m_nPart1Count, m_eCompressType};
        SQxPointConvertOutputs out{p3D, p2D, nRoom, 0, 0};
        nConverted = QxConvertRawPoints(nType, raw, in, out);
        // Each record conversion overwrites these, whatever its kind; a call that skips the
        // records leaves the earlier counts.
        m_nPart1Kept = out.nPart1Kept;
        m_nPart2Kept = out.nPart2Kept;
        if (bImageLocked) {
            m_pIPointColor->Unlock();
        }
    }
    m_pIPointData->Unlock();

    // Bulk sum and line count exist in the long section layout only (its image headers start at
    // +40); in the short one these bytes belong to the left image header.
    if (QxGlobalSetting::GetSetting()->bCoalSwitch != 0 && m_sFrame.pTail != nullptr && m_sFrame.nTailBytes >= 40 &&
        m_sFrame.nLeftHeaderPos >= 40) {
        const uint32_t nBulkPls = QxWire::GetU32LE(m_sFrame.pTail + 24);
        // With a zero count the entry keeps what it had, which is all zero after Init.
        if (nBulkPls != 0) {
            float fSum;
            std::memcpy(&fSum, m_sFrame.pTail + 32, 4);
            const uint32_t nLines = QxWire::GetU32LE(m_sFrame.pTail + 36);
            m_sCoal.sEntry[0].nPulseCount = nBulkPls;
            // The divisor is the line count, not the count stored beside it: a sum of 12.0 over 4
            // lines gives 3.0.
            m_sCoal.sEntry[0].fMean = fSum / static_cast<float>(nLines);
        }
    }
    _FillTearLists();
    return nConverted;
}

// Adds up a size from the frame header and the images, without converting points, so the
// after-processing parameters do not affect it. Two side images of 1000 bytes each and no 3D
// section give 2 x 2000 + 116 = 4116.
uint32_t CQxXilinxTrellonResultBlock::GetDataSize()
{
    uint32_t nSize = 0;
    if (m_sFrame.pOffsetTable != nullptr && QxWire::GetU32LE(m_sFrame.pOffsetTable + 8) != 0 && m_sFrame.pTail != nullptr) {
        nSize += 24;
        if (m_pIColor != nullptr) {
            nSize += 16;
        }
        if (m_pIPointData != nullptr) {
            // Each point counts 16 bytes, so 100 points add 1600 to the 24 above.
            nSize += uint32_t(QxWire::GetU16LE(m_sFrame.pTail + 28)) * 16;
        }
    }
    for (IQxSurface* pI : {m_pILeft, m_pIRight, m_pIColor}) {
        SQxSurfaceLock sLock{};
        if (pI != nullptr && pI->Lock(&sLock)) {
            nSize += 2 * sLock.nDataSize;
            pI->Unlock();
        }
    }
    return nSize + 116;
}

// Does not start a conversion: until one has found a nonzero count, the figures are all zero.
void CQxXilinxTrellonResultBlock::GetCoalData(SQxCoalStatistics* pData)
{
    std::lock_guard<std::mutex> guard(m_oPointsLock);
    if (pData != nullptr) {
        *pData = m_sCoal;
    }
}

// Takes its own reference and releases the earlier object; null just removes it.
void CQxXilinxTrellonResultBlock::SetAdditionData(IQxLogisticsAdditionData* pIData)
{
    Hold(m_pIAdditionData, pIData);
}

// Without addition data the result is false and the out-parameter receives null; otherwise the
// caller must release the object.
bool CQxXilinxTrellonResultBlock::GetAdditionData(IQxLogisticsAdditionData** ppIData)
{
    if (ppIData == nullptr) {
        return false;
    }
    if (m_pIAdditionData != nullptr) {
        m_pIAdditionData->AddRef();
    }
    *ppIData = m_pIAdditionData;
    return m_pIAdditionData != nullptr;
}

// The points that the last record conversion kept of each part, which can differ from the raw
// counts read in Init.
uint16_t CQxXilinxTrellonResultBlock::GetPartPointCount(bool bFirst)
{
    std::lock_guard<std::mutex> guard(m_oPointsLock);
    return bFirst ? m_nPart1Kept : m_nPart2Kept;
}

// Does not fill the lists itself, so a conversion has to come first. The pointer stays owned by
// the block, and a conversion after a parameter change rewrites the points in place.
const void* CQxXilinxTrellonResultBlock::GetTearList(bool bFirst, int* pnCount)
{
    std::lock_guard<std::mutex> guard(m_oPointsLock);
    if (pnCount != nullptr) {
        *pnCount = bFirst ? m_nTearCountA : m_nTearCountB;
    }
    return bFirst ? static_cast<const void*>(m_pTearA) : static_cast<const void*>(m_pTearB);
}
