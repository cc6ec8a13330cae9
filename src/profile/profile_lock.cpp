#include "profile/profile_lock.h"

#include <map>
#include <mutex>

namespace {

struct SHeadLock {
    std::mutex oLock;
    size_t nUsers = 0;
};

struct SLockTable {
    std::mutex oLock;
    std::map<const void*, SHeadLock> mapHeads;  // nodes stay where they are while used
};

// Never destroyed: a store may still hold a head's lock at an exit without QxLd_Destroy.
SLockTable& Table()
{
    static SLockTable* s_pTable = new SLockTable();
    return *s_pTable;
}

}  // namespace

CQxProfileLock::CQxProfileLock(const void* pHead) : m_pHead(pHead)
{
    SLockTable& t = Table();
    SHeadLock* pEntry = nullptr;
    {
        std::lock_guard<std::mutex> guard(t.oLock);
        pEntry = &t.mapHeads[pHead];
        ++pEntry->nUsers;
    }
    pEntry->oLock.lock();
}

CQxProfileLock::~CQxProfileLock()
{
    SLockTable& t = Table();
    std::lock_guard<std::mutex> guard(t.oLock);
    auto it = t.mapHeads.find(m_pHead);
    if (it == t.mapHeads.end()) {
        return;
    }
    it->second.oLock.unlock();
    if (--it->second.nUsers == 0) {
        t.mapHeads.erase(it);
    }
}

size_t CQxProfileLock::LiveHeads()
{
    SLockTable& t = Table();
    std::lock_guard<std::mutex> guard(t.oLock);
    return t.mapHeads.size();
}
