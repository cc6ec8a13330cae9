/*
 * Turns laser frames into aggregate results and collects those of one load for counting. Each
 * frame goes through the height filter; then either the state machine decides where a load begins
 * and ends, or, in continuous mode, starting and stopping the detection does. Frames of the load
 * go to the algorithm object, which keeps them until CalcCount, and results go out through
 * m_oParts. The settings are atomics, read anew as frames are processed.
 */
#include "tools/aggregate/detect_aggregate.h"

#include <cmath>
#include <vector>

#include "capture/algo_factory.h"
#include "detect/aggregate_result.h"
#include "detect/bulk_height_filter.h"
#include "detect/detect_laser_result.h"
#include "qxld/qxld_points.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "qxld/qxld_errors.h"
#include "tools/aggregate/trellon_aggregate_algo.h"

namespace {

constexpr SQxBulkLoopOptions kAggregateLoop{"CQxDetectAggregate", CQxBulkWorkLoop::keLoopIdle, true};

}  // namespace

bool QxCreateDetectAggregate(const SQxDetectCreateParam* pParam, IQxDevice* pIDevice, IQxDetect** ppIDetect)
{
    return QxCreateBulkTool<CQxDetectAggregate>(pParam, pIDevice, ppIDetect);
}

CQxDetectAggregate::CQxDetectAggregate() : TQxBulkDetect(kAggregateLoop) {}

// The loop starts last because _ProcessFrame uses the algorithm without a null check. After a
// failure the parts already made stay in place for the destructor.
bool CQxDetectAggregate::Init(IQxDataCaptureEngine* pIEngine, IQxEyeAlgoFactory* pIFactory, IQxDevice* pIDevice)
{
    if (!_InitBulk(pIEngine, pIFactory, pIDevice, kQxAlgoSlotMultiCalib, "CQxDetectAggregate")) {
        return false;
    }
    if (!QxCreateTrellonAggregateAlgo(&m_pIAggregateAlgo)) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxDetectAggregate: no aggregate algorithm");
        return false;
    }
    return _StartLoop("std::bind(&CQxDetectAggregate::_OnProcessLoop, this, std::placeholders::_1, "
                      "std::placeholders::_2)");
}

CQxDetectAggregate::~CQxDetectAggregate()
{
    // Comes before the release, since frame processing uses the algorithm. It also has to run in
    // this destructor: in the base's, the overrides and members of this class would already be
    // gone.
    _ShutdownBulk();
    SafeRelease(&m_pIAggregateAlgo);
}

IQxEyeAlgo* CQxDetectAggregate::_Algo() { return m_pIAggregateAlgo; }

