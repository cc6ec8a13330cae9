// Creation, enable and laser, angles, positions, scan mode, work range and calibration
// parameters of the swing object.
#include "head/features/xilinx_dev_swing_motor_device.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "head/chain/kestrin_device.h"
#include "head/device_app_data_store.h"
#include "head/features/swing_motor_protocol.h"
#include "head/wire_bytes.h"
#include "head/xilinx_eye_cmd_executer.h"
#include "head/xilinx_reg_value.h"
#include "kernel/detect_utils.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "qxld/qxld_device.h"

using QxLogUtils::PrintLog;

namespace {

// Brings up the swing object from the board's registers and command answers, then serves angles,
// laser, position, scan mode and work range. Init loads a cached copy of the board state; several
// getters answer from that cache, and setters update it only after the board or the data store has
// accepted the new value. Angles are whole degrees towards the caller but tenths of a degree in
// the motor commands. Setters that need a still motor wait for it, and some skip that wait when
// the board reports a motor error. Changes to the registers for enable, scan mode and work range
// are refused while the device is capturing.
constexpr uint32_t kRegSwingPresent = 0x500000;
constexpr uint32_t kRegSwingEnable = 0x500004;
constexpr uint32_t kRegSwingScanMode = 0x500008;
constexpr uint32_t kRegSwingWorkRange = 0x50000C;
constexpr uint32_t kRegSwingCalibParam = 0x500014;
constexpr uint32_t kRegQMatrix = 0x300000;
constexpr int32_t kMinROIWidth = 64;
constexpr uint32_t kLaserPollMs = 1000;
constexpr uint32_t kMaxLaserLevel = 1000;

// Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
int32_t RoundToInt(double d) { return static_cast<int32_t>(std::lround(d)); }

// Degrees to the board's tenths; wraps as the 32-bit frame value does instead of overflowing.
int32_t Tenths(int32_t nDegrees) { return static_cast<int32_t>(static_cast<int64_t>(nDegrees) * 10); }

}  // namespace

// Releases the two references taken in Init. The device pointer is held without a reference, so
// the device has to outlive this object.
CQxXilinxDevSwingMotorDevice::~CQxXilinxDevSwingMotorDevice()
{
    SafeRelease(&m_pIStore);
    SafeRelease(&m_pIExecuter);
}

// On success the caller owns the object through the output pointer. That pointer is cleared first,
// so it is null after a later failure.
bool QxCreateXilinxDevSwingMotorDevice(CQxXilinxEyeCmdExecuter* pIExecuter, IQxTrellonDevice* pIDevice,
                                       IQxDeviceAppDataStore* pIStore, IQxSwingMotorDevice** ppISwingMotor)
{
    if (ppISwingMotor == nullptr) {
        return false;
    }
    *ppISwingMotor = nullptr;
    auto* p = new (std::nothrow) CQxXilinxDevSwingMotorDevice();
    if (p == nullptr) {
        return false;
    }
    if (!p->Init(pIExecuter, pIDevice, pIStore)) {
        // Released rather than left behind: the destructor then gives back whatever references
        // Init took before it failed.
        p->IQxSwingMotorDevice::Release();
        return false;
    }
    *ppISwingMotor = p;
    return true;
}

