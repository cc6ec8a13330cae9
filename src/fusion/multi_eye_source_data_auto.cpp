// Automatic detection over the group: starts and stops, the task thread of the one-after-
// another scan, the two gathers and the single-shot detection.
#include <cstring>
#include <string>

#include "fusion/mul_dev_head_ops.h"
#include "fusion/mul_dev_laser_result.h"
#include "fusion/multi_eye_source_data.h"
#include "head/frames/trellon_result_block.h"
#include "kernel/device_notify.h"
#include "kernel/event.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "kernel/thread.h"
#include "qxld/qxld_errors.h"

int CQxMultiEyeSourceData::StartAutoDetect(int)
{
    std::lock_guard<std::recursive_mutex> guard(m_oScanLock);
    if (m_pIMasterDevice == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    if (CallBackCount() != 0) {
        // A stop that failed left its callbacks: stop again before new ones are made, so the
        // gather never waits on a queue of the last scan.
        if (const int nRet = _StopAutoDetect(false); nRet != 0) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError,
                                 "CQxMultiEyeSourceData::StartAutoDetect: the last scan does not stop (%d)", nRet);
            return nRet;
        }
    }
    m_spWake->nDropped = 0;
    m_spWake->nUnpaired = 0;
    ++m_spWake->nScan;
    return m_nMulDevType == 1 && m_nStaticDevScanMode == 0 ? _StartStaticAutoDetect() : _StartSyncAutoDetect();
}

int CQxMultiEyeSourceData::_StartSyncAutoDetect()
{
    _SaveTransPicMode();
    m_nNextFrameIndex = 0;
    int nRet = _PrepareAllDevices();
    // The slaves stream before the master starts, so they see its first trigger.
    for (size_t i = 0; nRet == 0 && i <= m_vetDeviceSource.size(); ++i) {
        const bool bMaster = i == m_vetDeviceSource.size();
        IQxDevice* pIDevice = bMaster ? m_pIMasterDevice : m_vetDeviceSource[i].pIDevice;
        if (!bMaster && pIDevice == m_pIMasterDevice) {
            continue;
        }
        CallBackPtr spCallBack =
            bMaster ? _MakeCallBack(0, m_sMasterSourceInfo, pIDevice) : _MakeCallBack(1, m_vetDeviceSource[i], pIDevice);
        const int nStart = QxMulDevHead::StartStream(pIDevice, spCallBack.get(), nullptr);
        if (nStart == QxMulDevHead::kNotStarted) {
            continue;
        }
        {
            // A head whose start failed half way may stream too: its callback stays with the
            // others until every head has stopped.
            std::lock_guard<std::mutex> cbGuard(m_oCallBackLock);
            m_vetDeviceCB.push_back(spCallBack);
        }
        if (nStart != 0) {
            nRet = nStart;
            break;
        }
    }
    if (nRet != 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxMultiEyeSourceData::StartAutoDetect: failed (%d)", nRet);
        int nStop = 0;
        for (const _SQxDeviceSourceInfo& s : m_vetDeviceSource) {
            if (const int n = QxMulDevHead::StopStream(s.pIDevice); n != 0) {
                nStop = n;
            }
        }
        _DropCallBacksOnceStopped(nStop, false);
    }
    return nRet;
}

int CQxMultiEyeSourceData::_StartStaticAutoDetect()
{
    _SaveTransPicMode();
    m_nNextFrameIndex = 0;
    if (const int nRet = _PrepareAllDevices(); nRet != 0) {
        return nRet;
    }
    {
        std::lock_guard<std::mutex> cbGuard(m_oCallBackLock);
        m_nCurDevIndex = 0;
    }
    m_bStaticScanRunning = true;
    return _StartStaticDevice();
}

// Under m_oScanLock.
int CQxMultiEyeSourceData::_StartStaticDevice()
{
    int32_t nIndex = 0;
    {
        std::lock_guard<std::mutex> cbGuard(m_oCallBackLock);
        nIndex = m_nCurDevIndex;
    }
    const _SQxDeviceSourceInfo& sEntry = m_vetDeviceSource[static_cast<size_t>(nIndex)];
    CallBackPtr spCallBack = _MakeCallBack(1, sEntry, sEntry.pIDevice);
    _SetFinishSignal(nullptr);
    IQxSignal* pISignal = nullptr;
    int nRet = QxMulDevHead::StartStream(sEntry.pIDevice, spCallBack.get(), &pISignal);
    if (nRet == QxMulDevHead::kNotStarted) {
        return 0;
    }
    {
        // Kept after a failed start too, until the stop below has really stopped the head.
        std::lock_guard<std::mutex> cbGuard(m_oCallBackLock);
        m_vetDeviceCB.push_back(spCallBack);
    }
    if (nRet == 0) {
        // The gather may wait for the new head's first frame.
        m_spWake->Wake();
        _SetFinishSignal(pISignal);
    }
    SafeRelease(&pISignal);
    if (nRet != 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxMultiEyeSourceData: head %d of the scan does not start (%d)",
                             nIndex, nRet);
        _StopAutoDetect(false);
    }
    return nRet;
}

