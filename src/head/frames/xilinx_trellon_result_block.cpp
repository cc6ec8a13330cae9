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

template <class T>
void Drop(T*& pField)
{
    if (pField != nullptr) {
        pField->Release();
        pField = nullptr;
    }
}

constexpr uint32_t kTearListBytes = 32 * sizeof(SQxLd3DPointFPad);

}  // namespace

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
    Drop(m_pIStorage);
    Drop(m_pILeft);
    Drop(m_pIRight);
    Drop(m_pIColor);
    Drop(m_pIPointColor);
    Drop(m_pIAdditionData);
    Drop(m_pIPool);
    Drop(m_sFrame.pIFrame);
    m_p3D = m_p2D = nullptr;
    m_pTearA = m_pTearB = nullptr;
}

void CQxXilinxTrellonResultBlock::Init(const SQxTrellonResultBlockInit& s)
{
    Hold(m_pILeft, s.pILeft);
    Hold(m_pIRight, s.pIRight);
    Hold(m_pIColor, s.pIColor);
    Hold(m_pIPointColor, s.pIPointColor);
    Hold(m_pIPointData, s.pIPointData);
    Hold(m_pIAdditionData, s.pIAdditionData);
    Hold(m_pIPool, s.pIPool);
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
    const bool bHas3D = pTail != nullptr && m_sFrame.nTailBytes >= 32;
    if (bHas3D && QxGlobalSetting::GetSetting()->bCoalSwitch != 0) {
        m_nCoalValue = static_cast<uint16_t>(QxWire::GetU32LE(pTail) >> 16);
    }
    if (bHas3D && m_sFrame.pOffsetTable != nullptr) {
        m_bScanEnd = (QxWire::GetU32LE(pTail + 8) >> 16) & 1u;
    }
    if (m_bProfile && bHas3D && m_sFrame.pOffsetTable != nullptr && QxWire::GetU32LE(m_sFrame.pOffsetTable + 8) != 0) {
        m_nPart1Count = QxWire::GetU16LE(pTail + 28);
        m_nPart2Count = QxWire::GetU16LE(pTail + 24);
    }
}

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

void CQxXilinxTrellonResultBlock::SetAfterProcParam(const SQxLaserResultAfterProcParam* pParam)
{
    if (pParam == nullptr || m_sAfterProc.IsEqual(*pParam)) {
        return;
    }
    m_sAfterProc = *pParam;
    m_bRecompute = true;
}

float CQxXilinxTrellonResultBlock::GetSwingAngle(bool* pbValid)
{
    if (pbValid != nullptr) {
        *pbValid = m_bSwingAngleValid;
    }
    return m_fSwingAngle;
}

int CQxXilinxTrellonResultBlock::GetStep(double* pdTotal, double* pdStep)
{
    if (pdTotal != nullptr) {
        *pdTotal = m_sAfterProc.dTotleStep;
    }
    if (pdStep != nullptr) {
        *pdStep = m_sAfterProc.dStep;
    }
    return 0;
}

const void* CQxXilinxTrellonResultBlock::Get3DPoints(EQxResultDataType eType, int* pnCount)
{
    GetPoints(eType, nullptr, nullptr);
    if (pnCount != nullptr) {
        *pnCount = m_nConverted;
    }
    return m_nConverted > 0 ? m_p3D : nullptr;
}

const void* CQxXilinxTrellonResultBlock::Get2DPoints(EQxResultDataType eType, int* pnCount)
{
    GetPoints(eType, nullptr, nullptr);
    if (pnCount != nullptr) {
        *pnCount = m_nConverted;
    }
    return m_nConverted > 0 ? m_p2D : nullptr;
}

int CQxXilinxTrellonResultBlock::ConvertPoints(EQxResultDataType eType, void* p3D, void* p2D, int* pnCount)
{
    if (p3D == nullptr || p2D == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    const int nResult = GetPoints(eType, p3D, p2D);
    if (nResult == 0 && pnCount != nullptr) {
        *pnCount = m_nConverted;
    }
    return nResult;
}

bool CQxXilinxTrellonResultBlock::_EnsureStorage(int32_t nType)
{
    const uint64_t nBytes = uint64_t(std::max(m_nCapacity, 0)) *
                                (QxPoint3DRecordSize(nType) + QxPoint2DRecordSize(nType)) + 2 * kTearListBytes;
    if (nBytes > UINT32_MAX) {
        return false;
    }
    if (m_pIStorage == nullptr || m_nStorageBytes < nBytes) {
        Drop(m_pIStorage);
        m_nStorageBytes = 0;
        m_p3D = m_p2D = nullptr;
        m_pTearA = m_pTearB = nullptr;
        if (m_pIPool == nullptr || !m_pIPool->RequestBlock(static_cast<uint32_t>(nBytes), &m_pIStorage) ||
            m_pIStorage == nullptr) {
            m_pIStorage = nullptr;
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonResultBlock: no pool block of %u bytes for points",
                                 static_cast<uint32_t>(nBytes));
            return false;
        }
        m_nStorageBytes = static_cast<uint32_t>(nBytes);
    }
    SQxMemBlockInfo sInfo{};
    if (!m_pIStorage->Lock(&sInfo) || sInfo.pData == nullptr || sInfo.nLength < nBytes) {
        m_pIStorage->Unlock();
        return false;
    }
    const uint32_t nCap = static_cast<uint32_t>(std::max(m_nCapacity, 0));
    m_p3D = sInfo.pData;
    m_p2D = sInfo.pData + size_t(nCap) * QxPoint3DRecordSize(nType);
    uint8_t* pTears = static_cast<uint8_t*>(m_p2D) + size_t(nCap) * QxPoint2DRecordSize(nType);
    m_pTearA = reinterpret_cast<SQxLd3DPointFPad*>(pTears);
    m_pTearB = reinterpret_cast<SQxLd3DPointFPad*>(pTears + kTearListBytes);
    m_pIStorage->Unlock();
    return true;
}

