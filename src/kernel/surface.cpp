/*
 * Wraps pixel memory in reference-counted surfaces once the description is known to fit that
 * memory. Both creators let QxCompleteSurfaceDesc settle pitch and byte size, and where there is a
 * block they lock it briefly to learn its length before building a CQxSurface. Readers then reach
 * the pixels through Lock, and each successful Lock is to be paired with one Unlock. A surface
 * keeps its block by reference, whereas pixels without a block remain the caller's to keep alive.
 * The description is fixed at construction; stamps, tags and the lock count are separate atomics,
 * so there is no mutex.
 */
#include "kernel/surface.h"

#include <array>
#include <atomic>

#include "kernel/log.h"
#include "kernel/safe.h"

namespace {

// Keeps every byte count within int32 so callers doing signed arithmetic stay safe.
constexpr uint64_t kMaxSurfaceBytes = 0x7FFFFFFFull;

// Has two modes, told apart by m_pIBlock: set, the pixels lie at m_nOffset inside the block; null,
// they start at m_pExternal. The constructors check nothing, so the description must already be
// completed and nDataSize must match it.
class CQxSurface final : public IQxSurface {
public:
    CQxSurface(IQxMemBlock* pIBlock, uint32_t nOffset, const SQxSurfaceDesc& sDesc, uint32_t nDataSize)
        : m_pIBlock(pIBlock), m_nOffset(nOffset), m_sDesc(sDesc), m_nDataSize(nDataSize),
          m_nChannels(QxImageTypeChannels(sDesc.eSurfaceFormat))
    {
        // This reference keeps the block alive after the creator drops its own; the destructor
        // gives it back.
        SafeAddRef(m_pIBlock);
    }

    // Surface over caller-kept memory (no block).
    CQxSurface(uint8_t* pData, const SQxSurfaceDesc& sDesc, uint32_t nDataSize)
        : m_pExternal(pData), m_sDesc(sDesc), m_nDataSize(nDataSize), m_nChannels(QxImageTypeChannels(sDesc.eSurfaceFormat))
    {
    }

    ~CQxSurface() override
    {
        // A count above zero means some holder has not called Unlock. It is only reported, and the
        // release goes ahead.
        if (m_nLockCount.load() != 0) {
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "CQxSurface released while locked (%d)", m_nLockCount.load());
        }
        SafeRelease(&m_pIBlock);
    }

    bool GetDesc(SQxSurfaceDesc* pDesc) override
    {
        if (pDesc == nullptr) {
            return false;
        }
        *pDesc = m_sDesc;
        return true;
    }

    bool Lock(SQxSurfaceLock* pLock) override
    {
        if (pLock == nullptr) {
            return false;
        }
        // In block mode m_pExternal is null and pData is replaced below by an address inside the
        // block.
        uint8_t* pData = m_pExternal;
        if (m_pIBlock != nullptr) {
            SQxMemBlockInfo info{};
            if (!m_pIBlock->Lock(&info)) {
                return false;
            }
            // The range is tested again because the creators unlocked the block after their own
            // test. The sum is formed in 64 bits so that offset plus size cannot wrap. On failure
            // the block lock just taken is returned, as the caller will not call Unlock after a
            // false result.
            if (info.pData == nullptr || static_cast<uint64_t>(m_nOffset) + m_nDataSize > info.nLength) {
                m_pIBlock->Unlock();
                QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxSurface::Lock block of %u bytes cannot hold %u + %u",
                                     info.nLength, m_nOffset, m_nDataSize);
                return false;
            }
            pData = info.pData + m_nOffset;
        }
        // Counted only once the block lock has succeeded, so the count equals the locks Unlock may
        // pass back to the block. Surfaces without a block are counted too, which lets the
        // destructor report them.
        m_nLockCount.fetch_add(1);
        pLock->nFrameWidth = m_sDesc.nFrameWidth;
        pLock->nFrameHeight = m_sDesc.nFrameHeight;
        pLock->nPitch = m_sDesc.nPitch;
        pLock->eSurfaceFormat = m_sDesc.eSurfaceFormat;
        pLock->pData = pData;
        pLock->nDataSize = m_nDataSize;
        pLock->nBitsPerChannel = 8;
        pLock->nChannels = m_nChannels;
        pLock->reserved[0] = pLock->reserved[1] = 0;
        return true;
    }

    void Unlock() override
    {
        // A failed exchange reloads nCount, so the loop ends with either one lock taken off or
        // nCount at 0. When two threads unlock at a count of 1, one brings it to 0 while the other
        // reloads 0 and leaves, and the block is unlocked once.
        int32_t nCount = m_nLockCount.load();
        while (nCount > 0 && !m_nLockCount.compare_exchange_weak(nCount, nCount - 1)) {
        }
        // nCount still holds the value before the decrement, so above zero means this call took a
        // lock off and owes the block one Unlock.
        if (nCount > 0 && m_pIBlock != nullptr) {
            m_pIBlock->Unlock();
        }
    }

    void GetOffset(uint32_t* pnX, uint32_t* pnY) override
    {
        if (pnX != nullptr) {
            *pnX = m_sDesc.nOriX;
        }
        if (pnY != nullptr) {
            *pnY = m_sDesc.nOriY;
        }
    }

    void SetTag(uint32_t nIndex, uint32_t nValue) override
    {
        if (nIndex < kTagCount) {
            m_arrTags[nIndex].store(nValue);
        }
    }
    uint32_t GetTag(uint32_t nIndex) override { return nIndex < kTagCount ? m_arrTags[nIndex].load() : 0; }

    void SetFrameIndex(uint64_t n) override { m_nFrameIndex.store(n); }
    uint64_t GetFrameIndex() override { return m_nFrameIndex.load(); }
    void SetTimeStamp(uint64_t n) override { m_nTimeStamp.store(n); }
    uint64_t GetTimeStamp() override { return m_nTimeStamp.load(); }
    void SetEncoderCount(uint32_t n) override { m_nEncoder.store(n); }
    uint32_t GetEncoderCount() override { return m_nEncoder.load(); }

