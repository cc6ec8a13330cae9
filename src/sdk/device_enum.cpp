#include "sdk/device_enum.h"

#include "kernel/mem_block.h"
#include "kernel/safe.h"
#include "kernel/surface_pool.h"

CQxDeviceEnum::~CQxDeviceEnum()
{
    SafeRelease(&m_pISurfacePool);
    SafeRelease(&m_pIMemPool);
}

bool CQxDeviceEnum::Init(IQxSurfacePool* pISurfacePool, IQxRandomMemBlockPool* pIMemPool)
{
    SafeAddRef(pISurfacePool);
    m_pISurfacePool = pISurfacePool;
    SafeAddRef(pIMemPool);
    m_pIMemPool = pIMemPool;
    return true;
}

bool QxCreateDeviceEnum(IQxSurfacePool* pISurfacePool, IQxRandomMemBlockPool* pIMemPool, CQxDeviceEnum** ppIEnum)
{
    if (ppIEnum == nullptr) {
        return false;
    }
    auto* p = new CQxDeviceEnum();
    p->Init(pISurfacePool, pIMemPool);
    *ppIEnum = p;
    return true;
}