void CQxMultiEyeSourceData::_SetFinishSignal(IQxSignal* pISignal)
{
    IQxSignal* pIOld = nullptr;
    uint64_t nOldWaker = 0;
    {
        std::lock_guard<std::mutex> guard(m_oCallBackLock);
        pIOld = m_pIDevFinishSignal;
        nOldWaker = m_nFinishWaker;
        m_pIDevFinishSignal = nullptr;
        m_nFinishWaker = 0;
    }
    if (pIOld != nullptr) {
        pIOld->RemoveWaker(nOldWaker);
        pIOld->Release();
    }
    if (pISignal == nullptr) {
        return;
    }
    pISignal->AddRef();
    const uint64_t nWaker = pISignal->AddWaker([this] { _WakeTask(); });
    {
        std::lock_guard<std::mutex> guard(m_oCallBackLock);
        m_pIDevFinishSignal = pISignal;
        m_nFinishWaker = nWaker;
        ++m_nFinishHandOver;
    }
    _WakeTask();
}

void CQxMultiEyeSourceData::SetFinishHookForTest(std::function<void(bool)> fnHook)
{
    std::lock_guard<std::mutex> guard(m_oCallBackLock);
    m_fnFinishHook = std::move(fnHook);
}

void CQxMultiEyeSourceData::_CallFinishHook(bool bHandled)
{
    std::function<void(bool)> fnHook;
    {
        std::lock_guard<std::mutex> guard(m_oCallBackLock);
        fnHook = m_fnFinishHook;
    }
    if (fnHook) {
        fnHook(bHandled);
    }
}

void CQxMultiEyeSourceData::_WakeTask()
{
    {
        std::lock_guard<std::mutex> guard(m_oTaskLock);
        ++m_nTaskSeq;
    }
    m_oTaskCond.notify_all();
}

unsigned CQxMultiEyeSourceData::_OnTaskThread(IQxEvent* pIStopEvent)
{
    const uint64_t nStopWaker = pIStopEvent->AddWaker([this] { _WakeTask(); });
    uint64_t nSeen = 0;
    while (true) {
        {
            std::unique_lock<std::mutex> lock(m_oTaskLock);
            m_oTaskCond.wait(lock, [&] { return m_nTaskSeq != nSeen; });
            nSeen = m_nTaskSeq;
        }
        if (pIStopEvent->Wait(0)) {
            break;
        }
        // The signal is taken under the lock it was looked at under: one handed over since
        // belongs to a newer head (or scan) and stays for the next round.
        int nState = IQxSignal::kePending;
        IQxSignal* pIFinished = nullptr;
        uint64_t nWaker = 0;
        uint64_t nHandOver = 0;
        {
            std::lock_guard<std::mutex> guard(m_oCallBackLock);
            if (m_pIDevFinishSignal != nullptr) {
                nState = m_pIDevFinishSignal->GetState(0);
            }
            if (nState != IQxSignal::kePending) {
                pIFinished = m_pIDevFinishSignal;
                nWaker = m_nFinishWaker;
                nHandOver = m_nFinishHandOver;
                m_pIDevFinishSignal = nullptr;
                m_nFinishWaker = 0;
            }
        }
        if (pIFinished == nullptr) {
            continue;
        }
        pIFinished->RemoveWaker(nWaker);
        pIFinished->Release();
        _CallFinishHook(false);
        if (nState == IQxSignal::keRaised) {
            _OnStaticDeviceFinished(nHandOver);
        }
        _CallFinishHook(true);
    }
    pIStopEvent->RemoveWaker(nStopWaker);
    return 0;
}

