/*
 * Finds the mounting angle of a logistics head and turns the head's own calibration by it.
 * BeginCalibration reads the record, OnLaserResult searches the angle from a parcel outline and
 * ApplyCalibration writes the turned record back, so they have to run in that order. Two atomic
 * flags, begun and angle ready, carry this order between the threads. The lock guards record,
 * range, step and angle, and is released before the device is called.
 */
#include "tools/logistics/logistics_calibrator.h"

#include <cmath>
#include <cstring>

#include "detect/detect_laser_result.h"
#include "head/chain/trellon_device.h"
#include "head/frames/logistics_addition_data.h"
#include "kernel/event.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "tools/common/head_detect_param.h"
#include "tools/logistics/logistics_params.h"

namespace {
// The angle arithmetic keeps the head's own value of pi, so both sides turn alike.
constexpr double kCalibPi = 3.1415926;
}  // namespace

CQxLogisticsCalibrator::CQxLogisticsCalibrator(IQxTrellonDevice* pIDevice) : m_pIDevice(pIDevice)
{
    SafeAddRef(m_pIDevice);
}

CQxLogisticsCalibrator::~CQxLogisticsCalibrator() { SafeRelease(&m_pIDevice); }

int CQxLogisticsCalibrator::BeginCalibration()
{
    int nResult = SetHeadDetectParam(m_pIDevice, keLogisticsParam_ClearCalib, nullptr, 0);
    if (nResult != 0) {
        return nResult;
    }
    if ((nResult = SetHeadDetectParam(m_pIDevice, keLogisticsParam_StartCalib, nullptr, 0)) != 0) {
        return nResult;
    }
    SQxLogisticsCalibData sData{};
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        sData = m_sCalibData;
    }
    if ((nResult = GetHeadDetectParam(m_pIDevice, keLogisticsParam_CalibData, &sData, sizeof(sData))) != 0) {
        return nResult;
    }
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        m_sCalibData = sData;
    }
    // Ready is cleared before begun is set: the other way round, a parcel arriving in between
    // could have its fresh angle discarded.
    m_bAngleReady = false;
    m_bStarted = true;
    return 0;
}

void CQxLogisticsCalibrator::OnLaserResult(IQxDetectLaserResult* pIResult)
{
    if (pIResult == nullptr || !m_bStarted) {
        return;
    }
    QxRef<IQxUnknown> addition;
    if (!pIResult->GetAdditionData(addition.Out())) {
        return;
    }
    auto* pIData = dynamic_cast<IQxLogisticsAdditionData*>(addition.Get());
    if (pIData == nullptr || pIData->GetState() != keLogisticsState_Last) {
        return;
    }
    int nCount = 0;
    const SQxLogisticsObjInfo* pBoxes = pIData->GetBoxRecords(&nCount);
    if (pBoxes == nullptr || nCount < 1) {
        return;
    }
    // The angle comes from the first box alone; when no ellipse fits, the previous angle and the
    // ready flag stay.
    SQxLd2DPointD sLimits[4];
    if (!QxMatrixUtils::CalcEllipseLimitPoint(pBoxes[0].pPoints, pBoxes[0].nPointCount, sLimits)) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "Logistics Calib: no ellipse through %u outline points",
                             pBoxes[0].nPointCount);
        return;
    }
    {
        // The lock covers the whole search, so range and step cannot change under it; the setters,
        // GetAngle and GetCalibData wait that long.
        std::lock_guard<std::mutex> guard(m_oLock);
        m_dAngle = SearchCalibAngle(m_dAngleFrom, m_dAngleTo, sLimits, m_dAngleStep);
        m_bAngleReady = true;
    }
    // Set after the ready flag and outside the lock, so a woken host finds the angle ready and
    // GetAngle need not wait for this thread.
    if (m_pIWakeEvent != nullptr) {
        m_pIWakeEvent->Set();
    }
}

