// Multi-head laser exports through the C interface: every export's answer before QxLd_Init,
// for a null tool handle and for a value that is no live tool (never dereferenced), and the
// begin export's refusals. The tool over two simulated heads is driven in the fusion tests.
#include <qxld/qxld_mul_dev_laser.h>

#include "capi/tool_rows.h"

namespace mul_dev_laser_exports_test {

using namespace qxtoolrows;

constexpr int kMissing = QXLD_E_TOOL_MISSING;

// The export is looked up by name and cast to the function type spelled out here, so that type
// must match the export's real parameter list: a mismatch still compiles and only shows as a bad
// call at run time.
int TH(const char* n, void* h) { return Call<int (*)(void*)>(n, h); }
int TI(const char* n, void* h) { return Call<int (*)(void*, int)>(n, h, 1); }
int TD(const char* n, void* h) { return Call<int (*)(void*, double)>(n, h, 1.0); }
int TB(const char* n, void* h) { return Call<int (*)(void*, QxLdBool)>(n, h, true); }
int TP(const char* n, void* h) { return Call<int (*)(void*, void*)>(n, h, Scratch()); }
int TID(const char* n, void* h) { return Call<int (*)(void*, int, double)>(n, h, 1, 2.0); }
// The count is passed by address, so it needs a variable here; it offers 16 entries, so a refusal
// cannot be put down to a missing or empty buffer count.
int TPoints(const char* n, void* h)
{
    int nCapacity = 16;
    return Call<int (*)(void*, void*, int*)>(n, h, Scratch(), &nCapacity);
}
// Also serves QxLd_SetMulDevStatusNotify in the table, which takes the same three arguments: tool,
// callback and user pointer.
int TStart(const char* n, void* h) { return Call<int (*)(void*, void (*)(), void*)>(n, h, IgnoreResult, nullptr); }
int TStartEx(const char* n, void* h) { return Call<int (*)(void*, int, void (*)(), void*)>(n, h, 0, IgnoreResult, nullptr); }
int TStandard(const char* n, void* h)
{
    return Call<int (*)(void*, double, const void*, int, const void*, int)>(n, h, 1.0, Scratch(), 1, Scratch(), 1);
}
int TRange(const char* n, void* h)
{
    int nMin = 0, nMax = 0;
    return Call<int (*)(void*, int, int*, int*)>(n, h, 1, &nMin, &nMax);
}
int TRedo(const char* n, void* h)
{
    SQxLdReFusionPointCloud sOut{};
    return Call<int (*)(void*, int, const void*, int, void*)>(n, h, 0, nullptr, 0, &sOut);
}
// The record is zeroed on each call, so it owns nothing and the answer depends on the handle
// alone.
int TRelease(const char* n, void* h)
{
    SQxLdReFusionPointCloud sOut{};
    return Call<int (*)(void*, void*)>(n, h, &sOut);
}
// Boolean queries: 1 for true, else the status written (77 when none was).
int TFlagStatus(const char* n, void* h)
{
    int nStatus = 77;
    // The condition is evaluated before either result is chosen, so nStatus is read only after the
    // export has had its chance to write it.
    return Call<QxLdBool (*)(void*, int*)>(n, h, &nStatus) ? 1 : nStatus;
}
// This query has no status output, so a refusal can only show as false; that is why its row holds
// 0 in all three code columns.
int TIsMaster(const char* n, void* h)
{
    int nDevice = 0;
    return Call<QxLdBool (*)(void*, void*)>(n, h, &nDevice) ? 1 : 0;
}

// Codes before QxLd_Init, for a null tool and for a value that is no live tool.
struct SRow {
    const char* szExport;
    Caller fnCall;
    // Asked with a null tool as well, so kNoSdk here shows that the SDK test comes before the tool
    // test.
    int nNoSdk;
    int nNull;
    int nStale;
};

// Both table tests walk these rows, so one row gives three checks: null tool before QxLd_Init,
// null tool after it, and stale tool after it. A new row needs the helper whose function type fits
// the export.
const std::vector<SRow> kRows = {
    {"QxLd_MulDevDetectLaser", TH, kNoSdk, kMissing, kMissing},
    {"QxLd_StartMulDeviceAutoDetect", TStart, kNoSdk, kMissing, kMissing},
    {"QxLd_StartMulDeviceAutoDetectEx", TStartEx, kNoSdk, kMissing, kMissing},
    {"QxLd_StopMulDeviceAutoDetect", TH, kNoSdk, kMissing, kMissing},
    {"QxLd_GetMulDevLaser3DResult", TPoints, kNoSdk, kMissing, kMissing},
    {"QxLd_GetMulDevLaser2DResult", TPoints, kNoSdk, kMissing, kMissing},
    {"QxLd_SetMulDevLaserStandard", TStandard, kNoSdk, kMissing, kMissing},
    {"QxLd_ClearMulDevLaserStandard", TH, kNoSdk, kMissing, kMissing},
    {"QxLd_SetMulDevLaserThres", TI, kNoSdk, kMissing, kMissing},
    {"QxLd_ConfigMulDevLaserBeginOffsetValue", TD, kNoSdk, kMissing, kMissing},
    {"QxLd_ConfigMulDevLaserLineFilterHeight", TD, kNoSdk, kMissing, kMissing},
    {"QxLd_ConfigMulDevLaserLineMaxDeviation", TD, kNoSdk, kMissing, kMissing},
    {"QxLd_ConfigMulDevLaserObjRunSpeedValue", TID, kNoSdk, kMissing, kMissing},
    {"QxLd_ConfigMulDevLaserRollerRadius", TD, kNoSdk, kMissing, kMissing},
    {"QxLd_GetMulDevLaserRollerRadius", TP, kNoSdk, kMissing, kMissing},
    {"QxLd_SetMulDevLaserEncoderResolution", TI, kNoSdk, kMissing, kMissing},
    {"QxLd_GetMulDevLaserEncoderResolution", TP, kNoSdk, kMissing, kMissing},
    {"QxLd_SetMulDevFixedStep", TD, kNoSdk, kMissing, kMissing},
    {"QxLd_SetMulDevPointCloudProcMode", TI, kNoSdk, kMissing, kMissing},
    {"QxLd_EnableMulDevPointCloudCache", TB, kNoSdk, kMissing, kMissing},
    {"QxLd_EnableMulDevCalcMatrix", TB, kNoSdk, kMissing, kMissing},
    {"QxLd_EnableMulDevUseAllPoint", TB, kNoSdk, kMissing, kMissing},
    {"QxLd_SetMulDevOverlayProcessType", TI, kNoSdk, kMissing, kMissing},
    {"QxLd_GetMulDevOverlayProcessType", TP, kNoSdk, kMissing, kMissing},
    {"QxLd_SetMulDevType", TI, kNoSdk, kMissing, kMissing},
    {"QxLd_GetMulDevType", TP, kNoSdk, kMissing, kMissing},
    {"QxLd_SetMulStaticDevScanMode", TI, kNoSdk, kMissing, kMissing},
    {"QxLd_GetMulStaticDevScanMode", TP, kNoSdk, kMissing, kMissing},
    {"QxLd_SwitchMulDevExternTrigger", TI, kNoSdk, kMissing, kMissing},
    {"QxLd_UpdateMulDevCalibration", TH, kNoSdk, kMissing, kMissing},
    {"QxLd_QueryMulDevParamRange", TRange, kNoSdk, kMissing, kMissing},
    {"QxLd_RedoMulDevPointCloudFusion", TRedo, kNoSdk, kMissing, kMissing},
    // Status: the SDK's own code is not written before QxLd_Init; a missing tool's is.
    {"QxLd_IsEnableMulDevPointCloudCache", TFlagStatus, 77, kMissing, kMissing},
    {"QxLd_IsMulDevSupportHighFrequenceFallingEdge", TFlagStatus, kNoSdk, kMissing, kMissing},
    {"QxLd_IsMasterDev", TIsMaster, 0, 0, 0},
    // A null or unknown tool is a bad handle here.
    {"QxLd_SetMulDevStatusNotify", TStart, kNoSdk, kBad, kBad},
    // No SDK test.
    {"QxLd_ReleaseMulDevReFusionPointCloud", TRelease, kMissing, kMissing, kMissing},
};

// A plain TEST without a fixture, since a fixture that starts the SDK would defeat it; tests run
// earlier in the same process must have shut the SDK down again.
TEST(MulDevLaserExportsBeforeInit, EveryRowAnswersItsNoSdkCode)
{
    for (const SRow& r : kRows) {
        EXPECT_EQ(r.fnCall(r.szExport, nullptr), r.nNoSdk) << r.szExport;
    }
    // Starts at 1, which is not an expected code, so the check below proves that the begin export
    // wrote its status even though it returned no tool.
    int nStatus = 1;
    const QxLdDeviceHandle arr[2] = {nullptr, nullptr};
    EXPECT_EQ(QxLd_BeginMultiDeviceDetectLaser(arr, 2, &nStatus), nullptr);
    EXPECT_EQ(nStatus, kNoSdk);
    // The end needs no SDK: a null value is ended already.
    QxLdMulDevLaserHandle hTool = nullptr;
    EXPECT_EQ(QxLd_EndMultiDeviceDetectLaser(&hTool), 0);
    // Two different nulls: the address of a null handle has nothing to end and gives 0, while no
    // address at all is a failed call.
    EXPECT_EQ(QxLd_EndMultiDeviceDetectLaser(nullptr), QXLD_E_FAILED);
}

class MulDevLaserExports : public qxadv::AdvancedExportTest {};

TEST_F(MulDevLaserExports, NullAndStaleToolsAnswerTheirCodes)
{
    // Memory that is no tool: were it dereferenced, the sanitizers would see it.
    alignas(16) static uint8_t s_byStale[64];
    for (const SRow& r : kRows) {
        EXPECT_EQ(r.fnCall(r.szExport, nullptr), r.nNull) << r.szExport << " null tool";
        EXPECT_EQ(r.fnCall(r.szExport, s_byStale), r.nStale) << r.szExport << " stale tool";
    }
    // The end export takes the handle's address and so could clear it; the copy lets the test see
    // that a refused value keeps its old contents.
    QxLdMulDevLaserHandle hStale = s_byStale;
    EXPECT_EQ(QxLd_EndMultiDeviceDetectLaser(&hStale), kMissing);
    EXPECT_EQ(hStale, static_cast<void*>(s_byStale)) << "a value that is no tool is left alone";
}

TEST_F(MulDevLaserExports, BeginRefusesWhatFormsNoGroup)
{
    struct SCase {
        const char* szWhat;
        std::vector<QxLdDeviceHandle> vetHandles;
        // A flag of its own, because data() of an empty vector may or may not be null. The "no
        // heads" row passes whatever data() gives with a count of 0.
        bool bNullArray;
        int nStatus;
    } cases[] = {
        {"null array", {}, true, QXLD_E_CREATE_TOOL},
        {"one head", {m_hKestrin}, false, QXLD_E_CREATE_TOOL},
        {"no heads", {}, false, QXLD_E_CREATE_TOOL},
        {"a null handle among them", {m_hKestrin, nullptr}, false, kBad},
        {"heads of no group", {m_hKestrin, m_hTrellon}, false, QXLD_E_CREATE_TOOL},
    };
    for (const SCase& c : cases) {
        // Reset for each case, so a code left by the case before cannot satisfy the check.
        int nStatus = 1;
        const QxLdDeviceHandle* p = c.bNullArray ? nullptr : c.vetHandles.data();
        // The null array goes in with a count of 2, a count that would otherwise do for a group,
        // so the refusal comes from the pointer and not from the number of heads.
        EXPECT_EQ(QxLd_BeginMultiDeviceDetectLaser(p, c.bNullArray ? 2 : static_cast<int>(c.vetHandles.size()),
                                                   &nStatus),
                  nullptr)
            << c.szWhat;
        EXPECT_EQ(nStatus, c.nStatus) << c.szWhat;
    }
    // With a null status pointer the refusal has nowhere to be written; the null return is then
    // the caller's only sign of it.
    EXPECT_EQ(QxLd_BeginMultiDeviceDetectLaser(nullptr, 0, nullptr), nullptr) << "no status pointer";
}

}  // namespace mul_dev_laser_exports_test
