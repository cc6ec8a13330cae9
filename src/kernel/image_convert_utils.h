// Pixel-format conversion of surfaces and the bridge to the public image record.
#pragma once

#include <cstdint>

#include "kernel/surface.h"
#include "kernel/surface_pool.h"
#include "qxld/qxld_types.h"

// Formats: RGB24, BGR24, BayerRG8/GB8/GR8/BG8, Mono8, BGRA32, YUV422 (YUYV), each way.
// - Bayer layouts are demosaiced bilinearly; a colour picture becomes Bayer by sampling each
//   position's own colour.
// - Grey = 0.299 R + 0.587 G + 0.114 B; grey to colour repeats the value; alpha written is 255.
// - YUYV is BT.601 video range (Y 16..235), one U and V per pixel pair (their mean when
//   encoding); YUYV images need an even width.
// - Resizing uses area averaging when shrinking and bilinear interpolation when growing,
//   done on the decoded colour picture (so a Bayer image stays a valid Bayer image).
// Thread safety: every function may be called from any thread at the same time; the
// surfaces given are only read.
namespace QxImageConvertUtils {

// A new surface (one reference in *ppIOut) holding pISrc in format eType, resized to
// *pTarget when that is given with a positive width and height different from the source.
// The new surface keeps the source's origin, frame index, time stamp, encoder value and
// tags; its rows have no padding. pIPool may be null (the surface then has memory of its
// own). False with *ppIOut null when nothing was converted: eType 0, the same format and
// size, a null or unlockable source, an unknown format, an image too small for its format,
// or no memory; the caller then keeps using the source.
bool ConvertImage(uint32_t eType, IQxSurfacePool* pIPool, IQxSurface* pISrc, const SQxVideoResolution* pTarget,
                  IQxSurface** ppIOut);
bool ConvertImage(uint32_t eType, IQxSurfacePool* pIPool, IQxSurface* pISrc, IQxSurface** ppIOut);

// Fills the record from the surface: size, origin (nOffsetX/Y), format, 8 bits, channels,
// byte size, and pData pointing at the surface's own pixels (valid while the caller holds
// the surface). 0 on success; QXLD_E_INVALID_ARG for null arguments or a surface that
// cannot be locked; QXLD_E_NOT_SUPPORTED for a surface whose rows are padded (the record
// has no pitch). The record is zero-filled first.
int Surface2LdImage(IQxSurface* pISurface, SQxLdImageData* pImage);

// A new surface holding a copy of the record's pixels (format, size and origin from the
// record). 0 on success; QXLD_E_INVALID_ARG for a null argument or a record whose sizes do
// not agree; QXLD_E_NO_MEMORY when no surface can be had.
int LdImage2Surface(const SQxLdImageData* pImage, IQxSurfacePool* pIPool, IQxSurface** ppIOut);

}  // namespace QxImageConvertUtils
