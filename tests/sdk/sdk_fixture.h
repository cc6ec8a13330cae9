// A running SDK in a private working directory, with helpers to register fake devices.
#pragma once


#include "fakes.h"
#include "kernel/safe.h"
#include "sdk/application.h"
#include "sdk/device_center.h"
#include "sdk/sdk_app.h"
#include "support/test_env.h"

namespace qxtest {

class RunningSdkTest : public WorkDirTest {
protected:
    void SetUp() override { ASSERT_EQ(SDKInit(0), 0); }
    void TearDown() override { SDKDestroy(); }

    void* Register(IQxDevice* pIDevice)
    {
        QxRef<CQxSDKDeviceCenter> center;
        EXPECT_TRUE(GetApplication()->QueryDeviceCenter(center.Out()));
        return center->AddDevice(pIDevice);
    }

    int Begin(void* hDevice, int eKind, IQxDetect* pITool)
    {
        QxRef<CQxSDKDeviceCenter> center;
        GetApplication()->QueryDeviceCenter(center.Out());
        return center->SetDetect(hDevice, eKind, pITool);
    }
};

}  // namespace qxtest
