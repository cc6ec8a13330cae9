/*
 * Decodes a head's information reply into SQxLdEyeDeviceInfoEx. ParseDeviceInfoReply reads the
 * fixed part into a local record, lets ReadExtension apply the optional name and tagged items
 * straight to the output, and then fills in the remaining fields. The extension has to come before
 * the defaults, because the name and the serial text get theirs only when still empty. A broken
 * extension loses only what could not be read from it, and the call still succeeds.
 */
#include "head/xilinx_device_info.h"

#include <cstdio>
#include <cstring>

#include "head/wire_bytes.h"
#include "kernel/log.h"

const char* const kXilinxDefaultDeviceName = "Quilm Kestrin";
const char* const kXilinxManufacturer = "Quilm Vision Technology Co., Ltd.";
const char* const kXilinxVendorShortName = "Quilm";

namespace {

struct SQxBaseRecord {
    uint32_t nHardwareVersion = 0;
    char szFirmware[32] = {};
    uint16_t nWidth = 0;
    uint16_t nHeight = 0;
    uint8_t byIP[4] = {};
    uint8_t byMAC[6] = {};
    uint8_t bySerial[8] = {};
};

void FormatIP(char* szOut, size_t nCapacity, const uint8_t* p)
{
    std::snprintf(szOut, nCapacity, "%d.%d.%d.%d", p[0], p[1], p[2], p[3]);
}

void FormatMAC(char* szOut, size_t nCapacity, const uint8_t* p)
{
    std::snprintf(szOut, nCapacity, "%02x:%02x:%02x:%02x:%02x:%02x", p[0], p[1], p[2], p[3], p[4], p[5]);
}

bool ReadBase(QxWire::CQxWireReader& r, SQxBaseRecord& b)
{
    // The order of the calls is the layout, as each moves the reader on: 4+4+32+2+2+1+4+6+4+8+1 =
    // 68 bytes. The address thus starts at byte 45 and the serial at byte 59.
    return r.Skip(4) && r.U32LE(&b.nHardwareVersion) && r.Bytes(b.szFirmware, 32) && r.U16LE(&b.nWidth) &&
           r.U16LE(&b.nHeight) && r.Skip(1) && r.Bytes(b.byIP, 4) && r.Bytes(b.byMAC, 6) && r.Skip(4) &&
           r.Bytes(b.bySerial, 8) && r.Skip(1);
}

void ApplyItem(uint32_t nTag, const uint8_t* pData, uint32_t nSize, SQxLdEyeDeviceInfoEx* pInfo)
{
    const bool bWord = nSize >= 4;
    const uint32_t nWord = bWord ? QxWire::GetU32LE(pData) : 0;
    switch (nTag) {
    case keSearchExt_Capability:
        // Without bit 9 the flags stay as they were. With it, flag bit 1 is set, flag bit 0 takes
        // bit 1 of the word and flag bit 2 takes bit 20: 0x200 makes the low three bits 0x2,
        // 0x100202 makes them 0x7.
        if (bWord && (nWord & (1u << 9)) != 0) {
            uint32_t nFlags = pInfo->nCapabilityFlags;
            nFlags |= 0x2u;
            nFlags = (nFlags & ~0x1u) | ((nWord >> 1) & 1u);
            nFlags = (nFlags & ~0x4u) | (((nWord >> 20) & 1u) << 2);
            pInfo->nCapabilityFlags = nFlags;
        }
        return;
    case keSearchExt_Text:
        QxWire::CopyText(pInfo->szExtText, sizeof(pInfo->szExtText), reinterpret_cast<const char*>(pData), nSize);
        return;
    case keSearchExt_DeviceId:
        // 16 identifier characters at most; the field is 64 wide.
        QxWire::CopyText(pInfo->sBase.szSN, 17, reinterpret_cast<const char*>(pData), nSize < 16 ? nSize : 16);
        QxLogUtils::PrintLog(QxLogUtils::keLogDebug, "Find device id from device");
        return;
    default:
        break;
    }
    // The five word-sized tags share one size test through this pointer. An unknown tag returns
    // before it, so it brings no warning here however short it is.
    uint32_t* pTarget = nullptr;
    switch (nTag) {
    case keSearchExt_UseState0: pTarget = &pInfo->nUseState0; break;
    case keSearchExt_UseState1: pTarget = &pInfo->nUseState1; break;
    case keSearchExt_Value8: pTarget = &pInfo->nExtValue8; break;
    case keSearchExt_ResearchFlag: pTarget = &pInfo->nResearchFlag; break;
    case keSearchExt_Value64: pTarget = &pInfo->nExtValue64; break;
    default: return;  // unknown tags are ignored
    }
    if (!bWord) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "ParseDeviceInfoReply: item %u of %u bytes", nTag, nSize);
        return;
    }
    *pTarget = nWord;
}

