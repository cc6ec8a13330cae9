// What a fake Corvane or Dalbox device does when the SDK captures from it, as a test scripted
// it through the hooks of fake_entries.h: pairs and results with chosen frame indices, each
// due a set time after the one before; push delivery on the device's own thread or pull
// delivery to the caller; refused starts and stops; a capturing flag the test may force.
// Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class IQxDetectResult;
class IQxEyeDeviceDataCallBack;
class IQxSurface;
struct SQxFrameProps;

class CQxFakeCaptureScript {
public:
    ~CQxFakeCaptureScript();

    // Test side.
    // nCount pairs whose surfaces carry frame indices nFirstIndex, nFirstIndex + 1, ...; each
    // is due nIntervalMs after the previous one was due (the first after the capture start),
    // so a late hand-out does not delay the ones behind it.
    void QueuePairs(int nCount, int nIntervalMs, uint64_t nFirstIndex);
    void QueueResults(const uint64_t* pIndices, int nCount);
    void SetPushMode(bool bPush);
    bool IsPushMode();
    void SetAnswers(int nStart, int nStop);
    void SetCapturing(bool bCapturing);
    // What the result stream hands out for a frame index (a plain indexed result when unset).
    void SetResultMaker(std::function<IQxDetectResult*(uint64_t)> fnMaker);
    // What the pairs are made of (two 4 x 4 grey surfaces stamped with the index when unset).
    using PairMaker = std::function<bool(uint64_t nIndex, IQxSurface** ppILeft, IQxSurface** ppIRight)>;
    void SetPairMaker(PairMaker fnMaker);
    int PendingPairs();
    int PendingResults();
    // Hands one pair to the data callback of the last start now, on the caller's thread,
    // whether or not the device captures (a delivery that raced with a stop).
    bool DeliverNow(uint64_t nIndex);
    struct SCounts {
        int nStarts;
        int nStops;
        int nLockedStarts;  // starts made while the caller held the device lock
        int nLockedStops;
        int nLastDetectType;
    };
    SCounts Counts();

    // Device side. A start or stop made while the device lock is held says so.
    int Start(IQxEyeDeviceDataCallBack* pICallBack, bool bLocked, int nDetectType);
    int Stop(bool bLocked);
    bool IsCapturing();
    // The next due pair within nTimeOut ms: 0 with a reference on each surface and, when
    // pProps is not null, the pair's index and time stamp (index x 1000); -79997 otherwise.
    // A stream (bStream) hands pairs only while the device captures.
    int NextPair(IQxSurface** ppILeft, IQxSurface** ppIRight, SQxFrameProps* pProps, int nTimeOut, bool bStream);
    // The next result of the result stream, while the device captures.
    int NextResult(IQxDetectResult** ppIResult, int nTimeOut);

private:
    struct SItem {
        uint64_t nIndex;
        std::chrono::milliseconds tInterval;
    };
    // Waits for the front item of dq to be due; false after the deadline or when bStopPush.
    bool _WaitDue(std::unique_lock<std::mutex>& lock, std::deque<SItem>& dq, std::chrono::steady_clock::time_point tEnd,
                  bool bPushThread, bool bStream);
    void _PushLoop();
    bool _MakePair(uint64_t nIndex, IQxSurface** ppILeft, IQxSurface** ppIRight);
    void _EndPushThread();

    std::mutex m_oLock;
    std::condition_variable m_oCond;
    std::deque<SItem> m_dqPairs;
    std::deque<SItem> m_dqResults;
    std::chrono::steady_clock::time_point m_tLast{};
    bool m_bPush = false;
    bool m_bCapturing = false;
    bool m_bStopPush = false;
    int m_nStartAnswer = 0;
    int m_nStopAnswer = 0;
    SCounts m_sCounts{};
    IQxEyeDeviceDataCallBack* m_pICallBack = nullptr;  // the last start's; no reference
    std::function<IQxDetectResult*(uint64_t)> m_fnMakeResult;
    PairMaker m_fnMakePair;
    std::thread m_oPushThread;
};

// Makes the pair a fake device hands out: two 4 x 4 grey surfaces stamped with nIndex.
bool QxFakeMakePair(uint64_t nIndex, IQxSurface** ppILeft, IQxSurface** ppIRight);

// A device of the fake libraries that a test can script.
class IQxFakeScripted {
public:
    virtual CQxFakeCaptureScript& Script() = 0;
    // Calls of the device's Lock and Unlock so far.
    virtual int LockCalls() const = 0;
    virtual int UnlockCalls() const = 0;

protected:
    ~IQxFakeScripted() = default;
};
