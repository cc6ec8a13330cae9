// Rectangle detection in a Dalbox head (kind 5): command 65 with the stored records, the
// distance range with command 71.
#pragma once

#include "detect/dalbox_record_detector.h"

class CQxDetectRect final
    : public TQxDalboxRecordDetector<IQxDetectRect, keDetectType_Rect, SQxDetectRectParam, 4, 65> {
public:
    // -1 without a device, for the stored pair or when minimum >= maximum.
    int ConfigDetectDistance(int32_t nMin, int32_t nMax) override
    {
        if (!_IsBound() || _IsStoredPair(nMin, nMax) || nMin >= nMax) {
            return QXLD_E_FAILED;
        }
        return _SendDistance(m_oBlock, 4, 71, nMin, nMax);
    }

    virtual int AttachDevice(IQxDevice* pIDevice) { return _Bind(pIDevice); }
    virtual void DetachDevice() { _Unbind(); }
};
