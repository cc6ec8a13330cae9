// Connection life of the head device: open (with everything it caches), close, reconnect,
// heartbeat, status forwarding, and the end of a swing-scan capture.
#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "head/compensate_data.h"
#include "head/chain/device_debug_interface.h"
#include "head/features/swing_motor_device.h"
#include "head/features/rgb_camera.h"
#include "head/features/hardware_strobe_laser.h"
#include "head/features/xilinx_calib_data_opera.h"
#include "head/features/xilinx_hardware_laser_algo.h"
#include "head/head_timing.h"
#include "head/trellon_info_interface.h"
#include "head/wire_bytes.h"
#include "head/xilinx_commands.h"
#include "head/xilinx_device_data_store.h"
#include "head/xilinx_device_info.h"
#include "head/xilinx_eye_cmd_executer.h"
#include "head/xilinx_reg_value.h"
#include "head/xilinx_trellon_device.h"
#include "kernel/device_notify.h"
#include "kernel/global_setting.h"
#include "kernel/log.h"
#include "kernel/matrix_utils.h"
#include "kernel/safe.h"

using QxLogUtils::PrintLog;

namespace {

constexpr int32_t kFeatureNotSupported = -80020;  // the head has no camera-feature block
constexpr uint32_t kQMatrixBytes = 128;

int64_t MsSince(std::chrono::steady_clock::time_point tp)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - tp).count();
}

bool HasFFByte(uint32_t nWord)
{
    for (int i = 0; i < 4; ++i) {
        if (((nWord >> (8 * i)) & 0xFF) == 0xFF) {
            return true;
        }
    }
    return false;
}

}  // namespace

// ---- Open ----------------------------------------------------------------------------------

int CQxXilinxTrellonDevice::Open(const SQxDeviceOpenParam* pParam)
{
    if (m_pICmdExecuter != nullptr) {
        return 0;
    }
    const int nConnect = _ConnectCmdExecuter();
    if (nConnect != 0) {
        return nConnect;
    }
    if (QxGlobalSetting::GetSetting()->bOpenWithoutRead != 0) {
        _TrustConnection();
        return 0;
    }
    const int nResult = _ReadHeadSettings(pParam);
    if (nResult != 0) {
        PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonDevice::Open %s failed %d", m_sDeviceInfo.szDeviceIP, nResult);
        SafeRelease(&m_pICalibDataOpera);  // it holds the channel too
        if (m_pILaserAlgo != nullptr) {
            m_pILaserAlgo->DetachDevice();
        }
        SafeRelease(&m_pILaserAlgo);  // so does this
        _ReleaseFeatureObjects();
        SafeRelease(&m_pICmdExecuter);
        return nResult;
    }
    _TrustConnection();
    return 0;
}

void CQxXilinxTrellonDevice::_TrustConnection()
{
    std::lock_guard<std::mutex> guard(m_oHeartBeatLock);
    m_tLastHeartBeat = std::chrono::steady_clock::now();
    m_nHeartBeatFailCount = 0;
    m_nBeatConnection = m_pICmdExecuter->Liveness().nConnection;
    m_nTrustedConnection = m_nBeatConnection;
    m_bOnline = true;
    m_bLastOnline = true;
}

