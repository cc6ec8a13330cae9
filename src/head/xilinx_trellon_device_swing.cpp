// The head device's uses of its swing-motor board: creation (at open or by the swing search),
// the alarm status, the laser forwarders and the linear-actuator cover.
#include "head/features/hardware_laser_light.h"
#include "head/features/swing_motor_cover_interface.h"
#include "head/features/xilinx_dev_swing_motor_device.h"
#include "head/xilinx_device_data_store.h"
#include "head/xilinx_trellon_device.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "qxld/qxld_errors.h"

using QxLogUtils::PrintLog;

namespace {

// Routes swing, laser and cover requests to whichever object can serve them. Much depends on
// m_pISwingMotor, which is set only when the capability word has the swing bit: laser switching
// prefers it over the laser-light controller, and cover calls ask it for the cover interface, with
// a servo as the other way to cover the camera. Where nothing can serve a request, the caller gets
// false or QXLD_E_NOT_SUPPORTED.
constexpr uint32_t kCapSwingMotor = 0x200;
constexpr uint32_t kSwingAlarmBit = 0x2000;
constexpr int kStatusSwingAlarm = 26;
constexpr int kCoverBusyCapturing = -79906;

}  // namespace

// False covers two cases: no board, and a board whose motor is switched off.
bool CQxXilinxTrellonDevice::_IsSwingMotorEnabled() const
{
    return m_pISwingMotor != nullptr && m_pISwingMotor->IsEnableSwingMotor();
}

// Reports nothing back, so a caller tests m_pISwingMotor afterwards. The board is given the
// command channel and the data store as they are now, so both must be set up before this runs, and
// so must m_nCapability.
void CQxXilinxTrellonDevice::_CreateSwingMotor()
{
    if (m_pISwingMotor != nullptr || (m_nCapability & kCapSwingMotor) == 0) {
        return;
    }
    IQxSwingMotorDevice* pISwing = nullptr;
    if (!QxCreateXilinxDevSwingMotorDevice(m_pICmdExecuter, this, m_pIDataStore, &pISwing)) {
        PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonDevice swing motor not made");
        return;
    }
    m_pISwingMotor = pISwing;
}

// Keeps no memory of earlier alarms: while the bit stays set, each call notifies again.
void CQxXilinxTrellonDevice::_NotifySwingAlarm()
{
    if (m_pISwingMotor == nullptr) {
        return;
    }
    {
        // The lock covers only the look at the listener. The board query and _NotifyStatus run
        // without it, so a slow answer holds nobody up; with no listener the board is not asked at
        // all.
        std::lock_guard<std::mutex> guard(m_oNotifyLock);
        if (m_pIDeviceNotify == nullptr) {
            return;
        }
    }
    int32_t nError = 0;
    const int32_t nStatus = m_pISwingMotor->QuerySwingStatusEx(&nError);
    if ((static_cast<uint32_t>(nStatus) & kSwingAlarmBit) != 0) {
        _NotifyStatus(kStatusSwingAlarm);
    }
}

// A head without a swing board is not an error: the result is 0 and *pbFound is false. When an
// error code is returned, *pbFound has not been written.
int CQxXilinxTrellonDevice::FindSwing(bool* pbFound)
{
    // One search at a time, so racing callers end with one swing object.
    std::lock_guard<CQxOperationLock> guard(m_oOperationMutex);
    if (m_pISwingMotor != nullptr) {
        if (pbFound != nullptr) {
            *pbFound = true;
        }
        return 0;
    }
    if (m_pICmdExecuter == nullptr) {
        return QXLD_E_NOT_OPEN;
    }
    // Read into a local rather than through _ReadHeadIdentity, which would set the capability word
    // to 0 on a failed read and so lose the known features.
    uint32_t nCapability = 0;
    const int nResult = _ReadU32(0x100034, &nCapability);
    if (nResult != 0) {
        return nResult;
    }
    m_nCapability = nCapability;
    _CreateSwingMotor();
    if (pbFound != nullptr) {
        *pbFound = m_pISwingMotor != nullptr;
    }
    return 0;
}

