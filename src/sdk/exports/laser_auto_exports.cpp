// Continuous laser-line detection: the start exports wire a result sink between the tool and
// the host's callback and prepare a Kestrin head (cover, colour exposure, colour point data); the stop export
// refuses to cut a swing scan short.
#include <algorithm>
#include <cstdlib>

#include "detect/detect_laser.h"
#include "head/chain/dalbox_device.h"
#include "head/chain/kestrin_device.h"
#include "head/features/rgb_camera.h"
#include "head/features/swing_motor_device.h"
#include "head/head_timing.h"
#include "qxld/qxld_laser_tool.h"
#include "sdk/delivery_gate.h"
#include "sdk/exports/export_frame.h"
#include "sdk/tool_retire.h"
#include "sdk/exports/laser_auto_priming.h"

using namespace qxexp;

namespace {

constexpr int kLaser = keDetectType_Laser;

// Rows one profile can yield points from: the left detection window's height when the head
// reports one, else the image height.
uint32_t DetectionHeight(void* hDevice)
{
    // Zeroed because the result of the next call is not tested: if it writes nothing, the height
    // stays 0.
    SQxVideoResolution sRes{};
    GetDeviceResolution(hDevice, &sRes);
    int32_t nHeight = sRes.nHeight;
    QxRef<IQxDevice> device;
    if (ConvertDetectDevice<IQxDevice>(hDevice, device.Out())) {
        SQxLdROIRect sLeft{};
        SQxLdROIRect sRight{};
        auto* pIEye = dynamic_cast<IQxEyeDevice*>(device.Get());
        // The -1 stands for a head without this interface, so it is treated like a failed query
        // and the image height is kept.
        const int nCode = pIEye != nullptr ? pIEye->GetConfigDetectROI(&sLeft, &sRight) : -1;
        // An empty or inverted window is ignored. With an image height of 1200, a window from 200
        // to 1000 gives 800 rows, while one with both edges at 0 leaves 1200.
        if (nCode == 0 && sLeft.nBottom > sLeft.nTop) {
            nHeight = sLeft.nBottom - sLeft.nTop;
        }
    }
    // The sign is tested before the conversion, since -1 would turn into 4294967295 rows and the
    // result sizes a buffer.
    return nHeight > 0 ? static_cast<uint32_t>(nHeight) : 0;
}

// Opens the cover of a Kestrin head that controls it, lets the colour exposure settle and
// tells the head whether the points of the run carry colour.
void PrepareHead(void* hDevice, bool bColor)
{
    QxRef<IQxKestrinDevice> kestrin;
    // Not an error: QxLd_StartAutoDetectEx accepts other heads too, and they simply have nothing
    // to prepare.
    if (!ConvertDetectDevice<IQxKestrinDevice>(hDevice, kestrin.Out())) {
        return;
    }
    if (kestrin->IsEnableAutoCoverControl()) {
        // The cover has to open first, because the exposure must settle on the scene and not on
        // the closed cover.
        kestrin->CoverCamera(false);
        QxRef<IQxRGBCamera> camera;
        if (kestrin->GetRGBCamera(camera.Out()) && camera && camera->IsEnableRGB()) {
            // Automatic exposure and white balance are switched on before the wait below, which
            // would otherwise have nothing to wait for.
            camera->EnableRGBAutoExpose(true);
            camera->EnableRGBAWB(true);
            SQxAutoCoverControlParam sParam{};
            kestrin->GetAutoCoverControlParam(&sParam);
            QxWaitRGBExposeSettle(camera.Get(), sParam);
        }
    }
    // Done with or without cover control, and also for false, so that a colour run does not leave
    // its setting behind for the next plain one.
    kestrin->EnableRGBPointData(bColor);
}

}  // namespace

