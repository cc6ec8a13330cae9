/*
 * Turns the result blocks of several heads into one list of 3D records and a parallel list of 2D
 * records, on demand. Init stores blocks, devices and settings; when a reader asks for a data
 * type, _ParseData sizes two pool blocks by the raw point count, lays both lists out in one and
 * hands the other to QxRunMulDevFusion as scratch. The parsed type and the changed flag decide
 * whether a later request reuses that output. Public methods that use the output or change the
 * entries take m_oLock; the underscore helpers rely on it being held and must not lock again.
 */
#include "fusion/mul_dev_laser_result.h"

#include <cstring>
#include <new>

#include "fusion/fusion_layouts.h"
#include "fusion/fusion_pipeline.h"
#include "head/frames/trellon_result_block.h"
#include "kernel/device.h"
#include "kernel/log.h"
#include "kernel/mem_block.h"
#include "kernel/safe.h"
#include "qxld/qxld_errors.h"

namespace {

// Room asked for beyond the records, so the arrays can start on an 8-byte boundary whatever
// address the pool's block has.
constexpr uint32_t kAlignSlack = 7;

}  // namespace

CQxTrellonDetectMulDevLaserResult::CQxTrellonDetectMulDevLaserResult() { m_sAfterProcParam.Init(); }

// Reset keeps the pool for the next use of the object, so the pool's reference has to be given
// back here.
CQxTrellonDetectMulDevLaserResult::~CQxTrellonDetectMulDevLaserResult()
{
    Reset();
    SafeRelease(&m_pIRandomBlockPool);
    SafeRelease(&m_pIOutputMemBlock);
    SafeRelease(&m_pITempMemBlock);
}

bool CQxTrellonDetectMulDevLaserResult::Init(IQxRandomMemBlockPool* pIPool, const std::vector<SQxBlockResultPair>& vetPairs,
                                             bool bEnableCalcMatrix, bool bUseAllPoint, int32_t nOverlayProcessType)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    // The new pool is referenced before the old one is released, so passing the same pool again
    // cannot drop its last reference in between.
    SafeAddRef(pIPool);
    SafeRelease(&m_pIRandomBlockPool);
    m_pIRandomBlockPool = pIPool;
    // The old entries must give back their references before the list is overwritten, or those
    // would be lost.
    _ReleaseEntries();
    m_vetResultPair = vetPairs;
    m_bEnableCalcMatrix = bEnableCalcMatrix;
    m_bUseAllPoint = bUseAllPoint;
    m_nOverlayProcessType = nOverlayProcessType;
    for (SQxBlockResultPair& e : m_vetResultPair) {
        // The last entry that has a block sets the time stamp: with blocks stamped 100 and 104
        // followed by an entry without one, the result reports 104.
        if (e.pIResultBlock != nullptr) {
            m_nTimeStamp = e.pIResultBlock->GetTimeStamp();
        }
        // The copied list holds bare pointers; these references, one per entry even when a device
        // appears twice, are what _ReleaseEntries gives back.
        SafeAddRef(e.pIResultBlock);
        SafeAddRef(e.pIDevice);
    }
    // The parsed type may still equal the next request's, so this flag is what forces a fusion
    // over the new entries.
    m_bAfterProcParamChanged = true;
    return true;
}

void CQxTrellonDetectMulDevLaserResult::_ReleaseEntries()
{
    for (SQxBlockResultPair& e : m_vetResultPair) {
        SafeRelease(&e.pIResultBlock);
        SafeRelease(&e.pIDevice);
    }
    m_vetResultPair.clear();
}

void CQxTrellonDetectMulDevLaserResult::Reset()
{
    std::lock_guard<std::mutex> lock(m_oLock);
    // Both arrays lie inside the output block, so the pointers are cleared along with it.
    m_pOut3DPoints = nullptr;
    m_pOut2DPoints = nullptr;
    SafeRelease(&m_pIOutputMemBlock);
    SafeRelease(&m_pITempMemBlock);
    m_nRealResultCount = 0;
    m_nTimeStamp = 0;
    _ReleaseEntries();
    m_sAfterProcParam.Init();
    // m_eParsedDataType is not touched here; the flag alone keeps a reused object from taking its
    // old type as already fused.
    m_bAfterProcParamChanged = true;
}

