/*
 * Writes and reads two kinds of package file, one with a plain image and one with an XOR-masked
 * payload. Both are framed by a 38-byte marker at head and tail, with a data length and a common
 * record after the first marker, followed by the kind's own fields and bytes. The writers leave
 * the length zero and patch it once the end is known. The readers start with ReadFrame, which
 * checks both markers before it reads the record, and files take the same path as caller streams
 * through CQxFileStream.
 */
#include "capture/update_package_suite.h"

#include <sys/time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "kernel/files_utils.h"
#include "kernel/log.h"
#include "kernel/verify_utils.h"

namespace {

uint32_t GetU32LE(const uint8_t* p)
{
    // Each byte is widened before the shift, as a promoted int could overflow at 24 bits. The
    // result does not depend on the host's byte order: 2A 01 00 00 gives 298.
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

void PutU32LE(uint8_t* p, uint32_t n)
{
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(n >> (8 * i));
    }
}

constexpr char kImageMarker[] = "{10F5D689-6381-4600-ABD7-48C4FDDFAACC}";
constexpr char kUpdateMarker[] = "{50C168CB-449D-49CC-B726-51754C560E96}";
constexpr uint32_t kMarkerSize = 38;
static_assert(sizeof(kImageMarker) == kMarkerSize + 1 && sizeof(kUpdateMarker) == kMarkerSize + 1);
constexpr uint32_t kBodyStart = kMarkerSize + 4;  // 42: where the data length counts from
// Both offsets rest on a record of 101 bytes: 42 + 101 + 16 bytes of fields is 159, and 42 + 101 +
// 8 for the mask + 4 for the length is 155. Another size for szProject or szVersion would need
// both numbers changed.
constexpr uint32_t kImageOffset = 159;
constexpr uint32_t kPayloadOffset = 155;
// Header bytes after offset 42 that each kind has before its image or payload.
constexpr uint32_t kImageHeaderAfterBody = kImageOffset - kBodyStart;      // 117
constexpr uint32_t kUpdateHeaderAfterBody = kPayloadOffset - kBodyStart;   // 113

// A package file read through the same checked steps as a caller's stream.
class CQxFileStream final : public IQxPackageStream {
public:
    explicit CQxFileStream(const char* szPath) : m_pFile(std::fopen(szPath, "rb")) {}
    ~CQxFileStream() override
    {
        if (m_pFile != nullptr) {
            std::fclose(m_pFile);
        }
    }
    bool IsOpen() const { return m_pFile != nullptr; }

