/*
 * Turns a surface description into a new surface over a memory block. A request completes the
 * description to learn the byte size, gets a block of that size from the pool, or a separate one
 * when there is no pool, and passes it to MakeSurface. The two request kinds differ only in
 * whether the pixels are zeroed first. Each surface refers to its block and not to the surface
 * pool, so the pool may be released earlier.
 */
#include "kernel/surface_pool.h"

#include <cstring>

#include "kernel/log.h"
#include "kernel/safe.h"
#include "qxld/qxld_errors.h"

namespace {

// Expects a completed description and the nDataSize that belongs to it. The surface takes its own
// reference on the block, so the caller's local one may end afterwards.
int MakeSurface(IQxMemBlock* pIBlock, const SQxSurfaceDesc& sDesc, uint32_t nDataSize, IQxSurface** ppISurface,
                bool bZero = true)
{
    SQxMemBlockInfo info{};
    if (!pIBlock->Lock(&info) || info.pData == nullptr || info.nLength < nDataSize) {
        return QXLD_E_NO_MEMORY;
    }
    // Cleared before the surface exists, so no holder can see old bytes. Only nDataSize bytes are
    // cleared, even if the block is longer.
    if (bZero) {
        std::memset(info.pData, 0, nDataSize);
    }
    pIBlock->Unlock();
    return QxCreateBlockSurface(pIBlock, 0, sDesc, ppISurface) ? QXLD_OK : QXLD_E_NO_MEMORY;
}

class CQxSurfacePool final : public IQxSurfacePool {
public:
    explicit CQxSurfacePool(IQxRandomMemBlockPool* pIMemPool) : m_pIMemPool(pIMemPool) { SafeAddRef(m_pIMemPool); }
    ~CQxSurfacePool() override { SafeRelease(&m_pIMemPool); }

    int RequestSurface(const SQxSurfaceDesc& sDesc, IQxSurface** ppISurface) override
    {
        return _Request(sDesc, ppISurface, true);
    }

    int RequestSurfaceToOverwrite(const SQxSurfaceDesc& sDesc, IQxSurface** ppISurface) override
    {
        return _Request(sDesc, ppISurface, false);
    }

    bool GetMemPool(IQxRandomMemBlockPool** ppIPool) override
    {
        if (ppIPool == nullptr) {
            return false;
        }
        // The reference is for the caller, who has to release it; the pool keeps its own.
        SafeAddRef(m_pIMemPool);
        *ppIPool = m_pIMemPool;
        return true;
    }

private:
    int _Request(const SQxSurfaceDesc& sDesc, IQxSurface** ppISurface, bool bZero)
    {
        if (ppISurface == nullptr) {
            return QXLD_E_INVALID_ARG;
        }
        *ppISurface = nullptr;
        // sDesc belongs to the caller, and completing it may write the pitch, so a copy is
        // completed.
        SQxSurfaceDesc sFull = sDesc;
        uint32_t nDataSize = 0;
        if (!QxCompleteSurfaceDesc(&sFull, &nDataSize)) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "RequestSurface bad description %ux%u pitch %u type %u",
                                 sDesc.nFrameWidth, sDesc.nFrameHeight, sDesc.nPitch, sDesc.eSurfaceFormat);
            return QXLD_E_INVALID_ARG;
        }
        QxRef<IQxMemBlock> block;
        // The size is pitch times height, so row padding is part of the request: 640 x 480 Mono8
        // with pitch 704 asks for 337,920 bytes.
        if (!m_pIMemPool->RequestBlock(nDataSize, block.Out())) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "RequestSurface no block of %u bytes", nDataSize);
            return QXLD_E_NO_MEMORY;
        }
        return MakeSurface(block.Get(), sFull, nDataSize, ppISurface, bZero);
    }

    // Not null while the pool lives, as QxCreateSurfacePool refuses a null memory pool; _Request
    // uses it without a test.
    IQxRandomMemBlockPool* m_pIMemPool;
};

}  // namespace

bool QxCreateSurfacePool(IQxRandomMemBlockPool* pIMemPool, IQxSurfacePool** ppIPool)
{
    if (ppIPool == nullptr) {
        return false;
    }
    *ppIPool = nullptr;
    if (pIMemPool == nullptr) {
        return false;
    }
    *ppIPool = new CQxSurfacePool(pIMemPool);
    return true;
}

int QxRequestSurface(IQxSurfacePool* pIPool, const SQxSurfaceDesc& sDesc, IQxSurface** ppISurface)
{
    // With a pool, argument checks and logging are left to it. The code below repeats the same
    // checks in the same order, so the error codes agree with or without a pool.
    if (pIPool != nullptr) {
        return pIPool->RequestSurface(sDesc, ppISurface);
    }
    if (ppISurface == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    *ppISurface = nullptr;
    SQxSurfaceDesc sFull = sDesc;
    uint32_t nDataSize = 0;
    if (!QxCompleteSurfaceDesc(&sFull, &nDataSize)) {
        return QXLD_E_INVALID_ARG;
    }
    QxRef<IQxMemBlock> block;
    if (!QxCreateCustomMemBlock(nDataSize, block.Out())) {
        return QXLD_E_NO_MEMORY;
    }
    return MakeSurface(block.Get(), sFull, nDataSize, ppISurface);
}

// Without a pool this still zeroes the pixels, because QxRequestSurface leaves bZero at its
// default. Callers may count on no particular content either way.
int QxRequestSurfaceToOverwrite(IQxSurfacePool* pIPool, const SQxSurfaceDesc& sDesc, IQxSurface** ppISurface)
{
    return pIPool != nullptr ? pIPool->RequestSurfaceToOverwrite(sDesc, ppISurface)
                             : QxRequestSurface(nullptr, sDesc, ppISurface);
}