int CQxXilinxTrellonDevice::_ReadHeadSettings(const SQxDeviceOpenParam* pParam)
{
    const SQxGlobalSetting* pSetting = QxGlobalSetting::GetSetting();
    m_bStreamStoppedAtOpen = false;
    if (pParam != nullptr && pParam->bStopStream != 0 && pSetting->bStopStreamOnRelease != 0) {
        m_pICmdExecuter->SendCommandNoReply(keXilinxCmd_StopStream, nullptr, 0);
    }
    uint32_t nValue = 0;
    _ReadU32(0x200018, &nValue);  // a failed read counts as a stopped stream
    m_bStreamStoppedAtOpen = nValue == 0;

    _InitResolution();
    // An RGB output channel of 3 is set again so the head restarts that output.
    if (_ReadU32(0x120010, &nValue) == 0 && nValue == 3) {
        _WriteU32(0x120010, 0);
        _WriteU32(0x120010, 3);
    }
    _UpdateSensorImageType();

    // Camera phases: a block holding a 0xFF byte marks a sensor that did not lock.
    uint32_t nPhase[3][4] = {};
    for (uint32_t i = 0; i < 3; ++i) {
        uint8_t byBlock[16] = {};
        const bool bRead = m_pICmdExecuter->ReadReg(0x210000 + 0x10 * i, byBlock, sizeof(byBlock)) == 0;
        bool bValid = bRead;
        for (uint32_t w = 0; w < 4; ++w) {
            nPhase[i][w] = QxWire::GetU32LE(byBlock + 4 * w);
            bValid = bValid && !HasFFByte(nPhase[i][w]);
        }
        m_bySensorStatus[i] = bValid ? 1 : 0;
    }
    PrintLog(QxLogUtils::keLogDebug,
             "Camera Phase [L]0x%02x%02x%02x%02x [R]0x%02x%02x%02x%02x [C]0x%02x%02x%02x%02x\r\n", nPhase[0][0],
             nPhase[0][1], nPhase[0][2], nPhase[0][3], nPhase[1][0], nPhase[1][1], nPhase[1][2], nPhase[1][3],
             nPhase[2][0], nPhase[2][1], nPhase[2][2], nPhase[2][3]);
    _CreateDebugInterface();

    int nResult = _ReadU32(0x10002C, &nValue);
    if (nResult != 0) {
        PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonDevice::Open data mode not read %d", nResult);
        return nResult;
    }
    m_nDataMode = (nValue & 0x2) != 0 ? 1 : 0;
    nResult = _ReadU32(0x400014, &nValue);
    if (nResult != 0) {
        PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonDevice::Open frame rate not read %d", nResult);
        return nResult;
    }
    m_nFrameRate = static_cast<int32_t>(nValue);
    _ReadHeadIdentity();
    m_nPointCapacity = static_cast<int32_t>(std::lround(static_cast<double>(static_cast<uint32_t>(m_sOriResolution.nHeight)) *
                                                        ((m_nCapability & 0x200000) != 0 ? 3.0 : 1.5)));
    if (_ReadU32(0x400140, &nValue) == 0) {
        m_bBinMode = (nValue & 0xFF) != 0;
    }
    nResult = _ReadQMatrix();
    if (nResult != 0) {
        return nResult;
    }
    if (_ReadU32(0x100090, &nValue) == 0) {
        m_bCalibROIFlag = nValue != 0;
    }
    _ReadInverseRT();
    _ReadLayoutRegisters();
    nResult = _ReadDetectROIs();
    if (nResult != 0) {
        return nResult;
    }
    if (_CreateDataStore() == 0) {
        _ReadStoredSettings();
        _LoadTrackingScanPara(&m_sTrackingScanPara);
    }

    if (_ReadU32(0x40030C, &nValue) == 0) {
        m_nSideCaptureExpose = static_cast<int32_t>(nValue);
        m_bSupportSideCapture = true;
    }
    if (_ReadU32(0x400314, &nValue) == 0) {
        m_bSupportLowExp = (nValue & 0xFF) != 0;
    }
    if (_ReadU32(0x400318, &nValue) == 0) {
        m_bEnableLowExp = (nValue & 0xFF) != 0;
    }
    _CreateRGBCamera();
    // Tick length, frame-header version and the time-stamp wrap.
    _ReadCounterSettings();
    uint8_t byDouble[8];
    if (m_pICmdExecuter->ReadReg(0x100214, byDouble, sizeof(byDouble)) == 0) {
        m_dEncoderPeriod = QxRegValue::Get<double>(byDouble);
    }
    // The frame layout is only trusted after the head took the layout switch.
    m_nHeaderLength = 256;
    m_nSectionLength = 104;
    if (_WriteU32(0x10008C, 0) == 0) {
        if (_ReadU32(0x700004, &nValue) == 0) {
            m_nHeaderLength = static_cast<int32_t>(nValue);
        }
        if (_ReadU32(0x700008, &nValue) == 0) {
            m_nSectionLength = static_cast<int32_t>(nValue);
        }
    }
    if (_ReadU32(0x400160, &nValue) == 0) {
        m_nRGBRotateType = static_cast<int32_t>(nValue);
        m_bSupportRGBRotateType = true;
    } else {
        m_nRGBRotateType = (m_nCapability & 0x4) != 0 ? 1 : 0;
    }
    if (m_pILaserAlgo == nullptr) {
        IQxHardwareLaserAlgo* pIAlgo = nullptr;
        if (QxCreateXilinxHardwareLaserAlgo(m_pICmdExecuter, this, &m_nCapability, &pIAlgo)) {
            m_pILaserAlgo = static_cast<CQxXilinxHardwareLaserAlgo*>(pIAlgo);
        } else {
            PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonDevice::Open laser algorithm not made");
        }
    }
    _CreateSwingMotor();
    // The calibration-data object talks through this open's channel.
    SafeRelease(&m_pICalibDataOpera);
    if (!QxCreateXilinxCalibDataOpera(m_nProjectType, m_sDeviceInfo.sNetCard.nLinkSpeed, m_pICmdExecuter,
                                      m_pIDataStore, &m_sOriResolution, &m_nCapability, &m_pICalibDataOpera)) {
        PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonDevice::Open calibration data not made");
    }
    _CreateFeatureObjects();
    _ReadServoSettings();
    _Load3DReference();
    _LoadConvertMatrix();
    if (!_CreateConvertSuites()) {
        PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonDevice::Open counter suites not made");
    }
    m_nColorMapFeature = 0;
    _QueryColorMapFeature(&m_nColorMapFeature);
    if ((m_nCapability & 0x1000000) != 0) {
        EnableOutputColor2D(true);
    }
    if (QxGlobalSetting::GetSetting()->bBinModeROI != 0) {
        _RecomputeBinModeROIs();
    }
    if (m_nLeftSensorImageType != 7) {
        _CreateCalibMap();
    }
    _LoadCompensation();
    ResetEncoder();
    if (_ReadU32(0x120014, &nValue) == 0) {
        m_nCaptureMode = static_cast<int32_t>(nValue);
        m_bSupportCaptureMode = true;
    } else if (m_pIRGBCamera != nullptr && m_pIRGBCamera->IsEnableRGB()) {
        m_nCaptureMode = 2;
    }
    // Multi-rate probe: the switch is written off, so the flag matches what the head holds.
    {
        uint8_t byOff[4] = {};
        if (m_pICmdExecuter->WriteReg(0x40031C, byOff, sizeof(byOff)) == 0) {
            m_bMulRate = byOff[0] != 0;
            m_bSupportMulRate = true;
            if (m_pIRGBCamera != nullptr) {
                m_pIRGBCamera->SetIsSupportRGBHDR(false);
            }
        }
    }
    nResult = _ReadCamFeature();
    if (nResult != 0) {
        return nResult;
    }
    if (_ReadU32(0x12001C, &nValue) == 0) {
        m_bSupportTrigDelay = true;
    }
    if (_ReadU32(0x120020, &nValue) == 0) {
        m_bSupportTimeStamp = (nValue & 0xFF) != 0;
    }
    if (_ReadU32(0x120024, &nValue) == 0) {
        m_bEnableTimeStamp = (nValue & 0xFF) != 0;
    }
    return 0;
}

