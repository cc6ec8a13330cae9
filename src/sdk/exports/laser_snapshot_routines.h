// The snapshot's own routines over the laser tool's cached lines: an empty image, the image
// extent of the lines' 2D records, a clip of a colour image, and the flat point list. Every
// block they hand out comes from malloc.
#pragma once

#include <cstdint>

#include "detect/detect_laser.h"
#include "qxld/qxld_types.h"

namespace qxexp {

// A zero-filled image of the size and type (channels 1 for types 3 to 7, 3 for 1 and 2, 4 for
// 9); its buffer is missing (size 0) for another type or when the allocation failed.
SQxLdImageData _createEmptySQxLdImage(SQxVideoResolution sResolution, uint32_t eImageType);
// Image extent of the lines' 2D records as {smallest column, largest column, smallest row,
// largest row}; records with a negative column or row are skipped, and no usable record gives
// zeros. -79957 (all zeros) for a type outside 0 to 6.
int _get2DImageRectFromPointCloud(int eDataType, uint32_t nLineCnt, const SQxCachedLaserLine* pLines,
                                  int32_t* pRect);
// A new image of the source's pixels inside the rectangle, which is first clamped to the
// source; the width is reduced to a multiple of 4. -59985 for a null argument, -79950 when an
// allocation fails (output null).
int _getClipImageFromSourceImage(const SQxLdImageData* pSource, const int32_t* pRect, SQxLdImageData** ppClip);
// All lines' 3D records of the type back to back in line order. -79950 when the allocation
// fails (count 0, list null).
int _getPointListFormLaserLineList(int eDataType, uint32_t nLineCnt, const SQxCachedLaserLine* pLines,
                                   int* pnPointCnt, void** ppPointList);

}  // namespace qxexp
