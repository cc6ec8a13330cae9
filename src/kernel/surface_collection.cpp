/*
 * Holds a small set of surfaces that is swapped as a whole under one mutex. The collection owns
 * one reference per filled slot, and GetSurface adds another for its caller, so a surface fetched
 * earlier outlives a later SetSurfaces.
 */
#include "kernel/surface_collection.h"

#include <mutex>
#include <vector>

#include "kernel/safe.h"

namespace {

class CQxSurfaceCollection final : public IQxSurfaceCollection {
public:
    ~CQxSurfaceCollection() override { SafeReleaseAll(m_vetSurfaces); }

    bool SetSurfaces(IQxSurface* const* ppISurfaces, uint32_t nCount) override
    {
        if ((ppISurfaces == nullptr && nCount != 0) || nCount > kMaxSurfaces) {
            return false;
        }
        // The new references are taken before the old ones are dropped, so a surface present in
        // both sets never loses its last reference in between.
        std::vector<IQxSurface*> vetNew(ppISurfaces, ppISurfaces + nCount);
        for (IQxSurface* p : vetNew) {
            SafeAddRef(p);
        }
        {
            std::lock_guard<std::mutex> guard(m_oLock);
            m_vetSurfaces.swap(vetNew);
        }
        // After the swap vetNew holds the previous set. It is released outside the lock, since a
        // last release may run a surface's destructor, which would otherwise hold up readers.
        SafeReleaseAll(vetNew);
        return true;
    }

    uint32_t GetCount() override
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return static_cast<uint32_t>(m_vetSurfaces.size());
    }

    bool GetSurface(uint32_t nIndex, IQxSurface** ppISurface) override
    {
        if (ppISurface == nullptr) {
            return false;
        }
        std::lock_guard<std::mutex> guard(m_oLock);
        *ppISurface = nIndex < m_vetSurfaces.size() ? m_vetSurfaces[nIndex] : nullptr;
        // Must happen under the lock: otherwise another thread's SetSurfaces could release the
        // surface between reading the slot and taking the reference.
        SafeAddRef(*ppISurface);
        return *ppISurface != nullptr;
    }

private:
    std::mutex m_oLock;
    std::vector<IQxSurface*> m_vetSurfaces;
};

}  // namespace

bool QxCreateSurfaceCollection(IQxSurfaceCollection** ppICollection)
{
    if (ppICollection == nullptr) {
        return false;
    }
    *ppICollection = new CQxSurfaceCollection();
    return true;
}
