/*
 * Builds the frames sent to the swing motor board from a constant table and turns the board's
 * status words and answers into result codes. A command number picks a table row, whose write
 * flag, register and parameter go into the frame; the caller's value, if there is one, replaces
 * the row's value words. A data frame starts as a plain frame and has its value bytes overlaid by
 * the data. The meaning of a cover status depends on the firmware version, so the version windows
 * are consulted before it is decoded.
 */
#include "head/features/swing_motor_protocol.h"

#include <cstring>

#include "head/wire_bytes.h"
#include "kernel/log.h"

using QxLogUtils::PrintLog;

namespace {

// {number, write flag, board register, parameter word, value high, value low}
constexpr SQxSwingMotorCommandRow kRows[keSwingMotorCommand_Count] = {
    {0, 0, 1, 0, 0, 0},   {1, 0, 2, 0, 0, 0},   {2, 1, 3, 20, 0, 0},  {3, 0, 30, 0, 0, 0},  {4, 0, 27, 0, 0, 0},
    {5, 1, 21, 40, 0, 0}, {6, 1, 22, 44, 0, 0}, {7, 0, 28, 0, 0, 0},  {8, 0, 29, 0, 0, 0},  {9, 1, 9, 36, 0, 0},
    {10, 1, 23, 0, 0, 0}, {11, 1, 3, 0, 0, 0},  {12, 0, 16, 0, 0, 0}, {13, 0, 17, 0, 0, 0}, {14, 0, 18, 0, 0, 0},
    {15, 1, 8, 32, 0, 0}, {16, 0, 31, 0, 0, 0}, {17, 0, 32, 0, 0, 0}, {18, 0, 34, 0, 0, 0}, {19, 0, 15, 0, 0, 0},
    {20, 0, 10, 0, 0, 0}, {21, 0, 11, 0, 0, 0}, {22, 0, 12, 0, 0, 0}, {23, 0, 26, 0, 0, 0}, {24, 0, 25, 0, 0, 0},
    {25, 0, 36, 0, 0, 0}, {26, 0, 37, 0, 0, 0}, {27, 0, 39, 0, 0, 0}, {28, 0, 40, 0, 0, 0}, {29, 1, 41, 64, 0, 0},
    {30, 0, 42, 0, 0, 0}, {31, 1, 43, 68, 0, 0}, {32, 0, 44, 0, 0, 0}, {33, 0, 45, 0, 0, 0}, {34, 0, 46, 0, 0, 0},
    {35, 0, 47, 0, 0, 0}, {36, 1, 48, 76, 0, 0}, {37, 1, 49, 76, 0, 0}, {38, 1, 50, 76, 0, 0}, {39, 0, 51, 0, 0, 0},
    {40, 1, 52, 76, 0, 0}, {41, 1, 53, 32, 0, 0}, {42, 0, 54, 0, 0, 0}, {43, 0, 55, 0, 0, 0}, {44, 0, 56, 0, 0, 0},
    {45, 0, 57, 0, 0, 0}, {46, 0, 58, 0, 0, 0}, {47, 0, 59, 0, 0, 0}, {48, 0, 60, 0, 0, 0}, {49, 0, 61, 0, 0, 0},
    {50, 0, 62, 0, 0, 0}, {51, 0, 63, 0, 0, 0}, {52, 0, 64, 0, 0, 0}, {53, 0, 65, 0, 0, 0}, {54, 0, 66, 0, 0, 0},
    {55, 1, 67, 32, 0, 0}, {56, 0, 68, 0, 0, 0}, {57, 1, 69, 32, 0, 0}, {58, 0, 70, 0, 0, 0}, {59, 0, 71, 0, 0, 0},
    {60, 1, 72, 32, 0, 0}, {61, 0, 73, 0, 0, 0}, {62, 0, 74, 0, 0, 0}, {63, 0, 75, 0, 0, 0}, {64, 0, 77, 0, 0, 0},
};

// The lookup uses the command number as an index without searching, so a row out of place would
// send another command's register. Checking at compile time stops such a build.
constexpr bool RowsInOrder()
{
    for (uint32_t i = 0; i < keSwingMotorCommand_Count; ++i) {
        if (kRows[i].nCommand != i) {
            return false;
        }
    }
    return true;
}
static_assert(RowsInOrder(), "each row's number is its index");

// Error bits shared by the swing status word and the old boards' cover status.
int DecodeErrorBits(uint32_t nStatus)
{
    // The order of the tests is a priority: a word with several error bits gives only the first
    // match, so 0xC is reported as an encoder error and its protect bit shows in the log alone.
    if ((nStatus & 0x4) != 0) {
        PrintLog(QxLogUtils::keLogInfo, "Encoder Error %x", nStatus);
        return kSwingErrEncoder;
    }
    if ((nStatus & 0x8) != 0) {
        PrintLog(QxLogUtils::keLogInfo, "Motor Driver Protect Err %x", nStatus);
        return kSwingErrProtect;
    }
    // Any one of bits 4, 5, 6, 9 and 10 is enough.
    if ((nStatus & 0x670) != 0) {
        PrintLog(QxLogUtils::keLogInfo, "Swing Motor Error %x", nStatus);
        return kSwingErrMotor;
    }
    if ((nStatus & 0x1000) != 0) {
        PrintLog(QxLogUtils::keLogInfo, "Swing Motor Error %x", nStatus);
        return kSwingErrOther;
    }
    return 0;
}

// The four named answers are 0x1000 plus a single low bit. Combinations such as 4099, and 4096
// itself, fall to the default code.
int RangeCode(uint32_t nAnswer)
{
    switch (nAnswer) {
    case 4097: return -79901;
    case 4098: return -79900;
    case 4100: return -79899;
    case 4104: return -79898;
    default: return -79902;
    }
}

}  // namespace

