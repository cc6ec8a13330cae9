/*
 * Moves matrices, integers and rectangles in and out of the parameter record by copying, so no
 * caller pointer is kept. Setting the pre-matrix or the convert matrix also derives its flag,
 * letting readers test a bool instead of sixteen doubles; writing either array directly would
 * leave that flag stale. The post-matrix has no derived flag, its switch is set separately.
 */
#include "head/point_convert_param.h"

#include <cstring>

bool QxIsIdentityMatrix4(const double* pdMatrix)
{
    // Stored row by row, the diagonal sits at indexes 0, 5, 10 and 15, exactly the multiples of 5.
    // The comparison has no tolerance, so 1.0000001 on the diagonal already fails.
    for (int i = 0; i < 16; ++i) {
        if (pdMatrix[i] != (i % 5 == 0 ? 1.0 : 0.0)) {
            return false;
        }
    }
    return true;
}

void QxSetIdentityMatrix4(double* pdMatrix)
{
    for (int i = 0; i < 16; ++i) {
        pdMatrix[i] = i % 5 == 0 ? 1.0 : 0.0;
    }
}

void SQxPointConvertParam::ResetPointConvertParam()
{
    std::memset(dQMatrix, 0, sizeof(dQMatrix));
    bPreMatrixIdentity = false;
    bConvertMatrixUsed = false;
    nRightImageOffset = 0;
    std::memset(nConvertParamInts, 0, sizeof(nConvertParamInts));
    bPostMatrixEnabled = false;
    std::memset(sCalibROI, 0, sizeof(sCalibROI));
}

// sizeof is taken of the member array, 128 bytes; on the pointer parameter it would give only the
// pointer's size. The caller must supply 16 doubles.
void SQxPointConvertParam::SetQMatrix(const double* pdMatrix) { std::memcpy(dQMatrix, pdMatrix, sizeof(dQMatrix)); }
void SQxPointConvertParam::GetQMatrix(double* pdMatrix) const { std::memcpy(pdMatrix, dQMatrix, sizeof(dQMatrix)); }

void SQxPointConvertParam::SetPreMatrix(const double* pdMatrix)
{
    std::memcpy(dPreMatrix, pdMatrix, sizeof(dPreMatrix));
    bPreMatrixIdentity = QxIsIdentityMatrix4(dPreMatrix);
}
void SQxPointConvertParam::GetPreMatrix(double* pdMatrix) const
{
    std::memcpy(pdMatrix, dPreMatrix, sizeof(dPreMatrix));
}

void SQxPointConvertParam::SetConvertMatrix(const double* pdMatrix)
{
    std::memcpy(dConvertMatrix, pdMatrix, sizeof(dConvertMatrix));
    // Opposite sense to the pre-matrix flag: an identity gives false here but true there.
    bConvertMatrixUsed = !QxIsIdentityMatrix4(dConvertMatrix);
}
void SQxPointConvertParam::GetConvertMatrix(double* pdMatrix) const
{
    std::memcpy(pdMatrix, dConvertMatrix, sizeof(dConvertMatrix));
}

void SQxPointConvertParam::SetConvertParamInts(const int32_t* pnValues)
{
    std::memcpy(nConvertParamInts, pnValues, sizeof(nConvertParamInts));
}
void SQxPointConvertParam::GetConvertParamInts(int32_t* pnValues) const
{
    std::memcpy(pnValues, nConvertParamInts, sizeof(nConvertParamInts));
}

void SQxPointConvertParam::SetCalibROIs(const SQxLdROIRect* pLeft, const SQxLdROIRect* pRight)
{
    sCalibROI[0] = *pLeft;
    sCalibROI[1] = *pRight;
}
void SQxPointConvertParam::GetCalibROIs(SQxLdROIRect* pLeft, SQxLdROIRect* pRight) const
{
    *pLeft = sCalibROI[0];
    *pRight = sCalibROI[1];
}

void SQxPointConvertParam::SetPostMatrix(const double* pdMatrix)
{
    std::memcpy(dPostMatrix, pdMatrix, sizeof(dPostMatrix));
}
void SQxPointConvertParam::GetPostMatrix(double* pdMatrix) const
{
    std::memcpy(pdMatrix, dPostMatrix, sizeof(dPostMatrix));
}
