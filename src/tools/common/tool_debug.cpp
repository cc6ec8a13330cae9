/*
 * Makes the test-data folder path and carries the laser standard record in two steps: the read
 * verifies the stored bytes and copies out only the part before the check byte, the apply spreads
 * that part over the parameter's fields. The apply checks nothing itself, so it needs a buffer
 * that a successful read has filled.
 */
#include "tools/common/tool_debug.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "capture/test_factory.h"
#include "head/frames/laser_after_proc_param.h"
#include "kernel/debug_profile.h"
#include "kernel/device.h"
#include "kernel/files_utils.h"
#include "kernel/log.h"
#include "kernel/verify_utils.h"

namespace {
constexpr int32_t kStandardArea = 1;
constexpr uint32_t kStandardRecordSize = 108;
constexpr uint32_t kMaxStoredSize = 4096;
}  // namespace

bool QxMakeResultFolder(char* szFolder, size_t nCapacity)
{
    char szCurrent[256] = {};
    if (!QxFilesUtils::GetCurrentPath(szCurrent, sizeof(szCurrent))) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "Test data: no current directory");
        return false;
    }
    std::snprintf(szFolder, nCapacity, "%s/Result", szCurrent);
    // A failed creation is only logged and the path is still handed out, so true does not prove
    // that the folder exists.
    if (QxFilesUtils::DoesDirExist(szFolder) != 0 && QxFilesUtils::CreateDir(szFolder) != 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "Test data: folder %s cannot be created", szFolder);
    }
    return true;
}

bool QxReadStandardRecord(IQxDevice* pIDevice, bool bFixedWhenUnreported, uint8_t* pRecord)
{
    uint32_t nStored = 0;
    // Asks for the size alone, with no buffer; the return code is not looked at, and a size left
    // at 0 counts as unreported.
    pIDevice->ReadCustomData(kStandardArea, nullptr, 0, &nStored);
    if (nStored == 0 && bFixedWhenUnreported) {
        nStored = kStandardRecordSize;
    }
    if (nStored == 0) {
        return false;
    }
    if (nStored > kMaxStoredSize) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "Laser standard: stored size %u refused", nStored);
        return false;
    }
    std::vector<uint8_t> vetRecord(nStored, 0);
    uint32_t nRead = 0;
    // The check byte sits at index 104, so at least 105 bytes must be stored.
    if (pIDevice->ReadCustomData(kStandardArea, vetRecord.data(), nStored, &nRead) != 0 ||
        nStored < kLaserStandardBytes + 1) {
        return false;
    }
    if (QxVerifyUtils::XORDataCheck(vetRecord.data(), kLaserStandardBytes) != vetRecord[kLaserStandardBytes]) {
        return false;
    }
    std::memcpy(pRecord, vetRecord.data(), kLaserStandardBytes);
    return true;
}

void QxApplyStandardRecord(const uint8_t* pRecord, SQxLaserResultAfterProcParam* pParam)
{
    // Nine doubles fill bytes 0 to 71, then one double each starts at 72, 80, 88 and 96, ending at
    // 104. Copying bytes spares pRecord any alignment.
    std::memcpy(pParam->dRotateMatrix, pRecord, 72);
    std::memcpy(&pParam->dCenterX, pRecord + 72, 8);
    std::memcpy(&pParam->dBaseHeight, pRecord + 80, 8);
    std::memcpy(&pParam->dScaleZ, pRecord + 88, 8);
    std::memcpy(&pParam->dLineMaxDeviation, pRecord + 96, 8);
    pParam->bEnableTransform = true;
}
