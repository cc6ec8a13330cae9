// Matrices and offsets with which a head's points are reprojected into image pixels and
// transformed. The device owns one and shares it by pointer with every result block.
// No lock: the device writes it at open and capture start, while no stream runs; the point
// conversion of the frames only reads it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qxld/qxld_types.h"

// True for the exact 4x4 identity (16 doubles, row by row).
bool QxIsIdentityMatrix4(const double* pdMatrix);
// Writes the 4x4 identity.
void QxSetIdentityMatrix4(double* pdMatrix);

struct SQxPointConvertParam {
    double dQMatrix[16];        // reprojection matrix
    double dPreMatrix[16];      // applied to each point first
    bool bPreMatrixIdentity;    // the pre-matrix is skipped
    double dConvertMatrix[16];  // applied after reprojection
    bool bConvertMatrixUsed;    // the convert matrix is not the identity
    int32_t nRightImageOffset;  // column offset of the right image
    int32_t nConvertParamInts[3];  // 3D reference, fixed point x 1024
    SQxLdROIRect sCalibROI[2];  // left, right
    bool bPostMatrixEnabled;
    double dPostMatrix[16];     // applied last

    // Zeroes the Q matrix, both flags, the offset, the 3D reference, the post-matrix switch
    // and the calibration ROIs; the pre-, convert and post-matrices are always set before use.
    void ResetPointConvertParam();

    void SetQMatrix(const double* pdMatrix);
    void GetQMatrix(double* pdMatrix) const;
    void SetPreMatrix(const double* pdMatrix);
    void GetPreMatrix(double* pdMatrix) const;
    bool IsPreMatrixIdentity() const { return bPreMatrixIdentity; }
    void SetConvertMatrix(const double* pdMatrix);
    void GetConvertMatrix(double* pdMatrix) const;
    bool IsConvertMatrixUsed() const { return bConvertMatrixUsed; }
    void SetRightImageOffset(int32_t nOffset) { nRightImageOffset = nOffset; }
    int32_t GetRightImageOffset() const { return nRightImageOffset; }
    void SetConvertParamInts(const int32_t* pnValues);
    void GetConvertParamInts(int32_t* pnValues) const;
    void SetCalibROIs(const SQxLdROIRect* pLeft, const SQxLdROIRect* pRight);
    void GetCalibROIs(SQxLdROIRect* pLeft, SQxLdROIRect* pRight) const;
    void EnablePostMatrix(bool bEnable) { bPostMatrixEnabled = bEnable; }
    bool IsPostMatrixEnabled() const { return bPostMatrixEnabled; }
    void SetPostMatrix(const double* pdMatrix);
    void GetPostMatrix(double* pdMatrix) const;
};
static_assert(sizeof(SQxPointConvertParam) == 576, "SQxPointConvertParam is 576 bytes");
static_assert(offsetof(SQxPointConvertParam, dPreMatrix) == 128, "SQxPointConvertParam.dPreMatrix");
static_assert(offsetof(SQxPointConvertParam, dConvertMatrix) == 264, "SQxPointConvertParam.dConvertMatrix");
static_assert(offsetof(SQxPointConvertParam, nRightImageOffset) == 396, "SQxPointConvertParam.nRightImageOffset");
static_assert(offsetof(SQxPointConvertParam, sCalibROI) == 412, "SQxPointConvertParam.sCalibROI");
static_assert(offsetof(SQxPointConvertParam, dPostMatrix) == 448, "SQxPointConvertParam.dPostMatrix");
