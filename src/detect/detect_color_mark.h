// The colour-mark tool's interface (detect kind 13): coloured marks in the image pairs of a
// Corvane stereo head, followed from frame to frame.
#pragma once

#include <cstdint>

#include "detect/detect.h"
#include "qxld/qxld_types.h"

class IQxDevice;

class IQxDetectColorMark : public IQxDetect {
public:
    // Pixels added on every side of a mark's rectangle to make next frame's ROI.
    virtual int ConfigAutoROIExternLength(uint32_t nLength) = 0;
    // Number of marks expected in every frame.
    virtual int SetTrackPointCount(uint32_t nCount) = 0;
    // 1 red, 2 green, 3 blue.
    virtual int ConfigDetectColor(uint32_t nColor) = 0;
    // Image areas searched; they take effect at the next Detect or start.
    virtual int ConfigROI(const SQxLdROIRect* pLeft, const SQxLdROIRect* pRight) = 0;
};

// False (and null) for a null out-pointer, a device that is no Corvane head, or a missing
// colour-mark module.
bool QxCreateCorvaneDetectColorMark(const SQxDetectCreateParam* pParam, IQxDevice* pIDevice, IQxDetect** ppIDetect);
