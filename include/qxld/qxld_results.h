/* Results of the detection tools other than the laser line, as their callbacks hand them to
 * the host. Every record, array and image a callback receives belongs to the SDK and is valid
 * only while the callback runs; the host copies what it keeps.
 *
 * Threads: records only, no calls. */
#ifndef QXLD_RESULTS_H
#define QXLD_RESULTS_H

#include "qxld_circle_mark.h"
#include "qxld_logistics.h"
#include "qxld_platform.h"
#include "qxld_types.h"

QXLD_BEGIN_DECLS

/* One circle of a circle object in space: its value, its position, two triples the head
 * adds, and its points, each with a second triple the head adds (not projected). */
typedef struct SQxLd3DCircleResult {
    float fValue;
    SQxLd3DPointF sPoint;
    SQxLd3DPointF sExtra1;
    SQxLd3DPointF sExtra2;
    SQxLd3DPointF* pPointList;
    SQxLd3DPointF* pExtraList;
    int32_t nPointCount;      /* entries in each of the two lists */
    uint32_t reserved;
} SQxLd3DCircleResult;
QXLD_STATIC_ASSERT(sizeof(SQxLd3DCircleResult) == 64, "SQxLd3DCircleResult is 64 bytes");
QXLD_STATIC_ASSERT(offsetof(SQxLd3DCircleResult, pPointList) == 40, "SQxLd3DCircleResult.pPointList");
QXLD_STATIC_ASSERT(offsetof(SQxLd3DCircleResult, nPointCount) == 56, "SQxLd3DCircleResult.nPointCount");

/* The same circle projected into the left and right images. */
typedef struct SQxLd2DCircleResult {
    double dValue;
    SQxLd2DPoint sLeftPoint;
    SQxLd2DPoint sRightPoint;
    SQxLd2DPoint* pLeftPointList;
    SQxLd2DPoint* pRightPointList;
    int32_t nPointCount;
    uint32_t reserved;
} SQxLd2DCircleResult;
QXLD_STATIC_ASSERT(sizeof(SQxLd2DCircleResult) == 48, "SQxLd2DCircleResult is 48 bytes");
QXLD_STATIC_ASSERT(offsetof(SQxLd2DCircleResult, pLeftPointList) == 24, "SQxLd2DCircleResult.pLeftPointList");
QXLD_STATIC_ASSERT(offsetof(SQxLd2DCircleResult, nPointCount) == 40, "SQxLd2DCircleResult.nPointCount");

/* One match of a circle template (several circles for concentric templates). The two info
 * blocks are the head's, handed on unchanged; the 2D record has the same id, blocks and order. */
typedef struct SQxLd3DCircleObjectResult {
    int32_t nID;
    uint8_t sInfo1[16];
    uint8_t sInfo2[16];
    uint32_t reserved0;
    SQxLd3DCircleResult* pCircle;
    int32_t nCircleCount;
    uint32_t reserved1;
} SQxLd3DCircleObjectResult;
QXLD_STATIC_ASSERT(sizeof(SQxLd3DCircleObjectResult) == 56, "SQxLd3DCircleObjectResult is 56 bytes");
QXLD_STATIC_ASSERT(offsetof(SQxLd3DCircleObjectResult, pCircle) == 40, "SQxLd3DCircleObjectResult.pCircle");
QXLD_STATIC_ASSERT(offsetof(SQxLd3DCircleObjectResult, nCircleCount) == 48, "SQxLd3DCircleObjectResult.nCircleCount");

typedef struct SQxLd2DCircleObjectResult {
    int32_t nID;
    uint8_t sInfo1[16];
    uint8_t sInfo2[16];
    uint32_t reserved0;
    SQxLd2DCircleResult* pCircle;
    int32_t nCircleCount;
    uint32_t reserved1;
} SQxLd2DCircleObjectResult;
QXLD_STATIC_ASSERT(sizeof(SQxLd2DCircleObjectResult) == 56, "SQxLd2DCircleObjectResult is 56 bytes");
QXLD_STATIC_ASSERT(offsetof(SQxLd2DCircleObjectResult, pCircle) == 40, "SQxLd2DCircleObjectResult.pCircle");

/* One laser line of a divided-rebar block: its points, its place along the travel and the
 * head block it came from. */
