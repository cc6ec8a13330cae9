// The embedded side of a head and its stream switches: one device operation per export. The
// built-in head's rows resolve IQxKestrinDevice (miss -79995); the sibling libraries' rows
// IQxTrellonDevice or IQxDalboxDevice (miss -80000), or Trellon-direct. Lengths and buffers
// are checked before the head hears anything.
#include <climits>
#include <cstring>
#include <vector>

#include "head/chain/dalbox_device.h"
#include "head/chain/kestrin_device.h"
#include "head/wire_bytes.h"
#include "qxld/qxld_embedded.h"
#include "sdk/exports/export_rows.h"

using namespace qxexp;
using namespace qxexp::rows;

namespace {

// Both coal exports send this one command number. They differ in what goes with it: the setter
// appends data to the code and asks for no reply, the getter sends the code alone and names a
// reply buffer.
constexpr int32_t kCoalCommand = 100;
// The payload is the 4-byte code and the data: the data may not push it past INT_MAX.
constexpr int kCoalMaxData = INT_MAX - 4;

// A signed size with its buffer: not negative, and a buffer where there are bytes.
bool SizedBuffer(const void* p, long long nSize, long long nMax)
{
    // The sizes are long long so that int and unsigned int lengths both keep their value: an
    // unsigned 4294967295 stays that large and fails against INT_MAX, where a cast to int could
    // have made it -1. A size of 0 passes with or without a buffer, so code behind this test must
    // still expect a null pointer.
    return nSize >= 0 && nSize <= nMax && (nSize == 0 || p != nullptr);
}

// A Flag row whose status pointer goes to the device operation.
template <typename Fn>
bool KestrinFlag(const char* szExport, void* hDevice, Fn&& fn)
{
    // No status pointer is taken here: the lambda carries the caller's pStatus to the device
    // operation, or passes nullptr as QxLd_QueryStreamStatus does.
    return DeviceFlag<K>(Checked(szExport), hDevice, std::forward<Fn>(fn));
}

}  // namespace

