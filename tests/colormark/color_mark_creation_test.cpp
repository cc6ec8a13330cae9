// The SDK's start registers the colour-mark tool for kind 13: Corvane heads get one, other
// heads are refused.
#include <gtest/gtest.h>

#include "color_mark_fixture.h"
#include "detect/detect_color_mark.h"
#include "head/chain/eye_device_defaults.h"
#include "qxld/qxld_errors.h"
#include "sdk/application.h"
#include "sdk/detect_creation.h"
#include "sdk/device_center.h"
#include "sdk/sdk_app.h"

namespace qxcolormark {
namespace {

class CreationStereoHead final : public TQxEyeDeviceDefaults<IQxEyeDevice> {
public:
    int GetDeviceType() override { return 2; }
    const SQxLdEyeDeviceInfoEx* GetDeviceInfo() override { return nullptr; }
};

using CreationTest = ColorMarkTest;

TEST_F(CreationTest, KindThirteenMakesTheColourMarkToolForCorvaneHeadsOnly)
{
    ASSERT_EQ(SDKInit(0), 0);
    {
        QxRef<CQxSDKDeviceCenter> center;
        ASSERT_TRUE(GetApplication()->QueryDeviceCenter(center.Out()));
        void* hCorvane = center->AddDevice(m_oDevice.Get());
        QxRef<IQxDevice> other(new CreationStereoHead());
        void* hOther = center->AddDevice(other.Get());
        EXPECT_EQ(BeginDetect(hOther, keDetectType_ColorMark), QXLD_E_CREATE_TOOL);
        ASSERT_EQ(BeginDetect(hCorvane, keDetectType_ColorMark), 0);
        QxRef<IQxDetect> tool;
        center->GetDetect(hCorvane, keDetectType_ColorMark, tool.Out());
        ASSERT_TRUE(tool);
        EXPECT_NE(dynamic_cast<IQxDetectColorMark*>(tool.Get()), nullptr);
        EXPECT_EQ(tool->GetDetectType(), 13);
    }
    SDKDestroy();
}

}  // namespace
}  // namespace qxcolormark
