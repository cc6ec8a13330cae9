/*
 * Adapts one head result block to the result interfaces that consumers ask, without copying or
 * converting frame data here. Construction takes a reference on the block, and Reset or
 * destruction gives it up. In between, calls go straight to the block, and the values and pointers
 * it returns pass back unchanged apart from a few casts. The profile and tear questions take a
 * second route through _SEFace, since a block need not implement that interface. No lock guards
 * the block pointer, so Reset must not overlap another call on the same object.
 */
#include "capture/detect_laser_line_result.h"

#include "head/frames/logistics_addition_data.h"
#include "kernel/log.h"
#include "kernel/safe.h"

// After Reset the result holds no block: the forwarding operations answer as a frame without
// data would (no images, zeros, no points) instead of reaching through a null block.

CQxDetectLaserLineResult::CQxDetectLaserLineResult(bool bFlag, IQxTrellonResultBlock* pIBlock)
    : m_pIBlock(pIBlock), m_bFlag(bFlag)
{
    SafeAddRef(m_pIBlock);
}

CQxDetectLaserLineResult::~CQxDetectLaserLineResult() { SafeRelease(&m_pIBlock); }

void CQxDetectLaserLineResult::Reset() { SafeRelease(&m_pIBlock); }

// True only for a complete pair: a left surface with a null right one gives false. Without a block
// neither output is written, so callers should set both to null first.
bool CQxDetectLaserLineResult::GetLRSurface(IQxSurface** ppILeft, IQxSurface** ppIRight)
{
    if (ppILeft == nullptr || ppIRight == nullptr || m_pIBlock == nullptr) {
        return false;
    }
    m_pIBlock->GetLRSurface(ppILeft, ppIRight);
    return *ppILeft != nullptr && *ppIRight != nullptr;
}

uint64_t CQxDetectLaserLineResult::GetTimeStamp() { return m_pIBlock != nullptr ? m_pIBlock->GetTimeStamp() : 0; }

uint64_t CQxDetectLaserLineResult::GetFrameIndex() { return m_pIBlock != nullptr ? m_pIBlock->GetFrameIndex() : 0; }

bool CQxDetectLaserLineResult::GetAdditionData(IQxUnknown** ppIData)
{
    if (ppIData == nullptr || m_pIBlock == nullptr) {
        return false;
    }
    // The block fills a pointer of the derived type, and an IQxLogisticsAdditionData** does not
    // convert to IQxUnknown**. The later assignment does the upcast; *ppIData is written on
    // success only.
    IQxLogisticsAdditionData* pIData = nullptr;
    if (!m_pIBlock->GetAdditionData(&pIData) || pIData == nullptr) {
        return false;
    }
    *ppIData = pIData;
    return true;
}

// The parameters are not kept here. With no block they are dropped and the answer is still 0, so 0
// does not show that they were applied.
int CQxDetectLaserLineResult::SetAfterProcParam(const SQxLaserResultAfterProcParam* pParam)
{
    if (m_pIBlock != nullptr) {
        m_pIBlock->SetAfterProcParam(pParam);
    }
    return 0;
}

// Leaves *ppIColor untouched when there is no block, so the caller must initialise it.
void CQxDetectLaserLineResult::GetColorSurface(IQxSurface** ppIColor)
{
    if (m_pIBlock != nullptr) {
        m_pIBlock->GetColorSurface(ppIColor);
    }
}

const void* CQxDetectLaserLineResult::Get3DResult(int32_t eDataType, int32_t* pnCount)
{
    if (m_pIBlock == nullptr) {
        // A null pointer goes with a count of 0, so a loop over the points runs zero times.
        if (pnCount != nullptr) {
            *pnCount = 0;
        }
        return nullptr;
    }
    return m_pIBlock->Get3DPoints(static_cast<EQxResultDataType>(eDataType), pnCount);
}

const void* CQxDetectLaserLineResult::Get2DResult(int32_t eDataType, int32_t* pnCount)
{
    if (m_pIBlock == nullptr) {
        if (pnCount != nullptr) {
            *pnCount = 0;
        }
        return nullptr;
    }
    return m_pIBlock->Get2DPoints(static_cast<EQxResultDataType>(eDataType), pnCount);
}

