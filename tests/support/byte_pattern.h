#pragma once
// Test bytes that differ from their neighbours, so a shifted or cut copy shows.
#include <cstddef>
#include <cstdint>
#include <vector>

inline std::vector<uint8_t> BytePattern(size_t n, uint8_t bySeed, unsigned nStep = 7)
{
    std::vector<uint8_t> vet(n);
    for (size_t i = 0; i < n; ++i) {
        vet[i] = static_cast<uint8_t>(bySeed + i * nStep);
    }
    return vet;
}
