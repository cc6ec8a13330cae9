// The process thread: takes pushed elements out of the process queue, turns them into data
// blocks, pairs logistics laser frames with their box records and hands every block to the
// capture's data callback. It sleeps on an event that every push and every capture change sets.
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "head/chain/device_debug_interface.h"
#include "head/chain/eye_device_data_callback.h"
#include "head/features/swing_motor_device.h"
#include "head/frames/logistics_addition_data.h"
#include "head/frames/logistics_laser_data_block.h"
#include "head/frames/logistics_obj_info_data_block.h"
#include "head/frames/trellon_result_block.h"
#include "head/frames/xilinx_infrared_mark_data_block.h"
#include "head/wire_bytes.h"
#include "head/xilinx_trellon_device.h"
#include "kernel/device_notify.h"
#include "kernel/log.h"
#include "kernel/mem_block.h"
#include "kernel/thread.h"

using QxLogUtils::PrintLog;

namespace {

// Pushes, pauses, stops and capture changes all set the wake event: an idle loop sleeps on it
// alone. The bound only guards against a waker yet to be written.
constexpr int kProcessIdleWaitMs = 1000;

}  // namespace

// The signal is returned as a counted reference taken under m_oSignalLock, so a caller can go on
// using it after the lock is gone, even if the member is replaced meanwhile. The reference can be
// empty, so callers test it before they read or raise the signal.
QxRef<IQxSignal> CQxXilinxTrellonDevice::_FinishSignal()
{
    std::lock_guard<std::mutex> guard(m_oSignalLock);
    return QxRef<IQxSignal>::Share(m_pISignalFinish);
}

// Removes the callback if it is still the one passed in; a different one, set by a later capture,
// stays. Taking m_oDeliverLock waits out a delivery in progress, so after the return _Deliver
// makes no call into pIDataCallBack unless it is set again. The mutex is not recursive: this must
// not be called from inside OnDataBlock.
void CQxXilinxTrellonDevice::ClearDataCallBack(IQxEyeDeviceDataCallBack* pIDataCallBack)
{
    std::lock_guard<std::mutex> guard(m_oDeliverLock);
    IQxEyeDeviceDataCallBack* pIExpected = pIDataCallBack;
    m_pIDataCallBack.compare_exchange_strong(pIExpected, nullptr);
}

// Borrows the block: the caller keeps its reference and releases it afterwards. With no callback
// set, the block is silently not delivered.
void CQxXilinxTrellonDevice::_Deliver(IQxDataBlock* pIBlock)
{
    if (pIBlock == nullptr) {
        return;
    }
    // Held across the call, so a capture that clears its callback knows no call is running.
    std::lock_guard<std::mutex> guard(m_oDeliverLock);
    IQxEyeDeviceDataCallBack* pICallBack = m_pIDataCallBack;
    if (pICallBack != nullptr) {
        pICallBack->OnDataBlock(pIBlock);
    }
}

// Gives back the one reference each record holds, then resets the count that mirrors the list's
// size.
void CQxXilinxTrellonDevice::_ReleaseLogisticsRecords()
{
    for (_SqxLogiticsResInfo& sRes : m_lstLogisticsRes) {
        SafeRelease(&sRes.pIDataBlock);
    }
    m_lstLogisticsRes.clear();
    m_nLogisticsRecords = 0;
}

// Sets the pause before the wake-up: a loop woken first could see no pause, find nothing to do and
// sleep again for up to 1000 ms. This is a request that does not wait; _PauseProcessLoop does the
// waiting.
void CQxXilinxTrellonDevice::_AskProcessPause()
{
    m_pIPauseEvent->Set();
    m_pIWakeEvent->Set();
    if (m_pIRequestEvent != nullptr) {
        m_pIRequestEvent->Set();
    }
}

