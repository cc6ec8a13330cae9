// Creation, single shots, continuous runs and the delivery of laser lines.
#include "tools/laser/trellon_detect_laser.h"

#include <cstring>
#include <new>

#include "capture/algo_factory.h"
#include "capture/data_capture_engine.h"
#include "capture/encoder_suite.h"
#include "capture/eye_sw_scan_laser_data_source.h"
#include "capture/test_data_saver.h"
#include "detect/detect_laser_peak_valley_result.h"
#include "detect/detect_laser_result.h"
#include "detect/eye_device_sink.h"
#include "head/chain/dalbox_device.h"
#include "head/chain/kestrin_device.h"
#include "head/device_app_data_store.h"
#include "head/features/swing_motor_device.h"
#include "head/xilinx_counter_wraps.h"
#include "kernel/event.h"
#include "kernel/surface_pool.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "kernel/verify_utils.h"
#include "qxld/qxld_errors.h"
#include "tools/common/tool_debug.h"

namespace {

// One detection by the engine on a device or a data source, as a laser result with a
// reference for the caller.
template <class Source>
int DetectLaserOn(IQxDataCaptureEngine* pIEngine, Source* pISource, IQxDetectLaserResult** ppIResult)
{
    QxRef<IQxDetectResult> result;
    const int nRet = pIEngine->Detect(pISource, keDetectType_Laser, result.Out());
    if (nRet != 0) {
        return nRet;
    }
    // A null result fails this cast just like a result of another kind, so one check covers both
    // and the caller gets QXLD_E_NO_RESULT.
    auto* pILaser = dynamic_cast<IQxDetectLaserResult*>(result.Get());
    if (pILaser == nullptr) {
        return QXLD_E_NO_RESULT;
    }
    // The local reference is dropped on return, so the caller's own must be taken first. On the
    // error paths the output is not written; both callers set it to null beforehand.
    pILaser->AddRef();
    *ppIResult = pILaser;
    return 0;
}

}  // namespace

bool QxCreateTrellonDetectLaser(const SQxDetectCreateParam* pParam, IQxDevice* pIDevice, IQxDetectLaser** ppIDetect)
{
    if (ppIDetect == nullptr) {
        return false;
    }
    auto* pTool = new (std::nothrow) CQxTrellonDetectLaser();
    // A failed allocation skips Init through the short circuit. A tool whose Init failed goes
    // through Release like any other, so the destructor must cope with members that were never
    // filled.
    if (pTool == nullptr || !pTool->Init(pParam, pIDevice)) {
        if (pTool != nullptr) {
            pTool->Release();
        }
        *ppIDetect = nullptr;
        return false;
    }
    *ppIDetect = pTool;
    return true;
}

// Only a missing device makes this fail. Without pParam or its engine the tool is still created,
// but Detect and StartAutoDetect then answer QXLD_E_NULL_INPUT.
bool CQxTrellonDetectLaser::Init(const SQxDetectCreateParam* pParam, IQxDevice* pIDevice)
{
    if (pIDevice == nullptr) {
        return false;
    }
    m_pIDevice = pIDevice;
    m_pIDevice->AddRef();
    m_nDeviceType = pIDevice->GetDeviceType();
    // The callback keeps a plain pointer to this tool, which is why the destructor ends the
    // captures before it lets go of anything.
    m_pCaptureCB = new CQxDetectLaserCaptureCB(this);
    if (pParam != nullptr) {
        m_pICaptureEngine = pParam->m_pIDataCaptureEngine;
        m_pISurfacePool = pParam->m_pISurfacePool;
        m_pIAlgoFactory = pParam->m_pIAlgoFactory;
        SafeAddRef(m_pICaptureEngine);
        SafeAddRef(m_pISurfacePool);
        SafeAddRef(m_pIAlgoFactory);
    }
    if (m_nDeviceType == 1) {
        if (auto* pIDalbox = dynamic_cast<IQxDalboxDevice*>(pIDevice)) {
            pIDalbox->SwitchDetectMode(0, nullptr, 0);
        }
    }
    _ReadStandard();
    // The order of the condition matters: the suite is touched only once it was created. If
    // creation fails, the tool lives on with encoder getters that answer 0.
    if (QxCreateEncoderSuite("Laser Encode Suite", &m_pIEncoderSuite) && (m_nDeviceType == 2 || m_nDeviceType == 4)) {
        m_pIEncoderSuite->SetMaxValue(QxEncoderMaxValueOf(pIDevice));
    }
    // Only kind 4 gets a settings store here. The restore follows the creation of the encoder
    // suite because roller radius, resolution and distance per pulse are read from the suite, not
    // from fields of the tool.
    if (m_nDeviceType == 4) {
        auto* pIKestrin = dynamic_cast<IQxKestrinDevice*>(pIDevice);
        if (pIKestrin != nullptr && pIKestrin->GetDeviceAppDataStore(&m_pIAppDataStore) == 0 &&
            m_pIAppDataStore != nullptr) {
            _RestoreSettings();
        }
    }
    _TakeTestDataSaver();
    return true;
}

