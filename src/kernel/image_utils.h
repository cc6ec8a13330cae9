// Image files, cut-outs and compressed images of surfaces.
#pragma once

#include <cstdint>
#include <vector>

#include "kernel/surface.h"
#include "kernel/surface_pool.h"
#include "qxld/qxld_types.h"

// Thread safety: every function may be called from any thread at the same time; the
// surfaces given are only read. Two calls writing the same path race like any two writers.
namespace QxImageUtils {

// Writes the image to szPath; the file type comes from the extension, case ignored:
// ".bmp", ".png", ".tif" or ".tiff". Colour formats are written as colour (BGRA keeps its
// alpha except in BMP, YUYV is decoded first); grey and the raw Bayer layouts are written
// as one-channel grey (the mosaic as the sensor gave it). With a positive *pResolution the
// picture is resized first. 0 on success; QXLD_E_INVALID_ARG for null arguments or an
// unreadable surface; QXLD_E_NOT_SUPPORTED for another extension; QXLD_E_FAILED when the
// file cannot be written.
int SaveImage(const char* szPath, IQxSurface* pISurface, const SQxVideoResolution* pResolution = nullptr);
int SaveImage(const char* szPath, const SQxLdImageData* pImage);

// Reads a BMP, PNG, TIFF or JPEG file (8 or 16 bits per channel; 16 bits are cut to their high
// byte) into a new surface: one channel gives Mono8, three BGR24, four BGRA32. The header is
// checked first as CompressData2Surface checks it (same pixel cap, other containers refused).
// 0 on success; QXLD_E_INVALID_ARG for null arguments; QXLD_E_OPEN_FAILED when the file is
// missing, not an image or refused; QXLD_E_NO_MEMORY when no surface can be had.
int LoadImage(const char* szPath, IQxSurfacePool* pIPool, IQxSurface** ppIOut);

// A new surface holding the part of pISrc inside rcClip (nLeft, nTop inclusive; nRight,
// nBottom exclusive), clamped to the image. The cut-out keeps the format (a Bayer layout
// is renamed when the cut starts on an odd column or row, so the colours stay right; a YUYV
// cut is widened to even columns) and its origin is the source origin plus the cut's
// top-left corner. False with *ppIOut null when nothing of the rectangle lies in the image.
bool ClipImage(IQxSurface* pISrc, IQxSurfacePool* pIPool, const SQxLdROIRect& rcClip, IQxSurface** ppIOut);

// Decodes a compressed image (PNG, BMP, TIFF or JPEG) into a new surface as LoadImage does.
// The size is taken from the container's header before anything is decoded: a size of
// (0, 0) takes it, any other size must equal it, and a picture of more than 2^27 pixels is
// refused, so a few bytes claiming a huge picture allocate nothing. Headers a decoder could
// read otherwise than this check (a TIFF with two width or height entries or one of another
// type or count, a JPEG with stray bytes or markers before its frame header) and other
// containers are refused as well, since their size cannot be checked first. False with *ppIOut null on bad
// data or another size (logged).
bool CompressData2Surface(const void* pData, uint32_t nLength, const SQxLd2DPoint& sSize, IQxSurfacePool* pIPool,
                          IQxSurface** ppIOut);

// The surface as PNG bytes (written as SaveImage writes a ".png"); the encoder side of
// CompressData2Surface. False on an unreadable surface.
bool CompressSurface2Data(IQxSurface* pISurface, std::vector<uint8_t>* pvetOut);

}  // namespace QxImageUtils
