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

private:
    std::mutex m_oLock;
    std::map<uint64_t, std::array<uint8_t, kPageSize>> m_mapPages;
};
