/*
 * Fills fixed-size device records from the short description of a fake device. Both kinds of
 * record start from the same base part, whose nSize gives the size of the whole record, not of the
 * base.
 */
#include "fake_records.h"

#include <cstdio>
#include <cstring>

namespace {

// N is deduced from the field, so text that is too long is cut to N - 1 characters and still ends
// in NUL. szText must not be null.
template <size_t N>
void CopyText(char (&szField)[N], const char* szText)
{
    std::snprintf(szField, N, "%s", szText);
}

SQxLdDalboxInfo MakeBase(const SQxFakeDevice& sDevice, int32_t nSize)
{
    SQxLdDalboxInfo sInfo{};
    sInfo.nSize = nSize;
    sInfo.nDeviceType = sDevice.nKind;
    CopyText(sInfo.szName, sDevice.szName);
    CopyText(sInfo.szIP, sDevice.szIP);
    CopyText(sInfo.szMAC, sDevice.szMAC);
    CopyText(sInfo.szGUID, sDevice.szGUID);
    CopyText(sInfo.szSN, sDevice.szSN);
    CopyText(sInfo.szManufacturer, "Fake sibling library");
    sInfo.bValid = 1;
    return sInfo;
}

}  // namespace

void QxFakeMakeDalboxRecord(const SQxFakeDevice& sDevice, uint8_t* pRecord736)
{
    // The copy below covers just the base part; clearing first leaves the rest of the record zero.
    std::memset(pRecord736, 0, 736);
    const SQxLdDalboxInfo sInfo = MakeBase(sDevice, 736);
    std::memcpy(pRecord736, &sInfo, sizeof(sInfo));
}

SQxLdEyeDeviceInfoEx QxFakeMakeEyeRecord(const SQxFakeDevice& sDevice)
{
    SQxLdEyeDeviceInfoEx sInfo{};
    sInfo.sBase = MakeBase(sDevice, static_cast<int32_t>(sizeof(SQxLdEyeDeviceInfoEx)));
    sInfo.nModelCode = sDevice.nModelCode;
    sInfo.nImageWidth = 1280;
    sInfo.nImageHeight = 960;
    CopyText(sInfo.szIPAddress, sDevice.szIP);
    CopyText(sInfo.szFirmwareVersion, "fake-1.0");
    sInfo.nNetDevice = 1;
    CopyText(sInfo.szDeviceIP, sDevice.szIP);
    CopyText(sInfo.szDeviceMAC, sDevice.szMAC);
    CopyText(sInfo.szHostIP, "127.0.0.1");
    CopyText(sInfo.szVendor, "FAKE");
    return sInfo;
}

std::string_view QxFakeGUIDOf(const SQxLdDalboxInfo& sInfo)
{
    // The view points into sInfo, so it must not outlive the record.
    return std::string_view(sInfo.szGUID, strnlen(sInfo.szGUID, sizeof(sInfo.szGUID)));
}
