/*
 * Builds payloads of little-endian words for the head's debug command, or register reads and
 * writes, and sends them through one shared command executer. Short queries collect the reply
 * block into a vector, check its size and then copy it out, with 0 meaning success. Debug memory
 * moves as begin, pieces and end, and log data as a size query followed by pieces; both hold the
 * executer's transfer lock throughout so that other holders of that lock can't cut in. Init must
 * succeed before any call that reaches the head, and the factory at the end hands out just those
 * objects for which it did.
 */
#include "head/features/xilinx_device_debug_interface.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "head/chain/trellon_device.h"
#include "head/wire_bytes.h"
#include "head/xilinx_commands.h"
#include "head/xilinx_eye_cmd_executer.h"
#include "kernel/log.h"
#include "kernel/mem_block.h"
#include "kernel/safe.h"
#include "qxld/qxld_errors.h"

using QxLogUtils::PrintLog;

namespace {

constexpr uint32_t kMemoryPiece = 1024;         // debug memory and log data come in these
// With the four header words of a write piece, 16 bytes, a full piece makes 32768 + 16 = 32784
// bytes, exactly kRequestBuffer. A larger piece or a longer header would no longer fit.
constexpr uint32_t kMemoryWritePiece = 0x8000;
constexpr uint32_t kRequestBuffer = 32784;      // the head's request buffer: kind + data
// The kind word takes 4 bytes of the buffer, which leaves 32780 for data.
constexpr uint32_t kMaxRequestData = kRequestBuffer - 4;
constexpr uint32_t kMemoryBeginAddress = 0x83000000;
constexpr uint32_t kRegSwingLog = 0x50003C;
constexpr uint32_t kRegSwingLogSwitch = 0x720000;
constexpr uint32_t kRegEthSendDataLength = 0x700048;
constexpr uint32_t kRegSwingInterrupt = 0x50002C;
constexpr uint32_t kRegEmpty = 0x500030;
constexpr uint32_t kRegRTCStatus = 0x700068;
constexpr uint32_t kRegAngleResolution = 0x500040;
// Used when the head doesn't give a usable count.
constexpr int32_t kDefaultSwingLogCount = 32;
// A larger reported count makes PrintSwingLog read nothing at all.
constexpr int32_t kMaxSwingLogCount = 1024;
// Size of the text buffer with its terminator, so an entry keeps at most 254 characters. A buffer
// passed to GetPSSwingLog needs this much room.
constexpr uint32_t kSwingLogText = 255;

// These kinds, 1 to 4, 12 and 13, go through the begin, pieces and end transfer; the others travel
// in a single request.
bool IsMemoryKind(uint32_t nKind)
{
    return (nKind >= 1 && nKind <= 4) || nKind == 12 || nKind == 13;
}

// Lays each value out as four bytes, low byte first, whatever the host order: {34} becomes 22 00
// 00 00 in hex.
std::vector<uint8_t> Words(std::initializer_list<uint32_t> lstWords)
{
    std::vector<uint8_t> vet(lstWords.size() * 4);
    size_t nPos = 0;
    for (uint32_t n : lstWords) {
        QxWire::PutU32LE(vet.data() + nPos, n);
        nPos += 4;
    }
    return vet;
}

// The reply block's bytes (none for a null block), and the block released.
std::vector<uint8_t> TakeReply(IQxMemBlock** ppIReply)
{
    std::vector<uint8_t> vet;
    SQxMemBlockInfo sInfo{};
    if (*ppIReply != nullptr && (*ppIReply)->Lock(&sInfo)) {
        vet.assign(sInfo.pData, sInfo.pData + sInfo.nLength);
        (*ppIReply)->Unlock();
    }
    // Released even when the block could not be locked, so the caller never has to clean up.
    SafeRelease(ppIReply);
    return vet;
}

}  // namespace

CQxXilinxDeviceDebugInterface::~CQxXilinxDeviceDebugInterface() { SafeRelease(&m_pIExecuter); }

// Takes a reference on the executer, which the destructor gives back. The device is kept as a
// plain pointer without a reference and may be null.
bool CQxXilinxDeviceDebugInterface::Init(IQxTrellonDevice* pIDevice, CQxXilinxEyeCmdExecuter* pIExecuter)
{
    if (pIExecuter == nullptr) {
        return false;
    }
    m_pIDevice = pIDevice;
    m_pIExecuter = pIExecuter;
    m_pIExecuter->AddRef();
    return true;
}

