// Recording of a continuous run into the test-data saver while the debug profile asks for it.
#include <cstdio>

#include "capture/head_inner_utils.h"
#include "capture/test_data_saver.h"
#include "capture/test_factory.h"
#include "head/chain/trellon_device.h"
#include "kernel/debug_profile.h"
#include "kernel/files_utils.h"
#include "kernel/global_setting.h"
#include "tools/logistics/detect_logistics.h"

bool CQxDetectLogistics::_IsRecordingTestData() const
{
    if (m_pITestDataSaver == nullptr) {
        return false;
    }
    IQxTestFactory* pIFactory = QxGlobalSetting::GetSetting()->pTestFactory;
    IQxDebugProfile* pIProfile = nullptr;
    return pIFactory != nullptr && pIFactory->GetDebugProfile(&pIProfile) && pIProfile != nullptr &&
           pIProfile->IsDebugInfo();
}

void CQxDetectLogistics::_BeginTestData()
{
    if (!_IsRecordingTestData()) {
        return;
    }
    char szCurrent[256] = {};
    if (!QxFilesUtils::GetCurrentPath(szCurrent, sizeof(szCurrent))) {
        return;
    }
    char szFolder[512] = {};
    std::snprintf(szFolder, sizeof(szFolder), "%s/Result", szCurrent);
    if (QxFilesUtils::DoesDirExist(szFolder) != 0) {
        QxFilesUtils::CreateDir(szFolder);
    }
    SQxLdROIRect sLeft{};
    SQxLdROIRect sRight{};
    m_pIDevice->GetConfigDetectROI(&sLeft, &sRight);
    double dQMatrix[16] = {};
    m_pIDevice->GetImageCalibMatrix(dQMatrix);
    m_pITestDataSaver->BeginSave(szFolder, _Snapshot().dSpeed, dQMatrix, &sLeft, &sRight,
                                 QxHeadInnerUtils::GetTimeStampMask(m_pIDevice),
                                 QxHeadInnerUtils::GetTimeStampTickNs(m_pIDevice));
}