int CQxXilinxTrellonDevice::_ReadQMatrix()
{
    const uint32_t nBase = m_bBinMode && (m_nCapability & 0x10000) != 0 ? 0x300200 : 0x300000;
    uint8_t byMatrix[kQMatrixBytes];
    const int nResult = m_pICmdExecuter->ReadReg(nBase, byMatrix, sizeof(byMatrix));
    if (nResult != 0) {
        PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonDevice::Open Q matrix 0x%x not read %d", nBase, nResult);
        return nResult;
    }
    for (uint32_t i = 0; i < 16; ++i) {
        m_dQMatrix[i] = QxRegValue::Get<double>(byMatrix + 8 * i);
    }
    uint8_t byOffset[4];
    if (m_pICmdExecuter->ReadReg(nBase + kQMatrixBytes, byOffset, sizeof(byOffset)) == 0) {
        m_sDeviceInfo.nFixedDisparity = static_cast<int32_t>(QxWire::GetU32LE(byOffset));
    }
    m_pFrameParamData->SetRightImageOffset(m_sDeviceInfo.nFixedDisparity);
    return 0;
}

void CQxXilinxTrellonDevice::_ReadInverseRT()
{
    uint8_t byMatrix[kQMatrixBytes];
    double dMatrix[16];
    if (m_pICmdExecuter->ReadReg(0x600088, byMatrix, sizeof(byMatrix)) == 0) {
        double dRT[16];
        for (uint32_t i = 0; i < 16; ++i) {
            dRT[i] = QxRegValue::Get<double>(byMatrix + 8 * i);
        }
        QxMatrixUtils::GetInverseRT(dRT, dMatrix);
    } else {
        QxSetIdentityMatrix4(dMatrix);
    }
    m_pFrameParamData->SetPreMatrix(dMatrix);
}

