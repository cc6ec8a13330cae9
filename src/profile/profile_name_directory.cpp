/*
 * Turns a stored name directory into a map of names to profile numbers and back. Parse checks
 * markers, version, list length and entry count before it reads an entry, and refuses through one
 * helper that logs the reason and gives the code. Build sends the same layout through the framed
 * record writer.
 */
#include "profile/profile_name_directory.h"

#include <algorithm>
#include <cstring>

#include "head/wire_bytes.h"
#include "kernel/log.h"
#include "profile/framed_record.h"
#include "qxld/qxld_errors.h"

namespace QxProfileNameDirectory {

namespace {

int Refuse(const char* szWhy)
{
    QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "Profile name directory ignored: %s", szWhy);
    return QXLD_E_STORED_DATA;
}

}  // namespace

int Parse(const uint8_t* pData, uint32_t nLength, std::map<std::string, uint32_t>& mapNames)
{
    QxWire::CQxWireReader r(pData, nLength);
    char byMarker[kMarkerSize];
    uint32_t nVersion = 0;
    uint32_t nDataSize = 0;
    if (!r.Bytes(byMarker, kMarkerSize) || std::memcmp(byMarker, kMarker, kMarkerSize) != 0) {
        return Refuse("no leading marker");
    }
    if (!r.U32LE(&nVersion) || !r.U32LE(&nDataSize)) {
        return Refuse("short header");
    }
    if (nVersion < 1 || nVersion > kVersion) {
        return Refuse("unknown version");
    }
    // The list and the trailing marker must lie inside the bytes read.
    if (nDataSize > r.Left() || kMarkerSize > r.Left() - nDataSize) {
        return Refuse("list longer than the area");
    }
    if (std::memcmp(r.Cur() + nDataSize, kMarker, kMarkerSize) != 0) {
        return Refuse("no trailing marker");
    }
    QxWire::CQxWireReader list(r.Cur(), nDataSize);
    uint32_t nCount = 0;
    // Dividing what is left, not multiplying the count, cannot overflow: a 140-byte list has 136
    // bytes after the count, so 136 / 68 = 2 entries pass and 3 are refused.
    if (!list.U32LE(&nCount) || static_cast<int32_t>(nCount) < 0 || nCount > list.Left() / kEntrySize) {
        return Refuse("entry count does not fit the list");
    }
    std::map<std::string, uint32_t> mapRead;
    for (uint32_t i = 0; i < nCount; ++i) {
        uint32_t nNumber = 0;
        char szName[kNameSize];
        char byField[kNameSize];
        // These reads go untested because the count check has shown that nCount entries of 68
        // bytes are there.
        list.U32LE(&nNumber);
        list.Bytes(byField, kNameSize);
        QxWire::CopyText(szName, kNameSize, byField, kNameSize);
        mapRead.emplace(szName, nNumber);
    }
    // Like emplace above, insert keeps what is there: the first of two equal names in the list
    // wins, and a name the caller's map held keeps its number.
    mapNames.insert(mapRead.begin(), mapRead.end());
    return 0;
}

std::vector<uint8_t> Build(const std::map<std::string, uint32_t>& mapNames)
{
    // The room of the directory's area holds far more than the ten names a store keeps.
    QxFramedRecord::CQxRecordWriter oWriter(kMarker, kVersion, 0x80000,
                                            QxFramedRecord::CQxRecordWriter::ECheck::keWithout);
    CQxMemFile& w = oWriter.Body();
    bool bOk = MemFileWrite(&w, static_cast<uint32_t>(mapNames.size()));
    for (const auto& [strName, nNumber] : mapNames) {
        char szField[kNameSize] = {};
        std::memcpy(szField, strName.data(), std::min<size_t>(strName.size(), kNameSize - 1));
        bOk = bOk && MemFileWrite(&w, nNumber) && w.Write(szField, kNameSize);
    }
    // The empty vector is the failure sign; a caller must test for it before writing.
    if (!bOk || !oWriter.End(nullptr)) {
        return {};
    }
    return oWriter.Bytes();
}

}  // namespace QxProfileNameDirectory
