/*
 * Packs up to four files into one block of head memory and splits such a block back into its
 * parts. Reading checks the header first, fetches just the payload length it names, then walks the
 * length-prefixed parts; writing sizes the files first, so that a block too large is refused
 * before the head is touched. Both use the same addresses and layout, so a change to one needs the
 * matching change in the other. The caller's vector holds the payload, and the part pointers
 * handed out point into it: they hold only until it is refilled, resized or destroyed.
 */
#include "tools/logistics/code_reader_data.h"

#include <cstring>

#include "head/chain/kestrin_device.h"
#include "head/wire_bytes.h"
#include "kernel/files_utils.h"
#include "kernel/log.h"
#include "kernel/mem_file.h"

namespace {

constexpr char kBlockBegin[4] = {'Q', 'X', 'D', 'B'};
constexpr char kBlockEnd[4] = {'Q', 'X', 'D', 'E'};
// Limits the header parser to the header area, and is also the number of bytes written in front of
// the payload.
constexpr uint32_t kHeaderArea = 512;

// Read takes the wanted count in n and gives back the count it got, so both the result and n are
// tested. On a short read *pnValue keeps its old value.
bool ReadU32(CQxMemFile& oFile, uint32_t* pnValue)
{
    uint8_t by[4];
    uint32_t n = 4;
    if (!oFile.Read(by, n) || n != 4) {
        return false;
    }
    *pnValue = QxWire::GetU32LE(by);
    return true;
}

}  // namespace

int ReadCodeReaderData(IQxKestrinDevice* pIDevice, std::vector<uint8_t>* pvetData, const uint8_t** ppParts,
                       int32_t* pnLengths)
{
    if (pIDevice == nullptr || pvetData == nullptr || ppParts == nullptr || pnLengths == nullptr) {
        return -1;
    }
    // The outputs are cleared before the head is read, so every later return, failed or not,
    // leaves null and 0 for parts that were not found.
    for (int i = 0; i < kCodeReaderPartCount; ++i) {
        ppParts[i] = nullptr;
        pnLengths[i] = 0;
    }
    std::vector<uint8_t> vetMemory(kCodeReaderMemorySize);
    int nResult = pIDevice->ReadDeviceMemory(kCodeReaderHeaderAddress, vetMemory.data(),
                                             static_cast<int32_t>(vetMemory.size()));
    if (nResult != 0) {
        return nResult;
    }
    CQxMemFile oFile(static_cast<const void*>(vetMemory.data()), kHeaderArea);
    oFile.Open(CQxMemFile::keModeRead);
    char szTag[4] = {};
    uint32_t nTag = 4;
    uint32_t nHeaderLength = 0;
    uint32_t nVersion = 0;
    uint32_t nPayload = 0;
    if (!oFile.Read(szTag, nTag) || nTag != 4 || std::memcmp(szTag, kBlockBegin, 4) != 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "Code reader data: no block in head memory");
        return -1;
    }
    // The fields must be read in this order, as each read moves the file position on. The header
    // length is read to step over it and its value is not used. nVersion starts at 0, so the log
    // shows 0 when the header ends before the version.
    if (!ReadU32(oFile, &nHeaderLength) || !ReadU32(oFile, &nVersion) || nVersion != 1 ||
        !ReadU32(oFile, &nPayload)) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "Code reader data: header of version %u refused", nVersion);
        return -1;
    }
    // The length comes from head memory, so it is bounded before it sizes the vector and the
    // second read. The limit is 1048576 - 512 = 1048064 bytes, which also fits the int32_t cast.
    if (nPayload > kCodeReaderMaxPayload) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "Code reader data: payload of %u bytes refused (at most %u)",
                             nPayload, kCodeReaderMaxPayload);
        return -1;
    }
    pvetData->assign(nPayload, 0);
    if (nPayload != 0) {
        nResult = pIDevice->ReadDeviceMemory(kCodeReaderPayloadAddress, pvetData->data(), static_cast<int32_t>(nPayload));
        if (nResult != 0) {
            return nResult;
        }
    }
    const uint8_t* p = pvetData->data();
    // Too short for a part count: this counts as read, with no parts. It also covers the empty
    // payload, where p may be null.
    if (nPayload < 4) {
        return 0;
    }
    const uint32_t nCount = QxWire::GetU32LE(p);
    uint32_t nPos = 4;
    for (uint32_t i = 0; i < nCount && i < static_cast<uint32_t>(kCodeReaderPartCount); ++i) {
        // nPos never passes nPayload, so the unsigned subtraction cannot wrap. With a payload of
        // 20 and a first part of 6 bytes, that part starts at 8 and nPos becomes 14; the next
        // length fills 14 to 17 and leaves 2 bytes for its part.
        if (nPayload - nPos < 4) {
            break;
        }
        const uint32_t nLength = QxWire::GetU32LE(p + nPos);
        nPos += 4;
        // The length is compared with what is left instead of being added to nPos, as the sum
        // could wrap for a length near 0xFFFFFFFF and pass the test.
        if (nLength > nPayload - nPos) {
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "Code reader data: part %u of %u bytes runs past the payload",
                                 i, nLength);
            break;
        }
        // A part of length 0 gets a non-null pointer, which tells it apart from a part that is
        // absent.
        ppParts[i] = p + nPos;
        pnLengths[i] = static_cast<int32_t>(nLength);
        nPos += nLength;
    }
    return 0;
}

