// The head's emulation input: register 0x100238 takes one block of a 64-byte header {64,
// trigger, word A, word B, two ROI groups of {x, y, w, h}, left width, left height, right
// width, right height} and the two Mono8 images; a block whose length does not match its
// header is refused.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

class CQxSimHead;

constexpr int32_t kSimErrEmulationLength = -30;

class CQxSimEmulation {
public:
    // Installs register 0x100238 (blocks of at most nMaxBytes) on the head.
    explicit CQxSimEmulation(CQxSimHead& oHead, uint32_t nMaxBytes = 1u << 20);

    // Header words and pixels of the last block taken.
    std::vector<uint32_t> LastHeader();
    std::vector<uint8_t> LastLeft();
    std::vector<uint8_t> LastRight();
    uint32_t Blocks();

private:
    std::mutex m_oLock;
    std::vector<uint32_t> m_vetHeader;
    std::vector<uint8_t> m_vetLeft;
    std::vector<uint8_t> m_vetRight;
    uint32_t m_nBlocks = 0;
};
