// The object-information message of a logistics head (push kind 3), handed unchanged to
// the logistics algorithm module: u32 push kind, then the body, which begins with the u16
// object count. The module reads the body by itself.
#pragma once

#include <cstdint>
#include <vector>

#include "head/frames/data_block.h"
#include "kernel/mem_block.h"

// The body size the module is told it may read.
constexpr int kLogisticsObjInfoBody = 1024;

class IQxLogisticsObjInfoDataBlock : public IQxDataBlock {
public:
    virtual uint32_t GetObjCount() = 0;
    // The body (valid while the block lives); writes kLogisticsObjInfoBody through a
    // non-null pnBodyConstant.
    virtual const uint8_t* GetObjInfo(int* pnBodyConstant) = 0;
};

class CQxLogisticsObjInfoDataBlock : public IQxLogisticsObjInfoDataBlock {
public:
    ~CQxLogisticsObjInfoDataBlock() override;

    uint32_t GetObjCount() override { return m_nObjCount; }
    const uint8_t* GetObjInfo(int* pnBodyConstant) override;

    // False for a null message or one too short to hold the count. A body shorter than
    // kLogisticsObjInfoBody is copied into a zero-padded buffer of that size, so a reader
    // that trusts the constant stays inside memory the block owns.
    bool Init(IQxMemBlock* pIBlock);

private:
    IQxMemBlock* m_pIBlock = nullptr;
    uint16_t m_nObjCount = 0;
    const uint8_t* m_pBody = nullptr;
    int m_nBodyConstant = kLogisticsObjInfoBody;
    std::vector<uint8_t> m_vetPaddedBody;
};

bool QxCreateLogisticsObjInfoDataBlock(IQxMemBlock* pIBlock, IQxLogisticsObjInfoDataBlock** ppIBlock);
