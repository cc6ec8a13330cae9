/* Eye-hand pose conversion between a head's and a robot's coordinates, by an algorithm module
 * ("handeyeconvert", in libAlgoMultiCalib.so). The SDK checks the arguments and passes them
 * on; pointers A, B and C, the mode and the angle orders are the module's.
 *
 * Poses are six doubles (48 bytes each); the fourth and the sixth are the first and third
 * rotation angle. Angle order 1 is handed to the module as order 0 with those two angles
 * exchanged in a copy of the input, and exchanged back in the output.
 *
 * Codes: -60000 before QxLd_Init; -59995 for a null or unknown conversion handle; -59998 for
 * a mode other than 0 or 1, an angle order outside 0 to 6, a negative count, or null pose
 * arrays with a positive count; else the module's code.
 *
 * Threads: every call may run at the same time as any other from several host threads on one
 * device; a setting read while another thread changes it comes back whole, old or new. */
#ifndef QXLD_EYE_HAND_H
#define QXLD_EYE_HAND_H

#include "qxld_platform.h"

QXLD_BEGIN_DECLS

/* Opaque handle of a conversion object (the module owns it). */
typedef void* QxLdEyeHandHandle;

/* The conversion object for a device, or null with *pStatus (optional): -60000, -79995 for a
 * null handle, -80000 for one that names no device, the module's or factory's code, -79937
 * when the module is older than 1.1.0. */
QXLD_API QxLdEyeHandHandle QxLd_CreateEyeHandPosConvertHandle(QxLdDeviceHandle hDevice, int* pStatus);
QXLD_API int QxLd_EyeHandPosConvert3(QxLdEyeHandHandle hConvert, void* pA, int nCount, void* pB, int nMode, void* pC);
QXLD_API int QxLd_EyeHandPosConvert6WithEuler(QxLdEyeHandHandle hConvert, void* pA, const double* pInPoses,
                                              int nCount, void* pB, int nMode, int nOrder, double* pOutPoses);
QXLD_API int QxLd_EyeHandPosConvert6WithNormal(QxLdEyeHandHandle hConvert, void* pA, const double* pInPoses,
                                               int nCount, void* pB, int nMode, int nOrder, double* pOutPoses);
QXLD_API int QxLd_R2RPY(QxLdEyeHandHandle hConvert, void* pA, void* pB, int nOrder);
QXLD_API int QxLd_RPY2R(QxLdEyeHandHandle hConvert, void* pA, void* pB, int nOrder);
/* Forgets the handle (the module keeps the object): 0, or -60000 before QxLd_Init. */
QXLD_API int QxLd_ReleaseEyeHandPosConvert(QxLdEyeHandHandle hConvert);

QXLD_END_DECLS

#endif
