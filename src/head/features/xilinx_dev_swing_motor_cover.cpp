// The dust cover and the linear actuator behind the swing board's second motor.
#include "head/features/swing_motor_protocol.h"
#include "head/features/xilinx_dev_swing_motor_device.h"
#include "kernel/log.h"

using QxLogUtils::PrintLog;

// Moves the dust cover and drives the linear actuator by sending commands to the swing board
// through the class's shared send and post helpers. Cover moves and cover settings wait for
// _WaitCoverReady before the command and again after it, so a command does not meet a cover still
// in motion and the caller gets control back once the cover has settled. Two error sources are
// kept apart: the transfer result, and an error code that certain firmware versions put in the
// answer word. _Answer256 merges them, and a transfer error takes precedence over an answer of
// 256.
int CQxXilinxDevSwingMotorDevice::_Answer256(uint32_t nAnswer, int nResult) const
{
    if (nResult == 0 && nAnswer == 256 && QxSwingIsAnswerCodeVersion(m_nVersion)) {
        return kSwingErrAnswer256;
    }
    return nResult;
}

// Common path of the cover setters. An error from the first wait means the command was not posted;
// an error from the last wait comes after the post, so the new value may already be on the board.
int CQxXilinxDevSwingMotorDevice::_GuardedPost(uint32_t nCommand, int32_t nValue)
{
    int nResult = _WaitCoverReady();
    if (nResult != 0) {
        return nResult;
    }
    nResult = _PostMotorCommand(nCommand, nValue);
    if (nResult != 0) {
        return nResult;
    }
    return _WaitCoverReady();
}

// Success needs four things in turn: a ready cover, a transfer without error, an answer without an
// error code, and a cover that becomes ready again. The first failure is returned.
int CQxXilinxDevSwingMotorDevice::_CoverMove(bool bOpen)
{
    int nResult = _WaitCoverReady();
    if (nResult != 0) {
        return nResult;
    }
    const uint32_t nAnswer =
        _SendMotorCommand(bOpen ? keSwingMotorCommand_Motor2Open : keSwingMotorCommand_Motor2Close, &nResult);
    PrintLog(QxLogUtils::keLogInfo,
             bOpen ? "keSwingMotorCommand_Motor2Open nMotorValue=%d,nRet=%d"
                   : "keSwingMotorCommand_Motor2Close nMotorValue=%d,nRet=%d",
             static_cast<int>(nAnswer), nResult);
    if (nResult != 0) {
        return nResult;
    }
    // Other board versions have no error code in the answer, so for them only the transfer result
    // and the final wait decide.
    if (QxSwingIsAnswerCodeVersion(m_nVersion)) {
        const int nCode = QxSwingCoverAnswerCode(nAnswer, bOpen);
        if (nCode != 0) {
            return nCode;
        }
    }
    return _WaitCoverReady();
}

int CQxXilinxDevSwingMotorDevice::EnableLinearActuatorCover(bool bEnable)
{
    int nResult = 0;
    const uint32_t nAnswer = _SendMotorCommand(
        bEnable ? keSwingMotorCommand_LinearActuatorCoverOn : keSwingMotorCommand_LinearActuatorCoverOff, &nResult);
    return _Answer256(nAnswer, nResult);
}

int CQxXilinxDevSwingMotorDevice::IsEnableLinearActuatorCover(bool*) { return 0; }

int CQxXilinxDevSwingMotorDevice::OpenCover() { return _CoverMove(true); }

int CQxXilinxDevSwingMotorDevice::CloseCover() { return _CoverMove(false); }

int CQxXilinxDevSwingMotorDevice::LinearActuatorFindZero()
{
    int nResult = 0;
    const uint32_t nAnswer = _SendMotorCommand(keSwingMotorCommand_LinearActuatorFindZero, &nResult);
    return _Answer256(nAnswer, nResult);
}

int CQxXilinxDevSwingMotorDevice::LinearActuatorMFindZero()
{
    return _PostMotorCommand(keSwingMotorCommand_LinearActuatorMFindZero);
}

int CQxXilinxDevSwingMotorDevice::SetOpenCoverRound(int8_t nRound)
{
    // Rounds are negative by convention: -100 to -1 pass, while 0 and positive counts are refused
    // before the board is contacted.
    if (nRound < -100 || nRound > -1) {
        return kSwingErrBadArgument;
    }
    return _GuardedPost(keSwingMotorCommand_SetOpenCoverRound, nRound);
}

