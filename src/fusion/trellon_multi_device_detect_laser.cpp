// Creation, single shots, scans and the plain operations of the group's laser tool.
#include "fusion/trellon_multi_device_detect_laser.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "capture/algo_factory.h"
#include "capture/data_capture_engine.h"
#include "capture/encoder_suite.h"
#include "capture/test_data_saver.h"
#include "capture/test_factory.h"
#include "detect/detect_laser_peak_valley_result.h"
#include "detect/detect_laser_result.h"
#include "detect/eye_device_sink.h"
#include "fusion/mul_dev_laser_result.h"
#include "fusion/multi_eye_source_data.h"
#include "head/chain/kestrin_device.h"
#include "head/xilinx_counter_wraps.h"
#include "kernel/log.h"
#include "kernel/mem_block.h"
#include "kernel/safe.h"
#include "kernel/event.h"
#include "kernel/surface_pool.h"
#include "qxld/qxld_errors.h"

namespace {

// Builds the laser tool around a group source and drives that source through the capture engine,
// once for a single shot or continuously for a scan. A single shot's result is kept in m_oResult
// until it is fetched or replaced, while scan frames go to the capture callback. The
// after-processing record carries the standard, filter flags and point interval to the results; it
// is shared with the capture thread and therefore changed under m_oParamLock once the tool is
// running. Many other settings are passed straight to the source, which must exist, so Init has to
// succeed before the tool is used.
constexpr int32_t kFilterY = 0x00F;
constexpr int32_t kFilterZ = 0x0F0;
constexpr int32_t kFilterX = 0xF00;

// The laser standard's thirteen doubles in and out of the record's transform block.
void PutStandard(SQxLaserResultAfterProcParam& p, const double* d)
{
    // The end pointer d + 9 is not copied, so indexes 0 to 8 fill the matrix and 9 to 12 the four
    // single values, thirteen in all.
    std::copy(d, d + 9, p.dRotateMatrix);
    p.dCenterX = d[9];
    p.dBaseHeight = d[10];
    p.dScaleZ = d[11];
    p.dLineMaxDeviation = d[12];
}

}  // namespace

// The output is set to null before anything can fail and receives the tool only after Init has
// succeeded, so a caller that passed a valid pointer never sees a half-built tool. A failed Init
// is undone by releasing the tool, whose destructor accepts members that were not yet set.
bool QxCreateTrellonMultiDeviceDetectLaser(const SQxDetectCreateParam* pParam, const std::vector<IQxDevice*>& vetDevice,
                                           IQxDetectMultiDevLaser** ppIDetect)
{
    if (ppIDetect == nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "QxCreateTrellonMultiDeviceDetectLaser: false");
        return false;
    }
    *ppIDetect = nullptr;
    auto* pTool = new (std::nothrow) CQxTrellonMultiDeviceDetectLaser();
    if (pTool == nullptr) {
        return false;
    }
    if (!pTool->Init(pParam, vetDevice)) {
        pTool->Release();
        return false;
    }
    *ppIDetect = pTool;
    return true;
}

