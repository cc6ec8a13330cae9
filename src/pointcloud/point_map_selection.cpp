/*
 * Gathers the records a mapping selects into one contiguous byte vector while widening a box
 * around their pixels, then turns both into the result a tool hands out. Add grows the vector and
 * the box together, and MakeResult reads them without changing them, so the selection lives on
 * until Clear. An empty vector doubles as the sign that no box exists yet. QxCopyMappedRecords
 * works at the other end, copying a finished record block into an array for the host.
 */
#include "pointcloud/point_map_selection.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "kernel/safe.h"
#include "qxld/qxld_errors.h"

void CQxPointMapSelection::Clear()
{
    m_vetSelected.clear();
    // Right below left marks the empty box; MakeResult tests for this before it clips.
    m_nBox[0] = m_nBox[2] = 0;
    m_nBox[1] = m_nBox[3] = -1;
}

uint8_t* CQxPointMapSelection::Add(const uint8_t* pRecord, uint32_t nSize, int32_t nCol, int32_t nRow)
{
    // The first record sets the box outright; a minimum taken with the reset values would pin left
    // and top at 0 or less.
    const bool bFirst = m_vetSelected.empty();
    m_nBox[0] = bFirst ? nCol : std::min(m_nBox[0], nCol);
    m_nBox[1] = bFirst ? nCol : std::max(m_nBox[1], nCol);
    m_nBox[2] = bFirst ? nRow : std::min(m_nBox[2], nRow);
    m_nBox[3] = bFirst ? nRow : std::max(m_nBox[3], nRow);
    // May reallocate, so pRecord must not point into this selection.
    m_vetSelected.insert(m_vetSelected.end(), pRecord, pRecord + nSize);
    return m_vetSelected.data() + (m_vetSelected.size() - nSize);
}

int CQxPointMapSelection::MakeResult(IQxSurface* pIImage, IQxSurfacePool* pISurfacePool,
                                     IQxRandomMemBlockPool* pIMemPool, bool bClip, IQxSurface** ppISurface,
                                     IQxMemBlock** ppIBlock) const
{
    if (ppISurface == nullptr || ppIBlock == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    SQxSurfaceDesc sDesc{};
    SQxSurfaceLock sSrc{};
    // Once the image is locked, failures are collected in nResult and returned only after its
    // Unlock.
    if (pIImage == nullptr || !pIImage->GetDesc(&sDesc) || !pIImage->Lock(&sSrc)) {
        return QXLD_E_NO_DATA;
    }
    uint32_t nLeft = 0;
    uint32_t nTop = 0;
    uint32_t nWidth = sDesc.nFrameWidth;
    uint32_t nHeight = sDesc.nFrameHeight;
    if (bClip && m_nBox[1] >= m_nBox[0]) {
        nLeft = static_cast<uint32_t>(m_nBox[0]);
        nTop = static_cast<uint32_t>(m_nBox[2]);
        // Both ends are inclusive: columns 10 to 19 give nLeft 10 and a width of 10.
        nWidth = static_cast<uint32_t>(m_nBox[1] - m_nBox[0] + 1);
        nHeight = static_cast<uint32_t>(m_nBox[3] - m_nBox[2] + 1);
    }
    const SQxSurfaceDesc sOut{nWidth, nHeight, 0, sDesc.eSurfaceFormat, sDesc.nOriX + nLeft, sDesc.nOriY + nTop};
    QxRef<IQxSurface> result;
    int nResult = QxRequestSurface(pISurfacePool, sOut, result.Out());
    SQxSurfaceLock sDst{};
    if (nResult == 0 && !result->Lock(&sDst)) {
        nResult = QXLD_E_NO_MEMORY;
    }
    if (nResult == 0) {
        const size_t nRowBytes = static_cast<size_t>(nWidth) * sSrc.nChannels;
        for (uint32_t r = 0; r < nHeight; ++r) {
            std::memcpy(sDst.pData + static_cast<size_t>(r) * sDst.nPitch,
                        sSrc.pData + static_cast<size_t>(nTop + r) * sSrc.nPitch + static_cast<size_t>(nLeft) * sSrc.nChannels,
                        nRowBytes);
        }
        result->Unlock();
    }
    pIImage->Unlock();
    if (nResult != 0) {
        return nResult;
    }
    QxRef<IQxMemBlock> block;
    // RequestBlock takes a 32-bit length, so a longer list is refused before the cast could cut
    // it.
    if (m_vetSelected.size() > 0xFFFFFFFFu) {
        return QXLD_E_NO_MEMORY;
    }
    if (!m_vetSelected.empty()) {
        SQxMemBlockInfo sInfo{};
        if (!pIMemPool->RequestBlock(static_cast<uint32_t>(m_vetSelected.size()), block.Out()) || !block ||
            !block->Lock(&sInfo)) {
            return QXLD_E_NO_MEMORY;
        }
        std::memcpy(sInfo.pData, m_vetSelected.data(), m_vetSelected.size());
        block->Unlock();
    }
    *ppISurface = result.Detach();
    *ppIBlock = block.Detach();
    return 0;
}

bool QxCopyMappedRecords(IQxMemBlock* pIBlock, uint32_t nRecordSize, uint8_t** ppList, uint32_t* pnCount)
{
    *ppList = nullptr;
    *pnCount = 0;
    SQxMemBlockInfo sInfo{};
    // A block that cannot be locked counts as empty, not as a failure.
    if (pIBlock == nullptr || nRecordSize == 0 || !pIBlock->Lock(&sInfo)) {
        return true;
    }
    bool bCopied = true;
    if (sInfo.nLength > 0 && sInfo.pData != nullptr) {
        *ppList = new (std::nothrow) uint8_t[sInfo.nLength];
        bCopied = *ppList != nullptr;
        if (bCopied) {
            // Every byte is copied but only whole records are counted: 100 bytes of 32-byte
            // records give 3.
            std::memcpy(*ppList, sInfo.pData, sInfo.nLength);
            *pnCount = sInfo.nLength / nRecordSize;
        }
    }
    pIBlock->Unlock();
    return bCopied;
}
