// The motor board behind a swing head speaks in 14-byte frames carried by head command 18.
// This file holds the board's command table, the frame layout, the firmware-version windows
// that change the meaning of answers and the decoders of its two status words. Pure
// functions: the swing-motor object sends the frames and keeps the sequence byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum EQxSwingMotorCommand : uint32_t {
    keSwingMotorCommand_LaserOn = 0,
    keSwingMotorCommand_LaserOff,
    keSwingMotorCommand_SetLaserLight,
    keSwingMotorCommand_GetLaserLight,
    keSwingMotorCommand_GetAngleLimit,
    keSwingMotorCommand_SetStartAngle,
    keSwingMotorCommand_SetEndAngle,
    keSwingMotorCommand_GetStartAngle,
    keSwingMotorCommand_GetEndAngle,
    keSwingMotorCommand_RotateToAngle,
    keSwingMotorCommand_RotateToStartPos,  // 10
    keSwingMotorCommand_Write3,
    keSwingMotorCommand_Read16,
    keSwingMotorCommand_Stop,
    keSwingMotorCommand_GetCurPos,
    keSwingMotorCommand_SetSpeed,
    keSwingMotorCommand_GetSpeed,
    keSwingMotorCommand_GetResolution,
    keSwingMotorCommand_SetStopTime,
    keSwingMotorCommand_QueryStatus,
    keSwingMotorCommand_SetZeroPos,  // 20
    keSwingMotorCommand_SetLeftLimit,
    keSwingMotorCommand_SetRightLimit,
    keSwingMotorCommand_MoveLeft,
    keSwingMotorCommand_MoveRight,
    keSwingMotorCommand_GetVersionCode,
    keSwingMotorCommand_GetFullAngle,
    keSwingMotorCommand_SaveParamOn,
    keSwingMotorCommand_SaveParamOff,
    keSwingMotorCommand_SetSpeedPI,
    keSwingMotorCommand_GetSpeedPI,  // 30
    keSwingMotorCommand_SetCurrentPI,
    keSwingMotorCommand_GetCurrentPI,
    keSwingMotorCommand_Reboot,
    keSwingMotorCommand_AdjustPIOn,
    keSwingMotorCommand_AdjustPIOff,
    keSwingMotorCommand_UpdateBegin,
    keSwingMotorCommand_UpdateData,
    keSwingMotorCommand_UpdateEnd,
    keSwingMotorCommand_Reset,
    keSwingMotorCommand_ReadData,  // 40
    keSwingMotorCommand_SetSpeedFactor,
    keSwingMotorCommand_FindZero,
    keSwingMotorCommand_SelfCheck,
    keSwingMotorCommand_CheckSPIComm,
    keSwingMotorCommand_Read57,
    keSwingMotorCommand_LinearActuatorCoverOn,
    keSwingMotorCommand_LinearActuatorCoverOff,
    keSwingMotorCommand_Motor2Open,
    keSwingMotorCommand_Motor2Close,
    keSwingMotorCommand_LinearActuatorFindZero,  // 50
    keSwingMotorCommand_SupportLinearActuatorOn,
    keSwingMotorCommand_SupportLinearActuatorOff,
    keSwingMotorCommand_QueryLinearActuator,
    keSwingMotorCommand_QueryMotorStatus,
    keSwingMotorCommand_SetOpenCoverRound,
    keSwingMotorCommand_GetOpenCoverRound,
    keSwingMotorCommand_SetCloseCoverOffset,
    keSwingMotorCommand_GetCloseCoverOffset,
    keSwingMotorCommand_LinearActuatorMFindZero,
    keSwingMotorCommand_SetDustOpenAngle,  // 60
    keSwingMotorCommand_GetDustOpenAngle,
    keSwingMotorCommand_LinearActuatorSaveClosePos,
    keSwingMotorCommand_QueryStatusEx,
    keSwingMotorCommand_QueryMotorZero,
    keSwingMotorCommand_Count
};

// One row of the command table; the value words are filled per frame.
struct SQxSwingMotorCommandRow {
    uint32_t nCommand;
    uint16_t nWriteFlag;
    uint16_t nRegister;
    uint16_t nParameter;
    uint16_t nValueHigh;
    uint16_t nValueLow;
};

constexpr uint32_t kSwingMotorFrameBytes = 14;
constexpr uint32_t kSwingMotorFrameHeadBytes = 10;  // a data frame's data starts here
constexpr int kSwingMotorStateBusy = 1;
constexpr int kSwingMotorStateIdle = 2;

// Result codes of the board and of its waits.
constexpr int kSwingErrCoverOpen128 = -79905;
constexpr int kSwingErrCoverClose128 = -79904;
constexpr int kSwingErrAnswer256 = -79907;
constexpr int kSwingErrOther = -79943;
constexpr int kSwingErrEncoder = -79941;
constexpr int kSwingErrProtect = -79940;
constexpr int kSwingErrMotor = -79936;
constexpr int kSwingErrNotReady = -79942;
constexpr int kSwingErrShortAnswer = -79951;

// Null for a number outside the table.
const SQxSwingMotorCommandRow* QxSwingMotorCommandRow(uint32_t nCommand);

// The frame of a command; with bHasValue the value's halves go to bytes 10..13. The sequence
// byte (byte 7) is left 0: the sender puts it in.
std::vector<uint8_t> QxSwingMotorBuildFrame(uint32_t nCommand, bool bHasValue, int32_t nValue);
// A data frame: bytes 0..9 of the command's frame, then the data, zero-padded to a multiple of 4.
std::vector<uint8_t> QxSwingMotorBuildDataFrame(uint32_t nCommand, const uint8_t* pData, uint32_t nLength);

// Firmware-version windows of the board.
bool QxSwingIsAnswerCodeVersion(int32_t nVersion);
bool QxSwingIsPositionVersion(int32_t nVersion);

// The sequence byte after a send: 1, 2, ..., 254, 1, ...
inline uint8_t QxSwingNextSequence(uint8_t bySequence)
{
    const uint8_t byNext = static_cast<uint8_t>(bySequence + 1);
    return byNext >= 255 || byNext == 0 ? 1 : byNext;
}

// Decodes the swing status word: the code of the word (0, or the first error bit's code);
// the state is written unless the word has no driver bit (bit 15).
int QxSwingDecodeStatus(uint32_t nStatus, int* pnState);
// Decodes the cover-motor status of a board of version nVersion.
int QxSwingDecodeCoverStatus(uint32_t nStatus, int32_t nVersion, int* pnState);
// The code of a cover move's answer on an answer-code board (0 for success); bOpen picks the
// code of answer 128.
int QxSwingCoverAnswerCode(uint32_t nAnswer, bool bOpen);