// Runs once, before the object is handed out. The device lock is held from the first register read
// until the cover is handled, so each early exit in between has to go through fnFail, which
// unlocks it.
bool CQxXilinxDevSwingMotorDevice::Init(CQxXilinxEyeCmdExecuter* pIExecuter, IQxTrellonDevice* pIDevice,
                                        IQxDeviceAppDataStore* pIStore)
{
    // A null device also ends as null here, so one test covers both a missing device and one of
    // another kind. No reference has been taken at that point.
    m_pIDevice = dynamic_cast<IQxKestrinDevice*>(pIDevice);
    if (m_pIDevice == nullptr || pIExecuter == nullptr) {
        return false;
    }
    m_pIExecuter = pIExecuter;
    m_pIExecuter->AddRef();
    m_pIStore = pIStore;
    SafeAddRef(m_pIStore);

    m_pIDevice->Lock();
    // Its return value is false whatever code is passed; the code is only for the log, which is
    // why the resolution check can pass 0.
    auto fnFail = [this](const char* szWhat, int nCode) {
        m_pIDevice->Unlock();
        PrintLog(QxLogUtils::keLogError, "Swing motor not made: %s %d", szWhat, nCode);
        return false;
    };
    uint8_t by[8] = {};
    int nResult = m_pIExecuter->ReadReg(kRegSwingPresent, by, 4);
    if (nResult != 0) {
        return fnFail("no swing board", nResult);
    }
    _SendMotorCommand(keSwingMotorCommand_QueryStatus, nullptr);
    nResult = m_pIExecuter->ReadReg(kRegSwingEnable, by, 4);
    if (nResult != 0) {
        return fnFail("enable not read", nResult);
    }
    m_bEnable = QxWire::GetU32LE(by) != 0;
    nResult = m_pIExecuter->ReadReg(kRegSwingScanMode, by, 4);
    if (nResult != 0) {
        return fnFail("scan mode not read", nResult);
    }
    m_nScanMode = static_cast<int32_t>(QxWire::GetU32LE(by));
    std::memset(by, 0, sizeof(by));
    // The work range is optional: when the read fails, the buffer is cleared again so that near
    // and far become 0 and not partly read bytes, and Init goes on.
    if (m_pIExecuter->ReadReg(kRegSwingWorkRange, by, 8) != 0) {
        std::memset(by, 0, sizeof(by));
    }
    m_dNear = QxRegValue::Get<float>(by);
    m_dFar = QxRegValue::Get<float>(by + 4);

    // Tenths of a degree, so the default is 75 degrees. It stays when the version cannot be read
    // or is below 8.
    uint32_t nFull = 750;
    int nVersionRead = 0;
    m_nVersion = static_cast<int32_t>(_SendMotorCommand(keSwingMotorCommand_GetVersionCode, &nVersionRead));
    if (nVersionRead == 0 && m_nVersion >= 8) {
        nFull = _SendMotorCommand(keSwingMotorCommand_GetFullAngle, nullptr);
    }
    m_sInfo.nFullAngle = static_cast<int32_t>(nFull / 10);
    // The highest raw speed depends on the version: 1333 up to 28, 2667 from 29 to 40, 5334 at 41
    // and 10668 from 42.
    m_nMaxRawSpeed = m_nVersion >= 42 ? 10668 : m_nVersion == 41 ? 5334 : m_nVersion >= 29 ? 2667 : 1333;
    const uint32_t nLimit = _SendMotorCommand(keSwingMotorCommand_GetAngleLimit, nullptr);
    // The tighter of the two limits counts: a full angle of 750 with a limit of 605 gives 60
    // degrees.
    m_sInfo.nMaxAngle = static_cast<int32_t>(std::min(nFull, nLimit) / 10);

    m_nResolution = _SendMotorCommand(keSwingMotorCommand_GetResolution, &nResult);
    if (nResult != 0) {
        return fnFail("resolution not read", nResult);
    }
    if (m_nResolution == 0) {
        // Every speed conversion divides by the scale made from it.
        return fnFail("board resolution is 0", 0);
    }
    // Must be set before the _ToAngleSpeed calls below, which depend on it.
    m_fSpeedScale = static_cast<float>(m_nResolution) / 36.0f;
    m_sInfo.nMinAngleSpeed = _ToAngleSpeed(m_nVersion >= 18 ? 14 : 167);
    m_sInfo.nMaxAngleSpeed = _ToAngleSpeed(static_cast<uint32_t>(m_nMaxRawSpeed));
    {
        // Not shared yet: no motor mutex here (it is taken before the device lock elsewhere,
        // and the device lock is held here).
        int32_t nSpeed = 0;
        if (_ReadAngleSpeed(&nSpeed) == 0) {
            m_sInfo.nAngleSpeed = nSpeed;
        }
    }
    int32_t nStart = 0;
    int32_t nEnd = 0;
    // Called for its side effect: on success it fills the cached start and end angles. On failure
    // m_bAnglesKnown stays false, so the next call asks the board again.
    if (GetSwingMotorAngle(&nStart, &nEnd) != 0) {
        m_sInfo.nStartAngle = 0;
        m_sInfo.nEndAngle = 0;
    }
    float f = 0.0f;
    // Without a stored value the stop angle is the middle of the range, 37 for a maximum of 75, so
    // the maximum angle has to be known by now.
    m_sInfo.nStopAngle = _ReadStoreFloat(kSwingKeyStopAngle, &f) == 0 ? RoundToInt(f) : m_sInfo.nMaxAngle / 2;
    m_sInfo.fEndAngleThres = _ReadStoreFloat(kSwingKeyEndAngleThres, &f) == 0 ? f : 5.0f;
    if (_ReadStoreFloat(kSwingKeyRotateThres, &f) == 0) {
        m_fRotateThres = f;
    }
    if (m_pIDevice->IsStreamStoppedAtOpen()) {
        _UpdateRestTarget();
    }
    m_bLinearActuator = false;
    // Only an answer of exactly 1 means an actuator is present. The result of closing the cover is
    // not checked, so a cover that fails to close does not make Init fail.
    if (_SendMotorCommand(keSwingMotorCommand_QueryLinearActuator, nullptr) == 1) {
        m_bLinearActuator = true;
        CloseCover();
    }
    m_pIDevice->Unlock();
    // Started only after the device lock is released; its outcome does not change the result of
    // Init.
    RotateSwingToStopAngle(true);
    return true;
}

