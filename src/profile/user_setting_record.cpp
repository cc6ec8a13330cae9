/*
 * Turns the current settings of a head and its laser tool into one framed record of numbered
 * items, and applies such a record back. One table drives both directions: a row pairs an item's
 * id with a getter that puts the value into a small buffer and a setter that takes it from the
 * record's bytes. Build walks the table in row order, while Apply follows the record's order and
 * finds rows by id. Row order carries meaning, because some getters and setters depend on what an
 * earlier item left behind.
 */
#include "profile/user_setting_record.h"

#include <array>
#include <cstring>

#include "detect/detect_laser.h"
#include "head/chain/device_calib_interface.h"
#include "head/chain/kestrin_device.h"
#include "head/chain/trigger_interface.h"
#include "head/features/hardware_laser_algo.h"
#include "head/features/hardware_strobe_laser.h"
#include "head/features/rgb_camera.h"
#include "head/features/swing_motor_device.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "profile/config_sections.h"
#include "profile/framed_record.h"
#include "profile/record_values.h"

namespace QxUserSettingRecord {

using namespace QxFramedRecord;

namespace {

// The automatic register stored whole (4 raw bytes) beside the named ones.
constexpr int32_t kAutoRegIndex = 38;
// The highest id in kItems. It sizes the lookup array in FindItem, which stores by id without a
// bound check, so a row with id 94 needs this raised first or the store lands past the end of the
// array.
constexpr uint32_t kLastId = 93;

using QxConfigRecord::ESource;

// The head, its interfaces and all four sub-devices for one build or apply, with the running
// status of the getters that report one.
struct SQxContext : QxConfigRecord::SQxConfigContext {
    // Holds the code of the last getter that went through Status, success included, so it is not a
    // sum of failures. Item 16 reads it back: if GetSwingMotorAngle of item 15 answers -5, this is
    // -5 and the scan mode is left out too. A reporting item placed between those two rows would
    // change that result.
    int32_t nStatus = 0;

