// The file system of a head's embedded Linux, through command 19. Slot order is fixed;
// results are 0 or an error code.
#pragma once

#include <cstdint>

#include "kernel/unknown.h"

class IQxInnerFileSystemOpera : public IQxUnknown {
public:
    virtual int FileCommand1(const char* szPath) = 0;
    virtual int FileCommand2(const char* szPath) = 0;
    virtual int UploadFile(const char* szHostPath, const char* szHeadName) = 0;
    virtual int FileCommand1Pair(const char* szPath, const char* szSecondPath) = 0;
    virtual int FileCommand4(const char* szPath) = 0;
    virtual int FileCommand7(const char* szPath) = 0;
    // A 280-byte buffer.
    virtual int ReadDir(void* pBuffer) = 0;
    virtual int FileCommand9() = 0;
    virtual int FileCommand10(const char* szPath) = 0;
    // A 256-byte buffer.
    virtual int QueryCommon(void* pBuffer) = 0;
    virtual int SendFileCommand(uint32_t nCode, const char* szPath, const char* szSecondPath) = 0;
};
