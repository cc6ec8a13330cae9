/*
 * Moves blocks from a Trellon head to the one registered receiver, as images, raw blocks or laser
 * results. Init must succeed first and fixes the delivery path: a push head calls OnDataBlock
 * itself, other heads are polled by a thread that _Start creates and m_oGate opens and pauses.
 * Both paths meet in OnDataBlock, which also feeds the frame checks and the debug dumps. m_oLock
 * guards the receiver, its run number and the frame counters, which start, stop and delivery
 * share.
 */
#include "capture/trellon_data_capture.h"

#include <cstdio>

#include "kernel/debug_profile.h"
#include "capture/detect_laser_line_result.h"
#include "capture/pub_detect_infrared_mark_result.h"
#include "capture/test_factory.h"
#include "head/chain/kestrin_device.h"
#include "head/frames/trellon_result_block.h"
#include "head/frames/xilinx_infrared_mark_data_block.h"
#include "head/xilinx_trellon_device.h"
#include "kernel/event.h"
#include "kernel/files_utils.h"
#include "kernel/global_setting.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "kernel/surface_collection.h"
#include "kernel/thread.h"
#include "qxld/qxld_errors.h"

namespace {

constexpr int kGetImageTimeOutMs = 5000;
constexpr int kPullTimeOutMs = 500;
// Marks that no frame index is expected yet, so the first block of a run sets the sequence
// whatever its index is.
constexpr uint64_t kNoFrameIndex = ~uint64_t{0};

}  // namespace

CQxTrellonDataCapture::~CQxTrellonDataCapture()
{
    // A receiver still registered means the head may still stream into this object.
    if (_HasReceiver() && QxGlobalSetting::GetSetting()->bStopStreamOnRelease != 0) {
        StopCapture();
    }
    // Null after a failed Init; the teardown must cope with an object that never got a device.
    if (m_pIDevice != nullptr) {
        _DetachFromDevice();
    }
    if (m_pIThread != nullptr) {
        // The loop uses the device, the receiver and the test notify, so the thread has to end
        // before the releases below.
        m_oGate.Join(m_pIThread, "CQxTrellonDataCapture");
    }
    SafeRelease(&m_pIThread);
    SafeRelease(&m_pICaptureCallBack);
    SafeRelease(&m_pIDevice);
    SafeRelease(&m_pITestNotify);
    SafeRelease(&m_pILastResultBlock);
}

bool CQxTrellonDataCapture::Init(IQxDevice* pIDevice)
{
    // A null device also gives a null cast and ends in the same failure.
    m_pIDevice = dynamic_cast<IQxTrellonDevice*>(pIDevice);
    if (m_pIDevice == nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxTrellonDataCapture: the device is not a Trellon head");
        return false;
    }
    m_pIDevice->AddRef();
    // The Xilinx head (kind 4) delivers from its own thread; the sibling library's heads are pulled.
    m_bPushMode = dynamic_cast<IQxKestrinDevice*>(m_pIDevice) != nullptr;
    // The notify is taken once, here: one registered later in the factory is not seen by this
    // capture.
    m_pITestNotify = QxGetTestDataNotify().Detach();
    return true;
}

IQxDevice* CQxTrellonDataCapture::_Device() const { return m_pIDevice; }

bool CQxTrellonDataCapture::_HasReceiver()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return m_pICaptureCallBack != nullptr;
}

int CQxTrellonDataCapture::StartCapture(IQxDataCaptureCallBack* pICallBack)
{
    return _Start(-1, true, pICallBack, nullptr);
}

int CQxTrellonDataCapture::StartAutoDetect(int eDetectType, IQxDataCaptureCallBack* pICallBack, IQxSignal** ppISignal)
{
    return _Start(eDetectType, false, pICallBack, ppISignal);
}

