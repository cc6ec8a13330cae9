// Laser-line tool exports: begin and end, one detection, the points, slot points and images
// of the current result, height statistics and debug files.
#include "detect/detect_laser.h"
#include "detect/detect_laser_peak_valley_result.h"
#include "detect/detect_laser_result.h"
#include "qxld/qxld_laser_tool.h"
#include "sdk/exports/export_frame.h"

using namespace qxexp;

namespace {

// Runs the laser tool and copies what it found into buffers owned by the caller. The expected
// order is begin, detect, read, end: the readers look up the tool by the same type that begin and
// end use. Line points come from the current result object through CopyLaserPoints, peaks and
// valleys from a separate slot object through WithSlotResult. Count exports return a plain number,
// so hosts get 0 for a failure as well as for an empty result. The height statistics use only the
// caller's array and need no device.
constexpr int kLaser = keDetectType_Laser;

// Copies the current result's records of one side and data type out; -79989 without result.
int CopyLaserPoints(const char* szExport, void* hDevice, bool b3D, int32_t eType, size_t nSize, void* pBuffer,
                    int* pnCapacity)
{
    return ResultCall<IQxDetectLaserResult>({szExport}, hDevice, kLaser, false, [&](IQxDetectLaserResult* pIResult) {
        int32_t nCount = 0;
        // Both getters hand back a pointer to the records and set the count. The records are
        // untyped from here on, so nSize has to be the true record size for eType; nothing below
        // can check it.
        const void* pRecords = b3D ? pIResult->Get3DResult(eType, &nCount) : pIResult->Get2DResult(eType, &nCount);
        CopyArrayOut(pRecords, nCount, nSize, pBuffer, pnCapacity);
        return 0;
    });
}

// The tool's slot result handed to fn; -79989 without tool, else the slot code when it fails.
template <typename Fn>
int WithSlotResult(const char* szExport, void* hDevice, Fn&& fn)
{
    return Guarded(szExport, QXLD_E_FAILED, [&]() -> int {
        QxRef<IQxDetectLaser> tool;
        if (!QueryDetectTool<IQxDetectLaser>(hDevice, kLaser, tool.Out())) {
            return QXLD_E_NO_RESULT;
        }
        QxRef<IQxDetectLaserPeakValleyResult> slot;
        // The object decides, not the code: if a slot object came back, fn runs whatever nCode
        // says. If none came back with code 0, the answer is QXLD_E_NO_RESULT, so a caller never
        // sees success without fn having run.
        const int nCode = tool->GetSlotResult(slot.Out());
        if (!slot) {
            return nCode != 0 ? nCode : static_cast<int>(QXLD_E_NO_RESULT);
        }
        return fn(slot.Get());
    });
}

}  // namespace

