// Capture control: starting and stopping the head's frame stream, and single frames taken
// while no stream runs.
#include <algorithm>
#include <cstring>

#include "kernel/convert_suites.h"
#include "head/chain/eye_device_data_callback.h"
#include "head/chain/device_debug_interface.h"
#include "head/features/hardware_strobe_laser.h"
#include "head/features/rgb_camera.h"
#include "head/features/swing_motor_device.h"
#include "head/frames/trellon_result_block.h"
#include "head/frames/xilinx_infrared_mark_data_block.h"
#include "head/wire_bytes.h"
#include "head/xilinx_commands.h"
#include "head/xilinx_eye_cmd_executer.h"
#include "head/xilinx_trellon_device.h"
#include "kernel/device_listener.h"
#include "kernel/global_setting.h"
#include "kernel/image_process.h"
#include "kernel/log.h"
#include "kernel/mem_block.h"
#include "kernel/surface.h"

using QxLogUtils::PrintLog;

namespace {

constexpr int32_t kErrNotOpen = -79988;
// StopCapture reports a device that is not open with this code, while the other capture calls use
// kErrNotOpen.
constexpr int32_t kErrStopNotOpen = -79922;
constexpr int32_t kErrTallROI = -79923;
constexpr int32_t kErrCapturing = -79971;
constexpr uint32_t kRegStreamState = 0x200018;
constexpr uint32_t kRegDataModeWord = 0x10002C;
constexpr uint32_t kRegTriggerSource = 0x600108;
constexpr uint32_t kRegCaptureFlag = 0x100088;
constexpr uint32_t kRegCompress = 0x100120;
constexpr uint32_t kRegSwingStopStatus = 0x500034;
constexpr uint32_t kRegSwingDebug = 0x500030;
// Byte offset of the serial text inside m_sDeviceInfo, used by GetVersion.
constexpr uint32_t kDescriptorSerial = 170;

// Copies a descriptor text into a version field: at most 62 characters and a zero.
void CopyVersionText(char* szField, const char* szText, size_t nSource)
{
    // The search is bounded because the source need not end in a zero. The target field needs at
    // least 63 bytes: 62 characters and the terminator.
    const size_t nLength = strnlen(szText, nSource);
    const size_t nCopy = std::min<size_t>(nLength, 62);
    std::memcpy(szField, szText, nCopy);
    szField[nCopy] = '\0';
}

}  // namespace

