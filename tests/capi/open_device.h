#pragma once
// Opening a device through the C interface the way a host does: search, list, open by name.
#include <cstring>
#include <vector>

#include <qxld/qxld_device.h>
#include <qxld/qxld_sdk.h>

namespace qxcapi {

// Searches nFlags and opens the device of that name (the first one for a null name); null when
// the search fails or no device has that name.
inline QxLdDeviceHandle OpenSearched(int nFlags, const char* szName, const SQxLdOpenParam* pParam)
{
    if (QxLd_ResearchDevice(nFlags) != 0) {
        return nullptr;
    }
    std::vector<SQxLdDalboxInfo> vet(8);
    int nCount = static_cast<int>(vet.size());
    QxLd_GetDalboxDeviceInfo(vet.data(), &nCount);
    for (int i = 0; i < nCount && i < static_cast<int>(vet.size()); ++i) {
        if (szName == nullptr || std::strcmp(vet[i].szName, szName) == 0) {
            int nError = 0;
            return QxLd_OpenDevice(&vet[i], pParam, &nError);
        }
    }
    return nullptr;
}

}  // namespace qxcapi