int CQxTrellonDataCapture::_Start(int eDetectType, bool bImageMode, IQxDataCaptureCallBack* pICallBack,
                                  IQxSignal** ppISignal)
{
    {
        // Runs before the arguments are checked, so even a refused start forgets the block kept
        // for the error dumps.
        std::lock_guard<std::mutex> guard(m_oLock);
        SafeRelease(&m_pILastResultBlock);
        m_bLastPointCountZero = false;
    }
    if (pICallBack == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    if (m_pIDevice->IsCapturing()) {
        QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "Can Not Restart Capture");
        return QXLD_E_BUSY;
    }
    if (!m_bPushMode) {
        if (!m_oGate.Make()) {
            return QXLD_E_NO_MEMORY;
        }
        // The thread is made by the first start and kept for later ones; between runs only the
        // gate holds it back.
        if (m_pIThread == nullptr) {
            if (!QxKernel::QxCreateThread(&m_pIThread, 0)) {
                return QXLD_E_NO_MEMORY;
            }
            // The lambdas hold a bare this, which is why the destructor joins the thread.
            m_pIThread->SetThreadProc(
                [this](void*, IQxEvent* pIStopEvent) {
                    return m_oGate.Run(pIStopEvent, [this] { _OnResume(); }, [this] { _PullBlock(); });
                },
                "std::bind(&CQxTrellonDataCapture::_OnCaptureLoop, this)", nullptr);
            m_pIThread->Start(0);
        }
    }
    {
        // The receiver is registered before the head starts, because a push head may deliver its
        // first block before StartCapture returns.
        std::lock_guard<std::mutex> guard(m_oLock);
        pICallBack->AddRef();
        SafeRelease(&m_pICaptureCallBack);
        m_pICaptureCallBack = pICallBack;
        // Numbers the runs so that a stop can tell its own receiver from a newer one. If a stop
        // noted run 3 and a start makes it 4 meanwhile, the stop leaves the receiver alone.
        ++m_nRun;
        m_bImageMode = bImageMode;
        m_nNeedFrameIndex = kNoFrameIndex;
        m_nRateFrameCount = 0;
        m_nLostFrameTotal = 0;
    }
    // The head's own picture mode is noted before it is changed below; _RestoreTransPic puts it
    // back after a stop or a failed start.
    m_bOldTransPic = m_pIDevice->IsEnableTransPicMode();
    m_bTransPicSaved = true;
    if (m_pITestNotify != nullptr) {
        m_pITestNotify->OnSecondDoubleValue(_Device(), 0.0);
        m_pITestNotify->OnDoublePair(_Device(), 0.0, 0.0);
        m_pITestNotify->OnDoubleValue(_Device(), 0.0);
        m_pITestNotify->OnIntValue(_Device(), 0);
    }

    m_pIDevice->WaitStopSignal();
    m_pIDevice->Lock();
    bool bTransPic = bImageMode || m_bOldTransPic;
    // Pictures are sent in image mode or when the head already had them on; only otherwise is the
    // debug switch asked.
    if (!bTransPic) {
        bTransPic = QxIsDebugSwitchOn(&IQxDebugProfile::IsTransPic);
    }
    m_pIDevice->EnableTransPicMode(bTransPic);
    const int nResult = m_pIDevice->StartCapture(eDetectType, this, ppISignal);
    m_pIDevice->Unlock();

    if (nResult == 0) {
        // The gate opens only once the head has accepted the start, so a failed start leaves the
        // loop closed.
        if (!m_bPushMode) {
            m_oGate.Open();
        }
        return 0;
    }
    // A failed start undoes its two lasting changes, the picture mode and the registered receiver.
    _RestoreTransPic();
    std::lock_guard<std::mutex> guard(m_oLock);
    SafeRelease(&m_pICaptureCallBack);
    return nResult;
}

void CQxTrellonDataCapture::_RestoreTransPic()
{
    // The exchange lets one caller restore per saved mode. A second stop, or one without a start,
    // finds false and leaves the head's mode as it is.
    if (m_bTransPicSaved.exchange(false)) {
        m_pIDevice->EnableTransPicMode(m_bOldTransPic);
    }
}