// Creates the source first, since the standard and the master test below are asked of it. The
// engine, surface pool and algorithm factory belong to the caller's parameter block, so the tool
// takes its own references, which the destructor gives back. A head without a valid standard is no
// error: the transform is simply not enabled. Neither a missing encoder suite nor a missing test
// saver makes Init fail.
bool CQxTrellonMultiDeviceDetectLaser::Init(const SQxDetectCreateParam* pParam, const std::vector<IQxDevice*>& vetDevice)
{
    if (pParam == nullptr ||
        !QxCreateMultiEyeSourceData(pParam->m_pIMemPool, pParam->m_pIAlgoFactory, pParam->m_pISurfacePool, vetDevice,
                                    &m_pIDataSource)) {
        return false;
    }
    m_pICaptureCB = new CQxDetectMultiDeviceCaptureCB(this);
    m_pICaptureEngine = pParam->m_pIDataCaptureEngine;
    m_pISurfacePool = pParam->m_pISurfacePool;
    m_pIAlgoFactory = pParam->m_pIAlgoFactory;
    SafeAddRef(m_pICaptureEngine);
    SafeAddRef(m_pISurfacePool);
    SafeAddRef(m_pIAlgoFactory);
    double dStandard[13] = {};
    if (m_pIDataSource->GetStandard(dStandard) == 0) {
        PutStandard(m_sAfterProcParam, dStandard);
        m_sAfterProcParam.bEnableTransform = true;
    }
    if (m_nMulDevType == 0 && m_pIEncoderSuite == nullptr &&
        QxCreateEncoderSuite("Laser Encode Suite", &m_pIEncoderSuite)) {
        // Only the master's counter sets the suite's maximum, so the loop skips null entries and
        // other heads and ends at the master, even when its type is neither 2 nor 4 and the
        // maximum is left as it was.
        for (IQxDevice* pIDevice : vetDevice) {
            if (pIDevice == nullptr || !m_pIDataSource->IsMasterDev(pIDevice)) {
                continue;
            }
            const int nKind = pIDevice->GetDeviceType();
            if (nKind == 2 || nKind == 4) {
                m_pIEncoderSuite->SetMaxValue(QxEncoderMaxValueOf(pIDevice));
            }
            break;
        }
    }
    // Without the test factory there is only no debug saving.
    m_pITestDataSaver = QxTakeTestDataSaver();
    return true;
}

CQxTrellonMultiDeviceDetectLaser::~CQxTrellonMultiDeviceDetectLaser()
{
    if (m_pIResultSink != nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "nullptr == m_pIResultSink");
    }
    // The engine is told to stop and to forget the source while both are still referenced. This
    // comes before the releases below, because the scan was started with a callback that was built
    // on this object.
    if (m_pICaptureEngine != nullptr && m_pIDataSource != nullptr) {
        m_pICaptureEngine->StopAutoDetect(m_pIDataSource);
        m_pICaptureEngine->RemoveCapture(m_pIDataSource);
    }
    SafeRelease(&m_pICaptureEngine);
    SafeRelease(&m_pIResultSink);
    m_oResult.Clear();
    SafeRelease(&m_pIDataSource);
    SafeRelease(&m_pITestDataSaver);
    SafeRelease(&m_pISurfacePool);
    SafeRelease(&m_pICaptureCB);
    SafeRelease(&m_pIAlgoFactory);
    SafeRelease(&m_pIEncoderSuite);
    SafeRelease(&m_pIStopSignal);
    _ReleaseHffeRecords();
    _ClearPointCloudCache();
}

// The record holds its suite as a plain pointer, which delete would not release, so the suite goes
// first. Clearing the map afterwards leaves no pointers to deleted records.
void CQxTrellonMultiDeviceDetectLaser::_ReleaseHffeRecords()
{
    for (auto& entry : m_mapHffeEncodeData) {
        SafeRelease(&entry.second->pIEncoderSuite);
        delete entry.second;
    }
    m_mapHffeEncodeData.clear();
}

void CQxTrellonMultiDeviceDetectLaser::GetResolution(SQxVideoResolution* pResolution)
{
    if (pResolution != nullptr) {
        m_pIDataSource->GetResolution(pResolution);
    }
}

void CQxTrellonMultiDeviceDetectLaser::_ResetTravel()
{
    _RestartTravel(m_sTravelTrack, m_pIEncoderSuite, m_sAfterProcParam);
}

// The result is set even when the shot failed; it is then null, so a result from an earlier shot
// cannot be mistaken for this one.
int CQxTrellonMultiDeviceDetectLaser::Detect()
{
    IQxDetectLaserResult* pIResult = nullptr;
    const int nRet = _Detect(&pIResult);
    m_oResult.Set(pIResult);
    return nRet;
}

