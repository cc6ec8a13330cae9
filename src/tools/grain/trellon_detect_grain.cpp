/*
 * Runs each queued laser frame through the height test and the work states, and has the grain
 * adapter count when a load ends. Host calls store settings and switch the capture; _ProcessFrame
 * works on the frames and delivers one grains result for each. The adapter must exist before the
 * loop starts and outlive it, since _ProcessFrame uses it without a null check.
 */
#include "tools/grain/trellon_detect_grain.h"

#include <cmath>
#include <vector>

#include "capture/algo_factory.h"
#include "detect/detect_laser_result.h"
#include "detect/grains_result.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "qxld/qxld_errors.h"
#include "tools/grain/trellon_detect_grain_algo.h"

namespace {

constexpr SQxBulkLoopOptions kGrainLoop{"CQxTrellonDetectGrain", 0, false};

}  // namespace

bool QxCreateTrellonDetectGrain(const SQxDetectCreateParam* pParam, IQxDevice* pIDevice, IQxDetect** ppIDetect)
{
    return QxCreateBulkTool<CQxTrellonDetectGrain>(pParam, pIDevice, ppIDetect);
}

CQxTrellonDetectGrain::CQxTrellonDetectGrain() : TQxBulkDetect(kGrainLoop) {}

bool CQxTrellonDetectGrain::Init(IQxDataCaptureEngine* pIEngine, IQxEyeAlgoFactory* pIFactory, IQxDevice* pIDevice)
{
    if (!_InitBulk(pIEngine, pIFactory, pIDevice, kQxAlgoSlotCounter, "CQxTrellonDetectGrain")) {
        return false;
    }
    // The adapter resolves its entry points from the same counter slot that _InitBulk is given, so
    // it is created after that call.
    if (!QxCreateTrellonDetectGrainAlgo(&m_pIGrainAlgo)) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxTrellonDetectGrain: no grain algorithm");
        return false;
    }
    return _StartLoop("std::bind(&CQxTrellonDetectGrain::_OnProcessLoop, this, std::placeholders::_1, "
                      "std::placeholders::_2)");
}

CQxTrellonDetectGrain::~CQxTrellonDetectGrain()
{
    _ShutdownBulk();
    SafeRelease(&m_pIGrainAlgo);
}

IQxEyeAlgo* CQxTrellonDetectGrain::_Algo() { return m_pIGrainAlgo; }

int CQxTrellonDetectGrain::GetDetectResult(IQxDetectResult** ppIDetectResult)
{
    if (ppIDetectResult == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    return m_oParts.TakeCurrent(ppIDetectResult) ? 0 : QXLD_E_NO_RESULT;
}

int CQxTrellonDetectGrain::ConfigFilterHeight(double dHeight)
{
    m_dFilterHeight.store(dHeight);
    return 0;
}

int CQxTrellonDetectGrain::ConfigRunSpeed(int32_t nFlag, double dSpeed)
{
    if (IsAutoDetecting()) {
        return QXLD_E_BUSY;
    }
    // The sign the caller passes is discarded: a speed of -2.5 is stored as 2.5 with flag 0 and as
    // -2.5 with flag 1.
    m_dRunSpeed.store(nFlag != 0 ? -std::fabs(dSpeed) : std::fabs(dSpeed));
    return 0;
}

int CQxTrellonDetectGrain::ConfigValidCount(int32_t nCount)
{
    return m_pIGrainAlgo != nullptr ? m_pIGrainAlgo->ConfigValidCount(nCount) : QXLD_E_NO_ALGO;
}

int CQxTrellonDetectGrain::ConfigExcludeLineCount(int32_t nCount)
{
    return m_pIGrainAlgo != nullptr ? m_pIGrainAlgo->ConfigExcludeLineCount(nCount) : QXLD_E_NO_ALGO;
}

int CQxTrellonDetectGrain::StartAutoDetect(bool bStart)
{
    if (!m_oParts.Ready()) {
        return QXLD_E_NULL_INPUT;
    }
    // A request for the state the tool is already in succeeds without touching the capture or the
    // work states.
    if (bStart == IsAutoDetecting()) {
        return 0;
    }
    if (bStart) {
        // States and flags are set before the capture starts, because a frame may arrive before
        // StartCapture returns. A failed start takes the started flag back.
        m_oStates.Restart();
        _SetAcceptData(true);
        _ResetDropCount();
        _SetStarted(true, false);
        const int nRet = m_oParts.StartCapture(m_pCaptureCB);
        if (nRet != 0) {
            _SetStarted(false, true);
        }
        return nRet;
    }
    const int nRet = m_oParts.StopCapture();
    _SetStarted(false, true);  // also drops the frames still waiting
    return nRet;
}

int32_t CQxTrellonDetectGrain::_ProcessFrame(IQxDetectLaserResult* pIFrame)
{
    QxRef<CQxTrellonDetectGrainsResult> result(new CQxTrellonDetectGrainsResult());
    result->SetLaserResult(pIFrame, m_dFilterHeight.load());
    const int32_t nState = m_oStates.State();
    const int32_t nNext = m_oStates.Next(result->IsDetected());
    if (nNext != nState) {
        m_oStates.SetState(nNext);
        result->SetWorkState(nNext);
        QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "%s", QxWorkStateText(nNext));
        switch (nNext) {
        case keWorkState_Unknown:
            m_bResetStep.store(true);
            break;
        case keWorkState_BeginWork:
            // The end of a load does not clear the collected results, so those of the previous
            // load stay referenced until this point. The frame that begins the load is also the
            // first one collected.
            m_pIGrainAlgo->ResetCalc();
            m_pIGrainAlgo->AddLaserResult(result.Get());
            break;
        case keWorkState_EndWork: {
            // The count runs on this thread and holds up the loop, so acceptance is off until it
            // is done. The end frame carries the grains but is not added to the collected frames
            // itself.
            _SetAcceptData(false);
            std::vector<SQxLdGrainInfo> vetGrains;
            m_pIGrainAlgo->CalcCount(&vetGrains);
            result->SetGrainsResult(vetGrains);
            _SetAcceptData(true);
            m_bResetStep.store(true);
            break;
        }
        default:
            break;
        }
    } else if (nState == keWorkState_Work) {
        result->SetWorkState(keWorkState_Work);
        m_pIGrainAlgo->AddLaserResult(result.Get());
    }
    m_oParts.Deliver(result.Get());
    // This also covers frames that stay in Unknown, which do not reach the switch above.
    if (nNext == keWorkState_Unknown) {
        m_bResetStep.store(true);
    }
    return nNext;
}
