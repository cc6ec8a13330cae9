// Detection ROI from a working-distance range (swing angle or one laser detection), and the
// range back from the ROI in force.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "detect/detect_laser.h"
#include "detect/detect_laser_result.h"
#include "head/chain/dalbox_device.h"
#include "head/chain/device_calib_interface.h"
#include "head/chain/kestrin_device.h"
#include "head/features/swing_motor_device.h"
#include "kernel/detect_utils.h"
#include "kernel/late_release.h"
#include "qxld/qxld_device.h"
#include "qxld/qxld_roi.h"
#include "sdk/detect_creation.h"
#include "sdk/exports/export_frame.h"

using namespace qxexp;

namespace {

constexpr int kDalbox = 1;
constexpr int kTrellon = 2;
constexpr int kKestrin = 4;
constexpr int kLaser = keDetectType_Laser;
constexpr int32_t kSwingWidthMargin = 32;   // columns added to the disparity span
constexpr int32_t kLaserROIMargin = 16;     // columns added on both sides of the found points
constexpr int32_t kNoPointYet = 99999;

// Half away from zero, truncated toward zero; kept inside int32.
int32_t RoundToInt(double v)
{
    // 2.5 becomes 3.0 and gives 3; -2.4 becomes -2.9 and gives -2. The clamp runs on the double
    // because casting an out-of-range double to int32 is undefined.
    const double r = std::trunc(v > 0.0 ? v + 0.5 : v - 0.5);
    return static_cast<int32_t>(std::clamp(r, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

int32_t ClampToInt(int64_t n) { return static_cast<int32_t>(std::clamp<int64_t>(n, INT32_MIN, INT32_MAX)); }

// The description of the device; a zero one when it has none.
const SQxLdEyeDeviceInfoEx& Description(IQxDevice* pIDevice)
{
    // Static, so that the returned reference stays valid after the call.
    static const SQxLdEyeDeviceInfoEx sNone{};
    const SQxLdEyeDeviceInfoEx* p = pIDevice->GetDeviceInfo();
    return p != nullptr ? *p : sNone;
}

// One automatic configuration: what it changed on the head, so that the end puts it back.
class CAutoROI {
public:
    // dRange reaches from the far end toward the head: far 1000 with range 300 gives near 700. The
    // eye pointer is borrowed, so the caller must keep its reference longer than this object.
    CAutoROI(void* hDevice, IQxEyeDevice* pIEye, double dFar, double dRange)
        : m_hDevice(hDevice), m_pIEye(pIEye), m_dFar(dFar), m_dNear(dFar - dRange)
    {
    }
    // A copy would carry the same flags and undo the same changes a second time.
    CAutoROI(const CAutoROI&) = delete;
    CAutoROI& operator=(const CAutoROI&) = delete;

    // Puts back what this call changed, on every path; the answers are not used.
    ~CAutoROI()
    {
        if (m_bCalibROISwitchedOn) {
            QxLd_EnableCalibROI(m_hDevice, false);
        }
        // Only a failed run gets the old pair back; after success the newly configured pair has to
        // stay.
        if (m_nRet != 0 && m_bROIReplaced) {
            QxLd_ConfigDetectROI(m_hDevice, &m_sOldLeft, &m_sOldRight);
        }
        // Set only when this object began the tool, so a laser tool that was already running is
        // left running.
        if (m_bToolBegun) {
            EndDetect(m_hDevice, kLaser);
        }
    }

    int Run(int* pTop, int* pBottom)
    {
        // The destructor reads m_nRet, so it has to hold a failure before _Run can throw.
        m_nRet = QXLD_E_FAILED;  // an exception on the way still puts the old pair back
        m_nRet = _Run(pTop, pBottom);
        return m_nRet;
    }

private:
    int _Run(int* pTop, int* pBottom);
    void _SourcesByKind();
    int _SwingAnglePath();
    int _LaserDetectionPath();

    void* const m_hDevice;
    IQxEyeDevice* const m_pIEye;
    const double m_dFar;
    const double m_dNear;
    double m_dQMatrix[16] = {};
    int32_t m_nOffset = 0;
    SQxVideoResolution m_sVideoRes{};
    SQxLdROIRect m_sLeft{};
    SQxLdROIRect m_sRight{};
    SQxLdROIRect m_sOldLeft{};
    SQxLdROIRect m_sOldRight{};
    QxRef<IQxSwingMotorDevice> m_swing;
    QxRef<IQxDetectLaser> m_tool;
    bool m_bROIReplaced = false;
    bool m_bCalibROISwitchedOn = false;
    bool m_bToolBegun = false;
    int m_nRet = 0;
};

// Builds the pair in stages: rows from the caller or the head, columns from the distances, then a
// refinement by swing angle or laser detection where a swing motor device exists. The pair is
// formatted before it goes to the head. Each stage works on m_sLeft and m_sRight, and the first
// nonzero code ends the run.
int CAutoROI::_Run(int* pTop, int* pBottom)
{
    int nRet = m_pIEye->GetImageCalibMatrix(m_dQMatrix);
    if (nRet != 0) {
        return nRet;
    }
    // Rows of the caller only when both are given; otherwise those of the ROI in force.
    if (pTop != nullptr && pBottom != nullptr) {
        m_sLeft.nTop = m_sRight.nTop = *pTop;
        m_sLeft.nBottom = m_sRight.nBottom = *pBottom;
    } else {
        nRet = m_pIEye->GetConfigDetectROI(&m_sLeft, &m_sRight);
        if (nRet != 0) {
            return nRet;
        }
    }
    // Has to run before the distance conversion, which takes the offset, the resolution and the
    // possibly replaced matrix from the members filled here.
    _SourcesByKind();
    QxDetectUtils::QueryROIFromDistance(m_dNear, m_dFar, m_dQMatrix, m_nOffset, &m_sVideoRes, &m_sLeft, &m_sRight);

    // The swing motor is reached through this interface, so a head without it ends here, before
    // anything on it has changed.
    auto* pITrellon = dynamic_cast<IQxTrellonDevice*>(m_pIEye);
    if (pITrellon == nullptr) {
        return QXLD_E_NOT_SUPPORTED;
    }
    // Without a swing motor device the pair computed from the distances goes on unrefined.
    if (pITrellon->GetSwingMotorDevice(m_swing.Out()) && m_swing) {
        nRet = m_swing->IsEnableSwingMotor() ? _SwingAnglePath() : _LaserDetectionPath();
        if (nRet != 0) {
            return nRet;
        }
    }
    nRet = QxLd_FormatDetectROI(m_hDevice, &m_sLeft, &m_sRight, 0);
    if (nRet != 0) {
        return nRet;
    }
    return QxLd_ConfigDetectROI(m_hDevice, &m_sLeft, &m_sRight);
}

// Fills the offset and resolution from the source that fits the device kind, and for kind 4 may
// also replace the matrix. Other kinds, or a failed cast, leave the zeros the members start with.
void CAutoROI::_SourcesByKind()
{
    const int nKind = m_pIEye->GetDeviceType();
    if (nKind == kTrellon) {
        const SQxLdEyeDeviceInfoEx& sInfo = Description(m_pIEye);
        m_sVideoRes = {static_cast<int32_t>(sInfo.nImageWidth), static_cast<int32_t>(sInfo.nImageHeight)};
        m_nOffset = sInfo.nFixedDisparity;
    } else if (nKind == kKestrin) {
        if (auto* pICalib = dynamic_cast<IQxDeviceCalibInterface*>(m_pIEye)) {
            m_nOffset = pICalib->GetParallaxOffset();
            // The head's current matrix; the kept one stays when the read fails.
            double dHead[16] = {};
            // Read into a separate buffer so that a failed read cannot leave m_dQMatrix half
            // overwritten.
            if (pICalib->GetImageCalibMatrix(dHead) == 0) {
                std::memcpy(m_dQMatrix, dHead, sizeof(m_dQMatrix));
            }
        }
        if (auto* pIKestrin = dynamic_cast<IQxKestrinDevice*>(m_pIEye)) {
            pIKestrin->GetOriResolution(&m_sVideoRes);
        }
    } else if (nKind == kDalbox) {
        if (auto* pIDalbox = dynamic_cast<IQxDalboxDevice*>(m_pIEye)) {
            pIDalbox->GetParallaxOffset(&m_nOffset);
            pIDalbox->GetResolution(&m_sVideoRes);
        }
    }
}

// Replaces only the columns and only for kind 4; the rows stay as _Run set them. The start column
// comes from the swing angle and the width from the disparities at the near and far distance.
int CAutoROI::_SwingAnglePath()
{
    // The width divides by both distances and by Q[14]: a range in front of the head only.
    const double k = m_dQMatrix[11] * (1.0 / m_dQMatrix[14]);
    // The finiteness test also catches a Q[14] so small that its reciprocal overflows. After it,
    // both divisions by distance have a positive divisor.
    if (!(m_dNear > 0.0) || !(m_dFar > 0.0) || m_dQMatrix[14] == 0.0 || !std::isfinite(k)) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "QxLd_AutoConfigDetectROI: no range at near %f far %f Q14 %f",
                             m_dNear, m_dFar, m_dQMatrix[14]);
        return QXLD_E_INVALID_ARG;
    }
    int32_t nError = 0;
    // The position is divided by ten to get the angle, so 125 gives 12.5. The value is used only
    // after nError has been checked.
    const float fAngle = static_cast<float>(m_swing->GetSwingCurPos(&nError)) / 10.0f;
    if (nError != 0) {
        return nError;
    }
    // Other kinds keep the pair from the distances, but a failed position read has already ended
    // the call for them too.
    if (m_pIEye->GetDeviceType() != kKestrin) {
        return 0;
    }
    auto* pIKestrin = dynamic_cast<IQxKestrinDevice*>(m_pIEye);
    if (pIKestrin == nullptr) {
        return 0;
    }
    float fLeftOffsetAngle = 0.0f;
    float fRightOffsetAngle = 0.0f;
    pIKestrin->GetROIOffsetAngle(&fLeftOffsetAngle, &fRightOffsetAngle);
    int32_t nLeftOffset[2] = {};
    int32_t nRightOffset[2] = {};
    // Each side is queried with its own offset angle added. Element 0 of the left answer and
    // element 1 of the right answer become the start columns; the other two elements are not used.
    int nRet = pIKestrin->QueryROIOffsetFromAngle(fAngle + fLeftOffsetAngle, nLeftOffset);
    if (nRet != 0) {
        return nRet;
    }
    nRet = pIKestrin->QueryROIOffsetFromAngle(fAngle + fRightOffsetAngle, nRightOffset);
    if (nRet != 0) {
        return nRet;
    }
    // Width is the disparity at near minus that at far, plus the margin. With k = 200000, near 500
    // and far 1000 it is 400 - 200 + 32 = 232, so a left start of 100 ends at 332. The 64-bit
    // arithmetic keeps the sums from overflowing before ClampToInt.
    const int64_t nWidth = static_cast<int64_t>(std::llabs(RoundToInt(k / m_dNear))) -
                           std::llabs(RoundToInt(k / m_dFar)) + kSwingWidthMargin;
    m_sLeft.nLeft = nLeftOffset[0];
    m_sLeft.nRight = ClampToInt(nLeftOffset[0] + nWidth);
    m_sRight.nLeft = nRightOffset[1];
    m_sRight.nRight = ClampToInt(nRightOffset[1] + nWidth);
    return 0;
}

// Opens the ROI to the full image, runs one laser detection and boxes the points found. The box
// replaces rows and columns alike, so neither the caller's rows nor the distances shape the pair
// on this path.
int CAutoROI::_LaserDetectionPath()
{
    // The old pair must be read before the full one is written, since the destructor restores it
    // from these members.
    int nRet = QxLd_GetConfigDetectROI(m_hDevice, &m_sOldLeft, &m_sOldRight);
    if (nRet != 0) {
        return nRet;
    }
    // The field order is left, right, top, bottom, so this spans the whole image from m_sVideoRes.
    SQxLdROIRect sLeftFull{0, m_sVideoRes.nWidth, 0, m_sVideoRes.nHeight};
    SQxLdROIRect sRightFull = sLeftFull;
    nRet = QxLd_FormatDetectROI(m_hDevice, &sLeftFull, &sRightFull, 0);
    if (nRet == 0) {
        nRet = QxLd_ConfigDetectROI(m_hDevice, &sLeftFull, &sRightFull);
    }
    if (nRet != 0) {
        return nRet;
    }
    // From here on a failure makes the destructor write the old pair back.
    m_bROIReplaced = true;

    const bool bCalibROI = QxLd_IsEnableCalibROI(m_hDevice, &nRet);
    if (nRet != 0) {
        return nRet;
    }
    // Switched on only when it was off, and remembered, so that a setting the caller had already
    // enabled survives the call.
    if (!bCalibROI) {
        nRet = QxLd_EnableCalibROI(m_hDevice, true);
        if (nRet != 0) {
            return nRet;
        }
        m_bCalibROISwitchedOn = true;
    }

    // A running tool is reused. Otherwise one is begun, and the second query decides whether the
    // path can go on, not the code from BeginDetect.
    if (!QueryDetectTool<IQxDetectLaser>(m_hDevice, kLaser, m_tool.Out())) {
        QxKernel::AwaitLate();
        if (BeginDetect(m_hDevice, kLaser) == 0) {
            m_bToolBegun = true;
        }
        if (!QueryDetectTool<IQxDetectLaser>(m_hDevice, kLaser, m_tool.Out())) {
            return QXLD_E_NO_TOOL;
        }
    }
    m_tool->PrepareDetect(1);
    nRet = m_tool->Detect();
    if (nRet != 0) {
        return nRet;
    }

    int32_t nPointCnt = 0;
    // Inverted start values, so that the first accepted point sets the left and top edges.
    m_sLeft = m_sRight = SQxLdROIRect{kNoPointYet, 0, kNoPointYet, 0};
    QxRef<IQxDetectLaserResult> result;
    if (QueryDetectResult<IQxDetectLaserResult>(m_hDevice, kLaser, result.Out())) {
        const auto* pPoints = static_cast<const SQxLd2DPosition*>(result->Get2DResult(keResultDataType_Position, &nPointCnt));
        // A missing array or negative count is treated as no points, which ends in
        // QXLD_E_NO_RESULT below.
        if (pPoints == nullptr || nPointCnt < 0) {
            nPointCnt = 0;
        }
        for (int32_t i = 0; i < nPointCnt; ++i) {
            const SQxLd2DPosition& s = pPoints[i];
            // A negative column on either side drops the point from both boxes, so the two are
            // built from the same points.
            if (s.nLeftX < 0 || s.nRightX < 0) {
                continue;
            }
            m_sLeft = {std::min(m_sLeft.nLeft, s.nLeftX), std::max(m_sLeft.nRight, s.nLeftX),
                       std::min(m_sLeft.nTop, s.nLeftY), std::max(m_sLeft.nBottom, s.nLeftY)};
            m_sRight = {std::min(m_sRight.nLeft, s.nRightX), std::max(m_sRight.nRight, s.nRightX),
                        std::min(m_sRight.nTop, s.nRightY), std::max(m_sRight.nBottom, s.nRightY)};
        }
        // Only columns are widened: left columns 290 to 310 become 274 to 326. An edge near column
        // 0 can turn negative here; _Run passes the pair to QxLd_FormatDetectROI afterwards.
        for (SQxLdROIRect* p : {&m_sLeft, &m_sRight}) {
            p->nLeft -= kLaserROIMargin;
            p->nRight += kLaserROIMargin;
        }
    }
    if (nPointCnt == 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "QxLd_AutoConfigDetectROI: the laser detection found no points");
        return QXLD_E_NO_RESULT;
    }
    return 0;
}

}  // namespace

