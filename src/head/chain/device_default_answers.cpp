/*
 * Logs and answers the one code that stands for an operation without an implementation.
 */
#include "head/chain/device_default_answers.h"

#include "kernel/log.h"

namespace QxDefaultAnswers {

int NotSupported(const char* szOperation)
{
    QxLogUtils::PrintLog(QxLogUtils::keLogDebug, "%s not supported yet", szOperation);
    return kNotSupported;
}

}  // namespace QxDefaultAnswers
