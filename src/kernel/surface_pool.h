// Lends surfaces whose pixels live in blocks of a memory pool.
#pragma once

#include "kernel/mem_block.h"
#include "kernel/surface.h"

// Thread safety: RequestSurface may be called from any thread at the same time (the memory
// pool underneath is thread-safe). Surfaces keep their block, and so their bytes, alive
// after the surface pool itself is released.
class IQxSurfacePool : public IQxUnknown {
public:
    // A new surface of the description (nPitch 0: rows without padding; otherwise at least
    // width x channels), pixels zero-filled, stamps and tags 0, one reference for the caller.
    // 0 on success; QXLD_E_INVALID_ARG for a null out-pointer or a description
    // QxCompleteSurfaceDesc refuses; QXLD_E_NO_MEMORY when the memory pool has no block.
    virtual int RequestSurface(const SQxSurfaceDesc& sDesc, IQxSurface** ppISurface) = 0;
    // The same, but the pixels are left as the reused buffer holds them: for a caller that
    // writes every byte of the surface at once (a conversion or a turn), so no pass is spent
    // zeroing what is about to be overwritten.
    virtual int RequestSurfaceToOverwrite(const SQxSurfaceDesc& sDesc, IQxSurface** ppISurface)
    {
        return RequestSurface(sDesc, ppISurface);
    }
    // The memory pool underneath, with a reference.
    virtual bool GetMemPool(IQxRandomMemBlockPool** ppIPool) = 0;
};

// The surface pool takes its own reference on pIMemPool; false when it is null.
bool QxCreateSurfacePool(IQxRandomMemBlockPool* pIMemPool, IQxSurfacePool** ppIPool);

// Kernel use: RequestSurface on pIPool, or with a null pool a surface over a block of its
// own (callers may convert images without a pool). Same results as RequestSurface.
int QxRequestSurface(IQxSurfacePool* pIPool, const SQxSurfaceDesc& sDesc, IQxSurface** ppISurface);
// RequestSurfaceToOverwrite on pIPool, else as QxRequestSurface.
int QxRequestSurfaceToOverwrite(IQxSurfacePool* pIPool, const SQxSurfaceDesc& sDesc, IQxSurface** ppISurface);
