// Maintenance commands of the swing board: PI loops, speed factor, board resets, the firmware
// transfer in CRC-checked pieces and the SPI link check.
#include <cmath>
#include <cstring>
#include <vector>

#include "head/features/swing_motor_protocol.h"
#include "head/features/xilinx_dev_swing_motor_device.h"
#include "head/wire_bytes.h"
#include "kernel/files_utils.h"
#include "kernel/log.h"
#include "kernel/verify_utils.h"

using QxLogUtils::PrintLog;

namespace {

// Sends the maintenance commands of the swing board and transfers a new firmware image to it. For
// an update, UpdateSwing reads the whole file and takes its CRC, _SendPieces announces the length
// and sends the pieces one by one, and the end command then carries the CRC of the whole image.
// Any failure stops this sequence, so the end command is not sent after a partial transfer. The PI
// and speed factor setters wait for the swing to be ready first, while the resets, zero search and
// self check are posted at once.
constexpr uint32_t kPieceBytes = 32;
constexpr uint32_t kPieceHeadBytes = 4;  // u16 CRC, u16 length

}  // namespace

int CQxXilinxDevSwingMotorDevice::_SetPI(uint32_t nCommand, uint8_t byP, uint8_t byI)
{
    const int nResult = WaitSwingReady();
    if (nResult != 0) {
        return nResult;
    }
    return _PostMotorCommand(nCommand, static_cast<int32_t>(byP) * 256 + byI);
}

int CQxXilinxDevSwingMotorDevice::_GetPI(uint32_t nCommand, uint8_t* pbyP, uint8_t* pbyI)
{
    int nResult = 0;
    const uint32_t nAnswer = _SendMotorCommand(nCommand, &nResult);
    // The outputs are written only after a good transfer; a caller may pass null for a part it
    // does not want.
    if (nResult == 0) {
        if (pbyP != nullptr) {
            *pbyP = static_cast<uint8_t>((nAnswer >> 8) & 0xFF);
        }
        if (pbyI != nullptr) {
            *pbyI = static_cast<uint8_t>(nAnswer & 0xFF);
        }
    }
    return nResult;
}

int CQxXilinxDevSwingMotorDevice::SetSpeedPI(uint8_t byP, uint8_t byI)
{
    return _SetPI(keSwingMotorCommand_SetSpeedPI, byP, byI);
}

int CQxXilinxDevSwingMotorDevice::GetSpeedPI(uint8_t* pbyP, uint8_t* pbyI)
{
    return _GetPI(keSwingMotorCommand_GetSpeedPI, pbyP, pbyI);
}

int CQxXilinxDevSwingMotorDevice::SetCurrentPI(uint8_t byP, uint8_t byI)
{
    return _SetPI(keSwingMotorCommand_SetCurrentPI, byP, byI);
}

int CQxXilinxDevSwingMotorDevice::GetCurrentPI(uint8_t* pbyP, uint8_t* pbyI)
{
    return _GetPI(keSwingMotorCommand_GetCurrentPI, pbyP, pbyI);
}

int CQxXilinxDevSwingMotorDevice::EnableSwingAdjustPI(bool bEnable)
{
    return _PostMotorCommand(bEnable ? keSwingMotorCommand_AdjustPIOn : keSwingMotorCommand_AdjustPIOff);
}

int CQxXilinxDevSwingMotorDevice::SetSwingSpeedFactor(float fFactor)
{
    // Written as a negated comparison so that NaN is refused too. At the bound, 2,000,000 x 1024
    // is 2,048,000,000, still below the int32_t maximum of 2,147,483,647.
    if (!(std::fabs(fFactor) < 2.0e6f)) {
        return kSwingErrRange;  // factor x 1024 must fit the frame's 32-bit value
    }
    const int nResult = WaitSwingReady();
    if (nResult != 0) {
        return nResult;
    }
    // Fixed point with 10 fraction bits: 1.5 is sent as 1536. The cast drops what is left of the
    // fraction.
    return _PostMotorCommand(keSwingMotorCommand_SetSpeedFactor, static_cast<int32_t>(fFactor * 1024.0f));
}

int CQxXilinxDevSwingMotorDevice::ResetSwing() { return _PostMotorCommand(keSwingMotorCommand_Reset); }

int CQxXilinxDevSwingMotorDevice::RebootSwing() { return _PostMotorCommand(keSwingMotorCommand_Reboot); }

