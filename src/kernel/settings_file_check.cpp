/*
 * Decides whether a settings text file can be used and logs a warning when it is there but unfit.
 * Check tests the path from cheap to costly: stat, file type, reported size, then the bytes
 * themselves. A reason text carries the result between the steps: while it is empty the file still
 * counts as usable. CheckAndWarn runs Check and passes the reason to Warn, which a reader that
 * finds a fault by itself can also call directly.
 */
#include "kernel/settings_file_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "kernel/log.h"

namespace QxSettingsFile {
namespace {

// Bytes no text editor writes: NUL and the control characters other than the white space and
// the end-of-file mark of old editors.
bool IsBinaryByte(unsigned char c)
{
    // Bytes from 0x80 up pass, so UTF-8 text is accepted, while UTF-16 text with plain Latin
    // letters fails on its NUL bytes.
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v' && c != 0x1A) || c == 0x7F;
}

}  // namespace

EState Check(const std::string& strPath, size_t nMaxBytes, std::string* pWhy)
{
    std::string strWhy;
    struct stat st{};
    if (::stat(strPath.c_str(), &st) != 0) {
        // Only ENOENT means absent. Any other stat error, such as a directory on the way that may
        // not be searched, becomes a reason and so leads to a warning.
        if (errno == ENOENT) {
            return EState::Absent;
        }
        strWhy = std::strerror(errno);
    } else if (S_ISDIR(st.st_mode)) {
        strWhy = "a directory is in its place";
    } else if (!S_ISREG(st.st_mode)) {
        strWhy = "not a regular file";
    } else if (static_cast<uint64_t>(st.st_size) > nMaxBytes) {
        strWhy = std::to_string(st.st_size) + " bytes, over the limit of " + std::to_string(nMaxBytes);
    } else {
        const int fd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            strWhy = std::string("cannot be read: ") + std::strerror(errno);
        } else {
            // The one extra byte reveals a file that grew after stat, or whose stat size was too
            // low: with a limit of 100, reading 101 bytes proves it is over without reading the
            // rest.
            std::vector<unsigned char> vetBytes(nMaxBytes + 1);
            size_t nRead = 0;
            ssize_t n = 0;
            // A read may return fewer bytes than asked for, so reading goes on until end of file
            // (0) or a full buffer.
            while (nRead < vetBytes.size() &&
                   (n = ::read(fd, vetBytes.data() + nRead, vetBytes.size() - nRead)) != 0) {
                if (n < 0) {
                    // An interrupted read has delivered nothing, so nRead stays as it is and the
                    // same read is repeated.
                    if (errno == EINTR) {
                        continue;
                    }
                    strWhy = std::string("cannot be read: ") + std::strerror(errno);
                    break;
                }
                nRead += static_cast<size_t>(n);
            }
            ::close(fd);
            if (strWhy.empty() && nRead > nMaxBytes) {
                strWhy = "over the limit of " + std::to_string(nMaxBytes) + " bytes";
            }
            // The loop condition tests strWhy, so the first binary byte ends the scan and is the
            // one reported; after a read error or an oversize file the scan does not start.
            for (size_t i = 0; strWhy.empty() && i < nRead; ++i) {
                if (IsBinaryByte(vetBytes[i])) {
                    strWhy = "binary bytes, not text (byte " + std::to_string(vetBytes[i]) + " at offset " +
                             std::to_string(i) + ")";
                }
            }
        }
    }
    if (strWhy.empty()) {
        return EState::Usable;
    }
    // The caller's string is written for Unusable alone; for Absent and Usable it keeps its former
    // content.
    if (pWhy != nullptr) {
        *pWhy = strWhy;
    }
    return EState::Unusable;
}

bool CheckAndWarn(const std::string& strPath, size_t nMaxBytes, const char* szInstead)
{
    std::string strWhy;
    const EState eState = Check(strPath, nMaxBytes, &strWhy);
    if (eState == EState::Unusable) {
        Warn(strPath, strWhy, szInstead);
    }
    return eState == EState::Usable;
}

void Warn(const std::string& strPath, const std::string& strWhy, const char* szInstead)
{
    QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "%s is not used: %s; %s", strPath.c_str(), strWhy.c_str(),
                         szInstead != nullptr ? szInstead : "");
}

}  // namespace QxSettingsFile
