// Records that operations of the device chain take by pointer or return by value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qxld/qxld_types.h"

// One stored set of tracking-scan parameters (64 bytes). Field names are the ones the
// tracking-scan log lines print.
struct SQxLdTrackingScanPara {
    int32_t bIsEnableCalibROI;  // must be 0
    int32_t eExposeMode;
    int32_t nExposeTime;
    uint16_t nLeftCameraGain;
    uint16_t nRightCameraGain;
    uint16_t nDynamicScanAngle;  // swing stop angle
    uint16_t nFltrRgnTh;         // laser-algorithm automatic register "FltrRgnTh"
    SQxLdROIRect sLeftROI;
    SQxLdROIRect sRightROI;
    uint32_t nFrameRate;
    uint32_t nOutputFrameRate;
    uint8_t bIsSwingEnable;
    uint8_t bIsRGBEnable;
    uint8_t bIsStrobeEnable;
    uint8_t bIsAntiReflectGainEnable;
};
static_assert(sizeof(SQxLdTrackingScanPara) == 64, "SQxLdTrackingScanPara is 64 bytes");
static_assert(offsetof(SQxLdTrackingScanPara, nLeftCameraGain) == 12,
              "SQxLdTrackingScanPara.nLeftCameraGain");
static_assert(offsetof(SQxLdTrackingScanPara, sLeftROI) == 20, "SQxLdTrackingScanPara.sLeftROI");
static_assert(offsetof(SQxLdTrackingScanPara, nFrameRate) == 52,
              "SQxLdTrackingScanPara.nFrameRate");
static_assert(offsetof(SQxLdTrackingScanPara, bIsSwingEnable) == 60,
              "SQxLdTrackingScanPara.bIsSwingEnable");
#define QXLD_HAVE_TRACKING_SCAN_PARA  // the public header's copy of the record

// Encoder and camera-trigger counters of the trigger interface (five u32, 20 bytes).
struct SQxLdCameraTriggerEncoderData {
    uint32_t nEncoder0;           // encoder status word 0, low 16 bits
    uint32_t nEncoder1;           // encoder status word 1, low 16 bits
    uint32_t nEncoder2;           // encoder status word 2
    uint32_t nCameraTriggerLow;   // low half of the camera trigger counts, times 10
    uint32_t nCameraTriggerHigh;  // high half, times 10
};
static_assert(sizeof(SQxLdCameraTriggerEncoderData) == 20,
              "SQxLdCameraTriggerEncoderData is 20 bytes");

// Laser-light level range, returned by value (8 bytes).
struct SQxLdLaserLightRange {
    int32_t nMin;
    int32_t nMax;
};
static_assert(sizeof(SQxLdLaserLightRange) == 8, "SQxLdLaserLightRange is 8 bytes");
#define QXLD_HAVE_LASER_LIGHT_RANGE  // the public header's copy of the record

// Automatic dust-cover control before laser detection starts (12 bytes; the head keeps
// 500, 2000, 10 until set).
struct SQxAutoCoverControlParam {
    uint32_t nSleepStep;  // poll step, ms
    uint32_t nTotalWait;  // longest wait, ms
    uint32_t nTolerance;  // stability tolerance, percent
};
static_assert(sizeof(SQxAutoCoverControlParam) == 12, "SQxAutoCoverControlParam is 12 bytes");