// ---- Enable and laser ------------------------------------------------------------------------

int CQxXilinxDevSwingMotorDevice::EnableSwingMotor(bool bEnable)
{
    // The capture check and the register write share one hold of the device lock; with separate
    // holds the capture state could change in between.
    m_pIDevice->Lock();
    if (m_pIDevice->IsCapturing()) {
        m_pIDevice->Unlock();
        PrintLog(QxLogUtils::keLogError, "Capturing");
        return kSwingErrCapturing;
    }
    uint8_t by[4];
    QxWire::PutU32LE(by, bEnable ? 1 : 0);
    const int nResult = m_pIExecuter->WriteReg(kRegSwingEnable, by, sizeof(by));
    m_pIDevice->Unlock();
    if (nResult == 0) {
        // The new state must be stored before the rest target is updated, and the target before
        // the move, so that the swing turns to the position that fits the new state.
        m_bEnable = bEnable;
        _UpdateRestTarget();
        RotateSwingToStopAngle(true);
    }
    return nResult;
}

int CQxXilinxDevSwingMotorDevice::EnableLaserLight(bool bOn)
{
    int nState = 0;
    int nResult = _QueryMotorState(&nState);
    // With a motor error the wait is skipped, so the laser can still be switched. Any other
    // outcome of the query, even a failed one, goes on to WaitSwingReady, whose result replaces
    // it.
    if (nResult != kSwingErrMotor) {
        nResult = WaitSwingReady();
        if (nResult != 0) {
            return nResult;
        }
    }
    nResult = _PostMotorCommand(bOn ? keSwingMotorCommand_LaserOn : keSwingMotorCommand_LaserOff);
    if (nResult != 0) {
        return nResult;
    }
    const auto tpStart = std::chrono::steady_clock::now();
    for (;;) {
        int nRead = 0;
        const uint32_t nStatus = _SendMotorCommand(keSwingMotorCommand_QueryStatus, &nRead);
        if (nRead != 0) {
            return nRead;
        }
        // Bit 1 of the status is the laser state. The loop ends when it matches the request or
        // after 1000 ms, and both return 0: success means the command was posted, not that the
        // light was seen to change.
        if (((nStatus & 0x2) != 0) == bOn ||
            std::chrono::steady_clock::now() - tpStart >= std::chrono::milliseconds(kLaserPollMs)) {
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool CQxXilinxDevSwingMotorDevice::IsEnableLaserLight(int32_t* pnError)
{
    int nResult = 0;
    const uint32_t nStatus = _SendMotorCommand(keSwingMotorCommand_QueryStatus, &nResult);
    if (nResult != 0) {
        return false;
    }
    // Bit 15 clear is reported as kSwingErrOther, separately from the laser bit: 0x8002 gives true
    // with error 0, and 0x0002 gives true with kSwingErrOther.
    if (pnError != nullptr) {
        *pnError = (nStatus & 0x8000) == 0 ? kSwingErrOther : 0;
    }
    return (nStatus & 0x2) != 0;
}

int CQxXilinxDevSwingMotorDevice::SetLaserLight(uint32_t nLevel)
{
    // Levels 0 to 1000 inclusive are accepted; a higher one is refused before the board is
    // contacted.
    if (nLevel > kMaxLaserLevel) {
        PrintLog(QxLogUtils::keLogError, "Light Out of Range");
        return kSwingErrRange;
    }
    int nState = 0;
    if (_QueryMotorState(&nState) != kSwingErrMotor) {
        const int nResult = WaitSwingReady();
        if (nResult != 0) {
            return nResult;
        }
    }
    return _PostMotorCommand(keSwingMotorCommand_SetLaserLight, static_cast<int32_t>(nLevel));
}

// The answer is returned whatever the transfer result, so a caller has to look at pnError before
// using the level.
int32_t CQxXilinxDevSwingMotorDevice::GetLaserLight(int32_t* pnError)
{
    int nResult = 0;
    const uint32_t nLevel = _SendMotorCommand(keSwingMotorCommand_GetLaserLight, &nResult);
    if (pnError != nullptr) {
        *pnError = nResult;
    }
    return static_cast<int32_t>(nLevel);
}

// ---- Angles -----------------------------------------------------------------------------------

int CQxXilinxDevSwingMotorDevice::GetSwingMaxAngle(int32_t* pnAngle)
{
    if (pnAngle != nullptr) {
        *pnAngle = m_sInfo.nMaxAngle;
    }
    return 0;
}

int CQxXilinxDevSwingMotorDevice::SetSwingMotorAngle(int32_t nStart, int32_t nEnd)
{
    // The shortcut needs m_bAnglesKnown: after a failed read the cache holds 0 and 0, which says
    // nothing about the board.
    if (m_bAnglesKnown && nStart == m_sInfo.nStartAngle && nEnd == m_sInfo.nEndAngle) {
        return 0;
    }
    int nState = 0;
    if (_QueryMotorState(&nState) != kSwingErrMotor) {
        // The end has to lie at least 10 degrees above the start: 20 to 30 passes, 20 to 29 does
        // not. The subtraction is done in 64 bits so that extreme arguments cannot overflow.
        if (nStart > m_sInfo.nMaxAngle || nEnd > m_sInfo.nMaxAngle ||
            static_cast<int64_t>(nEnd) - nStart < 10) {
            return kSwingErrRange;
        }
        const int nResult = WaitSwingReady();
        if (nResult != 0) {
            return nResult;
        }
    }
    int nResult = _PostMotorCommand(keSwingMotorCommand_SetStartAngle, Tenths(nStart));
    if (nResult == 0) {
        nResult = _PostMotorCommand(keSwingMotorCommand_SetEndAngle, Tenths(nEnd));
    }
    if (nResult == 0) {
        // Reached only when both posts succeeded, so the cache takes the new angles as a pair.
        m_bAnglesKnown = true;
        m_sInfo.nStartAngle = nStart;
        m_sInfo.nEndAngle = nEnd;
        _UpdateRestTarget();
    }
    return nResult;
}

int CQxXilinxDevSwingMotorDevice::GetSwingMotorAngle(int32_t* pnStart, int32_t* pnEnd)
{
    int nResult = 0;
    // The board is asked only while the angles are unknown; later calls answer from the cache. If
    // either read fails, the cached pair is still handed out, together with the error code.
    if (!m_bAnglesKnown) {
        const uint32_t nStart = _SendMotorCommand(keSwingMotorCommand_GetStartAngle, &nResult);
        if (nResult == 0) {
            const uint32_t nEnd = _SendMotorCommand(keSwingMotorCommand_GetEndAngle, &nResult);
            if (nResult == 0) {
                // Tenths are cut to whole degrees: 305 becomes 30.
                m_sInfo.nStartAngle = static_cast<int32_t>(nStart) / 10;
                m_sInfo.nEndAngle = static_cast<int32_t>(nEnd) / 10;
                m_bAnglesKnown = true;
            }
        }
    }
    if (pnStart != nullptr) {
        *pnStart = m_sInfo.nStartAngle;
    }
    if (pnEnd != nullptr) {
        *pnEnd = m_sInfo.nEndAngle;
    }
    return nResult;
}

// Takes the present position as one end of the range. It waits first, so that the position is not
// read while the swing is moving.
int CQxXilinxDevSwingMotorDevice::_SetCurPosAs(bool bStart)
{
    int nResult = WaitSwingReady();
    if (nResult != 0) {
        return nResult;
    }
    const int32_t nPos = GetSwingCurPos(&nResult);
    if (nResult != 0) {
        return nResult;
    }
    // A position left of zero is no angle of the range (it must not wrap to a huge one).
    if (nPos < 0) {
        return kSwingErrRange;
    }
    const int32_t nAngle = nPos / 10;
    // The new limit must leave the range non-empty: a start has to lie below the present end, and
    // an end above the present start.
    if (bStart ? nAngle >= m_sInfo.nEndAngle : nAngle <= m_sInfo.nStartAngle) {
        return kSwingErrRange;
    }
    // The board gets the position in tenths while the cache keeps whole degrees: at position 305,
    // 305 is posted and 30 is cached.
    nResult = _PostMotorCommand(bStart ? keSwingMotorCommand_SetStartAngle : keSwingMotorCommand_SetEndAngle, nPos);
    if (nResult == 0) {
        (bStart ? m_sInfo.nStartAngle : m_sInfo.nEndAngle) = nAngle;
    }
    return nResult;
}

int CQxXilinxDevSwingMotorDevice::SetSwingCurPosToMotorStartPos() { return _SetCurPosAs(true); }

int CQxXilinxDevSwingMotorDevice::SetSwingCurPosToMotorEndPos() { return _SetCurPosAs(false); }

int CQxXilinxDevSwingMotorDevice::SetSwingStopAngle(int32_t nAngle)
{
    if (nAngle > m_sInfo.nMaxAngle) {
        return kSwingErrRange;
    }
    if (nAngle == m_sInfo.nStopAngle) {
        return 0;
    }
    // The data store is written first; if that fails, the cached angle and the resting position
    // stay as they were.
    const int nResult = _WriteStoreFloat(kSwingKeyStopAngle, static_cast<float>(nAngle));
    if (nResult == 0) {
        m_sInfo.nStopAngle = nAngle;
        // Only a disabled swing is moved to the new stop angle at once; an enabled one just keeps
        // the value.
        if (!m_bEnable) {
            _UpdateRestTarget();
            RotateSwingToStopAngle(true);
        }
    }
    return nResult;
}

int32_t CQxXilinxDevSwingMotorDevice::GetSwingStopAngle() { return m_sInfo.nStopAngle; }

int CQxXilinxDevSwingMotorDevice::SetSwingEndAngleThres(float fThres)
{
    // The threshold cannot be wider than the scan range: with 20 to 50 degrees, up to 30 is
    // accepted.
    if (fThres > std::abs(static_cast<float>(m_sInfo.nEndAngle - m_sInfo.nStartAngle))) {
        return kSwingErrRange;
    }
    // A difference below one millionth counts as unchanged and saves a write to the store.
    if (std::fabs(m_sInfo.fEndAngleThres - fThres) < 0.000001f) {
        return 0;
    }
    const int nResult = _WriteStoreFloat(kSwingKeyEndAngleThres, fThres);
    if (nResult == 0) {
        m_sInfo.fEndAngleThres = fThres;
    }
    return nResult;
}

float CQxXilinxDevSwingMotorDevice::GetSwingEndAngleThres() { return m_sInfo.fEndAngleThres; }

void CQxXilinxDevSwingMotorDevice::SetSwingRotateDirect(int32_t nDirect)
{
    // Setting the same direction again must not start another move.
    if (nDirect != m_nRotateDirect) {
        m_nRotateDirect = nDirect;
        _UpdateRestTarget();
        RotateSwingToStopAngle(true);
    }
}

int CQxXilinxDevSwingMotorDevice::SetRoateAngleThres(float fThres)
{
    const int nResult = _WriteStoreFloat(kSwingKeyRotateThres, fThres);
    if (nResult == 0) {
        m_fRotateThres = fThres;
    }
    return nResult;
}

int CQxXilinxDevSwingMotorDevice::GetSwingMotorInfo(SQxLdSwingMotorInfo* pInfo)
{
    if (pInfo != nullptr) {
        *pInfo = m_sInfo;
    }
    return 0;
}

// ---- Position -----------------------------------------------------------------------------------

int32_t CQxXilinxDevSwingMotorDevice::GetSwingCurPos(int32_t* pnError)
{
    int nResult = 0;
    const int32_t nRaw = static_cast<int32_t>(_SendMotorCommand(keSwingMotorCommand_GetCurPos, &nResult));
    if (pnError != nullptr) {
        *pnError = nResult;
    }
    if (m_nVersion <= 18) {
        // Here the raw value is a count, not an angle: 1024 x 360 / 16384 x 20 gives 450, that is
        // 45.0 degrees.
        return RoundToInt(static_cast<double>(nRaw) * 360.0 / 16384.0 * 20.0);
    }
    // These versions answer in hundredths of a degree: 4507 becomes 450.
    if (QxSwingIsPositionVersion(m_nVersion)) {
        return nRaw / 10;
    }
    return nRaw;
}

// Uses the same version cases as GetSwingCurPos, and the two must be changed together. The result
// is in degrees and keeps the finer step where the board has it: a raw 4507 gives 45.07 here but
// 450 tenths there.
float CQxXilinxDevSwingMotorDevice::GetSwingCurAngle(int32_t* pnError)
{
    int nResult = 0;
    const int32_t nRaw = static_cast<int32_t>(_SendMotorCommand(keSwingMotorCommand_GetCurPos, &nResult));
    if (pnError != nullptr) {
        *pnError = nResult;
    }
    if (m_nVersion <= 18) {
        return static_cast<float>(RoundToInt(static_cast<double>(nRaw) * 360.0 / 16384.0 * 20.0)) / 10.0f;
    }
    if (QxSwingIsPositionVersion(m_nVersion)) {
        return static_cast<float>(nRaw) / 100.0f;
    }
    return static_cast<float>(nRaw) / 10.0f;
}

int CQxXilinxDevSwingMotorDevice::SetSwingStopTime(uint32_t nMs)
{
    // Stop times below 500 ms are refused; 500 itself is accepted.
    if (nMs < 500) {
        return kSwingErrRange;
    }
    const int nResult = WaitSwingReady();
    if (nResult != 0) {
        return nResult;
    }
    return _PostMotorCommand(keSwingMotorCommand_SetStopTime, static_cast<int32_t>(nMs));
}

int CQxXilinxDevSwingMotorDevice::SetSwingZeroPos()
{
    return _PostWhenReady(keSwingMotorCommand_SetZeroPos);
}

int CQxXilinxDevSwingMotorDevice::SetSwingLeftLimit()
{
    return _PostWhenReady(keSwingMotorCommand_SetLeftLimit);
}

int CQxXilinxDevSwingMotorDevice::SetSwingRightLimit()
{
    return _PostWhenReady(keSwingMotorCommand_SetRightLimit);
}

// ---- Scan mode, work range, calibration, board parameters ---------------------------------------

int CQxXilinxDevSwingMotorDevice::SetSwingScanMode(int32_t nMode)
{
    if (nMode == m_nScanMode) {
        return 0;
    }
    m_pIDevice->Lock();
    if (m_pIDevice->IsCapturing()) {
        m_pIDevice->Unlock();
        PrintLog(QxLogUtils::keLogError, "Capturing");
        return kSwingErrCapturing;
    }
    uint8_t by[4];
    QxWire::PutU32LE(by, static_cast<uint32_t>(nMode));
    const int nResult = m_pIExecuter->WriteReg(kRegSwingScanMode, by, sizeof(by));
    // The cache changes only after a good write; otherwise a repeated call with the same mode
    // would return early without having set it.
    if (nResult == 0) {
        m_nScanMode = nMode;
    }
    m_pIDevice->Unlock();
    return nResult;
}

// Turns the near and far distances into a width for the detection regions, sets those regions, and
// only then writes the range. If any step before the write fails, the range register and the
// cached range keep their former values.
int CQxXilinxDevSwingMotorDevice::SetSwingMotorWorkRange(double dNear, double dFar)
{
    if (m_pIDevice->IsCapturing()) {
        PrintLog(QxLogUtils::keLogError, "Is Capturing Status");
        return kSwingErrCapturing;
    }
    uint8_t byQ[128] = {};
    int nResult = m_pIExecuter->ReadReg(kRegQMatrix, byQ, sizeof(byQ));
    if (nResult != 0) {
        // Zeros would make every width below meaningless.
        PrintLog(QxLogUtils::keLogError, "Swing work range: Q matrix not read %d", nResult);
        return nResult;
    }
    // The block holds 16 doubles; elements 11 and 14 start at bytes 88 and 112.
    const double dQ11 = QxRegValue::Get<double>(byQ + 8 * 11);
    const double dQ14 = QxRegValue::Get<double>(byQ + 8 * 14);
    // The negated comparisons refuse NaN as well as zero and negative distances; a zero Q14 would
    // make the division below meaningless.
    if (!(dNear > 0.0) || !(dFar > 0.0) || dQ14 == 0.0) {
        PrintLog(QxLogUtils::keLogError, "Swing work range %f %f not usable (Q14 %f)", dNear, dFar, dQ14);
        return kSwingErrRange;
    }
    const double dK = dQ11 * (1.0 / dQ14);
    const double dNearQ = dK / dNear;
    const double dFarQ = dK / dFar;
    // The width is the difference of the two rounded quotients plus a margin of 32. With dK
    // 100000, near 500 and far 1000 it is 200 - 100 + 32 = 132.
    const double dWidth = std::fabs(std::round(dNearQ)) - std::fabs(std::round(dFarQ)) + 32.0;
    // Limits the values before the cast to int32_t, which would be undefined for a number out of
    // range. Swapped distances usually end here too: near 1000 and far 500 in the example above
    // give 100 - 200 + 32 = -68.
    if (!std::isfinite(dNearQ) || !std::isfinite(dFarQ) || std::fabs(dNearQ) > 1e9 || std::fabs(dFarQ) > 1e9 ||
        dWidth < 1.0) {
        PrintLog(QxLogUtils::keLogError, "Swing work range %f %f gives no ROI width", dNear, dFar);
        return kSwingErrRange;
    }
    const int32_t nWidth = static_cast<int32_t>(dWidth);
    SQxLdROIRect sLeft{};
    SQxLdROIRect sRight{};
    nResult = m_pIDevice->GetConfigDetectROI(&sLeft, &sRight);
    if (nResult != 0) {
        return nResult;
    }
    const SQxLdEyeDeviceInfoEx* pInfo = m_pIDevice->GetDeviceInfo();
    SQxVideoResolution sResolution{};
    uint32_t nWord = 0;
    if (pInfo != nullptr) {
        sResolution.nWidth = static_cast<int32_t>(pInfo->nImageWidth);
        sResolution.nHeight = static_cast<int32_t>(pInfo->nImageHeight);
        nWord = pInfo->nModelCode;
    }
    // The left region keeps its left edge and is moved back when it passes the image border: left
    // 1200 with width 132 in a 1280-pixel image becomes 1148 to 1280.
    sLeft.nRight = sLeft.nLeft + nWidth;
    if (sLeft.nRight > sResolution.nWidth) {
        const int32_t nExcess = sLeft.nRight - sResolution.nWidth;
        sLeft.nLeft -= nExcess;
        sLeft.nRight -= nExcess;
    }
    // The right region keeps its right edge instead: right 100 with width 132 would start at -32,
    // so it is moved to 0 to 132.
    sRight.nLeft = sRight.nRight - nWidth;
    if (sRight.nLeft < 0) {
        const int32_t nShift = -sRight.nLeft;
        sRight.nLeft += nShift;
        sRight.nRight += nShift;
    }
    uint32_t nMinWidth = kMinROIWidth;
    QxDetectUtils::FormatDetectROI(&sResolution, &sLeft, &sRight, 0, nWord, true, &nMinWidth);
    nResult = m_pIDevice->ConfigDetectROI(&sLeft, &sRight);
    if (nResult != 0) {
        return nResult;
    }
    // The register holds two floats, near first, while the cache keeps the doubles as given; after
    // the next open the values come back in float precision.
    uint8_t by[8];
    QxRegValue::Put<float>(by, static_cast<float>(dNear));
    QxRegValue::Put<float>(by + 4, static_cast<float>(dFar));
    nResult = m_pIExecuter->WriteReg(kRegSwingWorkRange, by, sizeof(by));
    if (nResult == 0) {
        m_dNear = dNear;
        m_dFar = dFar;
    }
    return nResult;
}

int CQxXilinxDevSwingMotorDevice::GetSwingMotorWorkRange(double* pdNear, double* pdFar)
{
    if (pdNear != nullptr) {
        *pdNear = m_dNear;
    }
    if (pdFar != nullptr) {
        *pdFar = m_dFar;
    }
    return 0;
}

// Writes the cached range to the register again, without computing or setting the detection
// regions.
int CQxXilinxDevSwingMotorDevice::ApplySwingMotorWorkRange()
{
    if (m_pIDevice->IsCapturing()) {
        PrintLog(QxLogUtils::keLogError, "Is Capturing Status");
        return kSwingErrCapturing;
    }
    uint8_t by[8];
    QxRegValue::Put<float>(by, static_cast<float>(m_dNear));
    QxRegValue::Put<float>(by + 4, static_cast<float>(m_dFar));
    return m_pIExecuter->WriteReg(kRegSwingWorkRange, by, sizeof(by));
}

// The block is 16 bytes: two 32-bit integers at 0 and 4, then two floats at 8 and 12.
// GetSwingCalibParam reads the same layout, so both have to change together.
int CQxXilinxDevSwingMotorDevice::SetSwingCalibParam(int32_t nA, int32_t nB, float fC, float fD)
{
    uint8_t by[16];
    QxWire::PutU32LE(by, static_cast<uint32_t>(nA));
    QxWire::PutU32LE(by + 4, static_cast<uint32_t>(nB));
    QxRegValue::Put<float>(by + 8, fC);
    QxRegValue::Put<float>(by + 12, fD);
    return m_pIExecuter->WriteReg(kRegSwingCalibParam, by, sizeof(by));
}

int CQxXilinxDevSwingMotorDevice::GetSwingCalibParam(int32_t* pnA, int32_t* pnB, float* pfC, float* pfD)
{
    uint8_t by[16];
    const int nResult = m_pIExecuter->ReadReg(kRegSwingCalibParam, by, sizeof(by));
    // The outputs stay untouched when the read fails, and null ones are skipped.
    if (nResult == 0) {
        if (pnA != nullptr) {
            *pnA = static_cast<int32_t>(QxWire::GetU32LE(by));
        }
        if (pnB != nullptr) {
            *pnB = static_cast<int32_t>(QxWire::GetU32LE(by + 4));
        }
        if (pfC != nullptr) {
            *pfC = QxRegValue::Get<float>(by + 8);
        }
        if (pfD != nullptr) {
            *pfD = QxRegValue::Get<float>(by + 12);
        }
    }
    return nResult;
}

int CQxXilinxDevSwingMotorDevice::EnableSaveSwingParam(bool bEnable)
{
    return _PostMotorCommand(bEnable ? keSwingMotorCommand_SaveParamOn : keSwingMotorCommand_SaveParamOff);
}

// Shared by the zero position and limit setters. When the state query itself fails with another
// code, that code is dropped and the result of WaitSwingReady decides.
int CQxXilinxDevSwingMotorDevice::_PostWhenReady(uint32_t nCommand)
{
    // A board that answers with a motor error cannot become ready: post at once.
    int nState = 0;
    if (_QueryMotorState(&nState) != kSwingErrMotor) {
        const int nResult = WaitSwingReady();
        if (nResult != 0) {
            return nResult;
        }
    }
    return _PostMotorCommand(nCommand);
}