int CQxDetectLaserLineResult::GetStep(double* pdTotal, double* pdStep)
{
    return m_pIBlock != nullptr ? m_pIBlock->GetStep(pdTotal, pdStep) : 0;
}

uint64_t CQxDetectLaserLineResult::GetEncoderValue()
{
    return m_pIBlock != nullptr ? static_cast<uint64_t>(m_pIBlock->GetEncoderValue()) : 0;
}

float CQxDetectLaserLineResult::GetSwingAngle(bool* pbValid)
{
    // 0 can also be a real angle, so *pbValid is what marks it as missing.
    if (m_pIBlock == nullptr) {
        if (pbValid != nullptr) {
            *pbValid = false;
        }
        return 0.0f;
    }
    return m_pIBlock->GetSwingAngle(pbValid);
}

bool CQxDetectLaserLineResult::IsSwingTurn() { return m_pIBlock != nullptr && m_pIBlock->IsSwingTurn(); }

void CQxDetectLaserLineResult::NotifyMemBlock(void* pParam)
{
    if (m_pIBlock != nullptr) {
        m_pIBlock->NotifyMemBlock(pParam);
    }
}

uint32_t CQxDetectLaserLineResult::GetDataSize() { return m_pIBlock != nullptr ? m_pIBlock->GetDataSize() : 0; }

void CQxDetectLaserLineResult::SaveToFolder(const char* szPath, double dValue, void* pContext)
{
    if (m_pIBlock != nullptr) {
        // The cast from void* is unchecked: pContext must have been an IQxProgressCallBack* when
        // it was converted, not a pointer to a derived class whose base may lie at another
        // address.
        m_pIBlock->SaveToFolder(szPath, dValue, static_cast<IQxProgressCallBack*>(pContext));
    }
}

void CQxDetectLaserLineResult::GetCoalData(SQxCoalStatistics* pData)
{
    if (m_pIBlock != nullptr) {
        m_pIBlock->GetCoalData(pData);
    }
}

uint16_t CQxDetectLaserLineResult::GetCoalValue() { return m_pIBlock != nullptr ? m_pIBlock->GetCoalValue() : 0; }

IQxSEResultIntreface* CQxDetectLaserLineResult::_SEFace() const
{
    // A cast across to an interface the block may lack, giving null then. The pointer carries no
    // reference and is looked up on each call, so it never outlives a Reset.
    return m_pIBlock != nullptr ? dynamic_cast<IQxSEResultIntreface*>(m_pIBlock) : nullptr;
}

bool CQxDetectLaserLineResult::GetProfileFlag()
{
    IQxSEResultIntreface* pIFace = _SEFace();
    return pIFace != nullptr && pIFace->GetProfileFlag();
}

const void* CQxDetectLaserLineResult::GetTearList(bool bFirst, int* pnCount)
{
    IQxSEResultIntreface* pIFace = _SEFace();
    if (pIFace != nullptr) {
        return pIFace->GetTearList(bFirst, pnCount);
    }
    if (pnCount != nullptr) {
        *pnCount = 0;
    }
    return nullptr;
}

uint16_t CQxDetectLaserLineResult::GetPartPointCount(bool bFirst)
{
    IQxSEResultIntreface* pIFace = _SEFace();
    return pIFace != nullptr ? pIFace->GetPartPointCount(bFirst) : 0;
}

// Logs an error but returns 0, so only the log reveals a call.
int CQxDetectLaserLineResult::ReservedB(int32_t)
{
    QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxDetectLaserLineResult: reserved operation called");
    return 0;
}

bool QxCreateDetectLaserLineResult(bool bFlag, IQxTrellonResultBlock* pIResultBlock, IQxDetectLaserResult** ppIResult)
{
    // Checked before anything is allocated; on failure *ppIResult keeps its old value.
    if (pIResultBlock == nullptr || ppIResult == nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "QxCreateDetectLaserLineResult: null block or out-pointer");
        return false;
    }
    *ppIResult = new CQxDetectLaserLineResult(bFlag, pIResultBlock);
    return true;
}