extern "C" {

QXLD_API int QxLd_BeginDetectLaser(QxLdDeviceHandle hDevice)
{
    return BeginTool({"QxLd_BeginDetectLaser"}, hDevice, kLaser);
}

QXLD_API void QxLd_EndDetectLaser(QxLdDeviceHandle hDevice) { EndTool("QxLd_EndDetectLaser", hDevice, kLaser); }

QXLD_API int QxLd_DetectLaser(QxLdDeviceHandle hDevice, int nMode)
{
    return ToolCall<IQxDetectLaser>({"QxLd_DetectLaser", QXLD_E_NO_TOOL}, hDevice, kLaser, [&](IQxDetectLaser* p) {
        // Heads that take no mode refuse it; the frame is taken all the same.
        p->SetDetectMode(nMode);
        return p->Detect();
    });
}

QXLD_API int QxLd_GetLaser3DResult(QxLdDeviceHandle hDevice, SQxLd3DPosition* pPoints, int* pnCapacity)
{
    return CopyLaserPoints("QxLd_GetLaser3DResult", hDevice, true, 0, sizeof(SQxLd3DPosition), pPoints, pnCapacity);
}

QXLD_API int QxLd_GetLaser2DResult(QxLdDeviceHandle hDevice, SQxLd2DPosition* pPoints, int* pnCapacity)
{
    return CopyLaserPoints("QxLd_GetLaser2DResult", hDevice, false, 0, sizeof(SQxLd2DPosition), pPoints, pnCapacity);
}

QXLD_API int QxLd_GetLaser2DFResult(QxLdDeviceHandle hDevice, void* pPoints, int* pnCapacity)
{
    // The buffer is untyped, so the size of a type 7 record is given as a bare 20 bytes: ten
    // records take 200 bytes.
    return CopyLaserPoints("QxLd_GetLaser2DFResult", hDevice, false, 7, 20, pPoints, pnCapacity);
}

QXLD_API int QxLd_GetLaserResultPointCount(QxLdDeviceHandle hDevice)
{
    int32_t nCount = 0;
    const int nCode = ResultCall<IQxDetectLaserResult>({"QxLd_GetLaserResultPointCount"}, hDevice, kLaser, false,
                                                       [&](IQxDetectLaserResult* p) {
                                                           // Only the count is wanted and the returned pointer
                                                           // is ignored. It counts the same type 0 records that
                                                           // QxLd_GetLaser3DResult copies, so it can be used to
                                                           // size that buffer.
                                                           p->Get3DResult(0, &nCount);
                                                           return 0;
                                                       });
    return nCode == 0 && nCount > 0 ? nCount : 0;
}

QXLD_API int QxLd_GetLaserSlot3DResult(QxLdDeviceHandle hDevice, SQxLd3DPosition* pPeaks, int* pnPeakCapacity,
                                       SQxLd3DPosition* pValleys, int* pnValleyCapacity)
{
    return WithSlotResult("QxLd_GetLaserSlot3DResult", hDevice, [&](IQxDetectLaserPeakValleyResult* p) {
        int32_t nPeaks = 0;
        int32_t nValleys = 0;
        const SQxLd3DPosition* pPeak = p->GetPeak3DResult(&nPeaks);
        const SQxLd3DPosition* pValley = p->GetValley3DResult(&nValleys);
        // Peaks and valleys can differ in number, so each list has its own count, buffer and
        // capacity.
        CopyArrayOut(pPeak, nPeaks, sizeof(SQxLd3DPosition), pPeaks, pnPeakCapacity);
        CopyArrayOut(pValley, nValleys, sizeof(SQxLd3DPosition), pValleys, pnValleyCapacity);
        return 0;
    });
}

QXLD_API int QxLd_GetLaserSlot2DResult(QxLdDeviceHandle hDevice, SQxLd2DPosition* pPeaks, int* pnPeakCapacity,
                                       SQxLd2DPosition* pValleys, int* pnValleyCapacity)
{
    return WithSlotResult("QxLd_GetLaserSlot2DResult", hDevice, [&](IQxDetectLaserPeakValleyResult* p) {
        int32_t nPeaks = 0;
        int32_t nValleys = 0;
        const SQxLd2DPosition* pPeak = p->GetPeak2DResult(&nPeaks);
        const SQxLd2DPosition* pValley = p->GetValley2DResult(&nValleys);
        CopyArrayOut(pPeak, nPeaks, sizeof(SQxLd2DPosition), pPeaks, pnPeakCapacity);
        CopyArrayOut(pValley, nValleys, sizeof(SQxLd2DPosition), pValleys, pnValleyCapacity);
        return 0;
    });
}

QXLD_API int QxLd_GetLaserSlotResultPeakPonitCount(QxLdDeviceHandle hDevice)
{
    int32_t nCount = 0;
    // The code is dropped on purpose of the return type: when no slot result is found the callback
    // never runs and nCount stays 0.
    WithSlotResult("QxLd_GetLaserSlotResultPeakPonitCount", hDevice, [&](IQxDetectLaserPeakValleyResult* p) {
        p->GetPeak3DResult(&nCount);
        return 0;
    });
    return nCount > 0 ? nCount : 0;
}

QXLD_API int QxLd_GetLaserSlotResultValleyPonitCount(QxLdDeviceHandle hDevice)
{
    int32_t nCount = 0;
    WithSlotResult("QxLd_GetLaserSlotResultValleyPonitCount", hDevice, [&](IQxDetectLaserPeakValleyResult* p) {
        // The count is that of the 3D valley list, the one QxLd_GetLaserSlot3DResult copies.
        p->GetValley3DResult(&nCount);
        return 0;
    });
    return nCount > 0 ? nCount : 0;
}

QXLD_API int QxLd_GetLaserImageResult(QxLdDeviceHandle hDevice, SQxLdImageData** ppLeft, SQxLdImageData** ppRight)
{
    return ImagesOut("QxLd_GetLaserImageResult", hDevice, kLaser, ppLeft, ppRight);
}

QXLD_API void QxLd_CalcLaserZHeight(const SQxLd3DPosition* pPoints, int nCount, double* pdMean, double* pdMin,
                                    double* pdMax)
{
    // At least one output is needed. Null points are accepted together with a count of zero or
    // less, because the loop then reads nothing.
    if ((pdMean == nullptr && pdMin == nullptr && pdMax == nullptr) || (pPoints == nullptr && nCount > 0)) {
        return;
    }
    // The start values lie outside the expected heights, so the first point replaces both. Heights
    // 1, 2 and 6 give minimum 1, maximum 6 and mean 3. Without points the start values themselves
    // are written out, 10000000 as minimum and -9999999 as maximum, and a minimum above the
    // maximum marks the empty case.
    double dMin = 10000000.0;
    double dMax = -9999999.0;
    double dSum = 0.0;
    for (int i = 0; i < nCount; ++i) {
        const double dZ = pPoints[i].dZ;
        // A NaN height fails both comparisons and leaves minimum and maximum alone, but it turns
        // the sum, and with it the mean, into NaN.
        dMin = dZ < dMin ? dZ : dMin;
        dMax = dZ > dMax ? dZ : dMax;
        dSum += dZ;
    }
    if (pdMean != nullptr) {
        // No points, no height: a mean of 0 rather than 0/0.
        *pdMean = nCount > 0 ? dSum / nCount : 0.0;
    }
    if (pdMin != nullptr) {
        *pdMin = dMin;
    }
    if (pdMax != nullptr) {
        *pdMax = dMax;
    }
}

QXLD_API int QxLd_SaveLaserFile(QxLdDeviceHandle hDevice, const char* szPath)
{
    return ResultCall<IQxDetectLaserResult>({"QxLd_SaveLaserFile"}, hDevice, kLaser, false,
                                            [&](IQxDetectLaserResult* p) {
                                                // This needs a current result, and 0 means that the
                                                // save was called on it; the outcome of the save is
                                                // not part of the code.
                                                p->SaveToFolder(szPath, 500.0, nullptr);
                                                return 0;
                                            });
}

QXLD_API void QxLd_SaveLaserResult(QxLdDeviceHandle hDevice, const char* szPath)
{
    // This goes through the tool and not through a result object. The export returns nothing, so a
    // missing tool is not reported to the host.
    ToolCall<IQxDetectLaser>({"QxLd_SaveLaserResult", QXLD_E_NO_TOOL}, hDevice, kLaser, [&](IQxDetectLaser* p) {
        p->SaveLaserResult(szPath);
        return 0;
    });
}

}  // extern "C"