int CQxXilinxDevSwingMotorDevice::FindMotorZero() { return _PostMotorCommand(keSwingMotorCommand_FindZero); }

int CQxXilinxDevSwingMotorDevice::MotorSelfCheck() { return _PostMotorCommand(keSwingMotorCommand_SelfCheck); }

int CQxXilinxDevSwingMotorDevice::CheckSwingSPIComm()
{
    int nResult = 0;
    const uint32_t nAnswer = _SendMotorCommand(keSwingMotorCommand_CheckSPIComm, &nResult);
    if (nResult != 0) {
        return nResult;
    }
    // The answer must hold the first marker byte in bits 8 to 15 and the second in bits 0 to 7. A
    // failed transfer has already returned its own code, so kSwingErrSPIMarker means that an
    // answer came back with the wrong content.
    const bool bMatch = ((nAnswer >> 8) & 0xFF) == static_cast<uint8_t>(kSwingSPIMarker[0]) &&
                        (nAnswer & 0xFF) == static_cast<uint8_t>(kSwingSPIMarker[1]);
    return bMatch ? 0 : kSwingErrSPIMarker;
}

// Stops at the first piece that is not sent or not accepted; there is no retry, so the caller has
// to start the update again from the beginning.
int CQxXilinxDevSwingMotorDevice::_SendPieces(const uint8_t* pData, uint32_t nLength)
{
    int nResult = _PostMotorCommand(keSwingMotorCommand_UpdateBegin, static_cast<int32_t>(nLength));
    if (nResult != 0) {
        return nResult;
    }
    uint8_t byPiece[kPieceHeadBytes + kPieceBytes];
    for (uint32_t nOffset = 0; nOffset < nLength; nOffset += kPieceBytes) {
        // The last piece may be shorter: 70 bytes go out as 32, 32 and 6.
        const uint32_t n = std::min(kPieceBytes, nLength - nOffset);
        // The CRC covers only the n data bytes, not the length field beside it.
        QxWire::PutU16LE(byPiece, QxVerifyUtils::CalcCRC16(pData + nOffset, n, 0xFFFF));
        QxWire::PutU16LE(byPiece + 2, static_cast<uint16_t>(n));
        std::memcpy(byPiece + kPieceHeadBytes, pData + nOffset, n);
        // Only the filled part of the buffer is sent, 10 bytes for a 6-byte piece, so no bytes
        // left from the previous piece go along.
        const uint32_t nAnswer = _SendMotorData(keSwingMotorCommand_UpdateData, byPiece, kPieceHeadBytes + n, &nResult);
        if (nResult != 0) {
            // The head's own code (a time-out, a lost connection): the board never saw a refusal.
            PrintLog(QxLogUtils::keLogError, "Swing data piece at %u not sent: %d", nOffset, nResult);
            return nResult;
        }
        if (nAnswer != kSwingPieceAccepted) {
            PrintLog(QxLogUtils::keLogError, "Swing data piece at %u refused: answer %u", nOffset, nAnswer);
            return kSwingErrPieceRefused;
        }
    }
    return 0;
}

int CQxXilinxDevSwingMotorDevice::UpdateSwing(const char* szPath)
{
    if (szPath == nullptr) {
        return kSwingErrBadArgument;
    }
    int nSize = 0;
    // The first call, with a null buffer, only asks for the size; the second one reads into a
    // buffer of that size.
    int nResult = QxFilesUtils::ReadFile(szPath, nullptr, &nSize);
    if (nResult != 0) {
        return nResult;
    }
    std::vector<uint8_t> vetData(static_cast<size_t>(nSize));
    // Passes the buffer size in and brings the number of bytes read back out, so it is kept apart
    // from nSize for the comparison below.
    int nRead = nSize;
    nResult = QxFilesUtils::ReadFile(szPath, vetData.data(), &nRead);
    if (nResult != 0) {
        return nResult;
    }
    if (nRead != nSize) {
        PrintLog(QxLogUtils::keLogError, "Swing update file changed while read: %d of %d bytes", nRead, nSize);
        return -1;
    }
    const uint16_t nCRC = QxVerifyUtils::CalcCRC16(vetData.data(), static_cast<uint32_t>(vetData.size()), 0xFFFF);
    nResult = _SendPieces(vetData.data(), static_cast<uint32_t>(vetData.size()));
    if (nResult != 0) {
        return nResult;
    }
    return _PostMotorCommand(keSwingMotorCommand_UpdateEnd, static_cast<int32_t>(nCRC));
}