// Runs one shot from a fresh travel start and gives the caller its own reference to the laser
// result. The output is written only when the engine reports 0 and the result is a laser result,
// so the caller must start it at null and test it, not just the code.
int CQxTrellonMultiDeviceDetectLaser::_Detect(IQxDetectLaserResult** ppIResult)
{
    m_oResult.Clear();
    if (m_pICaptureEngine == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    {
        // The inner block gives the lock back before the engine runs. The lock is taken again
        // below for the same record, and a std::mutex must not be locked twice by one thread.
        std::lock_guard<std::mutex> guard(m_oParamLock);
        _ResetTravel();
    }
    IQxDetectResult* pIResult = nullptr;
    const int nRet = m_pICaptureEngine->Detect(m_pIDataSource, keDetectType_Laser, &pIResult);
    if (nRet == 0 && pIResult != nullptr) {
        if (auto* pILaser = dynamic_cast<IQxDetectLaserResult*>(pIResult)) {
            // This reference is for the caller; the one that came from the engine is dropped by
            // the SafeRelease at the end, whatever type the result had.
            pILaser->AddRef();
            std::lock_guard<std::mutex> guard(m_oParamLock);
            pILaser->SetAfterProcParam(&m_sAfterProcParam);
            *ppIResult = pILaser;
        }
    } else if (nRet != 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "CQxTrellonMultiDeviceDetectLaser::Detect: %d", nRet);
    }
    SafeRelease(&pIResult);
    return nRet;
}

// Starts or stops a scan; asking for the state already in force returns 0 without touching the
// engine. For a start that is decided by the source alone. For a stop m_bScanRunning counts too:
// if the source no longer captures but the flag is still true, the stop goes through and the
// encoders are stopped as well.
int CQxTrellonMultiDeviceDetectLaser::StartAutoDetect(bool bStart)
{
    if (m_pICaptureEngine == nullptr || m_pIDataSource == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    // A stop also reaches a scan whose master has finished streaming (one head after another).
    if (IsAutoDetecting() == bStart && (bStart || !m_bScanRunning.load())) {
        return 0;
    }
    if (bStart) {
        {
            // The encoder restarts with the travel, under the lock the frames read both with.
            std::lock_guard<std::mutex> guard(m_oParamLock);
            _ResetTravel();
            if (m_pIEncoderSuite != nullptr) {
                m_pIEncoderSuite->Start();
            }
        }
        _ClearPointCloudCache();
        _PrepareDevices();
        // Set before the engine is called, so that a stop arriving while the start is still under
        // way already finds a running scan. It is taken back if the start fails.
        m_bScanRunning = true;
        const int nRet = m_pICaptureEngine->StartAutoDetect(m_pIDataSource, keDetectType_Laser, m_pICaptureCB,
                                                            &m_pIStopSignal);
        if (nRet != 0) {
            m_bScanRunning = false;
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "CQxTrellonMultiDeviceDetectLaser: start %d", nRet);
        }
        return nRet;
    }
    const int nRet = m_pICaptureEngine->StopAutoDetect(m_pIDataSource);
    // On a failed stop the flag stays true and the encoders keep running, so the host can call
    // stop again and it will not be skipped as already done.
    if (nRet != 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "CQxTrellonMultiDeviceDetectLaser: stop %d", nRet);
        return nRet;
    }
    m_bScanRunning = false;
    // Locked only after the engine's stop has returned. The capture thread takes the same lock for
    // its frames, so holding it across that call could leave the two waiting for each other.
    std::lock_guard<std::mutex> guard(m_oParamLock);
    if (m_pIEncoderSuite != nullptr) {
        m_pIEncoderSuite->Stop();
    }
    for (auto& entry : m_mapHffeEncodeData) {
        entry.second->pIEncoderSuite->Stop();
    }
    return 0;
}

bool CQxTrellonMultiDeviceDetectLaser::IsAutoDetecting() { return m_pIDataSource->IsCapturing(); }

