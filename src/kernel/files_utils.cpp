/*
 * Wraps path, directory and whole-file operations behind plain result codes. Functions that return
 * text through a buffer build a std::string first and pass it to one bounded copy, which either
 * delivers the whole text or writes nothing. Existence and size checks rest on stat, and reading
 * builds on them. Files are opened and closed within a single call, so no handle outlives it.
 */
#include "kernel/files_utils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "kernel/log.h"

namespace QxFilesUtils {
namespace {

// The terminator counts: a text of 3 characters needs a capacity of 4. A text that does not fit is
// refused rather than cut, since a shortened path would name something else.
bool CopyOut(const std::string& str, char* szOut, uint32_t nCapacity)
{
    if (szOut == nullptr || nCapacity == 0 || str.size() + 1 > nCapacity) {
        return false;
    }
    std::memcpy(szOut, str.c_str(), str.size() + 1);
    return true;
}

}  // namespace

bool GetCurrentPath(char* szPath, uint32_t nCapacity)
{
    // The error_code form reports a failure, such as a deleted working directory, through ec
    // instead of throwing.
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::current_path(ec);
    return !ec && CopyOut(p.string(), szPath, nCapacity);
}

std::string MakeCurDirFileName(const std::string& strName, const std::string& strExt)
{
    std::error_code ec;
    std::string strPath = std::filesystem::current_path(ec).string();
    strPath += "/" + strName;
    // The dot is added only with an extension: "data" and "bin" end in "/data.bin", "data" alone
    // in "/data".
    if (!strExt.empty()) {
        strPath += "." + strExt;
    }
    return strPath;
}

bool MakeCurDirFileName(const char* szName, const char* szExt, char* szOut, uint32_t nCapacity)
{
    if (szName == nullptr) {
        return false;
    }
    return CopyOut(MakeCurDirFileName(std::string(szName), szExt != nullptr ? std::string(szExt) : std::string()),
                   szOut, nCapacity);
}

int IsFileExist(const char* szPath, int)
{
    struct stat st{};
    // stat follows symbolic links, so a link to a regular file counts as present, while a
    // directory gives -1.
    return (szPath != nullptr && ::stat(szPath, &st) == 0 && S_ISREG(st.st_mode)) ? 0 : -1;
}

int DoesDirExist(const char* szPath, int)
{
    struct stat st{};
    return (szPath != nullptr && ::stat(szPath, &st) == 0 && S_ISDIR(st.st_mode)) ? 0 : -1;
}

int CreateDir(const char* szPath)
{
    if (szPath == nullptr || *szPath == '\0') {
        return -1;
    }
    std::error_code ec;
    // The outcome is judged by the check below, not by ec or the return value, which is false for
    // a directory that already exists. A regular file at that path therefore still gives -1.
    std::filesystem::create_directories(szPath, ec);
    return DoesDirExist(szPath);
}

uint64_t GetFileSize(const char* szPath)
{
    struct stat st{};
    // A result of 0 can mean an empty file as well as a failure; use IsFileExist to tell them
    // apart.
    if (szPath == nullptr || ::stat(szPath, &st) != 0 || !S_ISREG(st.st_mode)) {
        return 0;
    }
    return static_cast<uint64_t>(st.st_size);
}

int ReadFile(const char* szPath, void* pBuffer, int* pSize)
{
    if (szPath == nullptr || pSize == nullptr || IsFileExist(szPath) != 0) {
        return -1;
    }
    const uint64_t nFileSize = GetFileSize(szPath);
    if (pBuffer == nullptr) {
        // A size the int cannot hold would make the caller read a cut file as if it were whole.
        if (nFileSize > 0x7FFFFFFF) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "ReadFile %s: %llu bytes do not fit the size", szPath,
                                 static_cast<unsigned long long>(nFileSize));
            return -1;
        }
        *pSize = static_cast<int>(nFileSize);
        return 0;
    }
    // A negative capacity would turn into a huge unsigned count in the cast below.
    if (*pSize < 0) {
        return -1;
    }
    FILE* f = std::fopen(szPath, "rb");
    if (f == nullptr) {
        return -1;
    }
    // For a file of 100 bytes, a capacity of 4096 reads 100 and a capacity of 10 reads 10; both
    // succeed. A file that grew since the size query cannot overrun the buffer. One that shrinks
    // during the call gives -1, with the bytes actually read in *pSize. No terminator is appended.
    const size_t nWant = std::min<uint64_t>(static_cast<uint64_t>(*pSize), nFileSize);
    const size_t nRead = std::fread(pBuffer, 1, nWant, f);
    std::fclose(f);
    *pSize = static_cast<int>(nRead);
    return nRead == nWant ? 0 : -1;
}

int WriteFile(const char* szPath, const void* pData, uint32_t nLength, bool bAppend)
{
    // Null data is accepted with length 0, which creates an empty file, or empties an existing one
    // unless bAppend is set.
    if (szPath == nullptr || (pData == nullptr && nLength > 0)) {
        return -1;
    }
    FILE* f = std::fopen(szPath, bAppend ? "ab" : "wb");
    if (f == nullptr) {
        return -1;
    }
    const size_t nWritten = nLength > 0 ? std::fwrite(pData, 1, nLength, f) : 0;
    // fclose writes out what is still buffered, so a full disk may show only here. It stands first
    // in the condition so that the file is closed even after a short write.
    const bool bOk = std::fclose(f) == 0 && nWritten == nLength;
    return bOk ? 0 : -1;
}

bool GetPurePath(const char* szPath, char* szOut, uint32_t nCapacity)
{
    if (szPath == nullptr) {
        return false;
    }
    // "/a/b.txt" gives "/a" and "/a/b/" gives "/a/b". A bare "b.txt" has no directory part and
    // gives an empty text, which counts as success.
    return CopyOut(std::filesystem::path(szPath).parent_path().string(), szOut, nCapacity);
}

}  // namespace QxFilesUtils
