// The cloud-point image generator: pushed profiles of a head into a 16-bit depth picture, one
// row per profile.
//
// BeginPushPoint(width) starts a picture of that many columns (0 is refused); every PushPoint
// of an SQxLdPointProfile adds a row; EndPushPoint lays the rows out: a point's column is its
// X over the X span of all pushed points, rounded to the nearest of 0..width-1, and its value
// 1 + (z - zmin) / (zmax - zmin) x 65534 rounded (1 when all z are equal), 0 where no point
// falls; a later point on a pixel wins and is the one Find3DPointFrom2DPos gives back.
// GetImage hands out a Mono8 view (the high byte of each value), SaveDepthMapImage writes the
// 16-bit values as a grey PNG.
//
// Thread safety: one host thread at a time drives a generator.
#pragma once

#include <cstdint>
#include <vector>

#include "kernel/device.h"
#include "kernel/surface_pool.h"
#include "kernel/unknown.h"
#include "qxld/qxld_point_images.h"

class IQxCloudPointImageGenerator : public IQxUnknown {
public:
    virtual int BeginPushPoint(uint32_t nWidth) = 0;
    virtual void PushPoint(const void* pData) = 0;
    virtual void EndPushPoint() = 0;
    // A new surface with one reference; QXLD_E_NO_DATA before a run ended with points.
    virtual int GetImage(IQxSurface** ppISurface) = 0;
    virtual int SaveDepthMapImage(const char* szPath) = 0;
    // pOut: an SQxLd3DPoint; -99991 when no point lies at the pixel or it is outside.
    virtual int Find3DPointFrom2DPos(uint32_t nCol, uint32_t nRow, void* pOut) = 0;
};

// A new generator with one reference; the pools and the device get a reference each.
bool QxCreateCloudPointImageGenerator(IQxRandomMemBlockPool* pIMemPool, IQxSurfacePool* pISurfacePool,
                                      IQxDevice* pIDevice, IQxCloudPointImageGenerator** ppIGenerator);

class CQxCloudPointImageGenerator : public IQxCloudPointImageGenerator {
public:
    CQxCloudPointImageGenerator(IQxSurfacePool* pISurfacePool, IQxDevice* pIDevice);
    int BeginPushPoint(uint32_t nWidth) override;
    void PushPoint(const void* pData) override;
    void EndPushPoint() override;
    int GetImage(IQxSurface** ppISurface) override;
    int SaveDepthMapImage(const char* szPath) override;
    int Find3DPointFrom2DPos(uint32_t nCol, uint32_t nRow, void* pOut) override;

protected:
    ~CQxCloudPointImageGenerator() override;

private:
    IQxSurfacePool* m_pISurfacePool;
    IQxDevice* m_pIDevice;
    uint32_t m_nWidth = 0;
    bool m_bPushing = false;
    std::vector<std::vector<SQxLd3DPoint>> m_vetRows;  // the run's finite points, row by row
    std::vector<uint16_t> m_vetDepth;                  // the laid-out picture
    std::vector<int64_t> m_vetPointAt;                 // per pixel: index into m_vetPoints, -1 none
    std::vector<SQxLd3DPoint> m_vetPoints;
    uint32_t m_nHeight = 0;
};
