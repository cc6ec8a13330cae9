// One lock per head for the profile calls: a call reads the name directory, works, and may
// write the directory back, so two calls on one head must not overlap or a name is lost.
//
// Thread safety: any thread; a lock is held by the object that took it until it is destroyed.
#pragma once

#include <cstddef>

class CQxProfileLock {
public:
    // Waits until no other holder of pHead's lock is left, then holds it. pHead only names
    // the head (the caller keeps it alive while the lock is held).
    explicit CQxProfileLock(const void* pHead);
    ~CQxProfileLock();
    CQxProfileLock(const CQxProfileLock&) = delete;
    CQxProfileLock& operator=(const CQxProfileLock&) = delete;

    // Heads with a lock held or waited for (entries are dropped with their last user).
    static size_t LiveHeads();

private:
    const void* m_pHead;
};
