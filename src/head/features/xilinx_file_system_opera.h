// The head file system over command 19: file commands in a 1024-byte message, the 280-byte
// directory record, the common text, and uploads of host files in 4096-byte chunks.
// Paths and names that do not fit their message are refused (-59998) before anything is
// sent. Holds the executor with a reference; no other state.
#pragma once

#include <cstdint>

#include "head/features/inner_file_system_opera.h"

class CQxXilinxEyeCmdExecuter;

class CQxXilinxFileSystemOpera : public IQxInnerFileSystemOpera {
public:
    explicit CQxXilinxFileSystemOpera(CQxXilinxEyeCmdExecuter* pIExecuter);

    int FileCommand1(const char* szPath) override { return SendFileCommand(1, szPath, nullptr); }
    int FileCommand2(const char* szPath) override { return SendFileCommand(2, szPath, nullptr); }
    // -89997 for an empty, missing or 2 GiB file, -89975 when it cannot be opened, -89978
    // when a read fails; after a failure no end message goes out.
    int UploadFile(const char* szHostPath, const char* szHeadName) override;
    int FileCommand1Pair(const char* szPath, const char* szSecondPath) override
    {
        return SendFileCommand(1, szPath, szSecondPath);
    }
    int FileCommand4(const char* szPath) override { return SendFileCommand(4, szPath, nullptr); }
    int FileCommand7(const char* szPath) override { return SendFileCommand(7, szPath, nullptr); }
    // The reply must be exactly 280 bytes (else -79951, buffer untouched).
    int ReadDir(void* pBuffer) override;
    int FileCommand9() override { return SendFileCommand(9, nullptr, nullptr); }
    int FileCommand10(const char* szPath) override { return SendFileCommand(10, szPath, nullptr); }
    int QueryCommon(void* pBuffer) override;
    // The code, then the path record(s) {length with NUL, text, NUL}, zero-filled to 1024.
    int SendFileCommand(uint32_t nCode, const char* szPath, const char* szSecondPath) override;

protected:
    ~CQxXilinxFileSystemOpera() override;

private:
    CQxXilinxEyeCmdExecuter* m_pIExecuter = nullptr;
};

// False and null without executor or out-pointer.
bool QxCreateXilinxFileSystemOpera(CQxXilinxEyeCmdExecuter* pIExecuter, IQxInnerFileSystemOpera** ppIFileSystem);