typedef struct SQxLaserLineData {
    SQxLd3DPosition* p3DPoints;
    SQxLd2DPosition* p2DPoints;
    int32_t nPointCount;
    uint32_t reserved0;
    double dX;                /* position along the travel */
    double dStep;             /* travel since the previous recorded line */
    int64_t nFrameIndex;
    int64_t nTimeStamp;
    uint32_t nEncoderValue;   /* low 32 bits */
    uint32_t reserved1[3];
} SQxLaserLineData;
QXLD_STATIC_ASSERT(sizeof(SQxLaserLineData) == 72, "SQxLaserLineData is 72 bytes");
QXLD_STATIC_ASSERT(offsetof(SQxLaserLineData, dX) == 24, "SQxLaserLineData.dX");
QXLD_STATIC_ASSERT(offsetof(SQxLaserLineData, nFrameIndex) == 40, "SQxLaserLineData.nFrameIndex");
QXLD_STATIC_ASSERT(offsetof(SQxLaserLineData, nEncoderValue) == 56, "SQxLaserLineData.nEncoderValue");

/* One colour mark of a stereo frame. The id stays the same from frame to frame while the
 * tool follows the marks; the image positions are whole pixels (cut toward zero); the
 * rectangles are left, right, top, bottom in each image. */
typedef struct SQxLdColorMarkResult {
    int32_t nId;
    uint32_t reserved; /* 0 */
    double dX;
    double dY;
    double dZ;
    int32_t nLeftU;
    int32_t nLeftV;
    int32_t nRightU;
    int32_t nRightV;
    int32_t nLeftRect[4];
    int32_t nRightRect[4];
} SQxLdColorMarkResult;
QXLD_STATIC_ASSERT(sizeof(SQxLdColorMarkResult) == 80, "SQxLdColorMarkResult is 80 bytes");
QXLD_STATIC_ASSERT(offsetof(SQxLdColorMarkResult, dX) == 8, "SQxLdColorMarkResult.dX");
QXLD_STATIC_ASSERT(offsetof(SQxLdColorMarkResult, dZ) == 24, "SQxLdColorMarkResult.dZ");
QXLD_STATIC_ASSERT(offsetof(SQxLdColorMarkResult, nLeftU) == 32, "SQxLdColorMarkResult.nLeftU");
QXLD_STATIC_ASSERT(offsetof(SQxLdColorMarkResult, nRightV) == 44, "SQxLdColorMarkResult.nRightV");
QXLD_STATIC_ASSERT(offsetof(SQxLdColorMarkResult, nLeftRect) == 48, "SQxLdColorMarkResult.nLeftRect");
QXLD_STATIC_ASSERT(offsetof(SQxLdColorMarkResult, nRightRect) == 64, "SQxLdColorMarkResult.nRightRect");

/* A list of records of the tool's own layout. */
typedef struct SQxLdResultList {
    const void* pData; /* first element, null when nCount is 0 */
    int32_t nCount;
    uint32_t reserved;
} SQxLdResultList;
QXLD_STATIC_ASSERT(sizeof(SQxLdResultList) == 16, "SQxLdResultList is 16 bytes");
QXLD_STATIC_ASSERT(offsetof(SQxLdResultList, nCount) == 8, "SQxLdResultList.nCount");

/* The lines of one divided-rebar block. */
typedef struct SQxLdDivRebarBlockData {
    int32_t nReserved;        /* 0 */
    uint32_t reserved0;
    const void* pBlockData;   /* the block's line records (SQxLaserLineData) */
    int32_t nBlockCount;      /* number of line records */
    uint32_t reserved1;
} SQxLdDivRebarBlockData;
QXLD_STATIC_ASSERT(sizeof(SQxLdDivRebarBlockData) == 24, "SQxLdDivRebarBlockData is 24 bytes");
QXLD_STATIC_ASSERT(offsetof(SQxLdDivRebarBlockData, pBlockData) == 8, "SQxLdDivRebarBlockData.pBlockData");
QXLD_STATIC_ASSERT(offsetof(SQxLdDivRebarBlockData, nBlockCount) == 16, "SQxLdDivRebarBlockData.nBlockCount");

/* Bits of SQxLdLogisticsResultData.nDataFlag. */
#define QXLD_LOGISTICS_HAS_POINTS 0x1u
#define QXLD_LOGISTICS_HAS_OBJECTS 0x2u
#define QXLD_LOGISTICS_HAS_IMAGE 0x4u

