// The 3D model object tool's interface (detect kind 11): a Dalbox head matches the model it was
// given and sends the objects it found; the tool forwards the settings to the head.
#pragma once

#include <cstdint>

#include "detect/detect.h"

class IQxDevice;

class IQxDetect3DObject : public IQxDetect {
public:
    // Each answers -80000 on a head that is not a Dalbox head, else the head's answer.
    // The range is kept only when the head took it.
    virtual int ConfigDetectDistance(uint32_t nMin, uint32_t nMax) = 0;
    // The last range the head took (0, 0 before any).
    virtual void GetDetectDistance(int32_t* pnMin, int32_t* pnMax) = 0;
    virtual int ConfigDetectThres(double dThres1, double dThres2, double dThres3) = 0;
    virtual int ConfigDetectMinEdges(uint32_t nMinEdges) = 0;
    // The model: an opaque block the head reads; the tool keeps nothing of it.
    virtual int SetDetectObject(const void* pData, uint32_t nLength) = 0;
};

// False (and null) for a null out-pointer, a head that is not a Dalbox head, or one that
// refuses detection mode 11.
bool QxCreateDetect3DModelObject(const SQxDetectCreateParam* pParam, IQxDevice* pIDevice, IQxDetect** ppIDetect);
