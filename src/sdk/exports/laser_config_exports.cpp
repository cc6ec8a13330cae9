// Laser-line tool configuration exports. Setters hand back the tool's own code, so a value the
// tool refused (for instance while it runs) is never reported as taken.
#include <cstring>
#include <vector>

#include "detect/detect_laser.h"
#include "head/chain/kestrin_device.h"
#include "qxld/qxld_laser_tool.h"
#include "sdk/exports/export_frame.h"

using namespace qxexp;

namespace {

// Turns C calls on a device handle into calls on the laser tool's interface. Setters pass through
// Laser, which looks up the tool and gives back the callback's code; simple getters pass through
// LaserGet, which tests the handle and the output pointer first; yes/no questions pass through
// LaserFlag. Getters whose tool call can itself fail are written out by hand, so that their output
// stays untouched on an error. The height filter calls share one more piece of state, the tool's
// calibration, which decides whether filter type 16 or 32 is meant.
constexpr int kLaser = keDetectType_Laser;
constexpr double kOpenLower = -99999999999.0;
constexpr int kNullHeightOutput = -79931;  // kept from the first release of this export
constexpr int kThresUnread = -79961;       // the head did not answer the threshold

// Fixes the tool type and the code for a missing tool, so an export supplies only its name and the
// call to make. The callback has to return an int code; where the tool's setter gives none, the
// callback returns 0 itself.
template <typename Fn>
int Laser(const char* szExport, void* hDevice, Fn&& fn)
{
    return ToolCall<IQxDetectLaser>({szExport, QXLD_E_NO_TOOL}, hDevice, kLaser, std::forward<Fn>(fn));
}

// Getter frame: a null output is -59985 before the tool is looked up; written on success only.
template <typename V, typename Fn>
int LaserGet(const char* szExport, void* hDevice, V* pOut, Fn&& fn)
{
    // The handle is tested before the pointer, so a call with both a bad handle and a null output
    // reports the handle. Laser alone would come too late for the pointer test, because a missing
    // tool would then be reported first.
    const int nCheck = CheckSdkAndHandle({szExport}, hDevice);
    if (nCheck != 0) {
        return nCheck;
    }
    if (pOut == nullptr) {
        return QXLD_E_NULL_OUTPUT;
    }
    // The callback returns the value itself and not a code, so a getter used here has no way to
    // report its own failure. One that can fail needs a written-out body, as the capture distance
    // and the threshold have.
    return Laser(szExport, hDevice, [&](IQxDetectLaser* p) {
        *pOut = static_cast<V>(fn(p));
        return 0;
    });
}

// The return value is taken up by the answer, so a failure has to travel through pnStatus. A
// caller that reads only the returned false cannot tell a switched-off feature from a failed call.
template <typename Fn>
QxLdBool LaserFlag(const char* szExport, void* hDevice, int* pnStatus, Fn&& fn)
{
    return ToolFlag<IQxDetectLaser>({szExport, QXLD_E_NO_TOOL}, hDevice, kLaser, pnStatus, std::forward<Fn>(fn));
}

// The height pair member that applies: outside-range once a standard is set.
int32_t HeightType(IQxDetectLaser* p) { return p->IsCalibration() ? 32 : 16; }

// Moves the range of an enabled filter type to another type of its pair.
int MoveFilter(IQxDetectLaser* p, int32_t nFrom, int32_t nTo)
{
    // A type that is switched off has no range to carry over. That counts as success, so the
    // caller's own result stands.
    if (!p->IsEnableLineFilter(nFrom)) {
        return 0;
    }
    SQxLaserFilterRange sRange{};
    const int nCode = p->GetLineFilterRange(nFrom, &sRange);
    // A failed read is returned as it is and nothing is written, so the zeroed sRange can never
    // replace a real range.
    return nCode != 0 ? nCode : p->SetLineFilterRange(nTo, &sRange);
}

}  // namespace

