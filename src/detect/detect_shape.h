// The Dalbox shape and agricultural detectors (kinds 4 to 10): command proxies that keep their
// configuration and send it to the head, which runs the detection. They take no frames and
// keep no result; the head's results come back as the pooled results of their kinds.
//
// Calls on one detector must not overlap (the command block is a member); different
// detectors are independent.
#pragma once

#include <cstdint>
#include <vector>

#include "detect/detect.h"

// The caller's parameter records of the rectangle and triangle detections, passed to the head
// byte for byte and never read here.
struct SQxDetectRectParam {
    uint8_t byData[16];
};
static_assert(sizeof(SQxDetectRectParam) == 16, "SQxDetectRectParam is 16 bytes");
struct SQxDetectTriangleParam {
    uint8_t byData[24];
};
static_assert(sizeof(SQxDetectTriangleParam) == 24, "SQxDetectTriangleParam is 24 bytes");

class IQxDetectShape : public IQxDetect {
public:
    // The detection distance range; the head's answer (or -1 when refused here).
    virtual int ConfigDetectDistance(int32_t nMin, int32_t nMax) = 0;
    virtual void GetDetectDistance(int32_t* pnMin, int32_t* pnMax) = 0;
    // Kept only; never sent.
    virtual void SetShapeOption(int32_t nOption) = 0;
    virtual int32_t GetShapeOption() = 0;
};

class IQxDetectLine : public IQxDetectShape {};

class IQxDetectRect : public IQxDetectShape {
public:
    // -1 without a device (records unchanged); 0 once copied. Sent with the next Detect.
    virtual int SetDetectPoints(const std::vector<SQxDetectRectParam>& vecParam) = 0;
    virtual void GetDetectPoints(std::vector<SQxDetectRectParam>* pvecParam) = 0;
};

class IQxDetectTriangle : public IQxDetectShape {
public:
    virtual int SetDetectPoints(const std::vector<SQxDetectTriangleParam>& vecParam) = 0;
    virtual void GetDetectPoints(std::vector<SQxDetectTriangleParam>* pvecParam) = 0;
};

class IQxDetectWorkPieceSlot : public IQxDetectShape {
public:
    virtual void EnableSlotOption(bool bEnable) = 0;
    virtual bool IsEnableSlotOption() = 0;
    // Sends the file's bytes to the head; nothing when it cannot be read or is empty.
    virtual void UploadSlotFile2(const char* szPath) = 0;
    virtual void UploadSlotFile1(const char* szPath) = 0;
};

class IQxDetectCowNipple : public IQxDetect {
public:
    virtual int ConfigDetectDistance(int32_t nMin, int32_t nMax) = 0;
    virtual int GetDetectDistance(int32_t* pnMin, int32_t* pnMax) = 0;
};

class IQxDetectRedDates : public IQxDetect {
public:
    // Kept only; 0.
    virtual int ConfigDetectParam(double dParam) = 0;
};

class IQxDetectAsparagus : public IQxDetect {
public:
    virtual int ConfigDetectParam(double dParam) = 0;
};