    // A read cut short by the end of the file still returns 0, with the smaller count in *pnRead;
    // ReadExact turns that into a failure.
    int Read(void* pBuffer, uint32_t nLength, uint32_t* pnRead) override
    {
        *pnRead = static_cast<uint32_t>(std::fread(pBuffer, 1, nLength, m_pFile));
        return std::ferror(m_pFile) ? -1 : 0;
    }
    uint32_t GetPosition() override { return static_cast<uint32_t>(std::ftell(m_pFile)); }
    void Seek(uint32_t nOffset, int nOrigin) override
    {
        // Origin 1 counts from the start of the file and other values from the current position;
        // ReadFrame relies on both.
        std::fseek(m_pFile, static_cast<long>(nOffset), nOrigin == 1 ? SEEK_SET : SEEK_CUR);
    }
    uint32_t GetLength() override
    {
        // The position is put back afterwards, so asking for the length does not disturb a read in
        // progress.
        const long nHere = std::ftell(m_pFile);
        std::fseek(m_pFile, 0, SEEK_END);
        const long nEnd = std::ftell(m_pFile);
        std::fseek(m_pFile, nHere, SEEK_SET);
        return nEnd > 0 ? static_cast<uint32_t>(nEnd) : 0;
    }

private:
    FILE* m_pFile;
};

bool ReadExact(IQxPackageStream* pIStream, void* pBuffer, uint32_t nLength)
{
    uint32_t nRead = 0;
    return pIStream->Read(pBuffer, nLength, &nRead) == 0 && nRead == nLength;
}

bool ReadU32(IQxPackageStream* pIStream, uint32_t* pnValue)
{
    uint8_t by[4];
    if (!ReadExact(pIStream, by, 4)) {
        return false;
    }
    *pnValue = GetU32LE(by);
    return true;
}

// Both markers and the record. On success the stream stands right after the type field and
// *pnDataLength holds the data length, which leaves room for the kind's header before the tail.
bool ReadFrame(IQxPackageStream* pIStream, const char* szMarker, uint32_t nHeaderAfterBody, SQxPackageInfo* pInfo,
               uint32_t* pnDataLength)
{
    char szRead[kMarkerSize];
    uint32_t nDataLength = 0;
    // Starts at the beginning wherever the caller left the stream, so one stream can be checked
    // repeatedly.
    pIStream->Seek(0, 1);
    if (!ReadExact(pIStream, szRead, kMarkerSize) || std::memcmp(szRead, szMarker, kMarkerSize) != 0 ||
        !ReadU32(pIStream, &nDataLength)) {
        return false;
    }
    // The data length counts from here, just behind its own field. The bound below is summed in 64
    // bits, because a length near 4 GiB would wrap in 32 bits and pass as a small offset.
    const uint32_t nBody = pIStream->GetPosition();
    // The tail must lie where a stream offset can reach, behind the kind's whole header.
    if (nDataLength < nHeaderAfterBody || uint64_t{nBody} + nDataLength + kMarkerSize > UINT32_MAX) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "Package data length %u does not fit its header", nDataLength);
        return false;
    }
    // An image of 1000 bytes has a data length of 117 + 1000 = 1117, so the tail marker is
    // expected at 42 + 1117 = 1159.
    pIStream->Seek(nDataLength, 2);
    if (!ReadExact(pIStream, szRead, kMarkerSize) || std::memcmp(szRead, szMarker, kMarkerSize) != 0) {
        return false;
    }
    pIStream->Seek(nBody, 1);
    // Filled as a local first, so a record that cannot be read in full leaves *pInfo as it was.
    SQxPackageInfo sInfo{};
    uint8_t byVersion = 0;
    uint8_t byType[4];
    if (!ReadExact(pIStream, &byVersion, 1) || !ReadExact(pIStream, sInfo.szMD5, 32) ||
        !ReadExact(pIStream, sInfo.szProject, sizeof(sInfo.szProject)) ||
        !ReadExact(pIStream, sInfo.szVersion, sizeof(sInfo.szVersion)) || !ReadExact(pIStream, byType, 4)) {
        return false;
    }
    sInfo.nType = static_cast<int32_t>(GetU32LE(byType));
    if (pInfo != nullptr) {
        *pInfo = sInfo;
    }
    *pnDataLength = nDataLength;
    return true;
}

// The update package's mask and payload length after the record. The payload must end
// before the tail marker, which ReadFrame found inside the input.
bool ReadUpdateHeader(IQxPackageStream* pIStream, SQxPackageInfo* pInfo, uint8_t byMask[8], uint32_t* pnPosition,
                      uint32_t* pnLength)
{
    uint32_t nDataLength = 0;
    uint32_t nLength = 0;
    uint8_t byOwnMask[8];
    // A caller may pass no mask buffer, but the 8 bytes must still be read to reach the payload
    // length behind them.
    uint8_t* pMask = byMask != nullptr ? byMask : byOwnMask;
    // ReadFrame may have filled *pInfo before a later step fails, so the outputs count only when
    // the result is true.
    if (!ReadFrame(pIStream, kUpdateMarker, kUpdateHeaderAfterBody, pInfo, &nDataLength) ||
        !ReadExact(pIStream, pMask, 8) || !ReadU32(pIStream, &nLength)) {
        return false;
    }
    // ReadFrame has ensured at least 113 bytes of data, so the subtraction cannot wrap. A data
    // length of 1113 allows a payload of up to 1000 bytes.
    if (nLength > nDataLength - kUpdateHeaderAfterBody) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "Update package payload of %u bytes passes its end (%u bytes)",
                             nLength, nDataLength - kUpdateHeaderAfterBody);
        return false;
    }
    // The stream now stands on the first payload byte, and GetUpdatePackageData reads on from
    // there without another seek.
    if (pnPosition != nullptr) {
        *pnPosition = pIStream->GetPosition();
    }
    if (pnLength != nullptr) {
        *pnLength = nLength;
    }
    return true;
}