int CQxXilinxTrellonDevice::StartCapture(int32_t nMode, IQxEyeDeviceDataCallBack* pIDataCallBack,
                                         IQxSignal** ppISignal)
{
    // A null callback is logged but does not refuse the start; a later call during the capture can
    // still supply one.
    if (pIDataCallBack == nullptr) {
        PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonDevice::StartCapture nullptr != pIDataCallBack");
    }
    // Cleared before the first check, so every refusal leaves the caller with a null signal.
    if (ppISignal != nullptr) {
        *ppISignal = nullptr;
    }
    if (m_pICmdExecuter == nullptr) {
        return kErrNotOpen;
    }
    std::lock_guard<CQxOperationLock> lock(m_oOperationMutex);
    const int32_t nExtent = m_sLeftROI.nRight - m_sLeftROI.nLeft;
    // Only the horizontal extent counts, and project type 3 is exempt. This check stands before
    // the callback is stored, so a start refused here leaves the present callback in place.
    const bool bTall = m_nProjectType != 3 && nExtent > m_nMaxROISpan;
    if (bTall && !m_bTransPicMode) {
        PrintLog(QxLogUtils::keLogError, "StartCapture: ROI extent %d above %d needs picture transfer", nExtent,
                 m_nMaxROISpan);
        return kErrTallROI;
    }
    // A capturing device only takes the new callback.
    m_pIDataCallBack = pIDataCallBack;
    // On this path no new signal is made, and the caller's signal pointer stays null. The mode
    // argument has no effect on the run in progress.
    if (m_bCapturing) {
        m_pIWakeEvent->Set();  // frames queued while no callback was set go now
        return 0;
    }
    // 0 without picture transfer, 1 with it, and 2 when the ROI is also wider than m_nMaxROISpan.
    // A wide ROI without picture transfer was refused above.
    const int32_t nDataMode = !m_bTransPicMode ? 0 : (bTall ? 2 : 1);
    bool bStrobeLit = false;
    // Common exit for a start that fails after the callback was stored. It sets the pause event
    // again and drops the finish signal. It takes m_oSignalLock, so it must not be called while
    // that lock is held. bStrobeLit is captured by reference, so the value at the time of failure
    // counts.
    auto fnFail = [&](int nCode) {
        m_pIDataCallBack = nullptr;  // a refused start registers nothing
        if (bStrobeLit) {
            m_pIStrobeLaser->TurnOnStrobeLaser(false);  // no scan will follow to use it
        }
        m_pIPauseEvent->Set();
        m_pIWakeEvent->Set();
        std::lock_guard<std::mutex> guard(m_oSignalLock);
        SafeRelease(&m_pISignalFinish);
        return nCode;
    };

    int nResult = 0;
    if (m_nProjectType == 3) {
        uint8_t byValue[4];
        // Mode 18 is the infrared mark detection; parameter 4 is 1 for it and 0 for the other
        // modes.
        QxWire::PutU32LE(byValue, nMode == 18 ? 1 : 0);
        if ((nResult = _SendParamCommand(4, byValue, sizeof(byValue))) != 0) {
            return fnFail(nResult);
        }
    }
    uint32_t nStream = 0;
    uint32_t nModeWord = 0;
    if ((nResult = _ReadU32(kRegStreamState, &nStream)) != 0 || (nResult = _ReadU32(kRegDataModeWord, &nModeWord)) != 0) {
        return fnFail(nResult);
    }
    const int32_t nImageBit = (nModeWord & 0x2) != 0 ? 1 : 0;
    bool bRestart = false;
    // The stream may already be running on the head. The mode word has only one image bit, so it
    // can confirm mode 0 or 1 but never mode 2: a wanted 2 always restarts the stream, while a
    // wanted 1 with the bit set lets it run on.
    if (nStream != 0 && (nDataMode != nImageBit || nDataMode == 2)) {
        if ((nResult = m_pICmdExecuter->SendCommandNoReply(keXilinxCmd_StopStream, nullptr, 0)) != 0) {
            return fnFail(nResult);
        }
        bRestart = true;
    }
    const bool bCoalSwitch = QxGlobalSetting::GetSetting()->bCoalSwitch != 0;
    // The data mode, trigger source and capture flag are written only while the stream stands
    // still, either because it never ran or because it was stopped just above.
    if (nStream == 0 || bRestart) {
        if ((nResult = _SwitchImageDataMode(nDataMode)) != 0) {
            return fnFail(nResult);
        }
        // The source becomes 0 with the coal switch and 1 for mode 0 without it; for other modes
        // the register is not touched.
        if (bCoalSwitch || nMode == 0) {
            if ((nResult = _WriteU32(kRegTriggerSource, bCoalSwitch ? 0 : 1)) != 0) {
                return fnFail(nResult);
            }
        }
        // Without the coal switch, modes -1 and 0 write 0 and the other modes write 1; with it the
        // flag is 1 in each case.
        if ((nResult = _WriteU32(kRegCaptureFlag, (bCoalSwitch || (nMode != -1 && nMode != 0)) ? 1 : 0)) != 0) {
            return fnFail(nResult);
        }
    }

    // The process thread is paused here: its capture state may be set from this thread.
    m_nDetectType = nMode;
    m_nLastScanNo = 0;
    m_nLineState = 3;
    m_fLastSwingAngle = 0.0f;
    m_bSwingForward = true;
    _ResetConvertSuites();
    _InitHDRState(&m_sHDRState);
    if (ppISignal != nullptr) {
        std::lock_guard<std::mutex> guard(m_oSignalLock);
        SafeRelease(&m_pISignalFinish);  // a capture that never stopped left it
        // A signal that cannot be made does not fail the start; the member is left null.
        if (!QxKernel::QxCreateSignal(&m_pISignalFinish)) {
            m_pISignalFinish = nullptr;
        }
    }
    const bool bSwing = _IsSwingMotorEnabled();
    if (bSwing) {
        uint32_t nStopStatus = 0;
        // The status only goes to the log, so a failed read is ignored.
        if (_ReadU32(kRegSwingStopStatus, &nStopStatus) == 0) {
            PrintLog(QxLogUtils::keLogInfo, "Swing Stop Status 0x%x", nStopStatus);
        }
        m_pISwingMotor->ApplySwingAngleSpeed();
        // A single scan of points only lights its line with the strobe, unless the colour
        // camera needs the scene unlit.
        const bool bRGB = m_pIRGBCamera != nullptr && m_pIRGBCamera->IsEnableRGB();
        if (!m_bTransPicMode && m_pISwingMotor->GetSwingScanMode() == 1 && !bRGB && _StrobeSupported()) {
            const int nOn = m_pIStrobeLaser->TurnOnStrobeLaser(true);
            // Remembered only when the laser confirmed it, so fnFail switches off just what this
            // start switched on.
            bStrobeLit = nOn == 0;
            if (nOn != 0) {
                PrintLog(QxLogUtils::keLogWarning, "StartCapture: strobe laser not switched on (%d)", nOn);
            }
        }
        if (m_bAutoRotateSwingToStopAngle) {
            // The motor goes to its start position before the stream is started. When it cannot,
            // the start is refused and a lit strobe goes off again.
            if ((nResult = m_pISwingMotor->RotateSwingToStartPos(true)) != 0) {
                return fnFail(nResult);
            }
            PrintLog(QxLogUtils::keLogWarning, "Rotate Start Angle Finish");
        }
        _LoadSwingAngleResolution();
    }

    {
        // The ordering state starts afresh. Taking over the present restart count means restarts
        // from before this run show no difference later.
        std::lock_guard<std::mutex> guard(m_oInOrderLock);
        m_nLastOrderedFrame = 0xFFFFFFFF;
        m_nOrderRestartsSeen = m_nStreamRestarts;
        m_bOrderRestartArmed = false;
        for (SQxXilinxPushDataEle& sEle : m_lstSwingPendingData) {
            // Each waiting element holds a reference to its block; clearing the list alone would
            // leak them.
            SafeRelease(&sEle.pIBlock);
        }
        m_lstSwingPendingData.clear();
    }
    SQxXilinxGetLaserData sRange{};
    // The requests hold no reference, so popping them is enough and the body stays empty.
    while (m_oGetLaserDataQueue.TryPop(sRange)) {
    }
    {
        std::lock_guard<std::mutex> guard(m_oUnavailableLock);
        m_mapUnavailable.clear();
    }
    SQxXilinxPushDataEle sEle{};
    // Blocks left from an earlier run are released one by one; the capacity is set once the queue
    // is empty.
    while (m_oPushDataQueue.TryPop(sEle)) {
        SafeRelease(&sEle.pIBlock);
    }
    m_oPushDataQueue.SetCapacity(kXilinxPushQueueCapacity);
    // The loss counters start at zero, so they describe this run alone.
    m_nRefusedFrames = 0;
    m_nOverCapacityFrames = 0;
    m_nBadIndexBlocks = 0;
    m_nRequestDrops = 0;
    IQxSurface* pISurface = nullptr;
    while (m_oCenterSurfaceQueue.TryPop(pISurface)) {
        SafeRelease(&pISurface);
    }
    m_oCenterSurfaceQueue.SetCapacity(kXilinxCenterSurfaceQueueCapacity);
    _ReleaseColorSurfaces();  // the loop is paused: a run never takes the last run's images

    // From here the process loop may run again, which is why its queues, counters and convert
    // suites are reset above this point. A later failure pauses it again through fnFail.
    m_nProcessState = 1;
    m_pIPauseEvent->Reset();
    m_pIWakeEvent->Set();

    if ((m_nCapability & 0x400000) != 0) {
        // Debug mode overrules the rest and turns compression off. Otherwise m_bCompressWithRGB
        // replaces the plain setting: with m_bCompress on but the colour camera off, the result is
        // 0.
        uint32_t nCompress = m_bCompress ? 1 : 0;
        if (m_pIDebugInterface != nullptr && m_pIDebugInterface->IsEnterDebugMode()) {
            nCompress = 0;
        } else if (m_bCompressWithRGB) {
            const bool bRGB = m_pIRGBCamera != nullptr && m_pIRGBCamera->IsEnableRGB();
            nCompress = ((m_nCapability & 0x1000000) != 0 && bRGB) ? 1 : 0;
        }
        if ((nResult = _WriteU32(kRegCompress, nCompress)) != 0) {
            return fnFail(nResult);
        }
    }
    if ((nResult = _ApplyRGBPointData()) != 0) {
        return fnFail(nResult);
    }
    if (m_bSwingDebugMode && bSwing) {
        // The result is not looked at: a refused debug write does not stop the capture.
        _RegWrite(kRegSwingDebug, nullptr, 0);
    }
    // m_dQMatrix and nFixedDisparity already belong to the current mode, because EnableBinMode and
    // the matrix and offset setters keep them so; no choice between normal and C-mode is needed
    // here.
    m_pFrameParamData->SetQMatrix(m_dQMatrix);
    m_pFrameParamData->SetRightImageOffset(m_sDeviceInfo.nFixedDisparity);
    if (bSwing) {
        // The swing scan's own calibration ROIs when the head has them, else those read at open.
        SQxLdROIRect sSwingROIs[2] = {};
        if (m_pIDebugInterface != nullptr && m_pIDebugInterface->GetSwingCalibROI(&sSwingROIs[0], &sSwingROIs[1]) == 0) {
            m_pFrameParamData->SetCalibROIs(&sSwingROIs[0], &sSwingROIs[1]);
        } else {
            m_pFrameParamData->SetCalibROIs(&m_sCalibROI[0], &m_sCalibROI[1]);
        }
        m_pFrameParamData->EnablePostMatrix(m_bLeftEyeOrigin);
        m_pFrameParamData->SetPostMatrix(m_dStereo2LeftEye);
    }
    if (m_bEnableTimeStamp) {
        // Unlike the swing status above, this read must succeed: both time stamp suites start from
        // the value it returns.
        if ((nResult = _ReadTimeStamp(&m_nTimeStampBase)) != 0) {
            PrintLog(QxLogUtils::keLogError, "Get TimeStamp Failed");
            return fnFail(nResult);
        }
        for (IQxTimeStampConvertSuite* p : {m_sSuites.pITimeStamp, m_sSuites.pIRGBTimeStamp}) {
            if (p != nullptr) {
                p->ResetWithValue(m_nTimeStampBase);
            }
        }
    }

    // Set before the start command goes out, so the flag is already true when the first frame can
    // arrive; it is taken back below if the command fails.
    m_bCapturing = true;
    // Any mode but 0 travels with the command as four little-endian bytes; mode 0 sends the
    // command without data and chooses its content through the data mode instead.
    if (nMode != 0) {
        uint8_t byMode[4];
        QxWire::PutU32LE(byMode, static_cast<uint32_t>(nMode));
        nResult = m_pICmdExecuter->SendCommandNoReply(keXilinxCmd_StartStream, byMode, sizeof(byMode));
    } else {
        // The plain stream carries side images, with the colour image when the camera is on.
        if (m_pIDebugInterface != nullptr) {
            const bool bRGB = m_pIRGBCamera != nullptr && m_pIRGBCamera->IsEnableRGB();
            // 1 is the plain value and 9 adds the colour image; rotation adds 0x10, so colour with
            // rotation gives 0x19. A refused data mode is only logged and the stream still starts.
            uint32_t nStreamMode = bRGB ? 9 : 1;
            if (m_pIDebugInterface->IsEnableRotateImage()) {
                nStreamMode += 0x10;
            }
            const int nSet = m_pIDebugInterface->SetDataMode(nStreamMode);
            if (nSet != 0) {
                PrintLog(QxLogUtils::keLogWarning, "StartCapture: data mode %u not set (%d)", nStreamMode, nSet);
            }
        }
        nResult = m_pICmdExecuter->SendCommandNoReply(keXilinxCmd_StartStream, nullptr, 0);
    }
    if (nResult != 0) {
        m_bCapturing = false;
        PrintLog(QxLogUtils::keLogError, "Start Stream Failed");
        return fnFail(nResult);
    }
    PrintLog(QxLogUtils::keLogDebug, "Start Capture Status: %s", m_bCapturing ? "True" : "False");
    if (ppISignal != nullptr) {
        std::lock_guard<std::mutex> guard(m_oSignalLock);
        // The caller gets a reference of its own and must release it; the device keeps the other
        // until StopCapture cancels the signal.
        SafeAddRef(m_pISignalFinish);
        *ppISignal = m_pISignalFinish;
    }
    return 0;
}

