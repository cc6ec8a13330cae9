// Work-piece slot detection in a Dalbox head (kind 7): command 80 on attach, 67 to detect,
// the distance range as JSON text with command 76, the slot switch with 78 and two files
// uploaded with 81 and 82.
#pragma once

#include "detect/dalbox_detector.h"

class CQxDetectWorkpieceSlot final
    : public TQxDalboxShapeDetector<IQxDetectWorkPieceSlot, keDetectType_WorkPieceSlot> {
public:
    int Detect() override { return _Send(67, nullptr, 0); }
    // -1 without a device, for the stored pair or when minimum >= maximum; else the head's
    // answer to the text (with its closing zero).
    int ConfigDetectDistance(int32_t nMin, int32_t nMax) override;
    // Sends a changed switch only (one byte, not waited for).
    void EnableSlotOption(bool bEnable) override;
    bool IsEnableSlotOption() override { return m_bySlotOption != 0; }
    void UploadSlotFile2(const char* szPath) override { _Upload(szPath, 82); }
    void UploadSlotFile1(const char* szPath) override { _Upload(szPath, 81); }

    // After binding, tells the head with command 80 (its answer is not examined).
    virtual int AttachDevice(IQxDevice* pIDevice);
    virtual void DetachDevice() { _Unbind(); }

private:
    void _Upload(const char* szPath, int32_t nCommand);

    uint8_t m_bySlotOption = 0;
};

// The distance text the head takes: maximum, then minimum.
int QxFormatSlotDistanceText(int32_t nMin, int32_t nMax, char* szOut, size_t nCapacity);
