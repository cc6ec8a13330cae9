/* Records of the aggregate and grain tools as the host reads them: one particle's features,
 * a grading level, the mean values of a load and one counted grain.
 *
 * Threads: records only, no calls. */
#ifndef QXLD_BULK_H
#define QXLD_BULK_H

#include "qxld_platform.h"

QXLD_BEGIN_DECLS

/* One particle of the last load. */
typedef struct SQxLdAggregateFeature {
    int32_t nIndex;
    char szText1[128];
    char szText2[128];
    uint8_t reserved1[4];   /* not written */
    double dValues[6];
    float fValues[3];
    uint8_t nFlag;
    uint8_t reserved2[3];
    int32_t nValue328;
    int32_t nValue332;
    int32_t nValue336;
    int32_t nValue340;
} SQxLdAggregateFeature;
QXLD_STATIC_ASSERT(sizeof(SQxLdAggregateFeature) == 344, "SQxLdAggregateFeature is 344 bytes");
QXLD_STATIC_ASSERT(offsetof(SQxLdAggregateFeature, szText1) == 4, "SQxLdAggregateFeature.szText1");
QXLD_STATIC_ASSERT(offsetof(SQxLdAggregateFeature, szText2) == 132, "SQxLdAggregateFeature.szText2");
QXLD_STATIC_ASSERT(offsetof(SQxLdAggregateFeature, dValues) == 264, "SQxLdAggregateFeature.dValues");
QXLD_STATIC_ASSERT(offsetof(SQxLdAggregateFeature, fValues) == 312, "SQxLdAggregateFeature.fValues");
QXLD_STATIC_ASSERT(offsetof(SQxLdAggregateFeature, nFlag) == 324, "SQxLdAggregateFeature.nFlag");
QXLD_STATIC_ASSERT(offsetof(SQxLdAggregateFeature, nValue328) == 328, "SQxLdAggregateFeature.nValue328");
QXLD_STATIC_ASSERT(offsetof(SQxLdAggregateFeature, nValue332) == 332, "SQxLdAggregateFeature.nValue332");
QXLD_STATIC_ASSERT(offsetof(SQxLdAggregateFeature, nValue336) == 336, "SQxLdAggregateFeature.nValue336");
QXLD_STATIC_ASSERT(offsetof(SQxLdAggregateFeature, nValue340) == 340, "SQxLdAggregateFeature.nValue340");

/* One grading level; bytes 8 to 11 stay as the host left them. */
typedef struct SQxLdAggregateLevel {
    int32_t nValue1;
    int32_t nValue2;
    uint8_t reserved[4];
    float fValues[3];
} SQxLdAggregateLevel;
QXLD_STATIC_ASSERT(sizeof(SQxLdAggregateLevel) == 24, "SQxLdAggregateLevel is 24 bytes");
QXLD_STATIC_ASSERT(offsetof(SQxLdAggregateLevel, reserved) == 8, "SQxLdAggregateLevel.reserved");
QXLD_STATIC_ASSERT(offsetof(SQxLdAggregateLevel, fValues) == 12, "SQxLdAggregateLevel.fValues");

/* The two base-information texts and the four mean values of the last load. */
typedef struct SQxLdAggregateMean {
    char szBaseInfo1[128];
    char szBaseInfo2[128];
    float fMeans[4];
} SQxLdAggregateMean;
QXLD_STATIC_ASSERT(sizeof(SQxLdAggregateMean) == 272, "SQxLdAggregateMean is 272 bytes");
QXLD_STATIC_ASSERT(offsetof(SQxLdAggregateMean, szBaseInfo2) == 128, "SQxLdAggregateMean.szBaseInfo2");
QXLD_STATIC_ASSERT(offsetof(SQxLdAggregateMean, fMeans) == 256, "SQxLdAggregateMean.fMeans");

/* One counted grain, carried by the End Work grains result. */
typedef struct SQxLdGrainInfo {
    int32_t nIndex;      /* from 0 */
    float fValue3;       /* the module's third value */
    float fValue1;
    float fValue2;
    float fValue4;
    uint8_t reserved[28]; /* zero */
    uint8_t block[192];   /* the module's per-grain block: eight entries of 24 bytes */
} SQxLdGrainInfo;
QXLD_STATIC_ASSERT(sizeof(SQxLdGrainInfo) == 240, "SQxLdGrainInfo is 240 bytes");
QXLD_STATIC_ASSERT(offsetof(SQxLdGrainInfo, fValue3) == 4, "SQxLdGrainInfo.fValue3");
QXLD_STATIC_ASSERT(offsetof(SQxLdGrainInfo, fValue4) == 16, "SQxLdGrainInfo.fValue4");
QXLD_STATIC_ASSERT(offsetof(SQxLdGrainInfo, reserved) == 20, "SQxLdGrainInfo.reserved");
QXLD_STATIC_ASSERT(offsetof(SQxLdGrainInfo, block) == 48, "SQxLdGrainInfo.block");
/* The same record under the name of the grain records of the grains callback. */
typedef SQxLdGrainInfo SQxLaserGrainsData;

QXLD_END_DECLS

#endif
