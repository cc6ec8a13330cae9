// Helpers shared by the laser, logistics and multi-head code for Trellon and Kestrin heads:
// per-hardware-version tables, small numeric fits, the standard-matrix point transform and
// readers of raw frame words.
#pragma once

#include <cstdint>

#include "qxld/qxld_laser_tool.h"
#include "qxld/qxld_types.h"

class IQxTrellonDevice;

// Points of the fits below are SQxLd2DPointD: dX the abscissa, dY the ordinate.

namespace QxHeadInnerUtils {

// Per hardware version (the device's descriptor word, 0 to 8). A version beyond the tables
// (9 or more, or negative read as a signed number) is logged and answers mask 0xFFFFFFFF
// (nothing masked), tick 0.0 and value 0.
uint32_t GetTimeStampMask(IQxTrellonDevice* pIDevice);
double GetTimeStampTickNs(IQxTrellonDevice* pIDevice);
int GetVersionValue(IQxTrellonDevice* pIDevice);
// The same by version number.
uint32_t TimeStampMaskOf(int nVersion);
double TimeStampTickNsOf(int nVersion);
int VersionValueOf(int nVersion);

// In place, row-major; false (m unchanged) when the determinant is exactly 0.
bool Invert3x3(double m[9]);
// Least squares z = a x + b y + c.
bool FitPlane(const SQxLd3DPoint* p, int n, double* a, double* b, double* c);
// Least squares for v = k u + b - d (group 1) and v = k u + b + d (group 2).
bool FitParallelLines(const SQxLd2DPointD* pGroup1, int nGroup1, const SQxLd2DPointD* pGroup2, int nGroup2,
                      double* k, double* bOut, double* d);
// out[i] = m in[i].
void RotatePoints(const SQxLd3DPoint* in, SQxLd3DPoint* out, const double m[9], int n);
// The foot of the perpendicular from (px, py) on y = k x + b (bYofX) or x = k y + b.
void ProjectPointToLine(double px, double py, bool bYofX, double k, double b, double* pfx, double* pfy);

// x, y, z of out by the 13-double standard matrix: rows 0 and 1 rotate, z' = (h - row 2 . p) s.
// out's index is not written.
void TransformPosition(const SQxLd3DPosition& in, const double matrix[13], SQxLd3DPosition& out);

// Raw frame readers. nLength is the frame's byte count: a frame too short for the word read
// (after the skipped image, when bSkipImage) gives 0 / leaves roi and out unchanged, and so
// does a rectangle with a negative size.
uint32_t ReadRawTimeStamp(const uint8_t* pData, int nLength, bool bSkipImage, const SQxLdROIRect& roi,
                          int nVersion);
void ReadRawROIOffsets(const uint8_t* pData, int nLength, bool bSkipImage, int nVersion, SQxLdROIRect& roi,
                       int out[2]);

}  // namespace QxHeadInnerUtils

#include <vector>

class IQxDetectLaserResult;

namespace QxHeadInnerUtils {

// The 13-double laser standard (levelled laser plane, scaled heights) from the points of the
// result whose left pixel lies inside a rectangle of list 1, then of list 2. False (pMatrix
// untouched) for a null result or a failed fit.
bool CalcCalibMatrixFromROI(IQxDetectLaserResult* pILaserResult, const SQxLdROIRect* pROI1, int nROI1,
                            const SQxLdROIRect* pROI2, int nROI2, double dWidth, double* pMatrix);
// Appends the peaks and valleys of a profile whose five-point height sums rise and fall by
// more than dThreshold; 0 when both lists end non-empty, else -1.
int FindPeakValleyPoints(const SQxLd3DPosition* pPoints, int nCount, double dThreshold,
                         std::vector<SQxLd3DPosition>& vetPeakPoint, std::vector<SQxLd3DPosition>& vetValleyPoint);

}  // namespace QxHeadInnerUtils
