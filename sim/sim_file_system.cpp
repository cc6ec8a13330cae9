/*
 * Serves the head's file commands from two in-memory containers, a set of directory names and a
 * map from path to file bytes. OnCommand reads the code word and answers codes 8, 11 and 3 on the
 * spot; other codes must pass a message size check, path parsing and the jail test before the tree
 * changes. An upload spans several calls, so its name, announced size and collected bytes stay in
 * members between them. OnCommand and the inspecting methods take the same mutex, so another
 * thread can look while commands are served.
 */
#include "sim/sim_file_system.h"

#include <cstring>

#include "head/wire_bytes.h"
#include "sim/sim_registers.h"

namespace {

constexpr int32_t kSimErrRefusedPath = -5;
constexpr int32_t kSimErrUploadSize = -6;
constexpr uint32_t kMaxChunk = 4096;

// A path record {length with NUL, text, NUL}; false when it is not whole.
bool ReadPath(QxWire::CQxWireReader& r, std::string* pstr)
{
    uint32_t n = 0;
    // Zero is refused so that p[n - 1] below exists, and a length beyond the bytes left is refused
    // before the text is touched.
    if (!r.U32LE(&n) || n == 0 || n > r.Left()) {
        return false;
    }
    const char* p = reinterpret_cast<const char*>(r.Cur());
    if (p[n - 1] != '\0') {
        return false;
    }
    // The stored string drops the NUL: a record of length 4 holding "abc" and its NUL gives "abc".
    pstr->assign(p, n - 1);
    r.Skip(n);
    return true;
}

}  // namespace

// Compares whole parts between slashes, so "a/../b" is refused while "a..b" passes.
bool CQxSimFileSystem::_Jailed(const std::string& str)
{
    if (str.empty() || str[0] == '/') {
        return false;
    }
    size_t nStart = 0;
    // The equality lets a trailing slash yield one last empty part: for "a/" nStart becomes 2, the
    // size, and the search then ends the loop.
    while (nStart <= str.size()) {
        const size_t nEnd = str.find('/', nStart);
        const std::string strPart = str.substr(nStart, nEnd == std::string::npos ? std::string::npos : nEnd - nStart);
        if (strPart == "..") {
            return false;
        }
        if (nEnd == std::string::npos) {
            break;
        }
        nStart = nEnd + 1;
    }
    return true;
}

void CQxSimFileSystem::SetDirRecordBytes(uint32_t n)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    m_nDirRecordBytes = n;
}

bool CQxSimFileSystem::HasDir(const std::string& str)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return m_setDirs.count(str) != 0;
}

bool CQxSimFileSystem::GetFile(const std::string& str, std::vector<uint8_t>* pvet)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    auto it = m_mapFiles.find(str);
    if (it == m_mapFiles.end()) {
        return false;
    }
    *pvet = it->second;
    return true;
}

std::vector<std::pair<uint32_t, std::string>> CQxSimFileSystem::Commands()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return m_vetCommands;
}

int32_t CQxSimFileSystem::OnCommand(const SQxSimPacket& s, std::vector<uint8_t>& out)
{
    QxWire::CQxWireReader r(s.vetPayload.data(), s.vetPayload.size());
    uint32_t nCode = 0;
    if (!r.U32LE(&nCode)) {
        return kSimErrBadPayload;
    }
    std::lock_guard<std::mutex> guard(m_oLock);
    switch (nCode) {
    case 8:
        out.assign(m_nDirRecordBytes, 0);
        // The first word counts directories and files together, so two directories and three files
        // give 5; the rest of the record stays zero.
        QxWire::PutU32LE(out.data(), static_cast<uint32_t>(m_setDirs.size() + m_mapFiles.size()));
        return 0;
    case 11: {
        const std::string str = CommonText();
        out.assign(str.begin(), str.end());
        out.push_back(0);
        return 0;
    }
    case 3: {
        uint32_t nSub = 0;
        if (!r.U32LE(&nSub)) {
            return kSimErrBadPayload;
        }
        if (nSub == 1) {
            std::string strName;
            if (!r.U32LE(&m_nUploadSize) || !ReadPath(r, &strName)) {
                return kSimErrBadPayload;
            }
            if (!_Jailed(strName)) {
                return kSimErrRefusedPath;
            }
            // A begin during a running upload replaces it, as name, size and collected bytes all
            // start afresh.
            m_bUploading = true;
            m_strUploadName = strName;
            m_vetUpload.clear();
            return 0;
        }
        if (!m_bUploading) {
            return kSimErrBadPayload;
        }
        if (nSub == 2) {
            uint32_t nChunk = 0;
            // The chunk must fill the rest of the message exactly, and the sum may reach the
            // announced size but not pass it: with 5000 announced and 4096 held, 904 more bytes
            // are taken and 905 refused. A refused chunk leaves the upload open.
            if (!r.U32LE(&nChunk) || nChunk == 0 || nChunk > kMaxChunk || nChunk != r.Left() ||
                m_vetUpload.size() + nChunk > m_nUploadSize) {
                return kSimErrUploadSize;
            }
            m_vetUpload.insert(m_vetUpload.end(), r.Cur(), r.Cur() + nChunk);
            return 0;
        }
        // Closed before the size check, so after a failed end the host has to begin again.
        m_bUploading = false;
        if (nSub != 3 || m_vetUpload.size() != m_nUploadSize) {
            return kSimErrUploadSize;
        }
        m_mapFiles[m_strUploadName] = std::move(m_vetUpload);
        // A moved-from vector has no specified content, hence the explicit clear.
        m_vetUpload.clear();
        return 0;
    }
    default: break;
    }
    // File commands: the whole 1024-byte message.
    if (s.vetPayload.size() != 1024) {
        return kSimErrBadPayload;
    }
    std::string strPath;
    std::string strSecond;
    const bool bPath = nCode != 9 && ReadPath(r, &strPath);
    // The length word is peeked at first: zero padding after the first path means there is no
    // second one.
    const bool bSecond = bPath && nCode == 1 && r.Left() >= 4 && QxWire::GetU32LE(r.Cur()) != 0 && ReadPath(r, &strSecond);
    // Recorded before the jail test, so refused paths show up in Commands() too.
    m_vetCommands.emplace_back(nCode, strPath);
    if (nCode == 9) {
        return 0;
    }
    if (!bPath || !_Jailed(strPath) || (bSecond && !_Jailed(strSecond))) {
        return kSimErrRefusedPath;
    }
    if (nCode == 1 && bSecond) {
        auto it = m_mapFiles.find(strPath);
        if (it != m_mapFiles.end()) {
            m_mapFiles[strSecond] = it->second;
            m_mapFiles.erase(strPath);
        } else if (m_setDirs.erase(strPath) != 0) {
            m_setDirs.insert(strSecond);
        } else {
            return kSimErrRefusedPath;
        }
    } else if (nCode == 1) {
        m_setDirs.insert(strPath);
    } else if (nCode == 2) {
        // A name may be in either container; removing one that is in neither still answers 0.
        m_setDirs.erase(strPath);
        m_mapFiles.erase(strPath);
    }
    return 0;
}
