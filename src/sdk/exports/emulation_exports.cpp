// Emulation-mode exports: the switch, the emulated image size, the parameter set with its
// hand-over to the laser-line tool, and the image-pair pushes.
#include "detect/detect_laser.h"
#include "head/chain/kestrin_device.h"
#include "head/emulation_files.h"
#include "qxld/qxld_emulation.h"
#include "sdk/exports/emulation_handover.h"
#include "sdk/exports/export_rows.h"

using namespace qxexp;
using namespace qxexp::rows;

namespace {

// The value tells the push whether to trigger as well. QxLd_PushEmulationDetectImageData passes 0,
// while QxLd_EmulationDetectLaser passes 1 because it starts the detection itself.
constexpr int32_t kPushAndTrigger = 0;
constexpr int32_t kPushOnly = 1;

}  // namespace

// name, parameters, argument test, call
#define QXLD_EMULATION_ROWS(ROW)                                                                             \
    ROW(QxLd_EnableEmulationMode, (QxLdDeviceHandle hDevice, QxLdBool bEnable), true,                        \
        p->EnableEmulationMode(bEnable))                                                                     \
    ROW(QxLd_ConfigEmulationResolution, (QxLdDeviceHandle hDevice, const SQxVideoResolution* pResolution),   \
        pResolution != nullptr, p->ConfigEmulationResolution(pResolution))                                   \
    ROW(QxLd_GetEmulationResolution, (QxLdDeviceHandle hDevice, SQxVideoResolution* pResolution),            \
        pResolution != nullptr, p->GetEmulationResolution(pResolution))                                      \
    ROW(QxLd_PushEmulationDetectImageData, (QxLdDeviceHandle hDevice, const char* szImagePrefix),            \
        szImagePrefix != nullptr, p->PushEmulationDetectImageData(szImagePrefix, kPushAndTrigger))

// Fixes what the rows have in common: the lookup, the code for a miss and the code for a failed
// argument test. A row in the table supplies only its name, parameters, test and call.
#define QXLD_EMULATION_ROW(NAME, PARAMS, ARGS_OK, CALL) QXLD_ARGS_ROW(NAME, PARAMS, Checked, kNo, K, ARGS_OK, kArg, CALL)

extern "C" {

// Expands the table into four exports, inside the extern "C" block so that they get C linkage. The
// switch row has no pointer to test and passes true.
QXLD_EMULATION_ROWS(QXLD_EMULATION_ROW)

QXLD_API QxLdBool QxLd_IsSupportEmulationMode(QxLdDeviceHandle hDevice)
{
    // The operation answers with a code in which 0 means supported, so the comparison turns it
    // round. Any other code, a failed query included, reads as not supported.
    return DeviceFlag<K>(Checked(__func__, kNo), hDevice, [](K* p) { return p->IsSupportEmulationMode() == 0; });
}

QXLD_API QxLdBool QxLd_IsEnableEmulationMode(QxLdDeviceHandle hDevice, int* pStatus)
{
    return DeviceValueInline<K, bool>(Checked(__func__, kNo), hDevice, pStatus, false, [](K* p, int& nStatus) {
        // Starts as false, so a query that fails without writing the flag reports the mode as off,
        // with the reason in nStatus.
        bool bEnable = false;
        nStatus = p->IsEnableEmulationMode(&bEnable);
        return bEnable;
    });
}

QXLD_API int QxLd_ConfigEmulationParam(QxLdDeviceHandle hDevice, const char* szCheckDir, const char* szParamDir,
                                       const char* szDataPrefix)
{
    const bool bPaths = szCheckDir != nullptr && szParamDir != nullptr && szDataPrefix != nullptr;
    return DeviceCallArgs<K>(Checked(__func__, kNo), hDevice, bPaths, kArg, [&](K* p) -> int {
        // Processing mode 0 marks a set without "Other.txt": nothing for the tool then.
        OtherParam sOther{};
        const int nResult = p->ConfigEmulationParam(szCheckDir, szParamDir, szDataPrefix, &sOther);
        QxRef<IQxDetectLaser> tool;
        // The tool is looked up only after a successful call that brought parameters for it. A
        // device without the laser tool is no error: the hand-over is skipped and the head's code
        // is returned.
        if (nResult == 0 && sOther.nPointCloudProcMode != 0 &&
            QueryDetectTool<IQxDetectLaser>(hDevice, keDetectType_Laser, tool.Out())) {
            HandOverOtherParam(tool.Get(), sOther);
        }
        return nResult;
    });
}

QXLD_API int QxLd_EmulationDetectLaser(QxLdDeviceHandle hDevice, const char* szImagePrefix)
{
    return DeviceCallArgs<K>(Checked(__func__, kNo), hDevice, szImagePrefix != nullptr, kArg, [&](K* p) -> int {
        // The images must be in place before the tool detects, so a failed push ends the call with
        // its own code.
        const int nPush = p->PushEmulationDetectImageData(szImagePrefix, kPushOnly);
        if (nPush != 0) {
            return nPush;
        }
        QxRef<IQxDetectLaser> tool;
        // The lookup follows the push, so when kNoTool is returned the images have already been
        // pushed.
        if (!QueryDetectTool<IQxDetectLaser>(hDevice, keDetectType_Laser, tool.Out())) {
            return kNoTool;
        }
        return tool->Detect();
    });
}

}  // extern "C"
