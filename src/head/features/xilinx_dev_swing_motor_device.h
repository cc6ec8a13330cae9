// The host-side object of a swing head's motor board: the swinging mirror, the line laser the
// board switches and dims, its maintenance commands and the dust cover. Every board command is
// a motor frame in head command 18 (swing_motor_protocol.h); the swing registers from 0x500000
// go through the executor; a few settings live in the head's data store.
//
// Thread safety: every motor frame is sent under the device's operation lock, which also
// guards the sequence byte; the motor mutex serialises the speed and rotation sequences; the
// ready waits poll without either lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "head/features/swing_motor_cover_interface.h"
#include "head/features/swing_motor_debug_interface.h"
#include "head/features/swing_motor_device.h"

class CQxXilinxEyeCmdExecuter;
class IQxDeviceAppDataStore;
class IQxKestrinDevice;
class IQxTrellonDevice;

constexpr int kSwingErrRange = -79945;
constexpr int kSwingErrCapturing = -79971;
constexpr int kSwingErrNotSupported = -80000;
constexpr int kSwingErrBadArgument = -79931;
constexpr int kSwingErrPieceRefused = -79915;  // the board answered a firmware piece with another word
constexpr int kSwingErrSPIMarker = -79916;
constexpr uint32_t kSwingPieceAccepted = 21331;  // 0x5353

// Data-store keys of the swing settings.
constexpr uint32_t kSwingKeyStopAngle = 8;
constexpr uint32_t kSwingKeyEndAngleThres = 18;
constexpr uint32_t kSwingKeyAngleSpeed = 44;
constexpr uint32_t kSwingKeyBackAngleSpeed = 45;
constexpr uint32_t kSwingKeyRotateThres = 46;

