/*
 * Describes each stored setting as a table row with its tag, the interfaces it needs, an optional
 * guard tag and small functions that fetch or set the value, and moves whole sections of rows
 * between a head and a record. WriteSection walks a table in order, lets the getter fill a scratch
 * buffer and stores the result as a tagged item; ReadSection walks the record's items, looks up
 * the row of each tag and calls its setter. Both take the section's sub-device first and release
 * it before returning. Support flags kept in the context decide whether guarded rows are handled,
 * so a support row has to come before the rows it guards.
 */
#include "profile/config_sections.h"

#include <algorithm>
#include <array>

#include "detect/detect_laser.h"
#include "head/chain/device_calib_interface.h"
#include "head/chain/kestrin_device.h"
#include "head/chain/trigger_interface.h"
#include "head/features/hardware_laser_algo.h"
#include "head/features/hardware_strobe_laser.h"
#include "head/features/rgb_camera.h"
#include "head/features/swing_motor_device.h"
#include "head/frames/laser_after_proc_param.h"
#include "kernel/safe.h"
#include "profile/record_values.h"

namespace QxConfigRecord {

using namespace QxFramedRecord;

// Tells whether the interface behind a row can be called. The getters and setters in the tables
// mostly dereference their pointer without a test of their own, so both section functions ask here
// first.
bool SQxConfigContext::Has(ESource e) const
{
    switch (e) {
    case ESource::Device: return pDevice != nullptr;
    case ESource::Calib: return pCalib != nullptr;
    case ESource::Trigger: return pTrigger != nullptr;
    case ESource::Tool: return pTool != nullptr;
    case ESource::Algo: return pAlgo != nullptr;
    case ESource::Swing: return pSwing != nullptr;
    case ESource::RGB: return pRGB != nullptr;
    case ESource::Strobe: return pStrobe != nullptr;
    }
    return false;
}

namespace {

using C = SQxConfigContext;
using W = CQxMemFile;

// An item whose getter reported success (or that is written whatever it reports). The
// values are taken by reference and read here, after every argument (the getter's call among
// them) has been evaluated.
template <typename... T>
bool Put(W& w, const T&... values)
{
    // Appends the values in argument order without padding between them; the fold stops at the
    // first write that fails and returns false.
    return (MemFileWrite(&w, values) && ...);
}
// For getters that can fail: on failure nothing is written and false is returned, so WriteSection
// leaves the item out. A later restore then does not touch that setting, instead of forcing a
// made-up default on the head.
template <typename... T>
bool PutIf(bool bOk, W& w, const T&... values)
{
    return bOk && Put(w, values...);
}
// Any nonzero byte counts as true.
bool B(const uint8_t* v) { return v[0] != 0; }
// Four 32-bit integers, 16 bytes in all. Setters that take several rectangles from one value step
// by 16.
SQxLdROIRect Rect(const uint8_t* v)
{
    return SQxLdROIRect{GetI32(v), GetI32(v + 4), GetI32(v + 8), GetI32(v + 12)};
}
// Two doubles, 16 bytes, so the three ranges of tag 21 start at 0, 16 and 32 and the integer after
// them at 48.
SQxLaserFilterRange Range(const uint8_t* v) { return SQxLaserFilterRange{GetDouble(v), GetDouble(v + 8)}; }

// clang-format off
#define QX_GET(...) [](C& c, W& w) -> bool { (void)c; (void)w; __VA_ARGS__ }
// Variadic because the bodies contain commas, which would otherwise split them into several macro
// arguments. A setter returns nothing, so a refusal by the head is dropped here and the restore
// goes on.
#define QX_SET(...) [](C& c, const uint8_t* v) { (void)c; (void)v; __VA_ARGS__; }

// Row order is the order of storing and so of applying, which matters for tag 7. Its value is four
// rectangles: the detect pair at 0 and 16, the calibration pair at 32 and 48. The setter asks the
// head whether the calibration ROI is enabled, and tag 6, applied just before, has set exactly
// that; if it is, the pair from 32 on is configured, otherwise the pair from 0. With 64 bytes this
// value fills WriteSection's scratch buffer completely. Tags 2 and 17 store the second output of
// their getter and pass 0 as the first argument when setting.
const SQxItemDef kCameraItems[] = {
    {2, ESource::Device, ESource::Device, 0,
     QX_GET(int32_t m = 0; int32_t n = 0; return PutIf(c.pDevice->GetConfigEyeExpose(&m, &n) == 0, w, n);),
     QX_SET(c.pDevice->ConfigEyeExpose(0, GetI32(v)))},
    {3, ESource::Device, ESource::Device, 0,
     QX_GET(uint16_t n = 0; return PutIf(c.pDevice->GetCameraGain(1, &n) == 0, w, n);),
     QX_SET(c.pDevice->SetCameraGain(1, GetU16(v)))},
    {4, ESource::Device, ESource::Device, 0,
     QX_GET(uint16_t n = 0; return PutIf(c.pDevice->GetCameraGain(2, &n) == 0, w, n);),
     QX_SET(c.pDevice->SetCameraGain(2, GetU16(v)))},
    {5, ESource::Device, ESource::Device, 0,
     QX_GET(uint16_t n = 0; return PutIf(c.pDevice->GetFrameRate(&n) == 0, w, n);),
     QX_SET(c.pDevice->SetFrameRate(GetU16(v)))},
    {6, ESource::Calib, ESource::Calib, 0,
     QX_GET(return Put(w, c.pCalib->IsEnableCalibROI());),
     QX_SET(c.pCalib->EnableCalibROI(B(v)))},
    {7, ESource::Device, ESource::Device, 0,
     QX_GET(SQxLdROIRect s[4] = {}; c.pDevice->GetConfigDetectROI(&s[0], &s[1]); c.pDevice->GetCalibROI(&s[2], &s[3]);
            return Put(w, s[0], s[1], s[2], s[3]);),
     QX_SET(const bool bCalib = c.pCalib != nullptr && c.pCalib->IsEnableCalibROI();
            const SQxLdROIRect l = Rect(v + (bCalib ? 32 : 0)); const SQxLdROIRect r = Rect(v + (bCalib ? 48 : 16));
            c.pDevice->ConfigDetectROI(&l, &r))},
    {8, ESource::Device, ESource::Device, 0,
     QX_GET(int32_t n = 0; return PutIf(c.pDevice->GetCaptureMode(&n) == 0, w, n);),
     QX_SET(c.pDevice->SetCaptureMode(GetI32(v)))},
    {9, ESource::Device, ESource::Device, 0,
     QX_GET(int32_t n = 0; return PutIf(c.pDevice->GetTrigDelay(&n) == 0, w, n);),
     QX_SET(c.pDevice->SetTrigDelay(GetI32(v)))},
    {10, ESource::Device, ESource::Device, 0,
     QX_GET(int32_t n = 0; return PutIf(c.pDevice->GetLRSensorType(&n) == 0, w, n);),
     QX_SET(c.pDevice->SetLRSensorType(GetI32(v)))},
    {11, ESource::Device, ESource::Device, 0,
     QX_GET(int32_t n = 3; return PutIf(c.pDevice->GetRGBOutputChannel(&n) == 0, w, n);),
     QX_SET(c.pDevice->SetRGBOutputChannel(GetI32(v)))},
    {12, ESource::Device, ESource::Device, 0,
     QX_GET(int32_t n = 0; return PutIf(c.pDevice->GetLRRGBExpose(&n) == 0, w, n);),
     QX_SET(c.pDevice->SetLRRGBExpose(GetI32(v)))},
    {13, ESource::Device, ESource::Device, 0,
     QX_GET(bool b = false; return PutIf(c.pDevice->IsEnableISPAWB(&b) == 0, w, b);),
     QX_SET(c.pDevice->EnableISPAWB(B(v)))},
    {14, ESource::Device, ESource::Device, 0,
     QX_GET(bool b = false; return PutIf(c.pDevice->IsEnableISPCCM(&b) == 0, w, b);),
     QX_SET(c.pDevice->EnableISPCCM(B(v)))},
    {15, ESource::Device, ESource::Device, 0,
     QX_GET(bool b = false; return PutIf(c.pDevice->IsEnableISPBeautify(&b) == 0, w, b);),
     QX_SET(c.pDevice->EnableISPBeautify(B(v)))},
    {16, ESource::Device, ESource::Device, 0,
     QX_GET(bool b = false; return PutIf(c.pDevice->IsEnableSideCapture(&b) == 0, w, b);),
     QX_SET(c.pDevice->EnableSideCapture(B(v)))},
    {17, ESource::Device, ESource::Device, 0,
     QX_GET(int32_t m = 0; int32_t n = 0; return PutIf(c.pDevice->GetSideCaptureExpose(&m, &n) == 0, w, n);),
     QX_SET(c.pDevice->ConfigSideCaptureExpose(0, GetI32(v)))},
    {18, ESource::Tool, ESource::Tool, 0,
     QX_GET(return Put(w, c.pTool->GetObjRunSpeedValue());),
     QX_SET(c.pTool->ConfigObjRunSpeedValue(GetDouble(v)))},
    {19, ESource::Tool, ESource::Tool, 0,
     QX_GET(return Put(w, c.pTool->GetObjRunDirection());),
     QX_SET(c.pTool->SetObjRunDirection(GetU32(v)))},
    {20, ESource::Device, ESource::Device, 0,
     QX_GET(double a = 0; double b = 0; return PutIf(c.pDevice->GetMaxWorkRange(&a, &b) == 0, w, a, b);),
     QX_SET(c.pDevice->SetMaxWorkRange(GetDouble(v), GetDouble(v + 8)))},
    {21, ESource::Tool, ESource::Tool, 0,
     QX_GET(SQxLaserFilterRange x{}; SQxLaserFilterRange y{}; SQxLaserFilterRange z{}; int32_t n = 0;
            c.pTool->GetFilterInfo(&x, &y, &z, &n); return Put(w, x, y, z, n);),
     QX_SET(const SQxLaserFilterRange x = Range(v); const SQxLaserFilterRange y = Range(v + 16);
            const SQxLaserFilterRange z = Range(v + 32); c.pTool->SetFilterInfo(&x, &y, &z, GetI32(v + 48)))},
    {22, ESource::Algo, ESource::Algo, 0,
     QX_GET(int32_t n = -1; return PutIf(c.pAlgo->GetDetectObjectType(&n) == 0, w, n);),
     QX_SET(c.pAlgo->SetDetectObjectType(GetI32(v)))},
    {23, ESource::Tool, ESource::Tool, 0,
     QX_GET(return Put(w, c.pTool->GetCaptureInterval());),
     QX_SET(c.pTool->SetCaptureInterval(GetU32(v)))},
    {24, ESource::Tool, ESource::Tool, 0,
     QX_GET(return Put(w, c.pTool->IsEnableFillPoint());),
     QX_SET(c.pTool->EnableFillPoint(B(v)))},
    {25, ESource::Algo, ESource::Algo, 0,
     QX_GET(return Put(w, c.pAlgo->IsUseStaticCalibParam());),
     QX_SET(c.pAlgo->UseStaticCalibParam(B(v)))},
    {26, ESource::Algo, ESource::Algo, 0,
     QX_GET(return Put(w, c.pAlgo->IsEnableSupportSingleReflect());),
     QX_SET(c.pAlgo->EnableSupportSingleReflect(B(v)))},
    {27, ESource::Algo, ESource::Algo, 0,
     QX_GET(return Put(w, c.pAlgo->HasLaserEmitterOnCamera());),
     QX_SET(c.pAlgo->LaserEmitterOnCamera(GetI32(v)))},
    {28, ESource::Device, ESource::Device, 0,
     QX_GET(int32_t n = 1; return PutIf(c.pDevice->GetAntiReflectGainType(&n) == 0, w, n);),
     QX_SET(c.pDevice->SetAntiReflectGainType(GetI32(v)))},
    {29, ESource::Device, ESource::Device, 0,
     QX_GET(int32_t n = 0; return PutIf(c.pDevice->GetAntiReflectCmpsDirType(&n) == 0, w, n);),
     QX_SET(c.pDevice->SetAntiReflectCmpsDirType(GetI32(v)))},
    {30, ESource::Device, ESource::Device, 0,
     QX_GET(int32_t n = 0; return PutIf(c.pDevice->GetAntiReflectCmpsDot(&n) == 0, w, n);),
     QX_SET(c.pDevice->SetAntiReflectCmpsDot(GetI32(v)))},
    {31, ESource::Device, ESource::Device, 0,
     QX_GET(bool b = false; return PutIf(c.pDevice->IsEnableCompress(&b) == 0, w, b);),
     QX_SET(c.pDevice->EnableCompress(B(v)))},
    {32, ESource::Tool, ESource::Tool, 0,
     QX_GET(return Put(w, c.pTool->GetOutputLaserLinesEachTime());),
     QX_SET(c.pTool->SetOutputLaserLinesEachTime(GetU32(v)))},
    {33, ESource::Tool, ESource::Tool, 0,
     QX_GET(int32_t e = 0; return Put(w, c.pTool->GetCaptureDistance(&e));),
     QX_SET(c.pTool->SetCaptureDistance(GetDouble(v)))},
};

// Three sources are mixed here: the trigger interface, the device for 1005, and the laser tool for
// 1006 to 1011. The tool getters report no error, so those items are stored whenever a tool is
// given. Where a getter returns its value and reports the error through e, the call stands in a
// statement of its own, so that e is final before PutIf tests it.
const SQxItemDef kTriggerItems[] = {
    {1002, ESource::Trigger, ESource::Trigger, 0,
     QX_GET(int32_t e = 0; const bool b = c.pTrigger->IsIgnoreTriggerExtSignal(&e); return PutIf(e == 0, w, b);),
     QX_SET(c.pTrigger->IgnoreTriggerExtSignal(B(v)))},
    {1003, ESource::Trigger, ESource::Trigger, 0,
     QX_GET(int32_t e = 0; const bool b = c.pTrigger->IsEnableTriggerHwExtEn(&e); return PutIf(e == 0, w, b);),
     QX_SET(c.pTrigger->EnableTriggerHwExtEn(B(v)))},
    {1004, ESource::Trigger, ESource::Trigger, 0,
     QX_GET(int32_t e = 0; const bool b = c.pTrigger->GetTriggerPolar(&e); return PutIf(e == 0, w, b);),
     QX_SET(c.pTrigger->SetTriggerPolar(B(v)))},
    {1005, ESource::Device, ESource::Device, 0,
     QX_GET(int32_t n = -1; return PutIf(c.pDevice->GetTriggerMode(&n) == 0, w, n);),
     QX_SET(c.pDevice->SetTriggerMode(GetI32(v)))},
    {1006, ESource::Tool, ESource::Tool, 0,
     QX_GET(return Put(w, c.pTool->GetPointCloudProcMode());),
     QX_SET(c.pTool->SetPointCloudProcMode(GetI32(v)))},
    {1007, ESource::Tool, ESource::Tool, 0,
     QX_GET(return Put(w, c.pTool->GetFixedStep());),
     QX_SET(c.pTool->SetFixedStep(GetDouble(v)))},
    {1008, ESource::Tool, ESource::Tool, 0,
     QX_GET(return Put(w, c.pTool->GetEncoderParamType());),
     QX_SET(c.pTool->SetEncoderParamType(GetI32(v)))},
    {1009, ESource::Tool, ESource::Tool, 0,
     QX_GET(return Put(w, c.pTool->GetRollerRadius());),
     QX_SET(c.pTool->ConfigRollerRadius(GetDouble(v)))},
    {1010, ESource::Tool, ESource::Tool, 0,
     QX_GET(return Put(w, c.pTool->GetEncoderResolution());),
     QX_SET(c.pTool->SetEncoderResolution(GetI32(v)))},
    {1011, ESource::Tool, ESource::Tool, 0,
     QX_GET(return Put(w, c.pTool->GetEncoderDistancePerPulse());),
     QX_SET(c.pTool->SetEncoderDistancePerPulse(GetDouble(v)))},
    {1012, ESource::Trigger, ESource::Trigger, 0,
     QX_GET(int32_t n = 1; return PutIf(c.pTrigger->GetEnInPointSignal(&n) == 0, w, n);),
     QX_SET(c.pTrigger->SetEnInPointSignal(GetI32(v)))},
    {1013, ESource::Trigger, ESource::Trigger, 0,
     QX_GET(int32_t e = 0; const bool b = c.pTrigger->IsSwapTriggerSignal(&e); return PutIf(e == 0, w, b);),
     QX_SET(c.pTrigger->SwapTriggerSignal(B(v)))},
    {1014, ESource::Trigger, ESource::Trigger, 0,
     QX_GET(int32_t n = 0; return PutIf(c.pTrigger->GetStrobeTriggerOutMode(&n) == 0, w, n);),
     QX_SET(c.pTrigger->SetStrobeTriggerOutMode(GetI32(v)))},
    {1015, ESource::Trigger, ESource::Trigger, 0,
     QX_GET(int32_t n = 0; return PutIf(c.pTrigger->GetTriggerDebounce(&n) == 0, w, n);),
     QX_SET(c.pTrigger->SetTriggerDebounce(GetI32(v)))},
    {1016, ESource::Trigger, ESource::Trigger, 0,
     QX_GET(int32_t n = 0; return PutIf(c.pTrigger->GetTriggerDivCoe(&n) == 0, w, n);),
     QX_SET(c.pTrigger->SetTriggerDivCoe(GetI32(v)))},
};

// Tag 2002 depends on the device rather than the motor, so a record from a head without a motor
// still says so, with a false value and none of the rows below it. 2002 and 2011 only inform: they
// have no setter and are passed over on restore. The two-value rows keep their parts side by side,
// two doubles at 0 and 8 for 2004 and two integers at 0 and 4 for 2006.
const SQxItemDef kSwingItems[] = {
    {2002, ESource::Device, ESource::Device, 0, QX_GET(return Put(w, c.pSwing != nullptr);), nullptr},
    {2003, ESource::Swing, ESource::Swing, 0,
     QX_GET(return Put(w, c.pSwing->IsEnableSwingMotor());),
     QX_SET(c.pSwing->EnableSwingMotor(B(v)))},
    {2004, ESource::Swing, ESource::Swing, 0,
     QX_GET(double a = 0; double b = 0; return PutIf(c.pSwing->GetSwingMotorWorkRange(&a, &b) == 0, w, a, b);),
     QX_SET(c.pSwing->SetSwingMotorWorkRange(GetDouble(v), GetDouble(v + 8)))},
    {2005, ESource::Swing, ESource::Swing, 0,
     QX_GET(int32_t n = 0; return PutIf(c.pSwing->GetSwingAngleSpeed(&n) == 0, w, n);),
     QX_SET(c.pSwing->SetSwingAngleSpeed(GetI32(v)))},
    {2006, ESource::Swing, ESource::Swing, 0,
     QX_GET(int32_t a = 0; int32_t b = 0; return PutIf(c.pSwing->GetSwingMotorAngle(&a, &b) == 0, w, a, b);),
     QX_SET(c.pSwing->SetSwingMotorAngle(GetI32(v), GetI32(v + 4)))},
    {2007, ESource::Swing, ESource::Swing, 0,
     QX_GET(return Put(w, c.pSwing->GetSwingScanMode());),
     QX_SET(c.pSwing->SetSwingScanMode(GetI32(v)))},
    {2009, ESource::Swing, ESource::Swing, 0,
     QX_GET(return Put(w, c.pSwing->GetSwingRotateDirect());),
     QX_SET(c.pSwing->SetSwingRotateDirect(GetI32(v)))},
    {2010, ESource::Swing, ESource::Swing, 0,
     QX_GET(return Put(w, c.pSwing->GetSwingStopAngle());),
     QX_SET(c.pSwing->SetSwingStopAngle(GetI32(v)))},
    {2011, ESource::Swing, ESource::Swing, 0, QX_GET(return Put(w, c.pDevice->IsSupportEndAngleThres());), nullptr},
    {2012, ESource::Swing, ESource::Swing, 0,
     QX_GET(return Put(w, c.pSwing->GetSwingEndAngleThres());),
     QX_SET(c.pSwing->SetSwingEndAngleThres(GetFloat(v)))},
    {2013, ESource::Swing, ESource::Swing, 0,
     QX_GET(int32_t n = 0; return PutIf(c.pSwing->GetSwingBackAngleSpeed(&n) == 0, w, n);),
     QX_SET(c.pSwing->SetSwingBackAngleSpeed(GetI32(v)))},
};

// A value of the RGB camera read with an error output.
#define QX_RGB_VALUE(Get) int32_t e = 0; const auto x = c.pRGB->Get(&e); return PutIf(e == 0, w, x);

// Tag 3002 records whether there is a camera and is not applied. Tags 3016, 3017, 3024 and 3025
// name both the camera and the device as sources: they belong to the camera's settings, but their
// getters and setters are calls on the device. Tag 3018 packs 24 bytes: the base at 0, the two
// middle values at 4 and 8, the two maximum values at 12 and 16, and the integer at 20; getter and
// setter must keep to the same offsets.
const SQxItemDef kRGBItems[] = {
    {3002, ESource::Device, ESource::Device, 0, QX_GET(return Put(w, c.pRGB != nullptr);), nullptr},
    {3003, ESource::RGB, ESource::RGB, 0, QX_GET(QX_RGB_VALUE(IsEnableRGB)), QX_SET(c.pRGB->EnableRGB(B(v)))},
    {3004, ESource::RGB, ESource::RGB, 0,
     QX_GET(SQxLdROIRect r{}; return PutIf(c.pRGB->GetRGBROI(&r) == 0, w, r);),
     QX_SET(const SQxLdROIRect r = Rect(v); c.pRGB->SetRGBROI(&r))},
    {3005, ESource::RGB, ESource::RGB, 0, QX_GET(QX_RGB_VALUE(IsEnableRGBAWB)), QX_SET(c.pRGB->EnableRGBAWB(B(v)))},
    {3006, ESource::RGB, ESource::RGB, 0, QX_GET(QX_RGB_VALUE(IsEnableRGBAutoExpose)),
     QX_SET(c.pRGB->EnableRGBAutoExpose(B(v)))},
    {3007, ESource::RGB, ESource::RGB, 0, QX_GET(QX_RGB_VALUE(GetRGBRValue)), QX_SET(c.pRGB->SetRGBRValue(GetFloat(v)))},
    {3008, ESource::RGB, ESource::RGB, 0, QX_GET(QX_RGB_VALUE(GetRGBGValue)), QX_SET(c.pRGB->SetRGBGValue(GetFloat(v)))},
    {3009, ESource::RGB, ESource::RGB, 0, QX_GET(QX_RGB_VALUE(GetRGBBValue)), QX_SET(c.pRGB->SetRGBBValue(GetFloat(v)))},
    {3010, ESource::RGB, ESource::RGB, 0, QX_GET(QX_RGB_VALUE(GetRGBFrameRate)),
     QX_SET(c.pRGB->SetRGBFrameRate(GetI32(v)))},
    {3011, ESource::RGB, ESource::RGB, 0, QX_GET(QX_RGB_VALUE(GetRGBExpose)), QX_SET(c.pRGB->SetRGBExpose(GetI32(v)))},
    {3012, ESource::RGB, ESource::RGB, 0, QX_GET(QX_RGB_VALUE(GetRGBGain)), QX_SET(c.pRGB->SetRGBGain(GetI32(v)))},
    {3013, ESource::RGB, ESource::RGB, 0, QX_GET(QX_RGB_VALUE(GetRGBTriggerMode)),
     QX_SET(c.pRGB->SetRGBTriggerMode(GetI32(v)))},
    {3014, ESource::RGB, ESource::RGB, 0, QX_GET(QX_RGB_VALUE(GetRGBAutoExposeThres)),
     QX_SET(c.pRGB->SetRGBAutoExposeThres(GetFloat(v)))},
    {3015, ESource::RGB, ESource::RGB, 0, QX_GET(QX_RGB_VALUE(IsEnableSyncRGBD)),
     QX_SET(c.pRGB->EnableSyncRGBD(B(v)))},
    {3016, ESource::RGB, ESource::Device, 0,
     QX_GET(float f = 0; return PutIf(c.pDevice->GetRGBOffsetDistance(&f) == 0, w, f);),
     QX_SET(c.pDevice->SetRGBOffsetDistance(GetFloat(v)))},
    {3017, ESource::RGB, ESource::Device, 0,
     QX_GET(float f = 0; return PutIf(c.pDevice->GetRGBDFineTune(&f) == 0, w, f);),
     QX_SET(c.pDevice->SetRGBDFineTune(GetFloat(v)))},
    {3018, ESource::RGB, ESource::RGB, 0,
     QX_GET(float fBase = 0; float fMid[2] = {}; float fMax[2] = {}; int32_t n = 0;
            return PutIf(c.pRGB->GetRGBASyncParamData(&fBase, fMid, fMax, &n) == 0, w, fBase, fMid[0], fMid[1],
                         fMax[0], fMax[1], n);),
     QX_SET(const float fMid[2] = {GetFloat(v + 4), GetFloat(v + 8)};
            const float fMax[2] = {GetFloat(v + 12), GetFloat(v + 16)};
            c.pRGB->SetRGBASyncParamData(GetFloat(v), fMid, fMax, GetI32(v + 20)))},
    {3019, ESource::RGB, ESource::RGB, 0,
     QX_GET(bool b = false; return PutIf(c.pRGB->IsEnableRGBHDR(&b) == 0, w, b);),
     QX_SET(c.pRGB->EnableRGBHDR(B(v)))},
    {3020, ESource::RGB, ESource::RGB, 0, QX_GET(QX_RGB_VALUE(GetRGBHDRHighExpose)),
     QX_SET(c.pRGB->SetRGBHDRHighExpose(GetI32(v)))},
    {3021, ESource::RGB, ESource::RGB, 0, QX_GET(QX_RGB_VALUE(GetRGBHDRLowExpose)),
     QX_SET(c.pRGB->SetRGBHDRLowExpose(GetI32(v)))},
    {3022, ESource::RGB, ESource::RGB, 0,
     QX_GET(SQxLdROIRect r{}; return PutIf(c.pRGB->GetConfigMoltenPoolROI(&r) == 0, w, r);),
     QX_SET(const SQxLdROIRect r = Rect(v); c.pRGB->ConfigMoltenPoolROI(&r))},
    {3023, ESource::RGB, ESource::RGB, 0, QX_GET(QX_RGB_VALUE(GetRGBHDRImageMode)),
     QX_SET(c.pRGB->SetRGBHDRImageMode(GetI32(v)))},
    {3024, ESource::RGB, ESource::Device, 0,
     QX_GET(int32_t n = 0; return PutIf(c.pDevice->GetMulInterRate(&n) == 0, w, n);),
     QX_SET(c.pDevice->SetMulInterRate(GetI32(v)))},
    {3025, ESource::RGB, ESource::Device, 0,
     QX_GET(int32_t n = 0; return PutIf(c.pDevice->GetMulRateCycle(&n) == 0, w, n);),
     QX_SET(c.pDevice->SetMulRateCycle(GetI32(v)))},
    {3026, ESource::RGB, ESource::RGB, 0,
     QX_GET(bool b = false; return PutIf(c.pRGB->GetCenterSensorImageType(&b) == 0, w, b);),
     QX_SET(c.pRGB->SetCenterSensorImageType(B(v)))},
};

// A support flag of the strobe laser: false when the getter fails.
#define QX_STROBE_FLAG(Is) bool b = false; c.pStrobe->Is(&b); return Put(w, b);
// Asks the head being restored, not the record. A head without the strobe interface, a failing
// call and a plain no all give false, which blocks the rows guarded by this flag.
#define QX_STROBE_SUPPORT(Is) [](C& c) { bool b = false; return c.pStrobe != nullptr && c.pStrobe->Is(&b) == 0 && b; }
// The getter's result is not looked at: if it fails without touching b, false is stored and the
// item is present all the same.
#define QX_STROBE_BOOL(Is) bool b = false; c.pStrobe->Is(&b); return Put(w, b);
// As for the bool form, the item is written whatever the getter reports, with 0 where it left n
// alone.
#define QX_STROBE_U32(Get) uint32_t n = 0; c.pStrobe->Get(&n); return Put(w, n);

// The rows form groups behind support flags: 4002 guards 4003; 4004 guards 4005 and 4006; 4023
// guards 4024 to 4029; 4044 guards 4045 and 4046; 4065 guards 4066 to 4068; 4086 guards 4087 to
// 4089. A flag has to stand before its group, as the writer looks it up while walking down the
// table. Rows with neither getter nor setter, such as 4021 or 4042, are stored as empty items and
// ignored on reading. 4006 is stored for information and has no setter. The first two groups are
// on the device and work without a strobe interface.
const SQxItemDef kStrobeItems[] = {
    {4002, ESource::Device, ESource::Device, 0, QX_GET(return Put(w, c.pDevice->IsSupportTurnOffLaserLight());), nullptr,
     [](C& c) { return c.pDevice->IsSupportTurnOffLaserLight(); }},
    {4003, ESource::Device, ESource::Device, 4002,
     QX_GET(int32_t e = 0; return Put(w, c.pDevice->IsTurnOffLaserLight(&e));),
     QX_SET(c.pDevice->TurnOffLaserLight(B(v)))},
    {4004, ESource::Device, ESource::Device, 0, QX_GET(return Put(w, c.pDevice->IsSupportChangeLaserLightLevel());),
     nullptr, [](C& c) { return c.pDevice->IsSupportChangeLaserLightLevel(); }},
    {4005, ESource::Device, ESource::Device, 4004,
     QX_GET(int32_t e = 0; return Put(w, c.pDevice->GetLaserLightLevel(&e));),
     QX_SET(c.pDevice->SetLaserLightLevel(GetI32(v)))},
    {4006, ESource::Device, ESource::Device, 4004,
     QX_GET(int32_t e = 0; const SQxLdLaserLightRange r = c.pDevice->GetExtLaserLightRange(&e);
            return Put(w, r.nMin, r.nMax);),
     nullptr},
    {4021, ESource::Device, ESource::Device, 0, nullptr, nullptr},
    {4022, ESource::Strobe, ESource::Strobe, 0, nullptr, nullptr},
    {4023, ESource::Strobe, ESource::Strobe, 0, QX_GET(QX_STROBE_FLAG(IsSupportStrobe)), nullptr,
     QX_STROBE_SUPPORT(IsSupportStrobe)},
    {4024, ESource::Strobe, ESource::Strobe, 4023, QX_GET(QX_STROBE_BOOL(IsEnableStrobe)),
     QX_SET(c.pStrobe->EnableStrobe(B(v)))},
    {4025, ESource::Strobe, ESource::Strobe, 4023, QX_GET(QX_STROBE_BOOL(IsTurnOnStrobeLaser)),
     QX_SET(c.pStrobe->TurnOnStrobeLaser(B(v)))},
    {4026, ESource::Strobe, ESource::Strobe, 4023, QX_GET(QX_STROBE_U32(GetStrobeTime)),
     QX_SET(c.pStrobe->SetStrobeTime(GetU32(v)))},
    {4027, ESource::Strobe, ESource::Strobe, 4023, QX_GET(QX_STROBE_U32(GetStrobeTimeOffset)),
     QX_SET(c.pStrobe->SetStrobeTimeOffset(GetU32(v)))},
    {4028, ESource::Strobe, ESource::Strobe, 4023,
     QX_GET(float f = 0; c.pStrobe->GetStrobeTimeRatio(&f); return Put(w, f);),
     QX_SET(c.pStrobe->SetStrobeTimeRatio(GetFloat(v)))},
    {4029, ESource::Strobe, ESource::Strobe, 4023,
     QX_GET(int32_t n = 0; c.pStrobe->GetAutoTurnOffStrobeLaserTime(&n); return Put(w, n);),
     QX_SET(c.pStrobe->SetAutoTurnOffStrobeLaserTime(GetI32(v)))},
    {4042, ESource::Strobe, ESource::Strobe, 0, nullptr, nullptr},
    {4043, ESource::Strobe, ESource::Strobe, 0, nullptr, nullptr},
    {4044, ESource::Strobe, ESource::Strobe, 0, QX_GET(QX_STROBE_FLAG(IsSupportPwmControl)), nullptr,
     QX_STROBE_SUPPORT(IsSupportPwmControl)},
    {4045, ESource::Strobe, ESource::Strobe, 4044, QX_GET(QX_STROBE_U32(GetPwmFreq)),
     QX_SET(c.pStrobe->SetPwmFreq(GetU32(v)))},
    {4046, ESource::Strobe, ESource::Strobe, 4044, QX_GET(QX_STROBE_U32(GetPwmRatio)),
     QX_SET(c.pStrobe->SetPwmRatio(GetU32(v)))},
    {4063, ESource::Strobe, ESource::Strobe, 0, nullptr, nullptr},
    {4064, ESource::Strobe, ESource::Strobe, 0, nullptr, nullptr},
    {4065, ESource::Strobe, ESource::Strobe, 0, QX_GET(QX_STROBE_FLAG(IsSupportExtLight)), nullptr,
     QX_STROBE_SUPPORT(IsSupportExtLight)},
    {4066, ESource::Strobe, ESource::Strobe, 4065, QX_GET(QX_STROBE_BOOL(IsTurnOnExtLight)),
     QX_SET(c.pStrobe->TurnOnExtLight(B(v)))},
    {4067, ESource::Strobe, ESource::Strobe, 4065, QX_GET(QX_STROBE_BOOL(IsEnableAutoControlExtLight)),
     QX_SET(c.pStrobe->EnableAutoControlExtLight(B(v)))},
    {4068, ESource::Strobe, ESource::Strobe, 4065, QX_GET(QX_STROBE_U32(GetAutoControlWaitTime)),
     QX_SET(c.pStrobe->SetAutoControlWaitTime(GetU32(v)))},
    {4084, ESource::Strobe, ESource::Strobe, 0, nullptr, nullptr},
    {4085, ESource::Strobe, ESource::Strobe, 0, nullptr, nullptr},
    {4086, ESource::Strobe, ESource::Strobe, 0, QX_GET(QX_STROBE_FLAG(IsSupportCh3)), nullptr,
     QX_STROBE_SUPPORT(IsSupportCh3)},
    {4087, ESource::Strobe, ESource::Strobe, 4086, QX_GET(QX_STROBE_BOOL(IsEnableCh3)),
     QX_SET(c.pStrobe->EnableCh3(B(v)))},
    {4088, ESource::Strobe, ESource::Strobe, 4086, QX_GET(QX_STROBE_U32(GetCh3Freq)),
     QX_SET(c.pStrobe->SetCh3Freq(GetU32(v)))},
    {4089, ESource::Strobe, ESource::Strobe, 4086, QX_GET(QX_STROBE_U32(GetCh3Ratio)),
     QX_SET(c.pStrobe->SetCh3Ratio(GetU32(v)))},
    {4105, ESource::Strobe, ESource::Strobe, 0, nullptr, nullptr},
};

// A head switch read through a bool output.
#define QX_FLAG_OUT(Is) bool b = false; return PutIf(c.pDevice->Is(&b) == 0, w, b);

// These switches are all on the device, so the section takes no sub-device. 7004 has a getter
// without an error report and is stored whenever there is a device; the others are left out when
// their getter fails.
const SQxItemDef kFlagItems[] = {
    {7002, ESource::Device, ESource::Device, 0,
     QX_GET(int32_t e = 0; const bool b = c.pDevice->IsEnableOutputLaserLine(&e); return PutIf(e == 0, w, b);),
     QX_SET(c.pDevice->EnableOutputLaserLine(B(v)))},
    {7003, ESource::Device, ESource::Device, 0, QX_GET(QX_FLAG_OUT(IsEnableEmulationMode)),
     QX_SET(c.pDevice->EnableEmulationMode(B(v)))},
    {7004, ESource::Device, ESource::Device, 0, QX_GET(return Put(w, c.pDevice->IsEnableSaveOriData());),
     QX_SET(c.pDevice->EnableSaveOriData(B(v)))},
    {7005, ESource::Device, ESource::Device, 0, QX_GET(QX_FLAG_OUT(IsEnableLocalMapDataLoad)),
     QX_SET(c.pDevice->EnableLocalMapDataLoad(B(v)))},
    {7006, ESource::Device, ESource::Device, 0, QX_GET(QX_FLAG_OUT(IsEnableTimeStamp)),
     QX_SET(c.pDevice->EnableTimeStamp(B(v)))},
    {7007, ESource::Device, ESource::Device, 0, QX_GET(QX_FLAG_OUT(IsEnableLeftEyeOrigin)),
     QX_SET(c.pDevice->EnableLeftEyeOrigin(B(v)))},
};
// clang-format on

const SQxItemDef* FindItem(const SQxSectionDef& s, uint32_t nTag)
{
    // The tables are short, so a linear search is enough, and the first row with the tag wins.
    // Null means that the section has no such row, which is the normal case for a section's own
    // start item.
    const auto it = std::find_if(s.items.begin(), s.items.end(), [nTag](const SQxItemDef& d) { return d.nTag == nTag; });
    return it != s.items.end() ? &*it : nullptr;
}

}  // namespace

const SQxSectionDef& CameraSection()
{
    // The algo interface is the sub-device here because tags 22 and 25 to 27 go through it; the
    // device, calibration and tool rows do not depend on it. The static is built on first use, and
    // the reference stays valid for the rest of the program.
    static const SQxSectionDef s{1, 1000, ESource::Algo, false, false, kCameraItems};
    return s;
}
const SQxSectionDef& TriggerSection()
{
    // Naming the device as sub-device means that nothing is taken: the trigger interface is
    // already in the context when the section starts.
    static const SQxSectionDef s{1001, 2000, ESource::Device, false, false, kTriggerItems};
    return s;
}
const SQxSectionDef& SwingSection()
{
    static const SQxSectionDef s{2001, 3000, ESource::Swing, true, false, kSwingItems};
    return s;
}
const SQxSectionDef& RGBSection()
{
    static const SQxSectionDef s{3001, 4000, ESource::RGB, false, false, kRGBItems};
    return s;
}
const SQxSectionDef& StrobeSection()
{
    static const SQxSectionDef s{4001, 5000, ESource::Strobe, false, true, kStrobeItems};
    return s;
}
const SQxSectionDef& FlagSection()
{
    static const SQxSectionDef s{7001, 8000, ESource::Device, false, false, kFlagItems};
    return s;
}

// Takes or releases the sub-device of a section. Taking fills one pointer at most, and callers
// learn from that pointer, not from a result, whether the head has the part. Each call with true
// needs a later call with false, on early returns too, or the reference is leaked.
void WithSub(SQxConfigContext& c, ESource eSub, bool bTake)
{
    if (!bTake) {
        // Releasing does not look at eSub but goes through all four pointers, so it relies on
        // those not taken being null.
        SafeRelease(&c.pAlgo);
        SafeRelease(&c.pSwing);
        SafeRelease(&c.pRGB);
        SafeRelease(&c.pStrobe);
        return;
    }
    // Without a device there is nothing to ask for a sub-device. The pointers keep their state,
    // and rows that need them are skipped.
    if (c.pDevice == nullptr) {
        return;
    }
    switch (eSub) {
    case ESource::Algo: c.pDevice->GetHardwareLaserAlgo(&c.pAlgo); break;
    case ESource::Swing: c.pDevice->GetSwingMotorDevice(&c.pSwing); break;
    case ESource::RGB: c.pDevice->GetRGBCamera(&c.pRGB); break;
    case ESource::Strobe: c.pDevice->GetHardwareStrobeLaser(&c.pStrobe); break;
    // Device, calibration, trigger and tool come with the context and are not taken here.
    default: break;
    }
}

// Stores the section as a start item, the rows that the head can supply and an end item. Rows
// whose source is absent, whose guard is off or whose getter fails leave no trace, so the reader
// must not expect a fixed set of items.
void WriteSection(SQxConfigContext& c, const SQxSectionDef& s, CQxMemFile& w)
{
    WithSub(c, s.eSub, true);
    CQxRecordWriter::WriteItem(w, s.nStart, nullptr, 0);
    if (s.bStartTwice) {
        // The repeated start item does no harm on reading: it has no row in the table and is
        // passed over like the first one.
        CQxRecordWriter::WriteItem(w, s.nStart, nullptr, 0);
    }
    // Flags belong to one section run; one left over from an earlier run could open a guard that
    // this head does not support.
    c.mapFlags.clear();
    for (const SQxItemDef& d : s.items) {
        // The source is tested first, since the getter would otherwise dereference a null pointer.
        // Looking up a guard that was not recorded creates it as false, so if the support row
        // itself was left out, its whole group is left out as well.
        if (!c.Has(d.eWrite) || (d.nGuard != 0 && !c.mapFlags[d.nGuard])) {
            continue;
        }
        if (d.fnGet == nullptr) {
            CQxRecordWriter::WriteItem(w, d.nTag, nullptr, 0);
            continue;
        }
        // The value is built in this buffer first because its length goes into the item along with
        // it, and because a getter that fails half way must leave nothing in the record. The
        // largest value in the tables, tag 7 with four rectangles of 16 bytes, needs all 64 bytes;
        // a longer one needs a larger buffer.
        uint8_t byValue[64] = {};
        CQxMemFile oValue(static_cast<void*>(byValue), sizeof(byValue));
        oValue.Open(CQxMemFile::keModeWrite);
        if (d.fnGet(c, oValue)) {
            if (d.fnSupport != nullptr) {
                // A support row writes a single bool, so its first byte is the flag. With 4044
                // stored as 0, rows 4045 and 4046 further down are skipped.
                c.mapFlags[d.nTag] = byValue[0] != 0;
            }
            CQxRecordWriter::WriteItem(w, d.nTag, byValue, oValue.GetFileSize());
        }
    }
    CQxRecordWriter::WriteItem(w, s.nEnd, nullptr, 0);
    WithSub(c, s.eSub, false);
}

// Applies the items of one section and leaves the reader behind the item that ended it. The record
// decides the order of the setter calls, the table decides which tags are known, and the head
// decides what it can take.
void ReadSection(SQxConfigContext& c, const SQxSectionDef& s, CQxItemReader& r)
{
    WithSub(c, s.eSub, true);
    // Gives up before reading an item, so the section's items stay in the reader. The next section
    // passes over them because their tags lie below its start.
    if (s.bReadNeedsSub && !c.Has(s.eSub)) {
        WithSub(c, s.eSub, false);
        return;
    }
    c.mapFlags.clear();
    c.mapHeadSupport.clear();
    // The head is asked about all its support flags before the first item is applied, so the
    // answers do not depend on settings restored on the way. Has comes first because some of these
    // functions call the device without a null test.
    for (const SQxItemDef& d : s.items) {
        if (d.fnSupport != nullptr) {
            c.mapHeadSupport[d.nTag] = c.Has(d.eApply) && d.fnSupport(c);
        }
    }
    for (;;) {
        const CQxItemReader::EItem e = r.Next();
        if (e != CQxItemReader::EItem::keItem) {
            break;  // the data ended, or an item too long for any value ends the section
        }
        const uint32_t nTag = r.Tag();
        // Left over from an earlier section that stopped before its end.
        if (nTag < s.nStart) {
            continue;
        }
        // Normally the end item. It is used up here, so the next section begins with its own start
        // item. Were the end item absent, the item used up would be the next start item, which
        // carries no setting.
        if (nTag >= s.nEnd) {
            break;
        }
        const SQxItemDef* pDef = FindItem(s, nTag);
        // Start items and tags without a row, for instance 2008, are skipped, so a record with
        // additional items can still be applied.
        if (pDef == nullptr) {
            continue;
        }
        // A support item states what the head that was saved could do. It is noted for the guard
        // test below and not applied, as support is a property of the head and not a setting.
        if (pDef->fnSupport != nullptr) {
            c.mapFlags[nTag] = r.Value()[0] != 0;
            continue;
        }
        // Covers rows that are stored for information, such as 2002 or 4006, and rows whose
        // interface this head does not offer.
        if (pDef->fnSet == nullptr || !c.Has(pDef->eApply)) {
            continue;
        }
        // Both heads must agree: the saved one had the feature and the present one has it too. If
        // the record holds 4023 as 1 but this head has no strobe support, 4024 to 4029 are
        // skipped; the same happens if the record holds 0 or no 4023 at all.
        if (pDef->nGuard != 0 && !(c.mapFlags[pDef->nGuard] && c.mapHeadSupport[pDef->nGuard])) {
            continue;
        }
        // No result comes back, so a value that the head refuses does not keep the items after it
        // from being applied.
        pDef->fnSet(c, r.Value());
    }
    WithSub(c, s.eSub, false);
}

}  // namespace QxConfigRecord
