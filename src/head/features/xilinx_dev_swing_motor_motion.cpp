// Speeds, rotations and the resting target of the swing object.
#include <cmath>
#include <cstring>

#include "head/chain/kestrin_device.h"
#include "head/device_app_data_store.h"
#include "head/features/swing_motor_protocol.h"
#include "head/features/xilinx_dev_swing_motor_device.h"
#include "head/xilinx_reg_value.h"
#include "kernel/log.h"

using QxLogUtils::PrintLog;

namespace {

// Used when the store has no readable back speed. It passes through the same range check in
// _ApplyAngleSpeed as a stored one.
constexpr int32_t kDefaultBackSpeed = 96;
// In degrees; the move to the start is skipped only when the distance is strictly below this.
constexpr float kStartPosNear = 5.0f;

}  // namespace

// m_oMotorMutex is not recursive, so code that holds this guard must call the underscore helpers
// and not a public method that builds its own guard, or the thread blocks on itself. Taking the
// two locks in the other order could deadlock with a capture that already holds the head's lock.
CQxXilinxDevSwingMotorDevice::CMotorGuard::CMotorGuard(CQxXilinxDevSwingMotorDevice& oOwner) : m_oOwner(oOwner)
{
    m_oOwner.m_pIDevice->Lock();
    m_oOwner.m_oMotorMutex.lock();
}

CQxXilinxDevSwingMotorDevice::CMotorGuard::~CMotorGuard()
{
    m_oOwner.m_oMotorMutex.unlock();
    m_oOwner.m_pIDevice->Unlock();
}

// ---- Data store ---------------------------------------------------------------------------------

template <typename T>
int CQxXilinxDevSwingMotorDevice::_ReadStore(uint32_t nKey, T* pValue)
{
    // On any failure *pValue keeps what the caller put there, so callers start from a known value.
    if (m_pIStore == nullptr) {
        return kSwingErrNotSupported;
    }
    uint8_t by[4];
    const int nResult = m_pIStore->ReadAppData(nKey, by, sizeof(by));
    if (nResult == 0) {
        *pValue = QxRegValue::Get<T>(by);
    }
    return nResult;
}

template <typename T>
int CQxXilinxDevSwingMotorDevice::_WriteStore(uint32_t nKey, T value)
{
    if (m_pIStore == nullptr) {
        return kSwingErrNotSupported;
    }
    uint8_t by[4];
    QxRegValue::Put<T>(by, value);
    return m_pIStore->WriteAppData(nKey, by, sizeof(by));
}

// The template bodies live in this source file, so these lines emit the float and int32_t versions
// that other sources link against. Another value type needs its own line here.
template int CQxXilinxDevSwingMotorDevice::_ReadStore<float>(uint32_t, float*);
template int CQxXilinxDevSwingMotorDevice::_ReadStore<int32_t>(uint32_t, int32_t*);
template int CQxXilinxDevSwingMotorDevice::_WriteStore<float>(uint32_t, float);
template int CQxXilinxDevSwingMotorDevice::_WriteStore<int32_t>(uint32_t, int32_t);

// ---- Speeds -------------------------------------------------------------------------------------

int32_t CQxXilinxDevSwingMotorDevice::_ToAngleSpeed(uint32_t nRaw) const
{
    // Rounds to the nearest whole speed: with a scale of 7, raw 100 gives 14.29 and so 14. The
    // scale starts at 0 and must be set before this is called.
    return static_cast<int32_t>(std::lround(static_cast<double>(nRaw) / static_cast<double>(m_fSpeedScale)));
}

bool CQxXilinxDevSwingMotorDevice::_SpeedCheckFails(int32_t nSpeed) const
{
    // Applies from version 29 on, the same limit at which GetSwingAngleSpeedRange reports 1 to
    // 192. With the check switched off, the range in m_sInfo still holds.
    return m_nVersion > 28 && m_bCheckSpeed && (nSpeed < 1 || nSpeed > 192);
}

