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
// the tool meanwhile leaves that reference the last. The delivery marks its thread, so that
// release hands the destructor to the kernel's finisher (kernel/late_release.h); the
// destructor's Detach waits there for the delivery to let the callback's lock go, and the
// delivery touches nothing of the tool after that.
#pragma once

#include <atomic>
#include <mutex>

#include "capture/data_capture.h"
#include "detect/current_result.h"
#include "detect/detect.h"

class IQxDalboxDevice;
class IQxDataCaptureEngine;
class IQxDevice;
class IQxEyeDeviceSink;

// Receives the results a tool's capture callback passes on: the tool itself.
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
    // pOwner: the tool as its callers hold it; no reference.
    CQxDalboxCaptureCallback(IQxDalboxToolReceiver* pTool, const IQxUnknown* pOwner) : m_pTool(pTool), m_pOwner(pOwner)
    {
    }
    void OnCaptureImage(IQxUnknown*, IQxSurfaceCollection*, const SQxFrameProps*) override {}
    void OnCaptureData(IQxUnknown* pIDevice, IQxDetectResult* pIResult) override;
    void OnCaptureLaserBlock(IQxDevice* pIDevice, IQxDataBlock* pIDataBlock) override;
    bool IsCaptureLaserBlock() override { return false; }
    // The tool is going: waits for a delivery in progress; later results reach nobody. Never
    // reached from inside that delivery: the end of a tool is refused in its own callback
    // (the rule in tools/bulk/bulk_work_loop.h), and a last release there leaves the destructor
    // to the finisher.
    void Detach();

private:
    template <typename Fn>
    void _Deliver(const Fn& fnDeliver);

    std::mutex m_oLock;              // a delivery and m_pTool
    IQxDalboxToolReceiver* m_pTool;  // the owner, no reference
    // Its count read under m_oLock: at 0 the tool waits for the finisher and takes no result.
    const IQxUnknown* const m_pOwner;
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