    // Takes no reference of its own on the head or the tool, so both must outlive the context.
    // With a null head the two pointers are stored and nothing else is looked up, but a tool that
    // was passed in stays available to its items.
    SQxContext(IQxKestrinDevice* pHead, IQxDetectLaser* pLaserTool)
    {
        pDevice = pHead;
        pTool = pLaserTool;
        if (pDevice == nullptr) {
            return;
        }
        // Both casts give null when the head does not implement the interface. They are further
        // views of the same head object, with no reference taken here. The setter of item 3 tests
        // pCalib for this reason and falls back to the first pair of rectangles.
        pCalib = dynamic_cast<IQxDeviceCalibInterface*>(pDevice);
        pTrigger = dynamic_cast<IQxTriggerInterface*>(pDevice);
        // The four sub-devices are fetched once here, before any item runs, so the presence
        // markers 12 and 22 can simply test pSwing and pRGB. The strobe check below also needs
        // pStrobe to be filled by then.
        for (ESource e : {ESource::Swing, ESource::RGB, ESource::Algo, ESource::Strobe}) {
            QxConfigRecord::WithSub(*this, e, true);
        }
        // Every head carries the strobe outputs' registers; only a head that says it supports
        // the strobe has one.
        bool bSupport = false;
        // The call stands left of the test of bSupport because it fills that variable. A query
        // that fails counts as no support, whatever it left in bSupport.
        if (pStrobe != nullptr && (pStrobe->IsSupportStrobe(&bSupport) != 0 || !bSupport)) {
            SafeRelease(&pStrobe);
        }
    }
    // Ends the hold on the sub-devices fetched in the constructor, so no pointer taken from the
    // context may be used after it goes out of scope.
    ~SQxContext() { QxConfigRecord::WithSub(*this, ESource::Device, false); }
    // A copy would carry the same sub-device pointers, and its destructor would run the release a
    // second time on them.
    SQxContext(const SQxContext&) = delete;
    SQxContext& operator=(const SQxContext&) = delete;
};

using C = SQxContext;
using W = CQxMemFile;
using FnGet = bool (*)(C&, W&);                        // false: the item is left out
using FnSet = void (*)(C&, const uint8_t*, uint32_t);  // value (zero-filled past its length), length

// One row of the table. The getter and setter are plain function pointers, so they can keep no
// state between items; what they share passes through the context.
struct SQxItem {
    // Also the tag stored with the item in the record, which makes it part of the stored format:
    // rows may change place, but an id must keep its meaning and value layout or existing records
    // restore wrongly. Order and id are independent, as with 87, which is written before 83.
    uint32_t nId;
    ESource eWrite;  // needed to write the item (Device for the presence markers)
    ESource eApply;  // needed to apply it
    FnGet fnGet;
    FnSet fnSet;   // null: never applied
};

// Appends the values in argument order and stops at the first write that fails. The setters'
// offsets rely on this layout without gaps: item 77 puts two ranges of 16 bytes, a 4-byte type and
// a third range, so its setter reads at 0, 16, 32 and 36, for 52 bytes in all. Changing an
// argument's type shifts everything behind it.
template <typename... T>
bool Put(W& w, const T&... values)
{
    return (MemFileWrite(&w, values) && ...);
}
// A getter that reports a status: it becomes the running status.
bool Status(C& c, int32_t nCode)
{
    // Stored on success as well, so a good getter clears the failure of an earlier one. The
    // getters join this with Put by &&, which keeps the value of a failed getter out of the
    // record.
    c.nStatus = nCode;
    return nCode == 0;
}
// The helpers from here on take no length. They rely on the value being zero-filled past its
// stored end, so a missing byte reads as false or 0 instead of running into the next item.
bool B(const uint8_t* v) { return v[0] != 0; }
// Four 32-bit integers, 16 bytes. Item 3 stores four of these in a row, at 0 and 16 for the
// detection pair and at 32 and 48 for the calibration pair, 64 bytes together.
SQxLdROIRect Rect(const uint8_t* v) { return SQxLdROIRect{GetI32(v), GetI32(v + 4), GetI32(v + 8), GetI32(v + 12)}; }
SQxLaserFilterRange Range(const uint8_t* v) { return SQxLaserFilterRange{GetDouble(v), GetDouble(v + 8)}; }

// The format must hold exactly two %d, first the value and then the setter's result. Unsigned
// settings are cast to a signed number by the caller, so one above 2147483647 shows as negative in
// the log. The strobe ratio is a float and is therefore logged directly.
void LogApplied(const char* szFormat, int32_t nValue, int nResult)
{
    QxLogUtils::PrintLog(QxLogUtils::keLogInfo, szFormat, nValue, nResult);
}

// clang-format off
#define QX_GET(...) [](C& c, W& w) -> bool { (void)c; (void)w; __VA_ARGS__ }
// The lambdas capture nothing, which is what lets them convert to the plain pointers FnGet and
// FnSet. The casts to void keep unused parameters quiet. This macro closes the last statement
// itself, whereas the body given to QX_GET must bring its own semicolon and return on each path.
#define QX_SET(...) [](C& c, const uint8_t* v, uint32_t n) { (void)c; (void)v; (void)n; __VA_ARGS__; }
// Getters with an error output whose code is the running status.
#define QX_ERR(Obj, Get) int32_t e = 0; const auto x = c.Obj->Get(&e); return Status(c, e) && Put(w, x);
// Getters answering their status with the value through a pointer.
#define QX_OUT(Obj, Type, Get) Type x{}; return Status(c, c.Obj->Get(&x)) && Put(w, x);
// Registers of the laser algorithm: Get<Name>/Set<Name> with an error output.
#define QX_ALGO(Id, Name) {Id, ESource::Algo, ESource::Algo, QX_GET(QX_ERR(pAlgo, Get##Name)), \
                           QX_SET(c.pAlgo->Set##Name(GetI32(v)))}
// Strobe items: every setter's value and result go to the log.
#define QX_STROBE_SET(Text, Value, Call) \
    QX_SET(const auto x = Value; const int r = c.pStrobe->Call(x); LogApplied(Text, static_cast<int32_t>(x), r))

// In the order they are written.
const SQxItem kItems[] = {
    {12, ESource::Device, ESource::Device, QX_GET(return Put(w, c.pSwing != nullptr);), nullptr},
    {13, ESource::Swing, ESource::Swing, QX_GET(return Put(w, c.pSwing->IsEnableSwingMotor());),
     QX_SET(c.pSwing->EnableSwingMotor(B(v)))},
    {14, ESource::Swing, ESource::Swing, QX_GET(QX_OUT(pSwing, int32_t, GetSwingAngleSpeed)),
     QX_SET(c.pSwing->SetSwingAngleSpeed(GetI32(v)))},
    {15, ESource::Swing, ESource::Swing,
     QX_GET(int32_t a = 0; int32_t b = 0; return Status(c, c.pSwing->GetSwingMotorAngle(&a, &b)) && Put(w, a, b);),
     QX_SET(c.pSwing->SetSwingMotorAngle(GetI32(v), GetI32(v + 4)))},
    // No status of its own: written when the angles' getter left none.
    {16, ESource::Swing, ESource::Swing, QX_GET(const int32_t x = c.pSwing->GetSwingScanMode(); return c.nStatus == 0 && Put(w, x);),
     QX_SET(c.pSwing->SetSwingScanMode(GetI32(v)))},
    {17, ESource::Swing, ESource::Swing, QX_GET(QX_ERR(pSwing, IsEnableLaserLight)),
     QX_SET(c.pSwing->EnableLaserLight(B(v)))},
    // Tenths of a degree; the restore waits for the move.
    {18, ESource::Swing, ESource::Swing, QX_GET(QX_ERR(pSwing, GetSwingCurPos)),
     QX_SET(c.pSwing->RotateSwing(static_cast<float>(GetI32(v) / 10.0), true))},
    {19, ESource::Swing, ESource::Swing,
     QX_GET(double a = 0; double b = 0; return Status(c, c.pSwing->GetSwingMotorWorkRange(&a, &b)) && Put(w, a, b);),
     QX_SET(c.pSwing->SetSwingMotorWorkRange(GetDouble(v), GetDouble(v + 8)))},
    {20, ESource::Swing, ESource::Swing, QX_GET(return Put(w, c.pSwing->GetSwingStopAngle());),
     QX_SET(c.pSwing->SetSwingStopAngle(GetI32(v)))},
    {21, ESource::Swing, ESource::Swing, QX_GET(return Put(w, c.pSwing->GetSwingRotateDirect());),
     QX_SET(c.pSwing->SetSwingRotateDirect(GetI32(v)))},
    // An error output of its own: the running status stays.
    {80, ESource::Swing, ESource::Swing,
     QX_GET(int32_t e = 0; const int32_t x = c.pSwing->GetLaserLight(&e); return e == 0 && Put(w, x);),
     QX_SET(c.pSwing->SetLaserLight(GetU32(v)))},

    {1, ESource::Trigger, ESource::Trigger,
     QX_GET(int32_t x = 0; return Status(c, c.pTrigger->GetStrobeTriggerOutMode(&x)) && Put(w, static_cast<uint8_t>(x));),
     QX_SET(c.pTrigger->SetStrobeTriggerOutMode(v[0]))},
    {2, ESource::Calib, ESource::Calib, QX_GET(return Put(w, c.pCalib->IsEnableCalibROI());),
     QX_SET(c.pCalib->EnableCalibROI(B(v)))},
    // Both pairs are kept; the one the calibration switch picks at restore time is applied.
    {3, ESource::Device, ESource::Device,
     QX_GET(SQxLdROIRect s[4] = {}; c.pDevice->GetConfigDetectROI(&s[0], &s[1]); c.pDevice->GetCalibROI(&s[2], &s[3]);
            return Put(w, s[0], s[1], s[2], s[3]);),
     QX_SET(const bool bCalib = c.pCalib != nullptr && c.pCalib->IsEnableCalibROI();
            const SQxLdROIRect l = Rect(v + (bCalib ? 32 : 0)); const SQxLdROIRect r = Rect(v + (bCalib ? 48 : 16));
            c.pDevice->ConfigDetectROI(&l, &r))},
    {4, ESource::Device, ESource::Device,
     QX_GET(int32_t m = 0; int32_t x = 0; return Status(c, c.pDevice->GetConfigEyeExpose(&m, &x)) && Put(w, x);),
     QX_SET(c.pDevice->ConfigEyeExpose(0, GetI32(v)))},
    {5, ESource::Device, ESource::Device, QX_GET(QX_OUT(pDevice, uint16_t, GetFrameRate)),
     QX_SET(c.pDevice->SetFrameRate(GetU16(v)))},
    {6, ESource::Device, ESource::Device,
     QX_GET(uint16_t x = 0; return Status(c, c.pDevice->GetCameraGain(1, &x)) && Put(w, x);),
     QX_SET(c.pDevice->SetCameraGain(1, GetU16(v)))},
    {7, ESource::Device, ESource::Device,
     QX_GET(uint16_t x = 0; return Status(c, c.pDevice->GetCameraGain(2, &x)) && Put(w, x);),
     QX_SET(c.pDevice->SetCameraGain(2, GetU16(v)))},
    {8, ESource::Device, ESource::Device,
     QX_GET(int32_t x = -1; return Status(c, c.pDevice->GetTriggerMode(&x)) && Put(w, x);),
     QX_SET(c.pDevice->SetTriggerMode(GetI32(v)))},
    {9, ESource::Trigger, ESource::Trigger, QX_GET(QX_ERR(pTrigger, IsIgnoreTriggerExtSignal)),
     QX_SET(c.pTrigger->IgnoreTriggerExtSignal(B(v)))},
    {10, ESource::Trigger, ESource::Trigger, QX_GET(QX_ERR(pTrigger, IsEnableTriggerHwExtEn)),
     QX_SET(c.pTrigger->EnableTriggerHwExtEn(B(v)))},
    {11, ESource::Trigger, ESource::Trigger, QX_GET(QX_ERR(pTrigger, GetTriggerPolar)),
     QX_SET(c.pTrigger->SetTriggerPolar(B(v)))},

    {22, ESource::Device, ESource::Device, QX_GET(return Put(w, c.pRGB != nullptr);), nullptr},
    {23, ESource::RGB, ESource::RGB, QX_GET(QX_ERR(pRGB, IsEnableRGB)), QX_SET(c.pRGB->EnableRGB(B(v)))},
    {24, ESource::RGB, ESource::RGB, QX_GET(QX_OUT(pRGB, SQxLdROIRect, GetRGBROI)),
     QX_SET(const SQxLdROIRect r = Rect(v); c.pRGB->SetRGBROI(&r))},
    {25, ESource::RGB, ESource::RGB, QX_GET(QX_ERR(pRGB, IsEnableRGBAWB)), QX_SET(c.pRGB->EnableRGBAWB(B(v)))},
    {26, ESource::RGB, ESource::RGB, QX_GET(QX_ERR(pRGB, GetRGBRValue)), QX_SET(c.pRGB->SetRGBRValue(GetFloat(v)))},
    {27, ESource::RGB, ESource::RGB, QX_GET(QX_ERR(pRGB, GetRGBGValue)), QX_SET(c.pRGB->SetRGBGValue(GetFloat(v)))},
    {28, ESource::RGB, ESource::RGB, QX_GET(QX_ERR(pRGB, GetRGBBValue)), QX_SET(c.pRGB->SetRGBBValue(GetFloat(v)))},
    {29, ESource::RGB, ESource::RGB, QX_GET(QX_ERR(pRGB, GetRGBFrameRate)), QX_SET(c.pRGB->SetRGBFrameRate(GetI32(v)))},
    {30, ESource::RGB, ESource::RGB, QX_GET(QX_ERR(pRGB, GetRGBExpose)), QX_SET(c.pRGB->SetRGBExpose(GetI32(v)))},
    {31, ESource::RGB, ESource::RGB, QX_GET(QX_ERR(pRGB, GetRGBGain)), QX_SET(c.pRGB->SetRGBGain(GetI32(v)))},
    {32, ESource::RGB, ESource::RGB, QX_GET(QX_ERR(pRGB, GetRGBTriggerMode)), QX_SET(c.pRGB->SetRGBTriggerMode(GetI32(v)))},
    {33, ESource::RGB, ESource::RGB, QX_GET(QX_ERR(pRGB, IsEnableRGBAutoExpose)),
     QX_SET(c.pRGB->EnableRGBAutoExpose(B(v)))},
    {34, ESource::RGB, ESource::RGB, QX_GET(QX_ERR(pRGB, GetRGBAutoExposeThres)),
     QX_SET(c.pRGB->SetRGBAutoExposeThres(GetFloat(v)))},
    {35, ESource::RGB, ESource::RGB, QX_GET(QX_ERR(pRGB, IsEnableSyncRGBD)), QX_SET(c.pRGB->EnableSyncRGBD(B(v)))},
    // Kept by the head itself: applied with or without a colour camera.
    {36, ESource::RGB, ESource::Device, QX_GET(QX_OUT(pDevice, float, GetRGBOffsetDistance)),
     QX_SET(c.pDevice->SetRGBOffsetDistance(GetFloat(v)))},
    {81, ESource::RGB, ESource::RGB,
     QX_GET(float fBase = 0; float fMid[2] = {}; float fMax[2] = {}; int32_t nDiv = 0;
            return Status(c, c.pRGB->GetRGBASyncParamData(&fBase, fMid, fMax, &nDiv)) &&
                   Put(w, fBase, fMid[0], fMid[1], fMax[0], fMax[1], nDiv);),
     QX_SET(const float fMid[2] = {GetFloat(v + 4), GetFloat(v + 8)};
            const float fMax[2] = {GetFloat(v + 12), GetFloat(v + 16)};
            c.pRGB->SetRGBASyncParamData(GetFloat(v), fMid, fMax, GetI32(v + 20)))},

    {37, ESource::Algo, ESource::Algo, QX_GET(QX_ERR(pAlgo, IsEnableSupportSS)), QX_SET(c.pAlgo->EnableSupportSS(B(v)))},
    QX_ALGO(38, DistVarth), QX_ALGO(39, CalibBetterRgnPtNumTh), QX_ALGO(40, MaxLineWidth),
    QX_ALGO(41, LineDispatchWinSize), QX_ALGO(42, LineDispatchWinMinThres), QX_ALGO(43, LinePDMinGap),
    QX_ALGO(44, LinePDRecordEdgePkgFlagIn), QX_ALGO(45, PkInfoPnsrMinCheckLen), QX_ALGO(46, PkInfoPixelBoundary),
    QX_ALGO(47, PkInfoPkWpkSameRng), QX_ALGO(48, PkInfoMax3DWidth), QX_ALGO(49, PkInfoStaureateValTh),
    QX_ALGO(50, PkInfoGaussLineWidth), QX_ALGO(51, PkInfoGaussMaxDeviation), QX_ALGO(52, RgnMacroRemoveWeakEnd),
    QX_ALGO(53, RgnMacroWeakEndChkLen), QX_ALGO(54, RgnMacroMinEnergyK), QX_ALGO(55, RgnMacroValidRgnMinLen),
    QX_ALGO(56, CalibPtSnrTh), QX_ALGO(57, CalibBetterPtValTh), QX_ALGO(58, CalibBetterPtRunLenTh),
    QX_ALGO(59, CalibBetterRgnPtNumRatio), QX_ALGO(60, CalibBetterIterateWinTh), QX_ALGO(61, CalibParallaxOffset),
    QX_ALGO(62, LrPtGenWeakEnhangceFlag), QX_ALGO(63, LrPtGenStrongSSFlag), QX_ALGO(64, LrPtGenValidSSLenTh),
    {65, ESource::Algo, ESource::Algo, QX_GET(QX_ERR(pAlgo, IsEnableMultiMatch)), QX_SET(c.pAlgo->EnableMultiMatch(GetI32(v)))},
    QX_ALGO(66, LrPtGenNoisyLenTh), QX_ALGO(67, LrPtGenSsMaxParallaxDeviTh), QX_ALGO(68, LrPtGenLargeDepthOfField),
    QX_ALGO(69, LrPtGenMultiChkRunLenTh), QX_ALGO(70, SmoothingLL),
    {71, ESource::Algo, ESource::Algo, QX_GET(QX_ERR(pAlgo, GetSmoothingDigiGain)),
     QX_SET(c.pAlgo->SetSmoothingDigiGain(GetU32(v)))},
    {82, ESource::Algo, ESource::Algo,
     QX_GET(uint8_t by[4] = {}; return Status(c, c.pAlgo->GetAutoRegVal(kAutoRegIndex, by)) && w.Write(by, 4);),
     QX_SET(c.pAlgo->SetAutoRegVal(kAutoRegIndex, v, 4))},

    {72, ESource::Tool, ESource::Tool, QX_GET(return Put(w, c.pTool->GetPointCloudProcMode());),
     QX_SET(c.pTool->SetPointCloudProcMode(GetI32(v)))},
    {73, ESource::Tool, ESource::Tool, QX_GET(return Put(w, c.pTool->GetObjRunDirection(), c.pTool->GetObjRunSpeedValue());),
     QX_SET(c.pTool->SetObjRunDirection(GetU32(v)); c.pTool->ConfigObjRunSpeedValue(GetDouble(v + 4)))},
    {74, ESource::Tool, ESource::Tool, QX_GET(return Put(w, c.pTool->GetRollerRadius());),
     QX_SET(c.pTool->ConfigRollerRadius(GetDouble(v)))},
    {75, ESource::Tool, ESource::Tool, QX_GET(return Put(w, c.pTool->GetEncoderResolution());),
     QX_SET(c.pTool->SetEncoderResolution(GetI32(v)))},
    {76, ESource::Tool, ESource::Tool, QX_GET(return Put(w, c.pTool->GetFixedStep());),
     QX_SET(c.pTool->SetFixedStep(GetDouble(v)))},
    // Y, Z, type, then X; the older 36-byte form has no X and restores it as (0, 0).
    {77, ESource::Tool, ESource::Tool,
     QX_GET(SQxLaserFilterRange x{}; SQxLaserFilterRange y{}; SQxLaserFilterRange z{}; int32_t t = 0;
            c.pTool->GetFilterInfo(&x, &y, &z, &t); return Put(w, y, z, t, x);),
     QX_SET(const SQxLaserFilterRange y = Range(v); const SQxLaserFilterRange z = Range(v + 16);
            const SQxLaserFilterRange x = n == 52 ? Range(v + 36) : SQxLaserFilterRange{0.0, 0.0};
            c.pTool->SetFilterInfo(&x, &y, &z, GetI32(v + 32)))},
    {78, ESource::Tool, ESource::Tool, QX_GET(return Put(w, c.pTool->GetCaptureInterval());),
     QX_SET(c.pTool->SetCaptureInterval(GetU32(v)))},
    {79, ESource::Tool, ESource::Tool, QX_GET(return Put(w, c.pTool->IsEnableFillPoint());),
     QX_SET(c.pTool->EnableFillPoint(B(v)))},

    {87, ESource::Strobe, ESource::Strobe, QX_GET(QX_OUT(pStrobe, bool, IsTurnOnStrobeLaser)),
     QX_STROBE_SET("TurnOnStrobeLaser: %d  error:%d", B(v), TurnOnStrobeLaser)},
    {83, ESource::Strobe, ESource::Strobe, QX_GET(QX_OUT(pStrobe, bool, IsEnableStrobe)),
     QX_STROBE_SET("EnableStrobe: %d  error:%d", B(v), EnableStrobe)},
    {84, ESource::Strobe, ESource::Strobe, QX_GET(QX_OUT(pStrobe, uint32_t, GetStrobeTime)),
     QX_STROBE_SET("SetStrobeTime: %d  error:%d", GetU32(v), SetStrobeTime)},
    {85, ESource::Strobe, ESource::Strobe, QX_GET(QX_OUT(pStrobe, uint32_t, GetStrobeTimeOffset)),
     QX_STROBE_SET("SetStrobeTimeOffset: %d  error:%d", GetU32(v), SetStrobeTimeOffset)},
    {86, ESource::Strobe, ESource::Strobe, QX_GET(QX_OUT(pStrobe, float, GetStrobeTimeRatio)),
     QX_SET(const float f = GetFloat(v); const int r = c.pStrobe->SetStrobeTimeRatio(f);
            QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "SetStrobeTimeRatio: %f  error:%d", static_cast<double>(f), r))},
    {88, ESource::Strobe, ESource::Strobe, QX_GET(QX_OUT(pStrobe, uint32_t, GetPwmFreq)),
     QX_STROBE_SET("SetPwmFreq: %d  error:%d", GetU32(v), SetPwmFreq)},
    {89, ESource::Strobe, ESource::Strobe, QX_GET(QX_OUT(pStrobe, uint32_t, GetPwmRatio)),
     QX_STROBE_SET("SetPwmRatio: %d  error:%d", GetU32(v), SetPwmRatio)},
    {90, ESource::Strobe, ESource::Strobe, QX_GET(QX_OUT(pStrobe, bool, IsTurnOnExtLight)),
     QX_STROBE_SET("EnableExtLight: %d  error:%d", B(v), TurnOnExtLight)},
    {91, ESource::Strobe, ESource::Strobe, QX_GET(QX_OUT(pStrobe, bool, IsEnableAutoControlExtLight)),
     QX_STROBE_SET("EnableAutoControlExtLight: %d  error:%d", B(v), EnableAutoControlExtLight)},
    {92, ESource::Strobe, ESource::Strobe, QX_GET(QX_OUT(pStrobe, uint32_t, GetAutoControlWaitTime)),
     QX_STROBE_SET("SetAutoControlWaitTime: %d  error:%d", GetU32(v), SetAutoControlWaitTime)},

    {93, ESource::Device, ESource::Device,
     QX_GET(int32_t x = 1; return Status(c, c.pDevice->GetAntiReflectGainType(&x)) && Put(w, x);),
     QX_SET(const int32_t x = GetI32(v); LogApplied("SetAntiReflectGainType: %d  error:%d", x,
                                                     c.pDevice->SetAntiReflectGainType(x)))},
};
// clang-format on

const SQxItem* FindItem(uint32_t nId)
{
    // Built on the first call and shared by all later ones; the language makes this initialisation
    // happen once even with several threads. Slots without a row stay null, such as slot 0. If two
    // rows had the same id, the later one would win on restore while Build would still write both.
    static const auto s_arrById = [] {
        std::array<const SQxItem*, kLastId + 1> arr{};
        for (const SQxItem& s : kItems) {
            arr[s.nId] = &s;
        }
        return arr;
    }();
    // The id comes from the record and can be any 32-bit number, so the bound is tested before the
    // array is read. An id of 94 or more gives null, and Apply then passes over the item, which
    // lets a record with additional items still restore the known ones.
    return nId <= kLastId ? s_arrById[nId] : nullptr;
}

}  // namespace

// Reports no failure: an item that cannot be read is simply absent from the record, and its
// setting stays untouched on a later restore. On return vetOut is replaced as a whole, and
// pnLength may be null.
void Build(IQxKestrinDevice* pDevice, IQxDetectLaser* pTool, std::vector<uint8_t>& vetOut, uint32_t* pnLength)
{
    C c(pDevice, pTool);
    CQxRecordWriter oWriter(kMarker, kVersion, kMaxStoredLength);
    CQxMemFile& w = oWriter.Body();
    // The number of items is known only after the getters have run, so a zero holds its place and
    // the position is kept for the final value.
    const uint32_t nCountPos = w.GetPos();
    MemFileWrite(&w, uint32_t{0});
    uint32_t nCount = 0;
    for (const SQxItem& s : kItems) {
        if (!c.Has(s.eWrite)) {
            continue;
        }
        // Each item gets its own zeroed buffer outside the record, so a getter that fails halfway
        // leaves no partial bytes in the body. The 128 bytes are twice the largest value, the 64
        // bytes of item 3; a larger new item needs more room here.
        uint8_t byValue[128] = {};
        CQxMemFile oValue(static_cast<void*>(byValue), sizeof(byValue));
        oValue.Open(CQxMemFile::keModeWrite);
        // The getter must run first, since it decides whether there is a value and how many bytes
        // it has. The count rises only for items that were really written, so it matches what
        // Apply will find.
        if (s.fnGet(c, oValue) && CQxRecordWriter::WriteItem(w, s.nId, byValue, oValue.GetFileSize())) {
            ++nCount;
        }
    }
    const uint32_t nEnd = w.GetPos();
    // Overwrites the placeholder in place, then returns to the end of the body, so that the record
    // is closed behind the last item and not behind the count.
    w.Seek(nCountPos);
    MemFileWrite(&w, nCount);
    w.Seek(nEnd);
    // A few hundred items of at most 64 bytes always fit the room.
    oWriter.End(nullptr);
    vetOut = oWriter.Bytes();
    // The length must be taken before the resize below. For a record of three 512-byte steps it is
    // 1536, while vetOut itself ends up at the full kMaxStoredLength with zeros after the record.
    if (pnLength != nullptr) {
        *pnLength = static_cast<uint32_t>(vetOut.size());
    }
    vetOut.resize(kMaxStoredLength, 0);
}

// A restore is not all or nothing: the framing is checked before the head is touched, but from
// then on items take effect one by one and are not rolled back.
int Apply(IQxKestrinDevice* pDevice, IQxDetectLaser* pTool, const uint8_t* pData, uint32_t nLength)
{
    SQxRecordFrame sFrame;
    const int nCheck = Check(pData, nLength, kMarker, kVersion, nullptr, "user-setting record", &sFrame);
    if (nCheck != 0) {
        return nCheck;
    }
    const uint8_t* pBody = pData + sFrame.nBodyStart;
    // Guards both the read of the 4-byte count and the subtraction for the item reader, which is
    // unsigned and would wrap for a shorter body. Such a record passes its framing, so the call
    // still answers 0.
    if (sFrame.nBodySize < 4) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "user-setting record: no item count, nothing applied");
        return 0;
    }
    // Read as a signed number, so a count of 0 or one with the top bit set runs no turn of the
    // loop and applies nothing.
    const int32_t nReadCount = GetI32(pBody);
    C c(pDevice, pTool);
    CQxItemReader r(pBody + 4, sFrame.nBodySize - 4);
    // The record's order decides the order of the setters. Build writes the calibration switch,
    // item 2, ahead of item 3, whose setter asks the head for that switch: when on, it applies the
    // rectangles at 32 and 48, when off, those at 0 and 16. With the two swapped, the choice would
    // follow the head's previous state.
    for (int32_t i = 0; i < nReadCount; ++i) {
        const CQxItemReader::EItem e = r.Next();
        // The count is only an upper limit; the data may end sooner. Items applied up to here stay
        // in effect and the result is still 0.
        if (e == CQxItemReader::EItem::keEndOfData) {
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "user-setting record: data ends after %d of %d items", i,
                                 nReadCount);
            break;
        }
        // A skipped item still uses up one turn of the count, and reading goes on with the next
        // item.
        if (e == CQxItemReader::EItem::keTooLong) {
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "user-setting record: item %u of %u bytes skipped", r.Tag(),
                                 r.Length());
            continue;
        }
        const SQxItem* pItem = FindItem(r.Tag());
        // Three cases pass without a log line: an id that has no row, the presence markers 12 and
        // 22, which have no setter, and an item whose part this head lacks, such as swing settings
        // on a head without the motor. The row must be tested for null before its members are
        // read.
        if (pItem != nullptr && pItem->fnSet != nullptr && c.Has(pItem->eApply)) {
            // The setter's result does not reach the caller: a value the head refuses leaves the
            // return code at 0, and only the strobe items and item 93 log theirs. The length
            // matters to item 77 alone, where 52 bytes bring an X range and any other length gives
            // (0, 0).
            pItem->fnSet(c, r.Value(), r.Length());
        }
    }
    return 0;
}

}  // namespace QxUserSettingRecord
