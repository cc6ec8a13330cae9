/* Parcel records of the logistics callback: one record per measured box, with the code
 * texts and image cut-outs the logistics tool adds to it. The SDK owns every array and
 * surface a record points to; the host only reads them during the callback.
 *
 * Threads: records only, no calls. */
#ifndef QXLD_LOGISTICS_H
#define QXLD_LOGISTICS_H

#include "qxld_platform.h"
#include "qxld_types.h"

/* Opaque image surface of the SDK, held behind an image record. */
#ifdef __cplusplus
class IQxSurface;
#else
typedef struct IQxSurface IQxSurface;
#endif

/* One decoded code. */
typedef struct SQxLogisticsCodeInfo {
    char szText[256];          /* decoded text, NUL-terminated */
    QxLdBool bHasImage;        /* sImage holds the code's picture */
    uint8_t reserved[7];
    SQxLdImageData sImage;
    IQxSurface* pISurface;     /* the surface behind sImage (one reference), null when none */
} SQxLogisticsCodeInfo;
QXLD_STATIC_ASSERT(sizeof(SQxLogisticsCodeInfo) == 312, "SQxLogisticsCodeInfo is 312 bytes");
QXLD_STATIC_ASSERT(offsetof(SQxLogisticsCodeInfo, bHasImage) == 256, "SQxLogisticsCodeInfo.bHasImage");
QXLD_STATIC_ASSERT(offsetof(SQxLogisticsCodeInfo, sImage) == 264, "SQxLogisticsCodeInfo.sImage");
QXLD_STATIC_ASSERT(offsetof(SQxLogisticsCodeInfo, pISurface) == 304, "SQxLogisticsCodeInfo.pISurface");

/* One box as the head measured it. Box value 3 comes first: that is the order of the record,
 * not of the head's message. Corners and points carry the scan's begin offset in x. */
typedef struct SQxLogisticsObjInfo {
    float fBoxValue3;
    float fBoxValue0;
    float fBoxValue1;
    float fBoxValue2;
    SQxLd3DPoint sCorner[8];
    SQxLd3DPoint* pPoints;             /* the box's points, null when nPointCount is 0 */
    uint32_t nPointCount;
    uint32_t reserved0;
    SQxLogisticsCodeInfo* pCodeInfoA;  /* first list of decoded codes */
    uint32_t nCodeInfoACount;
    uint32_t reserved1;
    SQxLogisticsCodeInfo* pCodeInfoB;  /* second list of decoded codes */
    uint32_t nCodeInfoBCount;
    QxLdBool bHasClipImage;            /* sClipImage holds a cut-out of the box */
    uint8_t reserved2[3];
    SQxLdImageData sClipImage;
    IQxSurface* pIClipSurface;         /* the surface behind sClipImage (one reference) */
} SQxLogisticsObjInfo;
QXLD_STATIC_ASSERT(sizeof(SQxLogisticsObjInfo) == 304, "SQxLogisticsObjInfo is 304 bytes");
QXLD_STATIC_ASSERT(offsetof(SQxLogisticsObjInfo, sCorner) == 16, "SQxLogisticsObjInfo.sCorner");
QXLD_STATIC_ASSERT(offsetof(SQxLogisticsObjInfo, pPoints) == 208, "SQxLogisticsObjInfo.pPoints");
QXLD_STATIC_ASSERT(offsetof(SQxLogisticsObjInfo, nPointCount) == 216, "SQxLogisticsObjInfo.nPointCount");
QXLD_STATIC_ASSERT(offsetof(SQxLogisticsObjInfo, pCodeInfoA) == 224, "SQxLogisticsObjInfo.pCodeInfoA");
QXLD_STATIC_ASSERT(offsetof(SQxLogisticsObjInfo, nCodeInfoACount) == 232, "SQxLogisticsObjInfo.nCodeInfoACount");
QXLD_STATIC_ASSERT(offsetof(SQxLogisticsObjInfo, pCodeInfoB) == 240, "SQxLogisticsObjInfo.pCodeInfoB");
QXLD_STATIC_ASSERT(offsetof(SQxLogisticsObjInfo, nCodeInfoBCount) == 248, "SQxLogisticsObjInfo.nCodeInfoBCount");
QXLD_STATIC_ASSERT(offsetof(SQxLogisticsObjInfo, bHasClipImage) == 252, "SQxLogisticsObjInfo.bHasClipImage");
QXLD_STATIC_ASSERT(offsetof(SQxLogisticsObjInfo, sClipImage) == 256, "SQxLogisticsObjInfo.sClipImage");
QXLD_STATIC_ASSERT(offsetof(SQxLogisticsObjInfo, pIClipSurface) == 296, "SQxLogisticsObjInfo.pIClipSurface");

#endif
