// A tool refused for the kind of its device says so once, as information: a host asking for
// a tool its head does not have is no fault of the SDK.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "detect/detect.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "support/fake_device.h"
#include "support/log_capture.h"
#include "tools/circle/detect_circle.h"
#include "tools/divrebar/detect_div_rebar.h"
#include "tools/infrared/detect_infrared_mark.h"

namespace tool_refusal_log_test {

using Creator = bool (*)(const SQxDetectCreateParam*, IQxDevice*, IQxDetect**);

// Calls tool creators on device kinds they do not take and expects false, a null tool and a single
// log line at information level. The creators are run from one table through a common function
// pointer type, and CreateMark fixes the leading flag of the mark creator so that it fits that
// type.
bool CreateMark(const SQxDetectCreateParam* pParam, IQxDevice* pIDevice, IQxDetect** ppIDetect)
{
    return QxCreateDetectInfraredMark(true, pParam, pIDevice, ppIDetect);
}

TEST(ToolRefusalLog, AWrongDeviceKindIsLoggedOnceAsInformation)
{
    struct SCase {
        const char* szTool;
        Creator fnCreate;
        int nKind;
        // The wording belongs to the tool: the divided-rebar creator logs another line than the
        // other two.
        const char* szLine;
    } cases[] = {
        {"circle", &QxCreateDetectCircle, 2, "UnSupport This Device"},
        {"circle", &QxCreateDetectCircle, 4, "UnSupport This Device"},
        {"infrared mark", &CreateMark, 2, "UnSupport This Device"},
        {"infrared mark", &CreateMark, 3, "UnSupport This Device"},
        {"divided rebar", &QxCreateDetectDivRebar, 1, "No Support Current Device"},
        {"divided rebar", &QxCreateDetectDivRebar, 2, "No Support Current Device"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::string(c.szTool) + " on kind " + std::to_string(c.nKind));
        QxRef<qxtest::FakeDevice> device(new qxtest::FakeDevice(c.nKind));
        SQxDetectCreateParam sParam{};
        IQxDetect* pITool = nullptr;
        // A new capture for each row, opened just before the call, so lines from earlier rows are
        // not counted.
        qxtest::LogCapture oLog;
        EXPECT_FALSE(c.fnCreate(&sParam, device.Get(), &pITool));
        EXPECT_EQ(pITool, nullptr);
        // Comparing with a one-element list checks count and level together: a repeated line or a
        // warning fails.
        EXPECT_EQ(oLog.Levels(c.szLine), std::vector<int>{QxLogUtils::keLogInfo});
    }
}

}  // namespace tool_refusal_log_test
