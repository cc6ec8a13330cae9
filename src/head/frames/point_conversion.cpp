/*
 * Converts raw laser points into two parallel arrays, 3D records and the pixels they project to,
 * in one of eight output types. QxConvertRawPoints checks the input and the capacity, ConvertType
 * picks the decoder for the raw format, and ConvertT, compiled for each pair of type and decoder,
 * does the work in chunks: decode, project, transform, filter, place. Record k of one array
 * belongs to record k of the other, so whatever moves one must move both. The caller owns the
 * arrays and has to size them for QxPointConvertMaxRecords records before the call.
 */
#include "head/frames/point_conversion.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "head/frames/coordinate_transforms.h"

namespace {

// ---- raw decoders: each yields x, y, z (float) and, for full records, the colour word ----

inline float LoadF32(const uint8_t* p)
{
    float f;
    // Copied bytewise because a raw record may lie at any address; reading through a cast pointer
    // would need 4-byte alignment.
    std::memcpy(&f, p, sizeof(f));
    return f;
}

inline uint32_t LoadU32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

// 16 bytes per point. Next has no length test of its own, so nLeft must be bounded by the data
// size before, as ConvertType does.
struct FullDecoder {
    static constexpr bool kHasColor = true;
    static constexpr bool kRecords = true;
    const uint8_t* p;
    uint32_t nLeft;
    bool Next(float* xyz, uint32_t& nColor)
    {
        if (nLeft == 0) {
            return false;
        }
        xyz[0] = LoadF32(p);
        xyz[1] = LoadF32(p + 4);
        xyz[2] = LoadF32(p + 8);
        nColor = LoadU32(p + 12);
        p += 16;
        --nLeft;
        return true;
    }
};

// 8 bytes per point, holding y and z. x is zero here; ConvertT later adds the travel to it.
struct ProfileDecoder {
    static constexpr bool kHasColor = false;
    static constexpr bool kRecords = true;
    const uint8_t* p;
    uint32_t nLeft;
    bool Next(float* xyz, uint32_t& nColor)
    {
        if (nLeft == 0) {
            return false;
        }
        xyz[0] = 0.0f;
        xyz[1] = LoadF32(p);
        xyz[2] = LoadF32(p + 4);
        nColor = 0;
        p += 8;
        --nLeft;
        return true;
    }
};

// Bits are numbered from bit 0 of the first byte upward through little-endian bytes.
inline uint32_t GetBits(const uint8_t* p, size_t nBit, int nCount)
{
    // Reads just the bytes the field touches: 11 bits from bit 12 start in byte 1 with shift 4 and
    // need (4 + 11 + 7) >> 3 = 2 bytes. The widest field used here, 24 bits, spans at most 4
    // bytes.
    uint64_t v = 0;
    const size_t nFirst = nBit >> 3;
    const int nShift = static_cast<int>(nBit & 7);
    const int nBytes = (nShift + nCount + 7) >> 3;
    for (int i = 0; i < nBytes; ++i) {
        v |= static_cast<uint64_t>(p[nFirst + i]) << (8 * i);
    }
    return static_cast<uint32_t>((v >> nShift) & ((uint64_t(1) << nCount) - 1));
}

// Flips the sign bit and subtracts its weight: with 11 bits, 0x7FF becomes 0x3FF - 0x400 = -1 and
// 0x3FF becomes 0x7FF - 0x400 = 1023. Bits above nBits must be clear, as GetBits leaves them.
inline int32_t SignExtend(uint32_t v, int nBits)
{
    const uint32_t m = uint32_t(1) << (nBits - 1);
    return static_cast<int32_t>((v ^ m) - m);
}

// A bit stream of absolute and difference records. The leading bit tells them apart: 1 means 72
// bits (1 + 23 + 24 + 24) with full coordinates, 0 means 36 bits (1 + 11 + 11 + 13) added to the
// previous point. x, y and z carry that point from call to call, so each record has to be decoded
// in order, even if its point is dropped later. The absolute z has no sign, unlike x and y.
struct CompressedDecoder {
    static constexpr bool kHasColor = false;
    static constexpr bool kRecords = false;
    const uint8_t* p;
    size_t nBits;  // bits of the stream
    size_t nPos = 0;
    uint32_t nLeft;
    int64_t x = 0;
    int64_t y = 0;
    int64_t z = 0;
    bool Next(float* xyz, uint32_t& nColor)
    {
        if (nLeft == 0 || nPos >= nBits) {
            return false;
        }
        if (GetBits(p, nPos, 1) != 0) {
            if (nBits - nPos < 72) {
                return false;  // a cut record ends the stream
            }
            x = SignExtend(GetBits(p, nPos + 1, 23), 23);
            y = SignExtend(GetBits(p, nPos + 24, 24), 24);
            z = GetBits(p, nPos + 48, 24);
            nPos += 72;
        } else {
            if (nBits - nPos < 36) {
                return false;
            }
            x += SignExtend(GetBits(p, nPos + 1, 11), 11);
            y += SignExtend(GetBits(p, nPos + 12, 11), 11);
            z += SignExtend(GetBits(p, nPos + 23, 13), 13);
            nPos += 36;
        }
        // 1/256: a stored 384 gives 1.5.
        constexpr float kScale = 0.00390625f;
        xyz[0] = static_cast<float>(x) * kScale;
        xyz[1] = static_cast<float>(y) * kScale;
        xyz[2] = static_cast<float>(z) * kScale;
        nColor = 0;
        --nLeft;
        return true;
    }
};

// ---- output records by type ----

template <int Type>
struct OutTraits;

template <>
struct OutTraits<0> {
    using Rec3 = SQxLd3DPosition;
    using Rec2 = SQxLd2DPosition;
    // kIndex marks records with an nIndex, which ConvertT sets once the point has its final slot.
    static constexpr bool kIndex = true;
    // ConvertT writes through this as an array of three, so the coordinates must stay adjacent and
    // in x, y, z order.
    static double* Xyz(Rec3& r) { return &r.dX; }
};
template <>
struct OutTraits<1> {
    using Rec3 = SQxLd3DPointF;
    using Rec2 = SQxLd2DPointPair;
    static constexpr bool kIndex = false;
    static float* Xyz(Rec3& r) { return &r.fX; }
};
template <>
struct OutTraits<2> {
    using Rec3 = SQxLd3DPointFPad;
    using Rec2 = SQxLd2DPointPair;
    static constexpr bool kIndex = false;
    static float* Xyz(Rec3& r) { return &r.fX; }
};
template <>
struct OutTraits<3> {
    using Rec3 = SQxLd3DPointFColor;
    using Rec2 = SQxLd2DPointPair;
    static constexpr bool kIndex = false;
    static float* Xyz(Rec3& r) { return &r.fX; }
};
template <>
struct OutTraits<4> : OutTraits<3> {};
template <>
struct OutTraits<5> {
    using Rec3 = SQxLd3DPointFColorIntensity;
    using Rec2 = SQxLd2DPointPair;
    static constexpr bool kIndex = false;
    static float* Xyz(Rec3& r) { return &r.fX; }
};
template <>
struct OutTraits<6> {
    using Rec3 = SQxLd3DPointDColor;
    using Rec2 = SQxLd2DPointPair;
    static constexpr bool kIndex = false;
    static double* Xyz(Rec3& r) { return &r.dX; }
};
template <>
struct OutTraits<7> : OutTraits<0> {
    using Rec2 = SQxLd2DPositionF;
};

template <class Rec3>
constexpr bool HasColor()
{
    return std::is_same_v<Rec3, SQxLd3DPointFColor> || std::is_same_v<Rec3, SQxLd3DPointFColorIntensity> ||
           std::is_same_v<Rec3, SQxLd3DPointDColor>;
}

// Integer pixels into a 2D record.
inline void StorePixels(SQxLd2DPosition& r, const SQxLd2DPoint& l, const SQxLd2DPoint& rt)
{
    r.nLeftX = l.nX;
    r.nLeftY = l.nY;
    r.nRightX = rt.nX;
    r.nRightY = rt.nY;
}
inline void StorePixels(SQxLd2DPointPair& r, const SQxLd2DPoint& l, const SQxLd2DPoint& rt)
{
    r.sLeft = l;
    r.sRight = rt;
}

inline uint32_t LookupColor(const SQxPointColorImage* pImage, int32_t nColumn, int32_t nRow, uint32_t nColor)
{
    // Without a three-byte image the colour passed in stands; a pixel outside the image gives 0
    // instead.
    if (pImage == nullptr || pImage->pPixels == nullptr || !pImage->bThreeBytes) {
        return nColor;
    }
    // 64-bit differences, so extreme pixel values from the projection cannot overflow. With nOriX
    // 100, column 102 gives c = 2 and reads bytes 6 to 8 of the row, the first going to bits 16 to
    // 23.
    const int64_t c = int64_t(nColumn) - pImage->nOriX;
    const int64_t l = int64_t(nRow) - pImage->nOriY;
    if (c < 0 || l < 0 || c >= pImage->nWidth || l >= pImage->nHeight) {
        return 0;
    }
    const uint8_t* px = pImage->pPixels + l * pImage->nPitch + 3 * c;
    return (uint32_t(px[0]) << 16) | (uint32_t(px[1]) << 8) | uint32_t(px[2]);
}

template <int Type, class Decoder>
int32_t ConvertT(Decoder dec, const SQxRawPoints& raw, const SQxPointConvertInputs& in,
                 SQxPointConvertOutputs& out)
{
    using Tr = OutTraits<Type>;
    using Rec3 = typename Tr::Rec3;
    using Rec2 = typename Tr::Rec2;
    using Prec = QxPointTypePrecision<Type>;
    using S = typename Prec::Scalar;
    constexpr EQxTransformPrecision P = Prec::kPrecision;
    constexpr bool kFloatPixels = Prec::kFloatPixels;
    constexpr bool kColor = HasColor<Rec3>();
    constexpr bool kIntensity = std::is_same_v<Rec3, SQxLd3DPointFColorIntensity>;
    using Row = std::conditional_t<kFloatPixels, float, int32_t>;

    Rec3* const p3 = static_cast<Rec3*>(out.p3D);
    Rec2* const p2 = static_cast<Rec2*>(out.p2D);
    const SQxPointConvertParam& cp = *in.pParam;
    const SQxLaserResultAfterProcParam& ap = *in.pAfterProc;
    const double* q = cp.dQMatrix;
    const int32_t o = cp.nRightImageOffset;
    const bool bPreIdentity = cp.bPreMatrixIdentity;
    const bool bOrder = ap.bFillPoint;
    const int32_t nFirstRow = ap.nColumnBegin;
    const int32_t nEndRow = ap.nColumnEnd;
    const S offsetX = static_cast<S>(ap.dTotleStep);
    const S zMin = static_cast<S>(1e-7);
    const uint32_t nMax = QxPointConvertMaxRecords(ap, raw.nPointCount);

    uint32_t nCount = 0;
    // For ordered output: the next row without a record. Slot n stands for row nFirstRow + n, so
    // nNext - nFirstRow equals nCount after each placed point.
    Row nNext = static_cast<Row>(nFirstRow);
    uint32_t nPart1 = 0;
    uint32_t nPart2 = 0;
    // Points go through in chunks: decoded into arrays, projected and transformed in passes
    // the compiler vectorises, then placed one by one.
    constexpr uint32_t kChunk = 256;
    S aX[kChunk];
    S aY[kChunk];
    S aZ[kChunk];
    S aPinX[kChunk];
    S aPinY[kChunk];
    S aPinZ[kChunk];
    uint32_t aColor[kChunk];
    uint32_t aRawIndex[kChunk];
    S aOutX[kChunk];
    S aOutY[kChunk];
    S aOutZ[kChunk];
    bool aDrop[kChunk];
    Row aLeftX[kChunk];
    Row aLeftY[kChunk];
    Row aRightX[kChunk];
    const bool bDoubledColumn = in.bBin && in.bCMode && bPreIdentity;
    // Inputs the placement reads, as locals.
    const bool bGrey = in.bGreyColor;
    const bool bColorPixels = !kFloatPixels && bPreIdentity && !bDoubledColumn && in.bColorFromImage;
    const QxColorPixelFn pfnColorPixel = in.pfnColorPixel;
    void* const pColorPixelContext = in.pColorPixelContext;
    const SQxPointColorImage* const pColorImage = in.pColorImage;
    const SQxHeightCompensation* const pCompensation = in.pCompensation;
    const int32_t nCompensation = in.nCompensationCount;
    const bool bFlipY = ap.nYFlipMode == 1;
    const bool bKeepFront = ap.bKeepFrontPoint;
    const bool bProfileParts = raw.bProfile;
    const uint32_t nFirstPartSize = raw.nFirstPartSize;
    // aDrop is filled under this condition alone, so it must be tested before aDrop is read.
    const bool bMayDrop = ap.bEnableTransform || ap.nFilterFlags != 0;
    const bool bPlainPlacement = !bOrder && !bMayDrop && nCompensation <= 0 && !bFlipY;
    float fRaw[3];
    uint32_t nRawColor = 0;
    uint32_t nRawIndex = 0;
    bool bFull = false;
    while (!bFull) {
        uint32_t m = 0;
        // The chunk test comes first, so no point is decoded without room for it. nRawIndex
        // advances for dropped points too, because the part counts need positions in the raw data.
        for (; m < kChunk && dec.Next(fRaw, nRawColor); ++nRawIndex) {
            if constexpr (Decoder::kRecords) {
                if (fRaw[2] < 0.0f) {
                    continue;
                }
            }
            // Negative, zero and tiny z up to 1e-7 are dropped before any matrix is applied, so
            // the test is on the raw height.
            if (static_cast<S>(fRaw[2]) <= zMin) {
                continue;
            }
            aX[m] = static_cast<S>(fRaw[0]);
            aY[m] = static_cast<S>(fRaw[1]);
            aZ[m] = static_cast<S>(fRaw[2]);
            aColor[m] = nRawColor;
            aRawIndex[m] = nRawIndex;
            ++m;
        }
        // The loop above stops short of a full chunk just at the end of the data, so an empty
        // chunk means that nothing is left; a partly filled one is still processed.
        if (m == 0) {
            break;
        }
        // Projection input: the point, through the pre-matrix when it is not the identity;
        // in bin mode its y is doubled. Neither changes the 3D record.
        const S* pPinX = aX;
        const S* pPinY = aY;
        const S* pPinZ = aZ;
        if (!bPreIdentity || in.bBin) {
            std::copy_n(aX, m, aPinX);
            std::copy_n(aY, m, aPinY);
            std::copy_n(aZ, m, aPinZ);
            if (!bPreIdentity) {
                TransformPointsByMatrix<P>(aPinX, aPinY, aPinZ, m, cp.dPreMatrix);
            }
            if (in.bBin) {
                for (uint32_t k = 0; k < m; ++k) {
                    aPinY[k] = static_cast<S>(aPinY[k] * 2);
                }
            }
            pPinX = aPinX;
            pPinY = aPinY;
            pPinZ = aPinZ;
        }
        if constexpr (kFloatPixels) {
            if (bDoubledColumn) {
                QxTransformDetail::ProjectFloatBatch<true>(q, pPinX, pPinY, pPinZ, m, aLeftX, aLeftY, aRightX, o);
            } else {
                QxTransformDetail::ProjectFloatBatch<false>(q, pPinX, pPinY, pPinZ, m, aLeftX, aLeftY, aRightX, o);
            }
        } else {
            if (bDoubledColumn) {
                QxTransformDetail::ProjectIntBatch<true>(q, pPinX, pPinY, pPinZ, m, aLeftX, aLeftY, aRightX, o);
            } else {
                QxTransformDetail::ProjectIntBatch<false>(q, pPinX, pPinY, pPinZ, m, aLeftX, aLeftY, aRightX, o);
            }
        }

        // The output coordinates: the record's point through the convert, post and
        // after-processing transforms and the travel, chunk by chunk.
        std::copy_n(aX, m, aOutX);
        std::copy_n(aY, m, aOutY);
        std::copy_n(aZ, m, aOutZ);
        if (cp.bConvertMatrixUsed) {
            TransformPointsByMatrix<P>(aOutX, aOutY, aOutZ, m, cp.dConvertMatrix);
        }
        if (cp.bPostMatrixEnabled) {
            TransformPointsByMatrix<P>(aOutX, aOutY, aOutZ, m, cp.dPostMatrix);
        }
        if (ap.bEnableTransform) {
            TransformLaserPoints<P>(aOutX, aOutY, aOutZ, m, ap.dRotateMatrix, ap.dBaseHeight, ap.dScaleZ, 0.0);
        }
        // Added outside the transforms, so x gets the travel with all of them switched off too,
        // and before the filter, which sees the moved x.
        for (uint32_t k = 0; k < m; ++k) {
            aOutX[k] = static_cast<S>(aOutX[k] + offsetX);
        }
        if (bMayDrop) {
            // The filter sees z before height compensation and y before the flip, both of which
            // happen at placement.
            for (uint32_t k = 0; k < m; ++k) {
                const S pt[3] = {aOutX[k], aOutY[k], aOutZ[k]};
                aDrop[k] = IsLaserPointFiltered<P>(ap, pt);
            }
        }

        // The record's point, colour and pixels; everything it reads is a local, so stores to
        // the outputs do not make the compiler read the inputs again.
        const auto fnWrite = [&](uint32_t k, Rec3& r3, Rec2& r2) {
            S* pt = Tr::Xyz(r3);
            pt[0] = aOutX[k];
            pt[1] = aOutY[k];
            pt[2] = aOutZ[k];
            // The records lie in pooled memory: a field left unwritten would hand the host
            // whatever an earlier frame left there.
            if constexpr (std::is_same_v<Rec3, SQxLd3DPosition> || std::is_same_v<Rec3, SQxLd3DPointFPad>) {
                r3.reserved = 0;
            }
            if constexpr (kColor) {
                uint32_t nColor = 0;
                float fIntensity = 0.0f;
                if constexpr (Decoder::kHasColor) {
                    const uint32_t nRawColorK = aColor[k];
                    // For a raw word of 0x80402010, grey gives colour 0x10 and intensity 16;
                    // otherwise the colour is 0x402010 and the intensity 128, from the top byte.
                    if (bGrey) {
                        nColor = nRawColorK & 0xFFu;
                        fIntensity = static_cast<float>(nColor);
                    } else {
                        nColor = nRawColorK & 0xFFFFFFu;
                        fIntensity = static_cast<float>(nRawColorK >> 24);
                    }
                }
                r3.nColor = nColor;
                if constexpr (kIntensity) {
                    r3.fIntensity = fIntensity;
                }
            }
            if constexpr (kFloatPixels) {
                r2.fLeftX = aLeftX[k];
                r2.fLeftY = aLeftY[k];
                r2.fRightX = aRightX[k];
                r2.fRightY = aLeftY[k];
            } else {
                SQxLd2DPoint l{aLeftX[k], aLeftY[k]};
                SQxLd2DPoint rt{aRightX[k], aLeftY[k]};
                if (bColorPixels) {
                    // The row is the projection's; the pixels place the point in the colour image.
                    const S raw3[3] = {aX[k], aY[k], aZ[k]};
                    // The callback is given just the left pixel to set, so the right one is
                    // zeroed. Without it the untransformed point is projected, in bin mode with y
                    // not doubled.
                    if (pfnColorPixel != nullptr) {
                        float fPoint[3] = {float(raw3[0]), float(raw3[1]), float(raw3[2])};
                        pfnColorPixel(pColorPixelContext, fPoint, l);
                        rt = {0, 0};
                    } else {
                        StereoProject3DTo2D(q, raw3, l, rt, o);
                    }
                    if constexpr (kColor) {
                        r3.nColor = LookupColor(pColorImage, l.nX, l.nY, r3.nColor);
                    }
                }
                StorePixels(r2, l, rt);
            }
        };
        // Counts points that took a new record, by raw position: with a first part of 300, raw
        // point 299 counts for part 1 and 300 for part 2, whatever was dropped before.
        const auto fnCountPart = [&](uint32_t i) {
            if (bProfileParts) {
                if (i < nFirstPartSize) {
                    ++nPart1;
                } else {
                    ++nPart2;
                }
            }
        };
        if (bPlainPlacement) {
            // Nothing dropped, moved or changed after the write: every point takes the next record.
            const uint32_t nTake = std::min(m, nMax - nCount);
            for (uint32_t k = 0; k < nTake; ++k) {
                fnWrite(k, p3[nCount + k], p2[nCount + k]);
                if constexpr (Tr::kIndex) {
                    p3[nCount + k].nIndex = static_cast<int32_t>(nCount + k);
                    p2[nCount + k].nIndex = static_cast<int32_t>(nCount + k);
                }
                fnCountPart(aRawIndex[k]);
            }
            nCount += nTake;
            bFull = nTake < m;
            continue;
        }

        for (uint32_t k = 0; k < m; ++k) {
            const uint32_t i = aRawIndex[k];
            if (nCount >= nMax) {
                bFull = true;  // never reached within the documented limits; bounds the arrays
                break;
            }
            Rec3& r3 = p3[nCount];
            Rec2& r2 = p2[nCount];
            S* pt = Tr::Xyz(r3);
            // Written into the next free slot before it is known whether the point stays. A
            // continue below leaves nCount alone, and the next point overwrites the slot.
            fnWrite(k, r3, r2);
            const Row row = aLeftY[k];

            if (bMayDrop && aDrop[k]) {
                continue;
            }
            for (int32_t c = 0; c < nCompensation; ++c) {
                const SQxHeightCompensation& e = pCompensation[c];
                // Lower bound included, upper excluded, and the first matching band ends the
                // search. With +5 for 10 to 20 and again for 20 to 30, z = 18 becomes 23 and is
                // not raised a second time.
                if (static_cast<S>(e.fLowerZ) <= pt[2] && pt[2] < static_cast<S>(e.fUpperZ)) {
                    pt[2] = static_cast<S>(pt[2] + static_cast<S>(e.fCorrection));
                    break;
                }
            }
            if (bFlipY) {
                pt[1] = -pt[1];
            }

            if (bOrder) {
                // Written as a negation so that a float row that is not a number is refused too.
                // nEndRow itself lies outside.
                if (!(row >= static_cast<Row>(nFirstRow) && row < static_cast<Row>(nEndRow))) {
                    continue;
                }
                if (row < nNext) {
                    // The row has its record already: the nearer (or farther) point wins.
                    const int64_t nAt64 = static_cast<int64_t>(row - static_cast<Row>(nFirstRow));
                    if (nAt64 < 0 || nAt64 >= static_cast<int64_t>(nCount)) {
                        continue;  // float rows far from zero lose whole rows; stay inside
                    }
                    const uint32_t nAt = static_cast<uint32_t>(nAt64);
                    Rec3& old3 = p3[nAt];
                    const S zOld = Tr::Xyz(old3)[2];
                    const bool bWins = bKeepFront ? pt[2] < zOld : pt[2] > zOld;
                    if (bWins) {
                        if constexpr (Tr::kIndex) {
                            // The slot keeps its own index: r3 has not been given one yet, so a
                            // plain copy would bring in whatever the memory held.
                            const int32_t nIndex = old3.nIndex;
                            old3 = r3;
                            p2[nAt] = r2;
                            old3.nIndex = nIndex;
                            p2[nAt].nIndex = nIndex;
                        } else {
                            old3 = r3;
                            p2[nAt] = r2;
                        }
                    }
                    continue;
                }
                // Example: nFirstRow 100, nCount 2, nNext 102, and a point on row 105. The gap is
                // 3, the point moves to slot 5, slots 2 to 4 are zeroed, and nCount ends at 6 with
                // nNext at 106.
                if (row > nNext) {
                    const int64_t nGap64 = static_cast<int64_t>(row - nNext);
                    if (nCount + nGap64 >= nMax) {
                        continue;
                    }
                    const uint32_t nGap = static_cast<uint32_t>(nGap64 > 0 ? nGap64 : 0);
                    // The point moves behind the gap; the gap becomes zero records.
                    p3[nCount + nGap] = r3;
                    p2[nCount + nGap] = r2;
                    // Has to follow the copies, because r3 and r2 refer to the first slot cleared
                    // here.
                    std::memset(static_cast<void*>(p3 + nCount), 0, sizeof(Rec3) * nGap);
                    std::memset(static_cast<void*>(p2 + nCount), 0, sizeof(Rec2) * nGap);
                    nCount += nGap;
                    nNext = static_cast<Row>(nNext + static_cast<Row>(nGap));
                }
                nNext = static_cast<Row>(nNext + 1);
            }
            if constexpr (Tr::kIndex) {
                p3[nCount].nIndex = static_cast<int32_t>(nCount);
                p2[nCount].nIndex = static_cast<int32_t>(nCount);
            }
            fnCountPart(i);
            ++nCount;
        }
    }

    // Ordered output has a record for each row: with rows 100 to 200, end excluded, 100 records
    // stand here even if no point arrived.
    if (bOrder && nCount < nMax) {
        std::memset(static_cast<void*>(p3 + nCount), 0, sizeof(Rec3) * (nMax - nCount));
        std::memset(static_cast<void*>(p2 + nCount), 0, sizeof(Rec2) * (nMax - nCount));
        nCount = nMax;
    }
    const uint32_t nStep = ap.nPointInterval < 1 ? 1u : static_cast<uint32_t>(ap.nPointInterval);
    // Thins in place; nKept never passes k, so no record is overwritten before it is read. With 10
    // records and a step of 3, records 0, 3, 6 and 9 remain, and an nIndex set earlier is not
    // renumbered. The part counts still refer to the unthinned output.
    if (nStep > 1) {
        uint32_t nKept = 0;
        for (uint32_t k = 0; k < nCount; k += nStep, ++nKept) {
            p3[nKept] = p3[k];
            p2[nKept] = p2[k];
        }
        nCount = nKept;
    }
    out.nPart1Kept = static_cast<uint16_t>(nPart1);
    out.nPart2Kept = static_cast<uint16_t>(nPart2);
    return static_cast<int32_t>(nCount);
}

template <int Type>
int32_t ConvertType(const SQxRawPoints& raw, const SQxPointConvertInputs& in, SQxPointConvertOutputs& out)
{
    // Never read past the raw data: a short block bounds the records taken from it.
    if (raw.bProfile) {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(raw.nPointCount, raw.nDataBytes / 8));
        return ConvertT<Type>(ProfileDecoder{raw.pData, n}, raw, in, out);
    }
    if (raw.eCompressType == 0) {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(raw.nPointCount, raw.nDataBytes / 16));
        return ConvertT<Type>(FullDecoder{raw.pData, n}, raw, in, out);
    }
    // The members are filled in declaration order, so the 0 is the start bit. The stream ends at
    // nPointCount points or at the last whole record, whichever comes first.
    CompressedDecoder dec{raw.pData, raw.nDataBytes * 8, 0, raw.nPointCount};
    return ConvertT<Type>(dec, raw, in, out);
}

}  // namespace

