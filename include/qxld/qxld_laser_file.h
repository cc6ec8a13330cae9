/* Laser data files: laser profiles written to and read back from a file of the SDK's own
 * format, through a file handle. None of these exports needs QxLd_Init.
 *
 * The profile file (kind keLaserFile_Profiles): a header with the magic "QXLF", the kind, the
 * geometry (points per profile, x step between points, y step between profiles, in mm) and the
 * number of profiles, then the profiles, each the points' z values as little-endian floats.
 *
 * Use: QxLd_CreateLaserFile(keLaserFile_Profiles); QxLd_OpenLaserFile(file, path, width, mode)
 * with mode 2 to write a new file of `width` points per profile, or mode 1 to read one whose
 * profiles hold at most `width` points; QxLd_SetLaserFileParam to set the x step (parameter 1)
 * or y step (parameter 2) as one double (size 8) before the first profile is written;
 * QxLd_WriteLaserFile with one profile of `width` floats; QxLd_ReadLaserFile with room for
 * `width` floats (the profile fills its own points; the rest is left as it is);
 * QxLd_CloseLaserFile to finish the file and free the handle, which must not be used again.
 *
 * Codes: 0; -89974 for a null or unknown file handle; -89973 for a null profile to write;
 * -59998 for a null path, a mode other than 1 or 2, a width of 0 or above 1048576, a wrong
 * parameter or size, or a call in the wrong state (writing a file opened for reading or not
 * open, and so on); -79983 when the file cannot be opened or written; -89997 for a file that
 * is no profile file or is cut short; -1 once every profile has been read.
 *
 * Threads: calls on different file handles may run at the same time; one file handle is used by one
 * host thread at a time. */
#ifndef QXLD_LASER_FILE_H
#define QXLD_LASER_FILE_H

#include "qxld_platform.h"

QXLD_BEGIN_DECLS

typedef enum EQxLaserFileType {
    keLaserFile_Unknown = 0,   /* no laser file, or one of a kind the SDK does not read */
    keLaserFile_Profiles = 1,  /* the profile file above */
} EQxLaserFileType;

/* Opaque handle of a laser file object. */
typedef void* QxLdLaserFileHandle;

/* A new file object of that kind; null for a kind the SDK does not make. */
QXLD_API QxLdLaserFileHandle QxLd_CreateLaserFile(EQxLaserFileType eKind);
/* The kind of the file at the path; keLaserFile_Unknown for none, a null path or another file. */
QXLD_API EQxLaserFileType QxLd_IsSupportLaserType(const char* szPath);
/* nWidth: points per profile (the most a read profile may hold); nMode: 1 read, 2 write. */
QXLD_API int QxLd_OpenLaserFile(QxLdLaserFileHandle hFile, const char* szPath, unsigned int nWidth,
                                unsigned int nMode);
QXLD_API int QxLd_SetLaserFileParam(QxLdLaserFileHandle hFile, unsigned int nParam, const void* pValue,
                                    unsigned int nSize);
QXLD_API int QxLd_WriteLaserFile(QxLdLaserFileHandle hFile, const void* pProfile);
/* 0 also for a null buffer (nothing is read). */
QXLD_API int QxLd_ReadLaserFile(QxLdLaserFileHandle hFile, void* pProfile);
QXLD_API int QxLd_CloseLaserFile(QxLdLaserFileHandle hFile);

/* No object-centre algorithm is offered: always null, and the destroy does nothing. */
QXLD_API void* QxLd_CreateObjCenterHandle(void* pParam);
QXLD_API void QxLd_DestroyObjectCenterHandle(void* pHandle);

QXLD_END_DECLS

#endif
