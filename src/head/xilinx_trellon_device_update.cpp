// Firmware transfer (command 202), system projects, the update registers and the raw command
// channels of the head device (commands 20, 21 and 22, any command by number).
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "capture/update_package_suite.h"
#include "head/wire_bytes.h"
#include "head/xilinx_commands.h"
#include "head/xilinx_eye_cmd_executer.h"
#include "head/xilinx_trellon_device.h"
#include "kernel/files_utils.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "kernel/verify_utils.h"
#include "qxld/qxld_errors.h"

namespace {

constexpr uint32_t kRegUpdateInfo = 0x100040;
constexpr uint32_t kRegUpdateTag = 0x100038;
constexpr uint32_t kRegSystemPrjValue = 0x700020;

constexpr int32_t kUpdateFileNotOpen = -89981;
// Covers both a source that ends before the announced size and a read error on the file.
constexpr int32_t kUpdateShortRead = -89972;

// The first four bytes of a command 202 payload carry one of these numbers and decide how the rest
// is laid out. The values are part of the exchange with the head and must not be renumbered. A
// transfer sends them in the order Begin, Info, Piece, End, not in numeric order.
enum EQxUpdateOp : uint32_t {
    keUpdate_Info = 0,
    keUpdate_Piece = 1,
    keUpdate_End = 2,
    keUpdate_Begin = 3,
    keUpdate_Mode = 4,
    keUpdate_SwitchPrj = 5,
    keUpdate_CurrentPrj = 6,
    keUpdate_PrjList = 7,
    keUpdate_Decrypt = 8,
    keUpdate_PrjParam = 9,
    keUpdate_Param = 10,
};

// Data bytes for each piece of a transfer, not counting the 12-byte header in front of them.
constexpr uint32_t kPieceSize = 0x8000;
constexpr uint32_t kSmallPieceSize = 512;  // update type 1
constexpr uint32_t kPrjNameSize = 64;
// The piece size for SendCustomDataToPS, 2 MiB.
constexpr uint32_t kPSPieceSize = 0x200000;

// The texts of sub-op 0 go out as 32-byte fields of at most 31 characters.
void PutText32(uint8_t* pOut, const char* szText)
{
    // Clearing all 32 bytes first pads the field with zeros and guarantees the closing NUL, since
    // at most 31 are copied. A null text goes out as an empty field.
    std::memset(pOut, 0, 32);
    if (szText != nullptr) {
        std::memcpy(pOut, szText, strnlen(szText, 31));
    }
}

void Progress(IQxUpdateProgressCallBack* pIProgress, float fCurrent)
{
    // The callback is optional. Progress is reported as a percentage, with 100 as the fixed end
    // value.
    if (pIProgress != nullptr) {
        pIProgress->OnProgress(fCurrent, 100.0f);
    }
}

}  // namespace

// Where the transfer takes its bytes from and what it announces to the head.
struct CQxXilinxTrellonDevice::SQxUpdateSource {
    // The number of payload bytes to send. It starts as the length of the whole file or stream,
    // and RecognisePackage replaces it with the payload length when it finds an update package.
    uint32_t nTotal = 0;
    uint32_t nSystemType = 0;
    char szProject[32] = {};
    char szVersion[32] = {};
    // When set, szMD5 from the package header is sent at the end in place of the digest computed
    // during the transfer.
    bool bPackageMD5 = false;
    char szMD5[33] = {};
    // 0 with the count read, or the source's error.
    std::function<int(void* pBuffer, uint32_t nLength, uint32_t* pnRead)> fnRead;
};

// ---- Update registers and single sub-operations ------------------------------------------------

int CQxXilinxTrellonDevice::WriteUpdateInfo(const void* pInfo)
{
    // The caller must supply all 16 bytes, as no length is passed along; the tag methods below
    // work the same way with 8.
    return pInfo == nullptr ? QXLD_E_INVALID_ARG : _RegWrite(kRegUpdateInfo, pInfo, 16);
}

