/*
 * Stores one or two byte payloads in a marker-framed file and builds the path of such a cache
 * file. Writer and reader derive the file size from the two payload lengths by the same formula,
 * so a reader has to pass lengths that round to the size written. Building a path touches no disk;
 * QxEnsureMapDataDir creates the directory separately and belongs before the first write there.
 */
#include "head/frames/camera_data_file.h"

#include <cstring>
#include <vector>

#include "head/wire_bytes.h"
#include "kernel/files_utils.h"
#include "kernel/log.h"

namespace {

constexpr char kStartMarker[] = "CameraDataStart";  // 15 characters
constexpr char kEndMarker[] = "CameraDataEnd";      // 13 characters
constexpr uint32_t kMarkerField = 16;
constexpr uint32_t kFraming = 36;  // start field, length word, end field

}  // namespace

bool QxReadCameraDataFile(const char* szPath, void* pLeft, uint32_t nLeft, void* pRight, uint32_t nRight)
{
    if (szPath == nullptr || (nLeft != 0 && pLeft == nullptr) || (nRight != 0 && pRight == nullptr)) {
        return false;
    }
    const uint64_t nPayload = static_cast<uint64_t>(nLeft) + nRight;
    if (QxFilesUtils::IsFileExist(szPath) != 0) {
        return false;
    }
    // Only a file of the size the writer makes for these payloads is read at all.
    const uint64_t nFileSize = QxFilesUtils::GetFileSize(szPath);
    // Rounds up to a multiple of 4: payloads of 5 and 0 bytes give (5 + 36 + 3) / 4 * 4 = 44. The
    // 64-bit sum keeps two large lengths from wrapping to a small size.
    const uint64_t nExpected = (nPayload + kFraming + 3) / 4 * 4;
    if (nFileSize != nExpected || nFileSize > 0x7FFFFFFF) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "camera data file %s: %llu bytes where %llu belong, not read",
                             szPath, static_cast<unsigned long long>(nFileSize),
                             static_cast<unsigned long long>(nExpected));
        return false;
    }
    std::vector<uint8_t> vetFile(static_cast<size_t>(nFileSize));
    int nRead = static_cast<int>(vetFile.size());
    // nRead carries the buffer size in and the count read out; the checks below rely on that count
    // because the file may have changed since its size was queried.
    if (QxFilesUtils::ReadFile(szPath, vetFile.data(), &nRead) != 0 || nRead < 0) {
        return false;
    }
    const uint64_t nBytes = static_cast<uint64_t>(nRead);
    if (nBytes < 20 || std::memcmp(vetFile.data(), kStartMarker, 15) != 0) {
        return false;
    }
    // Held in 64 bits so that adding 32 cannot wrap when the length word is near the uint32 limit.
    const uint64_t nL = QxWire::GetU32LE(vetFile.data() + 16);
    if (nBytes != nL + 32) {
        return false;
    }
    // The end field lies inside what was read: L + 32 bytes hold 16 + L + 16.
    if (std::memcmp(vetFile.data() + 16 + nL, kEndMarker, 13) != 0) {
        return false;
    }
    // L spans the length word, payloads and padding: 5 payload bytes need at least 9, and the
    // 44-byte example has 12. This bounds both copies below.
    if (nL < nPayload + 4) {
        return false;
    }
    // A null pointer is accepted for an empty payload, and memcpy must not receive one even for
    // zero bytes.
    if (nLeft != 0) {
        std::memcpy(pLeft, vetFile.data() + 20, nLeft);
    }
    if (nRight != 0) {
        std::memcpy(pRight, vetFile.data() + 20 + nLeft, nRight);
    }
    return true;
}

bool QxWriteCameraDataFile(const char* szPath, const void* pLeft, uint32_t nLeft, const void* pRight, uint32_t nRight)
{
    if (szPath == nullptr || (nLeft != 0 && pLeft == nullptr) || (nRight != 0 && pRight == nullptr)) {
        return false;
    }
    const uint64_t nSize = (static_cast<uint64_t>(nLeft) + nRight + kFraming + 3) / 4 * 4;
    // The reader counts bytes in an int, so a larger file could never be read back.
    if (nSize > 0x7FFFFFFF) {
        return false;
    }
    std::vector<uint8_t> vetFile;
    try {
        // The zero fill supplies the padding and the NULs that complete the end field.
        vetFile.assign(static_cast<size_t>(nSize), 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::memcpy(vetFile.data(), kStartMarker, sizeof(kStartMarker));
    QxWire::PutU32LE(vetFile.data() + 16, static_cast<uint32_t>(nSize - 32));
    if (nLeft != 0) {
        std::memcpy(vetFile.data() + 20, pLeft, nLeft);
    }
    if (nRight != 0) {
        std::memcpy(vetFile.data() + 20 + nLeft, pRight, nRight);
    }
    std::memcpy(vetFile.data() + nSize - kMarkerField, kEndMarker, sizeof(kEndMarker));
    return QxFilesUtils::WriteFile(szPath, vetFile.data(), static_cast<uint32_t>(nSize), false) == 0;
}

std::string QxMapCacheFileId(const SQxLdEyeDeviceInfoEx& sInfo)
{
    static const char kHex[] = "0123456789ABCDEF";
    const char* pText = sInfo.sBase.szSN;
    std::string strId;
    for (size_t i = 0; i < sizeof(sInfo.sBase.szSN) && pText[i] != '\0'; ++i) {
        // Unsigned, so a byte above 0x7F still gives a table index of 0 to 15 after the shift; '/'
        // (0x2F) becomes "2F".
        const unsigned char c = static_cast<unsigned char>(pText[i]);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
            strId.push_back(static_cast<char>(c));
        } else {
            strId.push_back(kHex[c >> 4]);
            strId.push_back(kHex[c & 0xF]);
        }
    }
    return strId.empty() ? std::string("NoId") : strId;
}

bool QxMakeMapCacheFileName(const SQxLdEyeDeviceInfoEx& sInfo, const char* szSuffix, char* szOut, uint32_t nCapacity)
{
    if (szOut == nullptr || nCapacity == 0) {
        return false;
    }
    const std::string strPath = std::string(kQxMapDataDir) + "/" + QxMapCacheFileId(sInfo) + (szSuffix ? szSuffix : "");
    // The extra byte is the NUL: "./MapData/AB-1_SMap.dat" has 23 characters and needs a capacity
    // of 24.
    if (strPath.size() + 1 > nCapacity) {
        szOut[0] = '\0';
        return false;
    }
    std::memcpy(szOut, strPath.c_str(), strPath.size() + 1);
    return true;
}

int QxEnsureMapDataDir(const char* szWho)
{
    // Zero means the directory exists, so repeated calls create nothing.
    if (QxFilesUtils::DoesDirExist(kQxMapDataDir) == 0) {
        return 0;
    }
    const int nResult = QxFilesUtils::CreateDir(kQxMapDataDir);
    if (nResult != 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "%s: CreateDir Failed: %d", szWho, nResult);
    }
    return nResult;
}
