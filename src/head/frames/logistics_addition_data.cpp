/*
 * Turns a logistics message into box records on demand. Attaching a block or changing the offset
 * only marks the records stale; the next request for them locks the block, counts the boxes that
 * lie whole in it, and copies those into records owned by the object. The count is the only bounds
 * check, so filling relies on it having run first. Records hold raw pointers and are freed by hand
 * before they are dropped.
 */
#include "head/frames/logistics_addition_data.h"

#include <bit>
#include <cstring>
#include <new>

#include "head/wire_bytes.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "kernel/surface.h"

namespace {

// Eight corners of three 8-byte doubles make 192 bytes, which puts a box's point count at 16 + 192
// = 208, the literal offset used when counting and stepping.
constexpr uint32_t kCornerBytes = 8 * 3 * 8;

double F64At(const uint8_t* p) { return std::bit_cast<double>(QxWire::GetU64LE(p)); }
double I32At(const uint8_t* p) { return static_cast<double>(static_cast<int32_t>(QxWire::GetU32LE(p))); }

// nCount must be the array's real length, since each entry's surface is released before the array
// goes.
void FreeCodeList(SQxLogisticsCodeInfo** ppList, uint32_t nCount)
{
    if (*ppList == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < nCount; ++i) {
        SafeRelease(&(*ppList)[i].pISurface);
    }
    SafeDeleteArray(ppList);
}

}  // namespace

CQxLogisticsAdditionData::CQxLogisticsAdditionData(int nState, bool bFloatPoints)
    : m_nState(nState), m_bFloatPoints(bFloatPoints)
{
}

CQxLogisticsAdditionData::~CQxLogisticsAdditionData()
{
    for (SQxLogisticsObjInfo& sRecord : m_vetRecords) {
        _FreeRecord(sRecord);
    }
    SafeRelease(&m_pIBlock);
}

bool CQxLogisticsAdditionData::AttachBlock(IQxMemBlock* pIBlock)
{
    // The new reference is taken before the old one is dropped, so attaching the block already
    // held cannot destroy it in between.
    SafeAddRef(pIBlock);
    SafeRelease(&m_pIBlock);
    m_pIBlock = pIBlock;
    m_bParsed = false;
    return true;
}

void CQxLogisticsAdditionData::SetBeginOffset(double dBeginOffset)
{
    // The offset is added to x while parsing, so records already made have to be rebuilt from the
    // message.
    m_dBeginOffset = dBeginOffset;
    m_bParsed = false;
}

// The array stays owned by this object; a call after a new block or offset may overwrite or free
// what an earlier call returned.
const SQxLogisticsObjInfo* CQxLogisticsAdditionData::GetBoxRecords(int* pnCount)
{
    _ParseBoxRecords();
    const int nCount = static_cast<int>(m_vetRecords.size());
    if (pnCount != nullptr) {
        *pnCount = nCount;
    }
    return nCount == 0 ? nullptr : m_vetRecords.data();
}

// Needs nLength of at least kLogisticsBoxHeader, because the unsigned subtraction would wrap
// otherwise. Counting stops at the first box that does not fit, as the next one's position depends
// on it.
uint32_t CQxLogisticsAdditionData::_CountWholeBoxes(const uint8_t* pData, uint32_t nLength, uint32_t nClaimed)
{
    uint32_t nPos = kLogisticsBoxHeader;
    uint32_t nWhole = 0;
    while (nWhole < nClaimed && nLength - nPos >= kLogisticsBoxFixed) {
        const uint32_t nPoints = QxWire::GetU32LE(pData + nPos + 208);
        const uint32_t nLeft = nLength - nPos - kLogisticsBoxFixed;
        // Dividing the bytes left avoids a 32-bit overflow: with 12-byte points, a count of
        // 0x40000000 would multiply to 0 and seem to fit.
        if (nPoints > nLeft / kLogisticsBoxPoint) {
            break;
        }
        nPos += kLogisticsBoxFixed + nPoints * kLogisticsBoxPoint;
        ++nWhole;
    }
    return nWhole;
}

void CQxLogisticsAdditionData::_FreeRecord(SQxLogisticsObjInfo& sRecord)
{
    SafeDeleteArray(&sRecord.pPoints);
    sRecord.nPointCount = 0;
    FreeCodeList(&sRecord.pCodeInfoA, sRecord.nCodeInfoACount);
    FreeCodeList(&sRecord.pCodeInfoB, sRecord.nCodeInfoBCount);
    SafeRelease(&sRecord.pIClipSurface);
}

void CQxLogisticsAdditionData::_ResizeRecords(uint32_t nCount)
{
    // With an unchanged count the records stay, so point arrays can be reused and code lists and
    // clip surfaces remain attached.
    if (m_vetRecords.size() == nCount) {
        return;
    }
    for (SQxLogisticsObjInfo& sRecord : m_vetRecords) {
        _FreeRecord(sRecord);
    }
    m_vetRecords.assign(nCount, SQxLogisticsObjInfo{});
}

