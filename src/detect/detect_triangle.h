// Triangle detection in a Dalbox head (kind 6): command 66 with the stored records, the
// distance range with command 84.
#pragma once

#include "detect/dalbox_record_detector.h"

class CQxDetectTriangle final
    : public TQxDalboxRecordDetector<IQxDetectTriangle, keDetectType_Triangle, SQxDetectTriangleParam, 3, 66> {
public:
    // -1 without a device; any other pair is sent, in whatever order.
    int ConfigDetectDistance(int32_t nMin, int32_t nMax) override
    {
        if (!_IsBound()) {
            return QXLD_E_FAILED;
        }
        return _SendDistance(m_oBlock, 3, 84, nMin, nMax);
    }

    // Not virtual for this detector.
    int AttachDevice(IQxDevice* pIDevice) { return _Bind(pIDevice); }
    virtual void DetachDevice() { _Unbind(); }
};