// The reference obtained from m_oResult is detached and passes to the caller, who must release it.
// With no current result the output is set to null and QXLD_E_NO_RESULT is returned.
int CQxTrellonMultiDeviceDetectLaser::GetDetectResult(IQxDetectResult** ppIDetectResult)
{
    if (ppIDetectResult == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    *ppIDetectResult = m_oResult.Get().Detach();
    return *ppIDetectResult != nullptr ? 0 : QXLD_E_NO_RESULT;
}

int CQxTrellonMultiDeviceDetectLaser::GetAlgo(IQxEyeAlgo** ppIEyeAlgo)
{
    if (ppIEyeAlgo == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    return *ppIEyeAlgo == nullptr ? QXLD_E_NO_ALGO : 0;
}

int CQxTrellonMultiDeviceDetectLaser::EnableLocalDetect(bool) { return QXLD_E_NOT_SUPPORTED; }

int CQxTrellonMultiDeviceDetectLaser::SetThres(int32_t nThres)
{
    return m_pIDataSource->SetThres(static_cast<uint32_t>(nThres));
}

int32_t CQxTrellonMultiDeviceDetectLaser::GetThres() { return m_pIDataSource->GetThres(); }

// Measures and stores through the source, then reads the record back, so the transform in use
// comes from what the head really holds. A null list or a count of 0 or less becomes an empty
// list, which the source refuses. If measuring, writing or reading back fails, the transform is
// switched off and its old values stay in the record unused.
int CQxTrellonMultiDeviceDetectLaser::SetStandard(int32_t nValue, const SQxLdROIRect* pListA, int32_t nCountA,
                                                  const SQxLdROIRect* pListB, int32_t nCountB)
{
    std::vector<SQxLdROIRect> vetTop;
    std::vector<SQxLdROIRect> vetBtm;
    if (pListA != nullptr && nCountA > 0) {
        vetTop.assign(pListA, pListA + nCountA);
    }
    if (pListB != nullptr && nCountB > 0) {
        vetBtm.assign(pListB, pListB + nCountB);
    }
    const int nRet = m_pIDataSource->SetStandard(nValue, vetTop, vetBtm);
    double dStandard[13] = {};
    const bool bRead = nRet == 0 && m_pIDataSource->GetStandard(dStandard) == 0;
    // Taken only now, so the capture thread is not held up by the measurement and the head's
    // memory access; values and enable flag then change together.
    std::lock_guard<std::mutex> guard(m_oParamLock);
    if (bRead) {
        PutStandard(m_sAfterProcParam, dStandard);
    }
    m_sAfterProcParam.bEnableTransform = bRead;
    // A failed measurement or write is the source's code, not a success.
    return nRet;
}

int CQxTrellonMultiDeviceDetectLaser::ClearStandard() { return m_pIDataSource->ClearStandard(); }

int CQxTrellonMultiDeviceDetectLaser::SetDeviceDetectValue(uint32_t) { return QXLD_E_NOT_SUPPORTED; }

int CQxTrellonMultiDeviceDetectLaser::SetMinSlotDeep(double dDeep)
{
    m_dMinSlotDeep = dDeep;
    return 0;
}

double CQxTrellonMultiDeviceDetectLaser::GetMinSlotDeep() { return m_dMinSlotDeep; }

// The fused line has no slot result: null (0) with a current result, -1 without.
int CQxTrellonMultiDeviceDetectLaser::GetSlotResult(IQxDetectLaserPeakValleyResult** ppIResult)
{
    if (ppIResult == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    if (!m_oResult.Has()) {
        return -1;
    }
    *ppIResult = nullptr;
    return 0;
}

// Each of the three groups has four bits, and switching on a type from one group drops the other
// two. With flags 0x003, enabling 0x020 clears 0x00F and 0xF00 and leaves 0x020; enabling 0x010
// next gives 0x030, because bits within a group add up. Disabling 0x010 then brings back 0x020.
void CQxTrellonMultiDeviceDetectLaser::EnableLineFilter(int32_t nType, bool bEnable)
{
    std::lock_guard<std::mutex> guard(m_oParamLock);
    int32_t& nFlags = m_sAfterProcParam.nFilterFlags;
    if (!bEnable) {
        // Switching off clears only the type's own bits.
        nFlags &= ~nType;
        return;
    }
    if ((nType & kFilterY) != 0) {
        nFlags &= ~(kFilterZ | kFilterX);
    }
    if ((nType & kFilterZ) != 0) {
        nFlags &= ~(kFilterY | kFilterX);
    }
    if ((nType & kFilterX) != 0) {
        nFlags &= ~(kFilterY | kFilterZ);
    }
    nFlags |= nType;
}

int CQxTrellonMultiDeviceDetectLaser::SetCaptureInterval(uint32_t nInterval)
{
    SQxVideoResolution sRes{};
    GetResolution(&sRes);
    // The height is tested for 0 or less before the cast, as a negative value would turn into a
    // huge unsigned limit. With a height of 1024 the intervals 1 to 1023 are accepted. A
    // resolution that was not filled in stays 0 and is refused.
    if (nInterval == 0 || sRes.nHeight <= 0 || nInterval >= static_cast<uint32_t>(sRes.nHeight)) {
        return QXLD_E_NULL_INPUT;
    }
    std::lock_guard<std::mutex> guard(m_oParamLock);
    m_sAfterProcParam.nPointInterval = static_cast<int32_t>(nInterval);
    return 0;
}

int CQxTrellonMultiDeviceDetectLaser::SetCaptureDistance(double dDistance)
{
    std::lock_guard<std::mutex> guard(m_oParamLock);
    m_dCaptureDistance = dDistance;
    return 0;
}

int CQxTrellonMultiDeviceDetectLaser::EnableFillPoint(bool) { return QXLD_E_NOT_SUPPORTED; }
int CQxTrellonMultiDeviceDetectLaser::SetKeepFrontPoint(bool) { return QXLD_E_NOT_SUPPORTED; }
int CQxTrellonMultiDeviceDetectLaser::GetCached3DPointBy2DPos(SQxLd2DPoint, SQxLd3DPoint*)
{
    return QXLD_E_NOT_SUPPORTED;
}
int CQxTrellonMultiDeviceDetectLaser::GetCachedPointCloudData(EQxResultDataType*, uint32_t*, SQxCachedLaserLine**)
{
    return QXLD_E_NOT_SUPPORTED;
}
int CQxTrellonMultiDeviceDetectLaser::ReleaseCachedPointCloudData(int32_t, SQxCachedLaserLine**)
{
    return QXLD_E_NOT_SUPPORTED;
}
int CQxTrellonMultiDeviceDetectLaser::PrepareDetect(uint32_t) { return QXLD_E_NOT_SUPPORTED; }
int CQxTrellonMultiDeviceDetectLaser::SetDetectMode(int32_t) { return QXLD_E_NOT_SUPPORTED; }

// ---- The group's own operations ------------------------------------------------------------

bool CQxTrellonMultiDeviceDetectLaser::IsMasterDev(IQxDevice* pIDevice) { return m_pIDataSource->IsMasterDev(pIDevice); }

// Compares pointers, so only the very same device object counts as a member. The QxRef is declared
// inside the loop so that each head's reference is dropped before the next one is fetched.
bool CQxTrellonMultiDeviceDetectLaser::UsesDevice(IQxDevice* pIDevice)
{
    for (int32_t i = 0; m_pIDataSource != nullptr && i < m_pIDataSource->GetDeviceCount(); ++i) {
        QxRef<IQxDevice> device;
        if (m_pIDataSource->GetDevice(i, device.Out()) && device.Get() == pIDevice) {
            return true;
        }
    }
    return false;
}

bool CQxTrellonMultiDeviceDetectLaser::GetMasterDevice(IQxDevice** ppIDevice)
{
    return m_pIDataSource->GetMasterDevice(ppIDevice);
}

void CQxTrellonMultiDeviceDetectLaser::SwitchExternTrigger(int32_t nTriggerType)
{
    m_pIDataSource->SwitchExternTrigger(nTriggerType);
}

void CQxTrellonMultiDeviceDetectLaser::EnableCalcMatrix(bool bEnable) { m_pIDataSource->EnableCalcMatrix(bEnable); }
void CQxTrellonMultiDeviceDetectLaser::EnableUseAllPoint(bool bEnable) { m_pIDataSource->EnableUseAllPoint(bEnable); }
void CQxTrellonMultiDeviceDetectLaser::SetOverlayProcessType(int32_t nType)
{
    m_pIDataSource->SetOverlayProcessType(nType);
}
int32_t CQxTrellonMultiDeviceDetectLaser::GetOverlayProcessType() { return m_pIDataSource->GetOverlayProcessType(); }
int CQxTrellonMultiDeviceDetectLaser::UpdateCalibration() { return m_pIDataSource->UpdateCalibration(); }
void CQxTrellonMultiDeviceDetectLaser::SetOptionFlag(bool bFlag) { m_pIDataSource->SetOptionFlag(bFlag); }

// Finds the range that suits every Kestrin head of the group: the highest minimum and the lowest
// maximum. Heads with 10 to 500 and 20 to 300 give 20 to 300. Other heads are passed over, and a
// group without any Kestrin head returns QXLD_E_NOT_SUPPORTED with the caller's variables
// unchanged.
int CQxTrellonMultiDeviceDetectLaser::QueryParamRange(int32_t nType, uint32_t* pnMin, uint32_t* pnMax)
{
    if (pnMin == nullptr || pnMax == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    // The range starts from the first Kestrin head, never from what the caller's variables held.
    bool bAny = false;
    uint32_t nMin = 0;
    uint32_t nMax = 0;
    const int32_t nCount = m_pIDataSource->GetDeviceCount();
    for (int32_t i = 0; i < nCount; ++i) {
        IQxDevice* pIDevice = nullptr;
        if (!m_pIDataSource->GetDevice(i, &pIDevice)) {
            continue;
        }
        if (auto* pIKestrin = dynamic_cast<IQxKestrinDevice*>(pIDevice)) {
            int32_t nLow = 0;
            int32_t nHigh = 0;
            pIKestrin->QueryParamRange(nType, &nLow, &nHigh);
            const auto nLo = static_cast<uint32_t>(nLow);
            const auto nHi = static_cast<uint32_t>(nHigh);
            nMin = bAny ? std::max(nMin, nLo) : nLo;
            nMax = bAny ? std::min(nMax, nHi) : nHi;
            bAny = true;
        }
        // GetDevice handed out a reference, so it is returned for every head that was fetched,
        // Kestrin or not.
        pIDevice->Release();
    }
    if (!bAny) {
        return QXLD_E_NOT_SUPPORTED;
    }
    *pnMin = nMin;
    *pnMax = nMax;
    return 0;
}

// The kind is kept here for the tool's own choice of path and passed on to the source, so both
// must be changed together through this call.
int CQxTrellonMultiDeviceDetectLaser::SetMulDevType(int32_t nType)
{
    m_nMulDevType = nType;
    m_pIDataSource->SetMulDevType(nType);
    return 0;
}

int CQxTrellonMultiDeviceDetectLaser::SetStaticDevScanMode(int32_t nMode)
{
    m_nStaticDevScanMode = nMode;
    m_pIDataSource->SetStaticDevScanMode(nMode);
    return 0;
}

void CQxTrellonMultiDeviceDetectLaser::SetStatusNotify(IQxMulDevNotify* pINotify)
{
    m_pIDataSource->SetStatusNotify(pINotify);
}

bool CQxTrellonMultiDeviceDetectLaser::IsSupportHighFrequenceFallingEdge()
{
    return m_pIDataSource->IsSupportHighFrequenceFallingEdge();
}