void CQxMultiEyeSourceData::_OnStaticDeviceFinished(uint64_t nHandOver)
{
    std::lock_guard<std::recursive_mutex> guard(m_oScanLock);
    if (!m_bStaticScanRunning) {
        // The host stopped the scan before this head's finish came through.
        return;
    }
    int32_t nIndex = 0;
    {
        std::lock_guard<std::mutex> cbGuard(m_oCallBackLock);
        if (nHandOver != m_nFinishHandOver) {
            // The host stopped and started again meanwhile: the finish is of the old scan.
            return;
        }
        nIndex = ++m_nCurDevIndex;
    }
    bool bEnded = nIndex >= static_cast<int32_t>(m_vetDeviceSource.size());
    if (!bEnded && _StartStaticDevice() != 0) {
        bEnded = true;
    }
    if (!bEnded) {
        return;
    }
    m_bStaticScanRunning = false;
    IQxMulDevNotify* pINotify = nullptr;
    {
        std::lock_guard<std::mutex> cbGuard(m_oCallBackLock);
        pINotify = m_pIStatusNotify;
        SafeAddRef(pINotify);
    }
    if (pINotify != nullptr) {
        pINotify->OnDeviceStatus(1);
        pINotify->Release();
    }
}

int CQxMultiEyeSourceData::StopAutoDetect()
{
    std::lock_guard<std::recursive_mutex> guard(m_oScanLock);
    return _StopAutoDetect(false);
}

// Every head of the group, master or not (an update may have left none): the master first, as
// it triggers the others. A head that fails gives the answer; the rest are stopped still.
int CQxMultiEyeSourceData::_StopAutoDetect(bool bForce)
{
    m_bStaticScanRunning = false;
    int nRet = m_pIMasterDevice != nullptr ? QxMulDevHead::StopStream(m_pIMasterDevice) : 0;
    _RestoreTransPicMode();
    for (const _SQxDeviceSourceInfo& s : m_vetDeviceSource) {
        if (s.pIDevice == m_pIMasterDevice) {
            continue;
        }
        if (const int n = QxMulDevHead::StopStream(s.pIDevice); n != 0) {
            nRet = n;
        }
    }
    _DropCallBacksOnceStopped(nRet, bForce);
    return nRet;
}

void CQxMultiEyeSourceData::_DropCallBacksOnceStopped(int nStopResult, bool bForce)
{
    if (nStopResult == 0 || bForce) {
        std::vector<CallBackPtr> vetGone;
        {
            std::lock_guard<std::mutex> cbGuard(m_oCallBackLock);
            vetGone.swap(m_vetDeviceCB);
        }
        _DetachCallBacks(vetGone);
    } else {
        // A head that did not stop may still deliver into its callback: keep them all.
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxMultiEyeSourceData: a head did not stop (%d)", nStopResult);
    }
}

int CQxMultiEyeSourceData::GetAutoDetectResult(IQxDetectResult** ppIResult, IQxEvent* pIStopEvent)
{
    if (ppIResult == nullptr) {
        return -1;
    }
    return m_eExternTriggerMode == 10 || m_nMulDevType == 1 ? _GetSingleAutoDetectResult(ppIResult, pIStopEvent)
                                                            : _GetSyncAutoDetectResult(ppIResult, pIStopEvent);
}

std::vector<CQxMultiEyeSourceData::CallBackPtr> CQxMultiEyeSourceData::_CopyCallBacks()
{
    std::lock_guard<std::mutex> guard(m_oCallBackLock);
    return m_vetDeviceCB;
}

bool CQxMultiEyeSourceData::_WaitForFrames(uint64_t nSeenSeq, IQxEvent* pIStopEvent)
{
    if (pIStopEvent == nullptr) {
        // Nobody could end the wait.
        return false;
    }
    SQxGatherWake& w = *m_spWake;
    const uint64_t nWaker = pIStopEvent->AddWaker([&w] { w.Wake(); });
    {
        std::unique_lock<std::mutex> lock(w.oLock);
        w.oCond.wait(lock, [&] { return w.nSeq != nSeenSeq; });
    }
    pIStopEvent->RemoveWaker(nWaker);
    return !pIStopEvent->Wait(0);
}

void CQxMultiEyeSourceData::_AppendRecord(std::vector<SQxBlockResultPair>& vetPairs, const SQxBlockResultPair& sPair)
{
    auto it = vetPairs.begin();
    while (it != vetPairs.end() && it->nDeviceOrder <= sPair.nDeviceOrder) {
        ++it;
    }
    vetPairs.insert(it, sPair);
}