int CQxXilinxDevSwingMotorDevice::_ApplyAngleSpeed(int32_t nSpeed)
{
    if (nSpeed < m_sInfo.nMinAngleSpeed) {
        PrintLog(QxLogUtils::keLogError, "Angle Speed Out of Range");
        return kSwingErrRange;
    }
    if (nSpeed > m_sInfo.nMaxAngleSpeed) {
        PrintLog(QxLogUtils::keLogError, "Angle Speed  Out of Range");
        return kSwingErrRange;
    }
    // The cached speed already matches, so neither a wait nor a frame is needed. This makes
    // repeated applies cheap, and it relies on the cache changing only after a successful command.
    if (nSpeed == m_sInfo.nAngleSpeed) {
        return 0;
    }
    int nResult = WaitSwingReady();
    if (nResult != 0) {
        return nResult;
    }
    // The product is truncated, then clamped, with the upper limit applied last. With a scale of
    // 7, speed 1 gives 7 and is raised to 14 (167 before version 18), while 200 gives 1400 and is
    // cut to m_nMaxRawSpeed, 1333 by default.
    int32_t nRaw = static_cast<int32_t>(static_cast<float>(nSpeed) * m_fSpeedScale);
    const int32_t nMinRaw = m_nVersion >= 18 ? 14 : 167;
    nRaw = std::max(nRaw, nMinRaw);
    nRaw = std::min(nRaw, m_nMaxRawSpeed);
    nResult = _PostMotorCommand(keSwingMotorCommand_SetSpeed, nRaw);
    if (nResult == 0) {
        // The cache holds the requested speed, not the clamped raw value.
        m_sInfo.nAngleSpeed = nSpeed;
    }
    return nResult;
}

int CQxXilinxDevSwingMotorDevice::_ReadAngleSpeed(int32_t* pnSpeed)
{
    int32_t nStored = 0;
    // The stored speed wins over the cached one, and the board is asked last. A stored value comes
    // back without a range check, so callers check it or leave that to _ApplyAngleSpeed.
    if (_ReadStoreInt(kSwingKeyAngleSpeed, &nStored) == 0) {
        *pnSpeed = nStored;
        return 0;
    }
    if (m_sInfo.nAngleSpeed != 0) {
        *pnSpeed = m_sInfo.nAngleSpeed;
        return 0;
    }
    int nResult = 0;
    const uint32_t nRaw = _SendMotorCommand(keSwingMotorCommand_GetSpeed, &nResult);
    // A raw value at the cap stands for the top speed, because clamping lost the exact one. With a
    // scale of 7 and a maximum of 192, 1344 is sent as 1333, which would otherwise read back as
    // 190.
    const int32_t nSpeed =
        nRaw == static_cast<uint32_t>(m_nMaxRawSpeed) ? m_sInfo.nMaxAngleSpeed : _ToAngleSpeed(nRaw);
    *pnSpeed = nSpeed;
    if (nResult == 0) {
        m_sInfo.nAngleSpeed = nSpeed;
    }
    return nResult;
}

int CQxXilinxDevSwingMotorDevice::SetSwingAngleSpeed(int32_t nSpeed)
{
    CMotorGuard guard(*this);
    if (_SpeedCheckFails(nSpeed)) {
        return kSwingErrRange;
    }
    const int nResult = _ApplyAngleSpeed(nSpeed);
    if (nResult != 0) {
        return nResult;
    }
    // Stored only after the motor took the speed, so a refused value never becomes the setting. A
    // failed write is returned although the motor already has the new speed.
    return _WriteStoreInt(kSwingKeyAngleSpeed, nSpeed);
}

int CQxXilinxDevSwingMotorDevice::GetSwingAngleSpeed(int32_t* pnSpeed)
{
    CMotorGuard guard(*this);
    int32_t nSpeed = 0;
    const int nResult = _ReadAngleSpeed(&nSpeed);
    if (pnSpeed != nullptr) {
        *pnSpeed = nSpeed;
    }
    return nResult;
}

int CQxXilinxDevSwingMotorDevice::SetSwingBackAngleSpeed(int32_t nSpeed)
{
    CMotorGuard guard(*this);
    if (_SpeedCheckFails(nSpeed) || nSpeed < m_sInfo.nMinAngleSpeed || nSpeed > m_sInfo.nMaxAngleSpeed) {
        return kSwingErrRange;
    }
    // Nothing is sent to the motor here; _SwapToBackSpeed applies the value at the next return
    // move.
    return _WriteStoreInt(kSwingKeyBackAngleSpeed, nSpeed);
}

