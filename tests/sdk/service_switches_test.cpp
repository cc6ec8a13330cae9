// The process-wide switches of the C interface that need no SDK, seen in the setting they
// change: a host may set them before QxLd_Init, and a refused one changes nothing.
#include <gtest/gtest.h>

#include "kernel/global_setting.h"
#include "qxld/qxld_service.h"
#include "qxld/qxld_swing_head.h"
#include "support/test_env.h"

namespace service_switches_test {

class ServiceSwitchesNoSdk : public qxtest::WorkDirTest {};

TEST_F(ServiceSwitchesNoSdk, SwitchesThatNeedNoSdkChangeTheSetting)
{
    const SQxGlobalSetting* pSetting = QxGlobalSetting::GetSetting();
    QxLd_SetOutputROIImage(true);
    EXPECT_EQ(pSetting->bOutputROIPic, 1);
    QxLd_SetOutputROIImage(false);
    EXPECT_EQ(pSetting->bOutputROIPic, 0);

    // The handle is not looked at: null or one the SDK never gave out.
    int nUnknown = 0;
    QxLd_EnableAutoChangeSwingROI(nullptr, true);
    EXPECT_EQ(pSetting->bAutoChangeSwingROI, 1);
    QxLd_EnableAutoChangeSwingROI(&nUnknown, false);
    EXPECT_EQ(pSetting->bAutoChangeSwingROI, 0);

    EXPECT_EQ(QxLd_EnableSDKEveryNetSearch(true), -60000);
    EXPECT_EQ(pSetting->bEveryNetSearch, 0);
}

}  // namespace service_switches_test