uint32_t QxPoint3DRecordSize(int32_t nType)
{
    // Sizes of the Rec3 types in OutTraits, indexed by type; they must change together, or arrays
    // sized from here no longer fit what ConvertT writes.
    static const uint32_t kSizes[8] = {32, 12, 16, 16, 16, 32, 32, 32};
    return nType >= 0 && nType < 8 ? kSizes[nType] : 0;
}

uint32_t QxPoint2DRecordSize(int32_t nType)
{
    return nType == 0 || nType == 7 ? 20 : (nType > 0 && nType < 7 ? 16 : 0);
}

uint32_t QxPointConvertMaxRecords(const SQxLaserResultAfterProcParam& after, uint32_t nRawCount)
{
    // Thinning by nPointInterval does not lower the number, since it runs after all records were
    // placed.
    if (!after.bFillPoint) {
        return nRawCount;
    }
    if (after.nColumnBegin > after.nColumnEnd) {
        return 0;
    }
    // Subtracted in 64 bits, so bounds of opposite sign cannot overflow; 100 to 200 gives 100.
    return static_cast<uint32_t>(int64_t(after.nColumnEnd) - after.nColumnBegin);
}

int32_t QxConvertRawPoints(int32_t nType, const SQxRawPoints& raw, const SQxPointConvertInputs& in,
                           SQxPointConvertOutputs& out)
{
    // Cleared before the checks, so a refused call leaves no old counts behind.
    out.nPart1Kept = 0;
    out.nPart2Kept = 0;
    // Null with a length of zero passes; with bFillPoint it yields zero records for the row range.
    if (raw.pData == nullptr && raw.nDataBytes != 0) {
        return 0;
    }
    if (!raw.bProfile && raw.eCompressType != 0 && raw.eCompressType != 1) {
        return 0;
    }
    // in.pAfterProc here and in.pParam in ConvertT are read without a null test; the caller must
    // set both.
    const SQxLaserResultAfterProcParam& ap = *in.pAfterProc;
    if (ap.bFillPoint && ap.nColumnBegin > ap.nColumnEnd) {
        return 0;
    }
    const uint32_t nMax = QxPointConvertMaxRecords(ap, raw.nPointCount);
    // Arrays that are too small refuse the whole call instead of cutting the output; the 0
    // returned looks the same as no points.
    if (nMax > out.nCapacity || out.p3D == nullptr || out.p2D == nullptr) {
        return 0;
    }
    switch (nType) {
    case 0: return ConvertType<0>(raw, in, out);
    case 1: return ConvertType<1>(raw, in, out);
    case 2: return ConvertType<2>(raw, in, out);
    case 3: return ConvertType<3>(raw, in, out);
    case 4: return ConvertType<4>(raw, in, out);
    case 5: return ConvertType<5>(raw, in, out);
    case 6: return ConvertType<6>(raw, in, out);
    case 7: return ConvertType<7>(raw, in, out);
    default: return 0;
    }
}

uint32_t QxDecodeCompressedPoints(const uint8_t* pData, size_t nBytes, uint32_t nMaxPoints, float* pXYZ)
{
    // Plain decoding without the z test of ConvertT, so n counts every decoded point. pXYZ needs
    // room for 3 * nMaxPoints floats.
    CompressedDecoder dec{pData, nBytes * 8, 0, nMaxPoints};
    uint32_t n = 0;
    uint32_t nColor = 0;
    while (dec.Next(pXYZ + 3 * n, nColor)) {
        ++n;
    }
    return n;
}