// State 2 means a run is active, state 1 that the loop is parked or has ended. The thread is
// tested as well, so a state left at 2 by a thread that no longer runs cannot hold a waiter
// forever.
bool CQxXilinxTrellonDevice::_ProcessLoopBusy() const
{
    // A stop from a receiver the process thread is calling: the thread pauses once it returns.
    if (m_idProcess.load() == std::this_thread::get_id()) {
        return false;
    }
    return m_nProcessState == 2 && m_pIProcessThread != nullptr && m_pIProcessThread->IsRunning();
}

// Polls once a millisecond until the run has ended. The wait lasts as long as the element in hand,
// including the host's callback. Called on the process thread itself it returns at once, with that
// element still unfinished.
void CQxXilinxTrellonDevice::_PauseProcessLoop()
{
    _AskProcessPause();
    // The process thread ends the element it holds and then leaves its busy state.
    while (_ProcessLoopBusy()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Empties the frames held back for swing order and then the process queue, releasing the reference
// each element carries. m_oInOrderLock covers the pending list alone. The return value counts both
// sources together.
uint64_t CQxXilinxTrellonDevice::_DropQueuedFrames()
{
    uint64_t nDropped = 0;
    {
        std::lock_guard<std::mutex> guard(m_oInOrderLock);
        for (SQxXilinxPushDataEle& sEle : m_lstSwingPendingData) {
            SafeRelease(&sEle.pIBlock);
            ++nDropped;
        }
        m_lstSwingPendingData.clear();
    }
    SQxXilinxPushDataEle sEle{};
    while (m_oPushDataQueue.TryPop(sEle)) {
        SafeRelease(&sEle.pIBlock);
        ++nDropped;
    }
    return nDropped;
}

// Each pass goes through three gates: a pause parks the loop, a missing capture or callback leaves
// the queue untouched, and otherwise elements are taken until none is left or a stop or pause
// shows up.
unsigned CQxXilinxTrellonDevice::_OnProcessLoop(void*, IQxEvent* pIStopEvent)
{
    IQxTrellonResultBlock* pILastResult = nullptr;  // last-line frame waiting for its box records
    // Keeps the order of elements that arrive while a last-line frame waits. With frame A of scan
    // 7, frame B and the record of scan 7 queued, A is held, B is set aside, the record sends A
    // out, and B is then taken from here before anything newer in the queue.
    LockedQueue<SQxXilinxPushDataEle> lstCacheData;  // set aside while it waits
    bool bRunning = true;
    // Lets _ProcessLoopBusy recognise a stop made from this thread, which would otherwise wait for
    // itself. It is cleared when the loop ends.
    m_idProcess = std::this_thread::get_id();
    // Gives back what a run still holds: the waiting last-line frame, the elements set aside and
    // the box records. None of them is delivered.
    auto fnEndRun = [&]() {
        SafeRelease(&pILastResult);
        SQxXilinxPushDataEle sEle{};
        while (lstCacheData.TryPop(sEle)) {
            SafeRelease(&sEle.pIBlock);
        }
        // Scan numbers of a finished capture would block the pairing of the next one.
        _ReleaseLogisticsRecords();
    };
    while (!pIStopEvent->Wait(0)) {
        if (m_pIPauseEvent->Wait(0)) {
            if (bRunning) {
                // The clean-up comes before the state change: _PauseProcessLoop returns once the
                // state leaves 2, and by then the held frames and records must be gone.
                fnEndRun();
                m_nProcessState = 1;
                bRunning = false;
            }
            m_pIWakeEvent->Wait(kProcessIdleWaitMs);
            continue;
        }
        if (!bRunning) {
            // Busy first, then the pause looked at again: a stop that set the pause meanwhile
            // either sees the busy state and waits, or is seen here.
            m_nProcessState = 2;
            if (m_pIPauseEvent->Wait(0)) {
                m_nProcessState = 1;
                continue;
            }
            fnEndRun();
            bRunning = true;
        }
        // Nothing is popped here, so pushes made before the callback is set stay queued until a
        // later pass.
        if (!m_bCapturing || m_pIDataCallBack.load() == nullptr) {
            m_pIWakeEvent->Wait(kProcessIdleWaitMs);
            continue;
        }
        const bool bLogistics = _IsLogisticsCapture();
        bool bTook = false;
        // A stop is looked at between elements: what is still queued then is the stop's to drop.
        while (m_pIDataCallBack.load() != nullptr && !pIStopEvent->Wait(0) && !m_pIPauseEvent->Wait(0)) {
            SQxXilinxPushDataEle sEle{};
            if (bLogistics && pILastResult != nullptr) {
                if (!m_oPushDataQueue.TryPop(sEle)) {
                    break;
                }
                if (sEle.nType != keXilinxPushDataType_LogisticsInfo) {
                    // bTook stays false on this path, so a pass that did nothing but set elements
                    // aside sleeps until the next push instead of spinning.
                    lstCacheData.TryPush(sEle);
                    continue;
                }
            } else if (bLogistics) {
                // Elements set aside are older than those in the queue, so they go first.
                if (!lstCacheData.TryPop(sEle) && !m_oPushDataQueue.TryPop(sEle)) {
                    break;
                }
            } else if (!m_oPushDataQueue.TryPop(sEle)) {
                break;
            }
            bTook = true;
            // _ProcessElement borrows the element's block; the reference that came with the queue
            // entry is released here, whatever the kind and whether or not it was converted.
            _ProcessElement(sEle, &pILastResult);
            SafeRelease(&sEle.pIBlock);
        }
        if (bTook && _IsInOrderPath()) {
            // Frames held back by a full queue may go now that it has room.
            _FlushPendingLaserBlocks();
            // Goes round without sleeping, because the flush may just have put frames into the
            // queue.
            continue;
        }
        if (!bTook) {
            m_pIWakeEvent->Wait(kProcessIdleWaitMs);
        }
    }
    fnEndRun();
    m_nProcessState = 1;
    m_idProcess = std::thread::id{};
    return 0;
}

bool CQxXilinxTrellonDevice::_RotateImages() const
{
    return m_pIDebugInterface != nullptr && m_pIDebugInterface->IsEnableRotateImage();
}

// Converts one element by its kind. Laser and colour blocks leave through pIOutput and
// _OutputResultBlock, which applies the swing checks; the other converted blocks go straight to
// _Deliver. The pairing step at the end runs after any kind while a last-line frame waits, and
// ppILastResult carries that frame from one call to the next.
void CQxXilinxTrellonDevice::_ProcessElement(const SQxXilinxPushDataEle& sEle, IQxTrellonResultBlock** ppILastResult)
{
    const bool bLogistics = _IsLogisticsCapture();
    IQxTrellonResultBlock* pIOutput = nullptr;
    switch (sEle.nType) {
    case keXilinxPushDataType_Laser: {
        IQxTrellonResultBlock* pIBlock = nullptr;
        // A failed conversion goes on with a null block. In a logistics capture the header below
        // is still read, so the scan number and line state advance even without a frame to
        // deliver.
        if (_CreateResultBlock(false, sEle.pIBlock, false, &pIBlock, _RotateImages(), m_bCalibROIFlag) != 0) {
            pIBlock = nullptr;
        }
        if (!bLogistics) {
            pIOutput = pIBlock;
            if (m_bTrackingDetect && m_nTrackingOutputRate != 0) {
                pIOutput = _FilterOutputRate(pIBlock);
            }
            break;
        }
        // Scan number and last-line flag from the frame word and flag word of the 3D header.
        SQxMemBlockInfo sInfo{};
        uint32_t nFrameWord = 0;
        uint32_t nFlagWord = 0;
        if (sEle.pIBlock->Lock(&sInfo)) {
            // The second word sits at offset 140 and ends at byte 144. A shorter block leaves both
            // words zero: no scan number and not a last line.
            if (sInfo.nLength >= 144) {
                nFrameWord = QxWire::GetU32LE(sInfo.pData + 132);
                nFlagWord = QxWire::GetU32LE(sInfo.pData + 140);
            }
            sEle.pIBlock->Unlock();
        }
        int32_t nScanNo = 0;
        bool bLastLine = false;
        // Up to version 1 the flag word holds both values: 0x0001002A is scan 42, last line. Later
        // versions take the scan number from the upper half of the frame word, so 0x002A0005 is
        // also scan 42, and the last-line mark from bit 16 of the flag word.
        if (m_nFrameHeaderVersion <= 1) {
            nScanNo = static_cast<int32_t>(nFlagWord & 0xFFFF);
            bLastLine = (nFlagWord >> 16) != 0;
        } else {
            nScanNo = static_cast<int32_t>(nFrameWord >> 16);
            bLastLine = (nFlagWord & 0x10000) != 0;
        }
        // Zero means no scan number; the previous one stays in force for the pairing below.
        if (nScanNo != 0) {
            m_nLastScanNo = nScanNo;
        }
        if (bLastLine) {
            // The loop sets laser frames aside while one waits, so the slot is normally empty; the
            // release keeps the reference count right if it is not.
            SafeRelease(ppILastResult);
            *ppILastResult = pIBlock;
            m_nLineState = 3;
        } else {
            // The first line after a last line gets state 1, the following ones 2. A last line
            // followed by three more and another last line gives 3, 1, 2, 2, 3.
            m_nLineState = m_nLineState == 3 ? 1 : 2;
            if (pIBlock != nullptr) {
                QxRef<IQxLogisticsAdditionData> pIData;
                if (QxCreateLogisticsAdditionData(m_nLineState, pIData.Out())) {
                    pIBlock->SetAdditionData(pIData.Get());
                }
            }
            pIOutput = pIBlock;
        }
        break;
    }
    case keXilinxPushDataType_LogisticsInfo: {
        if (!bLogistics) {
            break;
        }
        SQxMemBlockInfo sInfo{};
        int32_t nScanNo = 0;
        if (sEle.pIBlock->Lock(&sInfo)) {
            // A block under 8 bytes keeps scan number 0, which the pairing discards once a higher
            // scan number is current.
            if (sInfo.nLength >= 8) {
                nScanNo = static_cast<int32_t>(QxWire::GetU32LE(sInfo.pData + 4));
            }
            sEle.pIBlock->Unlock();
        }
        IQxLogisticsAdditionData* pIData = nullptr;
        if (QxCreateLogisticsAdditionData(m_nLogisticsDataMode != 0, sEle.pIBlock, &pIData) && pIData != nullptr) {
            // The list takes over the reference; pairing or _ReleaseLogisticsRecords gives it
            // back.
            m_lstLogisticsRes.push_back(_SqxLogiticsResInfo{pIData, static_cast<uint32_t>(nScanNo)});
            m_nLogisticsRecords = m_lstLogisticsRes.size();
        }
        break;
    }
    case keXilinxPushDataType_ResultRaw: {
        IQxLogisticsObjInfoDataBlock* pIBlock = nullptr;
        if (QxCreateLogisticsObjInfoDataBlock(sEle.pIBlock, &pIBlock) && pIBlock != nullptr) {
            _Deliver(pIBlock);
            pIBlock->Release();
        }
        break;
    }
    case keXilinxPushDataType_DivRebar: {
        IQxTrellonResultBlock* pIBlock = nullptr;
        // Uses the laser frame's builder with its first argument true, but delivers directly, so
        // the swing range and turn checks do not apply.
        if (_CreateResultBlock(true, sEle.pIBlock, false, &pIBlock, _RotateImages(), m_bCalibROIFlag) == 0 &&
            pIBlock != nullptr) {
            _Deliver(pIBlock);
            pIBlock->Release();
        }
        break;
    }
    case keXilinxPushDataType_LaserDataBlock: {
        SQxMemBlockInfo sInfo{};
        IQxXilinxInfraredMarkDataBlock* pIBlock = nullptr;
        if (sEle.pIBlock->Lock(&sInfo)) {
            // The first four bytes are skipped. A block of exactly four bytes passes a length of 0
            // on to the builder.
            if (sInfo.nLength >= 4) {
                QxCreateXilinxInfraredMarkDataBlock(sInfo.pData + 4, static_cast<int>(sInfo.nLength - 4), &pIBlock);
            }
            sEle.pIBlock->Unlock();
        }
        if (pIBlock != nullptr) {
            _Deliver(pIBlock);
            pIBlock->Release();
        }
        break;
    }
    case keXilinxPushDataType_ChipInfo: {
        SQxMemBlockInfo sInfo{};
        if (sEle.pIBlock->Lock(&sInfo)) {
            // The receiver is called while the block is locked, so the pointer it gets must not be
            // used after the call.
            _OnDeviceStatusEx(1, sInfo.pData, static_cast<int>(sInfo.nLength));
            sEle.pIBlock->Unlock();
        }
        break;
    }
    case keXilinxPushDataType_CenterImage:
    case keXilinxPushDataType_RGBImage: _ProcessColorPush(sEle, &pIOutput); break;
    case keXilinxPushDataType_LogisticsData: {
        IQxLogisticsLaserDataBlock* pIBlock = nullptr;
        if (_CreateLogisticsLaserBlock(sEle.pIBlock, &pIBlock) == 0 && pIBlock != nullptr) {
            _Deliver(pIBlock);
        }
        SafeRelease(&pIBlock);
        break;
    }
    case keXilinxPushDataType_CircleMark: {
        // Mark frames are always turned; the head sends them unturned.
        IQxXilinxInfraredMarkDataBlock* pIBlock = nullptr;
        if (_CreateInfraredMarkBlock(sEle.pIBlock, true, m_bCalibROIFlag, &pIBlock) == 0 && pIBlock != nullptr) {
            _Deliver(pIBlock);
        }
        SafeRelease(&pIBlock);
        break;
    }
    default: break;
    }

    // Pairing: the waiting last-line frame goes out with the box records of its scan.
    if (bLogistics && *ppILastResult != nullptr) {
        // Relies on records arriving in rising scan order. With last scan 12 and records 10, 11
        // and 13, the first two are released as outdated, and 13 shows that no record for 12 is
        // coming. If the list runs empty, the frame stays in its slot for a later call.
        while (!m_lstLogisticsRes.empty()) {
            _SqxLogiticsResInfo& sFront = m_lstLogisticsRes.front();
            if (sFront.nValue == static_cast<uint32_t>(m_nLastScanNo)) {
                (*ppILastResult)->SetAdditionData(static_cast<IQxLogisticsAdditionData*>(sFront.pIDataBlock));
                SafeRelease(&pIOutput);
                // The reference moves from the waiting slot to pIOutput. Clearing the slot lets
                // the loop take laser frames again.
                pIOutput = *ppILastResult;
                *ppILastResult = nullptr;
                // sFront refers into the list, so its block must be released before pop_front
                // destroys the entry.
                SafeRelease(&sFront.pIDataBlock);
                m_lstLogisticsRes.pop_front();
                break;
            }
            // The frame goes out with an empty last-line state instead of box records. The newer
            // record stays at the front for the frame of its own scan.
            if (sFront.nValue > static_cast<uint32_t>(m_nLastScanNo)) {
                QxRef<IQxLogisticsAdditionData> pIEmpty;
                if (QxCreateLogisticsAdditionData(keLogisticsState_Last, pIEmpty.Out())) {
                    (*ppILastResult)->SetAdditionData(pIEmpty.Get());
                }
                SafeRelease(&pIOutput);
                pIOutput = *ppILastResult;
                *ppILastResult = nullptr;
                break;
            }
            SafeRelease(&sFront.pIDataBlock);
            m_lstLogisticsRes.pop_front();
        }
        m_nLogisticsRecords = m_lstLogisticsRes.size();
    }
    if (pIOutput != nullptr) {
        _OutputResultBlock(pIOutput);
        pIOutput->Release();
    }
}

// Decides whether a frame reaches the host while the swing motor is in use and marks the frames
// where the swing turns. Without the motor it clears the turn mark and delivers. The block is
// borrowed; returning early drops the frame without releasing it here.
void CQxXilinxTrellonDevice::_OutputResultBlock(IQxTrellonResultBlock* pIBlock)
{
    const bool bSwing = _IsSwingMotorEnabled();
    IQxSwingMotorDevice* pISwing = m_pISwingMotor;
    if (bSwing && pISwing->GetSwingScanMode() == 1) {
        QxRef<IQxSignal> pISignal = _FinishSignal();
        if (pISignal) {
            if (pISignal->GetState(0) != IQxSignal::kePending) {
                return;  // the single scan has ended
            }
            // The frame that ends the scan raises the signal and still goes on to the checks
            // below; it is the frames after it that are dropped.
            if (pIBlock->IsScanEnd()) {
                pISignal->Raise();
                PrintLog(QxLogUtils::keLogWarning,
                         "Recv Signal.....................................................");
            }
        }
    }
    pIBlock->SetSwingTurn(false);
    if (bSwing) {
        bool bValid = false;
        // A frame without a valid angle skips the range and turn checks and is delivered.
        const float fAngle = pIBlock->GetSwingAngle(&bValid);
        if (bValid) {
            int32_t nStart = 0;
            int32_t nEnd = 0;
            if (pISwing->GetSwingScanMode() == 2 && pISwing->GetSwingMotorAngle(&nStart, &nEnd) == 0) {
                const float fStart = static_cast<float>(nStart);
                const float fEnd = static_cast<float>(nEnd);
                // Frames outside the range leave before they touch m_fLastSwingAngle, so turn
                // detection compares in-range angles only.
                if (fAngle > fEnd || fAngle < fStart) {
                    return;
                }
                const float fThres = pISwing->GetSwingEndAngleThres();
                // A last angle of about zero stands for none yet. The first frame after a turn
                // therefore just records its angle and cannot signal another turn.
                if (std::fabs(m_fLastSwingAngle) < 1e-6f) {
                    m_fLastSwingAngle = fAngle;
                } else if (m_bSwingForward) {
                    // A turn needs both a reversed direction and closeness to the end. With a
                    // range of 0 to 90 and a threshold of 5, going from 89 to 88 is a turn, as 88
                    // lies 2 from the end; going from 50 to 49 lies 41 away and merely updates the
                    // last angle.
                    if (fAngle < m_fLastSwingAngle && fThres > std::fabs(fAngle - fEnd)) {
                        m_bSwingForward = false;
                        m_fLastSwingAngle = 0.0f;
                        pIBlock->SetSwingTurn(true);
                    } else {
                        m_fLastSwingAngle = fAngle;
                    }
                } else {
                    // The mirror case near the start: with the same range and threshold, going
                    // from 2 to 3 while swinging back is a turn, as 3 lies within 5 of the start.
                    if (fAngle > m_fLastSwingAngle && fThres > std::fabs(fAngle - fStart)) {
                        m_bSwingForward = true;
                        m_fLastSwingAngle = 0.0f;
                        pIBlock->SetSwingTurn(true);
                    } else {
                        m_fLastSwingAngle = fAngle;
                    }
                }
            }
            // This range check applies in any scan mode. If the motor's limits cannot be read, the
            // frame passes.
            if (pISwing->GetSwingMotorAngle(&nStart, &nEnd) == 0 &&
                (fAngle < static_cast<float>(nStart) || fAngle > static_cast<float>(nEnd))) {
                return;
            }
        }
    }
    _Deliver(pIBlock);
}
