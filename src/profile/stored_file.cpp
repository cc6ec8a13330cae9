/*
 * Checks the target folder before a record file is written and loads a whole record file with a
 * size limit. Failures come back as codes, and szWho names the calling method in the log lines.
 */
#include "profile/stored_file.h"

#include "kernel/files_utils.h"
#include "kernel/log.h"
#include "qxld/qxld_errors.h"

namespace QxStoredFile {

namespace {

constexpr uint32_t kPathSize = 256;

}  // namespace

int CheckFolder(const char* szPath, const char* szWho)
{
    char szFolder[kPathSize] = {};
    if (!QxFilesUtils::GetPurePath(szPath, szFolder, kPathSize)) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "%s: folder name too long", szWho);
        return QXLD_E_INVALID_ARG;
    }
    return QxFilesUtils::DoesDirExist(szFolder[0] != '\0' ? szFolder : ".", 0);
}

int ReadAll(const char* szPath, uint32_t nMaxSize, std::vector<uint8_t>& vetData, const char* szWho)
{
    vetData.clear();
    const int nExists = QxFilesUtils::IsFileExist(szPath, 0);
    if (nExists != 0) {
        return nExists;
    }
    int nFileSize = 0;
    // The call without a buffer only asks for the size, so an oversized file is refused before
    // memory is taken for it.
    int nResult = QxFilesUtils::ReadFile(szPath, nullptr, &nFileSize);
    if (nResult != 0) {
        return nResult;
    }
    // The negative test comes first, so the cast sees no negative size; a file of exactly nMaxSize
    // bytes passes.
    if (nFileSize < 0 || (nMaxSize != 0 && static_cast<uint32_t>(nFileSize) > nMaxSize)) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "%s: %s is no record file (%d bytes)", szWho, szPath, nFileSize);
        return QXLD_E_STORED_DATA;
    }
    vetData.assign(static_cast<size_t>(nFileSize), 0);
    nResult = QxFilesUtils::ReadFile(szPath, vetData.data(), &nFileSize);
    if (nResult != 0) {
        // After a failed read the caller gets an empty vector, not a partly filled one.
        vetData.clear();
        return nResult;
    }
    // The file may have shrunk between the two reads.
    vetData.resize(static_cast<size_t>(nFileSize));
    return 0;
}

}  // namespace QxStoredFile
