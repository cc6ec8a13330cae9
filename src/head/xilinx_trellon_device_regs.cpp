// Register and command operations of the head device, its custom-data areas and the
// device-memory transfers the data store stands on.
#include <algorithm>
#include <cstring>
#include <vector>

#include "head/frames/frame_assembler.h"
#include "head/wire_bytes.h"
#include "head/xilinx_commands.h"
#include "head/xilinx_device_data_store.h"
#include "head/xilinx_eye_cmd_executer.h"
#include "head/xilinx_trellon_device.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "qxld/qxld_errors.h"
#include "head/xilinx_trellon_device_addresses.h"

namespace {

// Encodes values as little-endian words and exchanges them with the head through the shared
// m_pICmdExecuter. Single registers go through _ReadU32 and _WriteU32, while larger blocks are
// packed in a local buffer and sent as one transfer. The methods that use the executer directly
// check their arguments first and then return QXLD_E_NOT_OPEN if it is null, so nothing is sent in
// either case. Bulk memory goes through ReadDataArea and WriteDataArea, and device-memory writes
// are routed through m_pIDataStore when there is one. Result codes are passed up unchanged, with 0
// meaning success.
constexpr uint32_t kRegApp = 0x100088;
constexpr uint32_t kRegServoSpeedCycle = 0x530000;
constexpr uint32_t kRegServoPulseWidth = 0x530004;
constexpr uint32_t kRegServoParams = 0x530008;
// Six 32-bit words. The loops over 6 in the servo block methods and the 24 in the log text must
// change together with it.
constexpr uint32_t kServoParamsSize = 24;
constexpr uint32_t kRegTimeStamp = 0x120028;
using QxTrellonRegs::kRegROIBlock;

constexpr uint32_t kCustomArea1 = 0x400A9C00;
constexpr uint32_t kCustomArea2 = 0x40000800;
constexpr uint32_t kCustomArea3 = 0x48001000;

}  // namespace

int CQxXilinxTrellonDevice::_EnterApp() { return _WriteU32(kRegApp, 1); }

int CQxXilinxTrellonDevice::_LeaveApp() { return _WriteU32(kRegApp, 0); }

int CQxXilinxTrellonDevice::_WriteServoSpeedCycle(uint32_t nCycle) { return _WriteU32(kRegServoSpeedCycle, nCycle); }

int CQxXilinxTrellonDevice::_ReadServoPulseWidth(uint32_t* pnWidth)
{
    if (pnWidth == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    return _ReadU32(kRegServoPulseWidth, pnWidth);
}

int CQxXilinxTrellonDevice::_WriteServoPulseWidth(uint32_t nWidth) { return _WriteU32(kRegServoPulseWidth, nWidth); }

// pnBlock must have room for six values and is left untouched on every failure. The read command
// is sent directly here so that the length of the reply can be checked before decoding.
int CQxXilinxTrellonDevice::_ReadServoParams(int32_t* pnBlock)
{
    if (pnBlock == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    if (m_pICmdExecuter == nullptr) {
        return QXLD_E_NOT_OPEN;
    }
    uint8_t byPayload[8];
    QxWire::PutU32LE(byPayload, kRegServoParams);
    QxWire::PutU32LE(byPayload + 4, kServoParamsSize);
    QxRef<IQxMemBlock> pReply;
    const int nResult = m_pICmdExecuter->SendCommand(keXilinxCmd_ReadReg, byPayload, sizeof(byPayload), pReply.Out());
    if (nResult != 0) {
        return nResult;
    }
    SQxMemBlockInfo sInfo{};
    if (!pReply || !pReply->Lock(&sInfo)) {
        return QXLD_E_REG_LENGTH;
    }
    // The code is kept in a variable instead of returned at once, so that the reply is unlocked on
    // the mismatch path too.
    int nCode = 0;
    if (sInfo.nLength != kServoParamsSize) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonDevice: servo block of %u bytes, 24 expected",
                             sInfo.nLength);
        nCode = QXLD_E_REG_LENGTH;
    } else {
        // Word i starts at byte 4 * i, so the last one covers bytes 20 to 23 of the 24 checked
        // above. The cast restores the sign: 0xFFFFFFFF becomes -1.
        for (uint32_t i = 0; i < 6; ++i) {
            pnBlock[i] = static_cast<int32_t>(QxWire::GetU32LE(sInfo.pData + 4 * i));
        }
    }
    pReply->Unlock();
    return nCode;
}