int CQxXilinxTrellonDevice::_ReadDetectROIs()
{
    if ((m_nCapability & 0x100) != 0) {
        uint8_t byBlock[64];
        if (m_pICmdExecuter->ReadReg(0x40006C, byBlock, sizeof(byBlock)) == 0) {
            SQxLdROIRect* pROIs[4] = {&m_sLeftROI, &m_sRightROI, &m_sCalibROI[0], &m_sCalibROI[1]};
            for (uint32_t i = 0; i < 4; ++i) {
                const uint8_t* p = byBlock + 16 * i;
                *pROIs[i] = SQxLdROIRect{static_cast<int32_t>(QxWire::GetU32LE(p)),
                                         static_cast<int32_t>(QxWire::GetU32LE(p + 4)),
                                         static_cast<int32_t>(QxWire::GetU32LE(p + 8)),
                                         static_cast<int32_t>(QxWire::GetU32LE(p + 12))};
            }
        }
    } else {
        // {extent a, extent b, left b-start, left a-start, right a-start, right b-start}
        uint8_t byBlock[24] = {};
        uint32_t n[6] = {};
        int nResult = m_pICmdExecuter->ReadReg(0x400214, byBlock, 24);
        if (nResult == 0) {
            for (uint32_t i = 0; i < 6; ++i) {
                n[i] = QxWire::GetU32LE(byBlock + 4 * i);
            }
        } else {
            nResult = m_pICmdExecuter->ReadReg(0x400000, byBlock, 20);
            if (nResult != 0) {
                PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonDevice::Open detect ROIs not read %d", nResult);
                return nResult;
            }
            for (uint32_t i = 0; i < 5; ++i) {
                n[i] = QxWire::GetU32LE(byBlock + 4 * i);
            }
            n[5] = n[2];
        }
        // Sums wrap as the head's 32-bit values do, never as undefined signed overflow.
        auto fnRect = [&](uint32_t nAStart, uint32_t nBStart) {
            return SQxLdROIRect{static_cast<int32_t>(nAStart), static_cast<int32_t>(nAStart + n[0]),
                                static_cast<int32_t>(nBStart), static_cast<int32_t>(nBStart + n[1])};
        };
        m_sLeftROI = fnRect(n[3], n[2]);
        m_sRightROI = fnRect(n[4], n[5]);
    }
    m_sScaledLeftROI = m_sLeftROI;
    m_sScaledRightROI = m_sRightROI;
    return 0;
}

void CQxXilinxTrellonDevice::_ReadStoredSettings()
{
    auto fnRead = [this](uint32_t nKey, uint8_t* pBuffer, uint32_t nLength) {
        return m_pIDataStore->ReadAppData(nKey, pBuffer, nLength);
    };
    // A 4x4 matrix is kept in three records of 6, 6 and 4 doubles; any missing piece zeroes it.
    auto fnMatrix = [&](uint32_t nFirstKey, double* pdMatrix) {
        uint8_t byMatrix[kQMatrixBytes] = {};
        const uint32_t nPieces[3][2] = {{0, 48}, {48, 48}, {96, 32}};
        for (uint32_t i = 0; i < 3; ++i) {
            if (fnRead(nFirstKey + i, byMatrix + nPieces[i][0], nPieces[i][1]) != 0) {
                std::memset(pdMatrix, 0, 16 * sizeof(double));
                return;
            }
        }
        for (uint32_t i = 0; i < 16; ++i) {
            pdMatrix[i] = QxRegValue::Get<double>(byMatrix + 8 * i);
        }
    };
    fnMatrix(32, m_dLeftEye2Stereo);
    fnMatrix(35, m_dStereo2LeftEye);

    uint8_t by[16];
    if (fnRead(19, by, 8) == 0) {
        std::lock_guard<std::mutex> guard(m_oKeptLock);
        m_fROIOffsetAngle[0] = QxRegValue::Get<float>(by);
        m_fROIOffsetAngle[1] = QxRegValue::Get<float>(by + 4);
    }
    if (fnRead(40, by, 12) == 0) {
        std::lock_guard<std::mutex> guard(m_oKeptLock);
        m_sAutoCoverParam.nSleepStep = QxWire::GetU32LE(by);
        m_sAutoCoverParam.nTotalWait = QxWire::GetU32LE(by + 4);
        m_sAutoCoverParam.nTolerance = QxWire::GetU32LE(by + 8);
    }
    struct SQxFlagKey {
        uint32_t nKey;
        std::atomic<bool>* pbFlag;
    };
    const SQxFlagKey sFlags[] = {{21, &m_bAutoCoverControl}, {42, &m_bCompress}, {50, &m_bLocalMapDataLoad},
                                 {56, &m_bISPAWB},           {57, &m_bISPCCM},   {58, &m_bISPBeautify}};
    for (const SQxFlagKey& s : sFlags) {
        if (fnRead(s.nKey, by, 1) == 0) {
            *s.pbFlag = by[0] != 0;
        }
    }
    if (fnRead(28, by, 4) == 0) {
        m_bLeftEyeOrigin = by[0] != 0;
    }
    int32_t nEnvLevel[2] = {-1, 0};
    if (fnRead(38, by, 8) == 0) {
        nEnvLevel[0] = static_cast<int32_t>(QxWire::GetU32LE(by));
        nEnvLevel[1] = static_cast<int32_t>(QxWire::GetU32LE(by + 4));
    }
    {
        std::lock_guard<std::mutex> guard(m_oKeptLock);
        m_nDetectEnvLevel[0] = nEnvLevel[0];
        m_nDetectEnvLevel[1] = nEnvLevel[1];
    }
    if (fnRead(41, by, 16) == 0) {
        std::lock_guard<std::mutex> guard(m_oKeptLock);
        m_dWorkRange[0] = QxRegValue::Get<double>(by);
        m_dWorkRange[1] = QxRegValue::Get<double>(by + 8);
    }
    if (fnRead(47, by, 4) == 0) {
        m_nLRRGBExpose = static_cast<int32_t>(QxWire::GetU32LE(by));
    }
}

