// The colour-mark tool of one Corvane head. It keeps only the newest image pair: the capture
// thread swaps it in, the tool's processing thread takes it out and runs the adapter on it
// while automatic detection is on, so a slow detection skips frames instead of queueing them.
//
// Thread safety: host threads call the operations (Detect, starts and stops one at a time);
// the capture thread calls SetLatestFrame; the processing thread alone uses the adapter while
// automatic detection runs, and Detect is refused then (-79971). The adapter's settings are
// changed under the same lock the processing thread holds while it detects.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "capture/data_capture.h"
#include "detect/current_result.h"
#include "detect/detect_color_mark.h"

class IQxCorvaneDevice;
class IQxCorvaneColorMarkAlgo;
class IQxDataCaptureEngine;
class IQxDetectResult;
class IQxEyeAlgoFactory;
class IQxSurface;
class IQxThread;
class CQxCorvaneDetectColorMark;

class CQxDetectColorMarkCaptureCB final : public IQxDataCaptureCallBack {
public:
    explicit CQxDetectColorMarkCaptureCB(CQxCorvaneDetectColorMark* pTool) : m_pTool(pTool) {}
    // Surfaces 0 and 1 as the pair; a frame with fewer empties the pending pair.
    void OnCaptureImage(IQxUnknown* pIDevice, IQxSurfaceCollection* pICollection, const SQxFrameProps* pProps) override;
    void OnCaptureData(IQxUnknown*, IQxDetectResult*) override {}
    void OnCaptureLaserBlock(IQxDevice*, IQxDataBlock*) override {}
    bool IsCaptureLaserBlock() override { return false; }
    // The tool is going: later frames reach nobody.
    void Detach();

private:
    std::mutex m_oLock;
    CQxCorvaneDetectColorMark* m_pTool;  // the owner, no reference
};

class CQxCorvaneDetectColorMark final : public IQxDetectColorMark {
public:
    CQxCorvaneDetectColorMark() = default;
    ~CQxCorvaneDetectColorMark() override;
    bool Init(IQxDevice* pIDevice, IQxDataCaptureEngine* pIEngine, IQxEyeAlgoFactory* pIFactory);

    int32_t GetDetectType() override { return keDetectType_ColorMark; }
    void GetResolution(SQxVideoResolution* pResolution) override;
    int Detect() override;
    int StartAutoDetect(bool bStart) override;
    bool IsAutoDetecting() override { return false; }
    int GetDetectResult(IQxDetectResult** ppIDetectResult) override;
    void SetResultSink(IQxEyeDeviceSink* pISink) override;
    void ClearResultSink() override;
    int GetAlgo(IQxEyeAlgo** ppIEyeAlgo) override;

    int ConfigAutoROIExternLength(uint32_t nLength) override;
    int SetTrackPointCount(uint32_t nCount) override;
    int ConfigDetectColor(uint32_t nColor) override;
    int ConfigROI(const SQxLdROIRect* pLeft, const SQxLdROIRect* pRight) override;

    // Capture thread: the newest pair (a missing surface is stored as null).
    void SetLatestFrame(IQxSurface* pILeft, IQxSurface* pIRight);

private:
    unsigned _OnProcessLoop();
    // One detection of a taken pair and its delivery (processing thread, no lock held).
    void _ProcessPair(IQxSurface* pILeft, IQxSurface* pIRight, IQxEyeDeviceSink* pISink);
    int _StartAuto();
    int _StopAuto();

    IQxCorvaneDevice* m_pICorvaneDevice = nullptr;
    IQxDataCaptureEngine* m_pICaptureEngine = nullptr;
    IQxEyeAlgoFactory* m_pIAlgoFactory = nullptr;
    IQxCorvaneColorMarkAlgo* m_pIColorMarkAlgo = nullptr;
    IQxThread* m_pIProcessThread = nullptr;
    CQxDetectColorMarkCaptureCB* m_pCaptureCB = nullptr;  // of the last start, to detach it

    // One Detect, start or stop at a time. A host callback on the processing thread takes it
    // only when free: a host stop holding it waits for that very detection.
    std::mutex m_oControlLock;
    std::atomic<bool> m_bAutoRunning{false};
    std::atomic<std::thread::id> m_idLoop{};  // the processing thread
    std::mutex m_oAlgoLock;     // the adapter is used by one thread at a time
    TQxCurrentResult<IQxDetectResult> m_oResult;

    // The loop's state: guarded by m_oFrameLock, changes signalled on m_oFrameCond.
    std::mutex m_oFrameLock;
    std::condition_variable m_oFrameCond;
    IQxEyeDeviceSink* m_pIResultSink = nullptr;
    IQxSurface* m_pILatestLeft = nullptr;
    IQxSurface* m_pILatestRight = nullptr;
    bool m_bStarted = false;  // automatic detection asked for
    bool m_bWorking = false;  // the loop has taken up the start
    bool m_bQuit = false;
    SQxLdROIRect m_sLeftROI{};
    SQxLdROIRect m_sRightROI{};
};
