// Map tools: an image of a head and a point list of the same moment, mapped onto each other.
// The left/right tool projects each point through the head's Q matrix and fixed disparity
// into the left image (flag false) or the right image (flag true). The result holds the
// records (in their own layout and order) whose pixel lies inside the image, and the image
// itself, or with the output flag only the part inside the bounding box of those pixels (the
// whole image when no point falls inside). The result image has rows without padding.
//
// Thread safety: one caller at a time per tool; each mapping makes its own tool.
#pragma once

#include <cstdint>

#include "kernel/device.h"
#include "kernel/mem_block.h"
#include "kernel/surface_pool.h"
#include "kernel/unknown.h"
#include "pointcloud/point_map_selection.h"

class IQxLRImageAndPointCloudMapTool : public IQxUnknown {
public:
    virtual int SetImage(uint32_t eDataType, bool bImageFlag, IQxSurface* pISurface) = 0;
    virtual void SetPointCloud(uint32_t nPointCnt, const void* pData) = 0;
    virtual void Map() = 0;
    // The result surface (one reference) and the selected records (one reference; null when
    // no record was selected).
    virtual int GetResult(IQxSurface** ppISurface, IQxMemBlock** ppIBlock, bool bOutputFlag) = 0;
};

// A new tool with one reference for the head (the pools and the head get a reference each).
bool QxCreateLRImageAndPointCloudMapTool(IQxRandomMemBlockPool* pIMemPool, IQxSurfacePool* pISurfacePool,
                                         IQxDevice* pIDevice, IQxLRImageAndPointCloudMapTool** ppITool);

class CQxLRImageAndPointCloudMapTool : public IQxLRImageAndPointCloudMapTool {
public:
    CQxLRImageAndPointCloudMapTool(IQxRandomMemBlockPool* pIMemPool, IQxSurfacePool* pISurfacePool,
                                   IQxDevice* pIDevice);
    int SetImage(uint32_t eDataType, bool bImageFlag, IQxSurface* pISurface) override;
    void SetPointCloud(uint32_t nPointCnt, const void* pData) override;
    void Map() override;
    int GetResult(IQxSurface** ppISurface, IQxMemBlock** ppIBlock, bool bOutputFlag) override;

protected:
    ~CQxLRImageAndPointCloudMapTool() override;

private:
    IQxRandomMemBlockPool* m_pIMemPool;
    IQxSurfacePool* m_pISurfacePool;
    IQxDevice* m_pIDevice;
    IQxSurface* m_pIImage = nullptr;
    uint32_t m_eDataType = 0;
    bool m_bRight = false;
    double m_dQ[16] = {};
    int32_t m_nFixDisparity = 0;
    uint32_t m_nPointCnt = 0;
    const uint8_t* m_pPoints = nullptr;  // the caller's, until Map
    CQxPointMapSelection m_oSelection;
};
