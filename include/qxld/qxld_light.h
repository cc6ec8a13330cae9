/* Light sources of a head: the strobe laser, the PWM output, the external light and the third
 * light channel, the anti-reflection gain, the laser light and the laser accelerator.
 *
 * Command exports return 0 or an error code. Query exports return the value and write the
 * code to the optional pError (null is allowed): -60000 before QxLd_Init, -79995 for a null
 * handle or one that is no Kestrin head, -80000 when the head lacks the light source.
 *
 * Threads: every call may run at the same time as any other from several host threads on one
 * device; a setting read while another thread changes it comes back whole, old or new. */
#ifndef QXLD_LIGHT_H
#define QXLD_LIGHT_H

#include "qxld_platform.h"

QXLD_BEGIN_DECLS

/* Laser-light level range (the SDK's own sources define the same record). */
#ifndef QXLD_HAVE_LASER_LIGHT_RANGE
#define QXLD_HAVE_LASER_LIGHT_RANGE
typedef struct SQxLdLaserLightRange {
    int32_t nMin;
    int32_t nMax;
} SQxLdLaserLightRange;
#endif
QXLD_STATIC_ASSERT(sizeof(SQxLdLaserLightRange) == 8, "SQxLdLaserLightRange is 8 bytes");

QXLD_API int QxLd_EnableStrobe(QxLdDeviceHandle hDevice, QxLdBool bEnable);
QXLD_API int QxLd_TurnOnStrobeLaser(QxLdDeviceHandle hDevice, QxLdBool bOn);
QXLD_API int QxLd_SetStrobeTime(QxLdDeviceHandle hDevice, uint32_t nTime);
QXLD_API int QxLd_SetStrobeTimeOffset(QxLdDeviceHandle hDevice, uint32_t nTimeOffset);
QXLD_API int QxLd_SetAutoTurnOffStrobeLaserTime(QxLdDeviceHandle hDevice, uint32_t nTime);
QXLD_API int QxLd_SetPwmFreq(QxLdDeviceHandle hDevice, uint32_t nFreq);
QXLD_API int QxLd_SetPwmRatio(QxLdDeviceHandle hDevice, uint32_t nRatio);
QXLD_API int QxLd_TurnOnExtLight(QxLdDeviceHandle hDevice, QxLdBool bOn);
QXLD_API int QxLd_EnableAutoControlExtLight(QxLdDeviceHandle hDevice, QxLdBool bEnable);
QXLD_API int QxLd_SetAutoControlWaitTime(QxLdDeviceHandle hDevice, uint32_t nWaitTime);
QXLD_API int QxLd_EnableCh3(QxLdDeviceHandle hDevice, QxLdBool bEnable);
QXLD_API int QxLd_SetCh3Freq(QxLdDeviceHandle hDevice, uint32_t nFreq);
QXLD_API int QxLd_SetCh3Ratio(QxLdDeviceHandle hDevice, uint32_t nRatio);
/* Not settable: -80000 for every handle. */
QXLD_API int QxLd_SetStrobeTimeRatio(QxLdDeviceHandle hDevice, float fTimeRatio);

QXLD_API QxLdBool QxLd_IsSupportStrobe(QxLdDeviceHandle hDevice, int* pError);
QXLD_API QxLdBool QxLd_IsEnableStrobe(QxLdDeviceHandle hDevice, int* pError);
QXLD_API QxLdBool QxLd_IsTurnOnStrobeLaser(QxLdDeviceHandle hDevice, int* pError);
QXLD_API uint32_t QxLd_GetStrobeTime(QxLdDeviceHandle hDevice, int* pError);
QXLD_API uint32_t QxLd_GetStrobeTimeOffset(QxLdDeviceHandle hDevice, int* pError);
QXLD_API float QxLd_GetStrobeTimeRatio(QxLdDeviceHandle hDevice, int* pError);
QXLD_API uint32_t QxLd_GetAutoTurnOffStrobeLaserTime(QxLdDeviceHandle hDevice, int* pError);
QXLD_API QxLdBool QxLd_IsSupportPwmControl(QxLdDeviceHandle hDevice, int* pError);
QXLD_API uint32_t QxLd_GetPwmFreq(QxLdDeviceHandle hDevice, int* pError);
QXLD_API uint32_t QxLd_GetPwmRatio(QxLdDeviceHandle hDevice, int* pError);
QXLD_API QxLdBool QxLd_IsSupportExtLight(QxLdDeviceHandle hDevice, int* pError);
QXLD_API QxLdBool QxLd_IsTurnOnExtLight(QxLdDeviceHandle hDevice, int* pError);
QXLD_API QxLdBool QxLd_IsEnableAutoControlExtLight(QxLdDeviceHandle hDevice, int* pError);
QXLD_API uint32_t QxLd_GetAutoControlWaitTime(QxLdDeviceHandle hDevice, int* pError);
QXLD_API QxLdBool QxLd_IsSupportCh3(QxLdDeviceHandle hDevice, int* pError);
QXLD_API QxLdBool QxLd_IsEnableCh3(QxLdDeviceHandle hDevice, int* pError);
QXLD_API uint32_t QxLd_GetCh3Freq(QxLdDeviceHandle hDevice, int* pError);
QXLD_API uint32_t QxLd_GetCh3Ratio(QxLdDeviceHandle hDevice, int* pError);

QXLD_API int QxLd_SetAntiReflectGainType(QxLdDeviceHandle hDevice, int eAntiReflectGainType);
/* 1 on failure. */
QXLD_API int QxLd_GetAntiReflectGainType(QxLdDeviceHandle hDevice, int* pError);

/* Laser light of heads with a swing motor. */
QXLD_API int QxLd_EnableLaserLight(QxLdDeviceHandle hDevice, QxLdBool bEnable);
QXLD_API QxLdBool QxLd_IsEnableLaserLight(QxLdDeviceHandle hDevice);
QXLD_API int QxLd_SetLaserLight(QxLdDeviceHandle hDevice, int nLevel);
QXLD_API int QxLd_GetLaserLight(QxLdDeviceHandle hDevice, int* pError);

/* Laser light of heads with a laser-light controller. */
QXLD_API int QxLd_SetLaserLightLevel(QxLdDeviceHandle hDevice, int nLevel);
QXLD_API int QxLd_GetLaserLightLevel(QxLdDeviceHandle hDevice, int* pError);
QXLD_API SQxLdLaserLightRange QxLd_GetExtLaserLightRange(QxLdDeviceHandle hDevice, int* pError);
QXLD_API int QxLd_SetIsSupportTurnOffLaserLight(QxLdDeviceHandle hDevice, QxLdBool bSupport);
QXLD_API QxLdBool QxLd_IsSupportTurnOffLaserLight(QxLdDeviceHandle hDevice, int* pError);
QXLD_API int QxLd_SetIsSupportChangeLaserLightLevel(QxLdDeviceHandle hDevice, QxLdBool bSupport);
QXLD_API QxLdBool QxLd_IsSupportChangeLaserLightLevel(QxLdDeviceHandle hDevice, int* pError);

/* Either kind of laser light: the swing motor's when the head has one. */
QXLD_API int QxLd_TurnOffLaserLight(QxLdDeviceHandle hDevice, QxLdBool bTurnOff);
/* True on failure. */
QXLD_API QxLdBool QxLd_IsTurnOffLaserLight(QxLdDeviceHandle hDevice, int* pError);

/* Dalbox boxes and Trellon heads only; -80000 for other kinds. */
QXLD_API int QxLd_EnableLaserAccelerator(QxLdDeviceHandle hDevice, QxLdBool bEnable);

QXLD_END_DECLS

#endif