// The extension: everything is read inside the nExtDataLen bytes it claims.
void ReadExtension(QxWire::CQxWireReader& r, SQxLdEyeDeviceInfoEx* pInfo)
{
    uint32_t nExtVersion = 0;
    uint32_t nExtDataLen = 0;
    if (!r.U32LE(&nExtVersion) || !r.U32LE(&nExtDataLen)) {
        return;
    }
    if (nExtDataLen > r.Left()) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "ParseDeviceInfoReply: extension of %u bytes, %zu left",
                             nExtDataLen, r.Left());
        return;
    }
    QxWire::CQxWireReader ext(r.Cur(), nExtDataLen);
    // Version 0 has no name, so its item count follows directly; from version 1 on, 32 name bytes
    // come first.
    if (nExtVersion >= 1) {
        char szName[32];
        if (!ext.Bytes(szName, sizeof(szName))) {
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "ParseDeviceInfoReply: extension without name");
            return;
        }
        QxWire::CopyText(pInfo->sBase.szName, sizeof(pInfo->sBase.szName), szName, sizeof(szName));
    }
    uint32_t nCount = 0;
    if (!ext.U32LE(&nCount)) {
        return;
    }
    // nCount comes from the reply, but each item needs at least 8 bytes, so the loop ends with the
    // data however large the count is. Items before a cut-off one stay applied.
    for (uint32_t i = 0; i < nCount; ++i) {
        uint32_t nTag = 0;
        uint32_t nSize = 0;
        if (!ext.U32LE(&nTag) || !ext.U32LE(&nSize) || nSize > ext.Left()) {
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "ParseDeviceInfoReply: item %u of %u cut off", i, nCount);
            return;
        }
        // Data beyond the 64-byte item field is skipped, never copied.
        uint8_t byData[kXilinxExtItemDataMax] = {};
        const uint32_t nKeep = nSize < kXilinxExtItemDataMax ? nSize : kXilinxExtItemDataMax;
        ext.Bytes(byData, nKeep);
        // The rest must be skipped to reach the next tag: of 100 bytes, 64 are kept and 36 passed
        // over.
        ext.Skip(nSize - nKeep);
        if (nKeep < nSize) {
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "ParseDeviceInfoReply: item %u has %u bytes", nTag, nSize);
        }
        ApplyItem(nTag, byData, nKeep, pInfo);
    }
}

}  // namespace

bool ParseDeviceInfoReply(const uint8_t* pData, uint32_t nLength, const SQxNetCardInfo* pCard,
                          SQxLdEyeDeviceInfoEx* pInfo)
{
    // On refusal the output is left untouched.
    if (pData == nullptr || pInfo == nullptr || nLength < kXilinxDeviceInfoBaseSize) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "ParseDeviceInfoReply: %u bytes refused", nLength);
        return false;
    }
    QxWire::CQxWireReader r(pData, nLength);
    SQxBaseRecord sBase;
    ReadBase(r, sBase);  // 68 bytes are there
    // Cleared so that the test near the end sees only what this reply brought. The name is not
    // cleared: one already in pInfo survives a reply that has none.
    std::memset(pInfo->sBase.szSN, 0, sizeof(pInfo->sBase.szSN));

    // Exactly two bytes left are taken to mean that no extension follows, and they are not read.
    if (r.Left() != 2) {
        ReadExtension(r, pInfo);
    }

    SQxLdDalboxInfo& b = pInfo->sBase;
    if (b.szName[0] == '\0') {
        QxWire::CopyText(b.szName, sizeof(b.szName), kXilinxDefaultDeviceName, sizeof(b.szName));
    }
    std::memcpy(pInfo->bySerial, sBase.bySerial, 8);
    pInfo->nHardwareVersion = sBase.nHardwareVersion;
    QxWire::CopyText(pInfo->szFirmwareVersion, sizeof(pInfo->szFirmwareVersion), sBase.szFirmware,
                     sizeof(sBase.szFirmware));
    pInfo->nImageWidth = sBase.nWidth;
    pInfo->nImageHeight = sBase.nHeight;
    FormatIP(b.szIP, sizeof(b.szIP), sBase.byIP);
    FormatIP(pInfo->szIPAddress, sizeof(pInfo->szIPAddress), sBase.byIP);
    FormatIP(pInfo->szDeviceIP, sizeof(pInfo->szDeviceIP), sBase.byIP);
    FormatMAC(b.szMAC, sizeof(b.szMAC), sBase.byMAC);
    FormatMAC(pInfo->szDeviceMAC, sizeof(pInfo->szDeviceMAC), sBase.byMAC);
    // Without a card the host fields keep the caller's values.
    if (pCard != nullptr) {
        FormatIP(pInfo->szHostIP, sizeof(pInfo->szHostIP), pCard->byAddress);
        FormatMAC(pInfo->szHostMAC, sizeof(pInfo->szHostMAC), pCard->byMAC);
    }
    pInfo->nFixedDisparity = 0;
    pInfo->nModelCode = kXilinxDeviceInfoModelCode;
    pInfo->nNetDevice = 1;
    pInfo->nFrameIndexMax = 0;
    pInfo->nTimeStampMax = 0;
    QxWire::CopyText(pInfo->szVendor, sizeof(pInfo->szVendor), kXilinxVendorShortName, sizeof(pInfo->szVendor));
    b.bValid = 1;
    b.nDeviceType = 4;
    b.nSize = static_cast<int32_t>(sizeof(SQxLdEyeDeviceInfoEx));
    QxWire::CopyText(b.szManufacturer, sizeof(b.szManufacturer), kXilinxManufacturer, sizeof(b.szManufacturer));
    if (b.szSN[0] == '\0') {
        // Without an identifier item the eight raw serial bytes serve as text; a zero byte among
        // them ends it early.
        std::memcpy(b.szSN, sBase.bySerial, 8);
        b.szSN[8] = '\0';
    }
    QxLogUtils::PrintLog(QxLogUtils::keLogDebug, "Device id: %s", b.szSN);
    return true;
}
