/*
 * Packs the points of successive laser lines into two pool buffers that share one running offset,
 * so point i of a line lies at the same index in both. Prepare must come first; then each line
 * takes BeginLine, the writing of its points, and CommitLine. Without the commit, the next
 * BeginLine hands out the same record and the same place again.
 */
#include "detect/div_rebar_result.h"

#include <limits>

#include "kernel/log.h"
#include "kernel/mem_block.h"
#include "kernel/safe.h"

namespace {

// The address of a pool block; it stays valid while the block is held.
template <typename T>
T* BlockBase(IQxMemBlock* pIBlock)
{
    SQxMemBlockInfo sInfo{};
    if (pIBlock == nullptr || !pIBlock->Lock(&sInfo)) {
        return nullptr;
    }
    pIBlock->Unlock();
    return reinterpret_cast<T*>(sInfo.pData);
}

}  // namespace

CQxDetectDivRebarResult::CQxDetectDivRebarResult() : m_vetLines(kMaxLines, SQxLaserLineData{}) {}

CQxDetectDivRebarResult::~CQxDetectDivRebarResult()
{
    SafeRelease(&m_pI3DBlock);
    SafeRelease(&m_pI2DBlock);
    SafeRelease(&m_pIMemPool);
}

bool CQxDetectDivRebarResult::Init(IQxRandomMemBlockPool* pIMemPool)
{
    if (pIMemPool == nullptr) {
        return false;
    }
    // The new reference is taken before the old one is dropped, so passing the pool already held
    // cannot free it in between.
    pIMemPool->AddRef();
    SafeRelease(&m_pIMemPool);
    m_pIMemPool = pIMemPool;
    return true;
}

const void* CQxDetectDivRebarResult::GetBlockData(int32_t* pnCount)
{
    if (pnCount != nullptr) {
        *pnCount = static_cast<int32_t>(m_nLineCount);
    }
    // The pointer is not null even for an empty block, so the count alone tells whether there are
    // lines.
    return m_vetLines.data();
}

bool CQxDetectDivRebarResult::Prepare(uint64_t nPoints)
{
    if (m_nCapacity < nPoints) {
        constexpr uint64_t kMaxBytes = std::numeric_limits<uint32_t>::max();
        if (nPoints * sizeof(SQxLd3DPosition) > kMaxBytes) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError,
                                 "CQxDetectDivRebarResult: room for %llu points is beyond one pool block",
                                 static_cast<unsigned long long>(nPoints));
            return false;
        }
        // Both new blocks stay in locals until both requests have succeeded; a failure of the
        // second leaves the old pair and its capacity in place.
        QxRef<IQxMemBlock> block3D;
        QxRef<IQxMemBlock> block2D;
        if (m_pIMemPool == nullptr ||
            !m_pIMemPool->RequestBlock(static_cast<uint32_t>(nPoints * sizeof(SQxLd3DPosition)), block3D.Out()) ||
            !m_pIMemPool->RequestBlock(static_cast<uint32_t>(nPoints * sizeof(SQxLd2DPosition)), block2D.Out())) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxDetectDivRebarResult: no buffers for %llu points",
                                 static_cast<unsigned long long>(nPoints));
            return false;
        }
        SafeRelease(&m_pI3DBlock);
        SafeRelease(&m_pI2DBlock);
        m_pI3DBlock = block3D.Detach();
        m_pI2DBlock = block2D.Detach();
        m_nCapacity = static_cast<uint32_t>(nPoints);
    }
    // With no capacity there are no blocks; the base pointers stay null and BeginLine refuses even
    // a line of zero points.
    if (m_nCapacity != 0) {
        m_p3DBase = BlockBase<SQxLd3DPosition>(m_pI3DBlock);
        m_p2DBase = BlockBase<SQxLd2DPosition>(m_pI2DBlock);
    }
    Clear();
    return true;
}

void CQxDetectDivRebarResult::Clear()
{
    m_nUsed = 0;
    m_nLineCount = 0;
}

SQxLaserLineData* CQxDetectDivRebarResult::BeginLine(uint32_t nPoints)
{
    // A line that fills the buffers exactly still fits.
    if (m_nLineCount >= kMaxLines || m_p3DBase == nullptr || m_p2DBase == nullptr ||
        static_cast<uint64_t>(m_nUsed) + nPoints > m_nCapacity) {
        // With 60 of 100 points used, a line of 40 fits and one of 41 does not; the sum is made in
        // 64 bits so that it cannot wrap.
        return nullptr;
    }
    // Only the two pointers are set here. The other fields keep what an earlier block left in
    // them.
    SQxLaserLineData& sLine = m_vetLines[m_nLineCount];
    sLine.p3DPoints = m_p3DBase + m_nUsed;
    sLine.p2DPoints = m_p2DBase + m_nUsed;
    return &sLine;
}

uint32_t CQxDetectDivRebarResult::CommitLine(uint32_t nPoints)
{
    // Committing fewer points than were reserved gives the rest to the next line, which starts
    // right behind the last committed point.
    m_nUsed += nPoints;
    ++m_nLineCount;
    return m_nUsed;
}

bool QxCreateDivRebarResult(IQxRandomMemBlockPool* pIMemPool, CQxDetectDivRebarResult** ppIResult)
{
    if (ppIResult == nullptr) {
        return false;
    }
    *ppIResult = nullptr;
    auto* p = new CQxDetectDivRebarResult();
    if (!p->Init(pIMemPool)) {
        p->Release();
        return false;
    }
    *ppIResult = p;
    return true;
}
