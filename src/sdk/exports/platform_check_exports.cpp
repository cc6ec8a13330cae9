// The platform diagnostic export: its sources are the SDK's own search and Ethernet exports.
#include <algorithm>
#include <vector>

#include "net/net_utils.h"
#include "qxld/qxld_device.h"
#include "qxld/qxld_ethernet.h"
#include "qxld/qxld_platform_check.h"
#include "sdk/exports/export_frame.h"
#include "sdk/platform_check.h"

using namespace qxexp;

namespace {

constexpr int kSearchEveryCard = 0x10;

std::vector<SQxLdDalboxInfo> FoundHeads()
{
    int nCount = 0;
    // The first call passes no buffer and only asks for the count; the second fills a buffer of
    // that size. An error or a count of 0 gives an empty list.
    if (QxLd_GetDalboxDeviceInfo(nullptr, &nCount) != 0 || nCount <= 0) {
        return {};
    }
    std::vector<SQxLdDalboxInfo> vet(static_cast<size_t>(nCount));
    if (QxLd_GetDalboxDeviceInfo(vet.data(), &nCount) != 0 || nCount < 0) {
        return {};
    }
    // The count may change between the two calls. With room for 3, a second count of 2 cuts the
    // list to 2, and a count of 5 leaves it at 3.
    vet.resize(std::min(vet.size(), static_cast<size_t>(nCount)));
    return vet;
}

}  // namespace

extern "C" {

QXLD_API int QxLd_CheckPlatform(SQxLdPlatformInfo* pInfo)
{
    return SdkCall(__func__, [&]() -> int {
        if (pInfo == nullptr) {
            return QXLD_E_INVALID_ARG;
        }
        // The entries are matched by position, so their order must follow the members of
        // SQxPlatformSources.
        const SQxPlatformSources sSources{
            [] { QxLd_ResearchDevice(kSearchEveryCard); },
            FoundHeads,
            [](const SQxLdDalboxInfo& s, SQxLdEthernetEyeConfigInfo* p) { return QxLd_GetEthernetEyeConfigInfo(&s, p); },
            [](std::vector<SQxNetCardInfo>& vet) { return GetNetCardInfoList(vet); },
        };
        // Turns the check's 0 into 1 for the host, and any other result into 0.
        return QxRunPlatformCheck(GetApplication(), sSources, pInfo) == 0 ? 1 : 0;
    });
}

}  // extern "C"