void CQxXilinxTrellonDevice::_ReadServoSettings()
{
    uint8_t byInstalled = 0;
    if (m_pIDataStore != nullptr && m_pIDataStore->ReadAppData(43, &byInstalled, 1) == 0) {
        m_bServoInstalled = byInstalled != 0;
        m_bServoSettingExists = true;
    }
    // Heads with a swing motor carry a servo unless the setting says otherwise.
    if (!m_bServoInstalled && (m_bServoSettingExists || m_pISwingMotor == nullptr)) {
        return;
    }
    // {mode, pulse width A, pulse width B, speed cycle, move count, wait time}
    int32_t nBlock[6];
    const bool bRead = _ReadServoParams(nBlock) == 0;
    if (bRead) {
        std::memcpy(m_nServoParam, nBlock, sizeof(m_nServoParam));
    }
    if (!bRead || m_nServoParam[0] != 2) {
        if (m_nServoParam[0] != 1) {
            m_nServoParam[1] = 200000;
            m_nServoParam[2] = 50000;
        }
        m_nServoParam[3] = 2000000;
        m_nServoParam[5] = 10;
        m_nServoParam[4] = 100;
        m_nServoParam[0] = 2;
    }
    _WriteServoSpeedCycle(static_cast<uint32_t>(m_nServoParam[3]));
}

int CQxXilinxTrellonDevice::_ReadCamFeature()
{
    uint8_t byBlock[kCamFeatureBlockSize] = {};
    const int nRead = m_pICmdExecuter->ReadReg(0x120018, byBlock, sizeof(byBlock));
    PrintLog(QxLogUtils::keLogInfo, "keXilinxReg_Camera_Feature_Data %d", nRead);
    if (nRead == kFeatureNotSupported) {
        m_bSupportCamFeature = true;
        return 0;
    }
    if (nRead != 0) {
        return 0;
    }
    m_bSupportCamFeature = true;
    CQxTrellonInfoInterface oInfo;
    SQxCamFeatureData sFeature{};
    if (oInfo.DecodeFrame(byBlock, static_cast<int32_t>(sizeof(byBlock)), &sFeature) != 0) {
        PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonDevice::Open camera feature block does not decode");
        return -1;
    }
    m_nCamFeatureFlags = sFeature.nFlags;
    m_nPupilDistance = sFeature.nPupilDistance;
    if ((sFeature.nFlags & 0x4) != 0) {
        m_bSupportSideCapture = true;
    }
    PrintLog(QxLogUtils::keLogInfo, "DeserializeFeature flags=%d, pupilDistance=%d", sFeature.nFlags,
             sFeature.nPupilDistance);
    // Flags bit 0x2 with a pupil distance of 90 or 130 switches static calibration on, and the
    // strobe with its anti-reflection gain type.
    if ((sFeature.nFlags & 0x2) != 0 && (sFeature.nPupilDistance == 90 || sFeature.nPupilDistance == 130) &&
        m_pILaserAlgo != nullptr) {
        m_pILaserAlgo->UseStaticCalibParam(true);
    }
    _ApplyStrobeProduct(sFeature.nFlags, sFeature.nPupilDistance);
    return 0;
}

// ---- Close, reconnect, heartbeat -----------------------------------------------------------

int CQxXilinxTrellonDevice::Close()
{
    _AbortReconnect();
    if (m_pICmdExecuter == nullptr) {
        return 0;
    }
    const CQxFailFastScope oFailFast;
    if (QxGlobalSetting::GetSetting()->bStopStreamOnRelease != 0 && m_bCapturing) {
        // A head that does not answer gets no stream command: it would only wait out its time-out.
        if (m_pICmdExecuter->IsAnswering()) {
            m_pICmdExecuter->SendCommandNoReply(keXilinxCmd_StopStream, nullptr, 0);
        }
        _PauseProcessLoop();
        m_bCapturing = false;
    }
    PrintLog(QxLogUtils::keLogInfo, "Close Device");
    _DrainQueues();
    if (m_pIStrobeLaser != nullptr) {
        m_pIStrobeLaser->TurnOnStrobeLaser(false);
    }
    return 0;
}