CQxTrellonDetectLaser::~CQxTrellonDetectLaser()
{
    // Captures end first, while the engine, the device and the source are still referenced, since
    // these calls need all three. The device's capture is removed whether or not local detection
    // was in use.
    if (m_pICaptureEngine != nullptr && m_pIDevice != nullptr) {
        // The source's capture stays with the engine after local detection was switched off.
        if (m_pIDataSource != nullptr) {
            m_pICaptureEngine->StopAutoDetect(m_pIDataSource);
            m_pICaptureEngine->RemoveCapture(m_pIDataSource);
        }
        m_pICaptureEngine->StopAutoDetect(m_pIDevice);
        m_pICaptureEngine->RemoveCapture(m_pIDevice);
    }
    _ClearPointCloudCache();
    m_oResult.Clear();
    SafeRelease(&m_pIResultSink);
    SafeRelease(&m_pIDevice);
    SafeRelease(&m_pITestDataSaver);
    SafeRelease(&m_pISurfacePool);
    SafeRelease(&m_pICaptureEngine);
    SafeRelease(&m_pCaptureCB);
    SafeRelease(&m_pIAlgoFactory);
    SafeRelease(&m_pIEncoderSuite);
    SafeRelease(&m_pIWaitSignal);
    SafeRelease(&m_pIAppDataStore);
    SafeRelease(&m_pIDataSource);
}

// The record is read from the device without the lock, and only its transfer into the settings is
// guarded. If the read fails, the after-processing settings keep the values they had.
void CQxTrellonDetectLaser::_ReadStandard()
{
    uint8_t byRecord[kLaserStandardBytes];
    if (!QxReadStandardRecord(m_pIDevice, m_nDeviceType == 4, byRecord)) {
        return;
    }
    std::lock_guard<std::mutex> guard(m_oParamLock);
    QxApplyStandardRecord(byRecord, &m_sAfterProcParam);
}

// On kind 3, on an unknown kind or without a device, the output is left as the caller passed it.
void CQxTrellonDetectLaser::GetResolution(SQxVideoResolution* pResolution)
{
    if (pResolution != nullptr && m_pIDevice != nullptr && m_nDeviceType >= 1 && m_nDeviceType <= 4 &&
        m_nDeviceType != 3) {
        m_pIDevice->GetResolution(pResolution);
    }
}

// The answer comes from the device itself, not from a flag of the tool, so it follows a run that
// ended by other means. A device that lacks the expected interface counts as not running.
bool CQxTrellonDetectLaser::IsAutoDetecting()
{
    if (m_nDeviceType == 2 || m_nDeviceType == 4) {
        auto* p = dynamic_cast<IQxTrellonDevice*>(m_pIDevice);
        return p != nullptr && p->IsCapturing();
    }
    if (m_nDeviceType == 1) {
        auto* p = dynamic_cast<IQxDalboxDevice*>(m_pIDevice);
        return p != nullptr && p->IsCapturing();
    }
    return false;
}

