/*
 * Joins a head's result blocks to the laser-scan algorithm: blocks come in by one of three routes
 * and leave through _Scan, which makes the result. Detect asks the head for a single block; in
 * automatic detection a pushing head fills a queue through OnDataBlock while GetAutoDetectResult
 * empties it, and a pulled head is asked directly. The queue is shared between the head's thread
 * and the caller's, under m_oQueueLock. StartAutoDetect has to run before GetAutoDetectResult can
 * find queued blocks, and StopAutoDetect puts the head's TransPic mode back.
 */
#include "capture/eye_sw_scan_laser_data_source.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "capture/algo_factory.h"
#include "capture/laser_scan_algo.h"
#include "detect/detect_laser_result.h"
#include "head/chain/eye_device_data_callback.h"
#include "head/chain/kestrin_device.h"
#include "head/frames/trellon_result_block.h"
#include "head/xilinx_trellon_device.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "kernel/surface.h"
#include "kernel/surface_collection.h"
#include "qxld/qxld_errors.h"

namespace {

constexpr int kGetImageTimeOutMs = 5000;

class CQxEyeSwScanLaserDataSource final : public IQxSoftwareLaserScanDataSource, public IQxEyeDeviceDataCallBack {
public:
    ~CQxEyeSwScanLaserDataSource() override
    {
        // A pushing head must not call into this object once it is gone.
        if (auto* pIXilinx = dynamic_cast<CQxXilinxTrellonDevice*>(m_pIDevice)) {
            pIXilinx->ClearDataCallBack(this);
        }
        // Comes after the callback is cleared: a block pushed after this drop would stay in the
        // queue with a reference nobody gives back.
        _DropQueuedBlocks();
        SafeRelease(&m_pILaserScanAlgo);
        SafeRelease(&m_pIDevice);
    }

