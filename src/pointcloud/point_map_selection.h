// What a map tool keeps of one mapping: the records whose pixel falls inside the image, in
// their own layout and order, and the bounding box of those pixels; and the result both map
// tools hand out from it.
//
// Thread safety: owned by one tool, used by one caller at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "kernel/mem_block.h"
#include "kernel/surface_pool.h"

class CQxPointMapSelection {
public:
    void Clear();
    // Appends a copy of one record seen at (nCol, nRow); the copy stays writable until the next
    // Add or Clear.
    uint8_t* Add(const uint8_t* pRecord, uint32_t nSize, int32_t nCol, int32_t nRow);
    bool Empty() const { return m_vetSelected.empty(); }

    // The result surface (one reference): the image, or with bClip only the bounding box of the
    // selected pixels (the whole image when none was selected), rows without padding; and a block
    // of the selected records (one reference; null when none was selected).
    int MakeResult(IQxSurface* pIImage, IQxSurfacePool* pISurfacePool, IQxRandomMemBlockPool* pIMemPool, bool bClip,
                   IQxSurface** ppISurface, IQxMemBlock** ppIBlock) const;

private:
    std::vector<uint8_t> m_vetSelected;
    int32_t m_nBox[4] = {0, -1, 0, -1};  // left, right, top, bottom of the selected pixels
};

// A map result's records copied for the host (array new, as every record list the SDK hands
// out): *pnCount = the block's length / nRecordSize, truncated. A null or empty block gives
// null and 0; false (null, 0) when the copy cannot be allocated.
bool QxCopyMappedRecords(IQxMemBlock* pIBlock, uint32_t nRecordSize, uint8_t** ppList, uint32_t* pnCount);

// Whether a pixel lies in an image of that size.
inline bool QxPixelInside(int32_t nCol, int32_t nRow, uint32_t nWidth, uint32_t nHeight)
{
    return nCol >= 0 && nRow >= 0 && static_cast<uint32_t>(nCol) < nWidth && static_cast<uint32_t>(nRow) < nHeight;
}