int CQxXilinxTrellonDevice::ReadUpdateInfo(void* pBuffer)
{
    return pBuffer == nullptr ? QXLD_E_INVALID_ARG : _RegRead(kRegUpdateInfo, pBuffer, 16);
}

int CQxXilinxTrellonDevice::WriteUpdateTag(const void* pTag)
{
    return pTag == nullptr ? QXLD_E_INVALID_ARG : _RegWrite(kRegUpdateTag, pTag, 8);
}

int CQxXilinxTrellonDevice::ReadUpdateTag(void* pBuffer)
{
    return pBuffer == nullptr ? QXLD_E_INVALID_ARG : _RegRead(kRegUpdateTag, pBuffer, 8);
}

int32_t CQxXilinxTrellonDevice::GetSystemPrjValue()
{
    uint32_t nValue = 0;
    // A failed read gives -1, and a register holding 0xFFFFFFFF looks the same to the caller.
    return _ReadU32(kRegSystemPrjValue, &nValue) == 0 ? static_cast<int32_t>(nValue) : -1;
}

// The shared way out for sub-operations that need no reply. The payload has to begin with an
// EQxUpdateOp number. The executer pointer is read once into a local, so the test and the call use
// the same value.
int CQxXilinxTrellonDevice::_SendUpdateOp(const void* pPayload, uint32_t nLength)
{
    CQxXilinxEyeCmdExecuter* pIExecuter = m_pICmdExecuter;
    if (!pIExecuter) {
        return QXLD_E_NOT_OPEN;
    }
    return pIExecuter->SendCommandNoReply(keXilinxCmd_Update, pPayload, nLength);
}

// The number of the sub-operation is followed by both values as little-endian words, 12 bytes in
// all. The one-value operations below use the same form with 8 bytes.
int CQxXilinxTrellonDevice::SendUpdateParam(int32_t nFirst, int32_t nSecond)
{
    uint8_t by[12];
    QxWire::PutU32LE(by, keUpdate_Param);
    QxWire::PutU32LE(by + 4, static_cast<uint32_t>(nFirst));
    QxWire::PutU32LE(by + 8, static_cast<uint32_t>(nSecond));
    return _SendUpdateOp(by, sizeof(by));
}

int CQxXilinxTrellonDevice::EnableUpdateMode(bool bEnable)
{
    uint8_t by[8];
    QxWire::PutU32LE(by, keUpdate_Mode);
    QxWire::PutU32LE(by + 4, bEnable ? 1 : 0);
    return _SendUpdateOp(by, sizeof(by));
}

int CQxXilinxTrellonDevice::SwitchSystemPrj(int32_t nProject)
{
    uint8_t by[8];
    QxWire::PutU32LE(by, keUpdate_SwitchPrj);
    QxWire::PutU32LE(by + 4, static_cast<uint32_t>(nProject));
    return _SendUpdateOp(by, sizeof(by));
}

int CQxXilinxTrellonDevice::SetSystemPrjParam(int32_t nValue)
{
    uint8_t by[8];
    QxWire::PutU32LE(by, keUpdate_PrjParam);
    QxWire::PutU32LE(by + 4, static_cast<uint32_t>(nValue));
    return _SendUpdateOp(by, sizeof(by));
}