// Takes six values in the order _ReadServoParams returns them, so a block read from the head can
// be changed and written back.
int CQxXilinxTrellonDevice::_WriteServoParams(const int32_t* pnBlock)
{
    if (pnBlock == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    if (m_pICmdExecuter == nullptr) {
        return QXLD_E_NOT_OPEN;
    }
    uint8_t byBlock[kServoParamsSize];
    for (uint32_t i = 0; i < 6; ++i) {
        QxWire::PutU32LE(byBlock + 4 * i, static_cast<uint32_t>(pnBlock[i]));
    }
    return m_pICmdExecuter->WriteReg(kRegServoParams, byBlock, sizeof(byBlock));
}

int CQxXilinxTrellonDevice::_ReadTimeStamp(uint64_t* pnTimeStamp)
{
    if (pnTimeStamp == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    if (m_pICmdExecuter == nullptr) {
        return QXLD_E_NOT_OPEN;
    }
    uint8_t byValue[8] = {};
    // Both halves of the 64-bit value come from one eight-byte read, and the caller's variable is
    // set only if that read succeeds.
    const int nResult = m_pICmdExecuter->ReadReg(kRegTimeStamp, byValue, sizeof(byValue));
    if (nResult == 0) {
        *pnTimeStamp = QxWire::GetU64LE(byValue);
    }
    return nResult;
}

// pROIs must point to four rectangles. Each takes 16 bytes in the order left, right, top, bottom,
// so the top of rectangle 2 lands at byte 16 * 2 + 8 = 40. _ConfigDetectROI fills the same
// register with the left and right sensor ROIs followed by the left and right calibrated ROIs.
int CQxXilinxTrellonDevice::_WriteROIBlock(const SQxLdROIRect* pROIs)
{
    if (pROIs == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    if (m_pICmdExecuter == nullptr) {
        return QXLD_E_NOT_OPEN;
    }
    uint8_t byBlock[64];
    for (uint32_t i = 0; i < 4; ++i) {
        QxWire::PutU32LE(byBlock + 16 * i, static_cast<uint32_t>(pROIs[i].nLeft));
        QxWire::PutU32LE(byBlock + 16 * i + 4, static_cast<uint32_t>(pROIs[i].nRight));
        QxWire::PutU32LE(byBlock + 16 * i + 8, static_cast<uint32_t>(pROIs[i].nTop));
        QxWire::PutU32LE(byBlock + 16 * i + 12, static_cast<uint32_t>(pROIs[i].nBottom));
    }
    return m_pICmdExecuter->WriteReg(kRegROIBlock, byBlock, sizeof(byBlock));
}

// The payload is the sub-command word followed by the raw bytes of pData. Those bytes are not
// converted, so the caller must already have them in wire order. With nLength 0 only the four-byte
// sub-command goes out.
int CQxXilinxTrellonDevice::_SendParamCommand(uint32_t nSubCommand, const void* pData, uint32_t nLength)
{
    if (nLength != 0 && pData == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    if (m_pICmdExecuter == nullptr) {
        return QXLD_E_NOT_OPEN;
    }
    std::vector<uint8_t> vetPayload(4 + static_cast<size_t>(nLength));
    QxWire::PutU32LE(vetPayload.data(), nSubCommand);
    if (nLength != 0) {
        std::memcpy(vetPayload.data() + 4, pData, nLength);
    }
    return m_pICmdExecuter->SendCommandNoReply(keXilinxCmd_Param, vetPayload.data(),
                                               static_cast<uint32_t>(vetPayload.size()));
}

void CQxXilinxTrellonDevice::_FreeCachedImage(SQxCachedSideImage& sImage)
{
    QxDropKeptSideImage(sImage);
}

// nAddress includes kXilinxDeviceMemoryBase, which is subtracted for the transfer: base + 0x100 is
// read at 0x100. A null buffer is accepted only with length 0.
int CQxXilinxTrellonDevice::ReadDeviceMemory(uint32_t nAddress, void* pBuffer, int32_t nLength)
{
    if (nLength < 0 || (nLength != 0 && pBuffer == nullptr)) {
        return QXLD_E_INVALID_ARG;
    }
    if (m_pICmdExecuter == nullptr) {
        return QXLD_E_NOT_OPEN;
    }
    return ReadDataArea(m_pICmdExecuter, nAddress - kXilinxDeviceMemoryBase, pBuffer, static_cast<uint32_t>(nLength),
                        nullptr, 0, keXilinxCmd_ReadDataArea);
}

int CQxXilinxTrellonDevice::WriteDeviceMemory(uint32_t nAddress, const void* pData, int32_t nLength)
{
    if (nLength < 0 || (nLength != 0 && pData == nullptr)) {
        return QXLD_E_INVALID_ARG;
    }
    if (m_pICmdExecuter == nullptr) {
        return QXLD_E_NOT_OPEN;
    }
    // Captures by reference, so it may run only while this call is active. ExternalWrite is given
    // the full nAddress, whereas the transfer inside uses the address without the base.
    auto fnWrite = [&]() {
        return WriteDataArea(m_pICmdExecuter, nAddress - kXilinxDeviceMemoryBase, pData, static_cast<uint32_t>(nLength),
                             nullptr, 0, keXilinxCmd_WriteDataArea, 0);
    };
    // Other writers of head memory (profiles, configurations) share flash with the store.
    if (m_pIDataStore != nullptr) {
        return m_pIDataStore->ExternalWrite(nAddress, static_cast<uint32_t>(nLength), fnWrite);
    }
    return fnWrite();
}

int CQxXilinxTrellonDevice::ReadCustomData(int32_t nKind, void* pBuffer, uint32_t nCapacity, uint32_t*)
{
    if (nKind < 1 || nKind > 3) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "CQxXilinxTrellonDevice::ReadCustomData kind %d not supported",
                             nKind);
        return QXLD_E_NOT_SUPPORTED;
    }
    if (nCapacity != 0 && pBuffer == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    if (m_pICmdExecuter == nullptr) {
        return QXLD_E_NOT_OPEN;
    }
    if (nKind != 2) {
        return ReadDataArea(m_pICmdExecuter, nKind == 1 ? kCustomArea1 : kCustomArea3, pBuffer, nCapacity, nullptr, 0,
                            keXilinxCmd_ReadDataArea);
    }
    // The area always moves 1024 bytes; a smaller buffer gets the first bytes.
    if (nCapacity >= kXilinxCustomData2Size) {
        return ReadDataArea(m_pICmdExecuter, kCustomArea2, pBuffer, kXilinxCustomData2Size, nullptr, 0,
                            keXilinxCmd_ReadDataArea);
    }
    // A full-size read would overrun the smaller buffer, so it goes to a temporary area first; a
    // capacity of 100 then receives bytes 0 to 99.
    std::vector<uint8_t> vetArea(kXilinxCustomData2Size);
    const int nResult = ReadDataArea(m_pICmdExecuter, kCustomArea2, vetArea.data(), kXilinxCustomData2Size, nullptr, 0,
                                     keXilinxCmd_ReadDataArea);
    // With capacity 0 pBuffer may be null, so the copy is skipped, but the result still tells
    // whether the area could be read.
    if (nResult == 0 && nCapacity != 0) {
        std::memcpy(pBuffer, vetArea.data(), nCapacity);
    }
    return nResult;
}

int CQxXilinxTrellonDevice::WriteCustomData(int32_t nKind, const void* pData, uint32_t nLength)
{
    if (nKind < 1 || nKind > 3) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "CQxXilinxTrellonDevice::WriteCustomData kind %d not supported",
                             nKind);
        return QXLD_E_NOT_SUPPORTED;
    }
    if (nLength != 0 && pData == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    if (m_pICmdExecuter == nullptr) {
        return QXLD_E_NOT_OPEN;
    }
    if (nKind != 2) {
        return WriteDataArea(m_pICmdExecuter, nKind == 1 ? kCustomArea1 : kCustomArea3, pData, nLength, nullptr, 0,
                             keXilinxCmd_WriteDataArea, 0);
    }
    // Always 1024 bytes: the caller's bytes, zero-padded, never read past its buffer.
    std::vector<uint8_t> vetArea(kXilinxCustomData2Size, 0);
    // The whole area is replaced, not merged: 10 bytes of input are followed by 1014 zeros, and
    // input beyond the area size is not sent.
    if (nLength != 0) {
        std::memcpy(vetArea.data(), pData, std::min(nLength, kXilinxCustomData2Size));
    }
    return WriteDataArea(m_pICmdExecuter, kCustomArea2, vetArea.data(), kXilinxCustomData2Size, nullptr, 0,
                         keXilinxCmd_WriteDataArea, 0);
}