extern "C" {

// int NAME(handle, bool): the built-in head's switch.
#define QXLD_KESTRIN_SWITCH(NAME, OP)                                                                           \
    QXLD_COMMAND_ROW(NAME, (QxLdDeviceHandle hDevice, QxLdBool b), Checked, kBad, K, p->OP(b))
// Each row becomes one export that hands its switch value on unchanged and differs from its
// neighbours only in the operation called. The macro ends with this group, so a new switch belongs
// above the #undef.
QXLD_KESTRIN_SWITCH(QxLd_ActivePetaLinux, ActivePetaLinux)
QXLD_KESTRIN_SWITCH(QxLd_ActivePSChannel, ActivePSChannel)
QXLD_KESTRIN_SWITCH(QxLd_DisableStreamData, DisableStreamData)
QXLD_KESTRIN_SWITCH(QxLd_EnableOutputLaserLine, EnableOutputLaserLine)
QXLD_KESTRIN_SWITCH(QxLd_EnableOutputCoalData, EnableOutputCoalData)
#undef QXLD_KESTRIN_SWITCH

QXLD_API int QxLd_EnablePetaLinux(QxLdDeviceHandle hDevice, QxLdBool bEnable)
{
    // A second name for the same switch: it goes through the other export, so checks and return
    // codes cannot drift apart.
    return QxLd_ActivePetaLinux(hDevice, bEnable);
}

// The two limits follow the type each operation takes. SendDataToPeta gets a signed 32-bit length,
// so 2147483648 is refused before the cast could turn it negative. SendCustomDataToPS takes the
// unsigned length as it is; with UINT_MAX as the limit, only a null buffer with a non-zero length
// is refused.
QXLD_ARGS_ROW(QxLd_SendDataToPeta, (QxLdDeviceHandle hDevice, const void* pData, unsigned int nLength), Checked,
              kBad, K, SizedBuffer(pData, nLength, INT_MAX), kArg,
              p->SendDataToPeta(pData, static_cast<int32_t>(nLength)))
QXLD_ARGS_ROW(QxLd_SendCustomDataToPS, (QxLdDeviceHandle hDevice, const void* pData, unsigned int nLength), Checked,
              kBad, K, SizedBuffer(pData, nLength, UINT_MAX), kArg, p->SendCustomDataToPS(pData, nLength))

QXLD_API int QxLd_SendCoalSpecialCommand(QxLdDeviceHandle hDevice, int nCode, const void* pData, int nLength)
{
    // The size test is evaluated before the lambda can run, and the lambda relies on it: a
    // negative nLength cast to size_t would ask for a huge vector.
    return DeviceCallArgs<K>(Checked("QxLd_SendCoalSpecialCommand"), hDevice,
                             SizedBuffer(pData, nLength, kCoalMaxData), kArg, [&](K* p) -> int {
                                 // The code takes the first four bytes and the data follows at
                                 // offset 4, so nLength 3 makes a payload of 7 bytes.
                                 std::vector<uint8_t> vetPayload(4 + static_cast<size_t>(nLength));
                                 QxWire::PutU32LE(vetPayload.data(), static_cast<uint32_t>(nCode));
                                 // With length 0 the data pointer may be null, and memcpy must not
                                 // be given a null pointer even for zero bytes.
                                 if (nLength > 0) {
                                     std::memcpy(vetPayload.data() + 4, pData, static_cast<size_t>(nLength));
                                 }
                                 // The cast cannot overflow: the longest data allowed is INT_MAX -
                                 // 4 bytes, which with the code makes exactly INT_MAX.
                                 return p->SendCommand(kCoalCommand, vetPayload.data(),
                                                       static_cast<int32_t>(vetPayload.size()), nullptr, 0);
                             });
}

QXLD_API int QxLd_GetCoalSpecialCommand(QxLdDeviceHandle hDevice, int nCode, void* pReply, int nCapacity)
{
    // The same size test guards the reply buffer here: a capacity of 0 is allowed, a negative one
    // or a missing buffer with a capacity above 0 is not.
    return DeviceCallArgs<K>(Checked("QxLd_GetCoalSpecialCommand"), hDevice, SizedBuffer(pReply, nCapacity, INT_MAX),
                             kArg, [&](K* p) -> int {
                                 uint8_t byCode[4];
                                 QxWire::PutU32LE(byCode, static_cast<uint32_t>(nCode));
                                 // A reply is asked for even without room: the head's code counts.
                                 uint8_t byNoRoom = 0;
                                 // With capacity 0 the caller's pointer may be null, so a local
                                 // byte stands in to keep the target non-null. The capacity passed
                                 // on is still 0, so the byte offers no room for data.
                                 void* pTarget = nCapacity > 0 ? pReply : &byNoRoom;
                                 return p->SendCommand(kCoalCommand, byCode, sizeof(byCode), pTarget,
                                                       static_cast<uint32_t>(nCapacity));
                             });
}

QXLD_API QxLdBool QxLd_IsDisableStreamData(QxLdDeviceHandle hDevice, int* pStatus)
{
    // pStatus goes straight to the device operation, which reports its own code there; the two
    // flag queries below work the same way.
    return KestrinFlag("QxLd_IsDisableStreamData", hDevice, [&](K* p) { return p->IsDisableStreamData(pStatus); });
}

QXLD_API QxLdBool QxLd_IsEnableOutputLaserLine(QxLdDeviceHandle hDevice, int* pStatus)
{
    return KestrinFlag("QxLd_IsEnableOutputLaserLine", hDevice,
                       [&](K* p) { return p->IsEnableOutputLaserLine(pStatus); });
}

QXLD_API QxLdBool QxLd_IsEnableOutputCoalData(QxLdDeviceHandle hDevice, int* pStatus)
{
    return KestrinFlag("QxLd_IsEnableOutputCoalData", hDevice,
                       [&](K* p) { return p->IsEnableOutputCoalData(pStatus); });
}

QXLD_API QxLdBool QxLd_QueryStreamStatus(QxLdDeviceHandle hDevice)
{
    // This export has no status parameter, so the operation gets nullptr and the caller sees only
    // the flag.
    return KestrinFlag("QxLd_QueryStreamStatus", hDevice, [](K* p) { return p->QueryStreamStatus(nullptr); });
}

QXLD_API QxLdBool QxLd_IsOnlyResult(QxLdDeviceHandle hDevice, int* pStatus)
{
    // The status reports the frame only: the register read's code is not kept.
    return DeviceValue<K, bool>(Checked("QxLd_IsOnlyResult"), hDevice, pStatus, false,
                                [](K* p, int&) { return p->IsOnlyResult(nullptr); });
}

// The rows of this group differ in how the handle is resolved and in the code for a miss: those
// with Checked pair it with kNo, those with TrellonDirect pair it with kBad. A new row should keep
// these pairs together.
QXLD_COMMAND_ROW(QxLd_SetCustomCommand,
                 (QxLdDeviceHandle hDevice, uint16_t nGroup, uint16_t nCommand, unsigned int nValue), Checked, kNo,
                 Tr, p->SetCustomCommand(nGroup, nCommand, nValue))
QXLD_COMMAND_ROW(QxLd_GetCustomCommand,
                 (QxLdDeviceHandle hDevice, uint16_t nGroup, uint16_t nCommand, void* pResult), Checked, kNo, Tr,
                 p->GetCustomCommand(nGroup, nCommand, pResult))
QXLD_COMMAND_ROW(QxLd_SetDeviceTriggerN, (QxLdDeviceHandle hDevice, unsigned int nFirst, unsigned int nSecond),
                 Checked, kNo, Tr, p->SetDeviceTriggerN(nFirst, nSecond))
QXLD_COMMAND_ROW(QxLd_SetSPICustomData, (QxLdDeviceHandle hDevice, const void* pData, unsigned int nLength),
                 TrellonDirect, kBad, Tr, p->SetSPICustomData(pData, static_cast<int32_t>(nLength)))
QXLD_COMMAND_ROW(QxLd_EnableHeartBeat,
                 (QxLdDeviceHandle hDevice, QxLdBool bEnable, QxLdBool bAutoReconnect, unsigned int nValue,
                  int nInterval),
                 TrellonDirect, kBad, Tr, p->EnableHeartBeat(bEnable, bAutoReconnect, nValue, nInterval))
QXLD_COMMAND_ROW(QxLd_EnableStreamListener, (QxLdDeviceHandle hDevice, QxLdBool bEnable, unsigned int nValue),
                 TrellonDirect, kBad, Tr, p->EnableStreamListener(bEnable, static_cast<int32_t>(nValue)))
QXLD_COMMAND_ROW(QxLd_EnableCheckTriggerStatus, (QxLdDeviceHandle hDevice, QxLdBool bEnable), TrellonDirect, kBad,
                 Tr, p->EnableCheckTriggerStatus(bEnable))
QXLD_COMMAND_ROW(QxLd_SetDalboxDebugCode, (QxLdDeviceHandle hDevice, double dCode), Checked, kNo, IQxDalboxDevice,
                 p->SetDebugCode(dCode))
QXLD_COMMAND_ROW(QxLd_SetDalboxLogType, (QxLdDeviceHandle hDevice, unsigned int nType), Checked, kNo,
                 IQxDalboxDevice, p->SetLogType(nType))

QXLD_API int QxLd_SetDeviceGap(QxLdDeviceHandle hDevice, uint16_t nGap)
{
    // A Trellon-family device first; only a device without that interface is tried as a box.
    return DeviceCall<IQxDevice>(Checked("QxLd_SetDeviceGap", kNo), hDevice, [&](IQxDevice* p) -> int {
        // The first interface that matches decides the result. An error code from the Trellon call
        // is returned as it is and does not lead to a second try as a box.
        if (auto* pTrellon = dynamic_cast<Tr*>(p)) {
            return pTrellon->SetDeviceGap(nGap);
        }
        if (auto* pDalbox = dynamic_cast<IQxDalboxDevice*>(p)) {
            return pDalbox->SetDeviceGap(nGap);
        }
        // The handle was good, but the device offers neither interface.
        return QXLD_E_NOT_SUPPORTED;
    });
}

}  // extern "C"