int CQxDetectAggregate::GetDetectResult(IQxDetectResult** ppIDetectResult)
{
    if (ppIDetectResult == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    return m_oParts.TakeCurrent(ppIDetectResult) ? 1 : 0;
}

// Refused during a run, so that one height holds for the whole of it.
int CQxDetectAggregate::ConfigFilterHeight(double dHeight)
{
    if (IsAutoDetecting()) {
        return QXLD_E_BUSY;
    }
    m_dFilterHeight.store(dHeight);
    return 0;
}

// The sign of dSpeed is ignored and the direction alone sets it: -1.5 with direction 0 stores 1.5,
// and 1.5 with direction 1 stores -1.5. An unknown direction still returns 0.
int CQxDetectAggregate::ConfigRunSpeed(int32_t nDirection, double dSpeed)
{
    if (IsAutoDetecting()) {
        return QXLD_E_BUSY;
    }
    if (nDirection == 0) {
        m_dRunSpeed.store(std::fabs(dSpeed));
    } else if (nDirection == 1) {
        m_dRunSpeed.store(-std::fabs(dSpeed));
    }
    return 0;
}

// Accepted during a run as well; the value takes effect at the next CalcCount.
int CQxDetectAggregate::ConfigExcludeLineCount(int32_t nCount)
{
    return m_pIAggregateAlgo != nullptr ? m_pIAggregateAlgo->ConfigExcludeLineCount(nCount) : QXLD_E_NO_ALGO;
}

// The result goes to the sink only and is not added to the algorithm's list, so it does not count
// as a line of the load.
void CQxDetectAggregate::_Announce(int32_t nWorkState)
{
    QxRef<CQxDetectAggregateResult> result(new CQxDetectAggregateResult());
    result->SetWorkState(nWorkState);
    m_oParts.Deliver(result.Get());
}

int CQxDetectAggregate::StartAutoDetect(bool bStart)
{
    if (!m_oParts.Ready()) {
        return QXLD_E_NULL_INPUT;
    }
    // A repeated start or stop ends here, so it neither announces nor counts a second time.
    if (bStart == IsAutoDetecting()) {
        return 0;
    }
    if (bStart) {
        // The load is emptied before the capture can hand the new run a frame.
        const bool bContinuous = m_bContinuousMode.load();
        if (bContinuous) {
            m_pIAggregateAlgo->ResetCalc();
        }
        const int nRet = m_oParts.StartCapture(m_pCaptureCB);
        if (nRet != 0) {
            return nRet;  // nothing runs: the loop stays idle
        }
        _ResetDropCount();
        // Begin Work is announced before _SetStarted sets the loop going, which puts it ahead of
        // the run's first Work result.
        if (bContinuous) {
            _Announce(keWorkState_BeginWork);
        }
        _SetStarted(true, true);
        return nRet;
    }
    // Capture stops first, then the loop, and only then is the load counted, so the count covers
    // the frames already added. Counting and End Work follow even if stopping the capture failed;
    // its code is what the caller gets.
    const int nRet = m_oParts.StopCapture();
    _SetStarted(false, true);  // also drops the frames still waiting
    if (m_bContinuousMode.load()) {
        m_pIAggregateAlgo->CalcCount();
        _Announce(keWorkState_EndWork);
    }
    return nRet;
}

// Handles one frame and returns the state it leads to. Outside continuous mode the state machine
// is fed whether the filter found anything.
int32_t CQxDetectAggregate::_ProcessFrame(IQxDetectLaserResult* pIFrame)
{
    if (m_bContinuousMode.load()) {
        _ProcessContinuous(pIFrame);
        return keWorkState_Work;
    }
    int32_t nCount = 0;
    const auto* pPoints = static_cast<const SQxLd3DPosition*>(pIFrame->Get3DResult(keResultDataType_Position, &nCount));
    std::vector<SQxLd3DPosition> vetKept;
    const bool bDetected = QxBulkFilterByHeight(pPoints, nCount, m_dFilterHeight.load(), &vetKept);
    QxRef<CQxDetectAggregateResult> result;
    // A frame without a detection has no result object. It still drives the states, but nothing of
    // it is delivered.
    if (bDetected) {
        result = QxRef<CQxDetectAggregateResult>(new CQxDetectAggregateResult());
        result->SetResultData(std::move(vetKept), pIFrame->GetTimeStamp(), pIFrame->GetFrameIndex(),
                              m_sAfterProcParam.dTotleStep, m_sAfterProcParam.dStep);
    }
    const int32_t nState = m_oStates.State();
    const int32_t nNext = m_oStates.Next(bDetected);
    if (nNext != nState) {
        m_oStates.SetState(nNext);
        if (result) {
            result->SetWorkState(nNext);
        }
        QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "%s", QxWorkStateText(nNext));
        switch (nNext) {
        case keWorkState_Unknown:
            m_bResetStep.store(true);
            break;
        case keWorkState_BeginWork:
            // The previous load's frames and counts remain available until this point, where the
            // new load's first frame replaces them.
            m_pIAggregateAlgo->ResetCalc();
            m_pIAggregateAlgo->AddLaserResult(result.Get());
            break;
        case keWorkState_EndWork:
            // Counting runs inside this call, so the next frame is processed only after it.
            // Acceptance has to be switched on again afterwards for the next load.
            _SetAcceptData(false);
            m_pIAggregateAlgo->CalcCount();
            _SetAcceptData(true);
            m_bResetStep.store(true);
            break;
        default:
            break;
        }
    } else if (nState == keWorkState_Work && result) {
        result->SetWorkState(keWorkState_Work);
        m_pIAggregateAlgo->AddLaserResult(result.Get());
    }
    if (result) {
        m_oParts.Deliver(result.Get());
    }
    // Raised on every frame that ends in Unknown, not just on the change to it, so the reset stays
    // requested for as long as no load is seen.
    if (nNext == keWorkState_Unknown) {
        m_bResetStep.store(true);
    }
    return nNext;
}

// The filter's answer is ignored: a frame with no point kept is still added and delivered with an
// empty array. It thus counts as a line when lines are excluded at the ends.
void CQxDetectAggregate::_ProcessContinuous(IQxDetectLaserResult* pIFrame)
{
    int32_t nCount = 0;
    const auto* pPoints = static_cast<const SQxLd3DPosition*>(pIFrame->Get3DResult(keResultDataType_Position, &nCount));
    std::vector<SQxLd3DPosition> vetKept;
    QxBulkFilterByHeight(pPoints, nCount, m_dFilterHeight.load(), &vetKept);
    QxRef<CQxDetectAggregateResult> result(new CQxDetectAggregateResult());
    result->SetWorkState(keWorkState_Work);
    result->SetResultData(std::move(vetKept), pIFrame->GetTimeStamp(), pIFrame->GetFrameIndex(),
                          m_sAfterProcParam.dTotleStep, m_sAfterProcParam.dStep);
    m_pIAggregateAlgo->AddLaserResult(result.Get());
    m_oParts.Deliver(result.Get());
}
