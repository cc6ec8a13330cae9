/*
 * Reads the colour calibration of a head and uses it to relate 3D points to colour pixels. Points
 * gathered between BeginPushPoint and EndPushPoint are projected together at the end, into an
 * array that runs parallel to the points: entries 2i and 2i + 1 are the u and v of point i.
 * Searching by pixel needs such a finished set, whereas going from a point to its pixel uses just
 * the calibration and the resolution.
 */
#include "pointcloud/rgb_cloud_point_tool.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <new>

#include "head/chain/kestrin_device.h"
#include "head/features/device_calib_data_opera.h"
#include "head/xilinx_reg_value.h"
#include "kernel/safe.h"
#include "pointcloud/point_records.h"
#include "qxld/qxld_errors.h"

namespace {

// The pinhole projection OpenCV's projectPoints makes without distortion coefficients:
// camera coordinates c = R p + t, then u = K00 c.x / c.z + K01 c.y / c.z + K02 and
// v = K11 c.y / c.z + K12. (NaN, NaN) for a point not in front of the camera.
void ProjectOne(const SQxColorCalib& s, const SQxLd3DPoint& p, double* pdU, double* pdV)
{
    const float* r = s.fPose;
    const double cx = r[0] * p.dX + r[1] * p.dY + r[2] * p.dZ + r[3];
    const double cy = r[4] * p.dX + r[5] * p.dY + r[6] * p.dZ + r[7];
    const double cz = r[8] * p.dX + r[9] * p.dY + r[10] * p.dZ + r[11];
    // Keeps the divisions below away from zero; the negated form also catches a NaN depth.
    if (!(cz > 0.0)) {
        *pdU = *pdV = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    const double x = cx / cz;
    const double y = cy / cz;
    // With k[0] = 1000, k[1] = 0 and k[2] = 640, a ratio x of 0.1 lands at u = 740.
    const float* k = s.fCamera;
    *pdU = k[0] * x + k[1] * y + k[2];
    *pdV = k[4] * y + k[5];
}

// Points behind the camera keep their NaN pair, because dropping it would shift the later pairs
// off their points.
void Project(const SQxColorCalib& s, const std::vector<SQxLd3DPoint>& vetPoints, std::vector<double>* pvetUV)
{
    pvetUV->resize(2 * vetPoints.size());
    for (size_t i = 0; i < vetPoints.size(); ++i) {
        ProjectOne(s, vetPoints[i], &(*pvetUV)[2 * i], &(*pvetUV)[2 * i + 1]);
    }
}

}  // namespace

// The outputs are written in both cases; on false they may hold NaN or infinity.
bool QxProjectToColor(const SQxColorCalib& sCalib, const SQxLd3DPoint& sPoint, double* pdU, double* pdV)
{
    ProjectOne(sCalib, sPoint, pdU, pdV);
    return std::isfinite(*pdU) && std::isfinite(*pdV);
}

bool QxReadColorCalib(IQxDevice* pIDevice, SQxColorCalib* pCalib)
{
    auto* pIKestrin = dynamic_cast<IQxKestrinDevice*>(pIDevice);
    QxRef<IQxDeviceCalibDataOpera> calib;
    // The cast gives null for a null device as well as for a head of another kind, and is tested
    // before it is used.
    if (pCalib == nullptr || pIKestrin == nullptr || !pIKestrin->GetDeviceCalibDataOpera(calib.Out()) || !calib) {
        return false;
    }
    // The storage is read rather than the colour point convertor, which exists only while the
    // head outputs colour 2D data: the projection needs the matrix and the pose, not the remap
    // table.
    uint8_t byCamInfo[16] = {};
    uint8_t byPose[48] = {};
    if (calib->GetRGBCalibCamInfo(byCamInfo) != 0 || calib->GetRGBCalibRTMatrixData(byPose) != 0) {
        return false;
    }
    float fCam[4];
    for (uint32_t i = 0; i < 4; ++i) {
        fCam[i] = QxRegValue::Get<float>(byCamInfo + 4 * i);
    }
    SQxColorCalib s{};
    // Covers the two centre offsets here and the pose entries in the loop; the focal lengths are
    // judged by their range further down.
    bool bFinite = std::isfinite(fCam[1]) && std::isfinite(fCam[3]);
    for (uint32_t i = 0; i < 12; ++i) {
        s.fPose[i] = QxRegValue::Get<float>(byPose + 4 * i);
        bFinite = bFinite && std::isfinite(s.fPose[i]);
    }
    // A NaN focal length fails both comparisons, so the negated ranges refuse it without a
    // separate test.
    if (!bFinite || !(fCam[0] > 0.0f && fCam[0] < 1e9f) || !(fCam[2] > 0.0f && fCam[2] < 1e9f)) {
        return false;
    }
    // Row order with zero skew, so u depends on x alone and v on y alone.
    const float fMatrix[9] = {fCam[0], 0.0f, fCam[1], 0.0f, fCam[2], fCam[3], 0.0f, 0.0f, 1.0f};
    std::copy(std::begin(fMatrix), std::end(fMatrix), s.fCamera);
    // The other three entries of the last row are still zero from the initialisation, which
    // completes a 4 x 4 matrix with bottom row 0 0 0 1.
    s.fPose[15] = 1.0f;
    *pCalib = s;
    return true;
}

bool QxCreateRGBCloudPointTool(IQxDevice* pIDevice, IQxRandomMemBlockPool*, SQxVideoResolution sResolution,
                               IQxRGBCloudPointTool** ppITool)
{
    SQxColorCalib sCalib{};
    if (ppITool == nullptr || !QxReadColorCalib(pIDevice, &sCalib)) {
        return false;
    }
    *ppITool = new (std::nothrow) CQxRGBCloudPointTool(sCalib, sResolution);
    return *ppITool != nullptr;
}

CQxRGBCloudPointTool::CQxRGBCloudPointTool(const SQxColorCalib& sCalib, SQxVideoResolution sResolution)
    : m_sCalib(sCalib), m_sResolution(sResolution)
{
}

// Drops the former set, including one that was never ended.
int CQxRGBCloudPointTool::BeginPushPoint(uint32_t)
{
    m_vetPoints.clear();
    m_vetUV.clear();
    m_bPushing = true;
    return 0;
}

void CQxRGBCloudPointTool::PushPoint(const void* pData)
{
    const auto* pProfile = static_cast<const SQxLdPointProfile*>(pData);
    // Outside a set the profile is ignored without a report. One that would take the set past 2^27
    // (134217728) points is left out whole, counted before its non-finite points are removed.
    if (m_bPushing && QxPointCloud::IsReadableProfile(pProfile) &&
        m_vetPoints.size() + pProfile->nPointCnt <= (size_t{1} << 27)) {
        QxPointCloud::AppendFinitePoints(*pProfile, &m_vetPoints);
    }
}

void CQxRGBCloudPointTool::EndPushPoint()
{
    // A second end, or one without a begin, leaves the projections as they are.
    if (m_bPushing) {
        Project(m_sCalib, m_vetPoints, &m_vetUV);
        m_bPushing = false;
    }
}

int CQxRGBCloudPointTool::Find3DPointFrom2DPos(const void* pPos, void* pOut)
{
    if (pPos == nullptr || pOut == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    const auto* pPixel = static_cast<const SQxLd2DPoint*>(pPos);
    // Starting at infinity means a NaN distance never wins, which keeps points behind the camera
    // out.
    double dBest = std::numeric_limits<double>::infinity();
    // The list size stands for nothing found.
    size_t nBest = m_vetPoints.size();
    // An open set has no projections yet, so the search finds nothing until EndPushPoint.
    for (size_t i = 0; !m_bPushing && i < m_vetPoints.size() && 2 * i + 1 < m_vetUV.size(); ++i) {
        const double du = m_vetUV[2 * i] - pPixel->nX;
        const double dv = m_vetUV[2 * i + 1] - pPixel->nY;
        // For pixel (100, 50) a projection at (103, 54) gives 9 + 16 = 25. There is no upper
        // limit: the nearest point is returned however far away it projects.
        const double d2 = du * du + dv * dv;
        if (d2 < dBest) {
            dBest = d2;
            nBest = i;
        }
    }
    if (nBest == m_vetPoints.size()) {
        return QxPointCloud::kPixelNotFound;
    }
    *static_cast<SQxLd3DPoint*>(pOut) = m_vetPoints[nBest];
    return 0;
}

int CQxRGBCloudPointTool::Find2DPosFrom3DPoint(SQxLd3DPoint sPoint, void* pOut)
{
    if (pOut == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    double u = 0.0;
    double v = 0.0;
    if (!QxPointCloud::IsFinitePoint(sPoint) || !QxProjectToColor(m_sCalib, sPoint, &u, &v)) {
        return QxPointCloud::kPixelNotFound;
    }
    // Halves round away from zero: at width 1920, u = 1919.5 becomes 1920 and is refused, while u
    // = -0.4 becomes column 0.
    const double dCol = std::round(u);
    const double dRow = std::round(v);
    // Compared as doubles because converting a value outside the range of int32_t is undefined.
    if (!(dCol >= 0.0 && dRow >= 0.0 && dCol < m_sResolution.nWidth && dRow < m_sResolution.nHeight)) {
        return QxPointCloud::kPixelNotFound;
    }
    *static_cast<SQxLd2DPoint*>(pOut) = SQxLd2DPoint{static_cast<int32_t>(dCol), static_cast<int32_t>(dRow)};
    return 0;
}