// Without a device nothing is known to be capturing, so the guarded calls go ahead.
bool CQxXilinxDeviceDebugInterface::_IsCapturing()
{
    if (m_pIDevice != nullptr && m_pIDevice->IsCapturing()) {
        PrintLog(QxLogUtils::keLogError, "Is Capturing Status");
        return true;
    }
    return false;
}

// No reply is requested, so the result covers the sending alone.
int CQxXilinxDeviceDebugInterface::_SendBytes(const std::vector<uint8_t>& vetPayload)
{
    return m_pIExecuter->SendCommandNoReply(keXilinxCmd_Debug, vetPayload.data(),
                                            static_cast<uint32_t>(vetPayload.size()));
}

int CQxXilinxDeviceDebugInterface::_Send(std::initializer_list<uint32_t> lstWords) { return _SendBytes(Words(lstWords)); }

int CQxXilinxDeviceDebugInterface::_QueryBytes(const std::vector<uint8_t>& vetPayload, std::vector<uint8_t>& vetReply)
{
    IQxMemBlock* pIReply = nullptr;
    const int nResult = m_pIExecuter->SendCommand(keXilinxCmd_Debug, vetPayload.data(),
                                                  static_cast<uint32_t>(vetPayload.size()), &pIReply);
    // The block is taken over before the result is checked, so it is released on failure as well.
    vetReply = TakeReply(&pIReply);
    if (nResult != 0) {
        // On an error the caller gets an empty vector, never bytes that came along with the
        // failure.
        vetReply.clear();
    }
    return nResult;
}

int CQxXilinxDeviceDebugInterface::_Query(std::initializer_list<uint32_t> lstWords, std::vector<uint8_t>& vetReply)
{
    return _QueryBytes(Words(lstWords), vetReply);
}

// ---- Debug memory and data ------------------------------------------------------------------

int CQxXilinxDeviceDebugInterface::ReadDebugData(uint32_t nKind, void* pData, uint32_t nLength, void* pExtra,
                                                 uint32_t nExtraLength)
{
    // The meaning of pExtra depends on the kind. For memory kinds it is input, and its first four
    // bytes hold the little-endian start address; nExtraLength is not looked at. For the other
    // kinds pData is the request and pExtra receives the reply.
    if (IsMemoryKind(nKind)) {
        if (pExtra == nullptr || (nLength != 0 && pData == nullptr)) {
            return QXLD_E_NULL_INPUT;
        }
        uint8_t byAddress[4];
        // Copied bytewise, since pExtra need not be aligned for a 32-bit read.
        std::memcpy(byAddress, pExtra, 4);
        return _ReadMemory(nKind, static_cast<uint8_t*>(pData), nLength, QxWire::GetU32LE(byAddress));
    }
    if (nLength > kMaxRequestData) {
        PrintLog(QxLogUtils::keLogError, "ReadDebugData kind %u: %u bytes do not fit the request", nKind, nLength);
        return QXLD_E_INVALID_ARG;
    }
    if ((nLength != 0 && pData == nullptr) || (nExtraLength != 0 && pExtra == nullptr)) {
        return QXLD_E_NULL_INPUT;
    }
    std::vector<uint8_t> vetPayload = Words({nKind});
    if (nLength != 0) {
        vetPayload.insert(vetPayload.end(), static_cast<const uint8_t*>(pData), static_cast<const uint8_t*>(pData) + nLength);
    }
    std::vector<uint8_t> vetReply;
    const int nResult = _QueryBytes(vetPayload, vetReply);
    // An empty reply counts as success and leaves pExtra untouched.
    if (nResult != 0 || vetReply.empty()) {
        return nResult;
    }
    // The reply must match the caller's buffer exactly; a shorter or longer one is refused with
    // nothing copied.
    if (vetReply.size() != nExtraLength) {
        return -1;
    }
    std::memcpy(pExtra, vetReply.data(), nExtraLength);
    return 0;
}

