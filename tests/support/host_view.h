// What a host's callbacks saw of one device: the statuses in their order, frames and batches.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <vector>

#include <qxld/qxld.h>

namespace qxtest {

struct HostView {
    std::mutex oLock;
    std::vector<int> vetStatus;
    std::atomic<size_t> nFrames{0};
    std::atomic<size_t> nBatches{0};

    static void OnStatus(int nStatus, void* pUser)
    {
        auto* p = static_cast<HostView*>(pUser);
        std::lock_guard<std::mutex> guard(p->oLock);
        p->vetStatus.push_back(nStatus);
    }
    static void OnFrame(const SQxLdImageData*, const SQxLdImageData*, const SQxLdImageData*, const SQxLdFrameInfo*,
                        void* pUser)
    {
        ++static_cast<HostView*>(pUser)->nFrames;
    }
    static void OnBatch(const SQxLd3DPosition*, const SQxLd2DPosition*, uint32_t, uint64_t, double, double,
                        const SQxLdImageData*, const SQxLdImageData*, void* pUser)
    {
        ++static_cast<HostView*>(pUser)->nBatches;
    }
    // The first time the code came, counted in the order of arrival; -1 never.
    int Position(int nStatus)
    {
        std::lock_guard<std::mutex> guard(oLock);
        const auto it = std::find(vetStatus.begin(), vetStatus.end(), nStatus);
        return it == vetStatus.end() ? -1 : static_cast<int>(it - vetStatus.begin());
    }
    size_t Count(int nStatus)
    {
        std::lock_guard<std::mutex> guard(oLock);
        return static_cast<size_t>(std::count(vetStatus.begin(), vetStatus.end(), nStatus));
    }
    void ClearStatus()
    {
        std::lock_guard<std::mutex> guard(oLock);
        vetStatus.clear();
    }
};

}  // namespace qxtest
