// Calibration maps of a stereo head: for each sensor (left, right) a grid that tells, for a
// pixel of the calibrated image, where it lies on the sensor.
//
// Map layout (what a head stores and the map store takes, mode 2): nGridW x nGridH entries,
// row after row, nGridW = sensor width / scale x and nGridH = sensor height / scale y. Entry
// (gx, gy) belongs to the calibrated pixel (gx * scale x, gy * scale y) and holds two
// little-endian int32: the sensor column and row in 1/1024 pixel. Between grid points the
// map is interpolated bilinearly; beyond the last grid point it is extended linearly from the
// last grid cell. The calibrated image is (nGridW * scale x) x (nGridH * scale y) pixels.
//
// Thread safety: a map object is immutable after creation (but for the answer FindCalibROI
// keeps, under its own lock); every operation may be called from any thread.
#pragma once

#include <cstdint>

#include "kernel/mem_block.h"
#include "kernel/unknown.h"
#include "qxld/qxld_types.h"

class IQxSurface;
class IQxSurfacePool;

constexpr int32_t kQxMapModeFixedQ10 = 2;  // the only layout the store takes
constexpr uint32_t kQxMapEntryBytes = 8;

class IQxMapData : public IQxUnknown {
public:
    // Size of the calibrated image. 0, or -79993 for a null pointer.
    virtual int GetResolution(SQxVideoResolution* pResolution) = 0;
    // Sensor position of a calibrated pixel through the left (true) or right map. False for
    // a null output or a non-finite input.
    virtual bool MapPoint(bool bLeft, double dX, double dY, double* pdSensorX, double* pdSensorY) = 0;
    // The sensor rectangle a calibrated rectangle covers through one map: the bounding box of
    // its mapped border pixels, {floor(min x), floor(max x) + 1, floor(min y), floor(max y) + 1},
    // clipped to the sensor. 0; -79993 for null pointers; -79924 when the rectangle is empty
    // or not inside the calibrated image.
    virtual int ConvertROI(bool bLeft, const SQxLdROIRect* pCalibROI, SQxLdROIRect* pSensorROI) = 0;
    // The other way: the calibrated rectangle whose grid points land inside a sensor rectangle
    // through one map, {min x, max x + scale x, min y, max y + scale y} of those grid points,
    // clipped to the calibrated image. 0; -79993 for null pointers; -79924 when the sensor
    // rectangle is empty or no grid point lands in it. The last answer of each map is kept.
    virtual int FindCalibROI(bool bLeft, const SQxLdROIRect* pSensorROI, SQxLdROIRect* pCalibROI) = 0;
    // Rectified image: pISource is a sensor image whose first pixel lies at (pSource->nLeft,
    // pSource->nTop) of the sensor; the result covers the calibrated rectangle pTarget,
    // sampled bilinearly through one map (pixels that fall outside the source are 0), in
    // the source's pixel format, from the surface pool. False when an argument is missing,
    // the target is not inside the calibrated image, or no surface can be had.
    virtual bool RemapImage(bool bLeft, IQxSurface* pISource, const SQxLdROIRect* pSource,
                            const SQxLdROIRect* pTarget, IQxSurfacePool* pIPool, IQxSurface** ppIOut) = 0;
};

class IQxMapDataStore : public IQxUnknown {
public:
    // A map object from the two stored maps (each at least grid x 8 bytes, read under the
    // blocks' locks and copied: the blocks may be released afterwards). False (null out) for
    // another mode, a missing or short block. The pool is taken for the callers' shape.
    virtual bool CreateMapData(IQxMemBlock* pILeft, IQxMemBlock* pIRight, int32_t nMode, IQxRandomMemBlockPool* pIPool,
                               IQxMapData** ppIMapData) = 0;
};

// A store for maps of the sensor size and map scale. False for a zero size or scale, or a
// scale larger than the sensor.
bool QxCreateMapStore(uint32_t nSensorWidth, uint32_t nSensorHeight, uint32_t nScaleX, uint32_t nScaleY,
                      IQxMapDataStore** ppIStore);