template <typename Fn>
bool WithFile(const char* szPath, Fn fn)
{
    if (szPath == nullptr) {
        return false;
    }
    // The file closes when this object goes out of scope, so fn must not keep the stream pointer.
    CQxFileStream oFile(szPath);
    return oFile.IsOpen() && fn(&oFile);
}

bool WriteAll(FILE* f, const void* pData, size_t nLength)
{
    // Zero bytes succeed without touching pData, which may be null for an empty vector.
    return nLength == 0 || std::fwrite(pData, 1, nLength, f) == nLength;
}

// Leaves the file position behind the patched field, so callers append everything first and patch
// last.
bool WriteU32At(FILE* f, long nOffset, uint32_t nValue)
{
    uint8_t by[4];
    PutU32LE(by, nValue);
    return std::fseek(f, nOffset, SEEK_SET) == 0 && WriteAll(f, by, 4);
}

// Version byte, MD5 text (32 characters), project, version and type.
bool WriteRecord(FILE* f, const SQxPackageInfo& sInfo)
{
    const uint8_t byVersion = 1;
    uint8_t byType[4];
    PutU32LE(byType, static_cast<uint32_t>(sInfo.nType));
    // Order and sizes must match the reads in ReadFrame, or the fields behind a changed one shift.
    return WriteAll(f, &byVersion, 1) && WriteAll(f, sInfo.szMD5, 32) &&
           WriteAll(f, sInfo.szProject, sizeof(sInfo.szProject)) &&
           WriteAll(f, sInfo.szVersion, sizeof(sInfo.szVersion)) && WriteAll(f, byType, 4);
}

bool CloseWritten(FILE* f, bool bOk)
{
    // Flush and close stand left of && so that they run even after a failed write. Buffered bytes
    // may fail to reach the file only at this point, so success is known only after both.
    bOk = std::fflush(f) == 0 && bOk;
    return std::fclose(f) == 0 && bOk;
}

