// The capture object of head devices (kind 2, Trellon heads of the sibling library, and kind 4,
// the Xilinx head). It starts and stops the head's stream, receives the head's blocks as the
// device's data callback and turns each into what the registered receiver wants: image frames
// (image mode), laser-line results or raw blocks (result mode). With a test notify it checks
// frame-index continuity and reports the frame rate; in the debug profile's debug mode it
// dumps the laser blocks around frames without 3D points into "ErrData" files.
//
// Threads: start, stop, GetImage and Detect run on the caller's thread. OnDataBlock runs on
// the device's delivery thread (push mode, the Xilinx head) or on the capture's own pull
// thread (kind 2), one block at a time, so the receiver's calls never overlap. It holds its own
// reference to the receiver and calls it with no lock held: a stop, from another thread or from
// the receiver itself, takes m_oLock only for a moment and never waits for a delivery there.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "capture/capture_loop_gate.h"
#include "capture/data_capture.h"
#include "head/chain/eye_device_data_callback.h"

class IQxThread;
class IQxTestDataNotify;
class IQxTrellonDevice;
class IQxTrellonResultBlock;

// What OnBlockQueue receives: the blocks of one report, lent for the call (no references).
using QxReportBlockQueue = std::deque<IQxTrellonResultBlock*>;

// GetImage found no image pair.
constexpr int kQxCaptureNoImage = -79959;

class CQxTrellonDataCapture final : public IQxDataCapture, public IQxEyeDeviceDataCallBack {
public:
    CQxTrellonDataCapture() = default;
    ~CQxTrellonDataCapture() override;

    // Keeps the device (queried for IQxTrellonDevice) and the test factory's notify.
    bool Init(IQxDevice* pIDevice);

    // IQxDataCapture
    int GetImage(IQxSurfaceCollection** ppICollection) override;
    int Detect(int eDetectType, IQxDetectResult** ppIResult) override;
    int StartAutoDetect(int eDetectType, IQxDataCaptureCallBack* pICallBack, IQxSignal** ppISignal) override;
    int StopAutoDetect() override { return StopCapture(); }
    int StartCapture(IQxDataCaptureCallBack* pICallBack) override;
    int StopCapture() override;

    // IQxEyeDeviceDataCallBack
    void OnSurfaceData(IQxSurface*, IQxSurface*, SQxFrameProps*) override {}
    void OnDataBlock(IQxDataBlock* pIDataBlock) override;

    // The device pushes its blocks itself (the Xilinx head); otherwise the capture pulls them.
    bool IsPushMode() const { return m_bPushMode; }

private:
    int _Start(int eDetectType, bool bImageMode, IQxDataCaptureCallBack* pICallBack, IQxSignal** ppISignal);
    void _OnResume();
    void _PullBlock();
    void _RestoreTransPic();
    // Under m_oLock.
    void _DumpErrData(IQxTrellonResultBlock* pIBlock);
    void _CheckFrame(IQxTrellonResultBlock* pIBlock, IQxDetectResult* pIResult);
    void _ReportBlock(IQxTrellonResultBlock* pIBlock);
    bool _ErrDataFileName(char* szName, size_t nCapacity);
    // Before the capture goes: a head that still streams into this object stops calling it.
    void _DetachFromDevice();
    IQxDevice* _Device() const;
    bool _HasReceiver();

    IQxTrellonDevice* m_pIDevice = nullptr;
    IQxThread* m_pIThread = nullptr;
    CQxCaptureLoopGate m_oGate;  // pull mode; the receiver stays under m_oLock
    IQxDataCaptureCallBack* m_pICaptureCallBack = nullptr;
    uint64_t m_nRun = 0;  // counts the starts; under m_oLock
    bool m_bImageMode = false;
    // Start and stop may run on different host threads.
    std::atomic<bool> m_bTransPicSaved{false};
    std::atomic<bool> m_bOldTransPic{false};
    uint32_t m_nErrFileIndex = 0;
    IQxTestDataNotify* m_pITestNotify = nullptr;
    uint64_t m_nNeedFrameIndex = ~uint64_t{0};
    uint64_t m_nLastRateTimeStamp = 0;
    uint64_t m_nRateFrameCount = 0;
    uint64_t m_nLostFrameTotal = 0;
    bool m_bLastPointCountZero = false;
    IQxTrellonResultBlock* m_pILastResultBlock = nullptr;
    uint32_t m_nErrGroupIndex = 0;
    std::mutex m_oLock;
    bool m_bPushMode = true;
};

// The capture of a device of kind 2 or 4 (one reference); false for a null argument or a
// device that is not a Trellon head.
bool QxCreateTrellonDataCapture(IQxDevice* pIDevice, IQxDataCapture** ppICapture);
