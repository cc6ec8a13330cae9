// Stored records of a head's memory and of record files: the configuration record (frame,
// sections, custom data), the configuration index, the item reader, the user-setting record
// and the profile name directory. The first input byte picks the reader; the rest is the
// stored bytes.
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "kernel/log.h"
#include "profile/config_index.h"
#include "profile/config_record.h"
#include "profile/framed_record.h"
#include "profile/profile_name_directory.h"
#include "profile/user_setting_record.h"

namespace {

volatile uint32_t g_nStoredSink = 0;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    QxLogUtils::SetLogParam(1, 0);
    if (nSize == 0 || nSize > 0x40000) {
        return 0;
    }
    // A copy of exactly the bytes, so a read past them is seen.
    const std::vector<uint8_t> vet(pData + 1, pData + nSize);
    const uint32_t nLength = static_cast<uint32_t>(vet.size());
    switch (pData[0] % 5) {
    case 0: {
        char* pExt = nullptr;
        int32_t nExt = 0;
        uint32_t nRecord = 0;
        QxConfigRecord::CheckFrame(vet.data(), nLength, &nRecord);
        if (QxConfigRecord::Parse(nullptr, nullptr, vet.data(), nLength, &pExt, &nExt) == 0 && pExt != nullptr) {
            g_nStoredSink = static_cast<uint8_t>(pExt[nExt - 1]);
        }
        delete[] pExt;
        break;
    }
    case 1: {
        QxConfigIndex::SQxIndex oIndex;
        QxConfigIndex::Parse(vet.data(), nLength, oIndex);
        for (const auto& [strName, s] : oIndex.mapConfigData) {
            g_nStoredSink = g_nStoredSink + s.nID + static_cast<uint32_t>(std::strlen(s.szRemark));
        }
        break;
    }
    case 3:
        g_nStoredSink = g_nStoredSink + static_cast<uint32_t>(QxUserSettingRecord::Apply(nullptr, nullptr, vet.data(), nLength));
        break;
    case 4: {
        std::map<std::string, uint32_t> mapNames;
        QxProfileNameDirectory::Parse(vet.data(), nLength, mapNames);
        for (const auto& [strName, nNumber] : mapNames) {
            g_nStoredSink = g_nStoredSink + nNumber + static_cast<uint32_t>(strName.size());
        }
        break;
    }
    default: {
        QxFramedRecord::CQxItemReader r(vet.data(), nLength);
        while (r.Next() != QxFramedRecord::CQxItemReader::EItem::keEndOfData) {
            g_nStoredSink = g_nStoredSink + r.Tag() + r.Value()[r.Length() % QxFramedRecord::kValueBufferSize];
        }
        break;
    }
    }
    return 0;
}
