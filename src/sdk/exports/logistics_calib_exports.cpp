// Logistics tool exports (detect kind 22), the calibration side: plain and live calibration
// with its abort, the head's calibration state, the calibrator's angles, the read-outs of the
// calibration, and a parcel's rectangle in the colour image.
#include <cstdint>

#include "head/chain/kestrin_device.h"
#include "kernel/matrix_utils.h"
#include "qxld/qxld_logistics_tool.h"
#include "sdk/exports/logistics_frame.h"

using namespace qxexp;

namespace {

// The rectangle of the points through the tool's calibration: 0, or the code that leaves it zero.
int RectOfPoints(void* hDevice, const SQxLd3DPoint* pPoints, int nCount, double dValue, SQxLdRect* pRect)
{
    // Fetched only to prove the device kind; no call is made on it. The device is tested before
    // the tool and the tool before the points, so a wrong handle is reported even if the points
    // are wrong too.
    QxRef<IQxKestrinDevice> kestrin;
    if (!ConvertDetectDevice<IQxKestrinDevice>(hDevice, kestrin.Out())) {
        return QXLD_E_BAD_HANDLE;
    }
    QxRef<IQxDetectLogistics> tool;
    if (!QueryDetectTool<IQxDetectLogistics>(hDevice, kLogistics, tool.Out())) {
        return QXLD_E_TOOL_MISSING;
    }
    // An empty set may have a null pointer: null with 0 passes, null with 5 is refused. A negative
    // count must stop here, since the later cast would turn -1 into 4294967295 points.
    if (nCount < 0 || (pPoints == nullptr && nCount > 0)) {
        return QXLD_E_INVALID_ARG;
    }
    double dInverse[16] = {};
    tool->QueryInverseRT(dInverse, true);
    double dQ[16] = {};
    float fTu = 0;
    float fTv = 0;
    // Needed only because GetRGBCalibInfo fills three values; the rectangle is computed from fTu
    // and fTv.
    float fTk = 0;
    tool->GetRGBCalibInfo(dQ, &fTu, &fTv, &fTk);
    int32_t nMapHeight = 0;
    int32_t nMapWidth = 0;
    // The map is not freed here, and the tool reference is held until the rectangle has been
    // computed from it.
    const uint8_t* pMap = tool->GetForwardMap(&nMapHeight, &nMapWidth);
    int32_t nRect[4] = {};
    QxMatrixUtils::GetRectFromPoints(pPoints, static_cast<uint32_t>(nCount), dValue, dInverse, dQ, fTu, fTv, pMap,
                                     nMapHeight, nMapWidth, true, nRect);
    *pRect = LogisticsRectOf(nRect);
    return 0;
}

}  // namespace

