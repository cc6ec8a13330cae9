// The queue of one head of a group during automatic detection: the head's stream thread
// appends its frames, the gathering thread of the group's source peeks and removes them.
// The queue is bounded: when it is full the oldest frame goes, counted and logged once per
// callback (one callback per head and scan). The callback learns the head's frame period from
// the time stamps of the frames it is given (microseconds, as the head's convert suite gives
// them): the median of the last steps, each step's time divided by its index step.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "head/chain/eye_device_data_callback.h"

class IQxDevice;
class IQxSurface;
class IQxTrellonResultBlock;

// One delivered frame; every non-null pointer holds one reference.
struct _SQxRecvFrameInfo {
    uint64_t nFrameIndex = 0;
    uint64_t nTimeStamp = 0;
    IQxSurface* pILeftSurface = nullptr;
    IQxSurface* pIRightSurface = nullptr;
    IQxTrellonResultBlock* pIResultBlock = nullptr;
};

// Releases the frame's references and clears its pointers.
void QxReleaseRecvFrame(_SQxRecvFrameInfo* pFrame);

// What every callback of one source shares with the gathering thread: a wake-up for "a frame
// came or the stop event was set", and the counts of frames lost on the way.
struct SQxGatherWake {
    std::mutex oLock;
    std::condition_variable oCond;
    uint64_t nSeq = 0;  // raised by every delivery and every wake of a stop event
    std::atomic<uint64_t> nDropped{0};
    std::atomic<uint64_t> nIgnored{0};
    // Of nDropped: frames the gather dropped because no other head had a frame of their time.
    std::atomic<uint64_t> nUnpaired{0};
    // Raised by every start: the gather learns the heads' time offsets anew.
    std::atomic<uint64_t> nScan{0};

    void Wake()
    {
        {
            std::lock_guard<std::mutex> guard(oLock);
            ++nSeq;
        }
        oCond.notify_all();
    }
};

class CQxMultiEyeDeviceDataCallBack final : public IQxEyeDeviceDataCallBack {
public:
    static constexpr uint32_t kDefaultCapacity = 64;

    // Copies the values and takes a reference to the device. nCapacity 0 takes the default.
    CQxMultiEyeDeviceDataCallBack(int32_t bUseConvertMatrix, const double* pdMatrix12, const double* pdYRange2,
                                  int32_t nDeviceOrder, IQxDevice* pIDevice,
                                  std::shared_ptr<SQxGatherWake> spWake = nullptr, uint32_t nCapacity = 0);
    ~CQxMultiEyeDeviceDataCallBack() override;
    CQxMultiEyeDeviceDataCallBack(const CQxMultiEyeDeviceDataCallBack&) = delete;
    CQxMultiEyeDeviceDataCallBack& operator=(const CQxMultiEyeDeviceDataCallBack&) = delete;

    // IQxEyeDeviceDataCallBack: called by the head's stream thread.
    void OnSurfaceData(IQxSurface* pILeftSurface, IQxSurface* pIRightSurface, SQxFrameProps* pProps) override;
    // A block that is not a head result block is ignored and counted.
    void OnDataBlock(IQxDataBlock* pIDataBlock) override;

    // A copy of the oldest frame with references of its own; false when the queue is empty.
    bool PeekFrameInfo(_SQxRecvFrameInfo* pFrame);
    // Releases and removes the oldest frame; false when the queue is empty.
    bool PopFrameInfo();
    // The steps of a gather, each under one lock, so a frame the queue drops in between is
    // never taken for another: the oldest frame taken out (its references move to *pFrame);
    // false when the queue is empty.
    bool TakeFrameInfo(_SQxRecvFrameInfo* pFrame);
    // The same, only when the oldest frame has index nIndex; otherwise the queue stays as it is.
    bool TakeFrameOfIndex(uint64_t nIndex, _SQxRecvFrameInfo* pFrame);
    // Releases the frames before nIndex at the front of the queue, adds their number to
    // *pnDropped, and gives the index (and time stamp) of the oldest frame left; false when
    // none is left.
    bool OldestFrameFrom(uint64_t nIndex, uint64_t* pnOldest, uint64_t* pnDropped, uint64_t* pnTimeStamp = nullptr);
    // Releases the oldest frame when it has index nIndex; false (nothing changed) otherwise.
    bool DropFrameOfIndex(uint64_t nIndex);
    // The head's frame period in time-stamp units (microseconds); 0 while unknown (no two
    // frames with rising index and time stamp seen yet).
    uint64_t FramePeriod();
    // Copies out the matrix and the Y range; returns the convert flag.
    int32_t GetConvertInfo(double* pdMatrix12, double* pdYRange2) const;
    IQxDevice* GetDevice() const { return m_pIDevice; }
    int32_t GetDeviceOrder() const { return m_nDeviceOrder; }
    size_t QueuedFrames();
    uint64_t DroppedFrames() const { return m_nDropped.load(); }

private:
    void _Append(_SQxRecvFrameInfo& sFrame);
    // Moves the oldest frame out; m_oLock held, the queue not empty.
    _SQxRecvFrameInfo _TakeFrontLocked();

    std::mutex m_oLock;
    double m_dConvertMatrix[12] = {};
    double m_dYRange[2] = {};
    std::deque<_SQxRecvFrameInfo> m_lstRecvFrameInfo;
    int32_t m_bUseConvertMatrix = 0;
    int32_t m_nDeviceOrder = -1;
    IQxDevice* m_pIDevice = nullptr;
    std::shared_ptr<SQxGatherWake> m_spWake;
    uint32_t m_nCapacity;
    std::atomic<uint64_t> m_nDropped{0};
    bool m_bDropLogged = false;
    // The period's last steps (a ring), and the frame they were measured from; under m_oLock.
    static constexpr size_t kPeriodSteps = 15;
    uint64_t m_nPeriodSteps[kPeriodSteps] = {};
    size_t m_nPeriodStepCount = 0;
    size_t m_nPeriodStepNext = 0;
    bool m_bHasLastStamp = false;
    uint64_t m_nLastIndex = 0;
    uint64_t m_nLastStamp = 0;
    void _LearnPeriodLocked(uint64_t nIndex, uint64_t nTimeStamp);
};