void CQxLogisticsAdditionData::_FillRecord(SQxLogisticsObjInfo& sRecord, const uint8_t* pBox)
{
    sRecord.fBoxValue0 = QxWire::GetF32LE(pBox);
    sRecord.fBoxValue1 = QxWire::GetF32LE(pBox + 4);
    sRecord.fBoxValue2 = QxWire::GetF32LE(pBox + 8);
    sRecord.fBoxValue3 = QxWire::GetF32LE(pBox + 12);
    const uint8_t* pCorner = pBox + 16;
    for (SQxLd3DPoint& sCorner : sRecord.sCorner) {
        sCorner.dX = F64At(pCorner) + m_dBeginOffset;
        sCorner.dY = F64At(pCorner + 8);
        sCorner.dZ = F64At(pCorner + 16);
        pCorner += 24;
    }
    const uint32_t nPoints = QxWire::GetU32LE(pBox + 16 + kCornerBytes);
    // An array of the right size is overwritten in place; any other count replaces it.
    if (nPoints != sRecord.nPointCount || (nPoints != 0 && sRecord.pPoints == nullptr)) {
        SafeDeleteArray(&sRecord.pPoints);
        sRecord.nPointCount = 0;
        if (nPoints != 0) {
            sRecord.pPoints = new (std::nothrow) SQxLd3DPoint[nPoints];
            if (sRecord.pPoints == nullptr) {
                QxLogUtils::PrintLog(QxLogUtils::keLogError,
                                     "CQxLogisticsAdditionData::ParseBoxRecords: no memory for %u points", nPoints);
                // The record keeps its values and corners but reports no points, and the remaining
                // boxes are still filled.
                return;
            }
        }
        sRecord.nPointCount = nPoints;
    }
    const uint8_t* pPoint = pBox + kLogisticsBoxFixed;
    for (uint32_t k = 0; k < nPoints; ++k, pPoint += kLogisticsBoxPoint) {
        SQxLd3DPoint& sOut = sRecord.pPoints[k];
        // The same four bytes read differently by format: 0x3F800000 is 1.0 as a float but
        // 1065353216 as an integer.
        if (m_bFloatPoints) {
            sOut.dX = static_cast<double>(QxWire::GetF32LE(pPoint)) + m_dBeginOffset;
            sOut.dY = QxWire::GetF32LE(pPoint + 4);
            sOut.dZ = QxWire::GetF32LE(pPoint + 8);
        } else {
            sOut.dX = I32At(pPoint) + m_dBeginOffset;
            sOut.dY = I32At(pPoint + 4);
            sOut.dZ = I32At(pPoint + 8);
        }
    }
}

void CQxLogisticsAdditionData::_ParseBoxRecords()
{
    if (m_pIBlock == nullptr || m_bParsed) {
        return;
    }
    SQxMemBlockInfo sInfo{};
    if (!m_pIBlock->Lock(&sInfo)) {
        m_pIBlock->Unlock();  // a block that locks its parent may hold it after failing
        if (!m_bShortLogged) {
            m_bShortLogged = true;
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxLogisticsAdditionData::ParseBoxRecords: message not readable");
        }
        _ResizeRecords(0);
        // Marked parsed even on failure, so the lock is not tried again until a block is attached
        // or the offset set.
        m_bParsed = true;
        return;
    }
    const uint8_t* pData = sInfo.pData;
    const uint32_t nLength = pData == nullptr ? 0 : sInfo.nLength;
    const uint32_t nClaimed = nLength >= kLogisticsBoxHeader ? QxWire::GetU32LE(pData + 8) : 0;
    const uint32_t nWhole = nLength >= kLogisticsBoxHeader ? _CountWholeBoxes(pData, nLength, nClaimed) : 0;
    // Logged once per object; attaching another block does not rearm it.
    if ((nWhole != nClaimed || nLength < kLogisticsBoxHeader) && !m_bShortLogged) {
        m_bShortLogged = true;
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning,
                             "CQxLogisticsAdditionData::ParseBoxRecords: %u of %u boxes lie whole in the %u-byte message",
                             nWhole, nClaimed, nLength);
    }
    _ResizeRecords(nWhole);
    const uint8_t* pBox = nWhole == 0 ? nullptr : pData + kLogisticsBoxHeader;
    for (uint32_t i = 0; i < nWhole; ++i) {
        _FillRecord(m_vetRecords[i], pBox);
        // The step uses the message's count, not the record's, which is 0 after a failed
        // allocation.
        pBox += kLogisticsBoxFixed + QxWire::GetU32LE(pBox + 208) * kLogisticsBoxPoint;
    }
    // Everything needed has been copied, so no record points into the block once it is unlocked.
    m_pIBlock->Unlock();
    m_bParsed = true;
}

// Parsing waits for the first request, so a malformed message does not make creation fail; only a
// null output pointer or lack of memory does.
bool QxCreateLogisticsAdditionData(bool bFloatBoxPoints, IQxMemBlock* pIBlock, IQxLogisticsAdditionData** ppIData)
{
    if (ppIData == nullptr) {
        return false;
    }
    CQxLogisticsAdditionData* pData = new (std::nothrow) CQxLogisticsAdditionData(keLogisticsState_Last, bFloatBoxPoints);
    if (pData != nullptr) {
        pData->AttachBlock(pIBlock);
    }
    *ppIData = pData;
    return pData != nullptr;
}

// Starts without a block, so there are no records until one is attached; its points are then read
// as integers.
bool QxCreateLogisticsAdditionData(int nState, IQxLogisticsAdditionData** ppIData)
{
    if (ppIData == nullptr) {
        return false;
    }
    *ppIData = new (std::nothrow) CQxLogisticsAdditionData(nState, false);
    return *ppIData != nullptr;
}
