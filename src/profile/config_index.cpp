#include "profile/config_index.h"

#include <cstring>

#include "kernel/log.h"
#include "kernel/mem_file.h"
#include "profile/framed_record.h"
#include "qxld/qxld_errors.h"

namespace QxConfigIndex {

using namespace QxFramedRecord;

int Parse(const uint8_t* pData, uint32_t nLength, SQxIndex& oIndex)
{
    oIndex = SQxIndex{};
    SQxRecordFrame sFrame;
    const int nCheck = Check(pData, nLength, kMarker, kVersion, nullptr, "configuration index", &sFrame);
    if (nCheck != 0) {
        return nCheck;
    }
    CQxMemFile oBody(static_cast<const void*>(pData + sFrame.nBodyStart), sFrame.nBodySize);
    oBody.Open(CQxMemFile::keModeRead);
    uint32_t nCount = 0xFFFFFFFF;
    MemFileRead(&oBody, &nCount);
    if (sFrame.nBodySize < 4 || nCount > (sFrame.nBodySize - 4) / kEntrySize) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "configuration index: %u entries do not fit %u bytes", nCount,
                             sFrame.nBodySize);
        return QXLD_E_STORED_DATA;
    }
    for (uint32_t i = 0; i < nCount; ++i) {
        SQxUserConfigData s{};
        uint32_t nName = sizeof(s.szName);
        uint32_t nRemark = sizeof(s.szRemark);
        MemFileRead(&oBody, &s.nID);
        MemFileRead(&oBody, &s.nProfileIdx);
        oBody.Read(s.szName, nName);
        oBody.Read(s.szRemark, nRemark);
        s.szName[sizeof(s.szName) - 1] = '\0';
        s.szRemark[sizeof(s.szRemark) - 1] = '\0';
        if (s.nID >= kMaxEntries) {
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "configuration index: entry \"%s\" with id %u skipped",
                                 s.szName, s.nID);
            continue;
        }
        const std::string strName(s.szName);
        if (oIndex.mapConfigData.count(strName) != 0 || oIndex.mapProfileIdx.count(s.nProfileIdx) != 0) {
            continue;
        }
        oIndex.mapConfigData.emplace(strName, s);
        oIndex.mapProfileIdx.emplace(s.nProfileIdx, strName);
        if (static_cast<int32_t>(s.nID) > oIndex.nLastID) {
            oIndex.nLastID = static_cast<int32_t>(s.nID);
        }
    }
    return 0;
}

std::vector<uint8_t> Build(const std::map<std::string, SQxUserConfigData>& mapConfigData)
{
    CQxRecordWriter oWriter(kMarker, kVersion, 0x20000);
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
