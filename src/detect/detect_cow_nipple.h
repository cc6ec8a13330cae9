// Cow-nipple detection in a Dalbox head (kind 8): command 91, the distance range with
// command 77 (0, minimum, maximum).
#pragma once

#include "detect/dalbox_detector.h"

class CQxDetectCowNipple final : public TQxDalboxDetector<IQxDetectCowNipple, keDetectType_CowNipple> {
public:
    CQxDetectCowNipple() : m_oBlock(256) {}

    int Detect() override { return _Send(91, nullptr, 0); }
    // 0 without sending for the stored pair; -1 when minimum > maximum or without a device;
    // otherwise the head's answer (the pair is stored when it answered 0).
    int ConfigDetectDistance(int32_t nMin, int32_t nMax) override;
    int GetDetectDistance(int32_t* pnMin, int32_t* pnMax) override;

    virtual int AttachDevice(IQxDevice* pIDevice) { return _Bind(pIDevice); }
    virtual void DetachDevice() { _Unbind(); }

private:
    int32_t m_nMinDistance = 0;
    int32_t m_nMaxDistance = 0;
    CQxDalboxCommandBlock m_oBlock;
};
