// Conversion of a frame's raw 3D records into output point types 0..7: decoding (full 16-byte
// records, 8-byte profile records, compressed stream), projection into image pixels, the
// pre-/convert/post matrices, after-processing, height compensation, y flip, row ordering and
// decimation. One instance per output type and encoding, each a tight loop over contiguous
// arrays without allocation or virtual calls per point.
//
// Thread-safety: the functions are reentrant; the caller owns the output arrays.
#pragma once

#include <cstddef>
#include <cstdint>

#include "head/frames/laser_after_proc_param.h"
#include "head/point_convert_param.h"
#include "qxld/qxld_points.h"

// Height compensation entry: lower <= z < upper adds the correction to z.
struct SQxHeightCompensation {
    float fLowerZ;
    float fUpperZ;
    float fCorrection;
};

// A locked 3-byte colour image for point colours; pixel (column, row) of the sensor frame is
// at pPixels + (row - nOriY) * nPitch + 3 * (column - nOriX).
struct SQxPointColorImage {
    const uint8_t* pPixels;
    int32_t nWidth;
    int32_t nHeight;
    int32_t nPitch;
    int32_t nOriX;
    int32_t nOriY;
    bool bThreeBytes;  // pixel format 2; other formats give no colour
};

// Places a head point into the colour image (the point convertor); writes (-1, -1) when it
// cannot.
using QxColorPixelFn = void (*)(void* pContext, const float* pXYZ, SQxLd2DPoint& pixel);

// Raw 3D data of one frame as the head sent it, bounded by nDataBytes.
struct SQxRawPoints {
    const uint8_t* pData;
    size_t nDataBytes;
    uint32_t nPointCount;    // records (full or profile) or compressed records
    bool bProfile;           // 8-byte (y, z) records
    uint32_t nFirstPartSize; // raw points of the first part of a profile frame
    int32_t eCompressType;   // 0 records, 1 compressed stream
};

struct SQxPointConvertInputs {
    const SQxPointConvertParam* pParam;
    const SQxLaserResultAfterProcParam* pAfterProc;
    const SQxHeightCompensation* pCompensation;
    int32_t nCompensationCount;
    bool bBin;           // bin mode: the projection input's y is doubled
    bool bCMode;         // the head has a C-mode calibration
    bool bGreyColor;     // colour words carry a grey value
    bool bColorFromImage;
    QxColorPixelFn pfnColorPixel;  // may be null
    void* pColorPixelContext;
    const SQxPointColorImage* pColorImage;  // may be null
};

struct SQxPointConvertOutputs {
    void* p3D;
    void* p2D;
    uint32_t nCapacity;  // records each array holds
    uint16_t nPart1Kept; // profile frames: kept points of the first and second part
    uint16_t nPart2Kept;
};

// Bytes of one 3D and one 2D record of a type; 0 for a type outside 0..7.
uint32_t QxPoint3DRecordSize(int32_t nType);
uint32_t QxPoint2DRecordSize(int32_t nType);

// Records the conversion may write at most: the raw count, or end - first rows with row
// ordering on; 0 when the row range is impossible.
uint32_t QxPointConvertMaxRecords(const SQxLaserResultAfterProcParam& after, uint32_t nRawCount);

// Converts the raw points into records of nType. Returns the records written (after row
// ordering and decimation). Converts nothing (0) for a type outside 0..7, an unknown encoding,
// an impossible row range (first > end) or when the outputs cannot hold the maximum above.
// A decimation step below 1 counts as 1. Reading stops at the end of the raw data.
int32_t QxConvertRawPoints(int32_t nType, const SQxRawPoints& raw, const SQxPointConvertInputs& in,
                           SQxPointConvertOutputs& out);

// Decodes up to nMaxPoints points of a compressed stream into xyz triples (test and debug
// use). Returns the points decoded; a record that would pass the end ends the stream.
uint32_t QxDecodeCompressedPoints(const uint8_t* pData, size_t nBytes, uint32_t nMaxPoints, float* pXYZ);
