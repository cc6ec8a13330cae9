// Board data that comes back through the head's debug data block {76, 17}: the board log and
// the read-back of written data. A block is u32 count, then the bytes; the count is the
// board's claim and is never trusted beyond the bytes that came.
#include <algorithm>
#include <cstring>

#include "head/chain/device_debug_interface.h"
#include "head/chain/kestrin_device.h"
#include "head/features/swing_motor_protocol.h"
#include "head/features/xilinx_dev_swing_motor_device.h"
#include "head/wire_bytes.h"
#include "kernel/log.h"
#include "kernel/mem_block.h"
#include "kernel/safe.h"

using QxLogUtils::PrintLog;

namespace {

constexpr uint32_t kBoardBlockFirst = 76;
constexpr uint32_t kBoardBlockSecond = 17;
constexpr int kReadBackFailed = -1;
constexpr int32_t kFirstLogVersion = 30;

// The bytes of a board block that may be used: min(claimed count, bytes present).
struct SQxBoardBlock {
    uint32_t nCount = 0;    // as claimed (0 for a block of 4 bytes or less)
    uint32_t nUsable = 0;   // what may be read after the count
    const uint8_t* pBytes = nullptr;
};

SQxBoardBlock ParseBlock(const SQxMemBlockInfo& sInfo)
{
    SQxBoardBlock s;
    if (sInfo.pData == nullptr || sInfo.nLength <= 4) {
        return s;
    }
    s.nCount = QxWire::GetU32LE(sInfo.pData);
    s.nUsable = std::min(s.nCount, sInfo.nLength - 4);
    s.pBytes = sInfo.pData + 4;
    if (s.nUsable < s.nCount) {
        PrintLog(QxLogUtils::keLogError, "Swing board block claims %u bytes, holds %u", s.nCount, sInfo.nLength - 4);
    }
    return s;
}

}  // namespace

int CQxXilinxDevSwingMotorDevice::WriteSwingData(const uint8_t* pData, uint32_t nLength)
{
    if (pData == nullptr && nLength != 0) {
        return kSwingErrBadArgument;
    }
    QxRef<IQxDeviceDebugInterface> pIDebug;
    m_pIDevice->GetDeviceDebugInterface(pIDebug.Out());
    int nResult = _SendPieces(pData, nLength);
    if (nResult != 0) {
        return nResult;
    }
    uint32_t nOffset = 0;
    uint32_t nRemaining = nLength;
    while (nRemaining > 0) {
        nResult = _PostMotorCommand(keSwingMotorCommand_ReadData, static_cast<int32_t>(nOffset));
        if (!pIDebug) {
            return kReadBackFailed;
        }
        QxRef<IQxMemBlock> pBlock;
        if (pIDebug->QueryDebugDataBlock(kBoardBlockFirst, kBoardBlockSecond, pBlock.Out()) != 0 || !pBlock) {
            return kReadBackFailed;
        }
        SQxMemBlockInfo sInfo{};
        if (!pBlock->Lock(&sInfo)) {
            return kReadBackFailed;
        }
        const SQxBoardBlock sBlock = ParseBlock(sInfo);
        const uint32_t n = std::min(sBlock.nUsable, nRemaining);
        const bool bSame = n != 0 && std::memcmp(sBlock.pBytes, pData + nOffset, n) == 0;
        pBlock->Unlock();
        if (!bSame) {
            return kReadBackFailed;
        }
        nOffset += n;
        nRemaining -= n;
    }
    return nResult;
}

int CQxXilinxDevSwingMotorDevice::GetSwingDevLog(uint8_t* pBuffer, int32_t* pnLength)
{
    if (m_nVersion < kFirstLogVersion) {
        return kSwingErrNotSupported;
    }
    if (pnLength == nullptr) {
        return kSwingErrBadArgument;
    }
    int nResult = _PostMotorCommand(keSwingMotorCommand_ReadData, 0);
    if (nResult != 0) {
        return nResult;
    }
    QxRef<IQxDeviceDebugInterface> pIDebug;
    if (!m_pIDevice->GetDeviceDebugInterface(pIDebug.Out()) || !pIDebug) {
        return kSwingErrNotSupported;
    }
    QxRef<IQxMemBlock> pBlock;
    nResult = pIDebug->QueryDebugDataBlock(kBoardBlockFirst, kBoardBlockSecond, pBlock.Out());
    if (nResult != 0) {
        return nResult;
    }
    SQxMemBlockInfo sInfo{};
    if (!pBlock || !pBlock->Lock(&sInfo)) {
        return 0;
    }
    const SQxBoardBlock sBlock = ParseBlock(sInfo);
    const int32_t nCapacity = *pnLength;
    if (sBlock.pBytes != nullptr) {
        *pnLength = static_cast<int32_t>(std::min<uint32_t>(sBlock.nCount, INT32_MAX));
    }
    const uint32_t nCopy = nCapacity > 0 ? std::min(sBlock.nUsable, static_cast<uint32_t>(nCapacity)) : 0;
    if (pBuffer != nullptr && nCopy != 0) {
        std::memcpy(pBuffer, sBlock.pBytes, nCopy);
    }
    pBlock->Unlock();
    return 0;
}
