// Recording of a continuous run into the test-data saver while the debug profile asks for it.
#include <cstdio>

#include "kernel/debug_profile.h"
#include "capture/head_inner_utils.h"
#include "capture/test_data_saver.h"
#include "capture/test_factory.h"
#include "head/chain/eye_device.h"
#include "head/chain/trellon_device.h"
#include "kernel/files_utils.h"
#include "kernel/log.h"
#include "tools/common/tool_debug.h"
#include "tools/laser/trellon_detect_laser.h"

// The saver is kept for the tool's lifetime, so the begin, the adds and the end of a run all speak
// to the same object. It may be null, which _IsRecordingTestData checks before each use.
void CQxTrellonDetectLaser::_TakeTestDataSaver()
{
    m_pITestDataSaver = QxTakeTestDataSaver();
}

// The debug profile is asked afresh on every call, so the answer follows the switch without any
// flag in the tool. A null saver answers false before the profile is looked at.
bool CQxTrellonDetectLaser::_IsRecordingTestData() const
{
    if (m_pITestDataSaver == nullptr) {
        return false;
    }
    return QxIsDebugSwitchOn(&IQxDebugProfile::IsDebugInfo);
}

void CQxTrellonDetectLaser::_BeginTestData()
{
    if (!_IsRecordingTestData()) {
        return;
    }
    char szFolder[512] = {};
    if (!QxMakeResultFolder(szFolder, sizeof(szFolder))) {
        return;
    }
    // Dalbox heads record without calibration, windows or time-stamp facts.
    double dQMatrix[16] = {};
    SQxLdROIRect sLeft{};
    SQxLdROIRect sRight{};
    uint32_t nMask = 0;
    double dTick = 0.0;
    // Whatever is not read in this block goes to the saver as the zeros set above.
    if (m_nDeviceType != 1) {
        if (auto* pIEye = dynamic_cast<IQxEyeDevice*>(m_pIDevice)) {
            if (pIEye->GetImageCalibMatrix(dQMatrix) != 0) {
                QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "Laser test data: Q matrix unreadable");
            }
            if (pIEye->GetConfigDetectROI(&sLeft, &sRight) != 0) {
                QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "Laser test data: detection windows unreadable");
                sLeft = {};
                sRight = {};
            }
        }
        // The two interfaces are asked for separately, so a head that offers just one of them
        // still records what that one can tell.
        if (auto* pITrellon = dynamic_cast<IQxTrellonDevice*>(m_pIDevice)) {
            nMask = QxHeadInnerUtils::GetTimeStampMask(pITrellon);
            dTick = QxHeadInnerUtils::GetTimeStampTickNs(pITrellon);
        }
    }
    double dSpeed = 0.0;
    {
        // The speed is copied and the lock dropped before BeginSave, so threads changing settings
        // do not wait for the saver.
        std::lock_guard<std::mutex> guard(m_oParamLock);
        dSpeed = m_dObjRunSpeed;
    }
    m_pITestDataSaver->BeginSave(szFolder, dSpeed, dQMatrix, &sLeft, &sRight, nMask, dTick);
}

void CQxTrellonDetectLaser::_AddTestData(IQxDetectLaserResult* pIResult)
{
    if (_IsRecordingTestData()) {
        m_pITestDataSaver->AddResult(pIResult);
    }
}

void CQxTrellonDetectLaser::_EndTestData()
{
    if (_IsRecordingTestData()) {
        m_pITestDataSaver->EndSave();
    }
}