void CQxXilinxTrellonDevice::_LoadSwingAngleResolution()
{
    static constexpr float kSteps[] = {0.1f, 0.05f, 0.025f, 0.0125f};
    if (m_pIDebugInterface == nullptr) {
        return;
    }
    int32_t nError = 0;
    const int32_t nIndex = m_pIDebugInterface->GetAngleResolution(&nError);
    // The index comes from the device, so it is checked against the table before use; index 2
    // gives 0.025. On an error or an index outside 0 to 3 the previous resolution stays.
    if (nError == 0 && nIndex >= 0 && nIndex < 4) {
        m_fAngleResolution = kSteps[nIndex];
    }
}

int CQxXilinxTrellonDevice::StopCapture()
{
    if (m_pICmdExecuter == nullptr) {
        return kErrStopNotOpen;
    }
    // Called before the operation lock is taken, so it does not have to wait behind an operation
    // that holds that lock.
    _AbortReconnect();
    const CQxFailFastScope oFailFast;
    // A unique_lock, because the wait below has to give the lock up and take it again.
    std::unique_lock<CQxOperationLock> lock(m_oOperationMutex);
    const int nResult = m_pICmdExecuter->SendCommandNoReply(keXilinxCmd_StopStream, nullptr, 0);
    if (nResult != 0) {
        PrintLog(QxLogUtils::keLogError, "Device: %p Stop Stream Failed", static_cast<void*>(this));
    }
    // The host side of the run ends whatever the head answered: a head that does not answer
    // (cable pulled, rebooting, hung) must not keep calling a receiver the host let go. The
    // element in hand is waited for without the operation lock: a receiver it calls may stop
    // this capture too, and takes that lock.
    _AskProcessPause();
    // While the lock was free, another thread may have changed the capture state. The pause is
    // therefore asked for again and the loop tested anew each time the lock is regained, and the
    // code goes on only when the loop is idle with the lock held.
    while (_ProcessLoopBusy()) {
        lock.unlock();
        _PauseProcessLoop();
        lock.lock();
        _AskProcessPause();
    }
    m_nStopDroppedFrames = _DropQueuedFrames();  // frames of the stopped run are not delivered
    _ReleaseColorSurfaces();
    _WarnCaptureLosses();
    // Cleared only after the loop is idle and the queues are emptied, so a new StartCapture never
    // meets frames still being handled.
    m_bCapturing = false;
    {
        std::lock_guard<std::mutex> guard(m_oSignalLock);
        if (m_pISignalFinish != nullptr) {
            // Cancelled before the device's reference goes, which wakes no one too late: a caller
            // holding its own reference can still use the signal.
            m_pISignalFinish->Cancel();
            SafeRelease(&m_pISignalFinish);
        }
    }
    // Settings and the swing's parking are for a head that answered; one that did not gets
    // no more commands from this stop.
    if (nResult == 0) {
        // The results of these settings are not checked; the caller gets the answer to the stop
        // command only.
        if (m_bAutoSwitchMode) {
            _SwitchImageDataMode(m_nAutoSwitchDataMode);
        }
        _WriteU32(kRegCaptureFlag, 0);
        if (_IsSwingMotorEnabled()) {
            m_pISwingMotor->StopSwing();
            // A swing scan may have lit the strobe; it must not stay on with the motor parked.
            if (_StrobeSupported()) {
                const int nOff = m_pIStrobeLaser->TurnOnStrobeLaser(false);
                if (nOff != 0) {
                    PrintLog(QxLogUtils::keLogWarning, "StopCapture: strobe laser not switched off (%d)", nOff);
                }
            }
            m_pIStopSignal->Reset();
            if (m_pIDeviceListener != nullptr) {
                m_pIDeviceListener->OnDeviceLost(static_cast<IQxKestrinDevice*>(this));
            }
        }
    }
    // Runs for a failed stop as well, since the convert suites belong to the host side.
    _StopConvertSuites();
    return nResult;
}

