/*
 * Turns sensor calls into traffic on the command executor, mainly along two routes. Values and
 * blocks of fixed size go through the Reg helpers by register address; replies whose length the
 * head decides go through the local Query, which copies them into a vector. QuerySensorData and
 * _ReadTable then cut that copy to the caller's capacity but report differently: the first gives
 * the bytes copied, the second the number of entries in the full reply. The constructor takes a
 * reference on the executor and the destructor gives it back, so the pointer stays valid for the
 * object's whole life.
 */
#include "head/features/xilinx_device_sensor_interface.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "head/features/feature_registers.h"
#include "head/wire_bytes.h"
#include "head/xilinx_commands.h"
#include "kernel/mem_block.h"
#include "kernel/safe.h"

namespace Reg = QxFeatureReg;

namespace {

// An address names a register and is not the start of a byte range: kRegParamBlock carries 32
// bytes, yet kRegParamPair sits just 4 above it. Data lengths therefore belong to the accessors
// below and cannot be worked out from the gaps here.
enum : uint32_t {
    kRegPhaseLeft = 0x210000,
    kRegPhaseRight = 0x210010,
    kRegSensorStatus = 0x220050,
    kRegSensorSwitch = 0x400148,
    kRegLenType = 0x40014C,
    kRegParamBlock = 0x400150,
    kRegParamPair = 0x400154,
    kRegAutoResetPhase = 0x400200,
    kRegControl = 0x400204,
    kRegThreshold = 0x400208,
    kRegTableA = 0x40020C,
    kRegTableB = 0x400210,
};
// Sub-command codes sent as the first little-endian u32 of a keXilinxCmd_Debug payload: 19 goes
// out without a reply, 35 expects one.
constexpr uint32_t kSubSensorCommand = 19;
constexpr uint32_t kSubSensorData = 35;

// A command with reply: its code; the reply bytes (none without data) in vetOut.
int Query(CQxXilinxEyeCmdExecuter* pIExec, uint32_t nCommand, const uint8_t* pPayload, uint32_t nLength,
          std::vector<uint8_t>& vetOut)
{
    // Starts null so that SafeRelease at the end also works when the command fails before a reply
    // is stored.
    IQxMemBlock* pIReply = nullptr;
    const int nResult = pIExec->SendCommand(nCommand, pPayload, nLength, &pIReply);
    // Cleared before the checks, so a failed command never leaves bytes of an earlier reply in the
    // caller's vector.
    vetOut.clear();
    SQxMemBlockInfo sInfo{};
    // A command that succeeds without a block, or with one that cannot be locked, still returns 0
    // and leaves vetOut empty; callers see that as a reply of zero bytes.
    if (nResult == 0 && pIReply != nullptr && pIReply->Lock(&sInfo)) {
        // The bytes are copied while the block is locked, so the result does not depend on the
        // block after Unlock and release.
        vetOut.assign(sInfo.pData, sInfo.pData + sInfo.nLength);
        pIReply->Unlock();
    }
    SafeRelease(&pIReply);
    return nResult;
}

}  // namespace

CQxXilinxDeviceSensorInterface::CQxXilinxDeviceSensorInterface(CQxXilinxEyeCmdExecuter* pIExecuter)
    : m_pIExecuter(pIExecuter)
{
    SafeAddRef(m_pIExecuter);
}

CQxXilinxDeviceSensorInterface::~CQxXilinxDeviceSensorInterface() { SafeRelease(&m_pIExecuter); }

int CQxXilinxDeviceSensorInterface::SendSensorCommand()
{
    uint8_t by[4];
    QxWire::PutU32LE(by, kSubSensorCommand);
    return m_pIExecuter->SendCommandNoReply(keXilinxCmd_Debug, by, sizeof(by));
}

int CQxXilinxDeviceSensorInterface::QueryCameraPhase(bool bLeft, void* p)
{
    // Both phases are 16-byte blocks, so p needs room for 16 bytes whichever side is chosen.
    return Reg::GetBytes(m_pIExecuter, bLeft ? kRegPhaseLeft : kRegPhaseRight, p, 16);
}

uint8_t CQxXilinxDeviceSensorInterface::GetSensorStatus(int32_t* pnError)
{
    // The register is read as a full u32 and cut to its low byte: 0x1FF comes back as 0xFF. The
    // result has no value reserved for failure, so a caller that must notice one passes pnError.
    return static_cast<uint8_t>(Reg::Value<uint32_t>(m_pIExecuter, kRegSensorStatus, pnError) & 0xFF);
}