int WriteCodeReaderData(IQxKestrinDevice* pIDevice, std::vector<uint8_t>* pvetData, const char* const* pszPaths)
{
    if (pIDevice == nullptr || pvetData == nullptr || pszPaths == nullptr) {
        return -1;
    }
    // The fixed share is 20 bytes: the count and four lengths. The sum is 64-bit so that large
    // files cannot wrap it below the limit.
    uint64_t nTotal = 4 + 4 * kCodeReaderPartCount;
    uint64_t nSizes[kCodeReaderPartCount] = {};
    for (int i = 0; i < kCodeReaderPartCount; ++i) {
        // A null path becomes a part of length 0, so the later parts keep their places.
        nSizes[i] = pszPaths[i] != nullptr ? QxFilesUtils::GetFileSize(pszPaths[i]) : 0;
        nTotal += nSizes[i];
    }
    if (nTotal > kCodeReaderMaxPayload) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "Code reader data: %llu bytes do not fit head memory",
                             static_cast<unsigned long long>(nTotal));
        return -1;
    }
    const uint32_t nPayload = static_cast<uint32_t>(nTotal);
    uint8_t byHeader[kHeaderArea] = {};
    std::memcpy(byHeader, kBlockBegin, 4);
    QxWire::PutU32LE(byHeader + 4, 8);
    QxWire::PutU32LE(byHeader + 8, 1);
    QxWire::PutU32LE(byHeader + 12, nPayload);
    std::memcpy(byHeader + 16, kBlockEnd, 4);
    pIDevice->WriteDeviceMemory(kCodeReaderHeaderAddress, byHeader, sizeof(byHeader));

    pvetData->assign(nPayload, 0);
    uint8_t* p = pvetData->data();
    QxWire::PutU32LE(p, kCodeReaderPartCount);
    uint32_t nPos = 4;
    for (int i = 0; i < kCodeReaderPartCount; ++i) {
        QxWire::PutU32LE(p + nPos, static_cast<uint32_t>(nSizes[i]));
        nPos += 4;
        // ReadFile takes the room in nRead and gives back the bytes read. A count other than the
        // size measured earlier is refused, as the lengths and offsets in the payload were laid
        // out for that size.
        int nRead = static_cast<int>(nSizes[i]);
        if (nSizes[i] != 0 && (QxFilesUtils::ReadFile(pszPaths[i], p + nPos, &nRead) != 0 ||
                               static_cast<uint64_t>(nRead) != nSizes[i])) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "Code reader data: %s unreadable", pszPaths[i]);
            return -1;
        }
        nPos += static_cast<uint32_t>(nSizes[i]);
    }
    return pIDevice->WriteDeviceMemory(kCodeReaderPayloadAddress, p, static_cast<int32_t>(nPayload));
}