bool CQxTrellonDetectMulDevLaserResult::GetLRSurface(IQxSurface** ppILeft, IQxSurface** ppIRight)
{
    if (ppILeft == nullptr) {
        return false;
    }
    *ppILeft = nullptr;
    if (ppIRight != nullptr) {
        *ppIRight = nullptr;
    }
    return false;
}

int CQxTrellonDetectMulDevLaserResult::SetAfterProcParam(const SQxLaserResultAfterProcParam* pParam)
{
    if (pParam == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    std::lock_guard<std::mutex> lock(m_oLock);
    m_sAfterProcParam = *pParam;
    m_bAfterProcParamChanged = true;
    return 0;
}

const void* CQxTrellonDetectMulDevLaserResult::Get3DResult(int32_t eDataType, int32_t* pnCount)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    // Fusing and reading count and pointer under one lock keeps the two consistent with each
    // other.
    _ParseData(eDataType);
    if (pnCount != nullptr) {
        *pnCount = int32_t(m_nRealResultCount);
    }
    return m_nRealResultCount != 0 ? m_pOut3DPoints : nullptr;
}

const void* CQxTrellonDetectMulDevLaserResult::Get2DResult(int32_t eDataType, int32_t* pnCount)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    // One fusion fills both arrays, so after Get3DResult for the same type and unchanged
    // parameters this just returns the second pointer.
    _ParseData(eDataType);
    if (pnCount != nullptr) {
        *pnCount = int32_t(m_nRealResultCount);
    }
    return m_nRealResultCount != 0 ? m_pOut2DPoints : nullptr;
}

int32_t CQxTrellonDetectMulDevLaserResult::CopyResult(int32_t eDataType, void* p3D, void* p2D, uint32_t nCapacity,
                                                      int32_t* pnCount)
{
    // An unknown type has a 3D size of 0 and is turned away before any fusion, leaving *pnCount
    // unwritten.
    const uint32_t n3DSize = QxFusion3DSize(eDataType);
    if (n3DSize == 0) {
        return QXLD_E_INVALID_ARG;
    }
    const uint32_t n2DSize = QxFusionBytesPerPoint(eDataType) - n3DSize;
    std::lock_guard<std::mutex> lock(m_oLock);
    _ParseData(eDataType);
    // A type whose fusion could not run leaves another type's records behind: copy none.
    const uint32_t nFused = m_eParsedDataType == eDataType ? m_nRealResultCount : 0;
    if (pnCount != nullptr) {
        *pnCount = int32_t(nFused);
    }
    // With 500 fused points and room for 200, *pnCount gets 500 and the return value is 200, so
    // the caller can see that its arrays were too small.
    const uint32_t nCopy = nFused < nCapacity ? nFused : nCapacity;
    if (nCopy > 0 && p3D != nullptr) {
        std::memcpy(p3D, m_pOut3DPoints, size_t(nCopy) * n3DSize);
    }
    if (nCopy > 0 && p2D != nullptr) {
        std::memcpy(p2D, m_pOut2DPoints, size_t(nCopy) * n2DSize);
    }
    return int32_t(nCopy);
}

int CQxTrellonDetectMulDevLaserResult::GetStep(double* pdTotal, double* pdStep)
{
    std::lock_guard<std::mutex> lock(m_oLock);
    if (pdTotal != nullptr) {
        *pdTotal = m_sAfterProcParam.dTotleStep;
    }
    if (pdStep != nullptr) {
        *pdStep = m_sAfterProcParam.dStep;
    }
    return 0;
}

uint64_t CQxTrellonDetectMulDevLaserResult::GetEncoderValue()
{
    std::lock_guard<std::mutex> lock(m_oLock);
    // The entry without the convert flag is the one whose own coordinates the frame uses, so its
    // encoder value is preferred. If none with a block is found, only the front entry is tried,
    // then 0.
    for (const SQxBlockResultPair& e : m_vetResultPair) {
        if (!e.bUseConvertMatrix && e.pIResultBlock != nullptr) {
            return e.pIResultBlock->GetEncoderValue();
        }
    }
    if (!m_vetResultPair.empty() && m_vetResultPair.front().pIResultBlock != nullptr) {
        return m_vetResultPair.front().pIResultBlock->GetEncoderValue();
    }
    return 0;
}