extern "C" {

QXLD_API int QxLd_AutoConfigDetectROI(QxLdDeviceHandle hDevice, double dFar, double dRange, int* pTop, int* pBottom)
{
    return Guarded(__func__, QXLD_E_FAILED, [&]() -> int {
        const int nCheck = CheckSdkAndHandle(SFrame{__func__}, hDevice);
        if (nCheck != 0) {
            return nCheck;
        }
        QxRef<IQxEyeDevice> eye;
        if (!ConvertDetectDevice<IQxEyeDevice>(hDevice, eye.Out())) {
            return QXLD_E_BAD_HANDLE;
        }
        // Declared after eye and therefore destroyed before it, so the clean-up still has a valid
        // device. The result of Run is taken before that clean-up and is not changed by it.
        CAutoROI oAuto(hDevice, eye.Get(), dFar, dRange);
        return oAuto.Run(pTop, pBottom);
    });
}

// The reverse direction: reads the matrix and the pair in force and converts them to distances. It
// changes nothing on the head, and an error code from either read is returned before pNear and
// pFar are touched.
QXLD_API int QxLd_CalcWorkRangeFromROI(QxLdDeviceHandle hDevice, double* pNear, double* pFar)
{
    return Guarded(__func__, QXLD_E_FAILED, [&]() -> int {
        const int nCheck = CheckSdkAndHandle(SFrame{__func__}, hDevice);
        if (nCheck != 0) {
            return nCheck;
        }
        if (pNear == nullptr || pFar == nullptr) {
            return QXLD_E_INVALID_ARG;
        }
        QxRef<IQxEyeDevice> eye;
        if (!ConvertDetectDevice<IQxEyeDevice>(hDevice, eye.Out())) {
            return QXLD_E_BAD_HANDLE;
        }
        double dQMatrix[16] = {};
        int nRet = eye->GetImageCalibMatrix(dQMatrix);
        if (nRet != 0) {
            return nRet;
        }
        SQxLdROIRect sLeft{};
        SQxLdROIRect sRight{};
        nRet = eye->GetConfigDetectROI(&sLeft, &sRight);
        if (nRet != 0) {
            return nRet;
        }
        // Stays 0 for kinds other than the three handled below, so their conversion runs without
        // an offset.
        int32_t nOffset = 0;
        const int nKind = eye->GetDeviceType();
        if (nKind == kTrellon || nKind == kKestrin) {
            nOffset = Description(eye.Get()).nFixedDisparity;
        } else if (nKind == kDalbox) {
            if (auto* pIDalbox = dynamic_cast<IQxDalboxDevice*>(eye.Get())) {
                pIDalbox->GetParallaxOffset(&nOffset);
            }
        }
        QxDetectUtils::QueryDistanceFromROI(&sLeft, &sRight, dQMatrix, nOffset, pNear, pFar);
        return 0;
    });
}

}  // extern "C"
