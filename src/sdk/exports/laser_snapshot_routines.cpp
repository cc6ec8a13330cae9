/*
 * Turns the laser tool's cached lines into the plain blocks a snapshot hands out, and makes the
 * images that go with them. The lines are only read: one routine walks their 2D records for an
 * extent, which the clip routine can take as its rectangle, and another joins their 3D records
 * into one list. The data type number selects the record layout, so it must be the type the lines
 * were cached with. The routines share no state, and the caller frees each block they return.
 */
#include "sdk/exports/laser_snapshot_routines.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "kernel/log.h"
#include "qxld/qxld_errors.h"

namespace qxexp {

namespace {

// Bytes of one 3D record by result data type (0 for an unknown type).
uint32_t PointRecordSize(int eDataType)
{
    static const uint32_t k3DSize[7] = {32, 12, 16, 16, 16, 32, 32};
    // The bound must match the table's length; a new type needs an entry and a higher limit
    // together.
    return eDataType >= 0 && eDataType <= 6 ? k3DSize[eDataType] : 0;
}

// Bytes per pixel by image type; 0 for a type no empty image is made of.
uint32_t ChannelsOf(uint32_t eImageType)
{
    switch (eImageType) {
    case 3: case 4: case 5: case 6: case 7: return 1;
    case 1: case 2: return 3;
    case 9: return 4;
    default: return 0;
    }
}

}  // namespace

SQxLdImageData _createEmptySQxLdImage(SQxVideoResolution sResolution, uint32_t eImageType)
{
    SQxLdImageData sImage{};
    const uint32_t nChannels = ChannelsOf(eImageType);
    // A negative size becomes 0 here, as the cast alone would make it a huge unsigned number.
    sImage.nWidth = static_cast<uint32_t>(std::max(0, sResolution.nWidth));
    sImage.nHeight = static_cast<uint32_t>(std::max(0, sResolution.nHeight));
    sImage.eImageType = eImageType;
    sImage.nBitsPerChannel = 8;
    sImage.nChannels = static_cast<uint8_t>(nChannels);
    // The product is taken in 64 bits: 65536 by 65536 with one channel would wrap to 0 in 32 bits.
    // Above UINT32_MAX no buffer is made, because the size field could not hold the number.
    const uint64_t nBytes = uint64_t{sImage.nWidth} * sImage.nHeight * nChannels;
    if (nBytes != 0 && nBytes <= UINT32_MAX) {
        sImage.pData = static_cast<uint8_t*>(std::calloc(nBytes, 1));
        sImage.nDataSize = sImage.pData != nullptr ? static_cast<uint32_t>(nBytes) : 0;
    }
    return sImage;
}

int _get2DImageRectFromPointCloud(int eDataType, uint32_t nLineCnt, const SQxCachedLaserLine* pLines,
                                  int32_t* pRect)
{
    // The minima start high and the maxima at 0, so the first usable record replaces both minima.
    // Records at (12, 40) and (30, 8) end as {12, 30, 8, 40}.
    pRect[0] = pRect[2] = 9999;
    pRect[1] = pRect[3] = 0;
    if (eDataType < 0 || eDataType > 6) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "_get2DImageRectFromPointCloud: Invalid DataType: %d", eDataType);
        pRect[0] = pRect[1] = pRect[2] = pRect[3] = 0;
        return QXLD_E_RESULT_TYPE;
    }
    // Type 0 has 2D records of 20 bytes with the column at byte 4; the other types use 16 bytes
    // and start with it. Record 3 of type 0 is thus read at 3 * 20 + 4 = 64.
    const size_t nSize = eDataType == 0 ? 20 : 16;
    const size_t nOffset = eDataType == 0 ? 4 : 0;
    for (uint32_t i = 0; pLines != nullptr && i < nLineCnt; ++i) {
        const auto* p2D = static_cast<const uint8_t*>(pLines[i].p2DPoints);
        for (uint32_t k = 0; p2D != nullptr && k < pLines[i].nPointCnt; ++k) {
            int32_t xy[2];
            // Copying the two numbers out avoids reading them through a pointer that may not be
            // aligned for an int.
            std::memcpy(xy, p2D + k * nSize + nOffset, sizeof(xy));
            if (xy[0] < 0 || xy[1] < 0) {
                continue;
            }
            pRect[0] = std::min(pRect[0], xy[0]);
            pRect[1] = std::max(pRect[1], xy[0]);
            pRect[2] = std::min(pRect[2], xy[1]);
            pRect[3] = std::max(pRect[3], xy[1]);
        }
    }
    // Only the minima need this, since untouched maxima are already 0.
    for (int i : {0, 2}) {
        if (pRect[i] == 9999) {
            pRect[i] = 0;
        }
    }
    return 0;
}

