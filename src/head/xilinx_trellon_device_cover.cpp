// Dust cover by camera servo: the servo block, the ramp that moves the cover, the stored
// cover configurations and the automatic cover control settings.
#include <chrono>
#include <cstring>
#include <thread>

#include "head/wire_bytes.h"
#include "head/xilinx_device_data_store.h"
#include "head/xilinx_trellon_device.h"
#include "kernel/log.h"

using QxLogUtils::PrintLog;

namespace {

constexpr uint32_t kRegServoSpeedCycle = 0x530000;
constexpr uint32_t kRegServoPulseWidth = 0x530004;
constexpr uint32_t kRegServoDefaultWidth = 0x530010;
constexpr uint32_t kRegIOControl = 0x530018;
constexpr uint32_t kKeyAutoCoverControl = 21;
constexpr uint32_t kKeyDustCoverType = 24;
constexpr uint32_t kKeyDustCoverFirst = 25;
constexpr uint32_t kKeyAutoCoverParam = 40;
constexpr uint32_t kKeyServoInstalled = 43;
constexpr int32_t kDustCoverTypes = 3;  // keys 25..27; key 28 belongs to the left-eye flag

// Servo block slots.
enum : uint32_t { kCovered = 1, kOpen = 2, kSpeed = 3, kMoves = 4, kWait = 5 };

// A ramp needs at least one step and a covered width at or above the open one.
bool UsableServo(int32_t nCovered, int32_t nOpen, int32_t nMoves)
{
    return nMoves >= 1 && nOpen >= 0 && nCovered >= nOpen;
}

}  // namespace

// ---- Servo ramp -------------------------------------------------------------------------------

int CQxXilinxTrellonDevice::_ServoCoverCamera(bool bCover)
{
    // Moves the cover in up to nMoves steps and blocks for their pauses. It works on a copy of the
    // block, so it does not hold this lock while it sleeps, and a setter does not change a ramp
    // under way.
    int32_t nBlock[6];
    {
        std::lock_guard<std::mutex> guard(m_mtxServo);
        std::memcpy(nBlock, m_nServoParam, sizeof(nBlock));
    }
    const int32_t nMoves = nBlock[kMoves];
    if (!UsableServo(nBlock[kCovered], nBlock[kOpen], nMoves)) {
        PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonDevice::CoverCamera servo block unusable: %d %d %d",
                 nBlock[kCovered], nBlock[kOpen], nMoves);
        return QXLD_E_INVALID_ARG;
    }
    const int64_t nCovered = nBlock[kCovered];
    const int64_t nOpen = nBlock[kOpen];
    // The division drops the remainder: from 2000 to 1000 in 3 moves the step is 333, so opening
    // writes 2000, 1667 and 1334, and the last write after the loop brings it to 1000.
    const int64_t nStep = (nCovered - nOpen) / nMoves;
    double dWait = nBlock[kWait];
    // Chosen so that the pause falls from the wait time to about 2 ms halfway. With a wait of 10
    // and 8 moves the change is 2, and the pauses are 10, 8, 6, 4, 2, 4, 6 and 8 ms.
    const double dDelta = (nBlock[kWait] - 2.0) * 2.0 / nMoves;

    int64_t nPosition = nCovered;
    uint32_t nRead = 0;
    // The ramp starts from the present width. If that cannot be read, the covered width is
    // assumed: opening then runs the full ramp, and covering usually writes its target at once.
    if (_ReadServoPulseWidth(&nRead) == 0) {
        nPosition = nRead;
    }
    // The pause shrinks towards the middle of the ramp and grows back; the schedule is kept
    // on the steady clock so pauses do not add up the scheduler's lateness.
    auto tpNext = std::chrono::steady_clock::now();
    // Two limits end the loop: the number of moves, and passing the target when the start was
    // closer than a full ramp. The move limit also ends a ramp whose step rounds to 0, such as 5
    // units in 10 moves.
    for (int32_t i = 0; i < nMoves && (bCover ? nPosition <= nCovered : nPosition >= nOpen); ++i) {
        const int nResult = _WriteServoPulseWidth(static_cast<uint32_t>(nPosition));
        if (nResult != 0) {
            PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonDevice::CoverCamera step %d failed %d", i, nResult);
            return nResult;
        }
        nPosition += bCover ? nStep : -nStep;
        const int64_t nPauseMs = dWait > 0.0 ? static_cast<int64_t>(dWait) : 0;
        tpNext += std::chrono::milliseconds(nPauseMs);
        std::this_thread::sleep_until(tpNext);
        dWait += i < nMoves / 2 ? -dDelta : dDelta;
    }
    // Writes the exact end width, whatever rounding left over or the start position skipped.
    return _WriteServoPulseWidth(static_cast<uint32_t>(bCover ? nCovered : nOpen));
}

