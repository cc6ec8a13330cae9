// Travel of the scanned object for every fused frame (one travel for the group, or one per head
// when the heads run on their own encoder edges), the heads' scan step at the start of a scan,
// and the frame handler of the capture thread.
#include <cinttypes>
#include <cmath>

#include "capture/encoder_suite.h"
#include "capture/laser_frame_step.h"
#include "capture/test_data_saver.h"
#include "capture/test_factory.h"
#include "detect/detect_laser_result.h"
#include "detect/eye_device_sink.h"
#include "fusion/mul_dev_laser_result.h"
#include "fusion/multi_eye_source_data.h"
#include "fusion/trellon_multi_device_detect_laser.h"
#include "head/chain/kestrin_device.h"
#include "head/chain/trigger_interface.h"
#include "head/xilinx_counter_wraps.h"
#include "kernel/debug_profile.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "qxld/qxld_errors.h"

namespace {

// Gives laser frames their travel before they are cached and passed to the result sink.
// _PrepareDevices writes the scan step to the heads and, on the per-device path, sets up a travel
// record with its own encoder suite for each head. _OnCaptureData then uses the record of the
// result's first head, or the group's single track. A head without a record gets no travel, so
// preparation has to come before its frames. m_oParamLock guards the settings and tracks,
// m_oSinkLock the sink pointer.
constexpr int32_t kHighFrequenceTriggerMode = 10;

}  // namespace

int CQxTrellonMultiDeviceDetectLaser::ConfigObjRunSpeedValue(double dSpeed)
{
    if (dSpeed < 0) {
        return QXLD_E_BAD_SLOT;
    }
    std::lock_guard<std::mutex> guard(m_oParamLock);
    // Changes below 1e-6 are ignored: with 0.5 stored, 0.5000005 leaves it alone. The stored side
    // of the comparison has already been through _Signed.
    if (std::fabs(m_dObjRunSpeed - dSpeed) < 1e-6) {
        return 0;
    }
    m_dObjRunSpeed = _Signed(dSpeed);
    return 0;
}

double CQxTrellonMultiDeviceDetectLaser::GetObjRunSpeedValue()
{
    std::lock_guard<std::mutex> guard(m_oParamLock);
    return m_dObjRunSpeed;
}

int CQxTrellonMultiDeviceDetectLaser::ConfigBeginOffsetValue(double dOffset)
{
    // The offset is stored before any flag is raised, so a capture thread that sees a flag also
    // finds the new offset. The restart itself is left to the next frame.
    m_dBeginOffset.store(dOffset);
    m_bBeginOffsetChanged.store(true);
    std::lock_guard<std::mutex> guard(m_oParamLock);
    // Each head has its own flag because its frames clear it independently; a shared one would be
    // used up by whichever head came first.
    for (auto& entry : m_mapHffeEncodeData) {
        entry.second->bResetPending.store(true);
    }
    return 0;
}

int CQxTrellonMultiDeviceDetectLaser::SetFixedStep(double dStep)
{
    std::lock_guard<std::mutex> guard(m_oParamLock);
    m_dFixedStep = dStep;
    return 0;
}

double CQxTrellonMultiDeviceDetectLaser::GetFixedStep()
{
    std::lock_guard<std::mutex> guard(m_oParamLock);
    return m_dFixedStep;
}

int CQxTrellonMultiDeviceDetectLaser::SetPointCloudProcMode(int32_t nMode)
{
    std::lock_guard<std::mutex> guard(m_oParamLock);
    m_nPointCloudProcMode = nMode;
    return 0;
}

int CQxTrellonMultiDeviceDetectLaser::ConfigRollerRadius(double dRadius)
{
    std::lock_guard<std::mutex> guard(m_oParamLock);
    // Only the group's suite is changed here. The per-head suites copy the radius when
    // _PrepareDevices next runs.
    if (m_pIEncoderSuite != nullptr) {
        m_pIEncoderSuite->SetRollerRadius(dRadius);
    }
    return 0;
}

void CQxTrellonMultiDeviceDetectLaser::SetEncoderParamType(int32_t nType)
{
    std::lock_guard<std::mutex> guard(m_oParamLock);
    if (m_pIEncoderSuite != nullptr) {
        m_pIEncoderSuite->SetParamType(nType);
    }
}

void CQxTrellonMultiDeviceDetectLaser::SetEncoderResolution(int32_t nResolution)
{
    std::lock_guard<std::mutex> guard(m_oParamLock);
    if (m_pIEncoderSuite != nullptr) {
        m_pIEncoderSuite->SetResolution(static_cast<uint32_t>(nResolution));
    }
}

void CQxTrellonMultiDeviceDetectLaser::SetEncoderDistancePerPulse(double dDistance)
{
    std::lock_guard<std::mutex> guard(m_oParamLock);
    if (m_pIEncoderSuite != nullptr) {
        m_pIEncoderSuite->SetDistancePerPulse(dDistance);
    }
}