// Runs the whole read under the transfer lock: step 1 begins with the total length, step 2 fetches
// pieces by offset and step 3 ends. A failure midway leaves the pieces already copied in pData.
int CQxXilinxDeviceDebugInterface::_ReadMemory(uint32_t nKind, uint8_t* pData, uint32_t nLength, uint32_t nAddress)
{
    std::lock_guard<std::recursive_mutex> guard(m_pIExecuter->TransferLock());
    int nResult = _Send({nKind, kMemoryBeginAddress, 1, nLength});
    if (nResult != 0) {
        return nResult;  // nothing was begun: nothing to end
    }
    // 2500 bytes are read as 1024 at 0, 1024 at 1024 and 452 at 2048.
    for (uint32_t nOffset = 0; nResult == 0 && nOffset < nLength; nOffset += kMemoryPiece) {
        const uint32_t nPiece = std::min(kMemoryPiece, nLength - nOffset);
        std::vector<uint8_t> vetReply;
        nResult = _Query({nKind, nAddress, 2, nOffset, nPiece}, vetReply);
        // A short piece ends the read, because going on would leave a hole in pData. A longer one
        // is accepted and its surplus ignored.
        if (nResult == 0 && vetReply.size() < nPiece) {
            PrintLog(QxLogUtils::keLogError, "ReadDebugData kind %u: piece at %u answered with %zu of %u bytes", nKind,
                     nOffset, vetReply.size(), nPiece);
            nResult = QXLD_E_REPLY_SIZE;
        }
        if (nResult == 0) {
            std::memcpy(pData + nOffset, vetReply.data(), nPiece);
        }
    }
    // Once begun, the transfer is ended even after a failed piece. The error of the piece wins
    // over that of the end step.
    const int nEnd = _Send({nKind, nAddress, 3});
    return nResult != 0 ? nResult : nEnd;
}