// Asks the head and waits for its reply, unlike the setters above. -1 stands for every kind of
// failure: no executer, a failed command, no reply, a block that cannot be locked, or a reply that
// is too short.
int32_t CQxXilinxTrellonDevice::GetCurrentSystemPrj()
{
    CQxXilinxEyeCmdExecuter* pIExecuter = m_pICmdExecuter;
    if (!pIExecuter) {
        return -1;
    }
    uint8_t by[4];
    QxWire::PutU32LE(by, keUpdate_CurrentPrj);
    QxRef<IQxMemBlock> pIReply;
    if (pIExecuter->SendCommand(keXilinxCmd_Update, by, sizeof(by), pIReply.Out()) != 0 || !pIReply) {
        return -1;
    }
    SQxMemBlockInfo sInfo{};
    if (!pIReply->Lock(&sInfo)) {
        return -1;
    }
    int32_t nProject = -1;
    // The number takes four bytes, so a shorter reply is logged and not decoded. Both branches run
    // on to the Unlock that pairs with the Lock above.
    if (sInfo.nLength >= 4) {
        nProject = static_cast<int32_t>(QxWire::GetU32LE(sInfo.pData));
    } else {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonDevice::GetCurrentSystemPrj: reply of %u bytes",
                             sInfo.nLength);
    }
    pIReply->Unlock();
    return nProject;
}

// ---- System projects -------------------------------------------------------------------------

int CQxXilinxTrellonDevice::_QuerySystemPrjList(std::vector<char>& vetNames)
{
    // Clearing first means that every early return leaves an empty list. A result of 0 can also
    // come with an empty list, when the reply is missing, cannot be locked or is too short.
    vetNames.clear();
    CQxXilinxEyeCmdExecuter* pIExecuter = m_pICmdExecuter;
    if (!pIExecuter) {
        return QXLD_E_NOT_OPEN;
    }
    uint8_t by[4];
    QxWire::PutU32LE(by, keUpdate_PrjList);
    QxRef<IQxMemBlock> pIReply;
    const int nResult = pIExecuter->SendCommand(keXilinxCmd_Update, by, sizeof(by), pIReply.Out());
    if (nResult != 0 || !pIReply) {
        return nResult;
    }
    SQxMemBlockInfo sInfo{};
    if (!pIReply->Lock(&sInfo)) {
        return 0;
    }
    if (sInfo.nLength < 4) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonDevice::GetSystemPrjArray: reply of %u bytes",
                             sInfo.nLength);
    } else {
        // The count is believed only as far as the reply carries names.
        const uint32_t nClaimed = QxWire::GetU32LE(sInfo.pData);
        // The division gives the number of whole 64-byte names after the count word. A reply of
        // 132 bytes that claims 5 projects yields (132 - 4) / 64 = 2. The length test above keeps
        // the subtraction from wrapping.
        const uint32_t nCount = std::min(nClaimed, (sInfo.nLength - 4) / kPrjNameSize);
        if (nCount != nClaimed) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError,
                                 "CQxXilinxTrellonDevice::GetSystemPrjArray: %u projects claimed, %u in the reply",
                                 nClaimed, nCount);
        }
        vetNames.assign(sInfo.pData + 4, sInfo.pData + 4 + static_cast<size_t>(nCount) * kPrjNameSize);
        // Each name ends in a NUL whatever the head wrote.
        for (uint32_t i = 0; i < nCount; ++i) {
            // Overwrites the last byte of each 64-byte field, at 63, 127 and so on. A name that
            // fills its field loses its last character.
            vetNames[(i + 1) * kPrjNameSize - 1] = '\0';
        }
    }
    pIReply->Unlock();
    return 0;
}

// Returns a pointer into m_vetSystemPrj, with names at steps of 64 bytes. The next call of this
// method or of CopySystemPrjArray replaces that storage, so the pointer must not be used beyond
// it. A failed query looks like an empty list: null and a count of 0.
const char* CQxXilinxTrellonDevice::GetSystemPrjArray(int32_t* pnCount)
{
    std::vector<char> vetNames;
    _QuerySystemPrjList(vetNames);
    // Taken only after the query, so the lock is not held while the head is being asked.
    std::lock_guard<std::mutex> guard(m_oSystemPrjLock);
    m_vetSystemPrj.swap(vetNames);
    const int32_t nCount = static_cast<int32_t>(m_vetSystemPrj.size() / kPrjNameSize);
    if (pnCount != nullptr) {
        *pnCount = nCount;
    }
    return nCount > 0 ? m_vetSystemPrj.data() : nullptr;
}