int CQxXilinxDeviceSensorInterface::SetSensorParamPair(const void* p) { return Reg::SetBytes(m_pIExecuter, kRegParamPair, p, 8); }
int CQxXilinxDeviceSensorInterface::GetSensorParamPair(void* p) { return Reg::GetBytes(m_pIExecuter, kRegParamPair, p, 8); }
int CQxXilinxDeviceSensorInterface::EnableSensorSwitch(bool b) { return Reg::Set<bool>(m_pIExecuter, kRegSensorSwitch, b); }
int CQxXilinxDeviceSensorInterface::IsEnableSensorSwitch(bool* pb) { return Reg::Get<bool>(m_pIExecuter, kRegSensorSwitch, pb); }
int CQxXilinxDeviceSensorInterface::SetSensorLenType(int32_t n) { return Reg::Set<int32_t>(m_pIExecuter, kRegLenType, n); }
int CQxXilinxDeviceSensorInterface::GetSensorLenType(int32_t* pn) { return Reg::Get<int32_t>(m_pIExecuter, kRegLenType, pn); }
int CQxXilinxDeviceSensorInterface::SetSensorParamBlock(const void* p) { return Reg::SetBytes(m_pIExecuter, kRegParamBlock, p, 32); }
int CQxXilinxDeviceSensorInterface::GetSensorParamBlock(void* p) { return Reg::GetBytes(m_pIExecuter, kRegParamBlock, p, 32); }
int CQxXilinxDeviceSensorInterface::EnableAutoResetPhase(bool b) { return Reg::Set<bool>(m_pIExecuter, kRegAutoResetPhase, b); }
// A read with a null buffer and length 0: the access itself is the request, and the caller gets
// nothing but its result code.
int CQxXilinxDeviceSensorInterface::TriggerSensorControl() { return m_pIExecuter->ReadReg(kRegControl, nullptr, 0); }
int CQxXilinxDeviceSensorInterface::SetSensorThreshold(int32_t n) { return Reg::Set<int32_t>(m_pIExecuter, kRegThreshold, n); }

uint8_t CQxXilinxDeviceSensorInterface::IsEnableAutoResetPhase(int32_t* pnError)
{
    return static_cast<uint8_t>(Reg::Value<uint32_t>(m_pIExecuter, kRegAutoResetPhase, pnError) & 0xFF);
}

uint8_t CQxXilinxDeviceSensorInterface::GetSensorThreshold(int32_t* pnError)
{
    // SetSensorThreshold writes a whole int32, while this returns the low byte: a stored 300
    // (0x12C) reads back as 44 (0x2C).
    return static_cast<uint8_t>(Reg::Value<uint32_t>(m_pIExecuter, kRegThreshold, pnError) & 0xFF);
}

int CQxXilinxDeviceSensorInterface::QuerySensorData(void* pBuffer, uint32_t* pnSize)
{
    // A null buffer is accepted with a capacity of 0; the command is still sent, and *pnSize comes
    // back as 0, not as the size available.
    if (pnSize == nullptr || (*pnSize != 0 && pBuffer == nullptr)) {
        return QXLD_E_NULL_INPUT;
    }
    uint8_t by[4];
    QxWire::PutU32LE(by, kSubSensorData);
    std::vector<uint8_t> vet;
    const int nResult = Query(m_pIExecuter, keXilinxCmd_Debug, by, sizeof(by), vet);
    if (nResult != 0) {
        return nResult;
    }
    // The smaller of reply and capacity wins: a 100-byte reply with *pnSize = 64 copies 64 bytes
    // and stores 64. The remaining bytes are dropped without an error.
    const uint32_t n = std::min(static_cast<uint32_t>(vet.size()), *pnSize);
    if (n != 0) {
        std::memcpy(pBuffer, vet.data(), n);
    }
    *pnSize = n;
    return 0;
}

int32_t CQxXilinxDeviceSensorInterface::_ReadTable(uint32_t nAddress, void* pBuffer, uint32_t nCapacity,
                                                   int32_t* pnError)
{
    // The read is sent as a raw ReadReg command, with the address as payload, because the table's
    // length is known only from the reply.
    uint8_t by[4];
    QxWire::PutU32LE(by, nAddress);
    std::vector<uint8_t> vet;
    const int nResult = Query(m_pIExecuter, keXilinxCmd_ReadReg, by, sizeof(by), vet);
    // Stored before the early return, so pnError tells a failed read from an empty table; both
    // return 0.
    if (pnError != nullptr) {
        *pnError = nResult;
    }
    if (nResult != 0) {
        return 0;
    }
    if (pBuffer != nullptr) {
        // The capacity is in bytes and limits the copy but not the result: a 40-byte reply with
        // capacity 16 copies 16 bytes and returns 10. A null buffer asks for the count alone.
        const size_t n = std::min<size_t>(vet.size(), nCapacity);
        if (n != 0) {
            std::memcpy(pBuffer, vet.data(), n);
        }
    }
    return static_cast<int32_t>(vet.size() / 4);
}

int32_t CQxXilinxDeviceSensorInterface::ReadSensorTableA(void* p, uint32_t nCapacity, int32_t* pnError)
{
    return _ReadTable(kRegTableA, p, nCapacity, pnError);
}

int32_t CQxXilinxDeviceSensorInterface::ReadSensorTableB(void* p, uint32_t nCapacity, int32_t* pnError)
{
    return _ReadTable(kRegTableB, p, nCapacity, pnError);
}

bool QxCreateXilinxDeviceSensorInterface(CQxXilinxEyeCmdExecuter* pIExecuter, IQxDeviceSensorInterface** ppISensor)
{
    if (ppISensor == nullptr) {
        return false;
    }
    *ppISensor = nullptr;
    if (pIExecuter == nullptr) {
        return false;
    }
    *ppISensor = new (std::nothrow) CQxXilinxDeviceSensorInterface(pIExecuter);
    // The nothrow new gives null when memory runs out, which is reported here as false.
    return *ppISensor != nullptr;
}