// ---- Servo settings ---------------------------------------------------------------------------

int CQxXilinxTrellonDevice::SetCameraServoStatusPlusWidth(int32_t nIndex, int32_t nWidth)
{
    if (nIndex != 0 && nIndex != 1) {
        return QXLD_E_INVALID_ARG;
    }
    // Held through the device write, so two setters cannot send their blocks in the opposite order
    // to their changes.
    std::lock_guard<std::mutex> guard(m_mtxServo);
    int32_t nBlock[6];
    std::memcpy(nBlock, m_nServoParam, sizeof(nBlock));
    nBlock[nIndex == 0 ? kCovered : kOpen] = nWidth;
    // Passing 1 move checks the widths alone. The new width is judged against the other one as
    // kept: with covered at 2000, an open width of 2500 is refused until covered has been raised.
    if (!UsableServo(nBlock[kCovered], nBlock[kOpen], 1)) {
        PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonDevice: servo widths refused, covered %d open %d",
                 nBlock[kCovered], nBlock[kOpen]);
        return QXLD_E_INVALID_ARG;
    }
    std::memcpy(m_nServoParam, nBlock, sizeof(nBlock));
    return _WriteServoParams(m_nServoParam);
}

int CQxXilinxTrellonDevice::GetCameraServoStatusPlusWidth(int32_t nIndex, int32_t* pnWidth)
{
    if (nIndex != 0 && nIndex != 1) {
        return QXLD_E_INVALID_ARG;
    }
    if (pnWidth == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    std::lock_guard<std::mutex> guard(m_mtxServo);
    *pnWidth = m_nServoParam[nIndex == 0 ? kCovered : kOpen];
    return 0;
}

int CQxXilinxTrellonDevice::SetCameraServoSpeedCycle(int32_t nCycle)
{
    std::lock_guard<std::mutex> guard(m_mtxServo);
    // The register goes first: if this write fails, the kept slot and the servo block stay as they
    // are.
    const int nResult = _WriteServoSpeedCycle(static_cast<uint32_t>(nCycle));
    if (nResult != 0) {
        return nResult;
    }
    m_nServoParam[kSpeed] = nCycle;
    return _WriteServoParams(m_nServoParam);
}

int CQxXilinxTrellonDevice::SetCameraServoWaitTime(int32_t nWaitTime)
{
    std::lock_guard<std::mutex> guard(m_mtxServo);
    m_nServoParam[kWait] = nWaitTime;
    return _WriteServoParams(m_nServoParam);
}

int CQxXilinxTrellonDevice::SetCameraServoMoveCount(int32_t nMoveCount)
{
    // The ramp divides by this count, and UsableServo would refuse to run it with less than 1.
    if (nMoveCount < 1) {
        return QXLD_E_INVALID_ARG;
    }
    std::lock_guard<std::mutex> guard(m_mtxServo);
    m_nServoParam[kMoves] = nMoveCount;
    return _WriteServoParams(m_nServoParam);
}

namespace {

// Shared by the three getters below: it returns the value kept in memory, under the servo lock,
// and does not ask the device.
int KeptSlot(std::mutex& mtx, const int32_t* pnBlock, uint32_t nSlot, int32_t* pnValue)
{
    if (pnValue == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    std::lock_guard<std::mutex> guard(mtx);
    *pnValue = pnBlock[nSlot];
    return 0;
}

}  // namespace

int CQxXilinxTrellonDevice::GetCameraServoSpeedCycle(int32_t* pn) { return KeptSlot(m_mtxServo, m_nServoParam, kSpeed, pn); }
int CQxXilinxTrellonDevice::GetCameraServoWaitTime(int32_t* pn) { return KeptSlot(m_mtxServo, m_nServoParam, kWait, pn); }
int CQxXilinxTrellonDevice::GetCameraServoMoveCount(int32_t* pn) { return KeptSlot(m_mtxServo, m_nServoParam, kMoves, pn); }

int CQxXilinxTrellonDevice::InstallServoMotor(bool bInstall)
{
    if (m_pIDataStore == nullptr) {
        return QXLD_E_NOT_OPEN;
    }
    const uint8_t byFlag = bInstall ? 1 : 0;
    // The member follows only after a good write, so it does not claim a state that the store
    // refused.
    const int nResult = m_pIDataStore->WriteAppData(kKeyServoInstalled, &byFlag, 1);
    if (nResult == 0) {
        m_bServoInstalled = bInstall;
    }
    return nResult;
}

// ---- IO control -------------------------------------------------------------------------------

bool CQxXilinxTrellonDevice::IsSupportIOControl()
{
    // Support is judged by whether the register can be read; its value does not matter.
    uint32_t nValue = 0;
    return _ReadU32(kRegIOControl, &nValue) == 0;
}

int CQxXilinxTrellonDevice::IsEnableIOControl(bool* pbEnable)
{
    if (pbEnable == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    // Starts at 1, so a failed read that leaves it alone reports enabled next to its error code.
    // Only the low byte counts: 0x100 reads as off.
    uint32_t nValue = 1;
    const int nResult = _ReadU32(kRegIOControl, &nValue);
    *pbEnable = (nValue & 0xFF) != 0;
    return nResult;
}

// ---- Automatic cover control ------------------------------------------------------------------

int CQxXilinxTrellonDevice::EnableAutoCoverControl(bool bEnable)
{
    if (m_pIDataStore == nullptr) {
        return QXLD_E_NOT_OPEN;
    }
    const uint8_t byFlag = bEnable ? 1 : 0;
    const int nResult = m_pIDataStore->WriteAppData(kKeyAutoCoverControl, &byFlag, 1);
    if (nResult == 0) {
        m_bAutoCoverControl = bEnable;
    }
    return nResult;
}

int CQxXilinxTrellonDevice::SetAutoCoverControlParam(const SQxAutoCoverControlParam* pParam)
{
    if (pParam == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    if (m_pIDataStore == nullptr) {
        return QXLD_E_NOT_OPEN;
    }
    // Three little-endian words in this fixed order; code that reads the key back has to use the
    // same layout.
    uint8_t byRecord[12];
    QxWire::PutU32LE(byRecord, pParam->nSleepStep);
    QxWire::PutU32LE(byRecord + 4, pParam->nTotalWait);
    QxWire::PutU32LE(byRecord + 8, pParam->nTolerance);
    const int nResult = m_pIDataStore->WriteAppData(kKeyAutoCoverParam, byRecord, sizeof(byRecord));
    if (nResult == 0) {
        std::lock_guard<std::mutex> guard(m_oKeptLock);
        m_sAutoCoverParam = *pParam;
    }
    return nResult;
}

void CQxXilinxTrellonDevice::GetAutoCoverControlParam(SQxAutoCoverControlParam* pParam)
{
    if (pParam != nullptr) {
        *pParam = _AutoCoverParam();
    }
}

// ---- Stored cover configurations --------------------------------------------------------------

int CQxXilinxTrellonDevice::SaveDustCoverConfigType(int32_t nType)
{
    if (nType < 0 || nType >= kDustCoverTypes) {
        PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonDevice::SaveDustCoverConfigType type %d refused", nType);
        return QXLD_E_INVALID_ARG;
    }
    if (m_pIDataStore == nullptr) {
        return QXLD_E_NOT_OPEN;
    }
    uint32_t nDefault = 0;
    // Comes from the device, as the five slots below do not hold it; a failed read ends the call
    // before anything is stored.
    int nResult = _ReadU32(kRegServoDefaultWidth, &nDefault);
    if (nResult != 0) {
        return nResult;
    }
    uint8_t byRecord[24];
    {
        std::lock_guard<std::mutex> guard(m_mtxServo);
        const uint32_t nSlots[5] = {kCovered, kOpen, kSpeed, kMoves, kWait};
        for (uint32_t i = 0; i < 5; ++i) {
            // Slot n goes to record word n - 1, since slots start at 1: covered at byte 0, wait at
            // byte 16, and the default width follows at byte 20.
            QxWire::PutU32LE(byRecord + 4 * i, static_cast<uint32_t>(m_nServoParam[nSlots[i]]));
        }
    }
    QxWire::PutU32LE(byRecord + 20, nDefault);
    // The record is written before the type, so a failed write does not leave the type pointing to
    // a record that was not stored.
    nResult = m_pIDataStore->WriteAppData(kKeyDustCoverFirst + static_cast<uint32_t>(nType), byRecord, sizeof(byRecord));
    if (nResult != 0) {
        return nResult;
    }
    uint8_t byType[4];
    QxWire::PutU32LE(byType, static_cast<uint32_t>(nType));
    return m_pIDataStore->WriteAppData(kKeyDustCoverType, byType, sizeof(byType));
}

int CQxXilinxTrellonDevice::ApplyDustCoverConfigType(int32_t nType)
{
    if (nType < 0 || nType >= kDustCoverTypes) {
        PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonDevice::ApplyDustCoverConfigType type %d refused", nType);
        return QXLD_E_INVALID_ARG;
    }
    if (m_pIDataStore == nullptr) {
        return QXLD_E_NOT_OPEN;
    }
    uint8_t byRecord[24];
    int nResult = m_pIDataStore->ReadAppData(kKeyDustCoverFirst + static_cast<uint32_t>(nType), byRecord, sizeof(byRecord));
    if (nResult != 0) {
        return nResult;
    }
    // Record words are numbered from 0 and servo slots from 1, so word 3 is the move count that
    // slot 4 takes.
    int32_t nRecord[6];
    for (uint32_t i = 0; i < 6; ++i) {
        nRecord[i] = static_cast<int32_t>(QxWire::GetU32LE(byRecord + 4 * i));
    }
    // A stored record that would make the ramp divide by zero or run backwards is not applied.
    if (!UsableServo(nRecord[0], nRecord[1], nRecord[3])) {
        PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonDevice::ApplyDustCoverConfigType record %d unusable", nType);
        return QXLD_E_INVALID_ARG;
    }
    bool bCovered = false;
    // Asked before anything changes, because the last step needs to know whether the cover was
    // closed or open under the old widths.
    nResult = IsCoverCamera(&bCovered);
    if (nResult != 0) {
        return nResult;
    }
    int32_t nBlock[6];
    {
        std::lock_guard<std::mutex> guard(m_mtxServo);
        m_nServoParam[kCovered] = nRecord[0];
        m_nServoParam[kOpen] = nRecord[1];
        m_nServoParam[kSpeed] = nRecord[2];
        m_nServoParam[kMoves] = nRecord[3];
        m_nServoParam[kWait] = nRecord[4];
        std::memcpy(nBlock, m_nServoParam, sizeof(nBlock));
    }
    // The writes go out in turn and the first failure ends the call; the type is recorded only
    // after all three succeeded.
    nResult = _WriteServoSpeedCycle(static_cast<uint32_t>(nBlock[kSpeed]));
    if (nResult == 0) {
        nResult = _WriteServoParams(nBlock);
    }
    if (nResult == 0) {
        nResult = _WriteU32(kRegServoDefaultWidth, static_cast<uint32_t>(nRecord[5]));
    }
    if (nResult != 0) {
        return nResult;
    }
    uint8_t byType[4];
    QxWire::PutU32LE(byType, static_cast<uint32_t>(nType));
    nResult = m_pIDataStore->WriteAppData(kKeyDustCoverType, byType, sizeof(byType));
    if (nResult != 0) {
        return nResult;
    }
    // The servo goes to the width of the state it was in.
    const uint32_t nTarget = static_cast<uint32_t>(bCovered ? nBlock[kCovered] : nBlock[kOpen]);
    // If the read fails and leaves 0, the target is written unless it is 0 itself. This is one
    // direct write, not a ramp.
    uint32_t nNow = 0;
    _ReadServoPulseWidth(&nNow);
    return nNow != nTarget ? _WriteServoPulseWidth(nTarget) : 0;
}

int CQxXilinxTrellonDevice::QueryDustCoverConfigType(int32_t* pnType)
{
    if (pnType == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    if (m_pIDataStore == nullptr) {
        return QXLD_E_NOT_OPEN;
    }
    uint8_t byType[4];
    const int nResult = m_pIDataStore->ReadAppData(kKeyDustCoverType, byType, sizeof(byType));
    // On failure *pnType keeps the caller's value.
    if (nResult == 0) {
        *pnType = static_cast<int32_t>(QxWire::GetU32LE(byType));
    }
    return nResult;
}
