#include "kernel/mem_block.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "kernel/log.h"

int32_t IQxMemBlock::Release()
{
    // Everything needed is read before the decrement: once our reference is gone another
    // thread may drop the last one and delete the block under us.
    IQxMemBlockPool* pOwner = m_pOwner;
    const int32_t nAfter = _DecrementRef();
    if (nAfter == 1 && pOwner != nullptr) {
        // With an owner the count never falls to 0 here: the pool keeps the last reference.
        pOwner->ReturnBlock(this);
    } else if (nAfter == 0) {
        delete this;
    }
    return nAfter;
}

namespace {

using Clock = std::chrono::steady_clock;

// Buffers start on a cache line, so images written whole line by line (or with streaming
// stores) can be.
constexpr std::align_val_t kPoolBufferAlign{64};
struct PoolBufferDelete {
    void operator()(uint8_t* p) const { ::operator delete[](p, kPoolBufferAlign); }
};
using PoolBuffer = std::unique_ptr<uint8_t[], PoolBufferDelete>;

PoolBuffer NewPoolBuffer(uint32_t nSize, bool bZero)
{
    PoolBuffer p(static_cast<uint8_t*>(::operator new[](nSize, kPoolBufferAlign, std::nothrow)));
    if (p && bZero) {
        std::memset(p.get(), 0, nSize);
    }
    return p;
}

// Buffers outlive the pool object: blocks still lent out return their bytes here.
struct PoolCore {
    struct Cached {
        PoolBuffer pBuffer;
        Clock::time_point tpReturned;
    };
    std::mutex oLock;
    std::multimap<uint32_t, Cached> mapFree;
    uint64_t nLentBytes = 0;
    uint64_t nCachedBytes = 0;
    bool bOpen = true;
    std::chrono::duration<double> idle;

    // Reuse is bounded so a burst of odd sizes cannot pin memory forever.
    static constexpr uint64_t kMaxCachedBytes = 256ull * 1024 * 1024;

    PoolBuffer Take(uint32_t nSize)
    {
        {
            std::lock_guard<std::mutex> guard(oLock);
            // The buffer of this size given back last: the likeliest to be still in the cache.
            auto it = mapFree.upper_bound(nSize);
            nLentBytes += nSize;
            if (it != mapFree.begin() && (--it)->first == nSize) {
                PoolBuffer p = std::move(it->second.pBuffer);
                mapFree.erase(it);
                nCachedBytes -= nSize;
                return p;
            }
        }
        PoolBuffer p = NewPoolBuffer(nSize, false);
        if (!p) {
            std::lock_guard<std::mutex> guard(oLock);
            nLentBytes -= nSize;
        }
        return p;
    }

    void Give(PoolBuffer p, uint32_t nSize)
    {
        std::lock_guard<std::mutex> guard(oLock);
        nLentBytes -= nSize;
        if (bOpen && nCachedBytes + nSize <= kMaxCachedBytes) {
            mapFree.emplace(nSize, Cached{std::move(p), Clock::now()});
            nCachedBytes += nSize;
        }
    }

    // A buffer kept now is due no sooner than one idle period from now; a pool with a very
    // short period is looked at no more than once a second.
    int64_t TrimDueInMs()
    {
        const auto tpNow = Clock::now();
        const auto minPeriod = std::max<Clock::duration>(std::chrono::duration_cast<Clock::duration>(idle),
                                                         std::chrono::seconds(1));
        auto tpDue = tpNow + minPeriod;
        {
            std::lock_guard<std::mutex> guard(oLock);
            for (const auto& entry : mapFree) {
                tpDue = std::min(tpDue, entry.second.tpReturned + std::chrono::duration_cast<Clock::duration>(idle));
            }
        }
        return std::max<int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(tpDue - tpNow).count());
    }

    void Trim(bool bAll)
    {
        std::vector<PoolBuffer> vetDrop;
        {
            std::lock_guard<std::mutex> guard(oLock);
            const auto tpNow = Clock::now();
            for (auto it = mapFree.begin(); it != mapFree.end();) {
                if (bAll || tpNow - it->second.tpReturned >= idle) {
                    nCachedBytes -= it->first;
                    vetDrop.push_back(std::move(it->second.pBuffer));
                    it = mapFree.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }
};

class CQxPoolBlock final : public IQxMemBlock {
public:
    CQxPoolBlock(std::shared_ptr<PoolCore> pCore, PoolBuffer pBuffer, uint32_t nSize)
        : m_pCore(std::move(pCore)), m_pBuffer(std::move(pBuffer)), m_nSize(nSize), m_tpCreated(Clock::now())
    {
    }
    ~CQxPoolBlock() override
    {
        if (m_pCore) {
            m_pCore->Give(std::move(m_pBuffer), m_nSize);
        }
    }
    bool Lock(SQxMemBlockInfo* pInfo) override
    {
        if (pInfo == nullptr) {
            return false;
        }
        pInfo->pData = m_pBuffer.get();
        pInfo->nLength = m_nSize;
        return true;
    }
    void Unlock() override {}
    Clock::time_point GetTime() override { return m_tpCreated; }
    void Detach() override {}

private:
    std::shared_ptr<PoolCore> m_pCore;
    PoolBuffer m_pBuffer;
    uint32_t m_nSize;
    Clock::time_point m_tpCreated;
};

class CQxRandomMemPool final : public IQxRandomMemBlockPool {
public:
    explicit CQxRandomMemPool(double fIdleSeconds) : m_pCore(std::make_shared<PoolCore>())
    {
        m_pCore->idle = std::chrono::duration<double>(fIdleSeconds > 0 ? fIdleSeconds : 0.0);
    }
    ~CQxRandomMemPool() override
    {
        {
            std::lock_guard<std::mutex> guard(m_pCore->oLock);
            m_pCore->bOpen = false;
        }
        m_pCore->Trim(true);
    }

    bool ReturnBlock(IQxMemBlock*) override { return true; }
    void Update() override { m_pCore->Trim(false); }
    int64_t UpdateDueInMs() override { return m_pCore->TrimDueInMs(); }
    uint32_t Query() override
    {
        std::lock_guard<std::mutex> guard(m_pCore->oLock);
        const uint64_t n = m_pCore->nLentBytes + m_pCore->nCachedBytes;
        return n > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(n);
    }

    bool RequestBlock(uint32_t nSize, IQxMemBlock** ppIBlock) override
    {
        if (ppIBlock == nullptr || nSize == 0) {
            return false;
        }
        PoolBuffer p = m_pCore->Take(nSize);
        if (!p) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxRandomMemPool::RequestBlock no memory for %u bytes", nSize);
            return false;
        }
        *ppIBlock = new CQxPoolBlock(m_pCore, std::move(p), nSize);
        return true;
    }

private:
    std::shared_ptr<PoolCore> m_pCore;
};

}  // namespace

bool QxCreateRandomMemPool(double fIdleSeconds, IQxRandomMemBlockPool** ppIPool)
{
    if (ppIPool == nullptr) {
        return false;
    }
    *ppIPool = new CQxRandomMemPool(fIdleSeconds);
    return true;
}

bool QxCreateCustomMemBlock(uint32_t nSize, IQxMemBlock** ppIBlock)
{
    if (ppIBlock == nullptr || nSize == 0) {
        return false;
    }
    PoolBuffer p = NewPoolBuffer(nSize, true);
    if (!p) {
        return false;
    }
    *ppIBlock = new CQxPoolBlock(nullptr, std::move(p), nSize);
    return true;
}
