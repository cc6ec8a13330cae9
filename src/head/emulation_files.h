// Calibration files of an emulation directory and the laser-plane fit. Each reader has a
// writer of the same format (tests and tools make directories with them).
//
// "Other.txt": one "Key = value" per line; keys Width, Height, ObjRunDirection,
//   PointCloudProcMode, ObjRunSpeed, FixedStep, EncoderParamType, RollerRadius,
//   EncoderResolution, EncoderDistancePerPulse. Unknown keys and lines without '=' are
//   skipped; missing keys leave 0.
// "AlgoSwingPlaneTable.txt": the first line the angle step, then one record per line:
//   angle a b c d (whitespace separated). Lines that do not hold five numbers are skipped;
//   at most kSwingPanelMaxRecords records.
// "RGBCalibParam.txt": 16 numbers: camera information {fx, cx, fy, cy}, then the 3 x 4
//   rotation-translation row by row.
// "RGBASyncParam.txt": 6 numbers: base, middle[2], maximum[2], divisor (an integer).
// "ForeQMatrix.xml": an XML document whose first element with a <data> child holds the
//   4 x 4 reprojection matrix row by row as 16 numbers in that child's text.
#pragma once

#include <cstdint>
#include <vector>

#include "head/features/swing_panel_calib_data.h"
#include "qxld/qxld_types.h"

// Motion and encoder settings that go with an emulation data set.
struct OtherParam {
    int32_t nObjRunDirection;
    int32_t nPointCloudProcMode;  // 0: the record carries no settings
    double dObjRunSpeed;
    double dFixedStep;
    int32_t nEncoderParamType;
    double dRollerRadius;
    int32_t nEncoderResolution;
    double dEncoderDistancePerPulse;
};

namespace QxDebugUtils {

// False when the file cannot be read. pParam may be null.
bool LoadOtherParam(const char* szPath, SQxVideoResolution* pResolution, OtherParam* pParam);
bool SaveOtherParam(const char* szPath, const SQxVideoResolution* pResolution, const OtherParam* pParam);
bool LoadStaticPanelParam(const char* szPath, float* pfAngleStep, std::vector<SQxPanelCalibData>* pvetPanel);
bool SaveStaticPanelParam(const char* szPath, float fAngleStep, const std::vector<SQxPanelCalibData>& vetPanel);
// pfCamInfo 4 floats, pfRT 12.
bool LoadRGBCalibParam(const char* szPath, float* pfCamInfo, float* pfRT);
bool SaveRGBCalibParam(const char* szPath, const float* pfCamInfo, const float* pfRT);
// pfMiddle and pfMaximum 2 floats each.
bool LoadRGBASyncParam(const char* szPath, float* pfBase, float* pfMiddle, float* pfMaximum, int32_t* pnDivisor);
bool SaveRGBASyncParam(const char* szPath, float fBase, const float* pfMiddle, const float* pfMaximum,
                       int32_t nDivisor);

}  // namespace QxDebugUtils

namespace QxMatrixUtils {

// True with 16 doubles read.
bool LoadQMatrix(const char* szPath, double* pdQ);
bool SaveQMatrix(const char* szPath, const double* pdQ);

// Least-squares plane of the points: {a, b, c, d, rms} with a x + b y + c z + d = 0, (a, b, c)
// of unit length and c >= 0, rms the root mean square distance of the points. False with
// fewer than 3 points, points on one line, or a result that is not finite.
bool ComputeLaserPlane(const SQxLd3DPosition* pPoints, int32_t nCount, double* pdPlane);
// The plane in camera terms for one camera with focal length dFocal, principal point
// (-dOffsetX, -dOffsetY) (the reprojection matrix's entries 3 and 7) and stereo baseline
// dBaseline: {a, b, a offX + b offY + c f, -d f, baseline}, so a pixel (u, v) on the laser
// line lies at depth z = out[3] / (out[0] u + out[1] v + out[2]). pdIn and pdOut may be the
// same. False when the result is not finite.
bool ComputeLaserPlane(const double* pdIn, double* pdOut, double dFocal, double dBaseline, double dOffsetX,
                       double dOffsetY);

}  // namespace QxMatrixUtils
