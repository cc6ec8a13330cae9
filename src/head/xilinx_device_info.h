// Decoding of a head's device description (search answer payload, or the reply data of
// command 12 sub-kind 4) into the public SQxLdEyeDeviceInfoEx.
#pragma once

#include <cstdint>

#include "qxld/qxld_device.h"

constexpr uint32_t kXilinxDeviceInfoBaseSize = 68;
constexpr uint32_t kXilinxDeviceInfoModelCode = 12578;
constexpr uint32_t kXilinxExtItemDataMax = 64;
extern const char* const kXilinxDefaultDeviceName;  // "Quilm Kestrin"
extern const char* const kXilinxManufacturer;
extern const char* const kXilinxVendorShortName;    // "Quilm"

// Description item tags.
enum EQxSearchExtFlag : uint32_t {
    keSearchExt_Capability = 1,
    keSearchExt_UseState0 = 2,
    keSearchExt_UseState1 = 4,
    keSearchExt_Value8 = 8,
    keSearchExt_Text = 16,
    keSearchExt_ResearchFlag = 32,
    keSearchExt_Value64 = 64,
    keSearchExt_DeviceId = 128,
};

// False, with the record untouched, for fewer than 68 bytes. Fields the decoder does not own
// (GUID at 106, card record at 800, bytes 724-731) keep what the caller put there.
// Every item and text is bounded by its field, the extension length and the record end; an
// extension claiming more than is there is ignored as a whole. pCard may be null.
bool ParseDeviceInfoReply(const uint8_t* pData, uint32_t nLength, const SQxNetCardInfo* pCard,
                          SQxLdEyeDeviceInfoEx* pInfo);