bool CQxTrellonMultiDeviceDetectLaser::_IsPerDevicePath()
{
    // Either condition is enough. It is asked at preparation and again for each laser frame, so
    // the answer should not change during a scan: the records are made only when it was true at
    // preparation.
    return m_pIDataSource->GetExternTriggerMode() == kHighFrequenceTriggerMode || m_nMulDevType.load() == 1;
}

void CQxTrellonMultiDeviceDetectLaser::_PrepareDevices()
{
    QxRef<IQxDevice> master;
    m_pIDataSource->GetMasterDevice(master.Out());
    int32_t nStrobeOutMode = 0;
    // The mode stays 0 when the master lacks the trigger interface or the read fails, and encoder
    // time stamps are then not switched on below.
    if (auto* pITrigger = dynamic_cast<IQxTriggerInterface*>(master.Get())) {
        int32_t nMode = 0;
        if (pITrigger->GetStrobeTriggerOutMode(&nMode) == 0) {
            nStrobeOutMode = nMode;
        }
    }
    std::lock_guard<std::mutex> guard(m_oParamLock);
    double dModeOneStep = 0.0;
    if (auto* pIKestrin = dynamic_cast<IQxKestrinDevice*>(master.Get())) {
        uint16_t nRate = 0;
        pIKestrin->GetFrameRate(&nRate);
        if (nRate != 0) {
            // Distance per frame is speed divided by frame rate: 300 at a rate of 1500 gives 0.2.
            // The master's rate serves all heads, and a rate of 0 leaves the step at 0 instead of
            // dividing by it.
            dModeOneStep = m_dObjRunSpeed / nRate;
        } else if (m_nPointCloudProcMode == 1) {
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning,
                                 "CQxTrellonMultiDeviceDetectLaser: the master reports a frame rate of 0, scan step 0");
        }
    }
    const int32_t nTriggerMode = m_pIDataSource->GetExternTriggerMode();
    const bool bPerDevice = _IsPerDevicePath();
    const int32_t nCount = m_pIDataSource->GetDeviceCount();
    for (int32_t i = 0; i < nCount; ++i) {
        QxRef<IQxDevice> device;
        if (!m_pIDataSource->GetDevice(i, device.Out())) {
            continue;
        }
        if (auto* pIKestrin = dynamic_cast<IQxKestrinDevice*>(device.Get())) {
            // Mode 1 takes the speed-based step, mode 2 the encoder suite's step (0 without a
            // suite), and any other mode the fixed step.
            double dStep = m_dFixedStep;
            if (m_nPointCloudProcMode == 1) {
                dStep = dModeOneStep;
            } else if (m_nPointCloudProcMode == 2) {
                dStep = m_pIEncoderSuite != nullptr ? m_pIEncoderSuite->GetStep() : 0.0;
            }
            int nRet = pIKestrin->WriteReg100108(1);
            // The step is written only if the first register write succeeded. A failure is logged
            // and preparation goes on, so one head does not stop the others.
            if (nRet == 0) {
                nRet = pIKestrin->WriteReg10010C(static_cast<float>(dStep));
            }
            if (nRet != 0) {
                QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "CQxTrellonMultiDeviceDetectLaser: head %d scan step not set: %d",
                                     i, nRet);
            }
            if (nTriggerMode == kHighFrequenceTriggerMode && nStrobeOutMode == 1) {
                pIKestrin->EnableEncoderTimeStamp(true);
            }
        }
        if (!bPerDevice) {
            continue;
        }
        // A reference to the map's own slot: operator[] inserts null for a new head, and the
        // assignment below fills that slot. Later scans find the same record again.
        HffeEncodeData*& pRecord = m_mapHffeEncodeData[device.Get()];
        if (pRecord == nullptr) {
            pRecord = new HffeEncodeData();
            QxCreateEncoderSuite("Laser Encode Suite", &pRecord->pIEncoderSuite);
        }
        HffeEncodeData& r = *pRecord;
        // The record outlives a scan, so its track and parameters are started afresh here;
        // otherwise the new scan would continue the last one's travel.
        r.sTrack = SQxLaserTravelTrack{};
        r.sAfterProcParam = m_sAfterProcParam;
        if (IQxEncoderSuite* pISuite = r.pIEncoderSuite) {
            pISuite->Reset();
            if (m_pIEncoderSuite != nullptr) {
                pISuite->SetRollerRadius(m_pIEncoderSuite->GetRollerRadius());
                pISuite->SetDistancePerPulse(m_pIEncoderSuite->GetDistancePerPulse());
                pISuite->SetParamType(m_pIEncoderSuite->GetParamType());
                // A resolution of 0 is not passed on, so the head's suite keeps the one it has.
                if (m_pIEncoderSuite->GetResolution() != 0) {
                    pISuite->SetResolution(m_pIEncoderSuite->GetResolution());
                }
                pISuite->SetReverse(m_pIEncoderSuite->IsReverse());
            }
            pISuite->Start();
            const int nKind = device->GetDeviceType();
            if (nKind == 2 || nKind == 4) {
                pISuite->SetMaxValue(QxEncoderMaxValueOf(device.Get()));
            }
        }
    }
}

