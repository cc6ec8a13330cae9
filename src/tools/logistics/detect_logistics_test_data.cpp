// Recording of a continuous run into the test-data saver while the debug profile asks for it.
#include "capture/head_inner_utils.h"
#include "capture/test_data_saver.h"
#include "head/chain/trellon_device.h"
#include "kernel/debug_profile.h"
#include "tools/common/tool_debug.h"
#include "tools/logistics/detect_logistics.h"

bool CQxDetectLogistics::_IsRecordingTestData() const
{
    if (m_pITestDataSaver == nullptr) {
        return false;
    }
    return QxIsDebugSwitchOn(&IQxDebugProfile::IsDebugInfo);
}

void CQxDetectLogistics::_BeginTestData()
{
    if (!_IsRecordingTestData()) {
        return;
    }
    char szFolder[512] = {};
    if (!QxMakeResultFolder(szFolder, sizeof(szFolder))) {
        return;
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
