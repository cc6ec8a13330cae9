// Trigger interface of the head device: the operations that are more than one plain register
// access (the others are rows of xilinx_trellon_device_trigger_regs.inc).
#include <cstring>

#include "head/wire_bytes.h"
#include "head/xilinx_commands.h"
#include "head/xilinx_eye_cmd_executer.h"
#include "head/xilinx_trellon_device.h"
#include "kernel/log.h"
#include "qxld/qxld_errors.h"

namespace {

// Register addresses on the head. The strobe output mode has two: the methods below try
// kRegStrobeOutMode first and fall back to the old one.
constexpr uint32_t kRegTriggerPolar = 0x100050;
constexpr uint32_t kRegOldStrobeOutMode = 0x100058;
constexpr uint32_t kRegIgnoreExtSignal = 0x100068;
constexpr uint32_t kRegHwExtEnable = 0x10006C;
constexpr uint32_t kRegEncoderStatus = 0x1000E0;
constexpr uint32_t kRegStrobeOutMode = 0x1000F0;
constexpr uint32_t kRegCameraTriggerCounts = 0x10021C;
constexpr uint32_t kRegTriggerDelay23 = 0x400120;
constexpr uint32_t kRegTriggerDelay9 = 0x400124;

// 0 for a trigger type without a delay register.
uint32_t DelayRegister(int32_t nType)
{
    switch (nType) {
    // Types 2 and 3 share one register, so setting the delay of one also changes the other.
    case 2:
    case 3: return kRegTriggerDelay23;
    case 9: return kRegTriggerDelay9;
    default: return 0;
    }
}

}  // namespace

int CQxXilinxTrellonDevice::GenerateTriggerSignal()
{
    if (m_pICmdExecuter == nullptr) {
        return QXLD_E_NOT_OPEN;
    }
    return m_pICmdExecuter->SendCommandNoReply(keXilinxCmd_Trigger, nullptr, 0);
}

// The type is resolved before anything is sent, so an unsupported one never reaches the head. The
// delay is passed on as its 32-bit pattern, without a range check.
int CQxXilinxTrellonDevice::SetTriggerDelay(int32_t nType, int32_t nDelay)
{
    const uint32_t nAddress = DelayRegister(nType);
    if (nAddress == 0) {
        return QXLD_E_NOT_SUPPORTED;
    }
    return _WriteU32(nAddress, static_cast<uint32_t>(nDelay));
}

// An unsupported type is reported ahead of a null pointer. *pnDelay is written only when the read
// succeeds, so a failure leaves the caller's value as it was.
int CQxXilinxTrellonDevice::GetTriggerDelay(int32_t nType, int32_t* pnDelay)
{
    const uint32_t nAddress = DelayRegister(nType);
    if (nAddress == 0) {
        return QXLD_E_NOT_SUPPORTED;
    }
    if (pnDelay == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    uint32_t nValue = static_cast<uint32_t>(*pnDelay);
    const int nResult = _ReadU32(nAddress, &nValue);
    if (nResult == 0) {
        *pnDelay = static_cast<int32_t>(nValue);
    }
    return nResult;
}

// False means either that the register does not hold 1 or that the read failed; only pnError tells
// the two apart, and it may be null.
bool CQxXilinxTrellonDevice::GetTriggerPolar(int32_t* pnError)
{
    uint32_t nValue = 0;
    const int nResult = _ReadU32(kRegTriggerPolar, &nValue);
    if (pnError != nullptr) {
        *pnError = nResult;
    }
    return nResult == 0 && nValue == 1;
}

int CQxXilinxTrellonDevice::IgnoreTriggerExtSignal(bool bIgnore)
{
    QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "Ignore Ext Signal Status %d", bIgnore ? 1 : 0);
    return _WriteU32(kRegIgnoreExtSignal, bIgnore ? 1u : 0u);
}

int CQxXilinxTrellonDevice::EnableTriggerHwExtEn(bool bEnable)
{
    QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "Enable Hardware Enable Status %d", bEnable ? 1 : 0);
    return _WriteU32(kRegHwExtEnable, bEnable ? 1u : 0u);
}

// Tries the newer register first. After a failure only modes 0 and 1 are tried in the old one, so
// mode 2, for example, returns the first error. A device that is not open is not tried twice.
int CQxXilinxTrellonDevice::SetStrobeTriggerOutMode(int32_t nMode)
{
    const int nResult = _WriteU32(kRegStrobeOutMode, static_cast<uint32_t>(nMode));
    if (nResult != 0 && nResult != QXLD_E_NOT_OPEN && (nMode == 0 || nMode == 1)) {
        // Older heads keep the two basic modes in their first register.
        return _WriteU32(kRegOldStrobeOutMode, static_cast<uint32_t>(nMode));
    }
    return nResult;
}

int CQxXilinxTrellonDevice::GetStrobeTriggerOutMode(int32_t* pnMode)
{
    if (pnMode == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    uint32_t nValue = 0;
    int nResult = _ReadU32(kRegStrobeOutMode, &nValue);
    // The same fallback as in SetStrobeTriggerOutMode, except that the result of the second read
    // replaces the first error.
    if (nResult != 0 && nResult != QXLD_E_NOT_OPEN) {
        nResult = _ReadU32(kRegOldStrobeOutMode, &nValue);
    }
    if (nResult == 0) {
        *pnMode = static_cast<int32_t>(nValue);
    }
    return nResult;
}

int CQxXilinxTrellonDevice::HasTriggerSignalToCamera(bool* pbHas)
{
    if (pbHas == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    uint32_t nValue = 0;
    const int nResult = _ReadU32(kRegCameraTriggerCounts, &nValue);
    // The register packs two 16-bit counts, as GetCameraTriggerEncoderData splits them. Testing
    // the whole word answers true if either is above 0.
    if (nResult == 0) {
        *pbHas = nValue != 0;
    }
    return nResult;
}

// Collects the data in two separate reads, so the counts and the encoder values are not one
// snapshot. If the second read fails, the trigger fields are already filled while the encoder
// fields are untouched.
int CQxXilinxTrellonDevice::GetCameraTriggerEncoderData(SQxLdCameraTriggerEncoderData* pData)
{
    if (pData == nullptr) {
        return QXLD_E_FAILED;
    }
    uint32_t nCounts = 0;
    int nResult = _ReadU32(kRegCameraTriggerCounts, &nCounts);
    if (nResult != 0) {
        return nResult;
    }
    // Each half of the register is scaled by ten: 0x00030005 gives 50 for low and 30 for high.
    pData->nCameraTriggerLow = (nCounts & 0xFFFF) * 10;
    pData->nCameraTriggerHigh = (nCounts >> 16) * 10;
    uint8_t byStatus[12] = {};
    // Three little-endian words are fetched in one read. The first two encoder values use just the
    // lower 16 bits of their word, the third uses all 32.
    nResult = _RegRead(kRegEncoderStatus, byStatus, sizeof(byStatus));
    if (nResult == 0) {
        pData->nEncoder0 = QxWire::GetU32LE(byStatus) & 0xFFFF;
        pData->nEncoder1 = QxWire::GetU32LE(byStatus + 4) & 0xFFFF;
        pData->nEncoder2 = QxWire::GetU32LE(byStatus + 8);
    }
    return nResult;
}
