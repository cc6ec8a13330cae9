/* Position of one infrared circle mark, as the circle-mark callback and exports hand it out.
 * Bytes not named here are zero.
 *
 * Threads: records only, no calls. */
#ifndef QXLD_CIRCLE_MARK_H
#define QXLD_CIRCLE_MARK_H

#include "qxld_platform.h"

typedef struct SQxCircleMarkPosInfo {
    int32_t nSequenceID;   /* mark number the head gave; -1 for marks of a detection frame */
    uint8_t reserved0[12];
    double dX;
    double dY;
    double dZ;
    uint32_t nMarkWord;    /* mark value as the head reports it (detection frames) */
    uint8_t reserved1[124];
    int32_t nMarkID;       /* low 8 bits of the mark value, or the mark number */
    uint8_t reserved2[4];
} SQxCircleMarkPosInfo;
QXLD_STATIC_ASSERT(sizeof(SQxCircleMarkPosInfo) == 176, "SQxCircleMarkPosInfo is 176 bytes");
QXLD_STATIC_ASSERT(offsetof(SQxCircleMarkPosInfo, dX) == 16, "SQxCircleMarkPosInfo.dX");
QXLD_STATIC_ASSERT(offsetof(SQxCircleMarkPosInfo, dZ) == 32, "SQxCircleMarkPosInfo.dZ");
QXLD_STATIC_ASSERT(offsetof(SQxCircleMarkPosInfo, nMarkWord) == 40, "SQxCircleMarkPosInfo.nMarkWord");
QXLD_STATIC_ASSERT(offsetof(SQxCircleMarkPosInfo, nMarkID) == 168, "SQxCircleMarkPosInfo.nMarkID");

#endif
