// The point records of result data types 0..6 as the point-cloud tools read them: record
// sizes, X, Y and Z of one record, and the working array of doubles the pictures are drawn
// from. Pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "qxld/qxld_point_images.h"
#include "qxld/qxld_points.h"
#include "qxld/qxld_types.h"

namespace QxPointCloud {

// Codes of the point-cloud pictures.
enum : int {
    kBadArgument = -99999,  // null argument, no (finite) points, zero image size
    kMarginTooLarge = -99997,
    kNoMemory = -99995,      // also an image whose byte length would not fit 32 bits
    kUnknownType = -99994,
    kResolutionTooSmall = -99993,
    kListMismatch = -99992,
    kPixelNotFound = -99991,
};

// Bytes of one 3D record of the type: 32 for 0, 5 and 6; 12 for 1; 16 for 2..4; 0 otherwise.
constexpr uint32_t RecordSize(uint32_t eDataType)
{
    switch (eDataType) {
        case 0:
        case 5:
        case 6:
            return 32;
        case 1:
            return 12;
        case 2:
        case 3:
        case 4:
            return 16;
        default:
            return 0;
    }
}

// X, Y, Z of record i of a known type (floats widened); the record is read bytewise, so any
// alignment of the host's list is fine.
inline void ReadXYZ(uint32_t eDataType, const void* pRecords, uint32_t i, double& x, double& y, double& z)
{
    const auto* p = static_cast<const uint8_t*>(pRecords) + static_cast<size_t>(i) * RecordSize(eDataType);
    if (eDataType == 0 || eDataType == 6) {
        double d[3];
        std::memcpy(d, p + (eDataType == 0 ? 8 : 0), sizeof(d));
        x = d[0];
        y = d[1];
        z = d[2];
    } else {
        float f[3];
        std::memcpy(f, p, sizeof(f));
        x = f[0];
        y = f[1];
        z = f[2];
    }
}

// Reads record i of one layout: three T at byte kOffset of kStride-byte records.
template <typename T, size_t kOffset, size_t kStride>
struct SRecordReader {
    const uint8_t* pRecords;
    SQxLd3DPoint operator()(uint32_t i) const
    {
        T v[3];
        std::memcpy(v, pRecords + static_cast<size_t>(i) * kStride + kOffset, sizeof(v));
        return SQxLd3DPoint{static_cast<double>(v[0]), static_cast<double>(v[1]), static_cast<double>(v[2])};
    }
};

// Calls fn with the reader of the type's layout (the values ReadXYZ gives); false for an
// unknown type. One dispatch per list keeps the per-point loops free of it.
template <typename Fn>
bool WithRecordReader(uint32_t eDataType, const void* pRecords, Fn&& fn)
{
    const auto* p = static_cast<const uint8_t*>(pRecords);
    switch (eDataType) {
        case 0:
            fn(SRecordReader<double, 8, 32>{p});
            return true;
        case 6:
            fn(SRecordReader<double, 0, 32>{p});
            return true;
        case 1:
            fn(SRecordReader<float, 0, 12>{p});
            return true;
        case 2:
        case 3:
        case 4:
            fn(SRecordReader<float, 0, 16>{p});
            return true;
        case 5:
            fn(SRecordReader<float, 0, 32>{p});
            return true;
        default:
            return false;
    }
}

inline bool IsFinitePoint(const SQxLd3DPoint& p)
{
    // x - x is 0 for finite x and NaN otherwise; one test for the three.
    return (p.dX - p.dX) + (p.dY - p.dY) + (p.dZ - p.dZ) == 0.0;
}

using PointArray = std::unique_ptr<SQxLd3DPoint[]>;

// The working array: X, Y, Z of every record in input order. 0; kNoMemory; kUnknownType.
int ConvertResultDataToXYZ(uint32_t eDataType, uint32_t nPointCnt, const void* pPointList, PointArray* pOut);

// The X-Y extent of the finite points: 0, or kBadArgument when there is none.
int GetPointCloudXYRange(uint32_t nPointCnt, const SQxLd3DPoint* pPoints, double& dXMin, double& dXMax,
                         double& dYMin, double& dYMax);
// The same read straight from the records of a type: also kUnknownType.
int GetRecordsXYRange(uint32_t eDataType, uint32_t nPointCnt, const void* pPointList, double& dXMin, double& dXMax,
                      double& dYMin, double& dYMax);

// A pushed profile the tools can read: a known type, and points behind any non-zero count.
inline bool IsReadableProfile(const SQxLdPointProfile* pProfile)
{
    return pProfile != nullptr && RecordSize(pProfile->eDataType) != 0 &&
           (pProfile->nPointCnt == 0 || pProfile->pPoints != nullptr);
}

// Appends the profile's finite points.
void AppendFinitePoints(const SQxLdPointProfile& sProfile, std::vector<SQxLd3DPoint>* pvetPoints);

}  // namespace QxPointCloud
