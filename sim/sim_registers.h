// The simulated head's register map: address, width, value, optional read and write hooks.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

// Head result codes of the simulated head (the host passes them through unchanged).
constexpr int32_t kSimErrUnknownCommand = -1;
constexpr int32_t kSimErrNoRegister = -2;
constexpr int32_t kSimErrBadPayload = -3;
constexpr int32_t kSimErrBadAreaStep = -4;

// One register write as the head saw it (also the refused ones).
struct SQxSimRegWrite {
    uint32_t nAddress = 0;
    std::vector<uint8_t> vetData;
    int32_t nResult = 0;
};

class CQxSimRegisterTable {
public:
    // pArgs: the words after the address in a read request (index, size, angle ...).
    using ReadHook = std::function<int32_t(const uint8_t* pArgs, uint32_t nArgs, std::vector<uint8_t>& vetOut)>;
    using WriteHook = std::function<int32_t(const uint8_t* pData, uint32_t nLength)>;

    // Adds or replaces a register. vetDefault is cut or zero-padded to nWidth.
    void Add(uint32_t nAddress, uint32_t nWidth, std::vector<uint8_t> vetDefault, ReadHook fnRead = nullptr,
             WriteHook fnWrite = nullptr);
    void AddU32(uint32_t nAddress, uint32_t nDefault, ReadHook fnRead = nullptr, WriteHook fnWrite = nullptr);

    // Head code; vetOut gets the register's bytes (or the hook's answer).
    int32_t Read(uint32_t nAddress, const uint8_t* pArgs, uint32_t nArgs, std::vector<uint8_t>& vetOut);
    // Writes of up to the width replace the first bytes; longer writes are refused.
    int32_t Write(uint32_t nAddress, const uint8_t* pData, uint32_t nLength);

    // Replaces the write hook of a register, keeping its value and read hook; false without it.
    bool SetWriteHook(uint32_t nAddress, WriteHook fnWrite);
    // Takes a register away: reads and writes of it then answer kSimErrNoRegister.
    void Remove(uint32_t nAddress);
    bool Has(uint32_t nAddress);

    // Test access without hooks.
    bool Peek(uint32_t nAddress, std::vector<uint8_t>& vetOut);
    // The head changing its own register (no hook, not in the write log); bytes from nOffset.
    bool Poke(uint32_t nAddress, uint32_t nOffset, const std::vector<uint8_t>& vetData);
    uint32_t PeekU32(uint32_t nAddress);

    // Every write, oldest first (the last 10000 are kept).
    std::vector<SQxSimRegWrite> Writes();
    void ClearWrites();

private:
    struct SQxSimRegister {
        uint32_t nWidth = 4;
        std::vector<uint8_t> vetValue;
        ReadHook fnRead;
        WriteHook fnWrite;
    };
    void _LogWrite(uint32_t nAddress, const uint8_t* pData, uint32_t nLength, int32_t nResult);

    std::mutex m_oLock;
    std::map<uint32_t, SQxSimRegister> m_mapRegisters;
    std::mutex m_oWriteLogLock;
    std::deque<SQxSimRegWrite> m_deqWrites;
};