// Copies the names into the caller's own buffer, which stays valid after later queries. nCapacity
// counts names, not bytes, so the buffer needs nCapacity times 64 bytes. A capacity of 0 with a
// null buffer is allowed.
int CQxXilinxTrellonDevice::CopySystemPrjArray(char* pNames, int32_t nCapacity, int32_t* pnCount)
{
    if (pnCount == nullptr || nCapacity < 0 || (nCapacity > 0 && pNames == nullptr)) {
        return QXLD_E_INVALID_ARG;
    }
    *pnCount = 0;
    std::vector<char> vetNames;
    const int nResult = _QuerySystemPrjList(vetNames);
    std::lock_guard<std::mutex> guard(m_oSystemPrjLock);
    m_vetSystemPrj.swap(vetNames);
    // *pnCount tells how many names were copied, not how many the head has: 5 projects with room
    // for 3 give 3.
    const size_t nCount = std::min<size_t>(m_vetSystemPrj.size() / kPrjNameSize, static_cast<size_t>(nCapacity));
    if (nCount > 0) {
        std::memcpy(pNames, m_vetSystemPrj.data(), nCount * kPrjNameSize);
    }
    *pnCount = static_cast<int32_t>(nCount);
    return nResult;
}

// ---- Firmware transfer -----------------------------------------------------------------------

int CQxXilinxTrellonDevice::_UpdateTransfer(int32_t nUpdateType, SQxUpdateSource& sSource,
                                            IQxUpdateProgressCallBack* pIProgress)
{
    CQxXilinxEyeCmdExecuter* pIExecuter = m_pICmdExecuter;
    if (!pIExecuter) {
        return QXLD_E_NOT_OPEN;
    }
    // Held from Begin to End so that another sender taking this lock, such as SendCustomDataToPS,
    // cannot put its own pieces in between.
    std::lock_guard<std::recursive_mutex> transfer(pIExecuter->TransferLock());
    auto fnSend = [&](const std::vector<uint8_t>& vet) {
        return pIExecuter->SendCommandNoReply(keXilinxCmd_Update, vet.data(), static_cast<uint32_t>(vet.size()));
    };

    std::vector<uint8_t> vetOp(8);
    QxWire::PutU32LE(vetOp.data(), keUpdate_Begin);
    QxWire::PutU32LE(vetOp.data() + 4, static_cast<uint32_t>(nUpdateType));
    int nResult = fnSend(vetOp);
    if (nResult != 0) {
        return nResult;
    }
    // The announcement is 76 bytes: three words, then the project text at offset 12 and the
    // version text at 44, 32 bytes each.
    vetOp.assign(76, 0);
    QxWire::PutU32LE(vetOp.data(), keUpdate_Info);
    QxWire::PutU32LE(vetOp.data() + 4, sSource.nTotal);
    QxWire::PutU32LE(vetOp.data() + 8, sSource.nSystemType);
    PutText32(vetOp.data() + 12, sSource.szProject);
    PutText32(vetOp.data() + 44, sSource.szVersion);
    if ((nResult = fnSend(vetOp)) != 0) {
        return nResult;
    }

    const uint32_t nPiece = nUpdateType == 1 ? kSmallPieceSize : kPieceSize;
    // Rounds up without adding to nTotal first, which could wrap for sizes near 4 GiB. 100000
    // bytes make 4 pieces of up to 32768, the last one holding 1696. An empty source makes none,
    // so only Begin, Info and End are sent.
    const uint32_t nCount = sSource.nTotal / nPiece + (sSource.nTotal % nPiece != 0 ? 1 : 0);
    const float fStep = nCount != 0 ? 100.0f / static_cast<float>(nCount) : 0.0f;
    float fCurrent = 0.0f;
    QxVerifyUtils::CQxMD5Calc oMD5;
    oMD5.Begin(sSource.nTotal);
    // One buffer serves all pieces. The data is read in behind the 12 header bytes, so header and
    // data go out together without another copy.
    std::vector<uint8_t> vetPiece(12 + nPiece + 64);
    uint32_t nOffset = 0;
    for (uint32_t i = 0; i < nCount; ++i) {
        uint32_t nSize = nPiece;
        // Only the last piece can be short. When the size divides evenly, the remainder is 0 and
        // the last piece keeps its full length.
        if (i + 1 == nCount && sSource.nTotal % nPiece != 0) {
            nSize = sSource.nTotal % nPiece;
        }
        uint32_t nRead = 0;
        if ((nResult = sSource.fnRead(vetPiece.data() + 12, nSize, &nRead)) != 0) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonDevice: update data not read at %u: %d",
                                 nOffset, nResult);
            return nResult;
        }
        // The head was told nTotal bytes, so a source that ends early stops the transfer. As with
        // the other errors in this loop, the End operation is then not sent.
        if (nRead != nSize) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError,
                                 "CQxXilinxTrellonDevice: update data ends at %u, %u bytes announced", nOffset + nRead,
                                 sSource.nTotal);
            return kUpdateShortRead;
        }
        // The digest covers the payload bytes only, in the order they are sent, without the piece
        // headers.
        oMD5.Add(vetPiece.data() + 12, nSize);
        QxWire::PutU32LE(vetPiece.data(), keUpdate_Piece);
        // Each piece carries its own offset from the start of the payload and its size, not a
        // piece number.
        QxWire::PutU32LE(vetPiece.data() + 4, nOffset);
        QxWire::PutU32LE(vetPiece.data() + 8, nSize);
        if ((nResult = pIExecuter->SendCommandNoReply(keXilinxCmd_Update, vetPiece.data(), 12 + nSize)) != 0) {
            return nResult;
        }
        nOffset += nSize;
        fCurrent += fStep;
        Progress(pIProgress, fCurrent);
    }

    char szDigest[33] = {};
    oMD5.End(szDigest, sizeof(szDigest));
    // Four bytes for the operation and the 32 characters of the digest; the closing NUL is not
    // sent.
    vetOp.assign(36, 0);
    QxWire::PutU32LE(vetOp.data(), keUpdate_End);
    std::memcpy(vetOp.data() + 4, sSource.bPackageMD5 ? sSource.szMD5 : szDigest, 32);
    nResult = fnSend(vetOp);
    // Repeats the last value once the End operation has been sent, whether or not that succeeded.
    // For an empty source this value is 0.
    Progress(pIProgress, fCurrent);
    return nResult;
}

