/* The counter tool of a Dalbox control box: the box counts pieces (bars, rods) under its laser
 * line. Begin it with a counting mode, configure it, start counting with a laser callback and
 * stop with the count, which the host frees with QxLd_ReleaseCounterRes.
 *
 * Codes: 0 success; -60000 QxLd_Init missing; -79995 null handle; -89995 no counter tool (the
 * exports after begin reach the tool of flag 1 only); -89996 the tool cannot be made (no
 * Dalbox box); -80000 a device that is no Dalbox box; -79978 null callback; -59985 null
 * out-pointer; -79950 no memory for the count; -79989 no current result; other codes come from
 * the box.
 *
 * Threads: every call may run at the same time from several host threads; an end or stop waits for
 * the tool's callback in progress (inside it an end is refused, a stop is not waited for), so the
 * host holds no lock its callback takes while it ends or stops the tool. */
#ifndef QXLD_COUNTER_H
#define QXLD_COUNTER_H

#include "qxld_laser.h"
#include "qxld_platform.h"
#include "qxld_types.h"

QXLD_BEGIN_DECLS

/* One count of the box. Items and the summary are the box's 56-byte records, unchanged. */
typedef struct SQxLdCounterResult {
    int32_t nCount;              /* item records */
    uint32_t reserved0;
    uint8_t* pItems;             /* nCount x 56 bytes, null when nCount is 0 */
    uint64_t nTimeStamp;
    uint32_t nReserved;          /* 0 */
    uint8_t reserved1[20];
    uint8_t byFirstItemTail[24]; /* bytes 32 to 55 of the first item; zero without items */
    uint8_t bySummary[56];       /* the count's summary block */
    SQxLdImageData sImage;       /* the count's image, its pixels owned by the record; zero without one */
} SQxLdCounterResult;
QXLD_STATIC_ASSERT(sizeof(SQxLdCounterResult) == 168, "SQxLdCounterResult is 168 bytes");
QXLD_STATIC_ASSERT(offsetof(SQxLdCounterResult, pItems) == 8, "SQxLdCounterResult.pItems");
QXLD_STATIC_ASSERT(offsetof(SQxLdCounterResult, nTimeStamp) == 16, "SQxLdCounterResult.nTimeStamp");
QXLD_STATIC_ASSERT(offsetof(SQxLdCounterResult, nReserved) == 24, "SQxLdCounterResult.nReserved");
QXLD_STATIC_ASSERT(offsetof(SQxLdCounterResult, byFirstItemTail) == 48, "SQxLdCounterResult.byFirstItemTail");
QXLD_STATIC_ASSERT(offsetof(SQxLdCounterResult, bySummary) == 72, "SQxLdCounterResult.bySummary");
QXLD_STATIC_ASSERT(offsetof(SQxLdCounterResult, sImage) == 128, "SQxLdCounterResult.sImage");

/* Flag 0 begins the box's other counting mode, which no other export of the family reaches;
 * it stays until the device closes. */
QXLD_API int QxLd_BeginDetectCounter(QxLdDeviceHandle hDevice, unsigned char byFlag);
QXLD_API void QxLd_EndDetectCounter(QxLdDeviceHandle hDevice);
QXLD_API int QxLd_ConfigCounterRunSpeedValue(QxLdDeviceHandle hDevice, double dSpeed);
QXLD_API int QxLd_CounterConfigDetectRange(QxLdDeviceHandle hDevice, unsigned int nFront, unsigned int nBack);
/* The 8 bytes go to the box unchanged. No SDK or handle test: a missing tool answers -89995. */
QXLD_API int QxLd_CounterConfigMarkSize(QxLdDeviceHandle hDevice, uint64_t nMarkSize);
/* Flag 1 sends 0 to the box, every other flag 1. */
QXLD_API int QxLd_EnableSimpleResultMode(QxLdDeviceHandle hDevice, unsigned char byFlag);
QXLD_API int QxLd_SetCounterDetectMode(QxLdDeviceHandle hDevice, int nMode);
QXLD_API int QxLd_DetectCounterLaser(QxLdDeviceHandle hDevice, int nValue);
/* Direction 0 counts the travel with +|speed|, any other with -|speed|. */
QXLD_API int QxLd_CounterStartFromLaser(QxLdDeviceHandle hDevice, int nDirection, QxLdLaserCallBack fnCallBack,
                                        void* pUserData);
/* Stops counting (always, once the tool was found) and hands out the count in a new record. */
QXLD_API int QxLd_CounterStopLaserGetRes(QxLdDeviceHandle hDevice, SQxLdCounterResult** ppResult);
/* Frees the record and sets *ppResult to null; null does nothing. */
QXLD_API void QxLd_ReleaseCounterRes(SQxLdCounterResult** ppResult);
QXLD_API int QxLd_GetCounterLaser2DResult(QxLdDeviceHandle hDevice, SQxLd2DPosition* pPoints, int* pnCapacity);
QXLD_API int QxLd_GetCounterLaser3DResult(QxLdDeviceHandle hDevice, SQxLd3DPosition* pPoints, int* pnCapacity);
QXLD_API int QxLd_GetCounterLaserResultPointCount(QxLdDeviceHandle hDevice);

QXLD_END_DECLS

#endif
