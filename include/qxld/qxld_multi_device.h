/* Records of a group of laser heads that scan one object side by side and hand out one fused
 * profile per frame.
 *
 * Threads: records only, no calls. */
#ifndef QXLD_MULTI_DEVICE_H
#define QXLD_MULTI_DEVICE_H

#include "qxld_platform.h"

/* Calibration of one head of a group: where its points lie in the master head's frame.
 * dConvertMatrix is a 3x4 transform, row by row: x' = m0 x + m1 y + m2 z + m3,
 * y' = m4 x + m5 y + m6 z + m7, z' = m8 x + m9 y + m10 z + m11 (m7 is the head's Y offset).
 * dYRange holds the lower and upper Y bound of the head's points; the bounds are off when the
 * lower is not above -99999999 and the upper not below 99999999. */
typedef struct SQxLdMulDevCalibInfo {
    QxLdDeviceHandle hDevice; /* the head the record belongs to */
    double dConvertMatrix[12];
    double dYRange[2];
} SQxLdMulDevCalibInfo;
QXLD_STATIC_ASSERT(sizeof(SQxLdMulDevCalibInfo) == 120, "SQxLdMulDevCalibInfo is 120 bytes");
QXLD_STATIC_ASSERT(offsetof(SQxLdMulDevCalibInfo, dConvertMatrix) == 8, "SQxLdMulDevCalibInfo.dConvertMatrix");
QXLD_STATIC_ASSERT(offsetof(SQxLdMulDevCalibInfo, dYRange) == 104, "SQxLdMulDevCalibInfo.dYRange");

/* One frame of a re-fusion: the frame's fused points with the new calibration and its travel.
 * The point arrays belong to the tool's kept frame and stay valid until that frame is fused
 * again or released; p3DPoints holds nPointCnt records of the result data type, p2DPoints the
 * matching image points. */
typedef struct SQxLdReFusionFrame {
    const void* p3DPoints;
    const void* p2DPoints;
    int32_t nPointCnt;
    uint32_t reserved0;
    double dTotleStep;     /* total travel of the frame (the X offset of its points) */
    double dStep;          /* travel of this frame */
    uint64_t nFrameIndex;
    uint64_t nTimeStamp;   /* microseconds */
    uint32_t nEncoderValue;
    float fSwingAngle;
    QxLdBool bSwingTurn;
    uint8_t reserved1[7];
} SQxLdReFusionFrame;
QXLD_STATIC_ASSERT(sizeof(SQxLdReFusionFrame) == 72, "SQxLdReFusionFrame is 72 bytes");
QXLD_STATIC_ASSERT(offsetof(SQxLdReFusionFrame, nPointCnt) == 16, "SQxLdReFusionFrame.nPointCnt");
QXLD_STATIC_ASSERT(offsetof(SQxLdReFusionFrame, dTotleStep) == 24, "SQxLdReFusionFrame.dTotleStep");
QXLD_STATIC_ASSERT(offsetof(SQxLdReFusionFrame, dStep) == 32, "SQxLdReFusionFrame.dStep");
QXLD_STATIC_ASSERT(offsetof(SQxLdReFusionFrame, nFrameIndex) == 40, "SQxLdReFusionFrame.nFrameIndex");
QXLD_STATIC_ASSERT(offsetof(SQxLdReFusionFrame, nTimeStamp) == 48, "SQxLdReFusionFrame.nTimeStamp");
QXLD_STATIC_ASSERT(offsetof(SQxLdReFusionFrame, nEncoderValue) == 56, "SQxLdReFusionFrame.nEncoderValue");
QXLD_STATIC_ASSERT(offsetof(SQxLdReFusionFrame, fSwingAngle) == 60, "SQxLdReFusionFrame.fSwingAngle");
QXLD_STATIC_ASSERT(offsetof(SQxLdReFusionFrame, bSwingTurn) == 64, "SQxLdReFusionFrame.bSwingTurn");
/* The same 72 bytes under the name of a laser line of a point cloud; they also begin the
 * record of the extended laser callback (SQxLdLaserLineDataEx). */
typedef SQxLdReFusionFrame SQxLdLaserLineData;

/* The frames of a re-fusion, in the order the scan delivered them. pFrames is allocated by the
 * tool and given back through its release. */
typedef struct SQxLdReFusionPointCloud {
    int32_t nFrameCnt;
    int32_t eResultDataType;
    SQxLdReFusionFrame* pFrames;
} SQxLdReFusionPointCloud;
QXLD_STATIC_ASSERT(sizeof(SQxLdReFusionPointCloud) == 16, "SQxLdReFusionPointCloud is 16 bytes");
QXLD_STATIC_ASSERT(offsetof(SQxLdReFusionPointCloud, eResultDataType) == 4, "SQxLdReFusionPointCloud.eResultDataType");
QXLD_STATIC_ASSERT(offsetof(SQxLdReFusionPointCloud, pFrames) == 8, "SQxLdReFusionPointCloud.pFrames");

#endif
