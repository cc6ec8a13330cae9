// Record files of the stores: the folder check before a file is written and the whole-file
// read before one is applied.
#pragma once

#include <cstdint>
#include <vector>

namespace QxStoredFile {

// 0 when the folder of szPath exists (a bare file name is in the current folder); -59998 with
// a log line when the folder's name does not fit 255 bytes; else the folder check's code.
int CheckFolder(const char* szPath, const char* szWho);

// The whole file into vetData: the existence check's or the read's code, or -89997 with a log
// line for a file longer than nMaxSize bytes (0: any size a read can take).
int ReadAll(const char* szPath, uint32_t nMaxSize, std::vector<uint8_t>& vetData, const char* szWho);

}  // namespace QxStoredFile
