// The shape records of a Dalbox head's result packets and their public forms. A packet record
// is read in place (little-endian doubles); only the fields named here are read.
//   point record, 104 bytes: left image x, y at 8, 16; right image x, y at 32, 40; x, y, z in
//                            space at 56, 64, 72.
//   line, 216 bytes:      start point at 0, end point at 104, the line's value at 208.
//   rectangle, 448 bytes: corners at 0, 104, 208, 312; one value per corner at 416 + 8 i.
//   triangle, 336 bytes:  vertices at 0, 104, 208; one value per vertex at 312 + 8 i.
#pragma once

#include <cstdint>

#include "qxld/qxld_shapes.h"

constexpr uint32_t kQxShapePointSize = 104;
constexpr uint32_t kQxLineRecordSize = 216;
constexpr uint32_t kQxRectRecordSize = 448;
constexpr uint32_t kQxTriangleRecordSize = 336;

// Each fills both public records from one packet record at p.
void QxDecodeLineRecord(const uint8_t* p, SQxLd2DLineResult* p2D, SQxLd3DLineResult* p3D);
void QxDecodeRectRecord(const uint8_t* p, SQxLd2DRectResult* p2D, SQxLd3DRectResult* p3D);
void QxDecodeTriangleRecord(const uint8_t* p, SQxLd2DTriangleResult* p2D, SQxLd3DTriangleResult* p3D);

class IQxSurface;
class IQxSurfacePool;

// The compressed image that ends a result packet into *ppISurface (left null when there are no
// bytes, no pool, or the bytes do not decode).
void QxDecodePacketImage(const uint8_t* pData, uint32_t nLength, IQxSurfacePool* pIPool, IQxSurface** ppISurface);