int CQxXilinxDeviceDebugInterface::WriteDebugData(uint32_t nKind, const void* pData, uint32_t nLength)
{
    // Checked ahead of the kind, so neither path below meets a null pointer with a length.
    if (nLength != 0 && pData == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    const uint8_t* pBytes = static_cast<const uint8_t*>(pData);
    if (IsMemoryKind(nKind)) {
        return _WriteMemory(nKind, pBytes, nLength);
    }
    // Applies to single requests alone; memory kinds have been split into pieces above and may be
    // longer.
    if (nLength > kMaxRequestData) {
        PrintLog(QxLogUtils::keLogError, "WriteDebugData kind %u: %u bytes do not fit the request", nKind, nLength);
        return QXLD_E_INVALID_ARG;
    }
    std::vector<uint8_t> vetPayload = Words({nKind});
    if (nLength != 0) {
        vetPayload.insert(vetPayload.end(), pBytes, pBytes + nLength);
    }
    return _SendBytes(vetPayload);
}

// The write counterpart of _ReadMemory, with no address in its requests. Each piece names its
// offset and size ahead of its bytes.
int CQxXilinxDeviceDebugInterface::_WriteMemory(uint32_t nKind, const uint8_t* pData, uint32_t nLength)
{
    std::lock_guard<std::recursive_mutex> guard(m_pIExecuter->TransferLock());
    int nResult = _Send({nKind, 1, nLength});
    // 40000 bytes go out as 32768 at offset 0 and 7232 at offset 32768. A zero length sends begin
    // and end with nothing between.
    for (uint32_t nOffset = 0; nResult == 0 && nOffset < nLength; nOffset += kMemoryWritePiece) {
        const uint32_t nPiece = std::min(kMemoryWritePiece, nLength - nOffset);
        std::vector<uint8_t> vetPayload = Words({nKind, 2, nOffset, nPiece});
        vetPayload.insert(vetPayload.end(), pData + nOffset, pData + nOffset + nPiece);
        nResult = _SendBytes(vetPayload);
    }
    // Sent whatever happened before, also when the begin step failed, and the earlier error is the
    // one returned.
    const int nEnd = _Send({nKind, 3});
    return nResult != 0 ? nResult : nEnd;
}

// ---- Switches and plain sub-commands ----------------------------------------------------------

int CQxXilinxDeviceDebugInterface::EnableRotateImage(bool bEnable)
{
    if (_IsCapturing()) {
        return QXLD_E_BUSY;
    }
    // Just the flag changes here; nothing is sent to the head.
    m_bRotateImage = bEnable;
    return 0;
}

int CQxXilinxDeviceDebugInterface::DebugCommand9(uint32_t nValue)
{
    if (_IsCapturing()) {
        return QXLD_E_BUSY;
    }
    return _Send({9, nValue});
}

int CQxXilinxDeviceDebugInterface::EnableFreeFrameRate(const uint32_t* pnFlags)
{
    if (_IsCapturing()) {
        return QXLD_E_BUSY;
    }
    // The capture check comes first, so a null pointer during capture is reported as QXLD_E_BUSY.
    if (pnFlags == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    return _Send({10, *pnFlags});
}

// Records the mode locally without a command, and unlike the switches above it is allowed while
// capturing.
int CQxXilinxDeviceDebugInterface::EnterDebugMode(bool bEnter)
{
    m_bDebugMode = bEnter;
    return 0;
}

// ---- Swing log ------------------------------------------------------------------------------

int32_t CQxXilinxDeviceDebugInterface::GetSwingLogCount()
{
    std::vector<uint8_t> vetReply;
    // A failed query or a reply under four bytes yields the default of 32, so the caller can't
    // tell a fallback from a reported 32.
    if (_Query({34}, vetReply) != 0 || vetReply.size() < 4) {
        return kDefaultSwingLogCount;
    }
    return static_cast<int32_t>(QxWire::GetU32LE(vetReply.data()));
}

int CQxXilinxDeviceDebugInterface::GetPSSwingLog(int32_t nIndex, char* szText)
{
    if (szText == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    // An entry is selected by sending the index behind the register number, which is why this
    // builds its own ReadReg payload.
    const std::vector<uint8_t> vetPayload = Words({kRegSwingLog, static_cast<uint32_t>(nIndex)});
    IQxMemBlock* pIReply = nullptr;
    const int nResult = m_pIExecuter->SendCommand(keXilinxCmd_ReadReg, vetPayload.data(),
                                                  static_cast<uint32_t>(vetPayload.size()), &pIReply);
    const std::vector<uint8_t> vetReply = TakeReply(&pIReply);
    if (nResult != 0) {
        return nResult;
    }
    // One byte is kept for the terminator. The text ends at the first zero byte, at the end of the
    // reply or after 254 characters, so a reply without a zero is still terminated. On a failed
    // read szText is not written.
    const size_t nLimit = std::min<size_t>(vetReply.size(), kSwingLogText - 1);
    size_t n = 0;
    while (n < nLimit && vetReply[n] != 0) {
        ++n;
    }
    std::memcpy(szText, vetReply.data(), n);
    szText[n] = '\0';
    return 0;
}

void CQxXilinxDeviceDebugInterface::PrintSwingLog()
{
    int32_t nCount = 0;
    {
        // The lock covers the count query alone and is dropped before the entries are read.
        std::lock_guard<std::recursive_mutex> guard(m_pIExecuter->TransferLock());
        nCount = GetSwingLogCount();
    }
    // Each entry is a read of up to the command time-out: a count from a confused head would
    // hold the caller for hours.
    if (nCount > kMaxSwingLogCount) {
        PrintLog(QxLogUtils::keLogWarning, "PrintSwingLog: the head reports %d entries, more than %d; none read", nCount,
                 kMaxSwingLogCount);
        return;
    }
    // Goes from the highest index down to 0: a count of 32 reads 31 to 0. A negative count becomes
    // 0 and the loop doesn't run.
    for (int32_t i = std::max(nCount, 0) - 1; i >= 0; --i) {
        // Other transfers of the head may go between entries.
        std::lock_guard<std::recursive_mutex> guard(m_pIExecuter->TransferLock());
        char szText[kSwingLogText];
        // An entry that can't be read is skipped and the rest are still printed.
        if (GetPSSwingLog(i, szText) == 0) {
            PrintLog(QxLogUtils::keLogInfo, "%s", szText);
        }
    }
}

int CQxXilinxDeviceDebugInterface::EnableSwingLog(bool bEnable)
{
    uint8_t by[4];
    QxWire::PutU32LE(by, bEnable ? 1 : 0);
    return m_pIExecuter->WriteReg(kRegSwingLogSwitch, by, sizeof(by));
}

// ---- Replies ----------------------------------------------------------------------------------

int CQxXilinxDeviceDebugInterface::QueryDebugDataBlock(uint32_t nFirst, uint32_t nSecond, IQxMemBlock** ppIReply)
{
    if (ppIReply == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    *ppIReply = nullptr;
    // The reply is passed on as a block, with no size check here. On success the caller owns it
    // and releases it, and has to allow for a null or short block.
    const std::vector<uint8_t> vetPayload = Words({27, nFirst, nSecond});
    const int nResult = m_pIExecuter->SendCommand(keXilinxCmd_Debug, vetPayload.data(),
                                                  static_cast<uint32_t>(vetPayload.size()), ppIReply);
    if (nResult != 0) {
        // A block that arrived together with an error is released here, since the caller is told
        // of the error alone.
        SafeRelease(ppIReply);
    }
    return nResult;
}

int CQxXilinxDeviceDebugInterface::GetSwingCalibROI(void* pLeftROI, void* pRightROI)
{
    if (pLeftROI == nullptr || pRightROI == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    std::vector<uint8_t> vetReply;
    const int nResult = _Query({30}, vetReply);
    if (nResult != 0) {
        return nResult;
    }
    // Two records of 16 bytes each, the left one first; both are checked before either output is
    // touched.
    if (vetReply.size() < 32) {
        return QXLD_E_REPLY_SIZE;
    }
    std::memcpy(pLeftROI, vetReply.data(), 16);
    std::memcpy(pRightROI, vetReply.data() + 16, 16);
    return 0;
}

// Sends one value and reads back the first four reply bytes as a signed number; *pnOut is written
// on success alone.
int CQxXilinxDeviceDebugInterface::QueryDebugCommand32(uint32_t nValue, int32_t* pnOut)
{
    if (pnOut == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    std::vector<uint8_t> vetReply;
    const int nResult = _Query({32, nValue}, vetReply);
    if (nResult != 0) {
        return nResult;
    }
    if (vetReply.size() < 4) {
        return QXLD_E_REPLY_SIZE;
    }
    *pnOut = static_cast<int32_t>(QxWire::GetU32LE(vetReply.data()));
    return 0;
}

int CQxXilinxDeviceDebugInterface::Query3DRef(int32_t* pnX, int32_t* pnY, int32_t* pnZ)
{
    if (pnX == nullptr || pnY == nullptr || pnZ == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    std::vector<uint8_t> vetReply;
    const int nResult = _Query({31}, vetReply);
    if (nResult != 0) {
        return nResult;
    }
    // Three words of 4 bytes, in the order X, Y, Z. The outputs are set together or not at all.
    if (vetReply.size() < 12) {
        return QXLD_E_REPLY_SIZE;
    }
    *pnX = static_cast<int32_t>(QxWire::GetU32LE(vetReply.data()));
    *pnY = static_cast<int32_t>(QxWire::GetU32LE(vetReply.data() + 4));
    *pnZ = static_cast<int32_t>(QxWire::GetU32LE(vetReply.data() + 8));
    return 0;
}

int32_t CQxXilinxDeviceDebugInterface::IsUseCalibParam(int32_t* pnError)
{
    std::vector<uint8_t> vetReply;
    int nResult = _Query({38}, vetReply);
    int32_t nValue = 0;
    // An empty reply is a valid answer of 0, while one to three bytes are an error. The value is 0
    // in both cases, so pnError is needed to tell them apart.
    if (nResult == 0 && !vetReply.empty()) {
        if (vetReply.size() < 4) {
            nResult = QXLD_E_REPLY_SIZE;
        } else {
            nValue = static_cast<int32_t>(QxWire::GetU32LE(vetReply.data()));
        }
    }
    if (pnError != nullptr) {
        *pnError = nResult;
    }
    return nValue;
}

int CQxXilinxDeviceDebugInterface::QueryDebugRecord39(void* pBuffer)
{
    if (pBuffer == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    std::vector<uint8_t> vetReply;
    const int nResult = _Query({39}, vetReply);
    if (nResult != 0) {
        return nResult;
    }
    // pBuffer must have room for 80 bytes; a longer reply is cut to that.
    if (vetReply.size() < 80) {
        return QXLD_E_REPLY_SIZE;
    }
    std::memcpy(pBuffer, vetReply.data(), 80);
    return 0;
}

// *pnLength is the buffer size on entry and the bytes delivered on return. With a null pBuffer it
// returns the available size instead, so a caller can ask first and allocate then.
int CQxXilinxDeviceDebugInterface::GetLogData(uint8_t nType, void* pBuffer, int32_t* pnLength)
{
    if (pnLength == nullptr || *pnLength < 0) {
        return QXLD_E_INVALID_ARG;
    }
    // Held from the size query to the last piece, so no other holder of the transfer lock comes
    // between them.
    std::lock_guard<std::recursive_mutex> guard(m_pIExecuter->TransferLock());
    std::vector<uint8_t> vetReply;
    int nResult = _Query({36, nType}, vetReply);
    if (nResult != 0) {
        return nResult;
    }
    if (vetReply.size() < 4) {
        return QXLD_E_REPLY_SIZE;
    }
    const uint32_t nAvailable = QxWire::GetU32LE(vetReply.data());
    if (pBuffer == nullptr) {
        *pnLength = static_cast<int32_t>(std::min<uint32_t>(nAvailable, INT32_MAX));
        return 0;
    }
    // The smaller of what the head has and what the caller can hold. The cast is sound because
    // negative lengths were refused at the top.
    const uint32_t nTransfer = std::min(nAvailable, static_cast<uint32_t>(*pnLength));
    uint8_t* pOut = static_cast<uint8_t*>(pBuffer);
    uint32_t nDelivered = 0;
    while (nDelivered < nTransfer) {
        const uint32_t nPiece = std::min(kMemoryPiece, nTransfer - nDelivered);
        // With 3000 bytes available and room for 2000, this asks for 1024 at 0 and then 976 at
        // 1024.
        nResult = _Query({37, nType, nDelivered, nPiece}, vetReply);
        if (nResult != 0) {
            break;
        }
        // A reply longer than the piece is cut, so the copy stays inside the caller's buffer.
        const uint32_t nGot = std::min(nPiece, static_cast<uint32_t>(vetReply.size()));
        std::memcpy(pOut + nDelivered, vetReply.data(), nGot);
        nDelivered += nGot;
        if (nGot < nPiece) {
            break;  // the head has no more
        }
    }
    *pnLength = static_cast<int32_t>(nDelivered);
    // After a failed piece the error is returned, yet *pnLength still tells how many bytes before
    // it are valid.
    return nResult;
}

// ---- Registers --------------------------------------------------------------------------------

int CQxXilinxDeviceDebugInterface::SetEthSendDataLength(uint32_t nLength)
{
    uint8_t by[4];
    // The value is put in wire order first, because WriteReg is given raw bytes.
    QxWire::PutU32LE(by, nLength);
    return m_pIExecuter->WriteReg(kRegEthSendDataLength, by, sizeof(by));
}

int CQxXilinxDeviceDebugInterface::GetSwingInterruptInfo(void* pBuffer)
{
    if (pBuffer == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    // Twelve bytes are read straight into pBuffer, so the caller must provide that much.
    return m_pIExecuter->ReadReg(kRegSwingInterrupt, pBuffer, 12);
}

// A write with no data: the access itself is all that is sent.
int CQxXilinxDeviceDebugInterface::WriteEmptyRegister() { return m_pIExecuter->WriteReg(kRegEmpty, nullptr, 0); }

int32_t CQxXilinxDeviceDebugInterface::GetRTCStatus(int32_t* pnError)
{
    uint8_t by[4] = {};
    const int nResult = m_pIExecuter->ReadReg(kRegRTCStatus, by, sizeof(by));
    if (pnError != nullptr) {
        *pnError = nResult;
    }
    // A failed read gives 0 rather than whatever the buffer holds, and *pnError carries the
    // reason.
    return nResult == 0 ? static_cast<int32_t>(QxWire::GetU32LE(by)) : 0;
}

int CQxXilinxDeviceDebugInterface::SetAngleResolution(int32_t nIndex)
{
    uint8_t by[4];
    QxWire::PutU32LE(by, static_cast<uint32_t>(nIndex));
    return m_pIExecuter->WriteReg(kRegAngleResolution, by, sizeof(by));
}

int32_t CQxXilinxDeviceDebugInterface::GetAngleResolution(int32_t* pnError)
{
    uint8_t by[4] = {};
    const int nResult = m_pIExecuter->ReadReg(kRegAngleResolution, by, sizeof(by));
    if (pnError != nullptr) {
        *pnError = nResult;
    }
    // Four bytes are read but the lowest alone is returned: a register holding 0x0102 comes back
    // as 2.
    return nResult == 0 ? by[0] : 0;
}

// On success the caller receives the new object and its reference. On any failure with a valid
// ppIDebug the pointer is null.
bool QxCreateXilinxDeviceDebugInterface(IQxTrellonDevice* pIDevice, CQxXilinxEyeCmdExecuter* pIExecuter,
                                        IQxDeviceDebugInterface** ppIDebug)
{
    if (ppIDebug == nullptr) {
        return false;
    }
    *ppIDebug = nullptr;
    // The nothrow form turns lack of memory into a false return instead of an exception.
    auto* p = new (std::nothrow) CQxXilinxDeviceDebugInterface();
    if (p == nullptr) {
        return false;
    }
    if (!p->Init(pIDevice, pIExecuter)) {
        // Init fails on a null executer; the object is then given up through its reference count,
        // not by delete.
        p->Release();
        return false;
    }
    *ppIDebug = p;
    return true;
}