class CQxUpdatePackageSuite final : public IQxUpdatePackageSuite {
public:
    // Packs the image only if its MD5 equals the one given in the ini file. The output is opened
    // after that test, so a mismatch leaves an existing file untouched.
    bool CreateImagePackage(const char* szIniPath, const char* szImagePath, const char* szOutPath) override
    {
        if (szIniPath == nullptr || szImagePath == nullptr || szOutPath == nullptr) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "%s Input Param is NULL",
                                 "CQxUpdatePackageSuite::CreateImagePackage");
            return false;
        }
        SQxPackageInfo sInfo{};
        if (!QxReadPackageInfo(szIniPath, &sInfo)) {
            return false;
        }
        int nSize = 0;
        // The call without a buffer asks for the size alone, and the second call below fills a
        // buffer of that size. Size plus 117 header bytes must fit the 32-bit length field.
        if (QxFilesUtils::ReadFile(szImagePath, nullptr, &nSize) != 0 ||
            uint64_t(nSize) + kImageHeaderAfterBody > UINT32_MAX) {
            return false;
        }
        std::vector<uint8_t> vetImage(static_cast<size_t>(nSize));
        if (nSize > 0 && QxFilesUtils::ReadFile(szImagePath, vetImage.data(), &nSize) != 0) {
            return false;
        }
        QxVerifyUtils::CQxMD5Calc oCalc;
        char szMD5[33] = {};
        if (!QxVerifyUtils::BeginCalcMD5(oCalc, vetImage.size()) ||
            !QxVerifyUtils::CalcMD5(oCalc, vetImage.data(), static_cast<uint32_t>(vetImage.size())) ||
            !QxVerifyUtils::EndCalcMD5(oCalc, szMD5, sizeof(szMD5))) {
            return false;
        }
        // The comparison is exact, so the hex digits in the ini file must have the same letter
        // case as EndCalcMD5 writes.
        if (std::strcmp(szMD5, sInfo.szMD5) != 0) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "Bin File MD5 No Match");
            return false;
        }
        FILE* f = std::fopen(szOutPath, "wb");
        if (f == nullptr) {
            return false;
        }
        uint8_t byFields[16];
        PutU32LE(byFields, 1);       // partition count
        PutU32LE(byFields + 4, 0);   // partition flag
        PutU32LE(byFields + 8, 0);   // image offset, written below
        PutU32LE(byFields + 12, static_cast<uint32_t>(vetImage.size()));
        const uint8_t byZero[4] = {};
        bool bOk = WriteAll(f, kImageMarker, kMarkerSize);
        const long nLengthField = std::ftell(f);
        // After a failed write bOk skips the remaining writes and patches. The ftell calls still
        // run, but their values then go unused.
        bOk = bOk && WriteAll(f, byZero, 4) && WriteRecord(f, sInfo) && WriteAll(f, byFields, 8);
        // The 16 field bytes go out in two halves so that the place of the image offset can be
        // noted between them: 151 by the layout, with the image starting at 159.
        const long nOffsetField = std::ftell(f);
        bOk = bOk && WriteAll(f, byFields + 8, 8);
        const long nImageStart = std::ftell(f);
        bOk = bOk && WriteAll(f, vetImage.data(), vetImage.size());
        // Taken before the tail marker is written, since the data length leaves that marker out.
        const long nImageEnd = std::ftell(f);
        bOk = bOk && WriteAll(f, kImageMarker, kMarkerSize) &&
              WriteU32At(f, nOffsetField, static_cast<uint32_t>(nImageStart)) &&
              WriteU32At(f, nLengthField, static_cast<uint32_t>(nImageEnd - nLengthField - 4));
        return CloseWritten(f, bOk);
    }

    bool CreateUpdatePackage(const SQxPackageInfo* pInfo, const uint8_t* pPayload, uint32_t nLength,
                             const char* szOutPath) override
    {
        if (pInfo == nullptr || pPayload == nullptr || nLength == 0 || szOutPath == nullptr ||
            uint64_t{nLength} + kUpdateHeaderAfterBody > UINT32_MAX) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "%s Input Param is NULL",
                                 "CQxUpdatePackageSuite::CreateUpdatePackage");
            return false;
        }
        FILE* f = std::fopen(szOutPath, "wb");
        if (f == nullptr) {
            return false;
        }
        // Mask bytes stay below 255.
        timeval tv{};
        gettimeofday(&tv, nullptr);
        std::srand(static_cast<unsigned>(tv.tv_usec / 1000));
        uint8_t byMask[8];
        for (uint8_t& b : byMask) {
            b = static_cast<uint8_t>(std::rand() % 255);
        }
        // Masked in a copy because the payload is the caller's and const. XOR with the same byte
        // undoes itself, so the reader runs the same loop; payload byte 9 pairs with mask byte 1.
        std::vector<uint8_t> vetMasked(pPayload, pPayload + nLength);
        for (uint32_t i = 0; i < nLength; ++i) {
            vetMasked[i] ^= byMask[i % 8];
        }
        uint8_t byLength[4];
        PutU32LE(byLength, nLength);
        const uint8_t byZero[4] = {};
        bool bOk = WriteAll(f, kUpdateMarker, kMarkerSize);
        const long nLengthField = std::ftell(f);
        bOk = bOk && WriteAll(f, byZero, 4) && WriteRecord(f, *pInfo) && WriteAll(f, byMask, 8) &&
              WriteAll(f, byLength, 4) && WriteAll(f, vetMasked.data(), nLength);
        // With a payload of 1000 bytes the end is at 1155, and the stored length is 1155 - 38 - 4
        // = 1113: 113 header bytes plus the payload.
        const long nPayloadEnd = std::ftell(f);
        bOk = bOk && WriteAll(f, kUpdateMarker, kMarkerSize) &&
              WriteU32At(f, nLengthField, static_cast<uint32_t>(nPayloadEnd - nLengthField - 4));
        return CloseWritten(f, bOk);
    }

    // A call with a null pBuffer gives just the payload length. Otherwise *pnLength is the
    // buffer's capacity on entry and the full payload length on return: with room for 100 bytes
    // and a payload of 1000, 100 are copied and 1000 is reported.
    bool GetUpdatePackageData(const char* szPath, SQxPackageInfo* pInfo, uint8_t* pBuffer,
                              uint32_t* pnLength) override
    {
        if (pnLength == nullptr) {
            return false;
        }
        return WithFile(szPath, [&](IQxPackageStream* pIStream) {
            uint8_t byMask[8];
            uint32_t nLength = 0;
            if (!ReadUpdateHeader(pIStream, pInfo, byMask, nullptr, &nLength)) {
                return false;
            }
            if (pBuffer != nullptr) {
                const uint32_t nWant = std::min(*pnLength, nLength);
                if (!ReadExact(pIStream, pBuffer, nWant)) {
                    return false;
                }
                // Reading began at the first payload byte, so i % 8 lines up with the mask even
                // when only part of the payload was wanted.
                for (uint32_t i = 0; i < nWant; ++i) {
                    pBuffer[i] ^= byMask[i % 8];
                }
            }
            *pnLength = nLength;
            return true;
        });
    }

    // On success the caller's stream is left on the first payload byte. The bytes there are still
    // masked, and the caller needs byMask to undo that.
    bool GetUpdatePackageHeader(IQxPackageStream* pIStream, uint8_t byMask[8], uint32_t* pnPosition,
                                uint32_t* pnLength) override
    {
        return pIStream != nullptr && ReadUpdateHeader(pIStream, nullptr, byMask, pnPosition, pnLength);
    }

    bool GetUpdatePackageHeader(const char* szPath, uint8_t byMask[8], uint32_t* pnPosition,
                                uint32_t* pnLength) override
    {
        return WithFile(szPath, [&](IQxPackageStream* pIStream) {
            return ReadUpdateHeader(pIStream, nullptr, byMask, pnPosition, pnLength);
        });
    }

    // True means that both markers, the length bound and the record held; the image bytes
    // themselves are not read.
    bool CheckImagePackage(IQxPackageStream* pIStream, SQxPackageInfo* pInfo) override
    {
        uint32_t nDataLength = 0;
        return pIStream != nullptr && ReadFrame(pIStream, kImageMarker, kImageHeaderAfterBody, pInfo, &nDataLength);
    }

    bool CheckImagePackage(const char* szPath, SQxPackageInfo* pInfo) override
    {
        return WithFile(szPath, [&](IQxPackageStream* pIStream) { return CheckImagePackage(pIStream, pInfo); });
    }

    bool Reserved(void*, void*) override { return false; }

    bool CheckUpdatePackage(IQxPackageStream* pIStream, SQxPackageInfo* pInfo) override
    {
        return pIStream != nullptr && ReadUpdateHeader(pIStream, pInfo, nullptr, nullptr, nullptr);
    }

    bool CheckUpdatePackage(const char* szPath, SQxPackageInfo* pInfo) override
    {
        return WithFile(szPath, [&](IQxPackageStream* pIStream) { return CheckUpdatePackage(pIStream, pInfo); });
    }
};

