/* The swing motor of a Kestrin head: switch it, set its angles, speeds, limits and work range,
 * move it, read its state, and its maintenance commands.
 *
 * Codes: -60000 before QxLd_Init, -79995 for a null handle, -80000 when the device has no
 * swing motor, -59998 for a null out-pointer; the rest are the motor's own (-79971 while the
 * head captures, -79945 outside its ranges, -79942 when it does not become idle).
 *
 * Threads: every call may run at the same time as any other from several host threads on one
 * device; a setting read while another thread changes it comes back whole, old or new. */
#ifndef QXLD_SWING_H
#define QXLD_SWING_H

#include "qxld_platform.h"

QXLD_BEGIN_DECLS

/* What the motor reports of itself (angles in degrees). */
#ifndef QXLD_HAVE_SWING_MOTOR_INFO
#define QXLD_HAVE_SWING_MOTOR_INFO
typedef struct SQxLdSwingMotorInfo {
    int32_t nFullAngle;
    int32_t nMaxAngle;
    int32_t nMinAngleSpeed;
    int32_t nMaxAngleSpeed;
    int32_t nStartAngle;
    int32_t nEndAngle;
    int32_t nAngleSpeed;
    int32_t nStopAngle;
    float fEndAngleThres;
} SQxLdSwingMotorInfo;
#endif
QXLD_STATIC_ASSERT(sizeof(SQxLdSwingMotorInfo) == 36, "SQxLdSwingMotorInfo is 36 bytes");

QXLD_API int QxLd_EnableSwingMotor(QxLdDeviceHandle hDevice, QxLdBool bEnable);
QXLD_API int QxLd_EnableSwingMotorEx(QxLdDeviceHandle hDevice, QxLdBool bEnable, QxLdBool bFlag);
QXLD_API QxLdBool QxLd_IsEnableSwingMotor(QxLdDeviceHandle hDevice, int* pError);
QXLD_API QxLdBool QxLd_IsSupportSwingMotor(QxLdDeviceHandle hDevice, int* pError);
QXLD_API int QxLd_SetSwingAngleSpeed(QxLdDeviceHandle hDevice, int nSpeed);
QXLD_API int QxLd_GetSwingAngleSpeed(QxLdDeviceHandle hDevice, int* pSpeed);
QXLD_API int QxLd_GetSwingAngleSpeedRange(QxLdDeviceHandle hDevice, int* pMin, int* pMax);
QXLD_API int QxLd_SetSwingMotorAngle(QxLdDeviceHandle hDevice, int nStart, int nEnd);
QXLD_API int QxLd_GetSwingMotorAngle(QxLdDeviceHandle hDevice, int* pStart, int* pEnd);
QXLD_API int QxLd_SetSwingCurPosToMotorStartPos(QxLdDeviceHandle hDevice);
QXLD_API int QxLd_SetSwingCurPosToMotorEndPos(QxLdDeviceHandle hDevice);
/* Waits until the motor is idle again. */
QXLD_API int QxLd_RotateSwing(QxLdDeviceHandle hDevice, float fAngle);
QXLD_API int QxLd_RotateSwingToStartPos(QxLdDeviceHandle hDevice);
QXLD_API int QxLd_SetSwingScanMode(QxLdDeviceHandle hDevice, int nMode);
/* 0 when there is no motor. */
QXLD_API int QxLd_GetSwingScanMode(QxLdDeviceHandle hDevice);
QXLD_API int QxLd_SetSwingStopTime(QxLdDeviceHandle hDevice, int nMilliseconds);
QXLD_API float QxLd_GetSwingCurAngle(QxLdDeviceHandle hDevice, int* pError);
QXLD_API int QxLd_GetSwingMotorInfo(QxLdDeviceHandle hDevice, SQxLdSwingMotorInfo* pInfo);
QXLD_API int QxLd_SetSwingZeroPos(QxLdDeviceHandle hDevice);
QXLD_API int QxLd_SetSwingLeftLimit(QxLdDeviceHandle hDevice);
QXLD_API int QxLd_SetSwingRightLimit(QxLdDeviceHandle hDevice);
QXLD_API int QxLd_SwingMoveLeft(QxLdDeviceHandle hDevice);
QXLD_API int QxLd_SwingMoveRight(QxLdDeviceHandle hDevice);
/* The raw status word; without motor 0 with the code in pError, or the code itself when
 * pError is null. */