int CQxTrellonDataCapture::StopCapture()
{
    // The receiver of the run this stops: a start that follows at once keeps its own.
    uint64_t nStopping = 0;
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        SafeRelease(&m_pILastResultBlock);
        m_bLastPointCountZero = false;
        nStopping = m_nRun;
    }
    if (!m_bPushMode) {
        // A pull capture that was never started has no gate; the stop then succeeds without
        // calling the head.
        if (!m_oGate.IsMade()) {
            _RestoreTransPic();
            return 0;
        }
        // The loop finishes the block it holds before the device stops.
        m_oGate.Pause();
    }
    const int nResult = m_pIDevice->StopCapture();
    _RestoreTransPic();
    // The receiver goes whatever the head answered: the host may free what it handed us once
    // the stop returned, and a later start registers it again.
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        if (m_nRun == nStopping) {
            SafeRelease(&m_pICaptureCallBack);
        }
    }
    return nResult;
}

void CQxTrellonDataCapture::_OnResume()
{
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        // Frames that passed during a pause do not count as lost: the next block sets the expected
        // index anew.
        m_nNeedFrameIndex = kNoFrameIndex;
        m_nRateFrameCount = 0;
        m_nLostFrameTotal = 0;
    }
    if (m_pITestNotify != nullptr) {
        m_pITestNotify->OnDoubleValue(_Device(), 0.0);
        m_pITestNotify->OnIntValue(_Device(), 0);
    }
}

void CQxTrellonDataCapture::_PullBlock()
{
    IQxDataBlock* pIBlock = nullptr;
    // The pull slot of the Trellon interface: block out-pointer and time-out.
    if (m_pIDevice->ReservedA(static_cast<void*>(&pIBlock), kPullTimeOutMs) == 0 && pIBlock != nullptr) {
        OnDataBlock(pIBlock);
    }
    // The block is given up right after delivery, so whoever keeps it longer needs a reference of
    // its own, as _DumpErrData takes.
    SafeRelease(&pIBlock);
}

void CQxTrellonDataCapture::OnDataBlock(IQxDataBlock* pIDataBlock)
{
    if (pIDataBlock == nullptr) {
        return;
    }
    // The receiver is called with no lock held: a stop of this capture, from any thread, takes
    // m_oLock. One thread at a time delivers (the device's or the pull loop), so calls never overlap.
    QxRef<IQxDataCaptureCallBack> receiver;
    bool bImageMode = false;
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        // The reference is added under the lock and handed to the QxRef, which keeps the receiver
        // alive through the calls below even if a stop drops it meanwhile.
        SafeAddRef(m_pICaptureCallBack);
        receiver = QxRef<IQxDataCaptureCallBack>(m_pICaptureCallBack);
        bImageMode = m_bImageMode;
    }
    if (bImageMode) {
        // Image mode ends here for blocks that carry surfaces, without dumps or frame checks. A
        // block of another kind falls through to the laser path.
        if (auto* pIBase = dynamic_cast<IQxBaseDataBlock*>(pIDataBlock)) {
            IQxSurface* pISurfaces[3] = {};
            pIBase->GetLRSurface(&pISurfaces[0], &pISurfaces[1]);
            pIBase->GetColorSurface(&pISurfaces[2]);
            IQxSurfaceCollection* pICollection = nullptr;
            if (QxCreateSurfaceCollection(&pICollection)) {
                // The order is fixed: left, right, colour. An entry the block does not fill stays
                // null.
                pICollection->SetSurfaces(pISurfaces, 3);
                SQxFrameProps sProps{pIBase->GetFrameIndex(), pIBase->GetTimeStamp()};
                if (receiver) {
                    receiver->OnCaptureImage(_Device(), pICollection, &sProps);
                }
            }
            SafeRelease(&pICollection);
            for (IQxSurface*& pI : pISurfaces) {
                SafeRelease(&pI);
            }
            return;
        }
    }
    auto* pIResultBlock = dynamic_cast<IQxTrellonResultBlock*>(pIDataBlock);
    // Blocks that are not Trellon results go to the receiver raw, and so do result blocks when it
    // asks for them. Either way no result is built and the frame checks are skipped.
    if (receiver && (pIResultBlock == nullptr || receiver->IsCaptureLaserBlock())) {
        receiver->OnCaptureLaserBlock(_Device(), pIDataBlock);
        return;
    }
    IQxDetectLaserResult* pIResult = nullptr;
    if (pIResultBlock != nullptr) {
        QxCreateDetectLaserLineResult(true, pIResultBlock, &pIResult);
    }
    if (receiver && pIResult != nullptr) {
        receiver->OnCaptureData(_Device(), pIResult);
    }
    {
        // The kept block and the counters are also reset by start and stop, hence the lock. The
        // test notify is called with it held, so it must not start or stop this capture from
        // inside its callback.
        std::lock_guard<std::mutex> guard(m_oLock);
        if (pIResultBlock != nullptr && QxIsDebugSwitchOn(&IQxDebugProfile::IsDebugMode)) {
            _DumpErrData(pIResultBlock);
        }
        if (m_pITestNotify != nullptr) {
            _CheckFrame(pIResultBlock, pIResult);
        }
    }
    SafeRelease(&pIResult);
}