// ---- Laser light ------------------------------------------------------------------------------
// A swing board switches the laser itself; other heads go through the laser-light controller.
// Turn-off and its query always pick the same object, so a read value restores the same state.

bool CQxXilinxTrellonDevice::IsSupportTurnOffLaserLight()
{
    if (m_pISwingMotor != nullptr) {
        return true;
    }
    // Support needs both a successful query and a true flag; a failed query counts as no support.
    bool bSupport = false;
    return m_pILaserLight != nullptr && m_pILaserLight->IsSupportTurnOffLaserLight(&bSupport) == 0 && bSupport;
}

// The flag is handed on unchanged on both routes, and IsTurnOffLaserLight hands the answer back
// unchanged. A change of sense in one of the two methods needs the same change in the other.
int CQxXilinxTrellonDevice::TurnOffLaserLight(bool bFlag)
{
    if (m_pISwingMotor != nullptr) {
        return m_pISwingMotor->EnableLaserLight(bFlag);
    }
    if (m_pILaserLight != nullptr) {
        return m_pILaserLight->TurnOffLaserLight(bFlag);
    }
    return QXLD_E_NOT_SUPPORTED;
}

bool CQxXilinxTrellonDevice::IsTurnOffLaserLight(int32_t* pnError)
{
    // Callers should pass an error pointer; without one the code goes nowhere.
    int32_t nLocal = 0;
    // From here on pn is never null. The code preset next survives only when neither object
    // exists, which tells that false from a real answer.
    int32_t* pn = pnError != nullptr ? pnError : &nLocal;
    *pn = QXLD_E_NOT_SUPPORTED;
    if (m_pISwingMotor != nullptr) {
        return m_pISwingMotor->IsEnableLaserLight(pn);
    }
    if (m_pILaserLight != nullptr) {
        return m_pILaserLight->IsTurnOffLaserLight(pn);
    }
    return false;
}

// Unlike turning off, the level depends on the laser-light controller alone: a swing board without
// that controller gives no support.
bool CQxXilinxTrellonDevice::IsSupportChangeLaserLightLevel()
{
    bool bSupport = false;
    return m_pILaserLight != nullptr && m_pILaserLight->IsSupportChangeLaserLightLevel(&bSupport) == 0 && bSupport;
}

// A failure returns 0 to 0, so only the error code tells it from a real range. The limits are read
// into locals and taken over together on success.
SQxLdLaserLightRange CQxXilinxTrellonDevice::GetExtLaserLightRange(int32_t* pnError)
{
    SQxLdLaserLightRange sRange{0, 0};
    int nResult = QXLD_E_NOT_SUPPORTED;
    if (m_pILaserLight != nullptr) {
        int32_t nMin = 0;
        int32_t nMax = 0;
        nResult = m_pILaserLight->GetExtLaserLightRange(&nMin, &nMax);
        if (nResult == 0) {
            sRange = SQxLdLaserLightRange{nMin, nMax};
        }
    }
    if (pnError != nullptr) {
        *pnError = nResult;
    }
    return sRange;
}

// The controller does the work even when a swing board exists; its first argument only says
// whether there is one. GetLaserLightLevel passes the same argument, so both address the same
// laser.
int CQxXilinxTrellonDevice::SetLaserLightLevel(int32_t nLevel)
{
    if (m_pILaserLight == nullptr) {
        return QXLD_E_NOT_SUPPORTED;
    }
    return m_pILaserLight->SetLaserLightLevel(m_pISwingMotor != nullptr, nLevel);
}

int32_t CQxXilinxTrellonDevice::GetLaserLightLevel(int32_t* pnError)
{
    int32_t nLevel = 0;
    int nResult = QXLD_E_NOT_SUPPORTED;
    if (m_pILaserLight != nullptr) {
        nResult = m_pILaserLight->GetLaserLightLevel(m_pISwingMotor != nullptr, &nLevel);
        // Drops whatever a failed call may have left in nLevel, so the caller gets 0.
        if (nResult != 0) {
            nLevel = 0;
        }
    }
    if (pnError != nullptr) {
        *pnError = nResult;
    }
    return nLevel;
}

