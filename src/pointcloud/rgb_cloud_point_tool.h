// The RGB cloud-point tool: pushed points of a head related to the pixels of its colour
// camera, both ways, through the camera's calibration (pinhole matrix and pose, projected as
// OpenCV's projectPoints does without distortion coefficients).
//
// BeginPushPoint(0) starts a set; each PushPoint of an SQxLdPointProfile adds its finite
// points; EndPushPoint projects them all. Find3DPointFrom2DPos gives the pushed point whose
// projection is nearest the pixel (ties: the earlier), -99991 with none pushed;
// Find2DPosFrom3DPoint the pixel of a point, rounded, -99991 when it falls outside the colour
// image or behind the camera.
//
// Thread safety: one host thread at a time drives a tool.
#pragma once

#include <cstdint>
#include <vector>

#include "kernel/device.h"
#include "kernel/mem_block.h"
#include "kernel/unknown.h"
#include "qxld/qxld_point_images.h"

class IQxRGBCloudPointTool : public IQxUnknown {
public:
    virtual int BeginPushPoint(uint32_t nValue) = 0;
    virtual void EndPushPoint() = 0;
    virtual void PushPoint(const void* pData) = 0;
    // pPos: an SQxLd2DPoint; pOut: an SQxLd3DPoint.
    virtual int Find3DPointFrom2DPos(const void* pPos, void* pOut) = 0;
    // pOut: an SQxLd2DPoint.
    virtual int Find2DPosFrom3DPoint(SQxLd3DPoint sPoint, void* pOut) = 0;
};

// Camera matrix (9 floats, row order) and pose (the first 12 of 16 floats: R | t, row order).
struct SQxColorCalib {
    float fCamera[9];
    float fPose[16];
};

// The head's colour calibration as its calibration storage holds it ({fx, cx, fy, cy} and the
// 3 x 4 pose): false for a head without one, a failed read, or a matrix that is not usable (a
// focal length that is not a positive number, a pose entry that is not finite).
bool QxReadColorCalib(IQxDevice* pIDevice, SQxColorCalib* pCalib);

// A new tool with one reference; false when the head hands out no colour calibration.
bool QxCreateRGBCloudPointTool(IQxDevice* pIDevice, IQxRandomMemBlockPool* pIMemPool, SQxVideoResolution sResolution,
                               IQxRGBCloudPointTool** ppITool);

// The pixel of a point through the calibration (double precision), false behind the camera.
bool QxProjectToColor(const SQxColorCalib& sCalib, const SQxLd3DPoint& sPoint, double* pdU, double* pdV);

class CQxRGBCloudPointTool : public IQxRGBCloudPointTool {
public:
    CQxRGBCloudPointTool(const SQxColorCalib& sCalib, SQxVideoResolution sResolution);
    int BeginPushPoint(uint32_t nValue) override;
    void EndPushPoint() override;
    void PushPoint(const void* pData) override;
    int Find3DPointFrom2DPos(const void* pPos, void* pOut) override;
    int Find2DPosFrom3DPoint(SQxLd3DPoint sPoint, void* pOut) override;

private:
    SQxColorCalib m_sCalib;
    SQxVideoResolution m_sResolution;
    bool m_bPushing = false;
    std::vector<SQxLd3DPoint> m_vetPoints;
    std::vector<double> m_vetUV;  // projections of m_vetPoints after the end (NaN behind the camera)
};