extern "C" {

QXLD_API int QxLd_StartAutoDetect(QxLdDeviceHandle hDevice, int nReserved, QxLdLaserCallBack fnCallBack,
                                  void* pUserData)
{
    (void)nReserved;
    const SSinkRequest sRequest(fnCallBack, pUserData);
    return StartToolWithSink<IQxDetectLaser>(
        {"QxLd_StartAutoDetect", QXLD_E_NO_TOOL}, hDevice, kLaser, sRequest,
        [&](CQxTrellonDeviceSink* pSink) -> int {
            QxRef<IQxKestrinDevice> kestrin;
            // The plain start insists on a Kestrin head; the Ex variant is content with any
            // device.
            if (!ConvertDetectDevice<IQxKestrinDevice>(hDevice, kestrin.Out())) {
                return QXLD_E_BAD_HANDLE;
            }
            QxRef<IQxDetectLaser> tool;
            QueryDetectTool<IQxDetectLaser>(hDevice, kLaser, tool.Out());
            pSink->SetResultFormat(false);
            // The tool lookup above is not tested, so a missing tool counts as one line per
            // output. The last argument is the data type, 0 here, matching SetResultDataType
            // below.
            pSink->InitResultBuffer(tool ? tool->GetOutputLaserLinesEachTime() : 1, DetectionHeight(hDevice), 0);
            pSink->SetResultDataType(0);
            return 0;
        },
        [&](IQxDetectLaser* pITool) {
            PrepareHead(hDevice, false);
            return pITool->SetResultDataType(keResultDataType_Position);
        });
}

QXLD_API int QxLd_StartAutoDetectEx(QxLdDeviceHandle hDevice, int eDataType, int nOption,
                                    QxLdLaserExCallBack fnCallBack, void* pUserData)
{
    const SSinkRequest sRequest(fnCallBack, pUserData);
    return StartToolWithSink<IQxDetectLaser>(
        {"QxLd_StartAutoDetectEx", QXLD_E_NO_TOOL}, hDevice, kLaser, sRequest,
        [&](CQxTrellonDeviceSink* pSink) -> int {
            QxRef<IQxDevice> device;
            if (!ConvertDetectDevice<IQxDevice>(hDevice, device.Out())) {
                return QXLD_E_BAD_HANDLE;
            }
            // Checked before the sensors are primed and the buffer is sized, so a refused type
            // changes neither. The cast to the enum in the tool hook relies on this range.
            if (eDataType < 0 || eDataType > 6) {
                return QXLD_E_INVALID_ARG;
            }
            PrimeColorSensors(hDevice);
            QxRef<IQxDetectLaser> tool;
            QueryDetectTool<IQxDetectLaser>(hDevice, kLaser, tool.Out());
            pSink->SetResultFormat(tool && tool->IsEnableOutputTearData());
            pSink->InitResultBuffer(tool ? tool->GetOutputLaserLinesEachTime() : 1, DetectionHeight(hDevice),
                                    eDataType);
            pSink->SetResultDataType(eDataType);
            return 0;
        },
        [&](IQxDetectLaser* pITool) {
            pITool->SetAutoDetectOption(nOption);
            // Types 3 to 6 are the ones whose points carry colour: 2 passes false, 3 passes true.
            PrepareHead(hDevice, eDataType >= 3 && eDataType <= 6);
            // Only this code is reported; the option set above is passed on without looking at an
            // answer.
            return pITool->SetResultDataType(static_cast<EQxResultDataType>(eDataType));
        });
}

QXLD_API int QxLd_StopAutoDetect(QxLdDeviceHandle hDevice)
{
    return StopCall<IQxDetect>({"QxLd_StopAutoDetect", QXLD_E_BAD_OBJECT_HANDLE}, hDevice, kLaser,
                               [&](IQxDetect* pITool) -> int {
                                   QxRef<IQxKestrinDevice> kestrin;
                                   // The result is ignored on purpose: kestrin stays empty for
                                   // other heads, which then skip both the swing test and the
                                   // final wait.
                                   ConvertDetectDevice<IQxKestrinDevice>(hDevice, kestrin.Out());
                                   FeatureRef<IQxSwingMotorDevice> motor;
                                   const bool bMotor = GetSwingMotorFromHandle(hDevice, &motor) == 0 && motor;
                                   // A swing scan ends at its own turn, not mid-sweep.
                                   if (bMotor && kestrin && motor->IsEnableSwingMotor() &&
                                       motor->GetSwingScanMode() == 1 && pITool->IsAutoDetecting() &&
                                       !kestrin->IsEnableTransPicMode()) {
                                       // Returned before anything is touched: detection goes on,
                                       // the sink stays attached and the host has to call again.
                                       // Scan modes other than 1, or a head in picture-transfer
                                       // mode, are not held back.
                                       return QXLD_E_BUSY;
                                   }
                                   // A named local, so it lasts until the lambda returns and
                                   // covers both the stop and the detach; a temporary would end on
                                   // this line.
                                   const CQxDeliveryGate::CWaitFor wait(hDevice, kLaser, "QxLd_StopAutoDetect");
                                   if (!wait) {
                                       // This QXLD_E_BUSY differs from the one above: the stop has
                                       // been handed to StopToolLate and is not simply refused.
                                       StopToolLate(pITool, hDevice, kLaser, "QxLd_StopAutoDetect");
                                       return QXLD_E_BUSY;
                                   }
                                   const int nResult = pITool->StartAutoDetect(false);
                                   // The sink is detached only once the tool has stopped. If the
                                   // stop fails, the tool may still deliver, so its sink stays in
                                   // place.
                                   if (nResult == 0) {
                                       DetachToolSink(pITool, hDevice, kLaser, "QxLd_StopAutoDetect");
                                       if (kestrin) {
                                           kestrin->WaitStopDetectSignal();
                                       }
                                   }
                                   return nResult;
                               });
}

QXLD_API QxLdBool QxLd_IsAutoDetecting(QxLdDeviceHandle hDevice, int* pnStatus)
{
    return DeviceValue<IQxTrellonDevice, bool>({"QxLd_IsAutoDetecting", QXLD_E_BAD_OBJECT_HANDLE}, hDevice, pnStatus,
                                               false, [](IQxTrellonDevice* p, int&) {
                                                   // Both conditions count: a head that captures in an
                                                   // image data mode other than 0 is reported as not
                                                   // detecting. A miss gives false as well.
                                                   return p->IsCapturing() && p->GetTrellonImageDataMode() == 0;
                                               });
}

}  // extern "C"