bool CQxTrellonDataCapture::_ErrDataFileName(char* szName, size_t nCapacity)
{
    char szCurrent[256] = {};
    if (!QxFilesUtils::GetCurrentPath(szCurrent, sizeof(szCurrent))) {
        return false;
    }
    // The second sizeof counts the closing zero as well: 255 path characters plus 8 for the folder
    // and the zero make 264, which fits the 265 bytes.
    char szDir[sizeof(szCurrent) + sizeof("/ErrData")] = {};
    std::snprintf(szDir, sizeof(szDir), "%s/ErrData", szCurrent);
    if (QxFilesUtils::DoesDirExist(szDir) != 0) {
        QxFilesUtils::CreateDir(szDir);
    }
    std::snprintf(szName, nCapacity, "%s/ErrData_Group%u_%u.dat", szDir, m_nErrGroupIndex, m_nErrFileIndex);
    ++m_nErrFileIndex;
    return true;
}

void CQxTrellonDataCapture::_DumpErrData(IQxTrellonResultBlock* pIBlock)
{
    const bool bZero = pIBlock->GetPointCount() == 0;
    // Without an earlier non-empty block there is nothing to compare with, so empty blocks at the
    // start of a run are not saved.
    if (m_pILastResultBlock != nullptr && (bZero || m_bLastPointCountZero)) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "Laser 3DPointCount == 0: FrameIdx %u, TimeStamp %u\r\n",
                             pIBlock->GetRawFrameIndex(), pIBlock->GetRawTimeStamp());
        char szName[256];
        // Point counts 10, 0, 0 save the block with 10 and the first empty one under consecutive
        // file numbers. Releasing the kept block then makes the second empty one fail the test
        // above, so a run of empty blocks is saved once.
        if (bZero) {
            if (_ErrDataFileName(szName, sizeof(szName))) {
                m_pILastResultBlock->SaveToFolder(szName, 500.0, nullptr);
            }
            SafeRelease(&m_pILastResultBlock);
        }
        if (_ErrDataFileName(szName, sizeof(szName))) {
            pIBlock->SaveToFolder(szName, 500.0, nullptr);
        }
        m_bLastPointCountZero = bZero;
        if (!bZero) {
            ++m_nErrGroupIndex;
        }
    }
    // Only a block with points is kept for the next comparison. Its reference is added before the
    // old one goes.
    if (!bZero) {
        pIBlock->AddRef();
        SafeRelease(&m_pILastResultBlock);
        m_pILastResultBlock = pIBlock;
    }
}