extern "C" {

QXLD_API int QxLd_ConfigLaserBeginOffsetValue(QxLdDeviceHandle h, double d)
{
    return Laser("QxLd_ConfigLaserBeginOffsetValue", h, [&](IQxDetectLaser* p) { return p->ConfigBeginOffsetValue(d); });
}

QXLD_API int QxLd_ConfigLaserLineMaxDeviation(QxLdDeviceHandle h, double d)
{
    return Laser("QxLd_ConfigLaserLineMaxDeviation", h, [&](IQxDetectLaser* p) { return p->ConfigLineMaxDeviation(d); });
}

QXLD_API int QxLd_ConfigLaserObjRunSpeedValue(QxLdDeviceHandle h, double d)
{
    return Laser("QxLd_ConfigLaserObjRunSpeedValue", h, [&](IQxDetectLaser* p) { return p->ConfigObjRunSpeedValue(d); });
}

QXLD_API int QxLd_GetLaserObjRunSpeedValue(QxLdDeviceHandle h, double* pd)
{
    return LaserGet("QxLd_GetLaserObjRunSpeedValue", h, pd, [](IQxDetectLaser* p) { return p->GetObjRunSpeedValue(); });
}

QXLD_API int QxLd_SetLaserObjRunDirection(QxLdDeviceHandle h, int n)
{
    return Laser("QxLd_SetLaserObjRunDirection", h, [&](IQxDetectLaser* p) {
        // No code comes back from this setter, so 0 says only that the tool was found and called.
        // The encoder setters and the filter switch below work the same way.
        p->SetObjRunDirection(static_cast<uint32_t>(n));
        return 0;
    });
}

QXLD_API int QxLd_GetLaserObjRunDirection(QxLdDeviceHandle h, int* pn)
{
    return LaserGet("QxLd_GetLaserObjRunDirection", h, pn, [](IQxDetectLaser* p) { return p->GetObjRunDirection(); });
}

QXLD_API int QxLd_ConfigLaserRollerRadius(QxLdDeviceHandle h, double d)
{
    return Laser("QxLd_ConfigLaserRollerRadius", h, [&](IQxDetectLaser* p) { return p->ConfigRollerRadius(d); });
}

QXLD_API int QxLd_GetLaserRollerRadius(QxLdDeviceHandle h, double* pd)
{
    return LaserGet("QxLd_GetLaserRollerRadius", h, pd, [](IQxDetectLaser* p) { return p->GetRollerRadius(); });
}

QXLD_API int QxLd_SetLaserLineFixedStep(QxLdDeviceHandle h, double d)
{
    return Laser("QxLd_SetLaserLineFixedStep", h, [&](IQxDetectLaser* p) { return p->SetFixedStep(d); });
}

QXLD_API int QxLd_GetLaserLineFixedStep(QxLdDeviceHandle h, double* pd)
{
    return LaserGet("QxLd_GetLaserLineFixedStep", h, pd, [](IQxDetectLaser* p) { return p->GetFixedStep(); });
}

QXLD_API int QxLd_SetLaserCaptureInterval(QxLdDeviceHandle h, int n)
{
    // A negative n wraps in the cast, -1 becoming 4294967295. Whether such a value is taken is the
    // tool's decision, and its code is what the caller gets.
    return Laser("QxLd_SetLaserCaptureInterval", h,
                 [&](IQxDetectLaser* p) { return p->SetCaptureInterval(static_cast<uint32_t>(n)); });
}

QXLD_API int QxLd_GetLaserCaptureInterval(QxLdDeviceHandle h, int* pn)
{
    return LaserGet("QxLd_GetLaserCaptureInterval", h, pn, [](IQxDetectLaser* p) { return p->GetCaptureInterval(); });
}

QXLD_API int QxLd_SetLaserCaptureDistance(QxLdDeviceHandle h, double d)
{
    return Laser("QxLd_SetLaserCaptureDistance", h, [&](IQxDetectLaser* p) { return p->SetCaptureDistance(d); });
}

QXLD_API int QxLd_GetLaserCaptureDistance(QxLdDeviceHandle h, double* pd)
{
    const int nCheck = CheckSdkAndHandle({"QxLd_GetLaserCaptureDistance"}, h);
    if (nCheck != 0) {
        return nCheck;
    }
    if (pd == nullptr) {
        return QXLD_E_NULL_OUTPUT;
    }
    // The tool returns the distance and reports its status through a separate argument, which
    // LaserGet could not pass on. On a nonzero status the value is dropped, *pd keeps what the
    // caller had in it, and the status becomes the export's code.
    return Laser("QxLd_GetLaserCaptureDistance", h, [&](IQxDetectLaser* p) {
        int32_t nStatus = 0;
        const double dValue = p->GetCaptureDistance(&nStatus);
        if (nStatus == 0) {
            *pd = dValue;
        }
        return static_cast<int>(nStatus);
    });
}

QXLD_API int QxLd_SetLaserEncoderParamType(QxLdDeviceHandle h, int n)
{
    return Laser("QxLd_SetLaserEncoderParamType", h, [&](IQxDetectLaser* p) {
        p->SetEncoderParamType(n);
        return 0;
    });
}

QXLD_API int QxLd_GetLaserEncoderParamType(QxLdDeviceHandle h, int* pn)
{
    return LaserGet("QxLd_GetLaserEncoderParamType", h, pn, [](IQxDetectLaser* p) { return p->GetEncoderParamType(); });
}

QXLD_API int QxLd_SetLaserEncoderResolution(QxLdDeviceHandle h, int n)
{
    return Laser("QxLd_SetLaserEncoderResolution", h, [&](IQxDetectLaser* p) {
        p->SetEncoderResolution(n);
        return 0;
    });
}

QXLD_API int QxLd_GetLaserEncoderResolution(QxLdDeviceHandle h, int* pn)
{
    return LaserGet("QxLd_GetLaserEncoderResolution", h, pn,
                    [](IQxDetectLaser* p) { return p->GetEncoderResolution(); });
}

QXLD_API int QxLd_SetLaserEncoderDistancePerPulse(QxLdDeviceHandle h, double d)
{
    return Laser("QxLd_SetLaserEncoderDistancePerPulse", h, [&](IQxDetectLaser* p) {
        p->SetEncoderDistancePerPulse(d);
        return 0;
    });
}

QXLD_API int QxLd_GetLaserEncoderDistancePerPulse(QxLdDeviceHandle h, double* pd)
{
    return LaserGet("QxLd_GetLaserEncoderDistancePerPulse", h, pd,
                    [](IQxDetectLaser* p) { return p->GetEncoderDistancePerPulse(); });
}

QXLD_API int QxLd_SetPointCloudProcMode(QxLdDeviceHandle h, int n)
{
    return Laser("QxLd_SetPointCloudProcMode", h, [&](IQxDetectLaser* p) { return p->SetPointCloudProcMode(n); });
}

QXLD_API int QxLd_GetPointCloudProcMode(QxLdDeviceHandle h, int* pn)
{
    return LaserGet("QxLd_GetPointCloudProcMode", h, pn, [](IQxDetectLaser* p) { return p->GetPointCloudProcMode(); });
}

QXLD_API int QxLd_SetOutputLaserLinesEachTime(QxLdDeviceHandle h, int n)
{
    return Laser("QxLd_SetOutputLaserLinesEachTime", h, [&](IQxDetectLaser* p) {
        // The sign is tested before the cast, which would turn -1 into 4294967295 lines. Zero
        // passes and is left to the tool. As the test sits inside the callback, a missing tool is
        // reported ahead of a bad count.
        return n < 0 ? static_cast<int>(QXLD_E_INVALID_ARG) : p->SetOutputLaserLinesEachTime(static_cast<uint32_t>(n));
    });
}

QXLD_API int QxLd_GetOutputLaserLinesEachTime(QxLdDeviceHandle h, int* pn)
{
    return LaserGet("QxLd_GetOutputLaserLinesEachTime", h, pn,
                    [](IQxDetectLaser* p) { return p->GetOutputLaserLinesEachTime(); });
}

QXLD_API int QxLd_SetLaserMinSlotDeep(QxLdDeviceHandle h, double d)
{
    return Laser("QxLd_SetLaserMinSlotDeep", h, [&](IQxDetectLaser* p) { return p->SetMinSlotDeep(d); });
}

QXLD_API int QxLd_EnableFillLaserPoint(QxLdDeviceHandle h, QxLdBool b)
{
    return Laser("QxLd_EnableFillLaserPoint", h, [&](IQxDetectLaser* p) { return p->EnableFillPoint(b); });
}

QXLD_API int QxLd_IsEnableFillLaserPoint(QxLdDeviceHandle h, QxLdBool* pb)
{
    return LaserGet("QxLd_IsEnableFillLaserPoint", h, pb, [](IQxDetectLaser* p) { return p->IsEnableFillPoint(); });
}

QXLD_API int QxLd_SetKeepFrontPoint(QxLdDeviceHandle h, QxLdBool b)
{
    return Laser("QxLd_SetKeepFrontPoint", h, [&](IQxDetectLaser* p) { return p->SetKeepFrontPoint(b); });
}

QXLD_API int QxLd_GetKeepFrontPoint(QxLdDeviceHandle h, QxLdBool* pb)
{
    return LaserGet("QxLd_GetKeepFrontPoint", h, pb, [](IQxDetectLaser* p) { return p->GetKeepFrontPoint(); });
}

QXLD_API int QxLd_EnableLaserLineFilter(QxLdDeviceHandle h, int nType, QxLdBool b)
{
    return Laser("QxLd_EnableLaserLineFilter", h, [&](IQxDetectLaser* p) {
        p->EnableLineFilter(nType, b);
        return 0;
    });
}

QXLD_API QxLdBool QxLd_IsEnableLaserLineFilter(QxLdDeviceHandle h, int nType, int* pnStatus)
{
    return LaserFlag("QxLd_IsEnableLaserLineFilter", h, pnStatus,
                     [&](IQxDetectLaser* p) { return p->IsEnableLineFilter(nType); });
}

QXLD_API int QxLd_EnableLaserLineFilterHeight(QxLdDeviceHandle h, QxLdBool b)
{
    return QxLd_EnableLaserLineFilter(h, 16, b);
}

QXLD_API QxLdBool QxLd_IsEnableLaserLineFilterHeight(QxLdDeviceHandle h, int* pnStatus)
{
    return QxLd_IsEnableLaserLineFilter(h, 16, pnStatus);
}

QXLD_API int QxLd_SetLaserLineFilterRange(QxLdDeviceHandle h, int nType, double* pdLower, double* pdUpper)
{
    // The head is asked for its working range outside the Laser call, so the whole body gets its
    // own Guarded frame with QXLD_E_FAILED as the fallback code.
    return Guarded("QxLd_SetLaserLineFilterRange", QXLD_E_FAILED, [&]() -> int {
        const int nCheck = CheckSdkAndHandle({"QxLd_SetLaserLineFilterRange"}, h);
        if (nCheck != 0) {
            return nCheck;
        }
        // Both bounds are inputs although they come by pointer: they are read and never written. A
        // null one still gives the code used for null outputs.
        if (pdLower == nullptr || pdUpper == nullptr) {
            return QXLD_E_NULL_OUTPUT;
        }
        // Only type 16 is held against the head's working range, and so only type 16 needs a
        // Kestrin head. Other types go straight to the tool, with no bounds test here.
        if (nType == 16) {
            QxRef<IQxKestrinDevice> kestrin;
            if (!ConvertDetectDevice<IQxKestrinDevice>(h, kestrin.Out())) {
                return QXLD_E_BAD_HANDLE;
            }
            // Starting from zero matters: if the head leaves these unwritten, the test below sees
            // no usable range and lets the bounds through.
            double dNear = 0.0;
            double dFar = 0.0;
            kestrin->GetMaxWorkRange(&dNear, &dFar);
            // With a working range of 200 to 400, a lower bound of 150 or an upper bound of 450 is
            // refused, while exactly 200 to 400 passes. The test is skipped unless both limits
            // exceed 0.0001. The two bounds are not compared with each other here; an inverted
            // pair inside the limits reaches the tool.
            if (dNear > 0.0001 && dFar > 0.0001 && (*pdLower < dNear || *pdUpper > dFar)) {
                return QXLD_E_NULL_INPUT;
            }
        }
        return Laser("QxLd_SetLaserLineFilterRange", h, [&](IQxDetectLaser* p) {
            const SQxLaserFilterRange sRange{*pdLower, *pdUpper};
            return p->SetLineFilterRange(nType, &sRange);
        });
    });
}

QXLD_API int QxLd_GetLaserLineFilterRange(QxLdDeviceHandle h, int nType, double* pdLower, double* pdUpper)
{
    const int nCheck = CheckSdkAndHandle({"QxLd_GetLaserLineFilterRange"}, h);
    if (nCheck != 0) {
        return nCheck;
    }
    // Both pointers are required, even from a caller that wants one bound.
    if (pdLower == nullptr || pdUpper == nullptr) {
        return QXLD_E_NULL_OUTPUT;
    }
    return Laser("QxLd_GetLaserLineFilterRange", h, [&](IQxDetectLaser* p) {
        SQxLaserFilterRange sRange{};
        // The range is read into a local first, so the caller gets both bounds or, on an error,
        // neither.
        const int nCode = p->GetLineFilterRange(nType, &sRange);
        if (nCode == 0) {
            *pdLower = sRange.dMin;
            *pdUpper = sRange.dMax;
        }
        return nCode;
    });
}

QXLD_API int QxLd_SetLaserFilterExceptYRange(QxLdDeviceHandle h, double dLower, double dUpper)
{
    return Laser("QxLd_SetLaserFilterExceptYRange", h, [&](IQxDetectLaser* p) {
        // The same as setting the range of filter type 2 through QxLd_SetLaserLineFilterRange, but
        // with the bounds by value, so there is no pointer to test.
        const SQxLaserFilterRange sRange{dLower, dUpper};
        return p->SetLineFilterRange(2, &sRange);
    });
}

QXLD_API int QxLd_ConfigLaserLineFilterHeight(QxLdDeviceHandle h, double dHeight)
{
    return Laser("QxLd_ConfigLaserLineFilterHeight", h, [&](IQxDetectLaser* p) {
        // The caller gives an upper limit only, so the lower one is set far below any real height:
        // 12.5 becomes the range -99999999999 to 12.5.
        const SQxLaserFilterRange sRange{kOpenLower, dHeight};
        // The type is chosen at the moment of the call, 32 on a calibrated tool and 16 otherwise.
        // The working-range test that QxLd_SetLaserLineFilterRange makes for type 16 is not part
        // of this path.
        return p->SetLineFilterRange(HeightType(p), &sRange);
    });
}

QXLD_API int QxLd_GetLaserLineFilterHeight(QxLdDeviceHandle h, double* pdHeight)
{
    const int nCheck = CheckSdkAndHandle({"QxLd_GetLaserLineFilterHeight"}, h);
    if (nCheck != 0) {
        return nCheck;
    }
    if (pdHeight == nullptr) {
        // This export has its own code for a null output, -79931, where LaserGet would answer
        // QXLD_E_NULL_OUTPUT. Moving it onto LaserGet would change what hosts see.
        return kNullHeightOutput;
    }
    return Laser("QxLd_GetLaserLineFilterHeight", h, [&](IQxDetectLaser* p) {
        SQxLaserFilterRange sRange{};
        // Only the upper bound is handed out, which is the value QxLd_ConfigLaserLineFilterHeight
        // stored. The type is chosen afresh here, so a change of calibration between the two calls
        // makes this read the other type's range.
        const int nCode = p->GetLineFilterRange(HeightType(p), &sRange);
        if (nCode == 0) {
            *pdHeight = sRange.dMax;
        }
        return nCode;
    });
}

QXLD_API int QxLd_SetLaserStandard(QxLdDeviceHandle h, double dValue, const SQxLd2DPointD* pListA, int nCountA,
                                   const SQxLd2DPointD* pListB, int nCountB)
{
    return Guarded("QxLd_SetLaserStandard", QXLD_E_FAILED, [&]() -> int {
        const int nCheck = CheckSdkAndHandle({"QxLd_SetLaserStandard"}, h);
        if (nCheck != 0) {
            return nCheck;
        }
        // The counts must be positive before they are cast to size_t below: -1 would turn into an
        // enormous vector size. An empty list is refused as well, with the same code as a null
        // one.
        if (pListA == nullptr || pListB == nullptr || nCountA <= 0 || nCountB <= 0) {
            return QXLD_E_NULL_INPUT;
        }
        return Laser("QxLd_SetLaserStandard", h, [&](IQxDetectLaser* p) {
            // Each element carries one rectangle in the rectangle layout: copied, not converted.
            static_assert(sizeof(SQxLd2DPointD) == sizeof(SQxLdROIRect), "one rectangle per element");
            // The copies give the tool real rectangle objects in place of a cast of the caller's
            // array. Equal element sizes, asserted above, keep memcpy within the caller's data:
            // three elements are exactly three rectangles. Both vectors end with this callback.
            std::vector<SQxLdROIRect> vetA(static_cast<size_t>(nCountA));
            std::vector<SQxLdROIRect> vetB(static_cast<size_t>(nCountB));
            std::memcpy(vetA.data(), pListA, vetA.size() * sizeof(SQxLdROIRect));
            std::memcpy(vetB.data(), pListB, vetB.size() * sizeof(SQxLdROIRect));
            // The cast drops the fraction towards zero, so 2.9 reaches the tool as 2 and -2.9 as
            // -2. The counts passed are numbers of rectangles, not bytes.
            int nCode = p->SetStandard(static_cast<int32_t>(dValue), vetA.data(), nCountA, vetB.data(), nCountB);
            if (nCode == 0) {
                nCode = MoveFilter(p, 32, 16);
            }
            return nCode;
        });
    });
}

QXLD_API int QxLd_ClearLaserStandard(QxLdDeviceHandle h)
{
    return Laser("QxLd_ClearLaserStandard", h, [](IQxDetectLaser* p) {
        int nCode = p->ClearStandard();
        if (nCode == 0) {
            nCode = MoveFilter(p, 16, 32);
        }
        return nCode;
    });
}

QXLD_API QxLdBool QxLd_LaserIsCalibration(QxLdDeviceHandle h, int* pnStatus)
{
    // This is the same answer that HeightType uses to choose between filter types 32 and 16, so a
    // host can tell from it which range the height calls will address.
    return LaserFlag("QxLd_LaserIsCalibration", h, pnStatus, [](IQxDetectLaser* p) { return p->IsCalibration(); });
}

QXLD_API int QxLd_SetLaserThres(QxLdDeviceHandle h, int n)
{
    return Laser("QxLd_SetLaserThres", h, [&](IQxDetectLaser* p) { return p->SetThres(n); });
}

QXLD_API int QxLd_GetLaserThres(QxLdDeviceHandle h, int* pn)
{
    const int nCheck = CheckSdkAndHandle({"QxLd_GetLaserThres"}, h);
    if (nCheck != 0) {
        return nCheck;
    }
    if (pn == nullptr) {
        // A null output is answered with the null-input code here, unlike in LaserGet, so this
        // getter cannot simply be folded into that frame.
        return QXLD_E_NULL_INPUT;
    }
    return Laser("QxLd_GetLaserThres", h, [&](IQxDetectLaser* p) {
        const int32_t nValue = p->GetThres();
        // The tool signals an unread threshold with -1. It is turned into an error code before the
        // write, so -1 never reaches the host as a threshold and *pn keeps its old value.
        if (nValue == -1) {
            return kThresUnread;
        }
        *pn = nValue;
        return 0;
    });
}

QXLD_API int QxLd_EnableLocalDetect(QxLdDeviceHandle h, QxLdBool b)
{
    return Laser("QxLd_EnableLocalDetect", h, [&](IQxDetectLaser* p) { return p->EnableLocalDetect(b); });
}

QXLD_API int QxLd_SetLocalLaserMode(QxLdDeviceHandle h, int n)
{
    return Laser("QxLd_SetLocalLaserMode", h, [&](IQxDetectLaser* p) { return p->SetLocalLaserMode(n); });
}

QXLD_API int QxLd_SetCacheSize(QxLdDeviceHandle h, int n)
{
    return Laser("QxLd_SetCacheSize", h, [&](IQxDetectLaser* p) { return p->SetCacheSize(n); });
}

QXLD_API int QxLd_EnablePointCloudCache(QxLdDeviceHandle h, QxLdBool b)
{
    return Laser("QxLd_EnablePointCloudCache", h, [&](IQxDetectLaser* p) { return p->EnablePointCloudCache(b); });
}

QXLD_API QxLdBool QxLd_IsEnablePointCloudCache(QxLdDeviceHandle h, int* pnStatus)
{
    // Without a status pointer this answers false at once, before the handle or the tool is looked
    // at. The other flag exports here pass a null pointer on to LaserFlag.
    if (pnStatus == nullptr) {
        return false;
    }
    return LaserFlag("QxLd_IsEnablePointCloudCache", h, pnStatus,
                     [](IQxDetectLaser* p) { return p->IsEnablePointCloudCache(); });
}

QXLD_API int QxLd_GetCached3DPointBy2DPos(QxLdDeviceHandle h, SQxLd2DPoint sPos, SQxLd3DPoint* pPoint)
{
    // LaserGet does not fit, because the tool fills the point itself and returns a code. The
    // handle and pointer tests are therefore repeated here in the same order, and the tool's code
    // goes back unchanged.
    const int nCheck = CheckSdkAndHandle({"QxLd_GetCached3DPointBy2DPos"}, h);
    if (nCheck != 0) {
        return nCheck;
    }
    if (pPoint == nullptr) {
        return QXLD_E_NULL_OUTPUT;
    }
    return Laser("QxLd_GetCached3DPointBy2DPos", h,
                 [&](IQxDetectLaser* p) { return p->GetCached3DPointBy2DPos(sPos, pPoint); });
}

}  // extern "C"