float CQxTrellonDetectMulDevLaserResult::GetSwingAngle(bool* pbValid)
{
    if (pbValid != nullptr) {
        *pbValid = false;
    }
    return 0.0f;
}

void CQxTrellonDetectMulDevLaserResult::InvalidateParse()
{
    std::lock_guard<std::mutex> lock(m_oLock);
    // No valid type equals -1, so the next valid request misses the cache. The arrays stay in
    // place until then.
    m_eParsedDataType = -1;
}

int CQxTrellonDetectMulDevLaserResult::UpdateCalibration(uint32_t nCount, IQxDevice* const* ppIDevices,
                                                         const SQxLdMulDevCalibInfo* pInfos)
{
    // A count of 0 is accepted with null arrays and changes nothing.
    if (nCount > 0 && (ppIDevices == nullptr || pInfos == nullptr)) {
        QxLogUtils::PrintLog(1, "CQxTrellonDetectMulDevLaserResult::UpdateCalibration: %u records without arrays", nCount);
        return QXLD_E_INVALID_ARG;
    }
    std::lock_guard<std::mutex> lock(m_oLock);
    for (SQxBlockResultPair& e : m_vetResultPair) {
        for (uint32_t i = 0; i < nCount; ++i) {
            // Devices are matched by pointer, and the inner loop runs on after a match so that
            // every entry and every record is compared. Output already fused keeps the old
            // calibration until InvalidateParse or another change makes the next request fuse
            // again.
            if (ppIDevices[i] == e.pIDevice) {
                std::memcpy(e.dConvertMatrix, pInfos[i].dConvertMatrix, sizeof(e.dConvertMatrix));
                std::memcpy(e.dYRange, pInfos[i].dYRange, sizeof(e.dYRange));
            }
        }
    }
    return 0;
}

uint8_t* CQxTrellonDetectMulDevLaserResult::_Memory(IQxMemBlock** ppIBlock, uint32_t nBytes)
{
    SQxMemBlockInfo sInfo{};
    if (*ppIBlock != nullptr) {
        // The block is only replaced when it is too small; it never shrinks.
        if ((*ppIBlock)->Lock(&sInfo)) {
            (*ppIBlock)->Unlock();
            if (sInfo.pData != nullptr && sInfo.nLength >= nBytes) {
                return sInfo.pData;
            }
        }
        // The block is too small or could not be locked; it is released first because RequestBlock
        // writes a new pointer over *ppIBlock.
        SafeRelease(ppIBlock);
    }
    if (m_pIRandomBlockPool == nullptr || !m_pIRandomBlockPool->RequestBlock(nBytes, ppIBlock) || *ppIBlock == nullptr) {
        *ppIBlock = nullptr;
        return nullptr;
    }
    sInfo = {};
    const bool bLocked = (*ppIBlock)->Lock(&sInfo);
    if (bLocked) {
        (*ppIBlock)->Unlock();
    }
    // A block that cannot be locked or is shorter than asked goes back at once, so the caller sees
    // either enough memory or null with *ppIBlock cleared.
    if (!bLocked || sInfo.pData == nullptr || sInfo.nLength < nBytes) {
        SafeRelease(ppIBlock);
        return nullptr;
    }
    return sInfo.pData;
}

