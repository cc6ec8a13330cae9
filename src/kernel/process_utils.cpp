#include "kernel/process_utils.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "kernel/log.h"

namespace QxProcessUtils {

std::string NamedLockPath(const char* szName, bool bPerUser)
{
    const char* szDir = std::getenv("XDG_RUNTIME_DIR");
    std::string strDir = (szDir != nullptr && *szDir != '\0') ? szDir : "/tmp";
    std::string strPath = strDir + "/" + (szName != nullptr ? szName : "qxld");
    if (bPerUser) {
        strPath += "." + std::to_string(::getuid());
    }
    return strPath + ".lock";
}

namespace {

// Opens the lock file for flock, which needs no write access. A new file is made readable by
// everyone, so other users' processes can wait on the same lock; an existing file is opened
// read-write, else read-only. -1 with errno when neither works.
int OpenLockFile(const std::string& strPath)
{
    constexpr int kFlags = O_CLOEXEC | O_NOFOLLOW;
    int fd = ::open(strPath.c_str(), O_RDWR | O_CREAT | O_EXCL | kFlags, 0644);
    if (fd >= 0) {
        ::fchmod(fd, 0644);  // whatever the umask left
        return fd;
    }
    if (errno != EEXIST) {
        return -1;
    }
    fd = ::open(strPath.c_str(), O_RDWR | kFlags);
    if (fd < 0 && (errno == EACCES || errno == EPERM)) {
        fd = ::open(strPath.c_str(), O_RDONLY | kFlags);
    }
    return fd;
}

}  // namespace

int AcquireNamedLock(const char* szName)
{
    std::string strPath = NamedLockPath(szName);
    int fd = OpenLockFile(strPath);
    if (fd < 0 && (errno == EACCES || errno == EPERM)) {
        // A file left by another user that we may not even read: nobody can be refused for it.
        // This user's own lock file takes its place.
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "AcquireNamedLock cannot open %s (%s), using a per-user lock",
                             strPath.c_str(), std::strerror(errno));
        strPath = NamedLockPath(szName, true);
        fd = OpenLockFile(strPath);
    }
    if (fd < 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "AcquireNamedLock cannot open %s: %s", strPath.c_str(),
                             std::strerror(errno));
        return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int nErr = errno;
        ::close(fd);
        if (nErr == EWOULDBLOCK) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "AcquireNamedLock %s is held by another process",
                                 strPath.c_str());
        } else {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "AcquireNamedLock %s: %s", strPath.c_str(),
                                 std::strerror(nErr));
        }
        return -1;
    }
    return fd;
}

void ReleaseNamedLock(int nHandle)
{
    if (nHandle >= 0) {
        ::flock(nHandle, LOCK_UN);
        ::close(nHandle);
    }
}

bool RaiseProcessPriority()
{
    // A nice value of -10 is what an ordinary user may not take; then the process stays as it is.
    if (::setpriority(PRIO_PROCESS, 0, -10) != 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "RaiseProcessPriority refused: %s", std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace QxProcessUtils
