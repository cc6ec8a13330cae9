// The automatic-register index space: 0..37 the fixed registers, 38.. the registers the head
// describes itself (name and type by command 1 with {0x700060 or 0x700058, j}, value at
// 0x800000 + 4 j).
#include <algorithm>
#include <cstring>

#include "head/features/xilinx_hardware_laser_algo.h"
#include "head/wire_bytes.h"
#include "head/xilinx_commands.h"
#include "head/xilinx_eye_cmd_executer.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "qxld/qxld_errors.h"
#include "head/features/xilinx_hardware_laser_algo_addresses.h"

using QxLogUtils::PrintLog;

namespace {

using QxLaserAlgoRegs::kRegSupportSS;
using QxLaserAlgoRegs::kRegDescribedCount;
constexpr uint32_t kRegDescribedName = 0x700060;
constexpr uint32_t kRegDescribedType = 0x700058;
using QxLaserAlgoRegs::kRegDescribedValues;
// A head describing more than this is taken as broken: the rest is not asked.
constexpr uint32_t kMaxDescribedRegs = 1024;
// Returned by the by-name calls for a null, empty or unknown name, apart from the code for a bad
// index.
constexpr int kNameNotFound = -80021;

}  // namespace

// Asks the head on each call instead of using the count taken at creation. A failed read counts as
// no described registers, so the result lies between 38 and 38 + 1024 = 1062. It is never below
// kAlgoFixedRegCount, which lets the parameter file code subtract that number without wrapping
// around.
uint32_t CQxXilinxHardwareLaserAlgo::GetAutoRegCount(int32_t* pnError)
{
    uint8_t by[4] = {};
    uint32_t nDescribed = 0;
    if (m_pIExecuter->ReadReg(kRegDescribedCount, by, sizeof(by)) == 0) {
        nDescribed = QxWire::GetU32LE(by);
        if (nDescribed > kMaxDescribedRegs) {
            PrintLog(QxLogUtils::keLogError, "head describes %u algorithm registers; %u are taken", nDescribed,
                     kMaxDescribedRegs);
            nDescribed = kMaxDescribedRegs;
        }
    }
    if (pnError != nullptr) {
        *pnError = 0;  // a head without described registers is no error
    }
    return kAlgoFixedRegCount + nDescribed;
}

// The payload is two little-endian words. For the name of register 2 it is 60 00 70 00 02 00 00
// 00. A result of 0 does not promise a reply block, so callers check both.
int CQxXilinxHardwareLaserAlgo::_QueryDescribed(uint32_t nListRegister, uint32_t j, IQxMemBlock** ppIReply)
{
    uint8_t byPayload[8];
    QxWire::PutU32LE(byPayload, nListRegister);
    QxWire::PutU32LE(byPayload + 4, j);
    return m_pIExecuter->SendCommand(keXilinxCmd_ReadReg, byPayload, sizeof(byPayload), ppIReply);
}

// szName must have room for kAlgoRegNameBytes. It is written only when a reply block came and
// could be locked, while the return value is the command's result alone. The save and load loops
// pass a zeroed buffer and so see an empty name in that case.
int CQxXilinxHardwareLaserAlgo::_QueryName(uint32_t j, char* szName)
{
    QxRef<IQxMemBlock> pReply;
    const int nResult = _QueryDescribed(kRegDescribedName, j, pReply.Out());
    SQxMemBlockInfo sInfo{};
    if (nResult == 0 && pReply && pReply->Lock(&sInfo)) {
        // The head's text may lack its zero or run long: at most 63 characters are kept.
        const uint32_t nMax = std::min<uint32_t>(sInfo.nLength, kAlgoRegNameBytes - 1);
        // The search stays within the reply: a 10-byte block with a zero at offset 4 gives 4
        // characters, a 100-byte block without a zero gives 63, and an empty block gives an empty
        // name.
        const void* pZero = std::memchr(sInfo.pData, 0, nMax);
        const size_t nText = pZero != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(pZero) - sInfo.pData) : nMax;
        std::memcpy(szName, sInfo.pData, nText);
        szName[nText] = '\0';
        pReply->Unlock();
    }
    return nResult;
}

int32_t CQxXilinxHardwareLaserAlgo::_QueryType(uint32_t j, int32_t* pnError)
{
    QxRef<IQxMemBlock> pReply;
    const int nResult = _QueryDescribed(kRegDescribedType, j, pReply.Out());
    int32_t nType = 0;
    SQxMemBlockInfo sInfo{};
    if (nResult == 0 && pReply && pReply->Lock(&sInfo)) {
        // A reply too short for a word leaves the type at 0, and the error is still the command's
        // result.
        if (sInfo.nLength >= 4) {
            nType = static_cast<int32_t>(QxWire::GetU32LE(sInfo.pData));
        }
        pReply->Unlock();
    }
    if (pnError != nullptr) {
        *pnError = nResult;
    }
    return nType;
}

