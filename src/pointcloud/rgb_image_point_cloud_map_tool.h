// The RGB map tool: a colour-camera image of a head and a point list of the same moment, mapped
// onto each other through the camera's calibration (the projection of the RGB cloud-point
// tool; a point's pixel is its projection rounded to the nearest). The result holds the
// records (in their own layout and order) whose pixel lies inside the image, and the image
// itself, or with the output flag only the part inside the bounding box of those pixels (the
// whole image when no point falls inside), rows without padding. Records that carry a colour
// word (types 3 to 6) get the colour of their pixel: the pixel's first three bytes as
// 0x00RRGGBB, first byte highest, for images of three or four bytes a pixel; the grey (first)
// byte otherwise.
//
// Thread safety: one caller at a time per tool; each mapping makes its own tool.
#pragma once

#include <cstdint>

#include "kernel/device.h"
#include "pointcloud/point_map_tool.h"
#include "pointcloud/rgb_cloud_point_tool.h"

class IQxRGBImageAndPointCloudMapTool : public IQxImageAndPointCloudMapTool {
public:
    virtual int SetImage(uint32_t eDataType, IQxSurface* pISurface) = 0;
};

// A new tool with one reference (the pools get a reference each); false when the head hands
// out no colour calibration.
bool QxCreateRGBImageAndPointCloudMapTool(IQxRandomMemBlockPool* pIMemPool, IQxSurfacePool* pISurfacePool,
                                          IQxDevice* pIDevice, IQxRGBImageAndPointCloudMapTool** ppITool);

class CQxRGBImageAndPointCloudMapTool : public CQxPointMapTool<IQxRGBImageAndPointCloudMapTool> {
public:
    CQxRGBImageAndPointCloudMapTool(IQxRandomMemBlockPool* pIMemPool, IQxSurfacePool* pISurfacePool,
                                    const SQxColorCalib& sCalib);
    int SetImage(uint32_t eDataType, IQxSurface* pISurface) override;
    void Map() override;

private:
    SQxColorCalib m_sCalib;
};