void CQxTrellonDetectMulDevLaserResult::_ParseData(int32_t eDataType)
{
    // Both conditions are needed: the type alone would miss new parameters or entries, the flag
    // alone a change of type.
    if (eDataType == m_eParsedDataType && !m_bAfterProcParamChanged) {
        return;
    }
    // The raw count is the upper bound for the fused list and sizes all buffers; the sum is 64
    // bits wide so that adding up many heads does not wrap.
    uint64_t nRaw = 0;
    for (const SQxBlockResultPair& e : m_vetResultPair) {
        if (e.pIResultBlock != nullptr) {
            nRaw += e.pIResultBlock->GetPointCount();
        }
    }
    QxLogUtils::PrintLog(3, "_ParseData nTotleCount=%llu", static_cast<unsigned long long>(nRaw));
    if (nRaw == 0) {
        return;
    }
    const uint32_t nPerPoint = QxFusionBytesPerPoint(eDataType);
    if (nPerPoint == 0) {
        return;
    }
    // At 20 bytes per point, for example, 1000 raw points ask for 20007 bytes. The product is
    // formed in 64 bits and checked, because the pool takes a 32-bit length and a cut-off size
    // would give too small a block.
    const uint64_t nBytes = nRaw * nPerPoint + kAlignSlack;
    if (nBytes > 0xFFFFFFFFu) {
        QxLogUtils::PrintLog(1, "CQxTrellonDetectMulDevLaserResult::_ParseData: %llu raw points do not fit one memory block",
                             static_cast<unsigned long long>(nRaw));
        return;
    }
    uint8_t* pOut = _Memory(&m_pIOutputMemBlock, uint32_t(nBytes));
    uint8_t* pTemp = pOut != nullptr ? _Memory(&m_pITempMemBlock, uint32_t(nBytes)) : nullptr;
    if (pOut == nullptr || pTemp == nullptr) {
        // Nothing fused: no count may outlive arrays it no longer describes.
        m_nRealResultCount = 0;
        m_pOut3DPoints = nullptr;
        m_pOut2DPoints = nullptr;
        // With no type marked as parsed, the next valid request tries the pool again; the message
        // is logged just once per object.
        m_eParsedDataType = -1;
        if (!m_bNoMemoryLogged) {
            m_bNoMemoryLogged = true;
            QxLogUtils::PrintLog(1, "CQxTrellonDetectMulDevLaserResult::_ParseData: no memory block of %llu bytes; nothing fused",
                                 static_cast<unsigned long long>(nBytes));
        }
        return;
    }
    // Moves up to the next multiple of 8: an address with remainder 5 gains 3, one with remainder
    // 0 gains (8 - 0) % 8 = 0. The largest step is 7, which the slack covers.
    auto align = [](uint8_t* p) { return p + ((8 - reinterpret_cast<uintptr_t>(p) % 8) % 8); };
    const size_t n3DBytes = size_t(nRaw) * QxFusion3DSize(eDataType);
    m_pOut3DPoints = align(pOut);
    // The 2D records start after room for all raw 3D records, not after the fused ones: with 1000
    // raw points of 12 bytes they begin at byte 12000 even if 700 points remain. The scratch block
    // is split the same way.
    m_pOut2DPoints = m_pOut3DPoints + n3DBytes;
    SQxFusionJob sJob;
    sJob.pvetPairs = &m_vetResultPair;
    sJob.pvetEx = &m_vetResultPairEx;
    sJob.bEnableCalcMatrix = m_bEnableCalcMatrix;
    sJob.bUseAllPoint = m_bUseAllPoint;
    sJob.nOverlayProcessType = m_nOverlayProcessType;
    sJob.pParam = &m_sAfterProcParam;
    sJob.pOut3D = m_pOut3DPoints;
    sJob.pOut2D = m_pOut2DPoints;
    sJob.pTemp3D = align(pTemp);
    sJob.pTemp2D = sJob.pTemp3D + n3DBytes;
    sJob.nRoom = uint32_t(nRaw);
    // Should the fusion throw, the count stays 0 and no old count is paired with the new arrays.
    m_nRealResultCount = 0;
    m_nRealResultCount = QxRunMulDevFusion(eDataType, sJob);
    // The output is marked current only after the fusion has run; an earlier return leaves the
    // change pending.
    m_bAfterProcParamChanged = false;
    m_eParsedDataType = eDataType;
}

bool QxCreateTrellonDetectMulDevLaserResult(IQxRandomMemBlockPool* pIPool, const std::vector<SQxBlockResultPair>& vetPairs,
                                            bool bEnableCalcMatrix, bool bUseAllPoint, int32_t nOverlayProcessType,
                                            CQxTrellonDetectMulDevLaserResult** ppIResult)
{
    if (ppIResult == nullptr) {
        return false;
    }
    *ppIResult = nullptr;
    // The nothrow form turns a failed allocation into false instead of an exception.
    auto* p = new (std::nothrow) CQxTrellonDetectMulDevLaserResult();
    if (p == nullptr) {
        return false;
    }
    if (!p->Init(pIPool, vetPairs, bEnableCalcMatrix, bUseAllPoint, nOverlayProcessType)) {
        // The object is reference counted, so its first reference is released rather than the
        // object deleted.
        p->Release();
        return false;
    }
    *ppIResult = p;
    return true;
}