void CQxTrellonDataCapture::_ReportBlock(IQxTrellonResultBlock* pIBlock)
{
    // The queue lives on this stack and holds the one block, so the pointer is good only during
    // the call.
    QxReportBlockQueue queue{pIBlock};
    m_pITestNotify->OnBlockQueue(_Device(), &queue);
}

void CQxTrellonDataCapture::_CheckFrame(IQxTrellonResultBlock* pIBlock, IQxDetectResult* pIResult)
{
    if (pIResult != nullptr) {
        m_pITestNotify->OnTestResult(_Device(), pIResult);
    }
    uint64_t nTimeStamp = 0;
    if (pIBlock != nullptr) {
        if (!pIBlock->IsValidFrameIndex()) {
            QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "Invalid FrameIndex (Compare Left Right Error)");
            _ReportBlock(pIBlock);
        }
        const uint64_t nIndex = pIBlock->GetFrameIndex();
        if (m_nNeedFrameIndex != kNoFrameIndex && nIndex != m_nNeedFrameIndex) {
            QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "Current Index %u (Ori TimeStamp %u FrameIndex %u) Need Index %u",
                                 static_cast<uint32_t>(nIndex), pIBlock->GetRawTimeStamp(), pIBlock->GetRawFrameIndex(),
                                 static_cast<uint32_t>(m_nNeedFrameIndex));
            // With 10 expected, index 13 adds 3 lost frames. A lower index adds none, but it is
            // still logged and reported with the unchanged total.
            if (nIndex > m_nNeedFrameIndex) {
                m_nLostFrameTotal += nIndex - m_nNeedFrameIndex;
            }
            m_pITestNotify->OnIntValue(_Device(), static_cast<int64_t>(m_nLostFrameTotal));
            _ReportBlock(pIBlock);
        }
        // The expectation follows the block just seen, so one gap is reported once and not again
        // for each later frame.
        m_nNeedFrameIndex = nIndex + 1;
        nTimeStamp = pIBlock->GetTimeStamp();
        ++m_nRateFrameCount;
    }
    // Time stamps count microseconds. The rate is the mean since the last report: 300 frames over
    // 1500000 give 1.5 seconds and 200 frames per second.
    const double dSeconds = static_cast<double>(nTimeStamp - m_nLastRateTimeStamp) * 0.000001;
    if (dSeconds > 1.0) {
        m_pITestNotify->OnDoubleValue(_Device(), static_cast<double>(m_nRateFrameCount) / dSeconds);
        m_nLastRateTimeStamp = nTimeStamp;
        m_nRateFrameCount = 0;
    }
}

