// Sparse flash behind the data-area commands: 4 KiB pages made on first write; bytes never
// written read as 0xFF, as erased flash does.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>

class CQxSimFlash {
public:
    static constexpr uint32_t kPageSize = 4096;

    void Read(uint64_t nAddress, uint8_t* pOut, uint32_t nLength);
    void Write(uint64_t nAddress, const uint8_t* pData, uint32_t nLength);
    size_t PageCount();

    // Transfers of one direction that touch [nAddress, nAddress + nLength) answer nCode (a
    // failing flash); nCode 0 takes the rule away. One rule per direction.
    void FailRange(bool bWrites, uint64_t nAddress, uint64_t nLength, int32_t nCode);
    // The code a transfer gets from the rules: 0 when none applies.
    int32_t Fault(bool bWrite, uint64_t nAddress, uint32_t nLength);

private:
    struct SFailRange {
        uint64_t nAddress = 0;
        uint64_t nLength = 0;
        int32_t nCode = 0;
    };
    SFailRange m_sFail[2];
    std::mutex m_oLock;
    std::map<uint64_t, std::array<uint8_t, kPageSize>> m_mapPages;
};