QXLD_API int QxLd_QuerySwingStatus(QxLdDeviceHandle hDevice, int* pError);
QXLD_API int QxLd_QueryMotorZero(QxLdDeviceHandle hDevice, int* pError);
QXLD_API int QxLd_SetSwingEndAngleThres(QxLdDeviceHandle hDevice, float fDegrees);
QXLD_API float QxLd_GetSwingEndAngleThres(QxLdDeviceHandle hDevice, int* pError);
QXLD_API int QxLd_SetSwingStopAngle(QxLdDeviceHandle hDevice, int nDegrees);
QXLD_API int QxLd_GetSwingStopAngle(QxLdDeviceHandle hDevice, int* pError);
/* 0 when there is no motor. */
QXLD_API int QxLd_GetSwingVersionCode(QxLdDeviceHandle hDevice);
QXLD_API int QxLd_SetSwingRotateDirect(QxLdDeviceHandle hDevice, int nDirection);
/* -79993 for a null pDirection, even before QxLd_Init. */
QXLD_API int QxLd_GetSwingRotateDirect(QxLdDeviceHandle hDevice, int* pDirection);
/* -79993 outside the head's maximum work range (when one is set). */
QXLD_API int QxLd_SetSwingMotorWorkRange(QxLdDeviceHandle hDevice, double dNear, double dFar);
QXLD_API int QxLd_GetSwingMotorWorkRange(QxLdDeviceHandle hDevice, double* pNear, double* pFar);

/* Maintenance. */
QXLD_API int QxLd_SetSpeedPI(QxLdDeviceHandle hDevice, unsigned char byP, unsigned char byI);
QXLD_API int QxLd_GetSpeedPI(QxLdDeviceHandle hDevice, unsigned char* pP, unsigned char* pI);
QXLD_API int QxLd_SetCurrentPI(QxLdDeviceHandle hDevice, unsigned char byP, unsigned char byI);
QXLD_API int QxLd_GetCurrentPI(QxLdDeviceHandle hDevice, unsigned char* pP, unsigned char* pI);
QXLD_API int QxLd_EnableSwingAdjustPI(QxLdDeviceHandle hDevice, QxLdBool bEnable);
/* -79915 when the board refuses a piece of the firmware; when a command of the upload is not
 * answered, the head's code (-79997 after one time-out) and the upload stops there. */
QXLD_API int QXLD_UpdateSwing(QxLdDeviceHandle hDevice, const char* szPath);
QXLD_API int QxLd_SetSwingSpeedFactor(QxLdDeviceHandle hDevice, float fFactor);
QXLD_API int QXLD_ResetSwing(QxLdDeviceHandle hDevice);
/* Moves the swing to its end angle first. */
QXLD_API int QxLd_RebootSwing(QxLdDeviceHandle hDevice);
QXLD_API int QXLD_FindMotorZero(QxLdDeviceHandle hDevice);
QXLD_API int QXLD_MotorSelfCheck(QxLdDeviceHandle hDevice);
QXLD_API int QxLd_CheckSwingSPIComm(QxLdDeviceHandle hDevice);

/* Answered by the head itself. */
QXLD_API QxLdBool QxLd_FindSwing(QxLdDeviceHandle hDevice, int* pError);
QXLD_API QxLdBool QxLd_IsSupportEndAngleThres(QxLdDeviceHandle hDevice, int* pError);
QXLD_API QxLdBool QxLd_IsSupportHighFrequenceFallingEdge(QxLdDeviceHandle hDevice, int* pError);

/* Speed and angle checks, the parameter store, the back speed and the rotate threshold of the
 * motor. QxLd_IsEnableCheckSwingAngleSpeed writes *pbEnable only when it answers 0;
 * QxLd_GetRoateAngleThres answers 0.0 with the code in pError when there is no motor. */
QXLD_API int QxLd_EnableCheckSwingAngleSpeed(QxLdDeviceHandle hDevice, QxLdBool bEnable);
QXLD_API int QxLd_IsEnableCheckSwingAngleSpeed(QxLdDeviceHandle hDevice, QxLdBool* pbEnable);
QXLD_API int QxLd_EnableSaveSwingParam(QxLdDeviceHandle hDevice, QxLdBool bEnable);
QXLD_API int QxLd_SetSwingBackAngleSpeed(QxLdDeviceHandle hDevice, int nSpeed);
QXLD_API int QxLd_GetSwingBackAngleSpeed(QxLdDeviceHandle hDevice, int* pnSpeed);
QXLD_API int QxLd_SetRoateAngleThres(QxLdDeviceHandle hDevice, float fThres);
QXLD_API float QxLd_GetRoateAngleThres(QxLdDeviceHandle hDevice, int* pError);
/* The board's log: *pnLength is the buffer's capacity on entry and the bytes delivered after. */
QXLD_API int QxLd_GetSwingDevLog(QxLdDeviceHandle hDevice, uint8_t* pBuffer, int* pnLength);

QXLD_END_DECLS

#endif
