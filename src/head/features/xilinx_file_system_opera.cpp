/*
 * Builds the payloads of the file-system command and sends them through the executor. Each payload
 * starts with a little-endian u32 operation code; texts follow as length-prefixed records made by
 * PutPath. Plain file commands are one padded message, the two queries send a bare code and copy
 * the reply out, and an upload is a begin message with the size and name, a run of data chunks and
 * an end message. The upload keeps the executor's transfer lock from before the begin message
 * until after the end message, since the chunks must arrive in order.
 */
#include "head/features/xilinx_file_system_opera.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "head/wire_bytes.h"
#include "head/xilinx_commands.h"
#include "head/xilinx_eye_cmd_executer.h"
#include "kernel/files_utils.h"
#include "kernel/log.h"
#include "kernel/mem_block.h"
#include "kernel/safe.h"
#include "qxld/qxld_errors.h"

using QxLogUtils::PrintLog;

namespace {

constexpr uint32_t kCommandMessage = 1024;
constexpr uint32_t kUploadMessage = 4352;
constexpr uint32_t kUploadChunk = 4096;
constexpr uint32_t kDirRecord = 280;
constexpr uint32_t kCommonText = 256;
constexpr uint32_t kOpUpload = 3;
constexpr uint32_t kOpReadDir = 8;
constexpr uint32_t kOpQueryCommon = 11;
// The second u32 of an upload message, after kOpUpload; it tells the begin, chunk and end steps
// apart.
enum : uint32_t { kUploadBegin = 1, kUploadChunkOp = 2, kUploadEnd = 3 };
constexpr int kFileOpenFailed = -89975;
constexpr int kFileReadFailed = -89978;
// Sizes from 2 GiB up are refused, so the later cast of the size to u32 loses nothing.
constexpr uint64_t kMaxUpload = 0x80000000ull;

// Appends {length + 1, text, NUL}; false when it would pass nLimit.
bool PutPath(std::vector<uint8_t>& vet, const char* sz, size_t nLimit)
{
    // The NUL is counted and sent: "abc" becomes the length 4 and then 4 bytes, 8 in total.
    const size_t nText = std::strlen(sz) + 1;
    // Checked before anything is appended, so a refused text leaves the vector as it was. With the
    // 4-byte code already in a 1024-byte message, one path may have 1015 characters plus its NUL.
    if (vet.size() + 4 + nText > nLimit) {
        return false;
    }
    uint8_t by[4];
    QxWire::PutU32LE(by, static_cast<uint32_t>(nText));
    vet.insert(vet.end(), by, by + 4);
    vet.insert(vet.end(), sz, sz + nText);
    return true;
}

void PutU32(std::vector<uint8_t>& vet, uint32_t n)
{
    uint8_t by[4];
    QxWire::PutU32LE(by, n);
    vet.insert(vet.end(), by, by + 4);
}

}  // namespace

CQxXilinxFileSystemOpera::CQxXilinxFileSystemOpera(CQxXilinxEyeCmdExecuter* pIExecuter) : m_pIExecuter(pIExecuter)
{
    SafeAddRef(m_pIExecuter);
}

CQxXilinxFileSystemOpera::~CQxXilinxFileSystemOpera() { SafeRelease(&m_pIExecuter); }

int CQxXilinxFileSystemOpera::SendFileCommand(uint32_t nCode, const char* szPath, const char* szSecondPath)
{
    std::vector<uint8_t> vet;
    PutU32(vet, nCode);
    // Without a first path the second is ignored, and the message is the code followed by zeros.
    if (szPath != nullptr) {
        if (!PutPath(vet, szPath, kCommandMessage) || (szSecondPath != nullptr && !PutPath(vet, szSecondPath, kCommandMessage))) {
            PrintLog(QxLogUtils::keLogError, "File command %u: the paths do not fit the message", nCode);
            return QXLD_E_INVALID_ARG;
        }
    }
    // PutPath has kept the size within the limit, so this only pads with zeros and never cuts a
    // path.
    vet.resize(kCommandMessage, 0);
    return m_pIExecuter->SendCommandNoReply(keXilinxCmd_FileSystem, vet.data(), kCommandMessage);
}