// Takes over the frame's block reference.
SQxBlockResultPair CQxMultiEyeSourceData::_RecordOf(const CallBackPtr& spCallBack, _SQxRecvFrameInfo& sFrame)
{
    SQxBlockResultPair s;
    s.pIResultBlock = sFrame.pIResultBlock;
    sFrame.pIResultBlock = nullptr;
    s.bUseConvertMatrix = spCallBack->GetConvertInfo(s.dConvertMatrix, s.dYRange) != 0;
    s.nDeviceOrder = spCallBack->GetDeviceOrder();
    s.pIDevice = spCallBack->GetDevice();
    SafeAddRef(s.pIDevice);
    QxReleaseRecvFrame(&sFrame);
    return s;
}

void CQxMultiEyeSourceData::_ReleaseRecords(std::vector<SQxBlockResultPair>& vetPairs)
{
    for (SQxBlockResultPair& s : vetPairs) {
        SafeRelease(&s.pIResultBlock);
        SafeRelease(&s.pIDevice);
    }
    vetPairs.clear();
}

int CQxMultiEyeSourceData::_MakeResult(std::vector<SQxBlockResultPair>& vetPairs, bool bUseAllPoint,
                                       IQxDetectResult** ppIResult)
{
    CQxTrellonDetectMulDevLaserResult* pIResult = nullptr;
    const bool bMade = QxCreateTrellonDetectMulDevLaserResult(m_pIRandomBlockPool, vetPairs, m_bEnableCalcMatrix,
                                                              bUseAllPoint, m_nOverlayProcessType, &pIResult);
    _ReleaseRecords(vetPairs);
    if (!bMade || pIResult == nullptr) {
        return -1;
    }
    *ppIResult = pIResult;
    return 0;
}

// Every head's frame of one index whose times agree. The heads are looked at before any frame
// is taken: a head ahead of the expected index moves it to its own index and the walk starts
// over, so no head loses the frame the others still bring; stale frames go (counted). The time
// check (CQxGatherTimeMatch) may re-align the heads by time instead: frames without a partner
// of their time go (counted). A frame is taken only when it still has the index looked at: a
// queue that dropped it since makes the frames taken of the others useless, so they go too
// (counted) and the walk starts over. A stop ends the call without taking anything.
int CQxMultiEyeSourceData::_GetSyncAutoDetectResult(IQxDetectResult** ppIResult, IQxEvent* pIStopEvent)
{
    const std::vector<CallBackPtr> vetCallBacks = _CopyCallBacks();
    m_oTimeMatch.Begin(m_spWake->nScan.load(), vetCallBacks.size());
    uint64_t nExpected = m_nNextFrameIndex;
    std::vector<SQxGatherFront> vetFronts(vetCallBacks.size());
    std::vector<SQxBlockResultPair> vetPairs;
    vetPairs.reserve(vetCallBacks.size());
    while (true) {
        if (pIStopEvent != nullptr && pIStopEvent->Wait(0)) {
            return -1;
        }
        uint64_t nSeq = 0;
        {
            std::lock_guard<std::mutex> guard(m_spWake->oLock);
            nSeq = m_spWake->nSeq;
        }
        bool bAll = true;
        for (size_t i = 0; i < vetCallBacks.size() && bAll; ++i) {
            uint64_t nStale = 0;
            SQxGatherFront& s = vetFronts[i];
            bAll = vetCallBacks[i]->OldestFrameFrom(m_oTimeMatch.ExpectedOf(i, nExpected), &s.nIndex, &nStale,
                                                    &s.nTimeStamp);
            s.nPeriod = vetCallBacks[i]->FramePeriod();
            m_spWake->nDropped.fetch_add(nStale);
        }
        if (!bAll) {
            if (!_WaitForFrames(nSeq, pIStopEvent)) {
                return -1;
            }
            continue;
        }
        const CQxGatherTimeMatch::SQxVerdict v = m_oTimeMatch.Judge(vetFronts, nExpected);
        if (v.eAction == CQxGatherTimeMatch::EAction::Advance) {
            nExpected = v.nRefIndex;
            continue;
        }
        if (v.eAction == CQxGatherTimeMatch::EAction::Drop) {
            uint64_t nGone = 0;
            for (size_t i : v.vetDrop) {
                nGone += vetCallBacks[i]->DropFrameOfIndex(vetFronts[i].nIndex) ? 1 : 0;
            }
            m_oTimeMatch.Dropped(nGone);
            m_spWake->nUnpaired.fetch_add(nGone);
            m_spWake->nDropped.fetch_add(nGone);
            continue;
        }
        if (m_fnGatherHook) {
            m_fnGatherHook();
        }
        bool bWhole = true;
        for (size_t i = 0; i < vetCallBacks.size(); ++i) {
            _SQxRecvFrameInfo sFrame;
            if (!vetCallBacks[i]->TakeFrameOfIndex(vetFronts[i].nIndex, &sFrame)) {
                bWhole = false;
                break;
            }
            _AppendRecord(vetPairs, _RecordOf(vetCallBacks[i], sFrame));
        }
        if (bWhole) {
            nExpected = v.nRefIndex;
            break;
        }
        m_spWake->nDropped.fetch_add(vetPairs.size());
        _ReleaseRecords(vetPairs);
    }
    std::string strLog;
    m_oTimeMatch.Taken(vetFronts, &strLog);
    if (!strLog.empty()) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "%s", strLog.c_str());
    }
    m_nNextFrameIndex = nExpected + 1;
    return _MakeResult(vetPairs, m_bUseAllPoint, ppIResult);
}