namespace {

// The 16-byte decryption record {8, flag, mask}; sent before every transfer, its code unused.
std::vector<uint8_t> DecryptRecord(bool bDecrypt, const uint8_t* pbyMask)
{
    std::vector<uint8_t> vet(16, 0);
    QxWire::PutU32LE(vet.data(), keUpdate_Decrypt);
    QxWire::PutU32LE(vet.data() + 4, bDecrypt ? 1 : 0);
    // The mask is read only when the flag is on; otherwise its eight bytes stay zero.
    if (bDecrypt) {
        std::memcpy(vet.data() + 8, pbyMask, 8);
    }
    return vet;
}

void CopyText(char* szOut, const char* szIn)
{
    // Used for the texts held in SQxUpdateSource: the result is cut to 31 characters and ends in a
    // NUL, and a null input gives an empty text.
    std::memset(szOut, 0, 32);
    if (szIn != nullptr) {
        std::memcpy(szOut, szIn, strnlen(szIn, 31));
    }
}

// Recognises an image or an update package, from a path or a stream, and takes the update
// package's header into the source. Answers the decrypt record to send (empty without the
// package suite) and where the payload starts.
template <typename TPackage, typename TSource>
std::vector<uint8_t> RecognisePackage(TPackage package, TSource& sSource, uint32_t* pnStart)
{
    IQxUpdatePackageSuite* pISuite = nullptr;
    if (!QxCreateUpdatePackageSuite(&pISuite) || pISuite == nullptr) {
        return {};
    }
    bool bDecrypt = false;
    uint8_t byMask[8] = {};
    SQxPackageInfo sInfo{};
    uint32_t nPosition = 0;
    uint32_t nLength = 0;
    // The image check comes first. An image is sent whole, so only its system type is set and the
    // size, start and texts stay as the caller filled them. Data that neither check recognises is
    // sent whole as well, with the flag in the decrypt record off.
    if (pISuite->CheckImagePackage(package, &sInfo)) {
        sSource.nSystemType = 1;
    } else if (pISuite->CheckUpdatePackage(package, &sInfo) &&
               pISuite->GetUpdatePackageHeader(package, byMask, &nPosition, &nLength)) {
        sSource.nSystemType = static_cast<uint32_t>(sInfo.nType);
        // Copies 32 characters without a NUL; the field has 33 bytes and starts zeroed, so the
        // text still ends.
        std::memcpy(sSource.szMD5, sInfo.szMD5, 32);
        sSource.bPackageMD5 = true;
        CopyText(sSource.szProject, sInfo.szProject);
        CopyText(sSource.szVersion, sInfo.szVersion);
        // From here on only the payload counts: its length replaces the file size and its position
        // goes to *pnStart. That output is written in this branch alone, so callers must start it
        // at 0.
        sSource.nTotal = nLength;
        *pnStart = nPosition;
        bDecrypt = true;
    }
    delete pISuite;
    return DecryptRecord(bDecrypt, byMask);
}

}  // namespace