int CQxXilinxDevSwingMotorDevice::GetOpenCoverRound(int8_t* pnRound)
{
    int nResult = _WaitCoverReady();
    if (nResult != 0) {
        return nResult;
    }
    const uint32_t nAnswer = _SendMotorCommand(keSwingMotorCommand_GetOpenCoverRound, &nResult);
    PrintLog(QxLogUtils::keLogInfo, "keSwingMotorCommand_GetOpenCoverRound nMotorValue=%d,nRet=%d",
             static_cast<int>(nAnswer), nResult);
    // Checked before the answer is cut to its low byte: 256 & 0xFF is 0, which would otherwise
    // pass for a round count.
    nResult = _Answer256(nAnswer, nResult);
    if (nResult != 0) {
        return nResult;
    }
    // The low byte is read as signed, so an answer ending in 0xFB gives -5, matching the negative
    // range of the setter.
    if (pnRound != nullptr) {
        *pnRound = static_cast<int8_t>(nAnswer & 0xFF);
    }
    return _WaitCoverReady();
}

int CQxXilinxDevSwingMotorDevice::SetDustOpenAngle(int8_t nOpening)
{
    if (nOpening < 1 || nOpening > 100) {
        return kSwingErrBadArgument;
    }
    return _GuardedPost(keSwingMotorCommand_SetDustOpenAngle, nOpening);
}

int CQxXilinxDevSwingMotorDevice::GetDustOpenAngle(int8_t* pnOpening)
{
    int nResult = _WaitCoverReady();
    if (nResult != 0) {
        return nResult;
    }
    const uint32_t nAnswer = _SendMotorCommand(keSwingMotorCommand_GetDustOpenAngle, &nResult);
    if (pnOpening != nullptr) {
        *pnOpening = static_cast<int8_t>(nAnswer & 0xFF);
    }
    if (nResult != 0) {
        return nResult;
    }
    return _WaitCoverReady();
}

int CQxXilinxDevSwingMotorDevice::SetCloseCoverOffset(uint16_t nOffset)
{
    // The cast through int16_t sends the offset as a signed number: 65535 goes out as -1, which is
    // also what GetCloseCoverOffset makes of 0xFFFF.
    return _GuardedPost(keSwingMotorCommand_SetCloseCoverOffset, static_cast<int16_t>(nOffset));
}

int CQxXilinxDevSwingMotorDevice::GetCloseCoverOffset(int16_t* pnOffset)
{
    int nResult = _WaitCoverReady();
    if (nResult != 0) {
        return nResult;
    }
    const uint32_t nAnswer = _SendMotorCommand(keSwingMotorCommand_GetCloseCoverOffset, &nResult);
    nResult = _Answer256(nAnswer, nResult);
    if (nResult != 0) {
        return nResult;
    }
    if (pnOffset != nullptr) {
        *pnOffset = static_cast<int16_t>(nAnswer & 0xFFFF);
    }
    return _WaitCoverReady();
}

int CQxXilinxDevSwingMotorDevice::SetSupportLinearActuatorOn()
{
    const int nResult = _PostMotorCommand(keSwingMotorCommand_SupportLinearActuatorOn);
    // The flag follows the board: when the post fails it keeps its former value.
    if (nResult == 0) {
        m_bLinearActuator = true;
    }
    return nResult;
}

int CQxXilinxDevSwingMotorDevice::SetSupportLinearActuatorOff()
{
    const int nResult = _PostMotorCommand(keSwingMotorCommand_SupportLinearActuatorOff);
    if (nResult == 0) {
        m_bLinearActuator = false;
    }
    return nResult;
}

// Waits for the cover first, so that the position saved is not one passed in mid-move; no wait is
// needed afterwards.
int CQxXilinxDevSwingMotorDevice::LinearActuatorSaveClosePos()
{
    int nResult = _WaitCoverReady();
    if (nResult != 0) {
        return nResult;
    }
    const uint32_t nAnswer = _SendMotorCommand(keSwingMotorCommand_LinearActuatorSaveClosePos, &nResult);
    return _Answer256(nAnswer, nResult);
}