// ---- Linear-actuator cover --------------------------------------------------------------------

IQxSwingMotorCoverInterface* CQxXilinxTrellonDevice::_SwingCover() const
{
    // dynamic_cast gives null for a null pointer as well as for a board without the cover
    // interface, so callers need a single test for both.
    return dynamic_cast<IQxSwingMotorCoverInterface*>(m_pISwingMotor);
}

bool CQxXilinxTrellonDevice::IsSupportLinearActuatorCover()
{
    IQxSwingMotorCoverInterface* pICover = _SwingCover();
    return pICover != nullptr && pICover->IsSupportLinearActuatorCover();
}

// A swing board alone counts only while no servo setting exists: with a setting present and no
// servo installed, the answer is false unless the actuator cover is supported.
bool CQxXilinxTrellonDevice::IsSupportCoverCamera()
{
    return IsSupportLinearActuatorCover() || m_bServoInstalled || (!m_bServoSettingExists && m_pISwingMotor != nullptr);
}

int CQxXilinxTrellonDevice::CoverCamera(bool bCover)
{
    if (!IsSupportLinearActuatorCover()) {
        return _ServoCoverCamera(bCover);
    }
    // Refused only when both hold, capturing and an enabled motor. m_pISwingMotor needs no null
    // test, because the support check above already went through it.
    if (m_bCapturing && m_pISwingMotor->IsEnableSwingMotor()) {
        return kCoverBusyCapturing;
    }
    IQxSwingMotorCoverInterface* pICover = _SwingCover();
    const int nResult = bCover ? pICover->CloseCover() : pICover->OpenCover();
    // Updated only after success, since IsCoverCamera answers from this flag without asking the
    // board.
    if (nResult == 0) {
        m_bLinearCovered = bCover;
    }
    return nResult;
}

// Without the actuator cover the state is worked out: covered means that the width in the register
// equals m_nServoParam[1] exactly. With it, the last successful CoverCamera decides. A null
// pbCovered is accepted.
int CQxXilinxTrellonDevice::IsCoverCamera(bool* pbCovered)
{
    if (!IsSupportLinearActuatorCover()) {
        uint32_t nWidth = 0;
        const int nResult = _ReadU32(0x530004, &nWidth);
        if (nResult == 0 && pbCovered != nullptr) {
            // Taken after the register read, so the servo parameters are not locked during network
            // traffic.
            std::lock_guard<std::mutex> guard(m_mtxServo);
            *pbCovered = nWidth == static_cast<uint32_t>(m_nServoParam[1]);
        }
        return nResult;
    }
    if (pbCovered != nullptr) {
        *pbCovered = m_bLinearCovered;
    }
    return 0;
}

// Asks only for the interface and not for IsSupportLinearActuatorCover: this call is what turns
// support on, so that test would block it.
int CQxXilinxTrellonDevice::SetSupportLinearActuatorDevice(bool bSupport)
{
    IQxSwingMotorCoverInterface* pICover = _SwingCover();
    if (pICover == nullptr) {
        return QXLD_E_NOT_SUPPORTED;
    }
    return bSupport ? pICover->SetSupportLinearActuatorOn() : pICover->SetSupportLinearActuatorOff();
}

// Like the other plain actuator commands here, it needs only the interface; whether support is
// switched on is not checked at this level.
int CQxXilinxTrellonDevice::LinearActuatorFindZero()
{
    IQxSwingMotorCoverInterface* pICover = _SwingCover();
    return pICover != nullptr ? pICover->LinearActuatorFindZero() : QXLD_E_NOT_SUPPORTED;
}