class CQxXilinxDevSwingMotorDevice : public IQxSwingMotorDevice,
                                     public IQxSwingMotorDebugInterface,
                                     public IQxSwingMotorCoverInterface {
public:
    CQxXilinxDevSwingMotorDevice() = default;

    // Runs once; false leaves an object that must not be used.
    bool Init(CQxXilinxEyeCmdExecuter* pIExecuter, IQxTrellonDevice* pIDevice, IQxDeviceAppDataStore* pIStore);

    // ---- IQxSwingMotorDevice ----
    int EnableSwingMotor(bool bEnable) override;
    bool IsEnableSwingMotor() override { return m_bEnable; }
    int EnableLaserLight(bool bOn) override;
    bool IsEnableLaserLight(int32_t* pnError = nullptr) override;
    int SetLaserLight(uint32_t nLevel) override;
    int32_t GetLaserLight(int32_t* pnError = nullptr) override;
    int SetSwingAngleSpeed(int32_t nSpeed) override;
    int GetSwingAngleSpeed(int32_t* pnSpeed) override;
    int SetSwingBackAngleSpeed(int32_t nSpeed) override;
    int GetSwingBackAngleSpeed(int32_t* pnSpeed) override;
    int ApplySwingAngleSpeed() override;
    int GetSwingAngleSpeedRange(int32_t* pnMin, int32_t* pnMax) override;
    int EnableCheckSwingAngleSpeed(bool bEnable) override;
    bool IsEnableCheckSwingAngleSpeed() override { return m_bCheckSpeed; }
    int GetSwingMaxAngle(int32_t* pnAngle) override;
    int SetSwingMotorAngle(int32_t nStart, int32_t nEnd) override;
    int GetSwingMotorAngle(int32_t* pnStart, int32_t* pnEnd) override;
    int SetSwingCurPosToMotorStartPos() override;
    int SetSwingCurPosToMotorEndPos() override;
    int RotateSwing(float fAngle, bool bWait) override;
    int RotateSwingToStopAngle(bool bWait) override;
    int RotateSwingToStartPos(bool bWait) override;
    int SetSwingScanMode(int32_t nMode) override;
    int32_t GetSwingScanMode() override { return m_nScanMode; }
    int SetSwingStopTime(uint32_t nMs) override;
    int32_t GetSwingCurPos(int32_t* pnError = nullptr) override;
    float GetSwingCurAngle(int32_t* pnError = nullptr) override;
    int GetSwingMotorInfo(SQxLdSwingMotorInfo* pInfo) override;
    int SetSwingZeroPos() override;
    int SetSwingLeftLimit() override;
    int SetSwingRightLimit() override;
    int SwingMoveLeft() override;
    int SwingMoveRight() override;
    bool IsSwingReady(int32_t* pnError = nullptr) override;
    int WaitSwingReady() override;
    int32_t QuerySwingStatus(int32_t* pnError = nullptr) override;
    int32_t QuerySwingStatusEx(int32_t* pnError = nullptr) override;
    int32_t QueryMotorZero(int32_t* pnError = nullptr) override;
    int SetSwingEndAngleThres(float fThres) override;
    float GetSwingEndAngleThres() override;
    int SetSwingStopAngle(int32_t nAngle) override;
    int32_t GetSwingStopAngle() override;
    int32_t GetSwingVersionCode() override;
    int StopSwing() override;
    void SetSwingRotateDirect(int32_t nDirect) override;
    int32_t GetSwingRotateDirect() override { return m_nRotateDirect; }
    int SetSwingMotorWorkRange(double dNear, double dFar) override;
    int GetSwingMotorWorkRange(double* pdNear, double* pdFar) override;
    int ApplySwingMotorWorkRange() override;
    int UnsupportedOperation() override { return kSwingErrNotSupported; }
    int SetSwingCalibParam(int32_t nA, int32_t nB, float fC, float fD) override;
    int GetSwingCalibParam(int32_t* pnA, int32_t* pnB, float* pfC, float* pfD) override;
    int EnableSaveSwingParam(bool bEnable) override;
    int SetRoateAngleThres(float fThres) override;
    float GetRoateAngleThres() override { return m_fRotateThres; }

    // ---- IQxSwingMotorDebugInterface ----
    int SetSpeedPI(uint8_t byP, uint8_t byI) override;
    int GetSpeedPI(uint8_t* pbyP, uint8_t* pbyI) override;
    int SetCurrentPI(uint8_t byP, uint8_t byI) override;
    int GetCurrentPI(uint8_t* pbyP, uint8_t* pbyI) override;
    int EnableSwingAdjustPI(bool bEnable) override;
    int UpdateSwing(const char* szPath) override;
    int WriteSwingData(const uint8_t* pData, uint32_t nLength) override;
    int SetSwingSpeedFactor(float fFactor) override;
    int ResetSwing() override;
    int RebootSwing() override;
    int FindMotorZero() override;
    int MotorSelfCheck() override;
    int GetSwingDevLog(uint8_t* pBuffer, int32_t* pnLength) override;
    int CheckSwingSPIComm() override;

    // ---- IQxSwingMotorCoverInterface ----
    int EnableLinearActuatorCover(bool bEnable) override;
    int IsEnableLinearActuatorCover(bool* pbEnabled) override;
    int OpenCover() override;
    int CloseCover() override;
    int LinearActuatorFindZero() override;
    int LinearActuatorMFindZero() override;
    int SetOpenCoverRound(int8_t nRound) override;
    int GetOpenCoverRound(int8_t* pnRound) override;
    int SetDustOpenAngle(int8_t nOpening) override;
    int GetDustOpenAngle(int8_t* pnOpening) override;
    int SetCloseCoverOffset(uint16_t nOffset) override;
    int GetCloseCoverOffset(int16_t* pnOffset) override;
    int SetSupportLinearActuatorOn() override;
    int SetSupportLinearActuatorOff() override;
    bool IsSupportLinearActuatorCover() override { return m_bLinearActuator; }
    int LinearActuatorSaveClosePos() override;

    // The sequence byte the next frame carries (tests).
    uint8_t SequenceForTest();

protected:
    ~CQxXilinxDevSwingMotorDevice() override;

private:
    // ---- Board protocol (xilinx_dev_swing_motor_protocol.cpp) ----
    uint32_t _SendMotorCommand(uint32_t nCommand, bool bHasValue, int32_t nValue, int* pnError);
    uint32_t _SendMotorCommand(uint32_t nCommand, int* pnError) { return _SendMotorCommand(nCommand, false, 0, pnError); }
    int _PostMotorCommand(uint32_t nCommand, bool bHasValue = false, int32_t nValue = 0);
    int _PostMotorCommand(uint32_t nCommand, int32_t nValue) { return _PostMotorCommand(nCommand, true, nValue); }
    // Waits for the motor unless it reports a motor error, then posts the command.
    int _PostWhenReady(uint32_t nCommand);
    uint32_t _SendMotorData(uint32_t nCommand, const uint8_t* pData, uint32_t nLength, int* pnError);
    // Sends a frame (tries, sequence byte) under the device lock; the answer when a reply is asked.
    int _SendFrame(std::vector<uint8_t>& vetFrame, bool bReply, uint32_t* pnAnswer);
    int _QueryMotorState(int* pnState);
    int _QueryCoverMotorState(int* pnState);
    int _WaitCoverReady();
    int _WaitReady(bool bCover);

    // ---- Speeds and rotation (xilinx_dev_swing_motor_motion.cpp) ----
    int32_t _ToAngleSpeed(uint32_t nRaw) const;
    int _ApplyAngleSpeed(int32_t nSpeed);  // motor mutex held
    int _ReadAngleSpeed(int32_t* pnSpeed);  // motor mutex held
    int _RotateToAngle(float fAngle, bool bWait);
    void _UpdateRestTarget();
    // Back speed and the old speed around a move; motor mutex held.
    void _SwapToBackSpeed(int32_t* pnOldSpeed);
    bool _SpeedCheckFails(int32_t nSpeed) const;
    int _SetCurPosAs(bool bStart);
    // One jog step (left or right) at the scan speed, between two ready waits.
    int _MoveStep(uint32_t nCommand);
    // One 4-byte value of the data store; without a store: not supported.
    template <typename T>
    int _ReadStore(uint32_t nKey, T* pValue);
    template <typename T>
    int _WriteStore(uint32_t nKey, T value);
    int _ReadStoreFloat(uint32_t nKey, float* pfValue) { return _ReadStore(nKey, pfValue); }
    int _WriteStoreFloat(uint32_t nKey, float fValue) { return _WriteStore(nKey, fValue); }
    int _ReadStoreInt(uint32_t nKey, int32_t* pnValue) { return _ReadStore(nKey, pnValue); }
    int _WriteStoreInt(uint32_t nKey, int32_t nValue) { return _WriteStore(nKey, nValue); }

    // ---- Maintenance (xilinx_dev_swing_motor_debug.cpp) ----
    int _SendPieces(const uint8_t* pData, uint32_t nLength);
    int _SetPI(uint32_t nCommand, uint8_t byP, uint8_t byI);
    int _GetPI(uint32_t nCommand, uint8_t* pbyP, uint8_t* pbyI);

    // ---- Cover (xilinx_dev_swing_motor_cover.cpp) ----
    int _GuardedPost(uint32_t nCommand, int32_t nValue);
    int _CoverMove(bool bOpen);
    int _Answer256(uint32_t nAnswer, int nResult) const;

    std::atomic<bool> m_bEnable{false};
    // The owning head, without a reference (it owns us): a call on us holds the head counted.
    IQxKestrinDevice* m_pIDevice = nullptr;
    uint32_t m_nResolution = 0;
    float m_fSpeedScale = 0.0f;
    SQxLdSwingMotorInfo m_sInfo{};
    std::atomic<int32_t> m_nScanMode{2};
    float m_fRestTarget = 0.0f;
    bool m_bAnglesKnown = false;
    int32_t m_nRotateDirect = 0;
    CQxXilinxEyeCmdExecuter* m_pIExecuter = nullptr;  // one reference
    double m_dNear = 0.0;
    double m_dFar = 0.0;
    int32_t m_nVersion = 0;
    uint8_t m_bySequence = 1;  // device lock
    int32_t m_nMaxRawSpeed = 1333;
    IQxDeviceAppDataStore* m_pIStore = nullptr;  // one reference: the store outlives its head's end
    std::mutex m_oMotorMutex;
    // A motor sequence takes the head's lock first, then the motor mutex: captures call in
    // holding the head's lock, and every frame sent inside takes it again (it is recursive).
    class CMotorGuard {
    public:
        explicit CMotorGuard(CQxXilinxDevSwingMotorDevice& oOwner);
        ~CMotorGuard();
        CMotorGuard(const CMotorGuard&) = delete;
        CMotorGuard& operator=(const CMotorGuard&) = delete;

    private:
        CQxXilinxDevSwingMotorDevice& m_oOwner;
    };
    bool m_bCheckSpeed = true;
    bool m_bLinearActuator = false;
    float m_fRotateThres = 2.0f;
};

// Makes and initialises the swing object; false and null when initialisation fails.
bool QxCreateXilinxDevSwingMotorDevice(CQxXilinxEyeCmdExecuter* pIExecuter, IQxTrellonDevice* pIDevice,
                                       IQxDeviceAppDataStore* pIStore, IQxSwingMotorDevice** ppISwingMotor);