// The oldest frame of the first head that has one (of the head that scans now in a one-
// after-another scan). Waits for a frame while a stop event can end the wait.
int CQxMultiEyeSourceData::_GetSingleAutoDetectResult(IQxDetectResult** ppIResult, IQxEvent* pIStopEvent)
{
    while (true) {
        uint64_t nSeq = 0;
        {
            std::lock_guard<std::mutex> guard(m_spWake->oLock);
            nSeq = m_spWake->nSeq;
        }
        const std::vector<CallBackPtr> vetCallBacks = _CopyCallBacks();
        size_t nFirst = 0;
        if (m_nMulDevType == 1 && m_nStaticDevScanMode == 0 && !vetCallBacks.empty()) {
            nFirst = vetCallBacks.size() - 1;
        }
        std::vector<SQxBlockResultPair> vetPairs;
        for (size_t i = nFirst; i < vetCallBacks.size(); ++i) {
            if (pIStopEvent != nullptr && pIStopEvent->Wait(0)) {
                return -1;
            }
            _SQxRecvFrameInfo sFrame;
            if (vetCallBacks[i]->TakeFrameInfo(&sFrame)) {
                vetPairs.push_back(_RecordOf(vetCallBacks[i], sFrame));
                break;
            }
        }
        if (!vetPairs.empty()) {
            return _MakeResult(vetPairs, true, ppIResult);
        }
        if (!_WaitForFrames(nSeq, pIStopEvent)) {
            return -1;
        }
    }
}

int CQxMultiEyeSourceData::Detect(int eDetectType, IQxDetectResult** ppIResult)
{
    if (ppIResult == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    if (eDetectType != 0) {
        return QXLD_E_NOT_SUPPORTED;
    }
    std::lock_guard<std::recursive_mutex> guard(m_oScanLock);
    if (m_pIMasterDevice == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    std::vector<SQxBlockResultPair> vetPairs;
    int nRet = 0;
    for (const _SQxDeviceSourceInfo& s : m_vetDeviceSource) {
        IQxTrellonResultBlock* pIBlock = nullptr;
        nRet = QxMulDevHead::DetectBlock(s.pIDevice, &pIBlock);
        if (nRet != 0 || pIBlock == nullptr) {
            // The first failing head's code, with an empty result: no record without a block.
            SafeRelease(&pIBlock);
            nRet = nRet != 0 ? nRet : -1;
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxMultiEyeSourceData::Detect: a head failed (%d)", nRet);
            break;
        }
        SQxBlockResultPair sPair;
        sPair.pIResultBlock = pIBlock;
        sPair.bUseConvertMatrix = s.pIDevice != m_pIMasterDevice;
        if (sPair.bUseConvertMatrix) {
            std::memcpy(sPair.dConvertMatrix, s.dConvertMatrix, sizeof(s.dConvertMatrix));
        }
        std::memcpy(sPair.dYRange, s.dYRange, sizeof(s.dYRange));
        sPair.nDeviceOrder = s.nDeviceOrder;
        sPair.pIDevice = s.pIDevice;
        SafeAddRef(sPair.pIDevice);
        _AppendRecord(vetPairs, sPair);
    }
    if (nRet != 0) {
        _ReleaseRecords(vetPairs);
    }
    if (_MakeResult(vetPairs, m_bUseAllPoint, ppIResult) != 0) {
        return -1;
    }
    return nRet;
}