// Opens the file, lets RecognisePackage find the payload, sends the decrypt record and then runs
// the common transfer. The project and version given here apply only to data that is not an update
// package; a package brings both in its header.
int CQxXilinxTrellonDevice::UpdateFromFile(int32_t nUpdateType, const char* szProject, const char* szVersion,
                                           const char* szPath, IQxUpdateProgressCallBack* pIProgress)
{
    if (szPath == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    if (m_pICmdExecuter == nullptr) {
        return QXLD_E_NOT_OPEN;
    }
    const int nExist = QxFilesUtils::IsFileExist(szPath);
    if (nExist != 0) {
        return nExist;
    }
    std::unique_ptr<FILE, int (*)(FILE*)> pFile(std::fopen(szPath, "rb"), &std::fclose);
    struct stat sStat {};
    // The size is announced to the head as a 32-bit word, so a file above 0xFFFFFFFF bytes is
    // turned away. The cast to unsigned catches a negative size with the same test.
    if (!pFile || fstat(fileno(pFile.get()), &sStat) != 0 || static_cast<uint64_t>(sStat.st_size) > 0xFFFFFFFFu) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonDevice::UpdateFromFile: %s does not open",
                             szPath);
        return kUpdateFileNotOpen;
    }
    Progress(pIProgress, 0.0f);
    SQxUpdateSource sSource;
    sSource.nTotal = static_cast<uint32_t>(sStat.st_size);
    CopyText(sSource.szProject, szProject);
    CopyText(sSource.szVersion, szVersion);
    uint32_t nStart = 0;
    const std::vector<uint8_t> vetDecrypt = RecognisePackage(szPath, sSource, &nStart);
    if (!vetDecrypt.empty()) {
        _SendUpdateOp(vetDecrypt.data(), static_cast<uint32_t>(vetDecrypt.size()));
    }
    // Skips the package header so that the first piece starts with the payload. For other data
    // nStart is 0.
    std::fseek(pFile.get(), static_cast<long>(nStart), SEEK_SET);
    FILE* pRaw = pFile.get();
    // The lambda borrows the file handle; pFile stays alive until _UpdateTransfer has returned. A
    // short count without a stream error is passed on as success, and the transfer compares it
    // with the size it asked for.
    sSource.fnRead = [pRaw](void* pBuffer, uint32_t nLength, uint32_t* pnRead) {
        *pnRead = static_cast<uint32_t>(std::fread(pBuffer, 1, nLength, pRaw));
        return std::ferror(pRaw) ? kUpdateShortRead : 0;
    };
    return _UpdateTransfer(nUpdateType, sSource, pIProgress);
}