/* One frame of a logistics head. Fields whose bit is clear are zero. */
typedef struct SQxLdLogisticsResultData {
    uint32_t nDataFlag;                   /* QXLD_LOGISTICS_HAS_... */
    uint32_t reserved0;
    uint64_t nTimeStamp;                  /* with points */
    uint64_t nEncoderValue;               /* with points; 32 significant bits */
    const SQxLd3DPosition* p3DPositions;  /* the frame's points */
    int32_t n3DPositionCnt;
    uint32_t reserved1;
    double dTotleStep;                    /* travel up to this frame */
    int32_t nObjCount;                    /* with objects: box records of the finished parcel */
    uint32_t reserved2;
    const SQxLogisticsObjInfo* pObjects;
    QxLdBool bAdditionFlag;               /* the parcel's travel count restarted */
    uint8_t reserved3[7];
    const SQxLdImageData* pImage;         /* colour image of the frame, null without one */
    uint32_t nImageTag;                   /* first tag of the colour image; 0 without image */
    uint32_t reserved4;
} SQxLdLogisticsResultData;
QXLD_STATIC_ASSERT(sizeof(SQxLdLogisticsResultData) == 88, "SQxLdLogisticsResultData is 88 bytes");
QXLD_STATIC_ASSERT(offsetof(SQxLdLogisticsResultData, nTimeStamp) == 8, "SQxLdLogisticsResultData.nTimeStamp");
QXLD_STATIC_ASSERT(offsetof(SQxLdLogisticsResultData, nEncoderValue) == 16, "SQxLdLogisticsResultData.nEncoderValue");
QXLD_STATIC_ASSERT(offsetof(SQxLdLogisticsResultData, p3DPositions) == 24, "SQxLdLogisticsResultData.p3DPositions");
QXLD_STATIC_ASSERT(offsetof(SQxLdLogisticsResultData, n3DPositionCnt) == 32, "SQxLdLogisticsResultData.n3DPositionCnt");
QXLD_STATIC_ASSERT(offsetof(SQxLdLogisticsResultData, dTotleStep) == 40, "SQxLdLogisticsResultData.dTotleStep");
QXLD_STATIC_ASSERT(offsetof(SQxLdLogisticsResultData, nObjCount) == 48, "SQxLdLogisticsResultData.nObjCount");
QXLD_STATIC_ASSERT(offsetof(SQxLdLogisticsResultData, pObjects) == 56, "SQxLdLogisticsResultData.pObjects");
QXLD_STATIC_ASSERT(offsetof(SQxLdLogisticsResultData, bAdditionFlag) == 64, "SQxLdLogisticsResultData.bAdditionFlag");
QXLD_STATIC_ASSERT(offsetof(SQxLdLogisticsResultData, pImage) == 72, "SQxLdLogisticsResultData.pImage");
QXLD_STATIC_ASSERT(offsetof(SQxLdLogisticsResultData, nImageTag) == 80, "SQxLdLogisticsResultData.nImageTag");

typedef struct SQxLdIntList {
    uint32_t nCount;
    uint32_t reserved;
    int32_t* pData;    /* nCount values */
} SQxLdIntList;
QXLD_STATIC_ASSERT(sizeof(SQxLdIntList) == 16, "SQxLdIntList is 16 bytes");
QXLD_STATIC_ASSERT(offsetof(SQxLdIntList, pData) == 8, "SQxLdIntList.pData");

/* One object of the 3D-object tool in space. An object the result has no such part for is all
 * zero (bFilled 0). Lists are null when their count is 0. */
typedef struct SQxLd3DObjectResult {
    uint64_t reserved0;
    SQxLd3DPoint* pGrabPoint;
    uint32_t bFilled;
    uint32_t reserved1;
    SQxLd3DPoint* pPoints;
    uint32_t nPointCount;
    uint32_t reserved2;
    uint64_t* pEdges;        /* 8-byte edge records as the tool made them */
    uint32_t nEdgeCount;
    uint32_t reserved3;
    SQxLdIntList* pPanels;   /* one list of values per panel */
    uint32_t nPanelCount;
    uint32_t reserved4;
} SQxLd3DObjectResult;
QXLD_STATIC_ASSERT(sizeof(SQxLd3DObjectResult) == 72, "SQxLd3DObjectResult is 72 bytes");
QXLD_STATIC_ASSERT(offsetof(SQxLd3DObjectResult, pGrabPoint) == 8, "SQxLd3DObjectResult.pGrabPoint");
QXLD_STATIC_ASSERT(offsetof(SQxLd3DObjectResult, bFilled) == 16, "SQxLd3DObjectResult.bFilled");
QXLD_STATIC_ASSERT(offsetof(SQxLd3DObjectResult, pPoints) == 24, "SQxLd3DObjectResult.pPoints");
QXLD_STATIC_ASSERT(offsetof(SQxLd3DObjectResult, nPointCount) == 32, "SQxLd3DObjectResult.nPointCount");
QXLD_STATIC_ASSERT(offsetof(SQxLd3DObjectResult, pEdges) == 40, "SQxLd3DObjectResult.pEdges");
QXLD_STATIC_ASSERT(offsetof(SQxLd3DObjectResult, nEdgeCount) == 48, "SQxLd3DObjectResult.nEdgeCount");
QXLD_STATIC_ASSERT(offsetof(SQxLd3DObjectResult, pPanels) == 56, "SQxLd3DObjectResult.pPanels");
QXLD_STATIC_ASSERT(offsetof(SQxLd3DObjectResult, nPanelCount) == 64, "SQxLd3DObjectResult.nPanelCount");

