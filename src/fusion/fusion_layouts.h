// The point record layouts the fusion works on, one row per result data type: record sizes,
// the precision of x, y and z and where they lie, where the image row lies in the 2D record,
// and how much of its base an averaged point keeps. Records are read and written through
// memcpy, so records at any address are handled alike.
#pragma once

#include <cstdint>
#include <cstring>

template <int Type>
struct QxFusionLayout;

namespace QxFusionDetail {

template <class T, uint32_t Size3D, uint32_t Size2D, uint32_t XYZAt, uint32_t RowAt, uint32_t BaseBytes,
          bool Position>
struct SLayoutRow {
    using Scalar = T;
    static constexpr uint32_t k3DSize = Size3D;
    static constexpr uint32_t k2DSize = Size2D;
    static constexpr uint32_t kXYZOffset = XYZAt;
    static constexpr uint32_t kRowOffset = RowAt;
    // Bytes of the base record an averaged point keeps; the rest of it is zero.
    static constexpr uint32_t kAverageBaseBytes = BaseBytes;
    // Type 0: the operations carry the "_ParseDataTo3DPosition" names in their log lines.
    static constexpr bool kPosition = Position;
    static constexpr const char* kName = Position ? "_ParseDataTo3DPosition" : "_ParseDataTo3DPoint";
};

}  // namespace QxFusionDetail

// Leading word, padding, x, y, z as doubles; 2D: index, left column, left row, right column, right row.
template <>
struct QxFusionLayout<0> : QxFusionDetail::SLayoutRow<double, 32, 20, 8, 8, 4, true> {};
// x, y, z as floats; 2D: left column, left row, right column, right row.
template <>
struct QxFusionLayout<1> : QxFusionDetail::SLayoutRow<float, 12, 16, 0, 4, 12, false> {};
// Types 2, 3 and 4: x, y, z as floats and an attribute word.
template <>
struct QxFusionLayout<2> : QxFusionDetail::SLayoutRow<float, 16, 16, 0, 4, 16, false> {};
template <>
struct QxFusionLayout<3> : QxFusionDetail::SLayoutRow<float, 16, 16, 0, 4, 16, false> {};
template <>
struct QxFusionLayout<4> : QxFusionDetail::SLayoutRow<float, 16, 16, 0, 4, 16, false> {};
// x, y, z as floats and 20 attribute bytes.
template <>
struct QxFusionLayout<5> : QxFusionDetail::SLayoutRow<float, 32, 16, 0, 4, 32, false> {};
// x, y, z as doubles and 8 attribute bytes.
template <>
struct QxFusionLayout<6> : QxFusionDetail::SLayoutRow<double, 32, 16, 0, 4, 32, false> {};

// Bytes of one point (3D + 2D record) of a type 0..6; 0 for any other type.
inline uint32_t QxFusionBytesPerPoint(int32_t eType)
{
    static constexpr uint32_t kBytes[7] = {52, 28, 32, 32, 32, 48, 48};
    return eType >= 0 && eType <= 6 ? kBytes[eType] : 0;
}
inline uint32_t QxFusion3DSize(int32_t eType)
{
    static constexpr uint32_t kBytes[7] = {32, 12, 16, 16, 16, 32, 32};
    return eType >= 0 && eType <= 6 ? kBytes[eType] : 0;
}

// Coordinate access of one layout.
template <class L>
struct QxFusionRecord {
    using T = typename L::Scalar;
    static T Get(const uint8_t* p3D, int nAxis)
    {
        T v;
        std::memcpy(&v, p3D + L::kXYZOffset + nAxis * sizeof(T), sizeof(T));
        return v;
    }
    static void Set(uint8_t* p3D, int nAxis, T v) { std::memcpy(p3D + L::kXYZOffset + nAxis * sizeof(T), &v, sizeof(T)); }
    static void Load(const uint8_t* p3D, T* pXYZ) { std::memcpy(pXYZ, p3D + L::kXYZOffset, 3 * sizeof(T)); }
    static void Store(uint8_t* p3D, const T* pXYZ) { std::memcpy(p3D + L::kXYZOffset, pXYZ, 3 * sizeof(T)); }
    static double Y(const uint8_t* p3D) { return static_cast<double>(Get(p3D, 1)); }
    static int32_t Row(const uint8_t* p2D)
    {
        int32_t n;
        std::memcpy(&n, p2D + L::kRowOffset, sizeof(n));
        return n;
    }
};