void CQxXilinxTrellonResultBlock::_FillTearLists()
{
    if (m_pTearData == nullptr) {
        return;
    }
    if (m_pTearA == nullptr && !_EnsureStorage(-1)) {
        return;  // the lists need storage; with none they stay empty
    }
    const float fX = static_cast<float>(m_sAfterProc.dTotleStep);
    const uint32_t nA = std::min<uint32_t>(QxWire::GetU32LE(m_pTearData), 32);
    const uint32_t nB = std::min<uint32_t>(QxWire::GetU32LE(m_pTearData + 4), 32);
    for (uint32_t k = 0; k < nA; ++k) {
        m_pTearA[k].fX = fX;
        std::memcpy(&m_pTearA[k].fY, m_pTearData + 8 + 8 * k, 4);
        std::memcpy(&m_pTearA[k].fZ, m_pTearData + 12 + 8 * k, 4);
    }
    for (uint32_t k = 0; k < nB; ++k) {
        m_pTearB[k].fX = fX;
        std::memcpy(&m_pTearB[k].fY, m_pTearData + 264 + 8 * k, 4);
        std::memcpy(&m_pTearB[k].fZ, m_pTearData + 268 + 8 * k, 4);
    }
    m_nTearCountA = static_cast<int32_t>(nA);
    m_nTearCountB = static_cast<int32_t>(nB);
}

int CQxXilinxTrellonResultBlock::GetPoints(int32_t nType, void* p3D, void* p2D)
{
    const bool bOwn = p3D == nullptr || p2D == nullptr;
    if (bOwn && nType == m_nRememberedType && !m_bRecompute) {
        return 0;
    }
    if (m_pIPointData == nullptr ||
        (m_nPointCount == 0 && !m_sAfterProc.bFillPoint && m_pTearData == nullptr)) {
        m_bRecompute = false;
        return 0;
    }
    if (m_nPointCount > static_cast<uint32_t>(std::max(m_nCapacity, 0))) {
        m_bRecompute = false;
        return 0;
    }
    m_nConverted = 0;
    SQxMemBlockInfo sRaw{};
    if (!m_pIPointData->Lock(&sRaw) || sRaw.pData == nullptr) {
        m_pIPointData->Unlock();
        m_bRecompute = false;
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonResultBlock: point data cannot be locked");
        return 0;
    }
    bool bStorage = !bOwn;
    if (bOwn && nType >= 0 && nType < 8) {
        bStorage = _EnsureStorage(nType);
        p3D = m_p3D;
        p2D = m_p2D;
    }
    if (bStorage && nType >= 0 && nType < 8) {
        SQxPointColorImage sImage{};
        SQxSurfaceLock sLock{};
        bool bImageLocked = false;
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
        in.pColorPixelContext = m_sMapper.spContext.get();
        in.pColorImage = bImageLocked ? &sImage : nullptr;
        const SQxRawPoints raw{sRaw.pData, std::min<size_t>(sRaw.nLength, m_nPointDataBytes), m_nPointCount, m_bProfile,
                               m_nPart1Count, m_eCompressType};
        // Own storage holds the capacity; caller arrays hold what the conversion can produce.
        const uint32_t nMax = QxPointConvertMaxRecords(m_sAfterProc, m_nPointCount);
        SQxPointConvertOutputs out{p3D, p2D, bOwn ? static_cast<uint32_t>(std::max(m_nCapacity, 0)) : nMax, 0, 0};
        m_nConverted = QxConvertRawPoints(nType, raw, in, out);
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
        if (nBulkPls != 0) {
            float fSum;
            std::memcpy(&fSum, m_sFrame.pTail + 32, 4);
            const uint32_t nLines = QxWire::GetU32LE(m_sFrame.pTail + 36);
            m_sCoal.sEntry[0].nPulseCount = nBulkPls;
            m_sCoal.sEntry[0].fMean = fSum / static_cast<float>(nLines);
        }
    }
    _FillTearLists();
    m_bRecompute = false;
    m_nRememberedType = bOwn || m_nConverted == 0 ? nType : -1;
    return 0;
}

uint32_t CQxXilinxTrellonResultBlock::GetDataSize()
{
    uint32_t nSize = 0;
    if (m_sFrame.pOffsetTable != nullptr && QxWire::GetU32LE(m_sFrame.pOffsetTable + 8) != 0 && m_sFrame.pTail != nullptr) {
        nSize += 24;
        if (m_pIColor != nullptr) {
            nSize += 16;
        }
        if (m_pIPointData != nullptr) {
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

void CQxXilinxTrellonResultBlock::GetCoalData(SQxCoalStatistics* pData)
{
    if (pData != nullptr) {
        *pData = m_sCoal;
    }
}

void CQxXilinxTrellonResultBlock::SetAdditionData(IQxLogisticsAdditionData* pIData)
{
    Hold(m_pIAdditionData, pIData);
}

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

const void* CQxXilinxTrellonResultBlock::GetTearList(bool bFirst, int* pnCount)
{
    if (pnCount != nullptr) {
        *pnCount = bFirst ? m_nTearCountA : m_nTearCountB;
    }
    return bFirst ? static_cast<const void*>(m_pTearA) : static_cast<const void*>(m_pTearB);
}
