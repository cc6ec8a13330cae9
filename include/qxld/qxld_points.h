/* Output point types of laser results: every converted point yields one 3D record and one 2D
 * record (its pixel in the left and right images, or in the colour image) at the same index.
 *
 * Threads: records only, no calls. */
#ifndef QXLD_POINTS_H
#define QXLD_POINTS_H

#include "qxld_types.h"

/* Callers may pass any 32-bit value (unknown types convert nothing); the two outer values
 * give the enum the whole int32 range. */
typedef enum EQxResultDataType {
    keResultDataType_None = -1,
    keResultDataType_Position = 0,              /* SQxLd3DPosition + SQxLd2DPosition */
    keResultDataType_PointF = 1,                /* SQxLd3DPointF + SQxLd2DPointPair */
    keResultDataType_PointFPad = 2,             /* SQxLd3DPointFPad + SQxLd2DPointPair */
    keResultDataType_PointFColor = 3,           /* SQxLd3DPointFColor + SQxLd2DPointPair */
    keResultDataType_PointFColor2 = 4,          /* as 3 */
    keResultDataType_PointFColorIntensity = 5,  /* SQxLd3DPointFColorIntensity + SQxLd2DPointPair */
    keResultDataType_PointDColor = 6,           /* SQxLd3DPointDColor + SQxLd2DPointPair */
    keResultDataType_PositionF = 7,             /* SQxLd3DPosition + SQxLd2DPositionF */
    keResultDataType_Int32Range = 0x7FFFFFFF
} EQxResultDataType;

typedef struct SQxLd2DPointPair {
    SQxLd2DPoint sLeft;
    SQxLd2DPoint sRight;
} SQxLd2DPointPair;
QXLD_STATIC_ASSERT(sizeof(SQxLd2DPointPair) == 16, "SQxLd2DPointPair is 16 bytes");

/* Float image position of a point of type 7. */
typedef struct SQxLd2DPositionF {
    int32_t nIndex;
    float fLeftX;
    float fLeftY;
    float fRightX;
    float fRightY;
} SQxLd2DPositionF;
QXLD_STATIC_ASSERT(sizeof(SQxLd2DPositionF) == 20, "SQxLd2DPositionF is 20 bytes");

typedef struct SQxLd3DPointFPad {
    float fX;
    float fY;
    float fZ;
    uint32_t reserved;
} SQxLd3DPointFPad;
QXLD_STATIC_ASSERT(sizeof(SQxLd3DPointFPad) == 16, "SQxLd3DPointFPad is 16 bytes");

/* Colour word: grey heads hold the grey value (0..255); colour heads 0x00RRGGBB as the
 * colour image's three pixel bytes, first byte highest. */
typedef struct SQxLd3DPointFColor {
    float fX;
    float fY;
    float fZ;
    uint32_t nColor;
} SQxLd3DPointFColor;
QXLD_STATIC_ASSERT(sizeof(SQxLd3DPointFColor) == 16, "SQxLd3DPointFColor is 16 bytes");

typedef struct SQxLd3DPointFColorIntensity {
    float fX;
    float fY;
    float fZ;
    uint32_t nColor;
    float fIntensity;
    uint8_t reserved[12];
} SQxLd3DPointFColorIntensity;
QXLD_STATIC_ASSERT(sizeof(SQxLd3DPointFColorIntensity) == 32, "SQxLd3DPointFColorIntensity is 32 bytes");

typedef struct SQxLd3DPointDColor {
    double dX;
    double dY;
    double dZ;
    uint32_t nColor;
    uint32_t reserved;
} SQxLd3DPointDColor;
QXLD_STATIC_ASSERT(sizeof(SQxLd3DPointDColor) == 32, "SQxLd3DPointDColor is 32 bytes");

/* Coal statistics of a frame: five entries, of which the conversion fills the first. */
typedef struct SQxCoalStatisticsEntry {
    float fMean;
    uint32_t nPulseCount;
    uint32_t reserved;
} SQxCoalStatisticsEntry;
typedef struct SQxCoalStatistics {
    SQxCoalStatisticsEntry sEntry[5];
} SQxCoalStatistics;
QXLD_STATIC_ASSERT(sizeof(SQxCoalStatistics) == 60, "SQxCoalStatistics is 60 bytes");

#endif