    // Runs once, right after construction. The device is stored last, so a failed Init leaves
    // m_pIDevice null and the destructor has only what was made so far to release.
    bool Init(IQxEyeAlgoFactory* pIFactory, IQxSurfacePool* pISurfacePool, IQxDevice* pIDevice)
    {
        if (pIFactory == nullptr) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxEyeSwScanLaserDataSource: no algorithm factory");
            return false;
        }
        double dQMatrix[16] = {};
        IQxTrellonDevice* pITrellon = _Trellon(pIDevice);
        if (pITrellon == nullptr || pITrellon->GetImageCalibMatrix(dQMatrix) != 0) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxEyeSwScanLaserDataSource: no Q matrix from the device");
            return false;
        }
        if (pIFactory->LoadAlgoModule(kQxAlgoSlotLaserScan, pIDevice) != 0) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxEyeSwScanLaserDataSource: no laser-scan module");
            return false;
        }
        if (!QxCreateLaserScanAlgo(pISurfacePool, dQMatrix, &m_pILaserScanAlgo)) {
            return false;
        }
        SafeRelease(&m_pIDevice);
        m_pIDevice = pIDevice;
        m_pIDevice->AddRef();
        return true;
    }

    // IQxDataSource
    int GetImage(IQxSurfaceCollection** ppICollection) override
    {
        IQxTrellonDevice* pIDevice = _Checked();
        if (pIDevice == nullptr) {
            return QXLD_E_NOT_SUPPORTED;
        }
        IQxSurface* pISurfaces[2] = {};
        const int nResult = pIDevice->GetImage(&pISurfaces[0], &pISurfaces[1], kGetImageTimeOutMs);
        if (nResult == 0 && pISurfaces[0] != nullptr && pISurfaces[1] != nullptr && ppICollection != nullptr) {
            IQxSurfaceCollection* pICollection = nullptr;
            if (QxCreateSurfaceCollection(&pICollection) && pICollection->SetSurfaces(pISurfaces, 2)) {
                *ppICollection = pICollection;
                // The caller now owns the collection; clearing the local pointer keeps the
                // SafeRelease below from taking that reference back. When SetSurfaces fails the
                // pointer is still set and the collection is released there.
                pICollection = nullptr;
            }
            SafeRelease(&pICollection);
        }
        SafeRelease(&pISurfaces[0]);
        SafeRelease(&pISurfaces[1]);
        return nResult;
    }

    int Detect(int eDetectType, IQxDetectResult** ppIResult) override
    {
        if (ppIResult == nullptr) {
            return QXLD_E_NULL_INPUT;
        }
        if (eDetectType != 0) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxEyeSwScanLaserDataSource: detect type %d", eDetectType);
            return QXLD_E_NOT_SUPPORTED;
        }
        IQxTrellonDevice* pIDevice = _Checked();
        if (pIDevice == nullptr) {
            return QXLD_E_NOT_SUPPORTED;
        }
        IQxTrellonResultBlock* pIBlock = nullptr;
        int nResult = pIDevice->Detect(&pIBlock);
        if (nResult == 0 && pIBlock == nullptr) {
            nResult = QXLD_E_NO_RESULT;
        }
        if (nResult == 0) {
            nResult = _Scan(pIBlock, ppIResult);
        }
        SafeRelease(&pIBlock);
        return nResult;
    }

    int StartCapture() override { return _NotOffered("StartCapture"); }
    int GetCaptureImage(IQxSurfaceCollection**) override { return _NotOffered("GetCaptureImage"); }
    int StopCapture() override { return _NotOffered("StopCapture"); }

    int StartAutoDetect(int eDetectType) override
    {
        if (eDetectType != 0) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxEyeSwScanLaserDataSource: detect type %d", eDetectType);
            return QXLD_E_NOT_SUPPORTED;
        }
        IQxTrellonDevice* pIDevice = _Checked();
        if (pIDevice == nullptr) {
            return QXLD_E_NOT_SUPPORTED;
        }
        // Must come before the mode is saved: a second start would otherwise store true, the value
        // this method sets itself, and StopAutoDetect could no longer restore the earlier mode.
        if (pIDevice->IsCapturing()) {
            return 0;
        }
        m_bSavedTransPicMode = pIDevice->IsEnableTransPicMode();
        pIDevice->EnableTransPicMode(true);
        // Blocks left from an earlier run would be answered as results of the new one. Capture has
        // not started yet, so emptying the queue here loses no new frame.
        _DropQueuedBlocks();
        // A pushing head hands its frames to this source; a pulled one is asked for them.
        return pIDevice->StartCapture(0, _IsPushHead() ? this : nullptr, nullptr);
    }

    int GetAutoDetectResult(IQxDetectResult** ppIResult, IQxEvent*) override
    {
        if (ppIResult == nullptr) {
            return QXLD_E_NULL_INPUT;
        }
        IQxTrellonDevice* pIDevice = _Checked();
        if (pIDevice == nullptr) {
            return QXLD_E_NOT_SUPPORTED;
        }
        IQxTrellonResultBlock* pIBlock = nullptr;
        int nResult = 0;
        if (_IsPushHead()) {
            // A wait that runs out gives null while nResult stays 0; the check further down turns
            // that into QXLD_E_NO_RESULT.
            pIBlock = _PopBlock();
        } else {
            // The pull slot of the Trellon interface: block out-pointer and time-out.
            IQxDataBlock* pIData = nullptr;
            nResult = pIDevice->ReservedA(static_cast<void*>(&pIData), kSwScanResultWaitMs);
            // On a match pIBlock takes over the reference held by pIData, and the release at the
            // end gives it back. A block of another type has no further use and is released at
            // once.
            pIBlock = dynamic_cast<IQxTrellonResultBlock*>(pIData);
            if (pIBlock == nullptr) {
                SafeRelease(&pIData);
            }
        }
        if (nResult == 0 && pIBlock == nullptr) {
            // The device answered without a block: no result to hand out.
            nResult = QXLD_E_NO_RESULT;
        }
        if (nResult == 0) {
            nResult = _Scan(pIBlock, ppIResult);
        }
        SafeRelease(&pIBlock);
        return nResult;
    }

    int StopAutoDetect() override
    {
        IQxTrellonDevice* pIDevice = _Checked();
        if (pIDevice == nullptr) {
            return QXLD_E_NOT_SUPPORTED;
        }
        if (!pIDevice->IsCapturing()) {
            return 0;
        }
        // The head is stopped first so that the mode does not change under a running capture, and
        // the queue is emptied last to catch blocks that arrived while it was stopping.
        const int nResult = pIDevice->StopCapture();
        pIDevice->EnableTransPicMode(m_bSavedTransPicMode);
        _DropQueuedBlocks();
        return nResult;
    }

    int SetThres(uint32_t) override { return QXLD_E_NOT_SUPPORTED; }
    int32_t GetThres() override { return QXLD_E_NOT_SUPPORTED; }
    int GetResolution(SQxVideoResolution*) override { return QXLD_E_NOT_SUPPORTED; }
    bool IsCapturing() override { return false; }
    int GetStandard(double*) override { return QXLD_E_NOT_SUPPORTED; }
    int SetStandard(int32_t, const std::vector<SQxLdROIRect>&, const std::vector<SQxLdROIRect>&) override
    {
        return QXLD_E_NOT_SUPPORTED;
    }
    int ClearStandard() override { return QXLD_E_NOT_SUPPORTED; }
    bool IsMasterDev(IQxDevice*) override { return false; }

    // IQxSoftwareLaserScanDataSource
    int SetScanROI(const SQxLdROIRect* pLeft, const SQxLdROIRect* pRight) override
    {
        // The algorithm object can be used unchecked here and in the calls below, since the
        // creating function hands out a source only after Init has made it.
        return m_pILaserScanAlgo->SetScanROI(pLeft, pRight);
    }
    int SetScanParams(int nParamA, int nParamB) override { return m_pILaserScanAlgo->SetScanParams(nParamA, nParamB); }
    int EnableScanOption(bool bEnable) override { return m_pILaserScanAlgo->EnableScanOption(bEnable); }
    int SetScanCount(int nCount) override { return m_pILaserScanAlgo->SetScanCount(nCount); }

    // IQxEyeDeviceDataCallBack: frames of a pushing head, on its process thread.
    void OnSurfaceData(IQxSurface*, IQxSurface*, SQxFrameProps*) override {}
    void OnDataBlock(IQxDataBlock* pIDataBlock) override
    {
        auto* pIBlock = dynamic_cast<IQxTrellonResultBlock*>(pIDataBlock);
        if (pIBlock == nullptr) {
            return;
        }
        // The queue needs a reference of its own because the caller keeps the one it passed. It is
        // taken before the block becomes visible to the reader, who may release it at once.
        pIBlock->AddRef();
        IQxTrellonResultBlock* pIDropped = nullptr;
        {
            std::lock_guard<std::mutex> guard(m_oQueueLock);
            // With room for 8 blocks, the ninth pushes out the first and blocks 2 to 9 remain: a
            // slow reader loses the oldest frames, and the head's thread is not made to wait for
            // space.
            if (m_deqBlocks.size() >= kSwScanBlockQueueCapacity) {
                pIDropped = m_deqBlocks.front();
                m_deqBlocks.pop_front();
            }
            m_deqBlocks.push_back(pIBlock);
        }
        m_cvQueue.notify_one();
        if (pIDropped != nullptr) {
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "Lose Laser Block: local detection runs behind the head");
            pIDropped->Release();
        }
    }