int CQxXilinxTrellonDevice::LinearActuatorMFindZero()
{
    IQxSwingMotorCoverInterface* pICover = _SwingCover();
    return pICover != nullptr ? pICover->LinearActuatorMFindZero() : QXLD_E_NOT_SUPPORTED;
}

int CQxXilinxTrellonDevice::EnableLinearActuatorCover(bool bEnable)
{
    IQxSwingMotorCoverInterface* pICover = _SwingCover();
    return pICover != nullptr ? pICover->EnableLinearActuatorCover(bEnable) : QXLD_E_NOT_SUPPORTED;
}

int CQxXilinxTrellonDevice::IsEnableLinearActuatorCover(bool* pbEnabled)
{
    IQxSwingMotorCoverInterface* pICover = _SwingCover();
    if (pICover == nullptr) {
        return QXLD_E_NOT_SUPPORTED;
    }
    bool bEnabled = false;
    const int nResult = pICover->IsEnableLinearActuatorCover(&bEnabled);
    // Written even when the query fails, unlike the getters below, so callers must look at the
    // result before the flag.
    if (pbEnabled != nullptr) {
        *pbEnabled = bEnabled;
    }
    return nResult;
}

int CQxXilinxTrellonDevice::LinearActuatorSaveClosePos()
{
    IQxSwingMotorCoverInterface* pICover = _SwingCover();
    return pICover != nullptr ? pICover->LinearActuatorSaveClosePos() : QXLD_E_NOT_SUPPORTED;
}

int CQxXilinxTrellonDevice::SetOpenCoverRound(uint8_t nRound)
{
    if (!IsSupportLinearActuatorCover()) {
        return QXLD_E_NOT_SUPPORTED;
    }
    // The second _SwingCover call needs no null test: support was true only because the interface
    // was found.
    return _SwingCover()->SetOpenCoverRound(static_cast<int8_t>(nRound));
}

// *pnRound changes only on success, and a null pointer still returns the board's code.
// GetDustOpenAngle and GetCloseCoverOffset follow the same rule.
int CQxXilinxTrellonDevice::GetOpenCoverRound(int32_t* pnRound)
{
    if (!IsSupportLinearActuatorCover()) {
        return QXLD_E_NOT_SUPPORTED;
    }
    int8_t n = 0;
    const int nResult = _SwingCover()->GetOpenCoverRound(&n);
    if (nResult == 0 && pnRound != nullptr) {
        *pnRound = n;
    }
    return nResult;
}

int CQxXilinxTrellonDevice::SetDustOpenAngle(uint8_t nOpening)
{
    if (!IsSupportLinearActuatorCover()) {
        return QXLD_E_NOT_SUPPORTED;
    }
    return _SwingCover()->SetDustOpenAngle(static_cast<int8_t>(nOpening));
}

int CQxXilinxTrellonDevice::GetDustOpenAngle(int32_t* pnOpening)
{
    if (!IsSupportLinearActuatorCover()) {
        return QXLD_E_NOT_SUPPORTED;
    }
    int8_t n = 0;
    const int nResult = _SwingCover()->GetDustOpenAngle(&n);
    if (nResult == 0 && pnOpening != nullptr) {
        *pnOpening = n;
    }
    return nResult;
}

int CQxXilinxTrellonDevice::SetCloseCoverOffset(uint16_t nOffset)
{
    if (!IsSupportLinearActuatorCover()) {
        return QXLD_E_NOT_SUPPORTED;
    }
    return _SwingCover()->SetCloseCoverOffset(nOffset);
}

int CQxXilinxTrellonDevice::GetCloseCoverOffset(int32_t* pnOffset)
{
    if (!IsSupportLinearActuatorCover()) {
        return QXLD_E_NOT_SUPPORTED;
    }
    // The board's value is a signed 16-bit number, and widening keeps its sign: -5 arrives as -5.
    int16_t n = 0;
    const int nResult = _SwingCover()->GetCloseCoverOffset(&n);
    if (nResult == 0 && pnOffset != nullptr) {
        *pnOffset = n;
    }
    return nResult;
}