int CQxXilinxFileSystemOpera::ReadDir(void* pBuffer)
{
    if (pBuffer == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    uint8_t by[4];
    QxWire::PutU32LE(by, kOpReadDir);
    IQxMemBlock* pIReply = nullptr;
    int nResult = m_pIExecuter->SendCommand(keXilinxCmd_FileSystem, by, sizeof(by), &pIReply);
    if (nResult == 0) {
        SQxMemBlockInfo sInfo{};
        // A success code without a readable block counts as an error here, because the caller
        // would otherwise take an unfilled buffer for a record.
        if (pIReply == nullptr || !pIReply->Lock(&sInfo)) {
            nResult = QXLD_E_REPLY_SIZE;
        } else {
            if (sInfo.nLength == kDirRecord) {
                std::memcpy(pBuffer, sInfo.pData, kDirRecord);
            } else {
                PrintLog(QxLogUtils::keLogError, "ReadDir: %u bytes answered, %u expected", sInfo.nLength, kDirRecord);
                nResult = QXLD_E_REPLY_SIZE;
            }
            // Unlock belongs to the branch where Lock succeeded, and it comes after both the copy
            // and the log line have used sInfo.
            pIReply->Unlock();
        }
    }
    SafeRelease(&pIReply);
    return nResult;
}

int CQxXilinxFileSystemOpera::QueryCommon(void* pBuffer)
{
    if (pBuffer == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    uint8_t by[4];
    QxWire::PutU32LE(by, kOpQueryCommon);
    IQxMemBlock* pIReply = nullptr;
    const int nResult = m_pIExecuter->SendCommand(keXilinxCmd_FileSystem, by, sizeof(by), &pIReply);
    SQxMemBlockInfo sInfo{};
    if (nResult == 0 && pIReply != nullptr && pIReply->Lock(&sInfo)) {
        // At most 256 bytes are copied, so the caller's buffer needs that much room. A shorter
        // reply leaves the rest of the buffer unwritten.
        std::memcpy(pBuffer, sInfo.pData, std::min(sInfo.nLength, kCommonText));
        pIReply->Unlock();
    }
    SafeRelease(&pIReply);
    return nResult;
}

int CQxXilinxFileSystemOpera::UploadFile(const char* szHostPath, const char* szHeadName)
{
    if (szHostPath == nullptr || szHeadName == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    // The size measured here drives the whole transfer: it is announced in the begin message and
    // sets how many bytes the loop reads. If the file shrinks meanwhile, a short fread ends the
    // upload; bytes added later are not sent.
    const uint64_t nSize = QxFilesUtils::GetFileSize(szHostPath);
    if (nSize == 0 || nSize >= kMaxUpload) {
        return QXLD_E_STORED_DATA;
    }
    std::vector<uint8_t> vet;
    PutU32(vet, kOpUpload);
    PutU32(vet, kUploadBegin);
    PutU32(vet, static_cast<uint32_t>(nSize));
    // Twelve bytes of header and 4 of length are in the message with the name, which leaves room
    // for 4335 characters plus the NUL within 4352.
    if (!PutPath(vet, szHeadName, kUploadMessage)) {
        PrintLog(QxLogUtils::keLogError, "UploadFile: the head name does not fit the message");
        return QXLD_E_INVALID_ARG;
    }
    // One upload of this head at a time: its chunks carry no offset.
    std::lock_guard<std::recursive_mutex> guard(m_pIExecuter->TransferLock());
    // Opened before the begin message goes out, so a file that cannot be opened causes no traffic
    // to the head.
    std::FILE* pFile = std::fopen(szHostPath, "rb");
    if (pFile == nullptr) {
        return kFileOpenFailed;
    }
    int nResult = m_pIExecuter->SendCommandNoReply(keXilinxCmd_FileSystem, vet.data(), static_cast<uint32_t>(vet.size()));
    uint64_t nLeft = nSize;
    while (nResult == 0 && nLeft > 0) {
        // A file of 10000 bytes goes out as chunks of 4096, 4096 and 1808.
        const uint32_t nChunk = static_cast<uint32_t>(std::min<uint64_t>(nLeft, kUploadChunk));
        vet.clear();
        PutU32(vet, kOpUpload);
        PutU32(vet, kUploadChunkOp);
        PutU32(vet, nChunk);
        // The 12 header bytes stay in front, and the file data is read straight in behind them, so
        // header and data leave as one message.
        const size_t nHead = vet.size();
        vet.resize(nHead + nChunk);
        if (std::fread(vet.data() + nHead, 1, nChunk, pFile) != nChunk) {
            nResult = kFileReadFailed;
            break;
        }
        nResult = m_pIExecuter->SendCommandNoReply(keXilinxCmd_FileSystem, vet.data(), static_cast<uint32_t>(vet.size()));
        nLeft -= nChunk;
    }
    // Success, read failure and send failure all leave the loop to here, so the file is closed
    // once on each path.
    std::fclose(pFile);
    if (nResult != 0) {
        return nResult;
    }
    // Still under the transfer lock, which is held until the function returns; no other upload can
    // begin between the last chunk and this end message.
    vet.clear();
    PutU32(vet, kOpUpload);
    PutU32(vet, kUploadEnd);
    return m_pIExecuter->SendCommandNoReply(keXilinxCmd_FileSystem, vet.data(), static_cast<uint32_t>(vet.size()));
}

bool QxCreateXilinxFileSystemOpera(CQxXilinxEyeCmdExecuter* pIExecuter, IQxInnerFileSystemOpera** ppIFileSystem)
{
    if (ppIFileSystem == nullptr) {
        return false;
    }
    *ppIFileSystem = nullptr;
    if (pIExecuter == nullptr) {
        return false;
    }
    *ppIFileSystem = new (std::nothrow) CQxXilinxFileSystemOpera(pIExecuter);
    return *ppIFileSystem != nullptr;
}