// Tries the angles one by one and rates each by how far the extreme points are from lying opposite
// each other along the axes. u and v are the point turned by the same matrix M that
// ApplyCalibration multiplies into RT.
double CQxLogisticsCalibrator::SearchCalibAngle(double dFrom, double dTo, const SQxLd2DPointD* pPoints, double dStep)
{
    double dBest = 9999999999.0;
    double dResult = 0.0;
    // Written as a negation so that a NaN step ends here too.
    if (!(dStep > 0.0)) {
        // A step that never advances would never end; the range then gives its first angle.
        return dFrom < dTo ? dFrom : 0.0;
    }
    for (double a = dFrom; a < dTo; a += dStep) {
        const double s = std::sin(a / 180 * kCalibPi);
        const double c = std::cos(a / 180 * kCalibPi);
        double dMinU = 999999999.0, dMinUV = 0;
        double dMaxU = -999999999.0, dMaxUV = 0;
        double dMinV = 999999999.0, dMinVU = 0;
        double dMaxV = -999999999.0, dMaxVU = 0;
        for (int i = 0; i < 4; ++i) {
            const double u = pPoints[i].dX + pPoints[i].dY * s;
            const double v = pPoints[i].dY * c;
            if (u < dMinU) {
                dMinU = u;
                dMinUV = v;
            }
            if (u > dMaxU) {
                dMaxU = u;
                dMaxUV = v;
            }
            if (v < dMinV) {
                dMinV = v;
                dMinVU = u;
            }
            if (v > dMaxV) {
                dMaxV = v;
                dMaxVU = u;
            }
        }
        // Points (10,0), (-10,0), (0,5), (0,-5) give 0 + 0 = 0 at 0 degrees. At 30 degrees the v
        // extremes lie at u = -2.5 and 2.5, which gives 0 + 5 = 5, so 0 degrees wins.
        const double dExtent = std::fabs(dMinUV - dMaxUV) + std::fabs(dMinVU - dMaxVU);
        if (dExtent < dBest) {
            dBest = dExtent;
            dResult = a;
        }
    }
    return dResult;
}

bool CQxLogisticsCalibrator::ApplyCalibration()
{
    if (!m_bStarted || !m_bAngleReady) {
        return false;
    }
    SQxLogisticsCalibData sData{};
    double dAngle = 0;
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        sData = m_sCalibData;
        dAngle = m_dAngle;
    }
    const double r = dAngle / 180 * kCalibPi;
    QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "Logistics Calib Angle:%lf", dAngle);
    // RT x M with M the identity but M[0][1] = sin r, M[1][1] = cos r: only column 1 changes.
    SQxLogisticsCalibApply sApply{};
    std::memcpy(sApply.dRT, sData.dRT, sizeof(sApply.dRT));
    // At 30 degrees a row starting 2, 3 gets 2 x 0.5 + 3 x 0.866 = 3.598 in column 1.
    for (int i = 0; i < 4; ++i) {
        sApply.dRT[i * 4 + 1] = sData.dRT[i * 4 + 0] * std::sin(r) + sData.dRT[i * 4 + 1] * std::cos(r);
    }
    sApply.dFactor0 = sData.dFactor0 * std::cos(r);
    sApply.dFactor1 = sData.dFactor1 * std::cos(r);
    const int nResult = SetHeadDetectParam(m_pIDevice, keLogisticsParam_ApplyCalib, &sApply, sizeof(sApply));
    if (nResult != 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "Logistics Calib: the head refused the turned record (%d)", nResult);
        return false;
    }
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        std::memcpy(m_sCalibData.dRT, sApply.dRT, sizeof(sApply.dRT));
    }
    // Both flags fall together, so a second call returns false until a new BeginCalibration;
    // otherwise the RT already turned would be turned again.
    m_bStarted = false;
    m_bAngleReady = false;
    return true;
}

bool CQxLogisticsCalibrator::GetCalibData(SQxLogisticsCalibData* pData)
{
    if (pData == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> guard(m_oLock);
    *pData = m_sCalibData;
    return true;
}

int CQxLogisticsCalibrator::SetCalibAngleRange(double dFrom, double dTo)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    // New limits count from the next parcel's search; an angle already found is not recomputed.
    m_dAngleFrom = dFrom;
    m_dAngleTo = dTo;
    return 0;
}

int CQxLogisticsCalibrator::SetCalibAngleStep(double dStep)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    m_dAngleStep = dStep;
    return 0;
}

double CQxLogisticsCalibrator::GetAngle()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return m_dAngle;
}