// Detach hands the reference to the caller, who has to release it. The output becomes null with
// QXLD_E_NO_RESULT when nothing is held, as after a failed Detect.
int CQxTrellonDetectLaser::GetDetectResult(IQxDetectResult** ppIDetectResult)
{
    if (ppIDetectResult == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    *ppIDetectResult = m_oResult.Get().Detach();
    return *ppIDetectResult != nullptr ? 0 : QXLD_E_NO_RESULT;
}

int CQxTrellonDetectLaser::GetAlgo(IQxEyeAlgo** ppIEyeAlgo)
{
    return ppIEyeAlgo == nullptr ? QXLD_E_INVALID_ARG : QXLD_E_NO_ALGO;
}

int CQxTrellonDetectLaser::EnableLocalDetect(bool bEnable)
{
    if (m_nDeviceType == 1) {
        // The box switches its own detection; the tool keeps taking its frames.
        auto* pIDalbox = dynamic_cast<IQxDalboxDevice*>(m_pIDevice);
        return pIDalbox != nullptr ? pIDalbox->EnableLocalDetect(bEnable) : QXLD_E_NOT_SUPPORTED;
    }
    if (m_nDeviceType != 2 && m_nDeviceType != 4) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "CQxTrellonDetectLaser::EnableLocalDetect: not on device kind %d",
                             m_nDeviceType);
        return QXLD_E_NOT_SUPPORTED;
    }
    // A run stops where it was started: the switch waits for its end.
    if (bEnable != m_bLocalDetect && IsAutoDetecting()) {
        return QXLD_E_BUSY;
    }
    if (!bEnable) {
        // The data source is kept when local detection goes off, so switching it on again reuses
        // it.
        m_bLocalDetect = false;
        return 0;
    }
    // If the source cannot be made, m_bLocalDetect keeps its old value and detection goes on by
    // the device.
    if (m_pIDataSource == nullptr &&
        !QxCreateSoftwareLaserScanDataSource(m_pIAlgoFactory, m_pISurfacePool, m_pIDevice, &m_pIDataSource)) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "CQxTrellonDetectLaser::EnableLocalDetect: no local laser scan");
        return QXLD_E_NOT_SUPPORTED;
    }
    m_bLocalDetect = true;
    return 0;
}

int CQxTrellonDetectLaser::_ReadDetectROI(SQxLdROIRect* pLeft, SQxLdROIRect* pRight)
{
    auto* pIEye = dynamic_cast<IQxEyeDevice*>(m_pIDevice);
    return pIEye != nullptr ? pIEye->GetConfigDetectROI(pLeft, pRight) : QXLD_E_NOT_SUPPORTED;
}

// The region is read from the device for each shot or run, so a changed region takes effect at the
// next one. Callers must have checked that m_pIDataSource exists.
int CQxTrellonDetectLaser::_SetScanROI()
{
    SQxLdROIRect sLeft{};
    SQxLdROIRect sRight{};
    const int nRet = _ReadDetectROI(&sLeft, &sRight);
    if (nRet != 0) {
        return nRet;
    }
    return m_pIDataSource->SetScanROI(&sLeft, &sRight);
}