// The same course as UpdateFromFile with a stream as the source. The stream must stay usable for
// the whole call and is not released here.
int CQxXilinxTrellonDevice::UpdateFromMemory(int32_t nUpdateType, const char* szProject, const char* szVersion,
                                             IQxPackageStream* pIStream, IQxUpdateProgressCallBack* pIProgress)
{
    if (pIStream == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    if (m_pICmdExecuter == nullptr) {
        return QXLD_E_NOT_OPEN;
    }
    Progress(pIProgress, 0.0f);
    SQxUpdateSource sSource;
    sSource.nTotal = pIStream->GetLength();
    CopyText(sSource.szProject, szProject);
    CopyText(sSource.szVersion, szVersion);
    uint32_t nStart = 0;
    const std::vector<uint8_t> vetDecrypt = RecognisePackage(pIStream, sSource, &nStart);
    if (!vetDecrypt.empty()) {
        _SendUpdateOp(vetDecrypt.data(), static_cast<uint32_t>(vetDecrypt.size()));
    }
    // The package checks received this same stream, so its position is set anew before the first
    // piece is read.
    pIStream->Seek(nStart, 1);
    sSource.fnRead = [pIStream](void* pBuffer, uint32_t nLength, uint32_t* pnRead) {
        return pIStream->Read(pBuffer, nLength, pnRead);
    };
    return _UpdateTransfer(nUpdateType, sSource, pIProgress);
}

// ---- Raw commands ----------------------------------------------------------------------------

int CQxXilinxTrellonDevice::SendCommand(int32_t nCommand, const void* pPayload, int32_t nLength, void* pReply,
                                        uint32_t nReplyCapacity)
{
    if (nLength < 0 || (nLength > 0 && pPayload == nullptr)) {
        return QXLD_E_INVALID_ARG;
    }
    CQxXilinxEyeCmdExecuter* pIExecuter = m_pICmdExecuter;
    if (!pIExecuter) {
        return QXLD_E_NOT_OPEN;
    }
    const uint32_t nCmd = static_cast<uint32_t>(nCommand);
    // A null pReply selects the send without reply, and nReplyCapacity is then ignored.
    if (pReply == nullptr) {
        return pIExecuter->SendCommandNoReply(nCmd, pPayload, static_cast<uint32_t>(nLength));
    }
    QxRef<IQxMemBlock> pIReply;
    const int nResult = pIExecuter->SendCommand(nCmd, pPayload, static_cast<uint32_t>(nLength), pIReply.Out());
    if (pIReply) {
        SQxMemBlockInfo sInfo{};
        if (pIReply->Lock(&sInfo)) {
            // A reply is copied whole or not at all. One that is too long leaves pReply untouched
            // and is only logged, and the command's own result is still returned.
            if (sInfo.nLength <= nReplyCapacity) {
                std::memcpy(pReply, sInfo.pData, sInfo.nLength);
            } else {
                QxLogUtils::PrintLog(QxLogUtils::keLogWarning,
                                     "CQxXilinxTrellonDevice::SendCommand: reply of %u bytes, room for %u", sInfo.nLength,
                                     nReplyCapacity);
            }
            pIReply->Unlock();
        }
    }
    return nResult;
}

int CQxXilinxTrellonDevice::SendDataToPeta(const void* pData, int32_t nLength)
{
    if (nLength < 0 || (nLength > 0 && pData == nullptr)) {
        return QXLD_E_INVALID_ARG;
    }
    CQxXilinxEyeCmdExecuter* pIExecuter = m_pICmdExecuter;
    if (!pIExecuter) {
        return QXLD_E_NOT_OPEN;
    }
    return pIExecuter->SendCommandNoReply(keXilinxCmd_PetaData, pData, static_cast<uint32_t>(nLength));
}

// The payload is a single little-endian word, 1 to activate and 0 to stop.
int CQxXilinxTrellonDevice::ActivePetaLinux(bool bActive)
{
    CQxXilinxEyeCmdExecuter* pIExecuter = m_pICmdExecuter;
    if (!pIExecuter) {
        return QXLD_E_NOT_OPEN;
    }
    uint8_t by[4];
    QxWire::PutU32LE(by, bActive ? 1 : 0);
    return pIExecuter->SendCommandNoReply(keXilinxCmd_PetaActive, by, sizeof(by));
}

int CQxXilinxTrellonDevice::ActivePSChannel(bool bActive)
{
    CQxXilinxEyeCmdExecuter* pIExecuter = m_pICmdExecuter;
    if (!pIExecuter) {
        return QXLD_E_NOT_OPEN;
    }
    uint8_t by[8];
    // The first word of a PS channel payload selects its kind: 2 switches the channel here, while
    // SendCustomDataToPS uses 1 for data.
    QxWire::PutU32LE(by, 2);
    QxWire::PutU32LE(by + 4, bActive ? 1 : 0);
    return pIExecuter->SendCommandNoReply(keXilinxCmd_PSChannel, by, sizeof(by));
}

// Sends a block in three stages, told apart by the second word: 1 announces the total length, 2
// carries a piece and 3 closes the block. An error ends the call at once, and the closing stage is
// then not sent. With a length of 0 only the first and last stages go out.
int CQxXilinxTrellonDevice::SendCustomDataToPS(const void* pData, uint32_t nLength)
{
    if (nLength > 0 && pData == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    CQxXilinxEyeCmdExecuter* pIExecuter = m_pICmdExecuter;
    if (!pIExecuter) {
        return QXLD_E_NOT_OPEN;
    }
    std::lock_guard<std::recursive_mutex> transfer(pIExecuter->TransferLock());
    uint8_t byItem[12];
    QxWire::PutU32LE(byItem, 1);
    QxWire::PutU32LE(byItem + 4, 1);
    QxWire::PutU32LE(byItem + 8, nLength);
    int nResult = pIExecuter->SendCommandNoReply(keXilinxCmd_PSChannel, byItem, sizeof(byItem));
    if (nResult != 0) {
        return nResult;
    }
    const uint8_t* pBytes = static_cast<const uint8_t*>(pData);
    std::vector<uint8_t> vetPiece;
    for (uint32_t nOffset = 0; nOffset < nLength;) {
        // 5000000 bytes go out as two pieces of 2097152 and one of 805696. Since a piece never
        // exceeds what is left, nOffset ends exactly at nLength.
        const uint32_t nSize = std::min(kPSPieceSize, nLength - nOffset);
        // The buffer is sized to the piece plus its 16 header bytes, because its size is also the
        // length that gets sent.
        vetPiece.resize(16 + static_cast<size_t>(nSize));
        QxWire::PutU32LE(vetPiece.data(), 1);
        QxWire::PutU32LE(vetPiece.data() + 4, 2);
        QxWire::PutU32LE(vetPiece.data() + 8, nOffset);
        QxWire::PutU32LE(vetPiece.data() + 12, nSize);
        std::memcpy(vetPiece.data() + 16, pBytes + nOffset, nSize);
        nResult = pIExecuter->SendCommandNoReply(keXilinxCmd_PSChannel, vetPiece.data(),
                                                 static_cast<uint32_t>(vetPiece.size()));
        if (nResult != 0) {
            return nResult;
        }
        nOffset += nSize;
    }
    // Reuses the opening record: the first word is still 1, the stage becomes 3, and the length
    // word is left out by sending just 8 bytes.
    QxWire::PutU32LE(byItem + 4, 3);
    return pIExecuter->SendCommandNoReply(keXilinxCmd_PSChannel, byItem, 8);
}
