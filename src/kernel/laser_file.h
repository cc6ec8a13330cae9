// Laser data files of the kernel layer: the file object IQxLaserFile made by
// QxCreateLaserFile, and the format probe QxIsSupportLaserType. One format of our own, the
// profile file (kind keLaserFile_Profiles of EQxLaserFileType, qxld/qxld_laser_file.h):
//
//   0   4  magic "QXLF"
//   4   4  version (1)
//   8   4  kind (1)
//   12  4  points per profile (1 .. 1048576)
//   16  8  x step between points, mm (double)
//   24  8  y step between profiles, mm (double)
//   32  4  number of profiles (written when the file is closed)
//   36  4  zero
//   40     the profiles, each the points' z values as floats
// All little-endian. A file whose profile count claims more bytes than it holds, or whose
// header does not match, is refused (-89997) before anything is read.
//
// Operation arguments:
//   Open(path, mode, width): mode 1 reads an existing file whose profiles hold at most width
//     points (the reader's buffer size); mode 2 creates (or empties) a file of width points
//     per profile.
//   SetParam(param, value, size): param 1 the x step, 2 the y step, each one double (size 8);
//     a file being written, before its first profile.
//   Write(profile): one profile of width floats. Read(buffer): the next profile into the
//     buffer (the file's own width of floats); -1 after the last one.
//   Close(): finishes a written file (its profile count); a closed object can be opened again.
//
// Thread safety: one object is used by one thread at a time.
#pragma once

#include <cstdint>

#include "kernel/unknown.h"
#include "qxld/qxld_laser_file.h"

class IQxLaserFile : public IQxUnknown {
public:
    virtual int Close() = 0;
    virtual int SetParam(uint32_t nParam, const void* pValue, uint32_t nSize) = 0;
    virtual int Open(const char* szPath, uint32_t nMode, uint32_t nWidth) = 0;
    virtual int Read(void* pBuffer) = 0;
    virtual int Write(const void* pData) = 0;
};

constexpr uint32_t kQxLaserFileRead = 1;
constexpr uint32_t kQxLaserFileWrite = 2;
constexpr uint32_t kQxLaserFileMaxWidth = 1u << 20;
constexpr uint32_t kQxLaserFileParamXStep = 1;
constexpr uint32_t kQxLaserFileParamYStep = 2;
constexpr uint32_t kQxLaserFileHeaderSize = 40;

// A new, closed file object of the kind (one reference); false for another kind.
bool QxCreateLaserFile(EQxLaserFileType eType, IQxLaserFile** ppIFile);
// The kind of the file at szPath from its header; keLaserFile_Unknown otherwise.
EQxLaserFileType QxIsSupportLaserType(const char* szPath);