int CQxXilinxTrellonDevice::ReConnectDevice()
{
    if (m_bStopped) {
        PrintLog(QxLogUtils::keLogWarning, "CQxXilinxTrellonDevice::ReConnectDevice after Stop");
        return QXLD_E_FAILED;
    }
    if (m_pICmdExecuter == nullptr || m_bOtherHead) {
        return QXLD_E_FAILED;
    }
    const uint32_t nCloseCount = m_nCloseCount;
    // The operation mutex may be held by a long operation: wait for it in short steps so a
    // Stop or Close meanwhile is seen. The claim keeps a host thread that calls in a loop from
    // taking it again and again before us.
    std::unique_lock<CQxOperationLock> lock(m_oOperationMutex, std::defer_lock);
    CQxOperationLock::CQxClaim oClaim(m_oOperationMutex);
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer of GCC 12 does not see a lock taken by a timed wait (it misses
    // pthread_mutex_clocklock) and then reports its unlock and races on what it guards: short
    // plain tries keep its view of the lock right.
    while (!lock.try_lock()) {
        if (_ReconnectAborted(nCloseCount)) {
            return QXLD_E_FAILED;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
#else
    while (!lock.try_lock_for(std::chrono::milliseconds(20))) {
        if (_ReconnectAborted(nCloseCount)) {
            return QXLD_E_FAILED;
        }
    }
#endif
    oClaim.Withdraw();
    if (_ReconnectAborted(nCloseCount) || m_pICmdExecuter == nullptr) {
        return QXLD_E_FAILED;
    }
    char szIP[sizeof(m_sDeviceInfo.szDeviceIP) + 1] = {};
    std::memcpy(szIP, m_sDeviceInfo.szDeviceIP, sizeof(m_sDeviceInfo.szDeviceIP));
    in_addr sAddr{};
    if (inet_pton(AF_INET, szIP, &sAddr) != 1) {
        PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonDevice::ReConnectDevice bad address \"%s\"", szIP);
        return QXLD_E_BAD_IP;
    }
    uint8_t byIP[4];
    std::memcpy(byIP, &sAddr.s_addr, 4);
    // One try, bounded by the client's connect time-out.
    int nResult = m_pICmdExecuter->ReConnect(byIP);
    if (nResult != 0) {
        return nResult;
    }
    // Answers count only on this connection, and only once its head is found to be ours.
    const uint32_t nConnection = m_pICmdExecuter->Liveness().nConnection;
    // A connection is not an answer: a hung head's stack takes it. Once one of the commands
    // below has timed out the rest fail at once, so a stop waiting for this ends soon.
    const CQxFailFastScope oFailFast;
    if (_ReconnectAborted(nCloseCount)) {
        return nResult;
    }
    if (!_ReconnectedHeadIsOurs()) {
        return QXLD_E_FAILED;
    }
    {
        std::lock_guard<std::mutex> guard(m_oHeartBeatLock);
        const CQxXilinxDeviceTCPTransfer::SQxLiveness sLive = m_pICmdExecuter->Liveness();
        if (sLive.nConnection != nConnection || !sLive.bConnected) {
            return QXLD_E_OFFLINE;  // dropped again after it answered
        }
        m_nTrustedConnection = nConnection;
        m_nHeartBeatFailCount = 0;
        m_bOnline = true;  // it answered on this connection
    }
    if (_ReconnectAborted(nCloseCount)) {
        return nResult;
    }
    uint32_t nStream = 0;
    nResult = _ReadU32(0x200018, &nStream);
    if (nResult == 0) {
        // The head's word wins; a stream it still runs is started again on the new link.
        const bool bHeadRunning = nStream != 0;
        m_bCapturing = bHeadRunning;
        if (bHeadRunning && !_ReconnectAborted(nCloseCount)) {
            // The head counts its frames from 0 again; our indexes go on from the last one.
            ++m_nStreamRestarts;
            nResult = m_pICmdExecuter->SendCommandNoReply(keXilinxCmd_StartStream, nullptr, 0);
        }
    }
    return nResult;
}

bool CQxXilinxTrellonDevice::_ReconnectedHeadIsOurs()
{
    uint8_t byKind[2];
    QxWire::PutU16LE(byKind, keXilinxNet_DeviceInfo);
    QxRef<IQxMemBlock> pReply;
    if (m_pICmdExecuter->SendCommand(keXilinxCmd_Network, byKind, sizeof(byKind), pReply.Out()) != 0) {
        return false;
    }
    SQxMemBlockInfo sInfo{};
    if (!pReply || !pReply->Lock(&sInfo)) {
        return true;  // it answered, with nothing to compare
    }
    SQxLdEyeDeviceInfoEx sFresh{};
    const bool bParsed = ParseDeviceInfoReply(sInfo.pData, sInfo.nLength, nullptr, &sFresh);
    pReply->Unlock();
    if (!bParsed) {
        return true;
    }
    char szOurs[sizeof(m_sDeviceInfo.sBase.szSN) + 1] = {};
    char szFound[sizeof(sFresh.sBase.szSN) + 1] = {};
    std::memcpy(szOurs, m_sDeviceInfo.sBase.szSN, sizeof(m_sDeviceInfo.sBase.szSN));
    std::memcpy(szFound, sFresh.sBase.szSN, sizeof(sFresh.sBase.szSN));
    // Its calibration and everything else read at open would be another head's: not taken over.
    if (szOurs[0] != '\0' && std::strcmp(szOurs, szFound) != 0) {
        m_bOtherHead = true;
        PrintLog(QxLogUtils::keLogError,
                 "Device %.*s: head with serial %s found instead of %s; not taken over until the device is closed "
                 "and opened again",
                 static_cast<int>(sizeof(m_sDeviceInfo.szDeviceIP)), m_sDeviceInfo.szDeviceIP, szFound, szOurs);
        return false;
    }
    std::memcpy(m_sDeviceInfo.szFirmwareVersion, sFresh.szFirmwareVersion, sizeof(m_sDeviceInfo.szFirmwareVersion));
    return true;
}

int64_t CQxXilinxTrellonDevice::HeartBeatDueInMs()
{
    if (m_pICmdExecuter == nullptr || m_bOtherHead) {
        return -1;  // closed, or held offline: nothing to send
    }
    std::lock_guard<std::mutex> guard(m_oHeartBeatLock);
    const int64_t nPeriod = QxHeadTiming::Get().nHeartBeatMs;
    return std::max<int64_t>(0, nPeriod - MsSince(m_tLastHeartBeat));
}

bool CQxXilinxTrellonDevice::CheckHeartBeat()
{
    // Never waits: not for the operation mutex a host call may hold, not for a command in
    // flight, so one head's silence is noticed on time and no other head's check waits for it.
    if (m_pICmdExecuter == nullptr || m_bOtherHead) {
        return false;
    }
    bool bResult = true;
    bool bSend = false;
    {
        std::lock_guard<std::mutex> guard(m_oHeartBeatLock);
        if (m_bBeating || MsSince(m_tLastHeartBeat) < static_cast<int64_t>(QxHeadTiming::Get().nHeartBeatMs)) {
            return true;
        }
        m_bBeating = true;
        bSend = _JudgeLocked(&bResult);
    }
    // Outside the lock: a send that finds the connection gone reports the drop at once.
    const int nSend = bSend ? m_pICmdExecuter->TrySendHeartBeat() : 0;
    int nNotify = 0;
    {
        std::lock_guard<std::mutex> guard(m_oHeartBeatLock);
        // Stamped after the send: the next check finds this heartbeat owed since before it.
        m_tLastHeartBeat = std::chrono::steady_clock::now();
        m_bBeating = false;
        if (nSend == QXLD_E_OFFLINE) {
            m_nHeartBeatFailCount = 0;
            m_bOnline = false;
            bResult = false;
            PrintLog(QxLogUtils::keLogError, "Device Offline");
        }
        const bool bOnline = m_bOnline;
        if (bOnline != m_bLastOnline.exchange(bOnline)) {
            nNotify = bOnline ? 2 : 4;
        }
    }
    if (nNotify != 0) {
        _NotifyStatus(nNotify);
        if (nNotify == 2) {
            _NotifySwingAlarm();
        }
    }
    return bResult;
}

bool CQxXilinxTrellonDevice::_JudgeLocked(bool* pbResult)
{
    const CQxXilinxDeviceTCPTransfer::SQxLiveness s = m_pICmdExecuter->Liveness();
    const int64_t nPreviousNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(m_tLastHeartBeat.time_since_epoch()).count();
    if (!s.bConnected) {
        // The drop was reported; only a reconnect's answer brings the head back.
        m_nHeartBeatFailCount = 0;
        m_bOnline = false;
        *pbResult = false;
        PrintLog(QxLogUtils::keLogError, "Device Offline");
        return false;
    }
    if (s.nConnection != m_nBeatConnection) {
        m_nBeatConnection = s.nConnection;  // a new connection: its head's answers count from here
        m_nHeartBeatFailCount = 0;
        return true;
    }
    if (s.nOwedSinceNs != 0 && s.nOwedSinceNs <= nPreviousNs) {
        // Owed a whole period and not a word since, heartbeat or a host's command alike.
        PrintLog(QxLogUtils::keLogWarning, "Wait Ack Signal TimeOut");
        PrintLog(QxLogUtils::keLogError, "Check Failed %d", static_cast<int>(m_nHeartBeatFailCount));
        ++m_nHeartBeatFailCount;
        if (m_nHeartBeatFailCount >= 3) {
            m_bOnline = false;
            *pbResult = false;
        }
    } else if (s.nLastHeardNs > nPreviousNs) {
        m_nHeartBeatFailCount = 0;
        if (s.nConnection == m_nTrustedConnection) {
            m_bOnline = true;  // the head answered on the connection found to be ours
        }
    }
    return true;
}

int CQxXilinxTrellonDevice::OnStatusNotify(uint32_t nCode)
{
    {
        std::lock_guard<std::mutex> guard(m_oNotifyLock);
        if (m_pIDeviceNotify == nullptr) {
            return 0;
        }
    }
    if (nCode == 4) {
        // The notify hears "offline" now, so the heartbeat must report the way back online
        // even when it never saw the head offline itself (a reconnect can come first).
        std::lock_guard<std::mutex> guard(m_oHeartBeatLock);
        m_bOnline = false;
        m_bLastOnline = false;
    }
    _NotifyStatus(static_cast<int>(nCode));
    return 0;
}

// ---- End of a swing-scan capture -----------------------------------------------------------

void CQxXilinxTrellonDevice::AbortCapture()
{
    // The mirror parks at its rest angle before the cover may close over it.
    if (m_pISwingMotor != nullptr && m_bAutoRotateSwingToStopAngle) {
        const int nRotate = m_pISwingMotor->RotateSwingToStopAngle(true);
        if (nRotate != 0) {
            PrintLog(QxLogUtils::keLogWarning, "AbortCapture: swing not at its stop angle (%d)", nRotate);
        }
    }
    if (m_bAutoCoverControl) {
        // A covered colour camera would chase the dark with its automatic exposure and balance.
        if (m_pIRGBCamera != nullptr && m_pIRGBCamera->IsEnableRGB()) {
            m_pIRGBCamera->EnableRGBAutoExpose(false);
            m_pIRGBCamera->EnableRGBAWB(false);
        }
        CoverCamera(true);
    }
    m_pIStopSignal->Set();
}

int CQxXilinxTrellonDevice::WaitStopSignal()
{
    if (!m_pIStopSignal->Wait(static_cast<int>(QxHeadTiming::Get().nStopSignalWaitMs))) {
        PrintLog(QxLogUtils::keLogWarning, "Wait Stop Signal Time Out");
    }
    return _SwitchImageDataMode(m_bTransPicMode ? 1 : 0);
}

int CQxXilinxTrellonDevice::WaitStopDetectSignal()
{
    if (!_IsSwingMotorEnabled()) {
        AbortCapture();
        return 0;
    }
    if (!m_pIStopSignal->Wait(static_cast<int>(QxHeadTiming::Get().nStopDetectWaitMs))) {
        PrintLog(QxLogUtils::keLogWarning, "Wait Stop Signal Time Out");
    }
    return 0;
}

// ---- 3D reference and height compensation ------------------------------------------------

void CQxXilinxTrellonDevice::_Load3DReference()
{
    int32_t nInts[3] = {};
    if (m_pIDebugInterface != nullptr && m_pIDebugInterface->Query3DRef(&nInts[0], &nInts[1], &nInts[2]) == 0) {
        m_pFrameParamData->SetConvertParamInts(nInts);
        return;
    }
    uint8_t byRef[24];
    if (m_pICalibDataOpera == nullptr || m_pICalibDataOpera->Read3DRef(byRef) != 0) {
        return;
    }
    for (uint32_t i = 0; i < 2; ++i) {
        nInts[i] = static_cast<int32_t>(std::lround(QxRegValue::Get<double>(byRef + 8 * i) * 1024.0 + 0.5));
    }
    m_pFrameParamData->SetConvertParamInts(nInts);
}

void CQxXilinxTrellonDevice::_LoadCompensation()
{
    std::vector<uint8_t> vetArea(kCompensateDataBytes);
    const int nRead = ReadDataArea(m_pICmdExecuter, kCompensateDataArea, vetArea.data(), kCompensateDataBytes, nullptr,
                                   0, keXilinxCmd_ReadDataArea);
    if (nRead != 0) {
        PrintLog(QxLogUtils::keLogWarning, "CQxXilinxTrellonDevice::Open compensation area not read %d", nRead);
        return;
    }
    std::vector<float> vetP;
    std::vector<float> vetQ;
    if (QxParseCompensateData(vetArea.data(), vetArea.size(), &vetP, &vetQ) != 0 || vetP.empty()) {
        return;
    }
    m_spCompensation =
        std::make_shared<const std::vector<SQxHeightCompensation>>(QxBuildHeightCompensation(vetP, vetQ));
}