int CQxTrellonDataCapture::GetImage(IQxSurfaceCollection** ppICollection)
{
    if (ppICollection == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    IQxSurface* pILeft = nullptr;
    IQxSurface* pIRight = nullptr;
    bool bStored = false;
    if (m_pIDevice->GetImage(&pILeft, &pIRight, kGetImageTimeOutMs) == 0) {
        IQxSurfaceCollection* pICollection = nullptr;
        if (QxCreateSurfaceCollection(&pICollection)) {
            IQxSurface* pISurfaces[2] = {pILeft, pIRight};
            pICollection->SetSurfaces(pISurfaces, 2);
            *ppICollection = pICollection;
            bStored = true;
        }
    }
    // The local references are dropped on success and failure alike, and a surface from a call
    // that failed half way goes too.
    SafeRelease(&pILeft);
    SafeRelease(&pIRight);
    // Whatever went wrong, the caller gets this one code, and the out-pointer is written only on
    // success.
    return bStored ? 0 : kQxCaptureNoImage;
}

int CQxTrellonDataCapture::Detect(int eDetectType, IQxDetectResult** ppIResult)
{
    if (ppIResult == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    if (auto* pIKestrin = dynamic_cast<IQxKestrinDevice*>(m_pIDevice)) {
        if (eDetectType != 0 && eDetectType != 18) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxTrellonDataCapture::Detect: detect type %d not supported",
                                 eDetectType);
            return QXLD_E_NOT_SUPPORTED;
        }
        IQxDataBlock* pIBlock = nullptr;
        int nResult = pIKestrin->Detect(eDetectType, &pIBlock);
        if (nResult == 0) {
            bool bMade = false;
            // Type 0 expects a laser result block and 18, the only other type let through, an
            // infrared mark block. The cast catches a head that answered with the wrong kind.
            if (eDetectType == 0) {
                IQxDetectLaserResult* pIResult = nullptr;
                auto* pIResultBlock = dynamic_cast<IQxTrellonResultBlock*>(pIBlock);
                if (pIResultBlock != nullptr && QxCreateDetectLaserLineResult(true, pIResultBlock, &pIResult)) {
                    *ppIResult = pIResult;
                    bMade = true;
                }
            } else {
                IQxDetectInfraredMarkResult* pIResult = nullptr;
                auto* pIMarkBlock = dynamic_cast<IQxXilinxInfraredMarkDataBlock*>(pIBlock);
                if (pIMarkBlock != nullptr && QxCreatePubDetectInfraredMarkResult(pIMarkBlock, &pIResult)) {
                    *ppIResult = pIResult;
                    bMade = true;
                }
            }
            if (!bMade) {
                // A success without a block of the asked kind is no result, not a silent 0.
                QxLogUtils::PrintLog(QxLogUtils::keLogError,
                                     "CQxTrellonDataCapture::Detect: the head gave no block of type %d", eDetectType);
                nResult = QXLD_E_NO_RESULT;
            }
        }
        // Released on every path, even after an error code, in case the head filled the pointer
        // before it failed.
        SafeRelease(&pIBlock);
        return nResult;
    }
    if (eDetectType != 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxTrellonDataCapture::Detect: detect type %d not supported",
                             eDetectType);
        return QXLD_E_NOT_SUPPORTED;
    }
    // Heads without the Kestrin interface have a Detect that takes no type, so only type 0 can be
    // served.
    IQxTrellonResultBlock* pIBlock = nullptr;
    int nResult = m_pIDevice->Detect(&pIBlock);
    if (nResult == 0) {
        IQxDetectLaserResult* pIResult = nullptr;
        if (pIBlock != nullptr && QxCreateDetectLaserLineResult(true, pIBlock, &pIResult)) {
            *ppIResult = pIResult;
        } else {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxTrellonDataCapture::Detect: the head gave no block");
            nResult = QXLD_E_NO_RESULT;
        }
    }
    SafeRelease(&pIBlock);
    return nResult;
}

void CQxTrellonDataCapture::_DetachFromDevice()
{
    // A head still streaming into this object would call it after it is gone. The Xilinx head
    // forgets the callback and returns once no delivery into it runs; the stream goes on.
    if (auto* pIXilinx = dynamic_cast<CQxXilinxTrellonDevice*>(m_pIDevice)) {
        pIXilinx->ClearDataCallBack(this);
        return;
    }
    // The stream is stopped only if this object still has a receiver. Without one, a running
    // stream is not taken to be its own.
    if (_HasReceiver() && m_pIDevice->IsCapturing()) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "CQxTrellonDataCapture: stopping the stream of a capture that goes");
        m_pIDevice->StopCapture();
    }
}

bool QxCreateTrellonDataCapture(IQxDevice* pIDevice, IQxDataCapture** ppICapture)
{
    if (pIDevice == nullptr || ppICapture == nullptr) {
        return false;
    }
    auto* pCapture = new CQxTrellonDataCapture();
    if (!pCapture->Init(pIDevice)) {
        // The new object has a single reference, so this release destroys it, and the caller's
        // pointer stays as it was.
        pCapture->Release();
        return false;
    }
    *ppICapture = pCapture;
    return true;
}