/* The same object in the left and right images. */
typedef struct SQxLd2DObjectResult {
    SQxLd2DPoint* pLeftGrabPoint;
    SQxLd2DPoint* pRightGrabPoint;
    uint32_t bFilled;
    uint32_t reserved0;
    SQxLd2DPoint* pLeftPoints;
    SQxLd2DPoint* pRightPoints;
    uint32_t nPointCount;    /* of each of the two lists */
    uint32_t reserved1;
    uint64_t* pEdges;
    uint32_t nEdgeCount;
    uint32_t reserved2;
    SQxLdIntList* pPanels;
    uint32_t nPanelCount;
    uint32_t reserved3;
} SQxLd2DObjectResult;
QXLD_STATIC_ASSERT(sizeof(SQxLd2DObjectResult) == 80, "SQxLd2DObjectResult is 80 bytes");
QXLD_STATIC_ASSERT(offsetof(SQxLd2DObjectResult, pRightGrabPoint) == 8, "SQxLd2DObjectResult.pRightGrabPoint");
QXLD_STATIC_ASSERT(offsetof(SQxLd2DObjectResult, bFilled) == 16, "SQxLd2DObjectResult.bFilled");
QXLD_STATIC_ASSERT(offsetof(SQxLd2DObjectResult, pLeftPoints) == 24, "SQxLd2DObjectResult.pLeftPoints");
QXLD_STATIC_ASSERT(offsetof(SQxLd2DObjectResult, pRightPoints) == 32, "SQxLd2DObjectResult.pRightPoints");
QXLD_STATIC_ASSERT(offsetof(SQxLd2DObjectResult, nPointCount) == 40, "SQxLd2DObjectResult.nPointCount");
QXLD_STATIC_ASSERT(offsetof(SQxLd2DObjectResult, pEdges) == 48, "SQxLd2DObjectResult.pEdges");
QXLD_STATIC_ASSERT(offsetof(SQxLd2DObjectResult, nEdgeCount) == 56, "SQxLd2DObjectResult.nEdgeCount");
QXLD_STATIC_ASSERT(offsetof(SQxLd2DObjectResult, pPanels) == 64, "SQxLd2DObjectResult.pPanels");
QXLD_STATIC_ASSERT(offsetof(SQxLd2DObjectResult, nPanelCount) == 72, "SQxLd2DObjectResult.nPanelCount");

/* The two object records under the names of the 3D-object tool's getters. */
typedef SQxLd2DObjectResult SQxLd3DObject2DResult;
typedef SQxLd3DObjectResult SQxLd3DObject3DResult;

/* Work states of the aggregate and grain tools. */
#define QXLD_WORK_STATE_UNKNOWN 0
#define QXLD_WORK_STATE_BEGIN 1
#define QXLD_WORK_STATE_WORK 2
#define QXLD_WORK_STATE_END 3

/* Logistics states of a frame: 1 a parcel begins, 2 inside a parcel, 3 the parcel ends. */
typedef void (*QxLdLogisticsCallBack)(int32_t nState, const SQxLdLogisticsResultData* pData, void* pUserData);
typedef void (*QxLdAggregateCallBack)(int32_t nWorkState, const SQxLd3DPosition* pPoints, uint32_t nCount,
                                      void* pUserData);
/* Both arrays hold nCount records. */
typedef void (*QxLdCircleCallBack)(const SQxLd3DCircleObjectResult* p3DResult,
                                   const SQxLd2DCircleObjectResult* p2DResult, uint32_t nCount,
                                   const SQxLdImageData* pLeftImage, const SQxLdImageData* pRightImage,
                                   void* pUserData);
typedef void (*QxLdColorMarkCallBack)(const SQxLdColorMarkResult* pMarks, uint32_t nCount,
                                      const SQxLdImageData* pLeftImage, const SQxLdImageData* pRightImage,
                                      void* pUserData);
typedef void (*QxLdDivRebarCallBack)(const SQxLdDivRebarBlockData* pBlock, void* pUserData);
/* The frame's laser points, the points kept for the grains, the work state, the grain records. */
typedef void (*QxLdGrainsCallBack)(const SQxLdResultList* pLaserPoints, const SQxLdResultList* pProcPoints,
                                   int32_t nWorkState, const SQxLdResultList* pGrains, void* pUserData);
typedef void (*QxLdCircleMarkCallBack)(const SQxCircleMarkPosInfo* pMarks, uint32_t nCount, void* pUserData);
/* Both arrays hold nCount entries, null when nCount is 0. */
typedef void (*QxLd3DObjectCallBack)(const SQxLd3DObjectResult* p3DObjects, const SQxLd2DObjectResult* p2DObjects,
                                     uint32_t nCount, void* pUserData);

QXLD_END_DECLS

#endif
