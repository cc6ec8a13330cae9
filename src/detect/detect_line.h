// Line detection in a Dalbox head (kind 4): Detect sends command 62 with the line block; the
// distance range goes with command 70, after command 19.
#pragma once

#include "detect/dalbox_detector.h"

class CQxDetectLine final : public TQxDalboxShapeDetector<IQxDetectLine, keDetectType_Line> {
public:
    CQxDetectLine() : m_oBlock(1024) {}

    // The head's answer; -1 without a device.
    int Detect() override;
    // -1 without a device or when minimum >= maximum; 0 without sending for the stored pair.
    int ConfigDetectDistance(int32_t nMin, int32_t nMax) override;

    // -1 when bound already or not a Dalbox detection device.
    virtual int AttachDevice(IQxDevice* pIDevice) { return _Bind(pIDevice); }
    virtual void DetachDevice() { _Unbind(); }

private:
    CQxDalboxCommandBlock m_oBlock;
};