int CQxTrellonDetectLaser::_DetectByLocalScan(IQxDetectLaserResult** ppIResult)
{
    *ppIResult = nullptr;
    if (m_pICaptureEngine == nullptr || m_pIDataSource == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    const int nRet = _SetScanROI();
    if (nRet != 0) {
        return nRet;
    }
    return DetectLaserOn(m_pICaptureEngine, m_pIDataSource, ppIResult);
}

int CQxTrellonDetectLaser::PrepareDetect(uint32_t nValue)
{
    // No software laser-scan source here: the head is the only one to prepare.
    if (m_nDeviceType == 2 || m_nDeviceType == 4) {
        auto* pITrellon = dynamic_cast<IQxTrellonDevice*>(m_pIDevice);
        return pITrellon != nullptr ? pITrellon->ReservedB(static_cast<int32_t>(nValue)) : QXLD_E_NOT_SUPPORTED;
    }
    return m_nDeviceType == 1 ? 0 : QXLD_E_NOT_SUPPORTED;
}

// The column range comes from the top and bottom edges of the left region, not from its left and
// right. With a region from 100 to 900 and a calibrated one from 120 to 880, kind 4 gets 120 and
// 880; if the calibrated one cannot be read, 100 and 900 stay. Other kinds than 2 and 4 leave
// pParam untouched and still succeed.
int CQxTrellonDetectLaser::_ReadColumnRange(SQxLaserResultAfterProcParam* pParam)
{
    if (m_nDeviceType != 2 && m_nDeviceType != 4) {
        return 0;
    }
    SQxLdROIRect sLeft{};
    SQxLdROIRect sRight{};
    const int nRet = _ReadDetectROI(&sLeft, &sRight);
    if (nRet != 0) {
        return nRet;
    }
    auto* pIKestrin = m_nDeviceType == 4 ? dynamic_cast<IQxKestrinDevice*>(m_pIDevice) : nullptr;
    if (pIKestrin != nullptr) {
        SQxLdROIRect sCalibLeft{};
        SQxLdROIRect sCalibRight{};
        if (pIKestrin->GetCalibROI(&sCalibLeft, &sCalibRight) == 0) {
            sLeft = sCalibLeft;
        }
    }
    pParam->nColumnBegin = sLeft.nTop;
    pParam->nColumnEnd = sLeft.nBottom;
    return 0;
}

int CQxTrellonDetectLaser::_DetectByDevice(IQxDetectLaserResult** ppIResult)
{
    *ppIResult = nullptr;
    if (m_pICaptureEngine == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    // The shot works on a copy, so the total travel in the shared record is not changed, although
    // the travel path and the encoder suite are reset. The result carries a step of 0 and the
    // begin offset as its total. The lock ends before the device is asked, so the slots need not
    // wait for the detection.
    SQxLaserResultAfterProcParam sParam;
    {
        std::lock_guard<std::mutex> guard(m_oParamLock);
        sParam = m_sAfterProcParam;
        _RestartTravel(m_sTravelTrack, m_pIEncoderSuite, sParam);
    }
    int nRet = _ReadColumnRange(&sParam);
    if (nRet == 0) {
        nRet = DetectLaserOn(m_pICaptureEngine, m_pIDevice, ppIResult);
    }
    if (nRet == 0) {
        (*ppIResult)->SetAfterProcParam(&sParam);
    }
    return nRet;
}

int CQxTrellonDetectLaser::Detect()
{
    // The result is made aside and shown to the getters only once it is whole.
    m_oResult.Clear();
    _ClearPointCloudCache();
    IQxDetectLaserResult* pIResult = nullptr;
    // If detection fails, pIResult is still null and the getters find no result, not the one of
    // the shot before.
    const int nRet = m_bLocalDetect ? _DetectByLocalScan(&pIResult) : _DetectByDevice(&pIResult);
    m_oResult.Set(pIResult);
    return nRet;
}

int CQxTrellonDetectLaser::StartAutoDetect(bool bStart)
{
    if (m_pICaptureEngine == nullptr || m_pIDevice == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    // Starting a running tool or stopping an idle one succeeds without doing anything.
    if (bStart == IsAutoDetecting()) {
        return 0;
    }
    const bool bLocal = m_bLocalDetect && m_pIDataSource != nullptr;
    if (!bStart) {
        const int nRet = bLocal ? m_pICaptureEngine->StopAutoDetect(m_pIDataSource)
                                : m_pICaptureEngine->StopAutoDetect(m_pIDevice);
        if (nRet == 0) {
            std::lock_guard<std::mutex> guard(m_oSinkLock);
            // When lines are delivered in groups, a null result marked as last tells the sink that
            // the run is over, even if its last group is incomplete. The call is made with
            // m_oSinkLock held, so the sink must not set or clear the result sink from inside it.
            if (m_nOutputLaserLinesEachTime > 1 && m_pIResultSink != nullptr) {
                m_pIResultSink->OnLaserResult(nullptr, true);
            }
        }
        if (nRet == 0) {
            _EndTestData();
        }
        return nRet;
    }
    _ClearPointCloudCache();
    SQxLaserResultAfterProcParam sColumns;
    {
        // The copy lets the device be asked for its region without the lock. It also carries the
        // present column values through for kinds that _ReadColumnRange leaves alone, so writing
        // them back below changes nothing there.
        std::lock_guard<std::mutex> guard(m_oParamLock);
        sColumns = m_sAfterProcParam;
    }
    int nRet = _ReadColumnRange(&sColumns);
    if (nRet != 0) {
        return nRet;
    }
    // When this turns false, results skip the travel calculation, and the capture distance, which
    // is tested only together with it, no longer ends the run.
    bool bCalcStep = true;
    if (m_nDeviceType == 4) {
        auto* pITrellon = dynamic_cast<IQxTrellonDevice*>(m_pIDevice);
        QxRef<IQxSwingMotorDevice> swing;
        if (pITrellon != nullptr && pITrellon->GetSwingMotorDevice(swing.Out()) && swing &&
            swing->IsEnableSwingMotor()) {
            // A swing scan does not move the object.
            bCalcStep = false;
            if (pITrellon->IsEnableAutoRotateSwingToStopAngle()) {
                swing->RotateSwingToStartPos(true);
            }
        }
    }
    {
        // Travel, columns and the step switch change under one lock, so the capture thread sees
        // either the old set or the complete new one.
        std::lock_guard<std::mutex> guard(m_oParamLock);
        _RestartTravel(m_sTravelTrack, m_pIEncoderSuite, m_sAfterProcParam);
        m_sAfterProcParam.nColumnBegin = sColumns.nColumnBegin;
        m_sAfterProcParam.nColumnEnd = sColumns.nColumnEnd;
        m_bCalcStep = bCalcStep;
    }
    _BeginTestData();
    if (m_nDeviceType == 4) {
        _ApplyLaserStep();
    }
    {
        // The signal of the previous run goes before the engine starts. Until the new one is
        // published, results find null here and skip the distance check.
        std::lock_guard<std::mutex> guard(m_oParamLock);
        SafeRelease(&m_pIWaitSignal);
    }
    // A local run needs its region before the engine starts; if it cannot be set, the engine is
    // not started at all.
    if (bLocal && (nRet = _SetScanROI()) != 0) {
        return nRet;
    }
    IQxSignal* pISignal = nullptr;
    nRet = bLocal ? m_pICaptureEngine->StartAutoDetect(m_pIDataSource, keDetectType_Laser, m_pCaptureCB, &pISignal)
                  : m_pICaptureEngine->StartAutoDetect(m_pIDevice, keDetectType_Laser, m_pCaptureCB, &pISignal);
    {
        // Results may already arrive on the capture thread: publish under the lock they take.
        std::lock_guard<std::mutex> guard(m_oParamLock);
        m_pIWaitSignal = pISignal;
    }
    if (nRet != 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "CQxTrellonDetectLaser::StartAutoDetect: engine refused: %d", nRet);
    }
    return nRet;
}

// Runs for each laser result of a continuous run: it adds the travel, ends the run at the capture
// distance, attaches the settings and delivers the line alone or as part of a group. The order
// matters, since the settings handed over must already hold this frame's travel.
void CQxTrellonDetectLaser::_OnCaptureLaserResult(IQxDetectLaserResult* pIResult)
{
    // The sink gets its own reference so that it can be called without the lock and stays alive if
    // a host replaces it meanwhile. With no sink set, the frame is dropped before its travel is
    // calculated.
    QxRef<IQxEyeDeviceSink> sink;
    {
        std::lock_guard<std::mutex> guard(m_oSinkLock);
        if (m_pIResultSink == nullptr) {
            return;
        }
        m_pIResultSink->AddRef();
        *sink.Out() = m_pIResultSink;
    }
    if (pIResult == nullptr) {
        return;
    }
    bool bLast = false;
    uint32_t nLinesEachTime = 1;
    {
        std::lock_guard<std::mutex> guard(m_oParamLock);
        if (m_bCalcStep) {
            _CalcResultStep(pIResult);
            const double dTravel = m_sAfterProcParam.dTotleStep;
            // A reversed run travels towards negative values.
            const double dReached = m_nObjRunDirection != 0 ? -dTravel : dTravel;
            // A capture distance of 0 means no limit. The total starts at the begin offset, so a
            // forward run with offset 10 and distance 40 ends after 30 of travel. In a reversed
            // run a total of -50 counts as 50 and passes the same limit.
            if (m_pIWaitSignal != nullptr && m_dCaptureDistance > 1e-7 && dReached >= m_dCaptureDistance) {
                const int nState = m_pIWaitSignal->GetState(0);
                if (nState == IQxSignal::keRaised) {
                    return;
                }
                // The frame that reaches the distance raises the signal and is itself not
                // delivered. Frames that still arrive afterwards find it raised and are dropped
                // too. In any other state the frame goes out as usual.
                if (nState == IQxSignal::kePending) {
                    m_pIWaitSignal->Raise();
                    return;
                }
            }
        }
        pIResult->SetAfterProcParam(&m_sAfterProcParam);
        nLinesEachTime = m_nOutputLaserLinesEachTime;
        if (nLinesEachTime > 1) {
            // With 4 lines each time, the counter runs 1, 2, 3 and the fourth line is marked as
            // last and sets it back to 0. Because the test is for at least that number, lowering
            // the setting in the middle of a group closes it at the next line.
            if (++m_nOutputLineCounter >= nLinesEachTime) {
                bLast = true;
                m_nOutputLineCounter = 0;
            }
        }
    }
    _AddTestData(pIResult);
    // The sink is called after m_oParamLock is released, so it may use the tool's setting slots
    // from inside the call. The local line count keeps this choice in step with bLast even if the
    // setting changes meanwhile.
    if (nLinesEachTime <= 1) {
        sink->OnDetectResult(pIResult);
    } else {
        sink->OnLaserResult(pIResult, bLast);
    }
    _CachePointCloud(pIResult);
}

void CQxTrellonDetectLaser::SaveLaserResult(const char* szPath)
{
    // The local reference keeps the result alive while it is written, even if a new Detect clears
    // the stored one. Without a result or a path nothing is saved, and the caller is not told.
    QxRef<IQxDetectLaserResult> result = m_oResult.Get();
    if (result && szPath != nullptr) {
        result->SaveToFolder(szPath, 500.0, nullptr);
    }
}
