// The calibration-map store: Q10 grids, bilinear lookup, ROI conversion and the rectified
// image made with OpenCV's remap.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "kernel/map_data.h"
#include "kernel/mem_block.h"
#include "kernel/safe.h"
#include "kernel/surface.h"
#include "kernel/surface_pool.h"

namespace {

// A grid of nW x nH entries (scale s) that sends calibrated (x, y) to (a x + dx, y + dy).
QxRef<IQxMemBlock> Grid(uint32_t nW, uint32_t nH, uint32_t nScale, double dA, double dDx, double dDy)
{
    QxRef<IQxMemBlock> pBlock;
    // Each entry takes 8 bytes: a 32-bit x followed by a 32-bit y.
    EXPECT_TRUE(QxCreateCustomMemBlock(nW * nH * 8, pBlock.Out()));
    SQxMemBlockInfo sInfo{};
    EXPECT_TRUE(pBlock->Lock(&sInfo));
    for (uint32_t gy = 0; gy < nH; ++gy) {
        for (uint32_t gx = 0; gx < nW; ++gx) {
            // Q10 stores 1024 for 1.0. Entry gx = 2 at scale 4 with a factor of 1.5 and a shift of
            // 3 is 1.5 * 8 + 3 = 15, stored as 15360. The cast cuts off any fraction beyond Q10,
            // but the grids built here hold whole numbers. The factor stretches x alone; y is just
            // shifted.
            const int32_t x = static_cast<int32_t>((dA * gx * nScale + dDx) * 1024.0);
            const int32_t y = static_cast<int32_t>((gy * nScale + dDy) * 1024.0);
            // Entries run row by row. memcpy writes them through the byte pointer without relying
            // on its alignment.
            std::memcpy(sInfo.pData + 8 * (gy * nW + gx), &x, 4);
            std::memcpy(sInfo.pData + 8 * (gy * nW + gx) + 4, &y, 4);
        }
    }
    pBlock->Unlock();
    return pBlock;
}

QxRef<IQxMapData> MakeMap(uint32_t nSensorW, uint32_t nSensorH, uint32_t nScale, IQxMemBlock* pLeft,
                          IQxMemBlock* pRight)
{
    QxRef<IQxMapDataStore> pStore;
    EXPECT_TRUE(QxCreateMapStore(nSensorW, nSensorH, nScale, nScale, pStore.Out()));
    QxRef<IQxMapData> pMap;
    if (pStore) {
        // The result is not checked here: a refused map comes back as an empty reference, which
        // the callers assert on. They use the map after this function's own store reference has
        // gone.
        pStore->CreateMapData(pLeft, pRight, kQxMapModeFixedQ10, nullptr, pMap.Out());
    }
    return pMap;
}

TEST(MapData, ResolutionAndInterpolatedPoints)
{
    // Scale 4: grid 40 x 30 for a 160 x 120 sensor; left map stretches x by 1.5 around +3.
    QxRef<IQxMemBlock> pLeft = Grid(40, 30, 4, 1.5, 3.0, -2.0);
    QxRef<IQxMemBlock> pRight = Grid(40, 30, 4, 1.0, -5.0, 0.0);
    QxRef<IQxMapData> pMap = MakeMap(160, 120, 4, pLeft.Get(), pRight.Get());
    ASSERT_TRUE(pMap);
    SQxVideoResolution sRes{};
    EXPECT_EQ(pMap->GetResolution(&sRes), 0);
    EXPECT_EQ(sRes.nWidth, 160);
    EXPECT_EQ(sRes.nHeight, 120);
    double dX = 0;
    double dY = 0;
    // (10, 6) lies at grid position (2.5, 1.5). The x entries on either side are 15 and 21, giving
    // 18; the y entries are 2 and 6, giving 4.
    ASSERT_TRUE(pMap->MapPoint(true, 10.0, 6.0, &dX, &dY));  // between grid points: bilinear
    EXPECT_NEAR(dX, 1.5 * 10 + 3.0, 1e-3);
    EXPECT_NEAR(dY, 6.0 - 2.0, 1e-3);
    // The last grid point stands for sensor (156, 116) and maps to (151, 116). The expected (154,
    // 119) shows that the map is continued at its slope past that point, not held at the last
    // entry.
    ASSERT_TRUE(pMap->MapPoint(false, 159.0, 119.0, &dX, &dY));  // beyond the last grid point
    EXPECT_NEAR(dX, 154.0, 1e-3);
    EXPECT_NEAR(dY, 119.0, 1e-3);
    EXPECT_FALSE(pMap->MapPoint(true, NAN, 1.0, &dX, &dY));
}

TEST(MapData, ROIConversionThroughEachMap)
{
    // At scale 1 the grid has one entry per sensor pixel, so the edges below are plain shifts: +8
    // and +4 through the left map, -8 and 0 through the right.
    QxRef<IQxMemBlock> pLeft = Grid(160, 120, 1, 1.0, 8.0, 4.0);
    QxRef<IQxMemBlock> pRight = Grid(160, 120, 1, 1.0, -8.0, 0.0);
    QxRef<IQxMapData> pMap = MakeMap(160, 120, 1, pLeft.Get(), pRight.Get());
    ASSERT_TRUE(pMap);
    const SQxLdROIRect sCalib{10, 74, 20, 100};
    SQxLdROIRect sOut{};
    ASSERT_EQ(pMap->ConvertROI(true, &sCalib, &sOut), 0);
    EXPECT_EQ(sOut.nLeft, 18);
    EXPECT_EQ(sOut.nRight, 82);
    EXPECT_EQ(sOut.nTop, 24);
    EXPECT_EQ(sOut.nBottom, 104);
    ASSERT_EQ(pMap->ConvertROI(false, &sCalib, &sOut), 0);
    EXPECT_EQ(sOut.nLeft, 2);
    EXPECT_EQ(sOut.nRight, 66);
    // Shifted beyond the sensor: clipped.
    const SQxLdROIRect sEdge{150, 160, 110, 120};
    ASSERT_EQ(pMap->ConvertROI(true, &sEdge, &sOut), 0);
    // Unclipped, the right edge would be 160 + 8 = 168 and the bottom 120 + 4 = 124.
    EXPECT_EQ(sOut.nRight, 160);
    EXPECT_EQ(sOut.nBottom, 120);
    // In turn: no width, right edge past 160, left edge below 0, and bottom past 120. A null
    // rectangle, tried last, gives a different code.
    const SQxLdROIRect sBad[] = {{0, 0, 0, 10}, {0, 161, 0, 10}, {-1, 10, 0, 10}, {0, 10, 5, 121}};
    for (const SQxLdROIRect& s : sBad) {
        EXPECT_EQ(pMap->ConvertROI(true, &s, &sOut), -79924);
    }
    EXPECT_EQ(pMap->ConvertROI(true, nullptr, &sOut), -79993);
}

TEST(MapData, StoreRefusesWhatDoesNotFit)
{
    QxRef<IQxMapDataStore> pStore;
    EXPECT_FALSE(QxCreateMapStore(0, 120, 1, 1, pStore.Out()));
    EXPECT_FALSE(QxCreateMapStore(160, 120, 0, 1, pStore.Out()));
    // A scale of 200 is larger than the sensor's width of 160.
    EXPECT_FALSE(QxCreateMapStore(160, 120, 200, 1, pStore.Out()));
    ASSERT_TRUE(QxCreateMapStore(160, 120, 4, 4, pStore.Out()));
    QxRef<IQxMemBlock> pGood = Grid(40, 30, 4, 1.0, 0.0, 0.0);
    // One row short: a 160 x 120 sensor at scale 4 needs 40 x 30 entries, 9600 bytes, and this
    // block asks for 9280.
    QxRef<IQxMemBlock> pShort = Grid(40, 29, 4, 1.0, 0.0, 0.0);
    // A marker that is not null and is not dereferenced, so the null check below proves that a
    // refused call clears the output itself.
    IQxMapData* pIMap = reinterpret_cast<IQxMapData*>(1);
    EXPECT_FALSE(pStore->CreateMapData(pGood.Get(), pShort.Get(), kQxMapModeFixedQ10, nullptr, &pIMap));
    EXPECT_EQ(pIMap, nullptr);
    EXPECT_FALSE(pStore->CreateMapData(pGood.Get(), pGood.Get(), 1, nullptr, &pIMap));
    EXPECT_FALSE(pStore->CreateMapData(pGood.Get(), nullptr, kQxMapModeFixedQ10, nullptr, &pIMap));
    EXPECT_TRUE(pStore->CreateMapData(pGood.Get(), pGood.Get(), kQxMapModeFixedQ10, nullptr, &pIMap));
    // This map is held by a raw pointer, so its reference has to be given back by hand.
    SafeRelease(&pIMap);
}

TEST(MapData, RemapShiftsTheImage)
{
    QxRef<IQxRandomMemBlockPool> pPool;
    ASSERT_TRUE(QxCreateRandomMemPool(10.0, pPool.Out()));
    QxRef<IQxSurfacePool> pSurfaces;
    ASSERT_TRUE(QxCreateSurfacePool(pPool.Get(), pSurfaces.Out()));
    QxRef<IQxMemBlock> pLeft = Grid(64, 48, 1, 1.0, 5.0, 3.0);
    // The same grid serves both sides because the store refuses a missing right map; only the left
    // one is used below.
    QxRef<IQxMapData> pMap = MakeMap(64, 48, 1, pLeft.Get(), pLeft.Get());
    ASSERT_TRUE(pMap);
    // A grey sensor image whose pixel (x, y) holds x + 2y, cut at sensor (2, 1).
    SQxSurfaceDesc sDesc{40, 30, 0, keLdImage_Mono8, 2, 1};
    QxRef<IQxSurface> pSource;
    ASSERT_EQ(QxRequestSurface(pSurfaces.Get(), sDesc, pSource.Out()), 0);
    SQxSurfaceLock sLock{};
    ASSERT_TRUE(pSource->Lock(&sLock));
    for (uint32_t y = 0; y < 30; ++y) {
        for (uint32_t x = 0; x < 40; ++x) {
            // The largest value is 41 + 2 * 30 = 101, so the sum fits a byte and each pixel tells
            // its sensor position.
            sLock.pData[y * sLock.nPitch + x] = static_cast<uint8_t>((x + 2) + 2 * (y + 1));
        }
    }
    pSource->Unlock();
    // The surface's place on the sensor, matching its descriptor: origin (2, 1) and size 40 x 30.
    const SQxLdROIRect sSource{2, 42, 1, 31};
    // With the shift this target needs sensor columns 5..24 and rows 3..12, all inside the source
    // cut, so every output pixel has a source.
    const SQxLdROIRect sTarget{0, 20, 0, 10};
    QxRef<IQxSurface> pOut;
    ASSERT_TRUE(pMap->RemapImage(true, pSource.Get(), &sSource, &sTarget, pSurfaces.Get(), pOut.Out()));
    ASSERT_TRUE(pOut->Lock(&sLock));
    EXPECT_EQ(sLock.nFrameWidth, 20u);
    EXPECT_EQ(sLock.nFrameHeight, 10u);
    // Calibrated (x, y) shows sensor (x + 5, y + 3).
    for (uint32_t y = 0; y < 10; ++y) {
        for (uint32_t x = 0; x < 20; ++x) {
            // Whole-pixel shifts need no blending, so the match is exact. Output (0, 0) is 5 + 2 *
            // 3 = 11, which the source holds in its own pixel (3, 2).
            EXPECT_EQ(sLock.pData[y * sLock.nPitch + x], (x + 5) + 2 * (y + 3)) << x << "," << y;
        }
    }
    pOut->Unlock();
    // One column wider than the 64 the map covers, so the call has to refuse it.
    const SQxLdROIRect sOutside{0, 65, 0, 10};
    EXPECT_FALSE(pMap->RemapImage(true, pSource.Get(), &sSource, &sOutside, pSurfaces.Get(), pOut.Out()));
}

}  // namespace
