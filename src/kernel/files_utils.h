// File and directory helpers. Functions answering int give 0 on success or presence.
#pragma once

#include <cstdint>
#include <string>

namespace QxFilesUtils {

// Current directory without a trailing separator, into a 256-byte buffer.
bool GetCurrentPath(char* szPath, uint32_t nCapacity);
// "<current dir>/<name>.<ext>" into szOut (nCapacity bytes); false when it does not fit.
bool MakeCurDirFileName(const char* szName, const char* szExt, char* szOut, uint32_t nCapacity);
std::string MakeCurDirFileName(const std::string& strName, const std::string& strExt);
// 0 when the path names an existing regular file / directory; -1 otherwise.
int IsFileExist(const char* szPath, int nReserved = 0);
int DoesDirExist(const char* szPath, int nReserved = 0);
// Creates the directory and its parents; 0 on success or when it exists.
int CreateDir(const char* szPath);
// Size in bytes, 0 when missing.
uint64_t GetFileSize(const char* szPath);
// Null buffer: *pSize receives the file size; a file of 2 GiB or more, whose size an int
// cannot hold, fails (-1, logged). Otherwise reads min(*pSize, file size) bytes and writes
// the count read to *pSize. 0 on success, -1 on failure.
int ReadFile(const char* szPath, void* pBuffer, int* pSize);
// Writes (or with bAppend appends) nLength bytes; 0 on success.
int WriteFile(const char* szPath, const void* pData, uint32_t nLength, bool bAppend);
// Directory part of a path (without the trailing separator) into a 256-byte buffer.
bool GetPurePath(const char* szPath, char* szOut, uint32_t nCapacity);

}  // namespace QxFilesUtils
