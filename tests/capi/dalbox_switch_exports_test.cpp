// Thresholds and detection switches of a Dalbox box through the C interface: what reaches the
// fake box, what comes back, and the frame's codes for other heads and missing pointers.
#include <dlfcn.h>

#include <cstring>
#include <string>

#include "capi/accessory_fixture.h"

namespace dalbox_switch_exports_test {

// Sends thresholds, switches, the robot matrix and the frame rate to a fake Dalbox box and checks
// both ends of the trip. A value goes in through a setter and comes back through its getter, while
// LastOp looks into the loaded fake library for the text of the arguments that arrived there. The
// same exports are then called with another head, a null handle, missing pointers and a destroyed
// SDK, where the answer depends on which check comes first.
class DalboxSwitchExports : public qxtest::AccessoryTest {
protected:
    // The last arguments the box received for szOp ("" when it was never called).
    static std::string LastOp(const char* szOp)
    {
        void* p = LoadedFakeLibrary("libQxDalboxDevice.so");
        if (p == nullptr) {
            return "";
        }
        auto fn = reinterpret_cast<int (*)(const char*, char*, uint32_t)>(dlsym(p, "QxFakeLastOp"));
        char sz[64] = {};
        // The fake returns how often szOp was called and writes the arguments of the last call
        // into the zeroed buffer. A library without the symbol counts as no calls, so it gives an
        // empty text too.
        const int nCalls = fn != nullptr ? fn(szOp, sz, sizeof(sz)) : 0;
        dlclose(p);
        return nCalls > 0 ? std::string(sz) : std::string();
    }
};

TEST_F(DalboxSwitchExports, ValuesReachTheBoxAndComeBack)
{
    const SQxLdThres sThres{30, 40};
    ASSERT_EQ(QxLd_ConfigThres(m_hDalbox, &sThres), 0);
    EXPECT_EQ(LastOp("ConfigThres"), "30,40");
    int a = 0, b = 0;
    ASSERT_EQ(QxLd_GetDetectThres(m_hDalbox, &a, &b), 0);
    EXPECT_EQ(a, 30);
    EXPECT_EQ(b, 40);
    ASSERT_EQ(QxLd_SetExposeThres(m_hDalbox, 5, 6), 0);
    ASSERT_EQ(QxLd_GetExposeThres(m_hDalbox, &a, &b), 0);
    EXPECT_EQ(a, 5);
    EXPECT_EQ(b, 6);

    // Any non-zero int is on, and reaches the box as true.
    ASSERT_EQ(QxLd_EnableEyeROI(m_hDalbox, 2), 0);
    EXPECT_EQ(LastOp("EnableEyeROI"), "1");
    // The start value 7 is neither on nor off, so reading 1 shows that the getter wrote its output
    // and that the 2 passed in came back as a plain 1.
    int nState = 7;
    ASSERT_EQ(QxLd_IsEnableEyeROI(m_hDalbox, &nState), 0);
    EXPECT_EQ(nState, 1);
    ASSERT_EQ(QxLd_EnableEdgeImage(m_hDalbox, 0), 0);
    ASSERT_EQ(QxLd_IsEnableEdgeImage(m_hDalbox, &nState), 0);
    EXPECT_EQ(nState, 0);

    int nError = 7;
    ASSERT_EQ(QxLd_EnableEnhancedDetection(m_hDalbox, true), 0);
    EXPECT_TRUE(QxLd_IsEnableEnhancedDetection(m_hDalbox, &nError));
    EXPECT_EQ(nError, 0);
    ASSERT_EQ(QxLd_EnableDetectLowLevelLaser(m_hDalbox, true), 0);
    EXPECT_TRUE(QxLd_IsEnableDetectLowLevelLaser(m_hDalbox, nullptr));
}

TEST_F(DalboxSwitchExports, FrameCodesAndRequiredPointers)
{
    int a = 0, b = 0, nState = 0;
    const SQxLdThres sThres{1, 2};
    struct SRow {
        const char* szExport;
        int (*fn)(QxLdDeviceHandle, int*, int*, int*, const SQxLdThres*);
    };
    // The exports take different arguments, so each lambda picks the ones its export needs from
    // one common list. Lambdas without a capture convert to the plain function pointer in SRow.
    const SRow rows[] = {
        {"ConfigThres", [](QxLdDeviceHandle h, int*, int*, int*, const SQxLdThres* s) { return QxLd_ConfigThres(h, s); }},
        {"GetDetectThres", [](QxLdDeviceHandle h, int* a, int* b, int*, const SQxLdThres*) { return QxLd_GetDetectThres(h, a, b); }},
        {"GetExposeThres", [](QxLdDeviceHandle h, int* a, int* b, int*, const SQxLdThres*) { return QxLd_GetExposeThres(h, a, b); }},
        {"IsEnableEyeROI", [](QxLdDeviceHandle h, int*, int*, int* s, const SQxLdThres*) { return QxLd_IsEnableEyeROI(h, s); }},
        {"IsEnableEdgeImage", [](QxLdDeviceHandle h, int*, int*, int* s, const SQxLdThres*) { return QxLd_IsEnableEdgeImage(h, s); }},
    };
    for (const SRow& r : rows) {
        EXPECT_EQ(r.fn(m_hHead, &a, &b, &nState, &sThres), QXLD_E_NOT_SUPPORTED) << r.szExport;
        EXPECT_EQ(r.fn(nullptr, &a, &b, &nState, &sThres), QXLD_E_BAD_HANDLE) << r.szExport;
        EXPECT_EQ(r.fn(m_hDalbox, nullptr, nullptr, nullptr, nullptr), QXLD_E_INVALID_ARG) << r.szExport;
    }
    EXPECT_EQ(LastOp("ConfigThres"), "") << "nothing reached the box";
    // One missing pointer of the two is enough for the refusal.
    EXPECT_EQ(QxLd_GetDetectThres(m_hDalbox, &a, nullptr), QXLD_E_INVALID_ARG);
    EXPECT_EQ(QxLd_EnableEyeROI(m_hHead, 1), QXLD_E_NOT_SUPPORTED);
    EXPECT_EQ(QxLd_SetExposeThres(nullptr, 1, 1), QXLD_E_BAD_HANDLE);

    int nError = 7;
    EXPECT_FALSE(QxLd_IsEnableEnhancedDetection(nullptr, &nError));
    EXPECT_EQ(nError, QXLD_E_BAD_HANDLE);
    EXPECT_FALSE(QxLd_IsEnableDetectLowLevelLaser(m_hHead, &nError));
    EXPECT_EQ(nError, QXLD_E_NOT_SUPPORTED);
    QxLd_Destroy();
    EXPECT_FALSE(QxLd_IsEnableEnhancedDetection(m_hDalbox, &nError));
    EXPECT_EQ(nError, QXLD_E_NOT_INIT);
}

TEST_F(DalboxSwitchExports, RobotCalibrationAndFrameRate)
{
    double dMatrix[16] = {};
    for (int i = 0; i < 16; ++i) {
        // Multiples of 0.5 are exact in a double, so the matrix can be compared byte by byte after
        // the round trip.
        dMatrix[i] = i * 0.5;
    }
    ASSERT_EQ(QxLd_SetRobotCalibParam(m_hDalbox, dMatrix), 0);
    double dRead[16] = {};
    ASSERT_EQ(QxLd_GetRobotCalibParam(m_hDalbox, dRead), 0);
    EXPECT_EQ(std::memcmp(dRead, dMatrix, sizeof(dMatrix)), 0);
    ASSERT_EQ(QxLd_ResetRobotCalibParam(m_hDalbox), 0);
    ASSERT_EQ(QxLd_GetRobotCalibParam(m_hDalbox, dRead), 0);
    // The reset leaves a 4 by 4 identity: the diagonal sits at indexes 0, 5, 10 and 15, the
    // multiples of 5.
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(dRead[i], i % 5 == 0 ? 1.0 : 0.0) << i;
    }
    // A box that refuses the matrix: the reset still answers 0.
    dMatrix[0] = -1.0;
    EXPECT_EQ(QxLd_SetRobotCalibParam(m_hDalbox, dMatrix), QXLD_E_INVALID_ARG);

    ASSERT_EQ(QxLd_SetFrameRate(m_hDalbox, 25), 0);
    int nRate = 0;
    ASSERT_EQ(QxLd_Get3399FrameRate(m_hDalbox, &nRate), 0);
    EXPECT_EQ(nRate, 25);

    // These exports report another kind of head as a bad handle, where the switches above answer
    // QXLD_E_NOT_SUPPORTED. The reset after the destroy likewise gives the bad handle code and not
    // QXLD_E_NOT_INIT.
    EXPECT_EQ(QxLd_GetRobotCalibParam(m_hHead, dRead), QXLD_E_BAD_HANDLE);
    EXPECT_EQ(QxLd_GetRobotCalibParam(m_hDalbox, nullptr), QXLD_E_INVALID_ARG);
    EXPECT_EQ(QxLd_SetRobotCalibParam(m_hDalbox, nullptr), QXLD_E_INVALID_ARG);
    EXPECT_EQ(QxLd_Get3399FrameRate(nullptr, &nRate), QXLD_E_BAD_HANDLE);
    QxLd_Destroy();
    EXPECT_EQ(QxLd_ResetRobotCalibParam(m_hDalbox), QXLD_E_BAD_HANDLE);
}

}  // namespace dalbox_switch_exports_test
