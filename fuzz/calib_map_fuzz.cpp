// Calibration maps as a head's flash gives them, taken by the map store and used: points and
// rectangles mapped both ways and an image rectified through them. Bytes 0..3: sensor width
// 8 + b0 % 57, height 8 + b1 % 57, scale x 1 + b2 % 4, scale y 1 + b3 % 4; byte 4 the sensor
// rectangles; the rest is the left map, and the right map when byte 4 is odd (the bytes then
// split in half). Each map lies on the heap at its exact size.
#include <cmath>
#include <memory>

#include "fuzz_blocks.h"
#include "kernel/log.h"
#include "kernel/map_data.h"
#include "kernel/safe.h"
#include "kernel/surface_pool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    QxLogUtils::SetLogParam(1, 0);
    if (nSize < 5 || nSize > (1u << 18)) {
        return 0;
    }
    const uint32_t nWidth = 8u + pData[0] % 57u;
    const uint32_t nHeight = 8u + pData[1] % 57u;
    const uint32_t nScaleX = 1u + pData[2] % 4u;
    const uint32_t nScaleY = 1u + pData[3] % 4u;
    const uint8_t bySwitch = pData[4];
    const uint8_t* pMaps = pData + 5;
    const size_t nMaps = nSize - 5;
    const size_t nLeft = (bySwitch & 1u) ? nMaps / 2 : nMaps;
    QxRef<IQxMemBlock> pLeft(new CQxFuzzBlock(pMaps, nLeft));
    // Without a right map of its own both sides read the one map.
    QxRef<IQxMemBlock> pRight = (bySwitch & 1u) ? QxRef<IQxMemBlock>(new CQxFuzzBlock(pMaps + nLeft, nMaps - nLeft))
                                                : QxRef<IQxMemBlock>::Share(pLeft.Get());
    QxRef<IQxMapDataStore> pStore;
    if (!QxCreateMapStore(nWidth, nHeight, nScaleX, nScaleY, pStore.Out())) {
        return 0;
    }
    QxRef<IQxMapData> pMap;
    if (!pStore->CreateMapData(pLeft.Get(), pRight.Get(), kQxMapModeFixedQ10, QxFuzzMemPool(), pMap.Out())) {
        return 0;
    }
    SQxVideoResolution sResolution{};
    pMap->GetResolution(&sResolution);
    double dSum = sResolution.nWidth + sResolution.nHeight;
    const int32_t w = sResolution.nWidth;
    const int32_t h = sResolution.nHeight;
    for (bool bLeft : {true, false}) {
        const double points[][2] = {{0, 0}, {w - 1.0, h - 1.0}, {w * 0.5, h * 0.25}, {w + 3.5, -2.0}, {1e12, 1e12}};
        for (const auto& p : points) {
            double x = 0;
            double y = 0;
            if (pMap->MapPoint(bLeft, p[0], p[1], &x, &y)) {
                dSum += std::isfinite(x + y) ? x + y : 0;
            }
        }
        const SQxLdROIRect sCalib{0, w, 0, h};
        SQxLdROIRect sSensor{};
        if (pMap->ConvertROI(bLeft, &sCalib, &sSensor) == 0) {
            dSum += sSensor.nRight - sSensor.nLeft;
        }
        const SQxLdROIRect sAsked{bySwitch % 7, static_cast<int32_t>(nWidth) - (bySwitch >> 4), (bySwitch >> 1) % 5,
                                  static_cast<int32_t>(nHeight)};
        SQxLdROIRect sFound{};
        if (pMap->FindCalibROI(bLeft, &sAsked, &sFound) == 0) {
            dSum += sFound.nBottom - sFound.nTop;
        }
        // A grey sensor image cut at sensor (1, 1), rectified over the whole calibrated image.
        const uint32_t nSourceW = nWidth - 2;
        const uint32_t nSourceH = nHeight - 2;
        SQxSurfaceDesc sDesc{nSourceW, nSourceH, 0, keLdImage_Mono8, 1, 1};
        QxRef<IQxSurface> pSource;
        if (QxRequestSurface(QxFuzzSurfacePool(), sDesc, pSource.Out()) != 0) {
            continue;
        }
        SQxSurfaceLock sLock{};
        if (pSource->Lock(&sLock)) {
            std::memset(sLock.pData, 0x5A, static_cast<size_t>(sLock.nPitch) * sLock.nFrameHeight);
            pSource->Unlock();
        }
        const SQxLdROIRect sSource{1, static_cast<int32_t>(nSourceW) + 1, 1, static_cast<int32_t>(nSourceH) + 1};
        QxRef<IQxSurface> pOut;
        if (pMap->RemapImage(bLeft, pSource.Get(), &sSource, &sCalib, QxFuzzSurfacePool(), pOut.Out()) && pOut->Lock(&sLock)) {
            dSum += sLock.pData[0];
            pOut->Unlock();
        }
    }
    g_dFuzzSink = dSum;
    return 0;
}
