/* Light accessories of a Kestrin head: whether its programmable logic supports the strobe
 * laser, the PWM light, the external light and the third channel, and whether each is
 * installed.
 *
 * Setters return 0 or an error code: -60000 before QxLd_Init, -79995 for a null handle or one
 * that is no Kestrin head, -80000 when the head has no strobe-laser object. Getters return the
 * flag (false on any failure) and write the code to the optional pError: pass one to tell a
 * false flag from a failure.
 *
 * Threads: every call may run at the same time as any other from several host threads on one
 * device; a setting read while another thread changes it comes back whole, old or new. */
#ifndef QXLD_LIGHT_INSTALL_H
#define QXLD_LIGHT_INSTALL_H

#include "qxld_platform.h"

QXLD_BEGIN_DECLS

QXLD_API int QxLd_SetInstallStrobeDevice(QxLdDeviceHandle hDevice, QxLdBool bInstalled);
QXLD_API int QxLd_SetInstallPwmDevice(QxLdDeviceHandle hDevice, QxLdBool bInstalled);
QXLD_API int QxLd_SetInstallExtLightDevice(QxLdDeviceHandle hDevice, QxLdBool bInstalled);
QXLD_API int QxLd_SetInstallCh3Device(QxLdDeviceHandle hDevice, QxLdBool bInstalled);

QXLD_API QxLdBool QxLd_IsSupportStrobeByPl(QxLdDeviceHandle hDevice, int32_t* pError);
QXLD_API QxLdBool QxLd_IsInstallStrobeDevice(QxLdDeviceHandle hDevice, int32_t* pError);
QXLD_API QxLdBool QxLd_IsSupportPwmByPl(QxLdDeviceHandle hDevice, int32_t* pError);
QXLD_API QxLdBool QxLd_IsInstallPwmDevice(QxLdDeviceHandle hDevice, int32_t* pError);
QXLD_API QxLdBool QxLd_IsSupportExtLightByPl(QxLdDeviceHandle hDevice, int32_t* pError);
QXLD_API QxLdBool QxLd_IsInstallExtLightDevice(QxLdDeviceHandle hDevice, int32_t* pError);
QXLD_API QxLdBool QxLd_IsSupportCh3ByPl(QxLdDeviceHandle hDevice, int32_t* pError);
QXLD_API QxLdBool QxLd_IsInstallCh3Device(QxLdDeviceHandle hDevice, int32_t* pError);

QXLD_END_DECLS

#endif
