// A test-data notify that records what captures report: rates, counts, test results and the
// frame indexes of reported block queues.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "capture/test_factory.h"
#include "capture/trellon_data_capture.h"
#include "head/frames/trellon_result_block.h"

namespace qxtest {

// Recording goes through the _Add overloads and reading through _Get, which returns a copy made
// under m_oLock, so one thread can read a list while another is still reporting.
class RecordingNotify final : public IQxTestDataNotify {
public:
    void OnTestResult(IQxDevice*, IQxDetectResult*) override { _Add(m_nResults); }
    void OnIntValue(IQxDevice*, int64_t nValue) override { _Add(m_vetInts, nValue); }
    void OnDoubleValue(IQxDevice*, double dValue) override { _Add(m_vetDoubles, dValue); }
    void OnDoublePair(IQxDevice*, double, double) override {}
    void OnSecondDoubleValue(IQxDevice*, double) override {}
    // The queue arrives as an untyped pointer and the cast is unchecked, so the reporter must pass
    // exactly a QxReportBlockQueue. The lock is taken per block, so a concurrent Reported() can
    // see part of a queue. Just the indexes are kept, with no reference to a block.
    void OnBlockQueue(IQxDevice*, void* pQueue) override
    {
        auto* pBlocks = static_cast<QxReportBlockQueue*>(pQueue);
        for (IQxTrellonResultBlock* pI : *pBlocks) {
            _Add(m_vetReported, pI->GetFrameIndex());
        }
    }
    void OnData(IQxDevice*, int, const void*) override {}

    std::vector<int64_t> Ints() { return _Get(m_vetInts); }
    std::vector<double> Doubles() { return _Get(m_vetDoubles); }
    std::vector<uint64_t> Reported() { return _Get(m_vetReported); }
    int Results() { return _Get(m_nResults); }
    // n is the total since the last Clear(), not a number of further values: with three doubles
    // recorded, WaitDoubles(3) returns at once. False means the time-out passed first.
    bool WaitDoubles(size_t n, std::chrono::milliseconds tTimeout = std::chrono::seconds(5))
    {
        std::unique_lock<std::mutex> lock(m_oLock);
        return m_oCond.wait_for(lock, tTimeout, [&] { return m_vetDoubles.size() >= n; });
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        m_vetInts.clear();
        m_vetDoubles.clear();
        m_vetReported.clear();
        m_nResults = 0;
    }

private:
    void _Add(int& n)
    {
        {
            // The inner scope drops the lock before notify_all, so a woken waiter does not run
            // straight into a held mutex.
            std::lock_guard<std::mutex> guard(m_oLock);
            ++n;
        }
        m_oCond.notify_all();
    }
    template <typename T, typename V>
    void _Add(std::vector<T>& vet, V v)
    {
        {
            std::lock_guard<std::mutex> guard(m_oLock);
            vet.push_back(v);
        }
        m_oCond.notify_all();
    }
    template <typename T>
    T _Get(const T& v)
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return v;
    }

    std::mutex m_oLock;
    std::condition_variable m_oCond;
    std::vector<int64_t> m_vetInts;
    std::vector<double> m_vetDoubles;
    std::vector<uint64_t> m_vetReported;
    int m_nResults = 0;
};

}  // namespace qxtest
