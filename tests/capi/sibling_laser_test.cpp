// The laser-line tool on a Dalbox box of the sibling library (the fake libQxDalboxDevice.so):
// the box is put into laser detection, its threshold goes through its own commands and it
// switches its local detection itself.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <qxld/qxld.h>

#include "support/test_env.h"
#include "support/loaded_fake.h"

namespace {

// The SDK loads the same file; dlopen hands back that copy, so its hooks see the SDK's calls.
std::string LastOp(const char* szOp, int* pnCalls)
{
    void* p = LoadedFakeLibrary("libQxDalboxDevice.so");
    auto fn = p != nullptr ? reinterpret_cast<int (*)(const char*, char*, uint32_t)>(dlsym(p, "QxFakeLastOp")) : nullptr;
    char szArgs[128] = {};
    *pnCalls = fn != nullptr ? fn(szOp, szArgs, sizeof(szArgs)) : -1;
    return szArgs;
}

class SiblingLaserTest : public qxtest::WorkDirTest {
protected:
    void SetUp() override
    {
        setenv("QXLD_SIBLING_DIR", QXLD_FAKES_DIR, 1);
        int nInit = 11;
        ASSERT_EQ(QxLd_Init(&nInit), 0);
        ASSERT_EQ(QxLd_ResearchDevice(0x1), 0);
        int nCount = 0;
        QxLd_GetDalboxDeviceInfo(nullptr, &nCount);
        std::vector<SQxLdDalboxInfo> vet(static_cast<size_t>(nCount));
        QxLd_GetDalboxDeviceInfo(vet.data(), &nCount);
        ASSERT_FALSE(vet.empty());
        SQxLdOpenParam sParam{3, 7, false, {}};
        int nError = 0;
        m_hBox = QxLd_OpenDevice(&vet[0], &sParam, &nError);
        ASSERT_NE(m_hBox, nullptr) << nError;
    }
    void TearDown() override { QxLd_Destroy(); }

    QxLdDeviceHandle m_hBox = nullptr;
};

TEST_F(SiblingLaserTest, BoxIsSwitchedToLaserDetectionAndTakesItsThresholdByCommand)
{
    int nBefore = 0;
    LastOp("SwitchDetectMode", &nBefore);
    ASSERT_EQ(QxLd_BeginDetectLaser(m_hBox), 0);
    int nCalls = 0;
    EXPECT_EQ(LastOp("SwitchDetectMode", &nCalls), "0,0");
    EXPECT_EQ(nCalls, nBefore + 1);

    ASSERT_EQ(QxLd_SetLaserThres(m_hBox, 42), 0);
    // Command 87 with the 4-byte value, waited for without a time-out.
    EXPECT_EQ(LastOp("SendCommand", &nCalls), "87,42,4,1,-1");
    int nThres = -1;
    ASSERT_EQ(QxLd_GetLaserThres(m_hBox, &nThres), 0);
    EXPECT_EQ(nThres, 42);
    EXPECT_EQ(LastOp("QueryCommand", &nCalls), "88");
    // Out of range: nothing reaches the box.
    LastOp("SendCommand", &nBefore);
    EXPECT_EQ(QxLd_SetLaserThres(m_hBox, 256), -79960);
    LastOp("SendCommand", &nCalls);
    EXPECT_EQ(nCalls, nBefore);
    QxLd_EndDetectLaser(m_hBox);
}

TEST_F(SiblingLaserTest, LocalDetectionIsTheBoxsOwnSwitch)
{
    ASSERT_EQ(QxLd_BeginDetectLaser(m_hBox), 0);
    int nCalls = 0;
    ASSERT_EQ(QxLd_EnableLocalDetect(m_hBox, 1), 0);
    EXPECT_EQ(LastOp("EnableLocalDetect", &nCalls), "1");
    ASSERT_EQ(QxLd_EnableLocalDetect(m_hBox, 0), 0);
    EXPECT_EQ(LastOp("EnableLocalDetect", &nCalls), "0");
    QxLd_EndDetectLaser(m_hBox);
}

}  // namespace