const SQxSwingMotorCommandRow* QxSwingMotorCommandRow(uint32_t nCommand)
{
    return nCommand < keSwingMotorCommand_Count ? &kRows[nCommand] : nullptr;
}

std::vector<uint8_t> QxSwingMotorBuildFrame(uint32_t nCommand, bool bHasValue, int32_t nValue)
{
    std::vector<uint8_t> vetFrame(kSwingMotorFrameBytes, 0);
    const SQxSwingMotorCommandRow* pRow = QxSwingMotorCommandRow(nCommand);
    if (pRow == nullptr) {
        return {};
    }
    // Bytes 0 to 3 are left zero. The register takes one byte, so a table row must keep it below
    // 256.
    QxWire::PutU16LE(vetFrame.data() + 4, pRow->nWriteFlag);
    vetFrame[6] = static_cast<uint8_t>(pRow->nRegister);
    QxWire::PutU16LE(vetFrame.data() + 8, pRow->nParameter);
    // Going through unsigned keeps the two's complement bits of a negative value: -2 is sent as
    // high word 0xFFFF and low word 0xFFFE.
    const uint32_t nBits = bHasValue ? static_cast<uint32_t>(nValue) : 0;
    QxWire::PutU16LE(vetFrame.data() + 10, bHasValue ? static_cast<uint16_t>(nBits >> 16) : pRow->nValueHigh);
    QxWire::PutU16LE(vetFrame.data() + 12, bHasValue ? static_cast<uint16_t>(nBits & 0xFFFF) : pRow->nValueLow);
    return vetFrame;
}

std::vector<uint8_t> QxSwingMotorBuildDataFrame(uint32_t nCommand, const uint8_t* pData, uint32_t nLength)
{
    std::vector<uint8_t> vetFrame = QxSwingMotorBuildFrame(nCommand, false, 0);
    if (vetFrame.empty()) {
        return {};
    }
    // Rounds up to whole 4-byte words: 5 bytes of data become 8 and the frame 18 bytes. Bytes 10
    // to 13 survive the resize, and are zero padding only because the table's value words are all
    // 0.
    const size_t nPadded = (static_cast<size_t>(nLength) + 3) / 4 * 4;
    vetFrame.resize(kSwingMotorFrameHeadBytes + nPadded, 0);
    if (nLength != 0 && pData != nullptr) {
        std::memcpy(vetFrame.data() + kSwingMotorFrameHeadBytes, pData, nLength);
    }
    return vetFrame;
}

bool QxSwingIsAnswerCodeVersion(int32_t nVersion)
{
    // The two windows are separate: 300 to 315 lies above 212 and still does not count.
    return (nVersion >= 212 && nVersion <= 299) || (nVersion >= 316 && nVersion <= 399);
}

bool QxSwingIsPositionVersion(int32_t nVersion)
{
    // Starts earlier than the answer-code windows, so version 310 is inside here and outside
    // there.
    return (nVersion >= 210 && nVersion <= 299) || (nVersion >= 308 && nVersion <= 399);
}

int QxSwingDecodeStatus(uint32_t nStatus, int* pnState)
{
    // A word of 0 is therefore an error and not an idle motor.
    if ((nStatus & 0x8000) == 0) {
        PrintLog(QxLogUtils::keLogInfo, "Motor Driver Other Err %x", nStatus);
        return kSwingErrOther;
    }
    if (pnState != nullptr) {
        *pnState = (nStatus & 0x6000) != 0 ? kSwingMotorStateBusy : kSwingMotorStateIdle;
    }
    // State and code are independent: 0x8004 writes idle and returns the encoder error.
    return DecodeErrorBits(nStatus);
}

int QxSwingDecodeCoverStatus(uint32_t nStatus, int32_t nVersion, int* pnState)
{
    if (QxSwingIsAnswerCodeVersion(nVersion)) {
        // Set ahead of the error returns below, so a caller that looks at the state after an error
        // finds busy.
        if (pnState != nullptr) {
            *pnState = kSwingMotorStateBusy;
        }
        if (nStatus == 256) {
            return kSwingErrAnswer256;
        }
        if (nStatus >= 4096 && nStatus <= 4111) {
            return RangeCode(nStatus);
        }
        // Here only the exact value 0x4000 means busy; other values, 0 included, mean idle.
        if (pnState != nullptr) {
            *pnState = nStatus == 0x4000 ? kSwingMotorStateBusy : kSwingMotorStateIdle;
        }
        return 0;
    }
    // Either of bits 13 and 14 means busy. Bit 15 is not required, unlike in the swing status
    // word.
    if (pnState != nullptr) {
        *pnState = (nStatus & 0x6000) != 0 ? kSwingMotorStateBusy : kSwingMotorStateIdle;
    }
    return DecodeErrorBits(nStatus);
}

int QxSwingCoverAnswerCode(uint32_t nAnswer, bool bOpen)
{
    // 0x4000 is a failure as the answer to a move, though the status decoder reads it as busy.
    // Answers without a code of their own count as success.
    switch (nAnswer) {
    case 1: return -79908;
    case 256: return kSwingErrAnswer256;
    case 512: return -79906;
    case 128: return bOpen ? kSwingErrCoverOpen128 : kSwingErrCoverClose128;
    case 0x4000: return -79903;
    default: break;
    }
    if (nAnswer >= 4096 && nAnswer <= 4111) {
        return RangeCode(nAnswer);
    }
    return 0;
}
