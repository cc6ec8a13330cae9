/* Emulation mode of a Kestrin head: the head stops using its own cameras and computes from
 * image pairs and calibration data the host pushes to it. A host switches the mode on, sets
 * the size of the images to come, loads a parameter set from two directories, pushes pairs
 * (each computed like a triggered frame, or taken at once by the laser-line tool begun on the
 * handle) and switches the mode off again, which restores the head's trigger mode.
 *
 * Codes: 0 on success; -60000 before QxLd_Init; -79995 for a null handle; -80000 for a handle
 * that is no Kestrin head; -59998 for a null resolution record or path (nothing reaches the
 * head); the head's own codes pass through, among them -1 (emulation is off, or a file of
 * the image pair is missing) and -79914 (the parameter set names another image size: the
 * head took it and must be restarted before the parameters can be loaded).
 *
 * Threads: every call may run at the same time as any other from several host threads on one
 * device; a setting read while another thread changes it comes back whole, old or new. */
#ifndef QXLD_EMULATION_H
#define QXLD_EMULATION_H

#include "qxld_platform.h"
#include "qxld_types.h"

QXLD_BEGIN_DECLS

/* True when the head offers emulation; false on any failure. */
QXLD_API QxLdBool QxLd_IsSupportEmulationMode(QxLdDeviceHandle hDevice);
/* On: the head's trigger mode is kept and trigger mode 6 set; off: the kept mode comes back.
 * The trigger-mode write's code is returned. */
QXLD_API int QxLd_EnableEmulationMode(QxLdDeviceHandle hDevice, QxLdBool bEnable);
/* Whether emulation is on. Before QxLd_Init and for a null handle false with pStatus left as
 * it was; otherwise the code goes to the optional pStatus. */
QXLD_API QxLdBool QxLd_IsEnableEmulationMode(QxLdDeviceHandle hDevice, int* pStatus);
QXLD_API int QxLd_ConfigEmulationResolution(QxLdDeviceHandle hDevice, const SQxVideoResolution* pResolution);
QXLD_API int QxLd_GetEmulationResolution(QxLdDeviceHandle hDevice, SQxVideoResolution* pResolution);
/* szCheckDir must exist (nothing in it is read). szParamDir holds the calibration files and
 * an optional "Other.txt" (image size, motion and encoder settings); szDataPrefix names the
 * head parameter file "<prefix>_para_verilog.txt". When the head took the set and a
 * laser-line tool is begun on the handle, the motion and encoder settings of "Other.txt"
 * (when its point-cloud processing mode is not 0) go to that tool; the tool's answers do not
 * change the result. */
QXLD_API int QxLd_ConfigEmulationParam(QxLdDeviceHandle hDevice, const char* szCheckDir, const char* szParamDir,
                                       const char* szDataPrefix);
/* Pushes "<prefix>_L.bmp" and "<prefix>_R.bmp" with "<prefix>_para_verilog.txt" and triggers
 * the head once: the frame comes like a triggered capture. */
QXLD_API int QxLd_PushEmulationDetectImageData(QxLdDeviceHandle hDevice, const char* szImagePrefix);
/* Pushes the pair without trigger, then the laser-line tool begun on the handle runs one
 * detection, whose code is returned; -89995 when no laser-line tool is begun (the pair was
 * pushed), the push's code when it failed (no detection). */
QXLD_API int QxLd_EmulationDetectLaser(QxLdDeviceHandle hDevice, const char* szImagePrefix);

QXLD_END_DECLS

#endif