private:
    IQxMemBlock* m_pIBlock = nullptr;
    uint8_t* m_pExternal = nullptr;
    uint32_t m_nOffset = 0;
    // Constant after construction, which is why GetDesc, GetOffset and Lock read it from any
    // thread without locking.
    const SQxSurfaceDesc m_sDesc;
    const uint32_t m_nDataSize;
    const uint8_t m_nChannels;
    std::atomic<int32_t> m_nLockCount{0};
    std::array<std::atomic<uint32_t>, kTagCount> m_arrTags{};
    std::atomic<uint64_t> m_nFrameIndex{0};
    std::atomic<uint64_t> m_nTimeStamp{0};
    std::atomic<uint32_t> m_nEncoder{0};
};

}  // namespace

uint8_t QxImageTypeChannels(uint32_t eImageType)
{
    switch (eImageType) {
    case keLdImage_RGB24:
    case keLdImage_BGR24:
        return 3;
    case keLdImage_BayerRG8:
    case keLdImage_BayerGB8:
    case keLdImage_BayerGR8:
    case keLdImage_BayerBG8:
    case keLdImage_Mono8:
        return 1;
    case keLdImage_BGRA32:
        return 4;
    case keLdImage_YUV422:
        return 2;
    default:
        return 0;
    }
}

bool QxCompleteSurfaceDesc(SQxSurfaceDesc* pDesc, uint32_t* pnDataSize)
{
    if (pDesc == nullptr) {
        return false;
    }
    const uint8_t nChannels = QxImageTypeChannels(pDesc->eSurfaceFormat);
    if (nChannels == 0 || pDesc->nFrameWidth == 0 || pDesc->nFrameHeight == 0) {
        return false;
    }
    const uint64_t nRow = static_cast<uint64_t>(pDesc->nFrameWidth) * nChannels;
    // Tested before the cast below, which would otherwise cut the row to 32 bits and yield a
    // small, wrong pitch.
    if (nRow > kMaxSurfaceBytes) {
        return false;
    }
    // Writes to the caller's description, and the pitch stays filled in even if the size test
    // further down fails. The creators therefore pass a copy.
    if (pDesc->nPitch == 0) {
        pDesc->nPitch = static_cast<uint32_t>(nRow);
    }
    if (pDesc->nPitch < nRow) {
        return false;
    }
    // For 1280 x 1024 in RGB24 the row is 3840 bytes and the size 3,932,160. Padding in the pitch
    // counts for each row, the last one included.
    const uint64_t nSize = static_cast<uint64_t>(pDesc->nPitch) * pDesc->nFrameHeight;
    if (nSize > kMaxSurfaceBytes) {
        return false;
    }
    if (pnDataSize != nullptr) {
        *pnDataSize = static_cast<uint32_t>(nSize);
    }
    return true;
}

