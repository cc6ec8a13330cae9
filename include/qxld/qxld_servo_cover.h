/* The dust cover of a Kestrin head (linear actuator on the swing board) and its camera servo.
 *
 * Command exports return 0 or an error code: -60000 before QxLd_Init, -79995 for a null handle
 * or one that is no Kestrin head, -80000 when the head lacks the cover, -59998 for a null
 * pointer, -79993 for a servo index other than 0 (covered) and 1 (open). Query exports return
 * the value and write the code to the optional pStatus (null is allowed).
 *
 * Threads: every call may run at the same time as any other from several host threads on one
 * device; a setting read while another thread changes it comes back whole, old or new. */
#ifndef QXLD_SERVO_COVER_H
#define QXLD_SERVO_COVER_H

#include "qxld_platform.h"

QXLD_BEGIN_DECLS

/* Automatic cover control: step and total wait in milliseconds, brightness tolerance in
 * percent (12 bytes). */
typedef struct SQxLdAutoCoverControlParam {
    int32_t nStepMs;
    int32_t nTotalWaitMs;
    int32_t nTolerancePercent;
} SQxLdAutoCoverControlParam;
QXLD_STATIC_ASSERT(sizeof(SQxLdAutoCoverControlParam) == 12, "SQxLdAutoCoverControlParam is 12 bytes");

/* 0 once the handle resolved. */
QXLD_API int QxLd_EnableLinearActuatorCover(QxLdDeviceHandle hDevice, QxLdBool bEnable);
/* False with status 0 once the handle resolved. */
QXLD_API QxLdBool QxLd_IsEnableLinearActuatorCover(QxLdDeviceHandle hDevice, int* pStatus);
QXLD_API QxLdBool QxLd_IsSupportLinearActuatorCover(QxLdDeviceHandle hDevice, int* pStatus);
QXLD_API int QxLd_SetSupportLinearActuatorDevice(QxLdDeviceHandle hDevice, QxLdBool bFitted);
QXLD_API int QxLd_LinearActuatorFindZero(QxLdDeviceHandle hDevice);
QXLD_API int QxLd_LinearActuatorMFindZero(QxLdDeviceHandle hDevice);
QXLD_API int QxLd_LinearActuatorSaveClosePos(QxLdDeviceHandle hDevice);
/* The low byte (16 bits for the offset) reaches the head; the getters read it back unsigned,
 * -1 on failure, and a null handle gives -79995 even before QxLd_Init. */
QXLD_API int QxLd_SetOpenCoverRound(QxLdDeviceHandle hDevice, int nRound);
QXLD_API int QxLd_GetOpenCoverRound(QxLdDeviceHandle hDevice, int* pStatus);
QXLD_API int QxLd_SetDustOpenAngle(QxLdDeviceHandle hDevice, int nOpening);
QXLD_API int QxLd_GetDustOpenAngle(QxLdDeviceHandle hDevice, int* pStatus);
QXLD_API int QxLd_SetCloseCoverOffset(QxLdDeviceHandle hDevice, int nOffset);
QXLD_API int QxLd_GetCloseCoverOffset(QxLdDeviceHandle hDevice, int* pStatus);
QXLD_API int QxLd_SetAutoCoverControlParam(QxLdDeviceHandle hDevice, const SQxLdAutoCoverControlParam* pParam);
QXLD_API int QxLd_GetAutoCoverControlParam(QxLdDeviceHandle hDevice, SQxLdAutoCoverControlParam* pParam);

QXLD_API int QxLd_SetCameraServoPola(QxLdDeviceHandle hDevice, int nPolarity);
QXLD_API int QxLd_GetCameraServoPola(QxLdDeviceHandle hDevice, int* pnPolarity);
QXLD_API int QxLd_SetCameraServoStatusPlusWidth(QxLdDeviceHandle hDevice, int nIndex, int nWidth);
QXLD_API int QxLd_GetCameraServoStatusPlusWidth(QxLdDeviceHandle hDevice, int nIndex, int* pnWidth);
QXLD_API int QxLd_SetCameraServoSpeedCycle(QxLdDeviceHandle hDevice, int nCycle);
QXLD_API int QxLd_GetCameraServoSpeedCycle(QxLdDeviceHandle hDevice, int* pnCycle);
QXLD_API int QxLd_SetCameraServoWaitTime(QxLdDeviceHandle hDevice, int nTime);
QXLD_API int QxLd_GetCameraServoWaitTime(QxLdDeviceHandle hDevice, int* pnTime);
QXLD_API int QxLd_SetCameraServoMoveCount(QxLdDeviceHandle hDevice, int nCount);
QXLD_API int QxLd_GetCameraServoMoveCount(QxLdDeviceHandle hDevice, int* pnCount);
/* Moves the servo to that pulse width at once. */
QXLD_API int QxLd_SetCameraServoPlusWidth(QxLdDeviceHandle hDevice, int nWidth);
QXLD_API int QxLd_SetCameraServoDefaultPlusWidth(QxLdDeviceHandle hDevice, int nWidth);
QXLD_API int QxLd_GetCameraServoDefaultPlusWidth(QxLdDeviceHandle hDevice, int* pnWidth);
QXLD_API int QxLd_InstallServoMotor(QxLdDeviceHandle hDevice, QxLdBool bInstalled);
QXLD_API QxLdBool QxLd_IsInstallServoMotor(QxLdDeviceHandle hDevice, int* pStatus);

QXLD_END_DECLS

#endif