// Maps the index space to addresses: index 40 is described register 2, at 0x800000 + 4 * 2 =
// 0x800008. The limit is the count from creation, so an index beyond it is refused even if
// GetAutoRegCount now reports more. On refusal *pnAddress is not set.
int CQxXilinxHardwareLaserAlgo::_AutoRegAddress(int32_t nIndex, uint32_t* pnAddress)
{
    if (nIndex < 0 || static_cast<uint32_t>(nIndex) >= kAlgoFixedRegCount + m_nDescribedCount) {
        return QXLD_E_INVALID_ARG;
    }
    *pnAddress = nIndex < kAlgoFixedRegCount ? FixedAddress(nIndex)
                                             : kRegDescribedValues + 4 * static_cast<uint32_t>(nIndex - kAlgoFixedRegCount);
    return 0;
}

int CQxXilinxHardwareLaserAlgo::GetAutoRegName(int32_t nIndex, char* szName)
{
    uint32_t nAddress = 0;
    // The address is not needed here; the call serves as the range check. szName must hold
    // kAlgoRegNameBytes.
    if (szName == nullptr || _AutoRegAddress(nIndex, &nAddress) != 0) {
        return QXLD_E_INVALID_ARG;
    }
    if (nIndex < kAlgoFixedRegCount) {
        std::snprintf(szName, kAlgoRegNameBytes, "%s", FixedName(nIndex));
        return 0;
    }
    return _QueryName(static_cast<uint32_t>(nIndex - kAlgoFixedRegCount), szName);
}

int32_t CQxXilinxHardwareLaserAlgo::GetAutoRegType(int32_t nIndex, int32_t* pnError)
{
    uint32_t nAddress = 0;
    const int nCheck = _AutoRegAddress(nIndex, &nAddress);
    // Fixed registers are all integers, so the head is not asked. A bad index gives type 0 and its
    // error code.
    if (nCheck != 0 || nIndex < kAlgoFixedRegCount) {
        if (pnError != nullptr) {
            *pnError = nCheck;
        }
        return nCheck == 0 ? kAlgoRegTypeInt : 0;
    }
    return _QueryType(static_cast<uint32_t>(nIndex - kAlgoFixedRegCount), pnError);
}

int CQxXilinxHardwareLaserAlgo::GetAutoRegVal(int32_t nIndex, void* pValue)
{
    uint32_t nAddress = 0;
    if (pValue == nullptr || _AutoRegAddress(nIndex, &nAddress) != 0) {
        return QXLD_E_INVALID_ARG;
    }
    // Read into a local first, so pValue changes only on success. It receives 4 raw bytes, to be
    // read as GetAutoRegType says.
    uint8_t by[4] = {};
    const int nResult = m_pIExecuter->ReadReg(nAddress, by, sizeof(by));
    if (nResult == 0) {
        std::memcpy(pValue, by, sizeof(by));
    }
    return nResult;
}

// m_oLock is not recursive, so a caller must not hold it already. Without the lock, a write
// falling between the read and the write-back of a switch change would be lost.
int CQxXilinxHardwareLaserAlgo::_WriteAuto(uint32_t nAddress, const void* pData, int32_t nLength)
{
    if (nAddress == kRegSupportSS) {
        // The switch bits are read and written back under this lock: keep a whole write apart.
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_pIExecuter->WriteReg(nAddress, pData, static_cast<uint32_t>(nLength));
    }
    return m_pIExecuter->WriteReg(nAddress, pData, static_cast<uint32_t>(nLength));
}

int CQxXilinxHardwareLaserAlgo::SetAutoRegVal(int32_t nIndex, const void* pData, int32_t nLength)
{
    uint32_t nAddress = 0;
    // Every register of the space is 4 bytes: a longer write would spill into the next one.
    if (pData == nullptr || nLength < 1 || nLength > 4 || _AutoRegAddress(nIndex, &nAddress) != 0) {
        return QXLD_E_INVALID_ARG;
    }
    // One to three bytes are passed on with their own length, not widened to 4.
    return _WriteAuto(nAddress, pData, nLength);
}

// Searches the list built by Init, so it needs no lock and sends nothing to the head. The first
// entry wins if two share a name. The pointer refers into m_vetAutoRegs, which does not change
// after Init.
const CQxXilinxHardwareLaserAlgo::AutoRegInfo* CQxXilinxHardwareLaserAlgo::_FindByName(const char* szName) const
{
    if (szName == nullptr || szName[0] == '\0') {
        return nullptr;
    }
    for (const AutoRegInfo& s : m_vetAutoRegs) {
        if (std::strncmp(s.name, szName, sizeof(s.name)) == 0) {
            return &s;
        }
    }
    return nullptr;
}

int CQxXilinxHardwareLaserAlgo::GetAutoRegValByName(const char* szName, void* pValue)
{
    const AutoRegInfo* p = _FindByName(szName);
    // The stored index goes through the same range check as one given by the caller.
    return p == nullptr ? kNameNotFound : GetAutoRegVal(p->index, pValue);
}

int CQxXilinxHardwareLaserAlgo::SetAutoRegValByName(const char* szName, const void* pData, int32_t nLength)
{
    const AutoRegInfo* p = _FindByName(szName);
    return p == nullptr ? kNameNotFound : SetAutoRegVal(p->index, pData, nLength);
}
