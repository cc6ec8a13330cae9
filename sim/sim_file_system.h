// The head's file system (command 19) as an in-memory tree jailed at its root: absolute
// paths and ".." are refused. Code 1 with one path makes a directory, with two moves the
// first to the second; 2 removes; 4, 7 and 10 are recorded file commands on a path; 9 is
// recorded without path; 8 answers a 280-byte directory record; 11 the common text; 3
// uploads (begin, chunks, end), stored only when the chunks add up to the announced size.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "sim/sim_transport.h"

class CQxSimFileSystem {
public:
    int32_t OnCommand(const SQxSimPacket& sRequest, std::vector<uint8_t>& vetReply);

    // The directory record's length (280 by default).
    void SetDirRecordBytes(uint32_t n);
    bool HasDir(const std::string& str);
    bool GetFile(const std::string& str, std::vector<uint8_t>* pvet);
    // Codes of the file commands seen, in order, with their first path ("" without).
    std::vector<std::pair<uint32_t, std::string>> Commands();
    static std::string CommonText() { return "sim head file system"; }

private:
    static bool _Jailed(const std::string& str);

    std::mutex m_oLock;
    std::set<std::string> m_setDirs;
    std::map<std::string, std::vector<uint8_t>> m_mapFiles;
    std::vector<std::pair<uint32_t, std::string>> m_vetCommands;
    uint32_t m_nDirRecordBytes = 280;
    bool m_bUploading = false;
    std::string m_strUploadName;
    uint32_t m_nUploadSize = 0;
    std::vector<uint8_t> m_vetUpload;
};