int _getClipImageFromSourceImage(const SQxLdImageData* pSource, const int32_t* pRect, SQxLdImageData** ppClip)
{
    if (pSource == nullptr || pRect == nullptr || ppClip == nullptr) {
        return QXLD_E_NULL_OUTPUT;
    }
    // Never read outside the source, whatever the points said.
    const auto nSrcWidth = static_cast<int64_t>(pSource->nWidth);
    const auto nSrcHeight = static_cast<int64_t>(pSource->nHeight);
    // Left is clamped first because it is the lower bound for right, which keeps the width from
    // going negative. On a 640 wide source, 600 to 700 becomes 600 to 640, and 50 to 20 becomes 50
    // to 50, an empty clip.
    const int64_t nLeft = std::clamp<int64_t>(pRect[0], 0, nSrcWidth);
    const int64_t nRight = std::clamp<int64_t>(pRect[1], nLeft, nSrcWidth);
    const int64_t nTop = std::clamp<int64_t>(pRect[2], 0, nSrcHeight);
    const int64_t nBottom = std::clamp<int64_t>(pRect[3], nTop, nSrcHeight);
    auto* pClip = static_cast<SQxLdImageData*>(std::calloc(1, sizeof(SQxLdImageData)));
    if (pClip == nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "_getClipImageFromSourceImage: malloc SQxLdImageData Failed");
        return QXLD_E_NO_MEMORY;
    }
    pClip->nOffsetX = static_cast<uint32_t>(nLeft);
    pClip->nOffsetY = static_cast<uint32_t>(nTop);
    // Clearing the two low bits rounds down: from 10 to 101 is 91 columns, of which 88 are kept.
    // The columns are lost on the right, so the offset stays valid.
    pClip->nWidth = static_cast<uint32_t>(nRight - nLeft) & ~3u;
    pClip->nHeight = static_cast<uint32_t>(nBottom - nTop);
    pClip->eImageType = pSource->eImageType;
    pClip->nBitsPerChannel = pSource->nBitsPerChannel;
    pClip->nChannels = pSource->nChannels;
    const size_t nChannels = pSource->nChannels;
    // Rows are packed without padding, at one byte per channel, in the source and in the clip
    // alike.
    const size_t nRowBytes = size_t{pClip->nWidth} * nChannels;
    const size_t nSrcRowBytes = static_cast<size_t>(nSrcWidth) * nChannels;
    const size_t nBytes = nRowBytes * pClip->nHeight;
    // A source whose buffer is shorter than its size says gives no pixels.
    const bool bSourceWhole = pSource->pData != nullptr && pSource->nDataSize >= nSrcRowBytes * nSrcHeight;
    if (nBytes == 0 || !bSourceWhole) {
        // No pixels: a record with a size would send the host reading a buffer it has not.
        pClip->nWidth = 0;
        pClip->nHeight = 0;
    } else {
        pClip->pData = static_cast<uint8_t*>(std::calloc(nBytes, 1));
        if (pClip->pData == nullptr) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "_getClipImageFromSourceImage: malloc pClipImage->pBuffer Failed");
            std::free(pClip);
            *ppClip = nullptr;
            return QXLD_E_NO_MEMORY;
        }
        pClip->nDataSize = static_cast<uint32_t>(nBytes);
        // The copy goes row by row because a source row is usually longer than a clip row; each
        // one starts at the left offset of its own source row.
        for (uint32_t r = 0; r < pClip->nHeight; ++r) {
            std::memcpy(pClip->pData + r * nRowBytes,
                        pSource->pData + (static_cast<size_t>(nTop) + r) * nSrcRowBytes + static_cast<size_t>(nLeft) * nChannels,
                        nRowBytes);
        }
    }
    *ppClip = pClip;
    return 0;
}

int _getPointListFormLaserLineList(int eDataType, uint32_t nLineCnt, const SQxCachedLaserLine* pLines,
                                   int* pnPointCnt, void** ppPointList)
{
    *pnPointCnt = 0;
    *ppPointList = nullptr;
    const size_t nSize = PointRecordSize(eDataType);
    size_t nTotal = 0;
    for (uint32_t i = 0; pLines != nullptr && i < nLineCnt; ++i) {
        // The copy loop below leaves out the same lines. If the two tests differed, the copy would
        // run past the list or leave zeroed records in it.
        nTotal += pLines[i].p3DPoints != nullptr ? pLines[i].nPointCnt : 0;
    }
    // An unknown type has record size 0 and so ends here as an empty result with code 0.
    if (nSize == 0 || nTotal == 0) {
        return 0;
    }
    if (nTotal > static_cast<size_t>(INT32_MAX)) {
        return QXLD_E_NO_MEMORY;
    }
    auto* pList = static_cast<uint8_t*>(std::calloc(nTotal, nSize));
    if (pList == nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "_getPointListFormLaserLineList: malloc pPointList Failed");
        return QXLD_E_NO_MEMORY;
    }
    size_t nAt = 0;
    // The line pointer needs no test here, as a total above 0 proves it is not null. For lines of
    // 3 and 2 points of type 1, at 12 bytes each, the list has 60 bytes and the second line starts
    // at byte 36.
    for (uint32_t i = 0; i < nLineCnt; ++i) {
        if (pLines[i].p3DPoints != nullptr && pLines[i].nPointCnt != 0) {
            std::memcpy(pList + nAt * nSize, pLines[i].p3DPoints, pLines[i].nPointCnt * nSize);
            nAt += pLines[i].nPointCnt;
        }
    }
    *pnPointCnt = static_cast<int>(nTotal);
    *ppPointList = pList;
    return 0;
}

}  // namespace qxexp
