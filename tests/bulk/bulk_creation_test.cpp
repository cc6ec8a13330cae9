// Making the aggregate (16) and grain (14) tools through the application: the head kinds they
// take, the option they set on the head, and a missing module or entry point.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>

#include "bulk_devices.h"
#include "detect/detect.h"
#include "detect/detect_result.h"
#include "qxld/qxld_errors.h"
#include "sdk/application.h"
#include "sdk/sdk_app.h"
#include "support/fake_device.h"
#include "support/test_env.h"

namespace {

using namespace qxbulk;

// Each case runs between SDKInit(0) and SDKDestroy. The heads and tools are locals of the test
// body, so they are released before TearDown shuts the SDK down.
class BulkCreation : public qxtest::WorkDirTest {
protected:
    void SetUp() override { ASSERT_EQ(SDKInit(0), 0); }
    void TearDown() override { SDKDestroy(); }
    int Create(IQxDevice* pIDevice, int nKind, QxRef<IQxDetect>* pTool = nullptr)
    {
        IQxDetect* p = nullptr;
        const int nRet = GetApplication()->CreateDetect({pIDevice}, nKind, &p);
        // The wrapper takes over the reference from CreateDetect, so a caller that passes no pTool
        // has the tool released on return and sees only the code.
        QxRef<IQxDetect> tool(p);
        if (pTool != nullptr) {
            *pTool = std::move(tool);
        }
        return nRet;
    }
    // True when a test before this one in the process loaded the module already.
    static bool Loaded(const char* szLibrary)
    {
        const std::string strPath = std::string(QXLD_FAKES_DIR) + "/" + szLibrary;
        // RTLD_NOLOAD yields a handle only if the library is already in the process, so asking
        // never loads it. A handle found this way adds a reference, which dlclose gives back.
        void* h = dlopen(strPath.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (h != nullptr) {
            dlclose(h);
        }
        return h != nullptr;
    }
};

TEST_F(BulkCreation, OnlyTrellonAndKestrinHeadsTakeTheTools)
{
    setenv("QXLD_ALGO_DIR", QXLD_FAKES_DIR, 1);
    for (int nKind : {14, 16}) {
        SCOPED_TRACE(nKind);
        // The fake modules can be found here, so the refusal comes from the head's kind and not
        // from a missing module.
        for (int nDevice : {1, 3}) {
            QxRef<qxtest::FakeDevice> device(new qxtest::FakeDevice(nDevice));
            EXPECT_EQ(Create(device.Get(), nKind), QXLD_E_CREATE_TOOL) << nDevice;
        }
        QxRef<RecordingTrellon> trellon(new RecordingTrellon());
        QxRef<IQxDetect> tool;
        ASSERT_EQ(Create(trellon.Get(), nKind, &tool), 0);
        EXPECT_EQ(tool->GetDetectType(), nKind);
        EXPECT_EQ(trellon->Options(), std::vector<bool>{false});  // option 0, once
        QxRef<IQxEyeAlgo> algo;
        EXPECT_EQ(tool->GetAlgo(algo.Out()), 0);
        EXPECT_NE(algo.Get(), nullptr);
        EXPECT_EQ(tool->GetAlgo(nullptr), QXLD_E_INVALID_ARG);
        // No single shot yet: the grain tool says so, the aggregate tool answers 0.
        IQxDetectResult* pIResult = reinterpret_cast<IQxDetectResult*>(1);
        EXPECT_EQ(tool->GetDetectResult(&pIResult), nKind == 14 ? QXLD_E_NO_RESULT : 0);
        // The pointer started as the non-null address 1, so null shows that the call cleared it.
        // For kind 16 this happens with return code 0, so 0 alone does not promise a result.
        EXPECT_EQ(pIResult, nullptr);
        EXPECT_EQ(tool->GetDetectResult(nullptr), QXLD_E_NULL_INPUT);
    }
}

TEST_F(BulkCreation, MissingModuleRefusesTheTools)
{
    // Loaded modules are process-wide state that could hide the refusal, so this case only counts
    // in a process where neither is loaded yet.
    if (Loaded("libAlgoAggregate.so") || Loaded("libAlgoCounter.so")) {
        GTEST_SKIP() << "a case before this one in the process loaded the modules";
    }
    unsetenv("QXLD_ALGO_DIR");
    QxRef<RecordingTrellon> trellon(new RecordingTrellon());
    EXPECT_EQ(Create(trellon.Get(), 16), QXLD_E_CREATE_TOOL);
    EXPECT_EQ(Create(trellon.Get(), 14), QXLD_E_CREATE_TOOL);
}

TEST_F(BulkCreation, ModuleWithoutTheEntryPointsRefusesTheTools)
{
    if (Loaded("libAlgoAggregate.so") || Loaded("libAlgoCounter.so")) {
        GTEST_SKIP() << "a case before this one in the process loaded the modules";
    }
    // Modules of those names that are another module.
    const std::string strDir = m_oDir.Path() + "/modules";
    std::filesystem::create_directories(strDir);
    // A real library under the wrong name can be opened, so creation gets past loading and fails
    // on the entry points. An empty file would only repeat the missing-module case.
    const std::string strOther = std::string(QXLD_FAKES_DIR) + "/libAlgoObjCenter.so";
    for (const char* szName : {"libAlgoAggregate.so", "libAlgoCounter.so"}) {
        // Without options, copy_file throws if the target exists, so the directory must not hold
        // these names yet.
        std::filesystem::copy_file(strOther, strDir + "/" + szName);
    }
    setenv("QXLD_ALGO_DIR", strDir.c_str(), 1);
    QxRef<RecordingTrellon> trellon(new RecordingTrellon());
    // The code is the same as for a missing module, so a caller cannot tell the two apart.
    EXPECT_EQ(Create(trellon.Get(), 16), QXLD_E_CREATE_TOOL);
    EXPECT_EQ(Create(trellon.Get(), 14), QXLD_E_CREATE_TOOL);
}

}  // namespace