bool QxCreateBlockSurface(IQxMemBlock* pIBlock, uint32_t nOffset, const SQxSurfaceDesc& sDesc, IQxSurface** ppISurface)
{
    if (ppISurface == nullptr) {
        return false;
    }
    *ppISurface = nullptr;
    SQxSurfaceDesc sFull = sDesc;
    uint32_t nDataSize = 0;
    if (pIBlock == nullptr || !QxCompleteSurfaceDesc(&sFull, &nDataSize)) {
        return false;
    }
    SQxMemBlockInfo info{};
    // The lock serves only to read the block's length and to see that it has memory; the address
    // is not used after Unlock.
    if (!pIBlock->Lock(&info)) {
        return false;
    }
    pIBlock->Unlock();
    if (info.pData == nullptr || static_cast<uint64_t>(nOffset) + nDataSize > info.nLength) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "QxCreateBlockSurface block of %u bytes cannot hold %u + %u",
                             info.nLength, nOffset, nDataSize);
        return false;
    }
    *ppISurface = new CQxSurface(pIBlock, nOffset, sFull, nDataSize);
    return true;
}

bool QxCreateCustomSurface(const SQxLdImageData& sImage, IQxMemBlock* pIBlock, IQxSurface** ppISurface)
{
    if (ppISurface == nullptr) {
        return false;
    }
    *ppISurface = nullptr;
    // Pitch 0 makes QxCompleteSurfaceDesc fill in unpadded rows, the only layout an image record
    // can express.
    SQxSurfaceDesc sDesc{sImage.nWidth, sImage.nHeight, 0, sImage.eImageType, sImage.nOffsetX, sImage.nOffsetY};
    uint32_t nDataSize = 0;
    const uint8_t nChannels = QxImageTypeChannels(sImage.eImageType);
    // The order matters: nDataSize is 0 until QxCompleteSurfaceDesc has run, so the size
    // comparison must come last. A record may state more bytes than needed; the surface covers
    // just the computed size.
    if (sImage.pData == nullptr || !QxCompleteSurfaceDesc(&sDesc, &nDataSize) || sImage.nChannels != nChannels ||
        (sImage.nBitsPerChannel != 8 && sImage.nBitsPerChannel != 0) || sImage.nDataSize < nDataSize) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError,
                             "QxCreateCustomSurface bad image record: %ux%u type %u channels %u bits %u size %u",
                             sImage.nWidth, sImage.nHeight, sImage.eImageType, sImage.nChannels,
                             sImage.nBitsPerChannel, sImage.nDataSize);
        return false;
    }
    if (pIBlock == nullptr) {
        *ppISurface = new CQxSurface(sImage.pData, sDesc, nDataSize);
        return true;
    }
    SQxMemBlockInfo info{};
    if (!pIBlock->Lock(&info)) {
        return false;
    }
    pIBlock->Unlock();
    const uintptr_t nBegin = reinterpret_cast<uintptr_t>(info.pData);
    const uintptr_t nPixels = reinterpret_cast<uintptr_t>(sImage.pData);
    // The distance is subtracted only after nPixels is known not to lie before nBegin, and the
    // remaining length only after the distance is known to fit, so neither subtraction wraps. In a
    // block of 1000 bytes with pixels starting 200 in, 800 bytes remain: a size of 800 passes, 801
    // does not.
    if (info.pData == nullptr || nPixels < nBegin || nPixels - nBegin > info.nLength ||
        info.nLength - (nPixels - nBegin) < nDataSize) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "QxCreateCustomSurface pixels (%u bytes) lie outside the block (%u bytes)",
                             nDataSize, info.nLength);
        return false;
    }
    *ppISurface = new CQxSurface(pIBlock, static_cast<uint32_t>(nPixels - nBegin), sDesc, nDataSize);
    return true;
}

void QxCopySurfaceStamps(IQxSurface* pIFrom, IQxSurface* pITo)
{
    if (pIFrom == nullptr || pITo == nullptr) {
        return;
    }
    // Each value is copied on its own, so a thread reading pITo meanwhile can see a mix of old and
    // new stamps. Copy before handing the surface on.
    pITo->SetFrameIndex(pIFrom->GetFrameIndex());
    pITo->SetTimeStamp(pIFrom->GetTimeStamp());
    pITo->SetEncoderCount(pIFrom->GetEncoderCount());
    for (uint32_t i = 0; i < IQxSurface::kTagCount; ++i) {
        pITo->SetTag(i, pIFrom->GetTag(i));
    }
}
