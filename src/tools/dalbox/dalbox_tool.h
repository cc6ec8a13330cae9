// What the tools of Dalbox heads that detect by themselves (3D model objects, gangue, counter)
// share: the head and the capture engine they hold, the current result of a single detection,
// the result sink of continuous detection, and a capture callback that can be cut off from its
// tool. The circle and infrared-mark tools take the callback too: a capture may outlive the
// tool that started it.
//
// Thread safety: host threads call the operations; the capture loop delivers through the
// callback. The sink and the current result are guarded, so a delivery never meets a sink
// being released.
//
// The tool's last reference may go on the capture's thread inside a delivery: an export the
// host calls from its result callback holds the tool over its call, and a host thread that ends
// the tool meanwhile leaves that reference the last. The tool is not freed there (its
// destructor would wait for the very delivery, and the frames under the export still run in
// it): every tool's Release goes through CQxDalboxCaptureCallback::ReleaseTool, which leaves
// the tool to the delivery. The callback delivers nothing further to it and, back in its own
// frame with its lock let go, deletes the tool as the last thing it does.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#include "capture/data_capture.h"
#include "detect/current_result.h"
#include "detect/detect.h"

class IQxDalboxDevice;
class IQxDataCaptureEngine;
class IQxDevice;
class IQxEyeDeviceSink;

// Receives the results a tool's capture callback passes on: the tool itself, which a delivery
// that outlived the tool's last reference deletes through this face.
class IQxDalboxToolReceiver {
public:
    virtual ~IQxDalboxToolReceiver() = default;
    virtual void OnToolData(IQxUnknown* pIDevice, IQxDetectResult* pIResult) = 0;
    // Raw blocks a capture hands on unconverted (a Kestrin head's mark blocks); most tools take none.
    virtual void OnToolBlock(IQxDevice*, IQxDataBlock*) {}
};

// Hands converted results, and the blocks a capture cannot convert, to its tool; images and
// raw laser blocks are not asked for.
class CQxDalboxCaptureCallback : public IQxDataCaptureCallBack {
public:
    explicit CQxDalboxCaptureCallback(IQxDalboxToolReceiver* pTool) : m_pTool(pTool) {}
    void OnCaptureImage(IQxUnknown*, IQxSurfaceCollection*, const SQxFrameProps*) override {}
    void OnCaptureData(IQxUnknown* pIDevice, IQxDetectResult* pIResult) override;
    void OnCaptureLaserBlock(IQxDevice* pIDevice, IQxDataBlock* pIDataBlock) override;
    bool IsCaptureLaserBlock() override { return false; }
    // The tool is going: waits for a delivery in progress; later results reach nobody. Never
    // reached from inside that delivery: the end of a tool is refused in its own callback
    // (the rule in tools/bulk/bulk_work_loop.h), and a last release there is left to the
    // delivery (ReleaseTool).
    void Detach();

    // The Release of a tool whose callback is *ppCallBack (null until made), with nAfter the
    // count its release left: at 0 the tool is deleted, unless this thread is inside a delivery
    // of that callback, which then deletes it once back in its own frame.
    template <class CallBack>
    static int32_t ReleaseTool(IQxDalboxToolReceiver* pITool, CallBack* const* ppCallBack, int32_t nAfter)
    {
        if (nAfter == 0 && (*ppCallBack == nullptr || !(*ppCallBack)->_KeepForDelivery())) {
            delete pITool;
        }
        return nAfter;
    }

private:
    // On the delivering thread: the tool is left to the delivery in progress.
    bool _KeepForDelivery();
    template <typename Fn>
    void _Deliver(const Fn& fnDeliver);

    std::mutex m_oLock;              // a delivery, m_pTool and m_bOrphaned
    IQxDalboxToolReceiver* m_pTool;  // the owner, no reference
    std::atomic<std::thread::id> m_idDelivering{};  // the thread inside a delivery, if any
    bool m_bOrphaned = false;  // the tool's last reference went inside the delivery in progress
};

class CQxDalboxToolCore {
public:
    CQxDalboxToolCore() = default;
    ~CQxDalboxToolCore();
    CQxDalboxToolCore(const CQxDalboxToolCore&) = delete;
    CQxDalboxToolCore& operator=(const CQxDalboxToolCore&) = delete;

    // Holds the device and the context's capture engine (one reference each). False, with
    // szRefusal logged, for a null device or one of another kind than 1.
    bool Hold(const SQxDetectCreateParam* pParam, IQxDevice* pIDevice, const char* szRefusal);
    IQxDevice* Device() const { return m_pIDevice; }
    IQxDataCaptureEngine* Engine() const { return m_pICaptureEngine; }
    // The device's Dalbox face, or null (logged with szWhat).
    IQxDalboxDevice* Dalbox(const char* szWhat) const;

    void GetResolution(SQxVideoResolution* pResolution);
    // One detection of eDetectType through the engine; it becomes the current result.
    int Detect(int eDetectType);
    // Continuous detection on or off; 0 when the state already is the one asked for.
    int StartAutoDetect(bool bStart, int eDetectType, IQxDataCaptureCallBack* pICallBack);
    int StopAutoDetect();
    bool IsAutoDetecting();
    // -79993 for a null out-pointer; -79979 (null written) without a current result.
    int GetDetectResult(IQxDetectResult** ppIResult);
    void SetResultSink(IQxEyeDeviceSink* pISink);
    void ClearResultSink();
    bool HasResultSink();
    // To the sink, when there is one; false without.
    bool Deliver(IQxDetectResult* pIResult);

private:
    IQxDevice* m_pIDevice = nullptr;
    IQxDataCaptureEngine* m_pICaptureEngine = nullptr;
    TQxCurrentResult<IQxDetectResult> m_oResult;
    std::mutex m_oLock;  // the sink
    IQxEyeDeviceSink* m_pIResultSink = nullptr;
    std::atomic<bool> m_bSinkMissLogged{false};
};
