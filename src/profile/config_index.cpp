/*
 * Converts the index of saved configurations between its stored bytes and two lookup maps, name to
 * entry and slot to name. Parse checks the frame and the entry count, drops entries that clash or
 * lie out of range, and numbers the rest from 0 without gaps. Build writes the count and then the
 * entries with the same fields in the same order, so a change to the layout has to be made in
 * both.
 */
#include "profile/config_index.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "kernel/log.h"
#include "kernel/mem_file.h"
#include "profile/framed_record.h"
#include "qxld/qxld_errors.h"

namespace QxConfigIndex {

using namespace QxFramedRecord;

namespace {

// An area every byte of which is erased flash (0xFF) or zero.
bool IsBlank(const uint8_t* pData, uint32_t nLength)
{
    // Missing data is not blank: it goes on to the frame check instead of passing as an empty
    // index.
    if (pData == nullptr || nLength == 0) {
        return false;
    }
    // The whole area must repeat its first byte; a mixture of 0x00 and 0xFF is not blank.
    const uint8_t byFill = pData[0];
    return (byFill == 0x00 || byFill == 0xFF) &&
           std::all_of(pData, pData + nLength, [byFill](uint8_t by) { return by == byFill; });
}

}  // namespace

int Parse(const uint8_t* pData, uint32_t nLength, SQxIndex& oIndex)
{
    // Cleared first, so the caller never sees old entries after a failure.
    oIndex = SQxIndex{};
    if (IsBlank(pData, nLength)) {
        return 0;  // never written: a head with no saved configuration
    }
    SQxRecordFrame sFrame;
    const int nCheck = Check(pData, nLength, kMarker, kVersion, nullptr, "configuration index", &sFrame);
    if (nCheck != 0) {
        return nCheck;
    }
    CQxMemFile oBody(static_cast<const void*>(pData + sFrame.nBodyStart), sFrame.nBodySize);
    oBody.Open(CQxMemFile::keModeRead);
    // If the read leaves this value untouched, the size check below refuses it.
    uint32_t nCount = 0xFFFFFFFF;
    MemFileRead(&oBody, &nCount);
    // The size is tested before 4 is subtracted, which would wrap otherwise, and dividing avoids
    // the overflow that nCount x kEntrySize could have.
    if (sFrame.nBodySize < 4 || nCount > (sFrame.nBodySize - 4) / kEntrySize) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "configuration index: %u entries do not fit %u bytes", nCount,
                             sFrame.nBodySize);
        return QXLD_E_STORED_DATA;
    }
    // Kept entries in stored order. Ids and slots both run 0 to 199, and no two kept entries
    // share a name or a slot, so at most 200 are kept: one per row of the host's name list.
    std::vector<SQxUserConfigData> vetKept;
    std::set<std::string> setNames;
    std::set<uint32_t> setSlots;
    for (uint32_t i = 0; i < nCount; ++i) {
        SQxUserConfigData s{};
        uint32_t nName = sizeof(s.szName);
        uint32_t nRemark = sizeof(s.szRemark);
        MemFileRead(&oBody, &s.nID);
        MemFileRead(&oBody, &s.nProfileIdx);
        oBody.Read(s.szName, nName);
        oBody.Read(s.szRemark, nRemark);
        // Terminated before the name is used as a string below; a name that fills its field loses
        // its last byte.
        s.szName[sizeof(s.szName) - 1] = '\0';
        s.szRemark[sizeof(s.szRemark) - 1] = '\0';
        // The first holder of a name or slot wins. A repeated id is no reason to skip, since ids
        // are renumbered later.
        if (s.nID >= kMaxEntries || s.nProfileIdx >= kMaxEntries || setNames.count(s.szName) != 0 ||
            setSlots.count(s.nProfileIdx) != 0) {
            continue;
        }
        // Entered for kept entries only, so a skipped entry does not block its name or slot for a
        // later one.
        setNames.insert(s.szName);
        setSlots.insert(s.nProfileIdx);
        vetKept.push_back(s);
    }
    if (vetKept.size() < nCount) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning,
                             "configuration index: %zu of %u entries skipped (id or slot past %u, or a name or slot "
                             "held twice)",
                             nCount - vetKept.size(), nCount, kMaxEntries - 1);
    }
    // A row per id: ids with gaps or held twice are made 0 to count-1 again, in their order.
    std::stable_sort(vetKept.begin(), vetKept.end(),
                     [](const SQxUserConfigData& a, const SQxUserConfigData& b) { return a.nID < b.nID; });
    bool bRenumbered = false;
    for (uint32_t i = 0; i < vetKept.size(); ++i) {
        SQxUserConfigData& s = vetKept[i];
        // Ids 2, 5, 5 become 0, 1, 2, and the stable sort leaves the two fives in stored order.
        bRenumbered = bRenumbered || s.nID != i;
        s.nID = i;
        oIndex.mapConfigData.emplace(s.szName, s);
        oIndex.mapProfileIdx.emplace(s.nProfileIdx, s.szName);
    }
    // Cannot be true for an empty list, so size() - 1 does not wrap in the message.
    if (bRenumbered) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "configuration index: ids of %zu entries renumbered 0 to %zu",
                             vetKept.size(), vetKept.size() - 1);
    }
    // With no entry kept this is -1.
    oIndex.nLastID = static_cast<int32_t>(vetKept.size()) - 1;
    return 0;
}

// Entries come out in name order, the order of the map, not by id; Parse sorts by id again, so
// nothing is lost.
std::vector<uint8_t> Build(const std::map<std::string, SQxUserConfigData>& mapConfigData)
{
    CQxRecordWriter oWriter(kMarker, kVersion, 0x20000, CQxRecordWriter::ECheck::keWithout);
    CQxMemFile& w = oWriter.Body();
    MemFileWrite(&w, static_cast<uint32_t>(mapConfigData.size()));
    for (const auto& [strName, s] : mapConfigData) {
        MemFileWrite(&w, s.nID);
        MemFileWrite(&w, s.nProfileIdx);
        w.Write(s.szName, sizeof(s.szName));
        w.Write(s.szRemark, sizeof(s.szRemark));
    }
    oWriter.End(nullptr);
    return oWriter.Bytes();
}

}  // namespace QxConfigIndex