int CQxXilinxDevSwingMotorDevice::GetSwingBackAngleSpeed(int32_t* pnSpeed)
{
    CMotorGuard guard(*this);
    int32_t nSpeed = 0;
    const int nResult = _ReadStoreInt(kSwingKeyBackAngleSpeed, &nSpeed);
    if (nResult == 0 && pnSpeed != nullptr) {
        *pnSpeed = nSpeed;
    }
    return nResult;
}

int CQxXilinxDevSwingMotorDevice::ApplySwingAngleSpeed()
{
    CMotorGuard guard(*this);
    int32_t nSpeed = 0;
    const int nResult = _ReadAngleSpeed(&nSpeed);
    if (nResult != 0) {
        return nResult;
    }
    // An out-of-range stored speed is skipped and counts as success, leaving the motor at its
    // current speed.
    if (nSpeed >= m_sInfo.nMinAngleSpeed && nSpeed <= m_sInfo.nMaxAngleSpeed) {
        return _ApplyAngleSpeed(nSpeed);
    }
    return 0;
}

int CQxXilinxDevSwingMotorDevice::GetSwingAngleSpeedRange(int32_t* pnMin, int32_t* pnMax)
{
    const bool bNew = m_nVersion >= 29;
    if (pnMin != nullptr) {
        *pnMin = bNew ? 1 : m_sInfo.nMinAngleSpeed;
    }
    if (pnMax != nullptr) {
        *pnMax = bNew ? 192 : m_sInfo.nMaxAngleSpeed;
    }
    return 0;
}

int CQxXilinxDevSwingMotorDevice::EnableCheckSwingAngleSpeed(bool bEnable)
{
    m_bCheckSpeed = bEnable;
    return 0;
}

// ---- Rotation -----------------------------------------------------------------------------------

int CQxXilinxDevSwingMotorDevice::_RotateToAngle(float fAngle, bool bWait)
{
    // Also refuses what no tenth-degree int can carry (not a number, far below zero).
    if (!(fAngle <= static_cast<float>(m_sInfo.nMaxAngle)) || fAngle < -1.0e8f) {
        return kSwingErrRange;
    }
    int nResult = WaitSwingReady();
    if (nResult != 0) {
        return nResult;
    }
    // The board takes tenths of a degree and the fraction is dropped: 12.37 degrees is sent as
    // 123.
    nResult = _PostMotorCommand(keSwingMotorCommand_RotateToAngle, static_cast<int32_t>(fAngle * 10.0f));
    // Without bWait, success means only that the command was posted; the mirror may still be
    // turning.
    if (nResult != 0 || !bWait) {
        return nResult;
    }
    return WaitSwingReady();
}

void CQxXilinxDevSwingMotorDevice::_UpdateRestTarget()
{
    // While enabled, the mirror rests where a scan begins: the end angle when the direction is
    // nonzero, else the start angle. While disabled it rests at the stop angle.
    if (m_bEnable) {
        m_fRestTarget = static_cast<float>(m_nRotateDirect != 0 ? m_sInfo.nEndAngle : m_sInfo.nStartAngle);
    } else {
        m_fRestTarget = static_cast<float>(m_sInfo.nStopAngle);
    }
}

void CQxXilinxDevSwingMotorDevice::_SwapToBackSpeed(int32_t* pnOldSpeed)
{
    int32_t nBack = kDefaultBackSpeed;
    if (_ReadStoreInt(kSwingKeyBackAngleSpeed, &nBack) != 0) {
        nBack = kDefaultBackSpeed;
    }
    // The old speed must be read before the back speed is applied, since applying overwrites the
    // cache this read may fall back on. If it can't be read, the caller later restores speed 1.
    if (_ReadAngleSpeed(pnOldSpeed) != 0) {
        *pnOldSpeed = 1;
    }
    _ApplyAngleSpeed(nBack);
}

