#include "kernel/process_utils.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "kernel/log.h"

namespace QxProcessUtils {

std::string NamedLockPath(const char* szName)
{
    const char* szDir = std::getenv("XDG_RUNTIME_DIR");
    std::string strDir = (szDir != nullptr && *szDir != '\0') ? szDir : "/tmp";
    return strDir + "/" + (szName != nullptr ? szName : "qxld") + ".lock";
}

int AcquireNamedLock(const char* szName)
{
    const std::string strPath = NamedLockPath(szName);
    const int fd = ::open(strPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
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