double CQxTrellonMultiDeviceDetectLaser::CalcFrameStep(int32_t* pnCode)
{
    QxRef<IQxDevice> master;
    m_pIDataSource->GetMasterDevice(master.Out());
    return QxCalcLaserFrameStep(master.Get(), _FrameStepSettings(), pnCode);
}

IQxDevice* CQxTrellonMultiDeviceDetectLaser::_GetResultDevice(CQxTrellonDetectMulDevLaserResult* pResult)
{
    // The first pair's device stands for the whole result. No reference is added, so the pointer
    // should be used only while the result is held.
    if (pResult == nullptr || pResult->Pairs().empty()) {
        return nullptr;
    }
    return pResult->Pairs().front().pIDevice;
}

void CQxTrellonMultiDeviceDetectLaser::_CalcTravel(IQxDetectLaserResult* pIResult, SQxLaserTravelTrack& sTrack,
                                                   IQxEncoderSuite* pISuite, SQxLaserResultAfterProcParam& sParam,
                                                   const char* szPath)
{
    SQxTimeStampJump sJump;
    // sJump is read only when _AddFrameTravel returns true; szPath tells in the log which of the
    // two paths the frame took.
    if (_AddFrameTravel(pIResult, sTrack, pISuite, sParam, &sJump)) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning,
                             "%sOutput: ErrorTimeStamp %" PRId64 " OriTimeStamp %" PRId64 " PreDelta %" PRId64, szPath,
                             sJump.nPreTimeStamp, sJump.nTimeStamp, sJump.nPreDelta);
    }
}

void CQxTrellonMultiDeviceDetectLaser::_OnCaptureData(IQxDetectResult* pIResult)
{
    if (pIResult == nullptr) {
        return;
    }
    QxRef<IQxEyeDeviceSink> sink;
    {
        std::lock_guard<std::mutex> guard(m_oSinkLock);
        // Without a sink the frame ends here: it gets no travel and is not cached either.
        if (m_pIResultSink == nullptr) {
            return;
        }
        // The reference taken under the lock keeps the sink alive if it is replaced meanwhile.
        // OnDetectResult is called after both locks are released, so the sink may call back into
        // methods that take them.
        m_pIResultSink->AddRef();
        sink = QxRef<IQxEyeDeviceSink>(m_pIResultSink);
    }
    if (auto* pILaser = dynamic_cast<IQxDetectLaserResult*>(pIResult)) {
        {
            std::lock_guard<std::mutex> guard(m_oParamLock);
            if (_IsPerDevicePath()) {
                IQxDevice* pIDevice = _GetResultDevice(dynamic_cast<CQxTrellonDetectMulDevLaserResult*>(pILaser));
                // A result without a device, or from a head without a record, skips the travel but
                // is still cached and delivered.
                auto it = pIDevice != nullptr ? m_mapHffeEncodeData.find(pIDevice) : m_mapHffeEncodeData.end();
                if (it != m_mapHffeEncodeData.end()) {
                    HffeEncodeData& r = *it->second;
                    // The restart comes before the travel is added, so this frame already counts
                    // from the new start.
                    if (r.bResetPending.exchange(false)) {
                        _RestartTravel(r.sTrack, r.pIEncoderSuite, r.sAfterProcParam);
                    }
                    _CalcTravel(pILaser, r.sTrack, r.pIEncoderSuite, r.sAfterProcParam, "HighFrequenceFallingEdge ");
                    pILaser->SetAfterProcParam(&r.sAfterProcParam);
                }
            } else {
                // Reading and clearing in one step matters because ConfigBeginOffsetValue raises
                // this flag before it takes the lock: a request arriving during the reset stays
                // pending for the next frame.
                if (m_bBeginOffsetChanged.exchange(false)) {
                    _ResetTravel();
                }
                _CalcTravel(pILaser, m_sTravelTrack, m_pIEncoderSuite, m_sAfterProcParam, "");
                pILaser->SetAfterProcParam(&m_sAfterProcParam);
            }
        }
        // Runs after the travel and parameters are set, so a kept frame already carries them, and
        // outside m_oParamLock, so that lock and the cache lock are not nested here.
        _CachePointCloud(pILaser);
        _SaveTestData(pILaser);
    }
    sink->OnDetectResult(pIResult);
}

void CQxTrellonMultiDeviceDetectLaser::_SaveTestData(IQxDetectLaserResult* pIResult)
{
    if (m_pITestDataSaver != nullptr && QxIsDebugSwitchOn(&IQxDebugProfile::IsDebugInfo)) {
        m_pITestDataSaver->AddResult(pIResult);
    }
}