// Takes no lock itself. Detect and GetImage call it with the operation lock held, no capture
// running, and the data mode and frame parameters already set.
int CQxXilinxTrellonDevice::_SingleCapture(int32_t nDetectType, IQxDataBlock** ppIBlock, bool bSingleCapture)
{
    if (ppIBlock == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    *ppIBlock = nullptr;
    if (m_pICmdExecuter == nullptr) {
        return kErrNotOpen;
    }
    QxRef<IQxMemBlock> pIReply;
    int nResult = m_pICmdExecuter->SendCommand(keXilinxCmd_SingleCapture, nullptr, 0, pIReply.Out());
    // A reply can be missing even with code 0. The result is then 0 with a null block, which is
    // why GetImage tests the block and not just the code.
    if (nResult != 0 || !pIReply) {
        return nResult;
    }
    _ResetConvertSuites();
    // A failed time stamp read does not end a single shot, while it does refuse a StartCapture;
    // the suites are then left without a new base value.
    if (m_bEnableTimeStamp && _ReadTimeStamp(&m_nTimeStampBase) == 0) {
        for (IQxTimeStampConvertSuite* p : {m_sSuites.pITimeStamp, m_sSuites.pIRGBTimeStamp}) {
            if (p != nullptr) {
                p->ResetWithValue(m_nTimeStampBase);
            }
        }
    }
    if (nDetectType == 18) {
        IQxXilinxInfraredMarkDataBlock* pIBlock = nullptr;
        nResult = _CreateInfraredMarkBlock(pIReply.Get(), true, m_bCalibROIFlag, &pIBlock);
        *ppIBlock = pIBlock;
    } else {
        // A single shot always turns its images and takes no colour from the colour image.
        IQxTrellonResultBlock* pIBlock = nullptr;
        nResult = _CreateResultBlock(false, pIReply.Get(), bSingleCapture, &pIBlock, true, m_bCalibROIFlag, true);
        *ppIBlock = pIBlock;
    }
    _StopConvertSuites();
    return nResult;
}

int CQxXilinxTrellonDevice::Detect(int32_t nMode, IQxDataBlock** ppIBlock)
{
    if (ppIBlock != nullptr) {
        *ppIBlock = nullptr;
    }
    if (m_pICmdExecuter == nullptr) {
        PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonDevice::Detect not open");
        return kErrNotOpen;
    }
    std::lock_guard<CQxOperationLock> lock(m_oOperationMutex);
    // A single shot would change the data mode under a running stream, so it is refused while one
    // runs.
    if (m_bCapturing) {
        PrintLog(QxLogUtils::keLogError, "%s Capturing", "CQxXilinxTrellonDevice::Detect");
        return kErrCapturing;
    }
    const bool bTall = m_nProjectType != 3 && m_sLeftROI.nRight - m_sLeftROI.nLeft > m_nMaxROISpan;
    // Pictures are asked for whatever m_bTransPicMode says: mode 1 normally, 2 when the ROI is
    // wider than m_nMaxROISpan.
    int nResult = _SwitchImageDataMode(bTall ? 2 : 1);
    if (nResult != 0) {
        return nResult;
    }
    if (m_nProjectType == 3) {
        uint8_t byValue[4];
        QxWire::PutU32LE(byValue, nMode == 18 ? 1 : 0);
        if ((nResult = _SendParamCommand(4, byValue, sizeof(byValue))) != 0) {
            return nResult;
        }
    }
    m_pFrameParamData->SetQMatrix(m_dQMatrix);
    m_pFrameParamData->SetRightImageOffset(m_sDeviceInfo.nFixedDisparity);
    // The side images of a detection are handed out as the head made them.
    const bool bAWB = m_bISPAWB;
    const bool bCCM = m_bISPCCM;
    const bool bBeautify = m_bISPBeautify;
    // The three switches are turned off only for this one shot. No return may be placed between
    // here and the lines that restore them, or they would stay off.
    m_bISPAWB = m_bISPCCM = m_bISPBeautify = false;
    // The image kept by an earlier GetImage is dropped; a detection keeps none of its own.
    SafeRelease(&m_pILastImage);
    nResult = _SingleCapture(nMode, ppIBlock, true);
    m_bISPAWB = bAWB;
    m_bISPCCM = bCCM;
    m_bISPBeautify = bBeautify;
    return nResult;
}

int CQxXilinxTrellonDevice::Detect(IQxTrellonResultBlock** ppIBlock)
{
    if (ppIBlock != nullptr) {
        *ppIBlock = nullptr;
    }
    IQxDataBlock* pIBlock = nullptr;
    const int nResult = Detect(0, &pIBlock);
    // Mode 0 makes head result blocks only.
    if (ppIBlock != nullptr) {
        *ppIBlock = static_cast<IQxTrellonResultBlock*>(pIBlock);
    } else {
        // With nowhere to hand the block to, its reference must be released here or it would leak.
        SafeRelease(&pIBlock);
    }
    return nResult;
}

// The third argument is accepted but not used.
int CQxXilinxTrellonDevice::GetImage(IQxSurface** ppILeft, IQxSurface** ppIRight, int32_t)
{
    if (ppILeft != nullptr) {
        *ppILeft = nullptr;
    }
    if (ppIRight != nullptr) {
        *ppIRight = nullptr;
    }
    if (m_pICmdExecuter == nullptr) {
        PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonDevice::GetImage not open");
        return kErrNotOpen;
    }
    std::lock_guard<CQxOperationLock> lock(m_oOperationMutex);
    if (m_bCapturing) {
        PrintLog(QxLogUtils::keLogError, "%s Capturing", "CQxXilinxTrellonDevice::GetImage");
        return kErrCapturing;
    }
    const bool bTall = m_nProjectType != 3 && m_sLeftROI.nRight - m_sLeftROI.nLeft > m_nMaxROISpan;
    int nResult = _SwitchImageDataMode(bTall ? 2 : 1);
    if (nResult != 0) {
        return nResult;
    }
    if (m_nProjectType == 3) {
        // The value stays 0, as this shot is not an infrared mark detection.
        uint8_t byValue[4] = {};
        if ((nResult = _SendParamCommand(4, byValue, sizeof(byValue))) != 0) {
            return nResult;
        }
    }
    m_pFrameParamData->SetQMatrix(m_dQMatrix);
    m_pFrameParamData->SetRightImageOffset(m_sDeviceInfo.nFixedDisparity);
    IQxDataBlock* pIBlock = nullptr;
    // Mode -1 is not 18, so _SingleCapture builds a result block; the cast below depends on that.
    nResult = _SingleCapture(-1, &pIBlock, true);
    if (pIBlock != nullptr) {
        QxRef<IQxSurface> pILeft;
        QxRef<IQxSurface> pIRight;
        static_cast<IQxTrellonResultBlock*>(pIBlock)->GetLRSurface(pILeft.Out(), pIRight.Out());
        // No last image is kept for sensor image type 7 or when the block has no left surface; the
        // one from before then stays.
        if (m_nLeftSensorImageType != 7 && pILeft) {
            _KeepLastImage(pILeft.Get());
        }
        if (ppILeft != nullptr) {
            *ppILeft = pILeft.Detach();
        }
        if (ppIRight != nullptr) {
            *ppIRight = pIRight.Detach();
        }
        // The surfaces hold references of their own, so the block can go while the caller keeps
        // the images.
        pIBlock->Release();
    }
    return nResult;
}

void CQxXilinxTrellonDevice::_KeepLastImage(IQxSurface* pILeft)
{
    SafeRelease(&m_pILastImage);
    // The device takes its own reference, apart from the one the caller receives. This unmapped
    // image is also the fallback: each early return below leaves it in place.
    pILeft->AddRef();
    m_pILastImage = pILeft;
    if (m_bCalibROIFlag || m_pIMapData == nullptr) {
        return;
    }
    // The kept image shows the calibrated view; the caller still gets the head's image.
    SQxSurfaceDesc d{};
    if (!pILeft->GetDesc(&d)) {
        return;
    }
    // The order is left, right, top, bottom, with right and bottom as origin plus size: an image
    // at x = 100 that is 640 wide gives left 100 and right 740.
    const SQxLdROIRect sSource{int32_t(d.nOriX), int32_t(d.nOriX + d.nFrameWidth), int32_t(d.nOriY),
                               int32_t(d.nOriY + d.nFrameHeight)};
    QxRef<IQxSurface> pIFull;
    // Mapping works on an image brought to m_sOriResolution, while sSource tells it which part
    // came from the head.
    if (QxImageUtils::FillImage(pILeft, m_pISurfacePool, &m_sOriResolution, pIFull.Out()) != 0) {
        return;
    }
    IQxSurface* pIMapped = nullptr;
    if (QxMatrixUtils::MapImageRoi(true, pIFull.Get(), &sSource, &m_sCalibROI[0], m_pIMapData, m_pISurfacePool,
                                   &pIMapped) == 0 &&
        pIMapped != nullptr) {
        SafeRelease(&m_pILastImage);
        // The reference returned by the mapping is taken over as it is, so no AddRef is needed.
        m_pILastImage = pIMapped;
    }
}

int CQxXilinxTrellonDevice::GetVersion(SQxLdVersionInfo* pVersion)
{
    if (m_pICmdExecuter == nullptr) {
        return kErrNotOpen;
    }
    if (pVersion == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    std::lock_guard<CQxOperationLock> lock(m_oOperationMutex);
    CopyVersionText(pVersion->szText[8], m_sDeviceInfo.szFirmwareVersion, sizeof(m_sDeviceInfo.szFirmwareVersion));
    // The mask bit is the index of the text: 1 << 8 = 0x100 for text 8, and 1 << 5 = 0x20 for text
    // 5 below. The bits are added, so those already set by the caller remain.
    pVersion->nValidMask |= 0x100;
    const char* szSerial = reinterpret_cast<const char*>(&m_sDeviceInfo) + kDescriptorSerial;
    // The limit is what remains of sBase after the offset, so the search for the end of the text
    // does not run past it; this relies on sBase standing at the start of m_sDeviceInfo.
    CopyVersionText(pVersion->szText[5], szSerial, sizeof(m_sDeviceInfo.sBase) - kDescriptorSerial);
    pVersion->nValidMask |= 0x20;
    return 0;
}
