// Images of the kernel layer: a reference-counted surface over the bytes of a memory block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/mem_block.h"
#include "kernel/unknown.h"
#include "qxld/qxld_types.h"

// What a surface is: size, row pitch, pixel format (EQxLdImageType) and where its first
// pixel lies in the full sensor frame it was cut from (0, 0 for a whole frame).
// nPitch 0 in a request means "rows without padding" (width x channels bytes).
struct SQxSurfaceDesc {
    uint32_t nFrameWidth;
    uint32_t nFrameHeight;
    uint32_t nPitch;
    uint32_t eSurfaceFormat;
    uint32_t nOriX;
    uint32_t nOriY;
};
static_assert(sizeof(SQxSurfaceDesc) == 24, "SQxSurfaceDesc is 24 bytes");
static_assert(offsetof(SQxSurfaceDesc, eSurfaceFormat) == 12, "format is the fourth word");

// Filled by IQxSurface::Lock; pData is valid until the matching Unlock.
// nDataSize = nPitch x nFrameHeight.
struct SQxSurfaceLock {
    uint32_t nFrameWidth;
    uint32_t nFrameHeight;
    uint32_t nPitch;
    uint32_t eSurfaceFormat;
    uint8_t* pData;
    uint32_t nDataSize;
    uint8_t nBitsPerChannel;  // 8 for every format we know
    uint8_t nChannels;        // bytes per pixel
    uint8_t reserved[2];
};
static_assert(sizeof(SQxSurfaceLock) == 32, "SQxSurfaceLock is 32 bytes");
static_assert(offsetof(SQxSurfaceLock, pData) == 16, "SQxSurfaceLock.pData");

// Thread safety: every call may be made from any thread. The description never changes.
// Lock/Unlock are counted, so several threads may read the pixels at once; writing the
// pixels is the business of the one producer that fills a new surface before handing it
// on. Frame index, time stamp, encoder value and tags are single atomic values.
class IQxSurface : public IQxUnknown {
public:
    static constexpr uint32_t kTagCount = 4;

    virtual bool GetDesc(SQxSurfaceDesc* pDesc) = 0;
    virtual bool Lock(SQxSurfaceLock* pLock) = 0;
    // Ends one Lock; an Unlock without a Lock does nothing.
    virtual void Unlock() = 0;

    // The position of the first pixel in the full frame (nOriX, nOriY of the description).
    virtual void GetOffset(uint32_t* pnX, uint32_t* pnY) = 0;

    // Tags 0..kTagCount-1, free for the producer; 0 until set. Out-of-range indices are
    // ignored by SetTag and read as 0.
    virtual void SetTag(uint32_t nIndex, uint32_t nValue) = 0;
    virtual uint32_t GetTag(uint32_t nIndex) = 0;

    virtual void SetFrameIndex(uint64_t nFrameIndex) = 0;
    virtual uint64_t GetFrameIndex() = 0;
    virtual void SetTimeStamp(uint64_t nTimeStamp) = 0;
    virtual uint64_t GetTimeStamp() = 0;
    virtual void SetEncoderCount(uint32_t nEncoder) = 0;
    virtual uint32_t GetEncoderCount() = 0;
    uint32_t GetEncoderValue() { return GetEncoderCount(); }
};

// Bytes per pixel of an EQxLdImageType; 0 for a format the kernel does not know.
uint8_t QxImageTypeChannels(uint32_t eImageType);

// Checks a description and fills in the pitch (0 -> width x channels) and the byte size.
// False for zero sizes, unknown formats, a pitch below width x channels, or a size that
// does not fit in 31 bits.
bool QxCompleteSurfaceDesc(SQxSurfaceDesc* pDesc, uint32_t* pnDataSize);

// A surface over a caller's pixel record (rows width x channels bytes, no padding, 8 bits
// per channel; nBitsPerChannel 0 is read as 8). The surface takes a reference on pIBlock,
// which must hold the pixels: the record's bytes must lie inside what the block's Lock
// reports. With a null block the caller keeps the pixels alive for the surface's whole
// life. False (and a log line) for a record whose size, format, channel count or byte size
// do not agree, or whose pixels lie outside the block.
bool QxCreateCustomSurface(const SQxLdImageData& sImage, IQxMemBlock* pIBlock, IQxSurface** ppISurface);

// Kernel use: a surface over pIBlock's bytes from nOffset on, described by sDesc (which
// QxCompleteSurfaceDesc must accept). Takes a reference on the block.
bool QxCreateBlockSurface(IQxMemBlock* pIBlock, uint32_t nOffset, const SQxSurfaceDesc& sDesc,
                          IQxSurface** ppISurface);

// Copies frame index, time stamp, encoder value and tags from one surface to another.
void QxCopySurfaceStamps(IQxSurface* pIFrom, IQxSurface* pITo);
