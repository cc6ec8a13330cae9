/* The depth after-processing tool: laser profiles in, a depth picture out, block by block.
 *
 * Each QxLd_CloudPointAfterProc pushes one profile (SQxLdPointProfile): it becomes one row of
 * an 8-bit picture QxLd_SetCloudPointAPImageWidth columns wide. A point's column is
 * (x - fXStart) / (fXEnd - fXStart) x width, truncated (points outside the window are left
 * out); its grey level is (z - fNearDist) / fZStep, truncated and clamped to 1..255 (with
 * the base-line mode on, the column's base line is subtracted from z first); 0 means no point.
 * A later point on the same pixel wins. Every nRowsPerBlock rows (the first begin value, 0
 * read as 1) and at the end of the run, the callback receives the block's picture and its row
 * count, on the thread that pushed the profile; the picture is valid during the call only.
 *
 * With eRangeMode 2 the tool's head fills in the depth range before every begin and every
 * parameter read: fNearDist and fFarDist from the head's detection ROI pair, calibration and
 * fixed disparity, fZStep = (far - near) / 255 in single precision, and fYStep from the laser
 * tool's travel per frame (or the tool's own measure when that is larger). The head is the one
 * attached by handle (with the laser tool begun on it), or the master head of an attached
 * multi-head laser tool; a single-head laser tool alone gives no head and changes nothing.
 *
 * Codes: -59993 a null tool; -79995 a handle that gives no head; -79980 a null laser tool;
 * -59998 a null out pointer or record; the tool's own codes otherwise (-59998 for a width of 0
 * or a base line of another length). A second begin replaces the first run's callback, and a
 * tool destroyed without an end lets go of its callback: neither leaks. The tool is used from
 * one host thread at a time.
 *
 * Threads: calls on different handles may run at the same time; one after-processing handle is used
 * by one host thread at a time (its calls are not guarded against each other). */
#ifndef QXLD_DEPTH_AP_H
#define QXLD_DEPTH_AP_H

#include "qxld_platform.h"
#include "qxld_point_images.h"
#include "qxld_types.h"

QXLD_BEGIN_DECLS

typedef void* QxLdCloudPointAPHandle;

typedef struct SQxDepthMapParam {
    int32_t eRangeMode; /* 2: the depth range comes from the attached head */
    float fXStart;      /* the X window of the picture's columns */
    float fXEnd;
    float fZStep;       /* depth per grey level */
    float fYStep;       /* travel per profile */
    float fNearDist;
    float fFarDist;
    uint32_t nReserved; /* kept as set */
} SQxDepthMapParam;
QXLD_STATIC_ASSERT(sizeof(SQxDepthMapParam) == 32, "SQxDepthMapParam is 32 bytes");

/* pBlock: rows of width bytes (Mono8); nRows: its row count. */
typedef void (*QxLdCloudPointAPCallBack)(const SQxLdImageData* pBlock, uintptr_t nRows, void* pUserData);

/* Null before QxLd_Init. */
QXLD_API QxLdCloudPointAPHandle QxLd_CreateCloudPointAPTool(void);
QXLD_API int QxLd_DestroyCloudPointAPTool(QxLdCloudPointAPHandle pIAP);
QXLD_API int QxLd_AttachHandleForCloudPointAP(QxLdCloudPointAPHandle pIAP, QxLdDeviceHandle hDevice);
/* pIDetectLaser: a laser tool the SDK handed out (such as the multi-head laser tool). */
QXLD_API int QxLd_AttachDetectToolForCloudPointAP(QxLdCloudPointAPHandle pIAP, void* pIDetectLaser);
QXLD_API int QxLd_DetachHandleForCloudPointAP(QxLdCloudPointAPHandle pIAP);
/* Sets the record and reads back what the tool keeps. */
QXLD_API int QxLd_SetCloudPointAPParam(QxLdCloudPointAPHandle pIAP, SQxDepthMapParam* pParam);
QXLD_API int QxLd_GetCloudPointAPParam(QxLdCloudPointAPHandle pIAP, SQxDepthMapParam* pParam);
QXLD_API int QxLd_SetCloudPointAPImageWidth(QxLdCloudPointAPHandle pIAP, uint32_t nWidth);
/* Rows made in the current (or last) run. */
QXLD_API int QxLd_GetCloudPointAPImageHeight(QxLdCloudPointAPHandle pIAP, uint32_t* pnHeight);
/* nCount floats, one per column (a count other than the picture's width is refused). */
QXLD_API int QxLd_SetCloudPointAPBaseLine(QxLdCloudPointAPHandle pIAP, const float* pBaseLine, uint32_t nCount);
QXLD_API int QxLd_EnableCloudPointAPBaseLineMode(QxLdCloudPointAPHandle pIAP, QxLdBool bEnable);
QXLD_API QxLdBool QxLd_IsEnableCloudPointAPBaseLineMode(QxLdCloudPointAPHandle pIAP);
/* nRowsPerBlock as above; nMaxRows ends the picture there (0: no end; later profiles are left
 * out); nReserved 0. The callback may be null. */
QXLD_API int QxLd_BeginCloudPointAfterProc(QxLdCloudPointAPHandle pIAP, uint32_t nRowsPerBlock, uint32_t nMaxRows,
                                           uint32_t nReserved, QxLdCloudPointAPCallBack pfnCallBack, void* pUserData);
QXLD_API int QxLd_CloudPointAfterProc(QxLdCloudPointAPHandle pIAP, const SQxLdPointProfile* pProfile);
QXLD_API int QxLd_EndCloudPointAfterProc(QxLdCloudPointAPHandle pIAP);

QXLD_END_DECLS

#endif
