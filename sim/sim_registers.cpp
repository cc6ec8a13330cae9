/*
 * Holds register values by address and answers reads and writes, through a hook where one is set.
 * Read and Write look up the register under m_oLock, copy its hook and release the lock before
 * calling it, so a hook can use the table again. The write log has its own lock; where both are
 * held, m_oLock is taken first. Hooks can therefore run at the same time on several threads and
 * must guard their own state.
 */
#include <algorithm>
#include "sim/sim_registers.h"

#include <cstring>

#include "head/wire_bytes.h"

void CQxSimRegisterTable::Add(uint32_t nAddress, uint32_t nWidth, std::vector<uint8_t> vetDefault, ReadHook fnRead,
                              WriteHook fnWrite)
{
    // Makes the value exactly nWidth bytes, which the length check in Write relies on before it
    // copies.
    vetDefault.resize(nWidth, 0);
    std::lock_guard<std::mutex> guard(m_oLock);
    // Replacing a register also drops its old hooks, so the order of two Add calls for one address
    // matters.
    m_mapRegisters[nAddress] = SQxSimRegister{nWidth, std::move(vetDefault), std::move(fnRead), std::move(fnWrite)};
}

void CQxSimRegisterTable::AddU32(uint32_t nAddress, uint32_t nDefault, ReadHook fnRead, WriteHook fnWrite)
{
    std::vector<uint8_t> vet(4);
    QxWire::PutU32LE(vet.data(), nDefault);
    Add(nAddress, 4, std::move(vet), std::move(fnRead), std::move(fnWrite));
}

bool CQxSimRegisterTable::SetWriteHook(uint32_t nAddress, WriteHook fnWrite)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    auto it = m_mapRegisters.find(nAddress);
    if (it == m_mapRegisters.end()) {
        return false;
    }
    it->second.fnWrite = std::move(fnWrite);
    return true;
}

int32_t CQxSimRegisterTable::Read(uint32_t nAddress, const uint8_t* pArgs, uint32_t nArgs, std::vector<uint8_t>& vetOut)
{
    ReadHook fnRead;
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        auto it = m_mapRegisters.find(nAddress);
        if (it == m_mapRegisters.end()) {
            return kSimErrNoRegister;
        }
        if (!it->second.fnRead) {
            vetOut = it->second.vetValue;
            return 0;
        }
        // The copy stays callable even if another thread removes or replaces the register
        // meanwhile.
        fnRead = it->second.fnRead;
    }
    return fnRead(pArgs, nArgs, vetOut);  // hooks may touch the table themselves
}

int32_t CQxSimRegisterTable::Write(uint32_t nAddress, const uint8_t* pData, uint32_t nLength)
{
    WriteHook fnWrite;
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        auto it = m_mapRegisters.find(nAddress);
        if (it == m_mapRegisters.end()) {
            _LogWrite(nAddress, pData, nLength, kSimErrNoRegister);
            return kSimErrNoRegister;
        }
        if (nLength > it->second.nWidth) {
            _LogWrite(nAddress, pData, nLength, kSimErrBadPayload);
            return kSimErrBadPayload;
        }
        // An empty write skips the copy, where pData may be null, but still runs the hook.
        // Registers of width 0 work as triggers this way.
        if (nLength != 0) {
            // The value changes before the hook runs and stays changed if the hook returns an
            // error. Four bytes written to an 8-byte register leave the last four as they were.
            std::memcpy(it->second.vetValue.data(), pData, nLength);
        }
        fnWrite = it->second.fnWrite;
    }
    const int32_t nResult = fnWrite ? fnWrite(pData, nLength) : 0;
    // Logged after the hook, so writes the hook itself makes to the table come earlier in the log.
    _LogWrite(nAddress, pData, nLength, nResult);
    return nResult;
}

void CQxSimRegisterTable::_LogWrite(uint32_t nAddress, const uint8_t* pData, uint32_t nLength, int32_t nResult)
{
    constexpr size_t kMaxWrites = 10000;
    SQxSimRegWrite sWrite;
    sWrite.nAddress = nAddress;
    sWrite.vetData.assign(pData, pData + nLength);
    sWrite.nResult = nResult;
    std::lock_guard<std::mutex> guard(m_oWriteLogLock);
    if (m_deqWrites.size() >= kMaxWrites) {
        m_deqWrites.pop_front();
    }
    m_deqWrites.push_back(std::move(sWrite));
}

std::vector<SQxSimRegWrite> CQxSimRegisterTable::Writes()
{
    std::lock_guard<std::mutex> guard(m_oWriteLogLock);
    return std::vector<SQxSimRegWrite>(m_deqWrites.begin(), m_deqWrites.end());
}

void CQxSimRegisterTable::ClearWrites()
{
    std::lock_guard<std::mutex> guard(m_oWriteLogLock);
    m_deqWrites.clear();
}

void CQxSimRegisterTable::Remove(uint32_t nAddress)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    m_mapRegisters.erase(nAddress);
}

bool CQxSimRegisterTable::Has(uint32_t nAddress)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return m_mapRegisters.count(nAddress) != 0;
}

bool CQxSimRegisterTable::Peek(uint32_t nAddress, std::vector<uint8_t>& vetOut)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    auto it = m_mapRegisters.find(nAddress);
    if (it == m_mapRegisters.end()) {
        return false;
    }
    vetOut = it->second.vetValue;
    return true;
}

bool CQxSimRegisterTable::Poke(uint32_t nAddress, uint32_t nOffset, const std::vector<uint8_t>& vetData)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    auto it = m_mapRegisters.find(nAddress);
    // The offset is checked first so that the subtraction cannot wrap. A 64-byte register takes 4
    // bytes at offset 60, and at offset 64 only an empty vector.
    if (it == m_mapRegisters.end() || nOffset > it->second.vetValue.size() ||
        vetData.size() > it->second.vetValue.size() - nOffset) {
        return false;
    }
    std::copy(vetData.begin(), vetData.end(), it->second.vetValue.begin() + nOffset);
    return true;
}

// Zero stands for a missing register, a value shorter than 4 bytes and a stored zero alike;
// callers that divide by the result must check it.
uint32_t CQxSimRegisterTable::PeekU32(uint32_t nAddress)
{
    std::vector<uint8_t> vet;
    if (!Peek(nAddress, vet) || vet.size() < 4) {
        return 0;
    }
    return QxWire::GetU32LE(vet.data());
}
