/* Laser lines handed to the host's laser callbacks.
 *
 * Threads: records only, no calls. */
#ifndef QXLD_LASER_H
#define QXLD_LASER_H

#include "qxld_points.h"
#include "qxld_types.h"

QXLD_BEGIN_DECLS

/* One laser line (or one batch of lines) for the extended laser callback. The point records
 * are of the result data type the callback receives; every pointer is valid only during the
 * callback. pIResult is the SDK's result object of the line (null in batches). */
typedef struct SQxLdLaserLineDataEx {
    const void* p3DPoints;
    const void* p2DPoints;
    uint32_t nPointCnt;
    uint32_t reserved0;
    double dTotleStep;      /* travel up to this line */
    double dStep;           /* travel of this line */
    uint64_t nFrameIndex;
    uint64_t nTimeStamp;
    uint32_t nEncoderValue;
    float fSwingAngle;
    QxLdBool bSwingTurn;    /* the swing scan reversed at this frame */
    uint8_t reserved1[7];
    SQxLdImageData* pLeftImage;   /* null when the line has no left image */
    SQxLdImageData* pRightImage;
    SQxLdImageData* pCenterImage; /* colour image */
    void* pIResult;
} SQxLdLaserLineDataEx;
QXLD_STATIC_ASSERT(sizeof(SQxLdLaserLineDataEx) == 104, "SQxLdLaserLineDataEx is 104 bytes");
QXLD_STATIC_ASSERT(offsetof(SQxLdLaserLineDataEx, dTotleStep) == 24, "SQxLdLaserLineDataEx.dTotleStep");
QXLD_STATIC_ASSERT(offsetof(SQxLdLaserLineDataEx, nEncoderValue) == 56, "SQxLdLaserLineDataEx.nEncoderValue");
QXLD_STATIC_ASSERT(offsetof(SQxLdLaserLineDataEx, bSwingTurn) == 64, "SQxLdLaserLineDataEx.bSwingTurn");
QXLD_STATIC_ASSERT(offsetof(SQxLdLaserLineDataEx, pLeftImage) == 72, "SQxLdLaserLineDataEx.pLeftImage");
QXLD_STATIC_ASSERT(offsetof(SQxLdLaserLineDataEx, pIResult) == 96, "SQxLdLaserLineDataEx.pIResult");

/* The same line with the tear data of heads that deliver it (zero where the line has none):
 * for each of the two parts a 16-bit value, the data and its element count. */
typedef struct SQxLdLaserTearDataEx {
    const void* p3DPoints;
    const void* p2DPoints;
    uint32_t nPointCnt;
    uint32_t reserved0;
    double dTotleStep;
    double dStep;
    uint64_t nFrameIndex;
    uint64_t nTimeStamp;
    uint32_t nEncoderValue;
    float fSwingAngle;
    QxLdBool bSwingTurn;
    uint8_t reserved1[7];
    uint32_t nFirstValue;
    uint32_t nSecondValue;
    const void* pFirstData;
    const void* pSecondData;
    uint32_t nFirstCount;
    uint32_t nSecondCount;
} SQxLdLaserTearDataEx;
QXLD_STATIC_ASSERT(sizeof(SQxLdLaserTearDataEx) == 104, "SQxLdLaserTearDataEx is 104 bytes");
QXLD_STATIC_ASSERT(offsetof(SQxLdLaserTearDataEx, nFirstValue) == 72, "SQxLdLaserTearDataEx.nFirstValue");
QXLD_STATIC_ASSERT(offsetof(SQxLdLaserTearDataEx, pFirstData) == 80, "SQxLdLaserTearDataEx.pFirstData");
QXLD_STATIC_ASSERT(offsetof(SQxLdLaserTearDataEx, nFirstCount) == 96, "SQxLdLaserTearDataEx.nFirstCount");
QXLD_STATIC_ASSERT(offsetof(SQxLdLaserTearDataEx, nSecondCount) == 100, "SQxLdLaserTearDataEx.nSecondCount");

/* Laser callback: SQxLd3DPosition and SQxLd2DPosition records, their count, the time stamp,
 * the travel up to the line and of the line, the images (null when absent), user data. */
typedef void (*QxLdLaserCallBack)(const SQxLd3DPosition* p3DPoints, const SQxLd2DPosition* p2DPoints,
                                  uint32_t nPointCount, uint64_t nTimeStamp, double dTotleStep, double dStep,
                                  const SQxLdImageData* pLeftImage, const SQxLdImageData* pRightImage,
                                  void* pUserData);
/* Extended laser callback: the result data type (EQxResultDataType), an SQxLdLaserLineDataEx
 * or, with the tear format chosen, an SQxLdLaserTearDataEx, user data. */
typedef void (*QxLdLaserExCallBack)(int32_t eDataType, const void* pLine, void* pUserData);

QXLD_END_DECLS

#endif
