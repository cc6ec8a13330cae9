/* Line, rectangle and triangle results of Dalbox heads that detect shapes by themselves. Each
 * shape comes twice: with whole-pixel positions in the left and right images (cut toward zero;
 * NaN gives 0, values beyond the int32 range its nearest end) and with its real coordinates
 * in space. The extra doubles are the head's own values per line, corner or vertex.
 *
 * Threads: records only, no calls. */
#ifndef QXLD_SHAPES_H
#define QXLD_SHAPES_H

#include "qxld_platform.h"
#include "qxld_types.h"

QXLD_BEGIN_DECLS

typedef struct SQxLd2DLineResult {
    int32_t nLeftStartX;
    int32_t nLeftStartY;
    int32_t nLeftEndX;
    int32_t nLeftEndY;
    int32_t nRightStartX;
    int32_t nRightStartY;
    int32_t nRightEndX;
    int32_t nRightEndY;
    double dValue;
} SQxLd2DLineResult;
QXLD_STATIC_ASSERT(sizeof(SQxLd2DLineResult) == 40, "SQxLd2DLineResult is 40 bytes");
QXLD_STATIC_ASSERT(offsetof(SQxLd2DLineResult, nRightStartX) == 16, "SQxLd2DLineResult.nRightStartX");
QXLD_STATIC_ASSERT(offsetof(SQxLd2DLineResult, dValue) == 32, "SQxLd2DLineResult.dValue");

typedef struct SQxLd3DLineResult {
    SQxLd3DPoint sStart;
    SQxLd3DPoint sEnd;
    double dValue;
} SQxLd3DLineResult;
QXLD_STATIC_ASSERT(sizeof(SQxLd3DLineResult) == 56, "SQxLd3DLineResult is 56 bytes");
QXLD_STATIC_ASSERT(offsetof(SQxLd3DLineResult, sEnd) == 24, "SQxLd3DLineResult.sEnd");
QXLD_STATIC_ASSERT(offsetof(SQxLd3DLineResult, dValue) == 48, "SQxLd3DLineResult.dValue");

/* Corners 0 to 3 in the left image, then in the right image. */
typedef struct SQxLd2DRectResult {
    SQxLd2DPoint sLeft[4];
    SQxLd2DPoint sRight[4];
    double dValue[4];
} SQxLd2DRectResult;
QXLD_STATIC_ASSERT(sizeof(SQxLd2DRectResult) == 96, "SQxLd2DRectResult is 96 bytes");
QXLD_STATIC_ASSERT(offsetof(SQxLd2DRectResult, sRight) == 32, "SQxLd2DRectResult.sRight");
QXLD_STATIC_ASSERT(offsetof(SQxLd2DRectResult, dValue) == 64, "SQxLd2DRectResult.dValue");

typedef struct SQxLd3DRectResult {
    SQxLd3DPoint sCorner[4];
    double dValue[4];
} SQxLd3DRectResult;
QXLD_STATIC_ASSERT(sizeof(SQxLd3DRectResult) == 128, "SQxLd3DRectResult is 128 bytes");
QXLD_STATIC_ASSERT(offsetof(SQxLd3DRectResult, dValue) == 96, "SQxLd3DRectResult.dValue");

/* Vertices 0 to 2 in the left image, then in the right image. */
typedef struct SQxLd2DTriangleResult {
    SQxLd2DPoint sLeft[3];
    SQxLd2DPoint sRight[3];
    double dValue[3];
} SQxLd2DTriangleResult;
QXLD_STATIC_ASSERT(sizeof(SQxLd2DTriangleResult) == 72, "SQxLd2DTriangleResult is 72 bytes");
QXLD_STATIC_ASSERT(offsetof(SQxLd2DTriangleResult, sRight) == 24, "SQxLd2DTriangleResult.sRight");
QXLD_STATIC_ASSERT(offsetof(SQxLd2DTriangleResult, dValue) == 48, "SQxLd2DTriangleResult.dValue");

typedef struct SQxLd3DTriangleResult {
    SQxLd3DPoint sVertex[3];
    double dValue[3];
} SQxLd3DTriangleResult;
QXLD_STATIC_ASSERT(sizeof(SQxLd3DTriangleResult) == 96, "SQxLd3DTriangleResult is 96 bytes");
QXLD_STATIC_ASSERT(offsetof(SQxLd3DTriangleResult, dValue) == 72, "SQxLd3DTriangleResult.dValue");

QXLD_END_DECLS

#endif