int CQxXilinxDevSwingMotorDevice::RotateSwing(float fAngle, bool bWait)
{
    CMotorGuard guard(*this);
    int32_t nSpeed = 0;
    const int nResult = _ReadAngleSpeed(&nSpeed);
    if (nResult != 0) {
        return nResult;
    }
    if (nSpeed >= m_sInfo.nMinAngleSpeed && nSpeed <= m_sInfo.nMaxAngleSpeed) {
        _ApplyAngleSpeed(nSpeed);
    }
    return _RotateToAngle(fAngle, bWait);
}

int CQxXilinxDevSwingMotorDevice::RotateSwingToStopAngle(bool bWait)
{
    int nResult = 0;
    const float fPos = static_cast<float>(GetSwingCurPos(&nResult)) / 10.0f;
    if (nResult != 0) {
        return nResult;
    }
    // The position comes in tenths, so 285 is 28.5 degrees. With a target of 30 and the default
    // threshold of 2, the distance of 1.5 means no move.
    if (std::fabs(fPos - m_fRestTarget) < m_fRotateThres) {
        return 0;
    }
    CMotorGuard guard(*this);
    int32_t nOld = 1;
    _SwapToBackSpeed(&nOld);
    nResult = _RotateToAngle(m_fRestTarget, bWait);
    // Restoring a different speed first waits for the motor, so the speed doesn't change in
    // mid-move. The call can therefore last until the move ends even without bWait.
    _ApplyAngleSpeed(nOld);
    return nResult;
}

int CQxXilinxDevSwingMotorDevice::RotateSwingToStartPos(bool bWait)
{
    int nResult = 0;
    const float fPos = static_cast<float>(GetSwingCurPos(&nResult)) / 10.0f;
    if (nResult != 0) {
        return nResult;
    }
    // Boards below version 10 get the move command however close the mirror already is.
    if (m_nVersion >= 10) {
        const float fStart = static_cast<float>(m_nRotateDirect != 0 ? m_sInfo.nEndAngle : m_sInfo.nStartAngle);
        if (std::fabs(fPos - fStart) < kStartPosNear) {
            return 0;
        }
    }
    nResult = WaitSwingReady();
    if (nResult != 0) {
        return nResult;
    }
    {
        CMotorGuard guard(*this);
        int32_t nOld = 1;
        _SwapToBackSpeed(&nOld);
        if (m_nRotateDirect == 0) {
            // The start command carries no angle. The reverse direction begins at the end angle,
            // sent in tenths, so 90 degrees becomes 900.
            nResult = _PostMotorCommand(keSwingMotorCommand_RotateToStartPos);
        } else {
            nResult = _PostMotorCommand(keSwingMotorCommand_RotateToAngle, m_sInfo.nEndAngle * 10);
        }
        if (bWait) {
            WaitSwingReady();
        }
        _ApplyAngleSpeed(nOld);
    }
    WaitSwingReady();
    // This is the result of the posted move; the waits and the speed restore after it don't alter
    // it.
    return nResult;
}

int CQxXilinxDevSwingMotorDevice::StopSwing()
{
    const int nResult = _PostMotorCommand(keSwingMotorCommand_Stop);
    if (nResult != 0) {
        return nResult;
    }
    return WaitSwingReady();
}

int CQxXilinxDevSwingMotorDevice::SwingMoveLeft() { return _MoveStep(keSwingMotorCommand_MoveLeft); }

int CQxXilinxDevSwingMotorDevice::SwingMoveRight() { return _MoveStep(keSwingMotorCommand_MoveRight); }

int CQxXilinxDevSwingMotorDevice::_MoveStep(uint32_t nCommand)
{
    int nResult = WaitSwingReady();
    if (nResult != 0) {
        return nResult;
    }
    // Brings back the scan speed in case another one was left set. It takes the motor guard
    // itself, so _MoveStep must be called without it.
    nResult = ApplySwingAngleSpeed();
    if (nResult != 0) {
        return nResult;
    }
    nResult = _PostMotorCommand(nCommand);
    if (nResult != 0) {
        return nResult;
    }
    return WaitSwingReady();
}
