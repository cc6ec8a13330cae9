// Recording of a continuous run into the test-data saver while the debug profile asks for it.
#include "capture/head_inner_utils.h"
#include "capture/test_data_saver.h"
#include "head/chain/trellon_device.h"
#include "kernel/debug_profile.h"
#include "kernel/log.h"
#include "tools/common/tool_debug.h"
#include "tools/logistics/detect_logistics.h"

bool CQxDetectLogistics::_IsRecordingTestData() const
{
    if (m_pITestDataSaver == nullptr) {
        return false;
    }
    return QxIsDebugSwitchOn(&IQxDebugProfile::IsDebugInfo);
}

int CQxDetectLogistics::_BeginTestData()
{
    if (m_pITestDataSaver == nullptr) {
        return 0;
    }
    // A run that may be recorded needs the head's detection windows, recording or not.
    SQxLdROIRect sLeft{};
    SQxLdROIRect sRight{};
    const int nROI = m_pIDevice->GetConfigDetectROI(&sLeft, &sRight);
    if (nROI != 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "Logistics: detection windows unreadable (%d), run not started",
                             nROI);
        return nROI;
    }
    if (!_IsRecordingTestData()) {
        return 0;
    }
    char szFolder[512] = {};
    if (!QxMakeResultFolder(szFolder, sizeof(szFolder))) {
        return 0;
    }
    double dQMatrix[16] = {};
    m_pIDevice->GetImageCalibMatrix(dQMatrix);
    m_pITestDataSaver->BeginSave(szFolder, _Snapshot().dSpeed, dQMatrix, &sLeft, &sRight,
                                 QxHeadInnerUtils::GetTimeStampMask(m_pIDevice),
                                 QxHeadInnerUtils::GetTimeStampTickNs(m_pIDevice));
    return 0;
}
