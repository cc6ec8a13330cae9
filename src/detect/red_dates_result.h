// The red-dates result: the values one Dalbox detection reported, and the frame's image.
//
// Packet (little-endian, at least 104 bytes): double date value at 0; three doubles at 16;
// a 16-byte block at 40 copied as it comes; the compressed image from 104 to the end.
#pragma once

#include <cstdint>

#include "detect/dalbox_image_result.h"
#include "detect/detect_dalbox_results.h"

class IQxSurfacePool;

class CQxDetectRedDatesResult final : public TQxDalboxImageResult<IQxDetectRedResult> {
public:
    // Releases the image; the values stay until the next packet.
    void Reset() override { _ReleaseImage(); }
    void GetName(char* szName) override { _CopyName(szName, "RedDates"); }

    double GetDateValue() override { return m_dDateValue; }
    void GetDateTriple(double* pdFirst, double* pdSecond, double* pdThird) override;
    void GetDateBlock(uint8_t* pBlock16) override;

    // 0; -1, nothing changed, for a null packet or one under 104 bytes.
    int ParseData(const void* pData, uint32_t nLength, IQxSurfacePool* pIPool);

private:
    double m_dDateValue = 0.0;
    double m_dDateTriple[3] = {};
    uint8_t m_byDateBlock[16] = {};
};
