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
#include "pointcloud/point_map_tool.h"

class IQxLRImageAndPointCloudMapTool : public IQxImageAndPointCloudMapTool {
public:
    virtual int SetImage(uint32_t eDataType, bool bImageFlag, IQxSurface* pISurface) = 0;
};

// A new tool with one reference for the head (the pools and the head get a reference each).
bool QxCreateLRImageAndPointCloudMapTool(IQxRandomMemBlockPool* pIMemPool, IQxSurfacePool* pISurfacePool,
                                         IQxDevice* pIDevice, IQxLRImageAndPointCloudMapTool** ppITool);

class CQxLRImageAndPointCloudMapTool : public CQxPointMapTool<IQxLRImageAndPointCloudMapTool> {
public:
    CQxLRImageAndPointCloudMapTool(IQxRandomMemBlockPool* pIMemPool, IQxSurfacePool* pISurfacePool,
                                   IQxDevice* pIDevice);
    int SetImage(uint32_t eDataType, bool bImageFlag, IQxSurface* pISurface) override;
    void Map() override;

protected:
    ~CQxLRImageAndPointCloudMapTool() override;

private:
    IQxDevice* m_pIDevice;
    bool m_bRight = false;
    double m_dQ[16] = {};
    int32_t m_nFixDisparity = 0;
};
