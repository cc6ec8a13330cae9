/*
 * Gives the algorithm module a pointer to the body of an object message, with at least 1024 bytes
 * behind it. Init does all the work once: it locks the message, reads the object count and picks
 * the body pointer, and the getters just return what it stored. A full-length body is not copied,
 * so the reference held on the message must last as long as the block.
 */
#include "head/frames/logistics_obj_info_data_block.h"

#include <cstring>
#include <new>

#include "head/wire_bytes.h"
#include "kernel/log.h"
#include "kernel/safe.h"

namespace {
constexpr uint32_t kBodyOffset = 4;
}  // namespace

CQxLogisticsObjInfoDataBlock::~CQxLogisticsObjInfoDataBlock() { SafeRelease(&m_pIBlock); }

const uint8_t* CQxLogisticsObjInfoDataBlock::GetObjInfo(int* pnBodyConstant)
{
    if (pnBodyConstant != nullptr) {
        *pnBodyConstant = m_nBodyConstant;
    }
    return m_pBody;
}

bool CQxLogisticsObjInfoDataBlock::Init(IQxMemBlock* pIBlock)
{
    if (pIBlock == nullptr) {
        return false;
    }
    SafeAddRef(pIBlock);
    SafeRelease(&m_pIBlock);
    m_pIBlock = pIBlock;
    SQxMemBlockInfo sInfo{};
    if (!m_pIBlock->Lock(&sInfo)) {
        m_pIBlock->Unlock();
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxLogisticsObjInfoDataBlock::Init: message not readable");
        return false;
    }
    const uint32_t nLength = sInfo.pData == nullptr ? 0 : sInfo.nLength;
    // The kind word and the 16-bit count need 6 bytes.
    if (nLength < kBodyOffset + 2) {
        m_pIBlock->Unlock();
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "CQxLogisticsObjInfoDataBlock::Init: %u-byte message has no count",
                             nLength);
        return false;
    }
    const uint8_t* pBody = sInfo.pData + kBodyOffset;
    const uint32_t nBodyLength = nLength - kBodyOffset;
    m_nObjCount = QxWire::GetU16LE(pBody);
    // A 100-byte message has a 96-byte body, which is copied ahead of 928 zero bytes.
    if (nBodyLength < static_cast<uint32_t>(kLogisticsObjInfoBody)) {
        m_vetPaddedBody.assign(kLogisticsObjInfoBody, 0);
        std::memcpy(m_vetPaddedBody.data(), pBody, nBodyLength);
        m_pBody = m_vetPaddedBody.data();
    } else {
        m_pBody = pBody;
    }
    // Stays 1024 for a longer body too; the bytes beyond are not announced.
    m_nBodyConstant = kLogisticsObjInfoBody;
    m_pIBlock->Unlock();
    return true;
}

bool QxCreateLogisticsObjInfoDataBlock(IQxMemBlock* pIBlock, IQxLogisticsObjInfoDataBlock** ppIBlock)
{
    if (ppIBlock == nullptr) {
        return false;
    }
    *ppIBlock = nullptr;
    CQxLogisticsObjInfoDataBlock* pBlock = new (std::nothrow) CQxLogisticsObjInfoDataBlock();
    if (pBlock == nullptr) {
        return false;
    }
    if (!pBlock->Init(pIBlock)) {
        pBlock->Release();
        return false;
    }
    *ppIBlock = pBlock;
    return true;
}