// The value of a key line: from the first non-blank after the first '=' to the next blank.
std::string ValueOf(const std::string& strLine)
{
    // Only a space ends the value, so a tab would stay in it. From "Version = 1.2 beta" comes
    // "1.2", and a line without '=' gives an empty string.
    const size_t nEq = strLine.find('=');
    if (nEq == std::string::npos) {
        return {};
    }
    const size_t nBegin = strLine.find_first_not_of(' ', nEq + 1);
    if (nBegin == std::string::npos) {
        return {};
    }
    const size_t nEnd = strLine.find(' ', nBegin);
    return strLine.substr(nBegin, nEnd == std::string::npos ? std::string::npos : nEnd - nBegin);
}

}  // namespace

bool QxCreateUpdatePackageSuite(IQxUpdatePackageSuite** ppISuite)
{
    if (ppISuite == nullptr) {
        return false;
    }
    *ppISuite = new CQxUpdatePackageSuite();
    return true;
}

// Succeeds once all four fields are set. *pInfo is not cleared here, so the caller should pass it
// zeroed, as CreateImagePackage does; values left from earlier would count as read.
bool QxReadPackageInfo(const char* szIniPath, SQxPackageInfo* pInfo)
{
    std::ifstream oFile;
    if (szIniPath != nullptr) {
        oFile.open(szIniPath);
    }
    if (!oFile.is_open() || pInfo == nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "Read Package Info Failed");
        return false;
    }
    // The first entry found in a line decides the key, so the order matters, and the indexes must
    // match the cases of the switch.
    static const char* const kKeys[] = {"Project", "Version", "MD5", "Type"};
    bool bGlobal = false;
    std::string strLine;
    while (std::getline(oFile, strLine)) {
        // Files written on Windows end their lines with CR LF.
        if (!strLine.empty() && strLine.back() == '\r') {
            strLine.pop_back();
        }
        // An overlong line ends the reading instead of being skipped, so keys behind it are not
        // seen.
        if (strLine.size() > 255) {
            break;
        }
        if (!strLine.empty() && strLine.front() == '[') {
            // Another section header turns reading off until the next [Global]. For a lone '[' the
            // size test comes first, as size() - 2 would wrap.
            bGlobal = strLine.size() >= 2 && strLine.back() == ']' && strLine.substr(1, strLine.size() - 2) == "Global";
            continue;
        }
        if (!bGlobal) {
            continue;
        }
        int nKey = -1;
        for (int i = 0; i < 4 && nKey < 0; ++i) {
            if (strLine.find(kKeys[i]) != std::string::npos) {
                nKey = i;
            }
        }
        const std::string strValue = nKey >= 0 ? ValueOf(strLine) : std::string();
        switch (nKey) {
            case 0:
                // A value that leaves no room for the terminator is ignored, not cut. In a zeroed
                // *pInfo the field then stays empty and the final test fails.
                if (strValue.size() < sizeof(pInfo->szProject)) {
                    std::snprintf(pInfo->szProject, sizeof(pInfo->szProject), "%s", strValue.c_str());
                }
                break;
            case 1:
                if (strValue.size() < sizeof(pInfo->szVersion)) {
                    std::snprintf(pInfo->szVersion, sizeof(pInfo->szVersion), "%s", strValue.c_str());
                }
                break;
            case 2:
                if (strValue.size() == 32) {
                    std::snprintf(pInfo->szMD5, sizeof(pInfo->szMD5), "%s", strValue.c_str());
                }
                break;
            case 3:
                if (!strValue.empty()) {
                    pInfo->nType = std::atoi(strValue.c_str());
                }
                break;
            default:
                break;
        }
    }
    // Type 0 counts as missing, which also catches text without a leading number, since atoi gives
    // 0 for it.
    return pInfo->nType != 0 && pInfo->szMD5[0] != '\0' && pInfo->szProject[0] != '\0' && pInfo->szVersion[0] != '\0';
}