extern "C" {

QXLD_API int QxLd_LogisticsCalibration(QxLdDeviceHandle hDevice)
{
    // The true stands for the argument check: there is no pointer to test. Exports with an output
    // pass the result of their null test in this place.
    return LogisticsCall(__func__, hDevice, true, [](IQxDetectLogistics* p) { return p->Calibration(); });
}

QXLD_API int QxLd_LogisticsCalibrationEx(QxLdDeviceHandle hDevice, QxLdLogisticsCallBack fnCallBack, void* pUserData)
{
    // __func__ is taken here, outside the lambda, where it still names the export; inside it would
    // name the lambda's call operator.
    return Guarded(__func__, QXLD_E_FAILED, [&]() -> int {
        // The callback is tested before the handle.
        if (GetApplication() == nullptr) {
            return QXLD_E_NOT_INIT;
        }
        if (fnCallBack == nullptr) {
            return QXLD_E_NULL_INPUT;
        }
        if (hDevice == nullptr) {
            return QXLD_E_BAD_HANDLE;
        }
        QxRef<IQxDetectLogistics> tool;
        // The tool is looked up before the device kind, the reverse of RectOfPoints, and a missing
        // one gives QXLD_E_NO_TOOL, not QXLD_E_TOOL_MISSING.
        if (!QueryDetectTool<IQxDetectLogistics>(hDevice, kLogistics, tool.Out())) {
            return QXLD_E_NO_TOOL;
        }
        QxRef<IQxKestrinDevice> kestrin;
        if (!ConvertDetectDevice<IQxKestrinDevice>(hDevice, kestrin.Out())) {
            return QXLD_E_BAD_HANDLE;
        }
        SSinkRequest sRequest(fnCallBack, pUserData);
        sRequest.bRGBResolution = true;
        // Made only after the checks have passed, so none of the earlier returns has a sink to
        // free.
        CQxTrellonDeviceSink* pSink = MakeToolSink(hDevice, kLogistics, sRequest);
        if (pSink == nullptr) {
            return QXLD_E_POOL;
        }
        // The sink stays on the tool afterwards; the next start or stop replaces or clears it.
        HandSinkToTool(tool.Get(), &pSink);
        // Comes after the hand-over so that the sink is in place when calibration starts.
        return tool->CalibrationEx();
    });
}

QXLD_API int QxLd_LogisticsAbortCalibrationEx(QxLdDeviceHandle hDevice)
{
    return LogisticsCall(__func__, hDevice, true, [](IQxDetectLogistics* p) { return p->AbortCalibrationEx(); });
}

QXLD_API int QxLd_ClearLogisticsCalibration(QxLdDeviceHandle hDevice)
{
    return LogisticsCall(__func__, hDevice, true, [](IQxDetectLogistics* p) { return p->ClearCalibration(); });
}

QXLD_API int QxLd_LogisticsIsCalibration(QxLdDeviceHandle hDevice, QxLdBool* pbCalibrated)
{
    return LogisticsCall(__func__, hDevice, pbCalibrated != nullptr, [&](IQxDetectLogistics* p) {
        bool bCalibrated = false;
        const int nCode = p->IsCalibration(&bCalibrated);
        // On failure the host's variable keeps its old value.
        if (nCode == 0) {
            *pbCalibrated = bCalibrated;
        }
        return nCode;
    });
}

QXLD_API int QxLd_SetLogisticsCalibAngleRange(QxLdDeviceHandle hDevice, double dFirst, double dSecond)
{
    return LogisticsCall(__func__, hDevice, true,
                     [&](IQxDetectLogistics* p) { return p->SetCalibAngleRange(dFirst, dSecond); });
}

QXLD_API int QxLd_SetLogisticsCalibAngleStep(QxLdDeviceHandle hDevice, double dStep)
{
    return LogisticsCall(__func__, hDevice, true, [&](IQxDetectLogistics* p) { return p->SetCalibAngleStep(dStep); });
}

QXLD_API int QxLd_GetLogisticsBasePlaneHeight(QxLdDeviceHandle hDevice, double* pdHeight)
{
    return LogisticsCall(__func__, hDevice, pdHeight != nullptr,
                     [&](IQxDetectLogistics* p) { return p->GetBasePlaneHeight(pdHeight); });
}

QXLD_API int QxLd_QueryLogisticsInverseRT(QxLdDeviceHandle hDevice, double* pdMatrix)
{
    // RectOfPoints gives the same call a buffer of 16 doubles, so the host's buffer needs that
    // room too.
    return LogisticsCall(__func__, hDevice, pdMatrix != nullptr,
                     [&](IQxDetectLogistics* p) { return p->QueryInverseRT(pdMatrix, true); });
}

QXLD_API SQxLdRect QxLd_GetLogisticsRectFromPoints(QxLdDeviceHandle hDevice, const SQxLd3DPoint* pPoints, int nCount,
                                                   double dValue, int* pnCode)
{
    SQxLdRect sRect{};
    const int nCode = Guarded(__func__, QXLD_E_FAILED,
                              [&]() { return RectOfPoints(hDevice, pPoints, nCount, dValue, &sRect); });
    // The rectangle is zeroed for every non-zero code, so a host never gets a partly filled one.
    if (nCode != 0) {
        sRect = SQxLdRect{};
    }
    // pnCode may be null; the host then cannot tell a failure from a rectangle that is really
    // zero.
    if (pnCode != nullptr) {
        *pnCode = nCode;
    }
    return sRect;
}

}  // extern "C"
