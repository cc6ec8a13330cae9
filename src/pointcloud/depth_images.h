// Depth-map, grey and depth TIFF images of point lists (qxld_point_images.h gives the pictures,
// the files and the codes). The TIFF files go through the image codec module, loaded on the
// first file. Pure functions; thread-safe (two writers of one path race like any two).
#pragma once

#include <cstdint>

#include "kernel/surface.h"
#include "kernel/surface_pool.h"
#include "qxld/qxld_point_images.h"

namespace QxDepthImages {

// Size of the depth map of the points (any bit depth).
int GetDepthMapImageSize(uint32_t eDataType, const void* pData, uint32_t nPointCnt, const SQxDepthMapImgCtlPara* pPara,
                         uint32_t* pnWidth, uint32_t* pnHeight);
// Draws into the record's buffer (pData, nDataSize, nWidth and nHeight set by the caller, the
// size GetDepthMapImageSize gave) and fills the format fields. QXLD_E_INVALID_ARG when the
// buffer's size is not width x height x bytes per pixel.
int GenerateDepthMapImage(uint32_t eDataType, const void* pData, uint32_t nPointCnt, const SQxDepthMapImgCtlPara* pPara,
                          SQxLdImageData* pImage);
// A new Mono8 surface; fValue is the pixel size (below 1e-7: the longer side 1024 pixels) and
// receives the size used.
int GenerateGrayImage(uint32_t eDataType, const void* pData, uint32_t nPointCnt, float& fValue, IQxSurfacePool* pIPool,
                      IQxSurface** ppISurface);

int SaveDepthMapTiffImage(const char* szPath, uint32_t nWidth, uint32_t nHeight, uint32_t eDataType, const void* pData);
int LoadDepthMapTiffImage(const char* szPath, uint32_t* pnWidth, uint32_t* pnHeight, SQxLd3DPointF* pPoints,
                          uint32_t* pnPointCnt);

// A 16-bit grey PNG of nWidth x nHeight words (the codec module's writer).
int SaveGray16Png(const char* szPath, uint32_t nWidth, uint32_t nHeight, const uint16_t* pWords);

}  // namespace QxDepthImages