private:
    static IQxTrellonDevice* _Trellon(IQxDevice* pIDevice)
    {
        if (pIDevice == nullptr) {
            return nullptr;
        }
        const int nKind = pIDevice->GetDeviceType();
        if (nKind != 2 && nKind != 4) {
            return nullptr;
        }
        return dynamic_cast<IQxTrellonDevice*>(pIDevice);
    }

    IQxTrellonDevice* _Checked()
    {
        IQxTrellonDevice* p = _Trellon(m_pIDevice);
        if (p == nullptr) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxEyeSwScanLaserDataSource: not a Trellon or Kestrin head");
        }
        return p;
    }

    // Decides both how capture is started and where results are fetched. The two must agree: a
    // head started with a callback delivers into the queue, and one started without is read
    // through ReservedA.
    bool _IsPushHead() { return dynamic_cast<IQxKestrinDevice*>(m_pIDevice) != nullptr; }

    static int _NotOffered(const char* szWhat)
    {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxEyeSwScanLaserDataSource::%s not offered", szWhat);
        return QXLD_E_NOT_SUPPORTED;
    }

    int _Scan(IQxTrellonResultBlock* pIBlock, IQxDetectResult** ppIResult)
    {
        IQxDetectLaserResult* pIResult = nullptr;
        // The block stays the caller's to release. The out-pointer is written only on full
        // success; a null result with code 0 becomes QXLD_E_NO_RESULT, and a result that came with
        // an error is released.
        const int nResult = m_pILaserScanAlgo->LaserScan(pIBlock, nullptr, &pIResult);
        if (nResult == 0 && pIResult != nullptr) {
            *ppIResult = pIResult;  // the new result's own reference
            return 0;
        }
        SafeRelease(&pIResult);
        return nResult != 0 ? nResult : QXLD_E_NO_RESULT;
    }

    IQxTrellonResultBlock* _PopBlock()
    {
        std::unique_lock<std::mutex> lock(m_oQueueLock);
        // The lock is given up while waiting so that OnDataBlock can push. The condition returns
        // at once for a block already queued and sleeps on after a wake-up that brought none.
        m_cvQueue.wait_for(lock, std::chrono::milliseconds(kSwScanResultWaitMs), [this] { return !m_deqBlocks.empty(); });
        if (m_deqBlocks.empty()) {
            return nullptr;
        }
        // The queue's reference passes to the caller, who must release it.
        IQxTrellonResultBlock* p = m_deqBlocks.front();
        m_deqBlocks.pop_front();
        return p;
    }

    void _DropQueuedBlocks()
    {
        // The blocks are moved out under the lock and released after it, so the head's thread can
        // go on pushing meanwhile.
        std::deque<IQxTrellonResultBlock*> deq;
        {
            std::lock_guard<std::mutex> guard(m_oQueueLock);
            deq.swap(m_deqBlocks);
        }
        for (IQxTrellonResultBlock* p : deq) {
            p->Release();
        }
    }

    IQxLaserScanAlgo* m_pILaserScanAlgo = nullptr;
    IQxDevice* m_pIDevice = nullptr;
    bool m_bSavedTransPicMode = false;

    std::mutex m_oQueueLock;
    std::condition_variable m_cvQueue;
    std::deque<IQxTrellonResultBlock*> m_deqBlocks;
};

}  // namespace

bool QxCreateSoftwareLaserScanDataSource(IQxEyeAlgoFactory* pIFactory, IQxSurfacePool* pISurfacePool,
                                         IQxDevice* pIDevice, IQxSoftwareLaserScanDataSource** ppISource)
{
    if (ppISource == nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "QxCreateSoftwareLaserScanDataSource: null out-parameter");
        return false;
    }
    auto* p = new CQxEyeSwScanLaserDataSource();
    if (!p->Init(pIFactory, pISurfacePool, pIDevice)) {
        // Init may have stopped halfway; the destructor run by this Release frees just what was
        // made.
        p->Release();
        *ppISource = nullptr;
        return false;
    }
    *ppISource = p;
    return true;
}
