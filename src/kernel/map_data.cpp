/*
 * Turns two stored calibration maps into an object that converts points, rectangles and whole
 * images between the calibrated image and a stereo head's sensors. QxCreateMapStore checks the
 * sizes and makes a store; its CreateMapData decodes both memory blocks into float grids and moves
 * them into a CQxMapData. There _Map interpolates between grid points, and MapPoint, ConvertROI
 * and RemapImage are built on it, while FindCalibROI searches the grid points directly. The grids
 * do not change after construction, so the one lock guards just the last answers of FindCalibROI.
 */
#include "kernel/map_data.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstring>
#include <mutex>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "kernel/image_mat.h"
#include "kernel/safe.h"
#include "kernel/surface.h"
#include "kernel/surface_pool.h"

namespace {

constexpr int kNullInput = -79993;
constexpr int kInvalidROI = -79924;
constexpr double kFixedScale = 1024.0;

// Builds the value byte by byte, so neither alignment nor the host's byte order matters. The final
// cast keeps negative positions: bytes 00 06 00 00 give 1536, which is 1.5 pixels after division
// by kFixedScale, and four bytes of FF give -1.
int32_t GetI32LE(const uint8_t* p)
{
    const uint32_t n = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                       (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    return static_cast<int32_t>(n);
}

// One sensor's grid as sensor positions in pixels, row after row.
struct SQxGrid {
    // Point (gx, gy) is at index gy * nGridW + gx in both vectors, which have the same length.
    std::vector<float> vetX;
    std::vector<float> vetY;
};

class CQxMapData final : public IQxMapData {
public:
    CQxMapData(uint32_t nGridW, uint32_t nGridH, uint32_t nScaleX, uint32_t nScaleY, uint32_t nSensorW,
               uint32_t nSensorH, SQxGrid&& sLeft, SQxGrid&& sRight)
        : m_nGridW(nGridW), m_nGridH(nGridH), m_nScaleX(nScaleX), m_nScaleY(nScaleY), m_nSensorW(nSensorW),
          m_nSensorH(nSensorH), m_sLeft(std::move(sLeft)), m_sRight(std::move(sRight))
    {
    }

    int GetResolution(SQxVideoResolution* pResolution) override
    {
        if (pResolution == nullptr) {
            return kNullInput;
        }
        // Can be smaller than the sensor, as the grid size was rounded down: a sensor width of
        // 1000 at scale 16 gives 62 grid columns and a calibrated width of 992.
        pResolution->nWidth = static_cast<int32_t>(m_nGridW * m_nScaleX);
        pResolution->nHeight = static_cast<int32_t>(m_nGridH * m_nScaleY);
        return 0;
    }

    bool MapPoint(bool bLeft, double dX, double dY, double* pdSensorX, double* pdSensorY) override
    {
        // A non-finite value must not reach _Map, where it would be cast to an integer. Finite
        // points outside the calibrated image are let through and extrapolated.
        if (pdSensorX == nullptr || pdSensorY == nullptr || !std::isfinite(dX) || !std::isfinite(dY)) {
            return false;
        }
        _Map(bLeft ? m_sLeft : m_sRight, dX, dY, pdSensorX, pdSensorY);
        return true;
    }

    // Maps the border pixels alone, so the work grows with the rectangle's perimeter and not with
    // its area. A rectangle that maps wholly off the sensor still returns 0, with an output
    // clipped to zero width or height.
    int ConvertROI(bool bLeft, const SQxLdROIRect* pCalibROI, SQxLdROIRect* pSensorROI) override
    {
        if (pCalibROI == nullptr || pSensorROI == nullptr) {
            return kNullInput;
        }
        const SQxLdROIRect& s = *pCalibROI;
        if (!_Inside(s)) {
            return kInvalidROI;
        }
        const SQxGrid& sGrid = bLeft ? m_sLeft : m_sRight;
        // Starting from the infinities lets the first point set all four bounds; _Inside has ruled
        // out an empty rectangle, so there is at least one.
        double dMinX = INFINITY, dMaxX = -INFINITY, dMinY = INFINITY, dMaxY = -INFINITY;
        auto fnTake = [&](int32_t x, int32_t y) {
            double dX = 0.0;
            double dY = 0.0;
            _Map(sGrid, x, y, &dX, &dY);
            dMinX = std::min(dMinX, dX);
            dMaxX = std::max(dMaxX, dX);
            dMinY = std::min(dMinY, dY);
            dMaxY = std::max(dMaxY, dY);
        };
        // nRight and nBottom are exclusive, hence the - 1 for the last column and row. The corners
        // are taken twice, which does not change a minimum or maximum.
        for (int32_t x = s.nLeft; x < s.nRight; ++x) {
            fnTake(x, s.nTop);
            fnTake(x, s.nBottom - 1);
        }
        for (int32_t y = s.nTop; y < s.nBottom; ++y) {
            fnTake(s.nLeft, y);
            fnTake(s.nRight - 1, y);
        }
        // Clamps while still a double, because an extrapolated position may not fit an int32_t.
        auto fnClip = [](double d, uint32_t nMax) {
            return static_cast<int32_t>(std::clamp(d, 0.0, static_cast<double>(nMax)));
        };
        pSensorROI->nLeft = fnClip(std::floor(dMinX), m_nSensorW);
        // The exclusive edge is one past the pixel that holds the maximum: both 99.0 and 99.3 give
        // 100, where rounding up would give 99 for the first and lose that pixel.
        pSensorROI->nRight = fnClip(std::floor(dMaxX) + 1.0, m_nSensorW);
        pSensorROI->nTop = fnClip(std::floor(dMinY), m_nSensorH);
        pSensorROI->nBottom = fnClip(std::floor(dMaxY) + 1.0, m_nSensorH);
        return 0;
    }

    int FindCalibROI(bool bLeft, const SQxLdROIRect* pSensorROI, SQxLdROIRect* pCalibROI) override
    {
        if (pSensorROI == nullptr || pCalibROI == nullptr) {
            return kNullInput;
        }
        const SQxLdROIRect s = *pSensorROI;
        // An empty rectangle returns before the output or the kept answer is touched, unlike a
        // search that finds nothing, which zeroes the output.
        if (s.nLeft >= s.nRight || s.nTop >= s.nBottom) {
            return kInvalidROI;
        }
        SQxLastFind& sLast = m_sLastFind[bLeft ? 0 : 1];
        {
            // The lock covers the lookup and later the store, not the search between them. Two
            // threads may thus search at once and the later one overwrites the kept answer, which
            // stays correct because question and answer are stored together.
            std::lock_guard<std::mutex> guard(m_oFindLock);
            if (sLast.bValid && std::memcmp(&sLast.sSensor, &s, sizeof(s)) == 0) {
                *pCalibROI = sLast.sCalib;
                return sLast.nResult;
            }
        }
        const SQxGrid& sGrid = bLeft ? m_sLeft : m_sRight;
        // nMaxX stays -1 when no grid point lands in the rectangle, and is tested for that below.
        int64_t nMinX = INT64_MAX, nMaxX = -1, nMinY = INT64_MAX, nMaxY = -1;
        for (uint32_t gy = 0; gy < m_nGridH; ++gy) {
            for (uint32_t gx = 0; gx < m_nGridW; ++gx) {
                const size_t k = static_cast<size_t>(gy) * m_nGridW + gx;
                const float fX = sGrid.vetX[k];
                const float fY = sGrid.vetY[k];
                if (fX >= float(s.nLeft) && fX < float(s.nRight) && fY >= float(s.nTop) && fY < float(s.nBottom)) {
                    nMinX = std::min<int64_t>(nMinX, gx);
                    nMaxX = std::max<int64_t>(nMaxX, gx);
                    nMinY = std::min<int64_t>(nMinY, gy);
                    nMaxY = std::max<int64_t>(nMaxY, gy);
                }
            }
        }
        SQxLdROIRect sCalib{};
        int nResult = kInvalidROI;
        if (nMaxX >= 0) {
            const int64_t nW = int64_t(m_nGridW) * m_nScaleX;
            const int64_t nH = int64_t(m_nGridH) * m_nScaleY;
            sCalib.nLeft = static_cast<int32_t>(nMinX * m_nScaleX);
            // The last point brings its whole cell: at scale 8, hits in grid columns 3 to 5 give a
            // left edge of 24 and a right edge of 48.
            sCalib.nRight = static_cast<int32_t>(std::min<int64_t>((nMaxX + 1) * m_nScaleX, nW));
            sCalib.nTop = static_cast<int32_t>(nMinY * m_nScaleY);
            sCalib.nBottom = static_cast<int32_t>(std::min<int64_t>((nMaxY + 1) * m_nScaleY, nH));
            nResult = 0;
        }
        std::lock_guard<std::mutex> guard(m_oFindLock);
        // A failed search is kept too, so asking again for a rectangle with no grid points does
        // not repeat the scan.
        sLast = {true, s, sCalib, nResult};
        *pCalibROI = sCalib;
        return nResult;
    }

    // Computes a source position for each target pixel, lets cv::remap sample there, then copies
    // the result into a surface from the pool. *ppIOut stays null on each failure after the first
    // check.
    bool RemapImage(bool bLeft, IQxSurface* pISource, const SQxLdROIRect* pSource, const SQxLdROIRect* pTarget,
                    IQxSurfacePool* pIPool, IQxSurface** ppIOut) override
    {
        if (ppIOut == nullptr) {
            return false;
        }
        *ppIOut = nullptr;
        if (pISource == nullptr || pSource == nullptr || pTarget == nullptr || !_Inside(*pTarget)) {
            return false;
        }
        const int nW = pTarget->nRight - pTarget->nLeft;
        const int nH = pTarget->nBottom - pTarget->nTop;
        cv::Mat oMapX(nH, nW, CV_32FC1);
        cv::Mat oMapY(nH, nW, CV_32FC1);
        const SQxGrid& sGrid = bLeft ? m_sLeft : m_sRight;
        for (int y = 0; y < nH; ++y) {
            float* pX = oMapX.ptr<float>(y);
            float* pY = oMapY.ptr<float>(y);
            for (int x = 0; x < nW; ++x) {
                double dX = 0.0;
                double dY = 0.0;
                _Map(sGrid, pTarget->nLeft + x, pTarget->nTop + y, &dX, &dY);
                // cv::remap counts from the first pixel of the source image, not of the sensor:
                // sensor column 700.25 with a source starting at 640 becomes 60.25.
                pX[x] = static_cast<float>(dX - pSource->nLeft);
                pY[x] = static_cast<float>(dY - pSource->nTop);
            }
        }
        QxImageMat::CQxLockedSurface oSource(pISource);
        if (!oSource.IsValid()) {
            return false;
        }
        cv::Mat oRemapped;
        cv::remap(oSource.Mat(), oRemapped, oMapX, oMapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
        // The new surface takes the source's pixel format and carries the target's left and top in
        // the calibrated image.
        SQxSurfaceDesc sDesc{static_cast<uint32_t>(nW), static_cast<uint32_t>(nH), 0, oSource.Desc().eSurfaceFormat,
                             static_cast<uint32_t>(pTarget->nLeft), static_cast<uint32_t>(pTarget->nTop)};
        QxRef<IQxSurface> pOut;
        if (QxRequestSurface(pIPool, sDesc, pOut.Out()) != 0 || !pOut) {
            return false;
        }
        {
            QxImageMat::CQxLockedSurface oTarget(pOut.Get());
            // Size and type must agree before copyTo, which otherwise would not write into the
            // surface's own memory.
            if (!oTarget.IsValid() || oTarget.Mat().type() != oRemapped.type() ||
                oTarget.Mat().size() != oRemapped.size()) {
                return false;
            }
            oRemapped.copyTo(oTarget.Mat());
        }
        *ppIOut = pOut.Detach();
        return true;
    }

private:
    // Also rejects empty rectangles, which the callers rely on. Grid size times scale is at most
    // the sensor size, so the 32-bit products cannot overflow.
    bool _Inside(const SQxLdROIRect& s) const
    {
        return s.nLeft >= 0 && s.nLeft < s.nRight && static_cast<int64_t>(s.nRight) <= m_nGridW * m_nScaleX &&
               s.nTop >= 0 && s.nTop < s.nBottom && static_cast<int64_t>(s.nBottom) <= m_nGridH * m_nScaleY;
    }

    // Bilinear inside the grid, linear continuation of the last cell beyond it.
    void _Map(const SQxGrid& sGrid, double dX, double dY, double* pdX, double* pdY) const
    {
        const double fx = dX / m_nScaleX;
        const double fy = dY / m_nScaleY;
        const int64_t nMaxX = std::max<int64_t>(0, static_cast<int64_t>(m_nGridW) - 2);
        const int64_t nMaxY = std::max<int64_t>(0, static_cast<int64_t>(m_nGridH) - 2);
        // Held to the start of the last full cell, so that a point beyond it continues that cell's
        // slope. With 4 columns at scale 8, x = 20 gives fx 2.5, x0 2 and tx 0.5; x = 28 gives fx
        // 3.5, x0 still 2 and tx 1.5.
        const int64_t x0 = std::clamp<int64_t>(static_cast<int64_t>(std::floor(fx)), 0, nMaxX);
        const int64_t y0 = std::clamp<int64_t>(static_cast<int64_t>(std::floor(fy)), 0, nMaxY);
        const int64_t x1 = std::min<int64_t>(x0 + 1, m_nGridW - 1);
        const int64_t y1 = std::min<int64_t>(y0 + 1, m_nGridH - 1);
        // A grid of one column has x1 equal to x0 and no slope to follow, so its value holds for
        // every x; a single row works the same way.
        const double tx = x1 == x0 ? 0.0 : fx - static_cast<double>(x0);
        const double ty = y1 == y0 ? 0.0 : fy - static_cast<double>(y0);
        auto fnAt = [&](const std::vector<float>& vet, int64_t x, int64_t y) {
            return static_cast<double>(vet[static_cast<size_t>(y * m_nGridW + x)]);
        };
        auto fnLerp = [&](const std::vector<float>& vet) {
            const double dTop = fnAt(vet, x0, y0) + (fnAt(vet, x1, y0) - fnAt(vet, x0, y0)) * tx;
            const double dBottom = fnAt(vet, x0, y1) + (fnAt(vet, x1, y1) - fnAt(vet, x0, y1)) * tx;
            return dTop + (dBottom - dTop) * ty;
        };
        *pdX = fnLerp(sGrid.vetX);
        *pdY = fnLerp(sGrid.vetY);
    }

    // Grid sizes and scales are at least 1, which QxCreateMapStore ensures; _Map divides by the
    // scales and subtracts 1 from the grid sizes.
    const uint32_t m_nGridW, m_nGridH, m_nScaleX, m_nScaleY, m_nSensorW, m_nSensorH;
    const SQxGrid m_sLeft, m_sRight;
    // A swinging head asks for the same source rectangle frame after frame.
    struct SQxLastFind {
        bool bValid = false;
        SQxLdROIRect sSensor{};
        SQxLdROIRect sCalib{};
        int nResult = 0;
    };
    std::mutex m_oFindLock;
    // Index 0 is the left map, 1 the right, so questions that alternate between the sensors do not
    // push each other out.
    SQxLastFind m_sLastFind[2];
};

class CQxMapDataStore final : public IQxMapDataStore {
public:
    CQxMapDataStore(uint32_t nSensorW, uint32_t nSensorH, uint32_t nScaleX, uint32_t nScaleY)
        : m_nSensorW(nSensorW), m_nSensorH(nSensorH), m_nScaleX(nScaleX), m_nScaleY(nScaleY)
    {
    }

    bool CreateMapData(IQxMemBlock* pILeft, IQxMemBlock* pIRight, int32_t nMode, IQxRandomMemBlockPool*,
                       IQxMapData** ppIMapData) override
    {
        if (ppIMapData == nullptr) {
            return false;
        }
        *ppIMapData = nullptr;
        if (nMode != kQxMapModeFixedQ10 || pILeft == nullptr || pIRight == nullptr) {
            return false;
        }
        const uint32_t nGridW = m_nSensorW / m_nScaleX;
        const uint32_t nGridH = m_nSensorH / m_nScaleY;
        SQxGrid sLeft;
        SQxGrid sRight;
        // Both grids must load before an object is made, so a map object has two full grids.
        if (!_Load(pILeft, nGridW, nGridH, sLeft) || !_Load(pIRight, nGridW, nGridH, sRight)) {
            return false;
        }
        *ppIMapData = new CQxMapData(nGridW, nGridH, m_nScaleX, m_nScaleY, m_nSensorW, m_nSensorH, std::move(sLeft),
                                     std::move(sRight));
        return true;
    }

private:
    // Decodes one block into sGrid while it is locked. A failed lock or a short block returns
    // false and leaves sGrid as it was.
    static bool _Load(IQxMemBlock* pIBlock, uint32_t nGridW, uint32_t nGridH, SQxGrid& sGrid)
    {
        const uint64_t nPoints = static_cast<uint64_t>(nGridW) * nGridH;
        SQxMemBlockInfo sInfo{};
        if (!pIBlock->Lock(&sInfo)) {
            return false;
        }
        // Dividing the length avoids overflow in points times entry size. A 4 x 3 grid needs 12
        // entries, so 96 bytes are enough and 95, which hold 11 whole entries, are not.
        const bool bEnough = sInfo.pData != nullptr && sInfo.nLength / kQxMapEntryBytes >= nPoints;
        if (bEnough) {
            sGrid.vetX.resize(nPoints);
            sGrid.vetY.resize(nPoints);
            for (uint64_t i = 0; i < nPoints; ++i) {
                const uint8_t* p = sInfo.pData + i * kQxMapEntryBytes;
                sGrid.vetX[i] = static_cast<float>(GetI32LE(p) / kFixedScale);
                sGrid.vetY[i] = static_cast<float>(GetI32LE(p + 4) / kFixedScale);
            }
        }
        // Reached for short blocks as well, so each successful Lock has its Unlock.
        pIBlock->Unlock();
        return bEnough;
    }

    const uint32_t m_nSensorW, m_nSensorH, m_nScaleX, m_nScaleY;
};

}  // namespace

bool QxCreateMapStore(uint32_t nSensorWidth, uint32_t nSensorHeight, uint32_t nScaleX, uint32_t nScaleY,
                      IQxMapDataStore** ppIStore)
{
    if (ppIStore == nullptr) {
        return false;
    }
    *ppIStore = nullptr;
    // A scale no larger than the sensor gives at least one grid column and row, and a non-zero
    // scale keeps the divisions in CreateMapData and _Map valid.
    if (nSensorWidth == 0 || nSensorHeight == 0 || nScaleX == 0 || nScaleY == 0 || nScaleX > nSensorWidth ||
        nScaleY > nSensorHeight) {
        return false;
    }
    *ppIStore = new CQxMapDataStore(nSensorWidth, nSensorHeight, nScaleX, nScaleY);
    return true;
}
